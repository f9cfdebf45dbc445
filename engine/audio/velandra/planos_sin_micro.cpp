/*
 * Finds, for each recorder file, the speech shots of the timeline that its stored epoch says it
 * covers but that have no piece from its microphone. The voice files with an epoch are gathered
 * first, then each shot is tested against them one by one. The result maps the file's path to
 * timeline indices in ascending order, and a file without such shots doesn't appear.
 */
#include "velandra/planos_sin_micro.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filas/grabadora.h"
#include "filas/plan.h"
#include "velandra/ajustes.h"
#include "velandra/cobertura.h"
#include "velandra/encadenados.h"
#include "velandra/reemplazos.h"
#include "velandra/usables.h"

namespace velandra {

using herramientas::numero;

using herramientas::miembro;
using herramientas::verdadero;

namespace {

}  // namespace

Json planos_sin_micro(const Json& timeline, const Json& fichas, const ConVoz& con_voz) {
  Json r = Json::object();
  if (!timeline.is_array()) return r;
  const std::vector<AudioUsable> usables = audios_usables(fichas);
  std::vector<std::pair<const AudioUsable*, double>> candidatas;
  for (const AudioUsable& u : usables) {
    const Json& f = miembro(fichas, u.ruta);
    const filas::Grabadora g(f);
    // Duplicates are no candidates, but they stay in `usables`, so a piece taken from one still
    // counts for its microphone below.
    if (g.clase() != CLASE_VOZ || g.es_duplicado()) continue;
    const std::optional<double> e = g.epoca();
    if (!e) continue;
    candidatas.emplace_back(&u, *e);
  }
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    const Json& c = timeline[i];
    if (verdadero(miembro(c, "track"))) continue;
    // `is_speech` must be the boolean true; for any other value `con_voz` decides, if there is
    // one.
    if (!((miembro(c, "is_speech") == Json(true)) || (con_voz && con_voz(c)))) continue;
    if (!filas::Tramo(c).inicio_absoluto()) continue;
    std::optional<std::set<std::string>> pistas;
    for (const auto& [u, e] : candidatas) {
      // Carries only the epoch and the file's basic data, with no cameras, so coverage is judged
      // by the placement alone.
      AudioUsable estimada;
      estimada.epoch = e;
      estimada.largo = u->largo;
      estimada.archivo = u->archivo;
      estimada.nivel = u->nivel;
      estimada.ruta = u->ruta;
      estimada.camaras = std::nullopt;
      const auto [dur, sirven] = cobertura(c, {estimada});
      if (sirven.empty()) continue;
      const double cub = sirven.front().cub;
      // A shot shorter than the minimum still counts when it is covered whole.
      if (!(cub >= MIN_PARCIAL_S || cubre(dur, cub))) continue;
      // Worked out at most once per shot, when the first candidate covers it.
      if (!pistas) {
        pistas.emplace();
        // Pieces name a file, not a path, so each is looked up among the usable files to reach its
        // microphone.
        for (const Json* p : piezas_vigentes(c, usables)) {
          const Json& a = miembro(*p, "archivo");
          for (const AudioUsable& w : usables)
            if (a.is_string() && w.archivo == a.get<std::string>()) pistas->insert(_pista(w.ruta));
        }
      }
      // Compared by microphone, so a piece from another file of the same one is enough.
      if (!pistas->count(_pista(u->ruta))) r[u->ruta].push_back(i);
    }
  }
  return r;
}

}  // namespace velandra
