// The identity of a video file for the curves: its name, the whole seconds of its modification
// time, its size and the rotation the process's table gives it ("clip.mov|1700000000|12345|r90";
// "clip.mov|r90" when the file cannot be examined). A re-exported or re-rotated file gets a new key.
#pragma once

#include <string>

namespace curvas {

std::string _clave_archivo(const std::string& video_file);

}  // namespace curvas
