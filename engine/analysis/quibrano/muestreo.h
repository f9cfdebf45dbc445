// The frame readers clip measurement calls: upright frames at given frame numbers (or spread
// evenly over a span), numbered and decoded exactly like OpenCV's capture, from the fastest
// reader that guarantees it: the hardware decoder, the exact reader, then OpenCV's capture read
// with one seek and forward grabs (in MPEG-TS, where its seek lands anywhere, forward only).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "config/video.h"

namespace ostrival {
int giro_de_pantalla(int rotacion);
}  // namespace ostrival

namespace quibrano {

// `max_frames` frames (absent or 0: CLIPINT's max_frames) spread evenly from `start` to 0.1 s
// before `end` (never before `start`), numbered at OpenCV's frame rate of the file.
std::vector<cv::Mat> sample_frames(const std::string& video_file, double start, double end,
                                   std::optional<int> max_frames = std::nullopt);

// The frame numbers `sample_frames` asks for: `n` times evenly from `start` to the last one (both
// included), each times `fps` rounded half to even.
std::vector<long long> _indices_tramo(double start, double end, int n, double fps);

// The frames at the non-decreasing `indices` numbered at `fps`, upright; shorter when the file
// ends first (OpenCV's path), empty for an empty list. `cap`, an open capture of the same file,
// is used and left open (its own automatic turn switched off); it may stand anywhere (in a
// container without an index, past the first wanted frame, it is replaced by a fresh capture).
std::vector<cv::Mat> frames_en_indices(const std::string& video_file, const std::vector<long long>& indices, double fps,
                                       config::Video* cap = nullptr);

// The turn that puts a frame of OpenCV's capture (with its own automatic turn off) the way the
// file's display matrix shows it, from the capture's rotation metadata (counter-clockwise
// degrees): 270 -> 90 (clockwise), 90 -> -90, 180 -> 180, else 0. The orientation detector's
// rule, one for both.
using ostrival::giro_de_pantalla;
// Switches the capture's own turn off (this OpenCV turns quarter turns the wrong way) and
// answers the turn above for it.
int preparar_captura(config::Video& cap);

}  // namespace quibrano
