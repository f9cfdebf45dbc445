// The real audio services of the clock correction: the recorder-audio delay measurement
// (velandra: decoding, windowed GCC-PHAT with a robust line) and the camera-to-camera sync (sync:
// clip and day envelopes, their offset, the clock agreement check, the fine envelope match).
// Library relojes_audio: the clock module itself links neither; the program's start-up hands
// these in.
#pragma once

#include "relojes/relojes.h"

namespace relojes {

Audio audio_real();

}  // namespace relojes
