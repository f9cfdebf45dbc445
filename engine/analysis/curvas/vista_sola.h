// The 640 px person views of clips whose stored curve has no people yet (an analysis paused
// before its people stage), read afterwards without measuring the curves again.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace curvas {

namespace fs = std::filesystem;

// For each clip of `videos` (repeats once) whose curve (for step `paso`, any when none) is of
// version 2 or later without people and whose view folder is not in `carpeta` yet: one frame per
// grid second, read TANDA samples at a time on one capture, saved as view JPEGs. `seguir` is asked
// before each clip and each batch; false stops. Returns the folders written into (a folder cut
// short included), in order. Errors of loading, opening, reading or writing propagate.
std::vector<fs::path> vista_sola(const std::string& data_folder, const std::vector<std::string>& videos,
                                 const fs::path& carpeta, std::optional<double> paso = std::nullopt,
                                 const std::function<bool()>& seguir = {});

}  // namespace curvas
