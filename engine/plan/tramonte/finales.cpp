/*
 * Finishes a plan by editing its timeline in place. Stacking runs first and the later steps work
 * on the timeline it leaves: microphone records are attached to entries by position, then the
 * powerful parts are copied. A throw while stacking ends the stage, while a failure in either
 * later step is logged and the plan keeps whatever was already written to it.
 */
#include "tramonte/finales.h"

#include <iostream>
#include <set>
#include <string>

#include "config/interruptores.h"
#include "enlaces/aplicar.h"
#include "enlaces/archivo.h"
#include "eventos/emisores.h"
#include "filas/plan.h"
#include "firolento/firolento.h"
#include "herramientas/json.h"
#include "plataforma/interrupcion.h"
#include "tramonte/apilado.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/sonda.h"
#include "velandra/planos_voz.h"
#include "velandra/reemplazos.h"
#include "velandra/reemplazos_voz.h"
#include "velandra/resultados.h"

namespace tramonte {

using herramientas::Json;

namespace {

// Returns a reference into the plan, so edits through it land there. Anything but an array is
// replaced by an empty one, which lets callers loop over and index it without checking.
Json& timeline_de(Json& plan) {
  Json& t = filas::linea_editable(plan);
  if (!t.is_array()) t = Json::array();
  return t;
}

// A link the cut cannot play is left out of it, and the user hears which: the first few by name,
// the rest by their count.
void avisar_inutiles(const std::filesystem::path& d, const Json& fa, const Json& fichas) {
  const Json lista = enlaces::leer(d);
  if (lista.empty()) return;
  const enlaces::Clips clips = enlaces::clips_de(fa);
  // Without an analysis object the clips go in as null, not as an empty set.
  const Json inutiles = enlaces::inutiles(lista, fa.is_object() ? &clips : nullptr, &fichas);
  for (std::size_t i = 0; i < inutiles.size() && i < enlaces::AVISOS_INUTILES; ++i) {
    const Json& e = inutiles[i];
    std::cout << "  [Audio] enlace sin usar (" << e["motivo"].get<std::string>() << "): "
              << e["audio"].get<std::string>() << std::endl;
    eventos::aviso("enlace_inutil", e);
  }
  // The closing notice carries the full total: with a limit of 3 and 5 unusable links, three are
  // named and the count says 5.
  if (inutiles.size() <= enlaces::AVISOS_INUTILES) return;
  std::cout << "  [Audio] " << inutiles.size() << " enlaces sin usar en " << enlaces::ARCHIVO << std::endl;
  eventos::aviso("enlaces_inutiles", Json{{"cuantos", inutiles.size()}});
}

}  // namespace

void microfonos_del_plan(const Corrida& c, Json& plan) {
  const auto& d = c.carpeta;
  // Computed once, outside the try, so measuring and replacing use the same answer and a failure
  // here reaches the caller.
  const velandra::ConVoz con_voz = velandra::voz_sin_musica(d);
  Json& timeline = timeline_de(plan);
  try {
    if (config::mic_solo_voz()) velandra::completar_planos_de_voz(d, timeline, con_voz);
    // A hand-marked piece never measured takes its measured neighbour's placement.
    if (!c.a_mano.empty()) velandra::heredar_de_vecinos(d, c.a_mano);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    std::cout << "  [Audio] no se pudieron medir planos de voz nuevos: " << e.what() << std::endl;
  }
  // Read after the measuring step, whose failure is only logged; the cut then goes on with the
  // records the folder has.
  const Json leidas = velandra::leer_velandra(d);
  // Unreadable links count as none for the cut; the user hears it, the file stays as it is.
  if (enlaces::ilegible(d)) eventos::aviso("enlaces_ilegibles", Json{{"archivo", (d / enlaces::ARCHIVO).string()}});
  avisar_inutiles(d, *c.footage_analysis, leidas);
  Json guardado;
  // `fichas` is bound by reference, so `leidas` and `guardado` must stay in scope for as long as
  // it is used.
  const Json& fichas = enlaces::con_enlaces(leidas, d, guardado);
  const auto mapa = velandra::reemplazos_de_audio(timeline, fichas, true, con_voz);
  // The bound check matters because indexing a mutable JSON array past its end would grow the
  // timeline with nulls.
  for (const auto& [i, r] : mapa)
    if (i < timeline.size()) timeline[i]["velandra"] = r;
  if (!mapa.empty())
    std::cout << "  [Audio] el audio de micrófonos entra en " << mapa.size() << " plano(s) de discurso" << std::endl;
}

void etapa_finales(Corrida& c, Json& plan) {
  // The confirmed speeches, the hand-marked pieces and the angles the hand-marked layer reported.
  std::set<std::string> confirmados = c.confirmed;
  // `confirmados` is a copy, so these additions stay out of `c.confirmed`, and the set absorbs
  // names that come from more than one source.
  for (const std::string& f : firolento::archivos(c.a_mano)) confirmados.insert(f);
  if (c.firolento.is_object()) {
    const Json& angulos = herramientas::miembro(c.firolento, "angulos");
    if (angulos.is_array())
      for (const Json& a : angulos)
        if (a.is_string()) confirmados.insert(a.get<std::string>());
  }
  _apilar_discursos(c.servicios->apilado, plan, *c.footage_analysis, confirmados);

  try {
    microfonos_del_plan(c, plan);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    std::cout << "  [Audio] sin audio de micrófonos: " << e.what() << std::endl;
  }

  try {
    _copiar_potente(timeline_de(plan), c.carpeta);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    std::cout << "  [Potente] sin lo más potente: " << e.what() << std::endl;
  }
}

}  // namespace tramonte
