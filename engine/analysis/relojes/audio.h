// The real audio services of the clock correction: the recorder-audio delay measurement
// (velandra: decoding, windowed GCC-PHAT with a robust line) and the camera-to-camera sync (sync:
// day envelopes, their offset, the clock agreement check, the fine envelope match).
#pragma once

#include "relojes/relojes.h"

namespace relojes {

Audio audio_real();

}  // namespace relojes
