#include "discursos/discursos.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace discursos {

Servicios& servicios() {
  static auto* s = new Servicios;
  return *s;
}

Json enriquecer(const Json& candidatos, const Json& fa, const Json& transcripts, const fs::path& data_folder,
                const Json& usados) {
  const auto& f = servicios().enriquecer;
  if (!f) throw std::runtime_error("sin evidencias de discursos en este motor");
  return f(candidatos, fa, transcripts, data_folder, usados);
}

std::optional<Json> leer_candidatos(const fs::path& data_folder) {
  const fs::path p = data_folder / ARCHIVO;
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  const Json datos = herramientas::leer_json(p);
  Json r = Json::array();
  const Json& c = herramientas::miembro(datos, "candidates");
  if (!c.is_array()) return r;
  for (const Json& e : c) {
    Json x = {{"grupo", herramientas::miembro(e, "video_file")}, {"mic", "gris"}, {"evidencia", Json::array()}};
    if (e.is_object())
      for (const auto& [k, v] : e.items()) x[k] = v;
    r.push_back(std::move(x));
  }
  return r;
}

Json _tramo(const std::string& video_file, const Json& fa, const std::optional<std::pair<double, double>>& usado) {
  const Json& fila = herramientas::miembro(fa, video_file);
  const Json& d = herramientas::miembro(herramientas::miembro(fila, "metadata"), "duration_seconds");
  const double dur = d.is_number() ? d.get<double>() : 0.0;
  double inicio = 0.0;
  double fin = dur;
  if (usado) std::tie(inicio, fin) = *usado;
  if (dur != 0.0) fin = std::min(fin, dur);
  const Json& t = herramientas::miembro(fila, "recording_start_time");
  return Json{{"video_file", video_file},
              {"start", inicio},
              {"end", fin},
              {"absolute_start", t.is_number() ? Json(t.get<double>() + inicio) : Json(nullptr)}};
}

}  // namespace discursos
