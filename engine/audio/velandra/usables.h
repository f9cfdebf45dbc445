// The recordings of a measurement (velandra.json records) that can go under the cut: those with a
// file to play that were measured to the frame, as a whole file or clip by clip, and the ones only
// placed on the day, for estimates. Pure: nothing read from disk, the records left as they are.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace velandra {

using herramientas::Json;

// One recording that may sound under pieces of the timeline.
struct AudioUsable {
  // Second 0 of the recording on the event clock; nullopt when the file position places no clip.
  std::optional<double> epoch;
  // Clip path → second of `archivo` where the clip's second 0 falls (clips measured one by one).
  std::map<std::string, double> propios;
  double largo = 0.0;   // seconds
  std::string archivo;  // the file that plays
  double nivel = -99.0;  // dB
  std::string ruta;     // the recorder file, its key in the records
  // Clip names (file name without extension) the file position places: nullopt places every clip
  // (estimates), an empty set none.
  std::optional<std::set<std::string>> camaras;
};

// The placeable recordings of `fichas` (path → record), in its order: a corrected copy to play and
// either a closed fine line with an epoch or clips confirmed one by one. A recording with dropouts
// keeps only its own positions.
std::vector<AudioUsable> audios_usables(const Json& fichas);

// The recordings anchored on the day (not empty, not a backup twin), placed by their anchoring:
// `archivo` is the recorder file itself and `camaras` is nullopt; `propios` holds the clips of
// `footage` whose camera has a clock correction in the anchoring.
std::vector<AudioUsable> audios_aproximados(const Json& fichas, const Json& footage = nullptr);

}  // namespace velandra
