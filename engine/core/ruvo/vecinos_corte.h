// The builder's neighbours that every build links, the engine's cut module and the stand-alone
// plan builder alike: their services in one struct. No start-up: the engine adds its own
// neighbours on top (arranque_corte.h).
#pragma once

#include "ostrival/detector_nombre.h"
#include "tramonte/servicios_corte.h"

namespace ruvo {

// The window profiles (profile cache, curve modes with the curve store, curve measurement, clip
// profiles, the person boxes' save and view folders), the control ratios' stored spans, the
// project's records (the saved table controls, the edit log, the colour marks, the learned
// minimum), the timeline XML exporter with the recorder audio, the discard labels, the music
// version, the plan's last steps, the speech records' angle groups, the hand-marked speeches,
// their chains and the pins. Every person measure of the cut (the orientation upkeep, the speaker
// check, the quality stage, the stacking's closeness, the views' people, the clip profiles and the
// music version's planner) measures with `detector`.
tramonte::ServiciosCorte vecinos_del_corte(const ostrival::ObtenerDetector& detector);

}  // namespace ruvo
