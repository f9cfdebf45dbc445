// The thumbnails of today's cut, as `ruvo miniaturas` and the end of `ruvo medios` run them:
// migration, the cut signature and its marker, the sheet listing, the disk budget, the run (the
// module ruvo_hoja, loaded on first use), the marker, the compaction and the table republished.
#pragma once

#include <filesystem>

namespace medios {
struct ServiciosMedios;
}

namespace ruvo {

inline constexpr double MINIATURAS_CADA = 2.0;  // least seconds between two republications

// The count of thumbnails extracted. With `todas` false nothing is done when the marker already
// holds today's cut. The disk budget reads the free space through `medios`. Events leave through
// the channel; errors of the pack pass on.
long long hacer_miniaturas(const std::filesystem::path& d, bool todas, const medios::ServiciosMedios& medios);

}  // namespace ruvo
