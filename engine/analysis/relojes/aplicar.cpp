/*
 * Stamps each camera's measured correction on its video rows, counting from the raw start each
 * time, so applying the same result twice changes nothing the second time.
 */
#include "relojes/aplicar.h"

#include <string>

#include "filas/metraje.h"

namespace relojes {

using herramientas::Json;

namespace {

// Paired by index with `nuevos` below; both lists must keep the same order.
const char* const kCampos[] = {filas::kInicio, filas::kCorreccion, filas::kMetodoSync, filas::kConfianzaSync};

// The camera id when the row stores a text, else "cam_1".
std::string camara_de(const filas::Metraje& fila) {
  const Json& c = fila.camara_guardada();
  return c.is_string() ? c.get<std::string>() : "cam_1";
}

}  // namespace

int aplicar_relojes(Json& fa, const Json& r) {
  const Json* camaras = r.is_object() && r.contains("camaras") && r["camaras"].is_object() ? &r["camaras"] : nullptr;
  if (!camaras) return 0;
  int cambiadas = 0;
  for (auto& [ruta, fila] : fa.items()) {
    const filas::Metraje m(fila);
    if (!m.es_video()) continue;
    auto c = camaras->find(camara_de(m));
    if (c == camaras->end() || !c->is_object()) continue;
    const auto raw = m.inicio_crudo();
    if (!raw) continue;
    const double desfase = m.desfase().value_or(0.0);
    const double corr = c->value("corr", 0.0);
    Json metodo = c->value("metodo", Json());
    // A true `secuencia` overrides whatever method the camera carries.
    if (herramientas::verdadero(c->value("secuencia", Json()))) metodo = "sequence_fallback";
    else if (metodo == "audio") metodo = "audio_evento";
    // Raw 1000 with offset 5 and corr 2 gives 1000 - 5 + 2 = 997.
    const Json nuevos[] = {*raw - desfase + corr, c->value("corr", Json(0.0)), metodo,
                           c->value("confianza", Json())};
    bool cambia = false;
    for (int i = 0; i < 4; ++i) {
      auto it = fila.find(kCampos[i]);
      // A missing field counts as a change even when the new value is null, so the row ends up
      // with all four.
      if (it == fila.end() || *it != nuevos[i]) cambia = true;
    }
    if (!cambia) continue;
    for (int i = 0; i < 4; ++i) fila[kCampos[i]] = nuevos[i];
    ++cambiadas;
  }
  return cambiadas;
}

}  // namespace relojes
