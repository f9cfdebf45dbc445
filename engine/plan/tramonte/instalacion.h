// The builder's neighbours that this engine has, wired into its interfaces: the selection, quality
// and joining stages, the image-text model, the window profiles (profile cache, curve modes, curve
// measurement and store, clip profiles), the person boxes' save and view folders, and the timeline
// XML exporter with the discard labels, and the saved table controls. Members a program set
// already are kept. Both the engine's cut module and the stand-alone builder call it at start-up.
#pragma once

namespace tramonte {

void instalar_vecinos();

}  // namespace tramonte
