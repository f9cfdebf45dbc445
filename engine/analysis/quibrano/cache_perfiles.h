// The window profile cache `window_profiles.json` of the plan builder's data folder, loaded and
// saved together with the person boxes and the movement cache.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace quibrano {

// Points saves at `data_folder`/window_profiles.json, loads the person boxes, then the profiles
// (their count in the file: 0 for a missing, unreadable, non-JSON or other-version file), then
// the movement cache (an unreadable one is dropped with a warning).
std::size_t load_profile_cache(const std::filesystem::path& data_folder);
// Saves the person boxes and the movement cache, then the profiles once something was measured.
// One save at a time in this process; an operating-system error is a warning.
void save_profile_cache();
std::optional<std::filesystem::path> _wp_disk_path();

// Back to the state at load (tests).
void _wp_disk_reiniciar();

}  // namespace quibrano
