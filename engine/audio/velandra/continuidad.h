// Carrying what the fine sync knows across the cuts of a recorder that split one take into
// consecutive files: a file that did not close takes its closed neighbour's position (shifted by
// the earlier file's length) and is measured again, kept only when it closes; every clip placed
// in one file is passed to the neighbour that also covers it, only when its audio confirms the
// position there. A neighbour without a drift of its own inherits the device's.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/encadenados.h"
#include "velandra/por_clip.h"

namespace velandra {

struct Vecinos;

// The whole decodes of the continuity checks of one call: at most 4 files, oldest out first (a
// hit does not refresh), failed decodes remembered; the samples are shared read-only.
class CacheContinuidad {
 public:
  static constexpr std::size_t MAXIMO = 4;
  // The samples of `ruta`, decoded by `decodificar` when not kept.
  Pcm leer(const std::string& ruta,
           const std::function<std::optional<Muestras>(const std::string& ruta)>& decodificar);
  std::size_t entradas() const { return orden_.size(); }
  bool contiene(const std::string& ruta) const;

 private:
  std::deque<std::pair<std::string, Pcm>> orden_;
};

// The clip measurement of `clip` inside recorder file `ruta_dst` with its second 0 expected at
// `pos` (through `cache`, or a private one when null); {"pos_s": null, "ok": false, "motivo":
// "ffmpeg no pudo leer el audio"} when either audio cannot be decoded. The decoding and the clip
// measurement are those of `v`.
herramientas::Json confirmar_continuidad(const Vecinos& v, const std::string& ruta_dst, const std::string& clip, double pos,
                                         CacheContinuidad* cache = nullptr);

// Clip path → length in seconds of every footage row of type "video" (0.0 when unknown).
std::map<std::string, double> largos_de_clips(const herramientas::Json& footage);

// What a call has tried already: files anchored by continuity and (file, clip) pairs measured.
struct Probados {
  std::set<std::string> archivos;
  std::set<std::pair<std::string, std::string>> pares;
};

// Passes every clip placed in one file of each pair to the other when its audio confirms it
// there (checked by `v`); true when at least one entry was written. Only the clips in
// `solo_clips` when given.
bool _pasar_clips(const Vecinos& v, herramientas::Json& fichas, const herramientas::Json& footage,
                  const std::vector<Par>& pares, const std::map<std::string, double>& largo, Probados& probados,
                  CacheContinuidad& cache, Memo* memo = nullptr, const std::set<std::string>* solo_clips = nullptr);

// Continuity anchoring and clip passing over the chained files of `fichas`, repeated until
// nothing changes (at most one pass more than there are pairs), measured through `v` (complete:
// see con_reales). Changes `fichas` in place.
void encadenar(const Vecinos& v, herramientas::Json& fichas, const herramientas::Json& footage,
               const std::set<std::string>* solo = nullptr, Memo* memo = nullptr);

}  // namespace velandra
