// The fine offset of two clock-aligned stretches by a consensus of 10 s windows: each reference
// window is found in the target by whitened cross-correlation of the waveforms, sharp rival-free
// windows vote, and the median vote is kept when enough votes agree to one frame. The sample rate
// and thresholds are the recorder-audio module's own.
#pragma once

#include <string>

#include "herramientas/json.h"

namespace sincro {

// {offset, confianza, metodo, ventanas}: positive offset when the sound comes later in the
// target; metodo "audio_ventanas" or "sin_audio"; ventanas [agreeing votes, votes].
herramientas::Json sincronia_por_ventanas(const std::string& ref_path, double ref_ini, const std::string& tgt_path,
                                          double tgt_ini, double dur_s, double busqueda_s = 3.0);

}  // namespace sincro
