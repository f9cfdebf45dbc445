// Camera identities: every video of an analysis gets the id of its camera, made from the camera
// folder's name ("cam_<slug>") or, for a project of the application, the id the project gives
// that camera (unique even when two camera folders share a name). Reads proyecto.json; writes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/solo.h"

namespace ostrival {

// "cam_" and the lower-cased folder name with every non letter/digit turned into "_" (outer "_"
// removed); "cam_1" when nothing is left.
std::string _slug_camara(const std::filesystem::path& folder);

// Video path text (as listed by get_video_files) -> camera id, in listing order, for every video of
// `folders`. With `proyecto_dir` holding a usable proyecto.json, folders at or below a project
// camera folder take that camera's id (the deepest one wins). The videos are listed narrowed by
// the loose-file cameras `sueltas`.
herramientas::Json assign_camera_ids(const std::vector<std::filesystem::path>& folders,
                                     const std::optional<std::filesystem::path>& proyecto_dir = std::nullopt,
                                     const solo::CamarasSueltas& sueltas = {});

}  // namespace ostrival
