#include "discursos/discursos.h"

#include <stdexcept>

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

}  // namespace discursos
