// Still photos as one-scene entries: sharpness, brightness and faces of the image with its
// quality label, the photo's scene entry (typed by its file name) and its small metadata record.
#pragma once

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>

#include "herramientas/json.h"

namespace ostrival {

using herramientas::Json;

// (blur score 1 decimal, "good" | "blurry" | "too_dark" | "overexposed" | "error", faces).
// A face cascade that cannot be loaded throws; every other failure gives (0.0, "error", 0).
std::tuple<double, std::string, int> analyze_image_quality(const std::filesystem::path& image_path);

// "detail", "couple" or "ceremony" from the lower-case file name.
std::string tipo_foto(const std::string& filename_lower);

// (photo entry, {file_size_mb[, width, height]}). A file whose size cannot be read throws.
std::pair<Json, Json> analyze_photo(const std::filesystem::path& image_path);

}  // namespace ostrival
