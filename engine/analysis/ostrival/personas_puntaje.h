// How featured the largest person of a frame is, and how often a scene shows such a person. The
// one measure every user of person boxes takes (speaker check, clip profiles, curves). Boxes are
// (x1, y1, x2, y2) in the units of the frame size passed with them. Pure; SPEAKER read at each call.
#pragma once

#include <array>
#include <vector>

namespace ostrival {

using CajaPersona = std::array<double, 4>;

// Size score (area fraction / min_size_frac, at most 1) x centring score (1 at the horizontal
// middle, 0 at center_tol of the width away) of the largest box; 0.0 without boxes or frame size.
double frame_speaker_score(const std::vector<CajaPersona>& person_boxes, double frame_w, double frame_h);

// Fraction of frames whose score reaches frame_pass, rounded to 3 decimals; 0.0 without frames.
double scene_speaker_presence(const std::vector<std::vector<CajaPersona>>& per_frame_boxes, double frame_w,
                              double frame_h);

}  // namespace ostrival
