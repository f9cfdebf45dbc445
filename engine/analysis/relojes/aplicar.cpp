#include "relojes/aplicar.h"

#include <string>

namespace relojes {

using herramientas::Json;

namespace {

const char* const kCampos[] = {"recording_start_time", "sync_correction_s", "sync_method", "sync_confianza"};

std::string camara_de(const Json& fila) {
  auto c = fila.find("camera_id");
  return (c != fila.end() && c->is_string()) ? c->get<std::string>() : "cam_1";
}

}  // namespace

int aplicar_relojes(Json& fa, const Json& r) {
  const Json* camaras = r.is_object() && r.contains("camaras") && r["camaras"].is_object() ? &r["camaras"] : nullptr;
  if (!camaras) return 0;
  int cambiadas = 0;
  for (auto& [ruta, fila] : fa.items()) {
    if (!fila.is_object() || fila.value("type", Json()) != "video") continue;
    auto c = camaras->find(camara_de(fila));
    if (c == camaras->end() || !c->is_object()) continue;
    auto raw = fila.find("recording_start_time_raw");
    if (raw == fila.end() || raw->is_null()) continue;
    double desfase = 0.0;
    if (auto o = fila.find("time_offset_applied"); o != fila.end() && o->is_number()) desfase = o->get<double>();
    const double corr = c->value("corr", 0.0);
    Json metodo = c->value("metodo", Json());
    if (herramientas::verdadero(c->value("secuencia", Json()))) metodo = "sequence_fallback";
    else if (metodo == "audio") metodo = "audio_evento";
    const Json nuevos[] = {raw->get<double>() - desfase + corr, c->value("corr", Json(0.0)), metodo,
                           c->value("confianza", Json())};
    bool cambia = false;
    for (int i = 0; i < 4; ++i) {
      auto it = fila.find(kCampos[i]);
      if (it == fila.end() || *it != nuevos[i]) cambia = true;
    }
    if (!cambia) continue;
    for (int i = 0; i < 4; ++i) fila[kCampos[i]] = nuevos[i];
    ++cambiadas;
  }
  return cambiadas;
}

}  // namespace relojes
