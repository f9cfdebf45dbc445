// Project bins of the timeline document (folders of the host's project panel, not of the disk),
// the microphone audio bin that defines every recording once, and the soundbites sequence of
// the key moments the recordings caught, laid back to back.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/audio.h"

namespace lurdeco {

using herramientas::Json;

// One <bin> ending in a line feed, or "" for no items.
std::string _bin(const std::string& nombre, const std::vector<std::string>& items,
                 const std::string& sangria = "      ");

// The soundbites <sequence> of `fichas` (recording path -> its file record), or "" for no
// moment. Registers the files its clips name.
std::string _secuencia_soundbites(const Json& fichas, double seq_fps, long long run, RegistroAudio& reg,
                                  const std::string& idioma = "es", const std::set<std::string>& usados = {});

struct BinsVelandra {
  std::string bin;
  std::string soundbites;
  std::size_t sin_medir = 0;  // the recordings of `sin_medir` the bin got
};
// The microphone audio bin ("usados (N)" with what the document plays, "sin usar (N)" with the
// rest, and with the recordings of `sin_medir` ([{ruta, duracion_s}], left unmeasured) that no
// record holds) and the soundbites sequence; both empty when there is no audio file at all.
BinsVelandra _bins_velandra(const Json& fichas, const std::set<std::string>& archivos_usados, double seq_fps,
                            long long run, RegistroAudio& reg, const std::string& idioma = "es",
                            const Json& sin_medir = Json::array());

}  // namespace lurdeco
