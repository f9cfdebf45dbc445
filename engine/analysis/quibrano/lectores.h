// The per-process pool of open exact readers (by file, least recently asked closed first) and
// the one entry to exact reading, which compares the first window of every format signature
// with OpenCV's capture before trusting it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "quibrano/lector_av.h"

namespace quibrano {

// Readers the process's one pool keeps open (8 at load; profiling worker processes set 2).
int LECTORES_MAX();
void fijar_lectores_max(int maximo);

// The reader of `video_file`, reserved for the caller until `_soltar`. A reader that cannot be
// built throws (as `LectorAV`) and leaves the pool as it was.
std::shared_ptr<LectorAV> _lector_av(const std::string& video_file, double fps);
// Gives a reader back (and drops the caller's handle).
void _soltar(std::shared_ptr<LectorAV>& lector);
// Closes every reader nobody holds, through the pool's entry of the reader's library when that
// library is in the process (none are open otherwise, and it is not loaded for this).
void cerrar_lectores();
using FirmaCerrarLectores = void();
inline constexpr const char* kEntradaCerrarLectores = "quibrano_cerrar_lectores";

// Frames at `indices` (non-decreasing), one per entry (fewer when the file ends first), exactly
// as OpenCV's capture numbered at `fps` gives them; nothing means "read this file with OpenCV".
// Never fails; an interruption passes through.
std::optional<std::vector<cv::Mat>> _cuadros_av(const std::string& video_file, const std::vector<long long>& indices,
                                                double fps);

// What the process has learnt, for inspection: files of the pool from the oldest request on,
// why a file is not read exactly, and whether a signature was found equal to OpenCV's.
std::vector<std::string> LECTORES();
std::optional<std::string> AV_NO(const std::string& video_file);
bool AV_OK(const std::string& firma);

}  // namespace quibrano
