/*
 * Moves clock results and user decisions between memory and a project folder. Reading user
 * decisions rebuilds them entry by entry, dropping what cannot be used and borrowing a missing
 * reference camera from the last result. Saving a result also derives the published list, whose
 * entries are found by position instead of by camera id. No state is held: each call starts from
 * the folder it is given.
 */
#include "relojes/archivos.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"

namespace relojes {

namespace fs = std::filesystem;

namespace {

// Entry for a camera the result says nothing about: it keeps its own clock, with nothing to
// review.
Json propio() { return {{"metodo", "propio"}, {"corr", 0.0}, {"confianza", 1.0}, {"revisar", false}}; }

double real(const Json& v, const char* que) {
  if (!v.is_number()) throw std::runtime_error(std::string("relojes: ") + que + " no es un número");
  return v.get<double>();
}

}  // namespace

Json leer_json(const fs::path& p, std::uint64_t tope) {
  try {
    return herramientas::leer_json(p, tope);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return nullptr;
  }
}

Json leer_resultado(const fs::path& d) { return leer_json(d / RESULTADO); }

void guardar_resultado(const fs::path& d, const Json& resultado) {
  herramientas::escribir_json(d / RESULTADO, resultado, herramientas::kFormaIndent2Utf8);
  // Works from the result in memory, not from the file just written.
  publicar(d, resultado);
}

Usuario leer_usuario_archivo(const fs::path& d) {
  Usuario u;
  const fs::path ruta = d / USUARIO;
  std::error_code ec;
  const bool existe = fs::exists(ruta, ec) || static_cast<bool>(ec);  // an error examining it: there, unreadable
  Json j = leer_json(ruta);
  if (!j.is_object()) {
    // A file that does not exist is simply "no decisions yet"; only one that is there sets the
    // flag.
    u.ilegible = existe;
    j = Json::object();
  }
  const Json manual = j.contains("manual") && j["manual"].is_object() ? j["manual"] : Json::object();
  const Json previo = leer_resultado(d);
  const Json respaldo =
      previo.is_object() && previo.contains("camara_hora") && previo["camara_hora"].is_string() ? previo["camara_hora"] : Json();
  Json limpio = Json::object();
  for (const auto& [id, v] : manual.items()) {
    Json corr, ref;
    if (v.is_object()) {
      corr = v.value("corr", Json());
      ref = v.value("ref", Json());
    } else {
      // An entry may be a bare number: 1.5, with "cam_1" as the last result's camara_hora, becomes
      // {corr 1.5, ref "cam_1"}.
      corr = v;
    }
    // Drops just this entry; the other cameras keep theirs.
    if (!corr.is_number() || !std::isfinite(corr.get<double>())) continue;
    limpio[id] = {{"corr", corr.get<double>()}, {"ref", ref.is_string() ? ref : respaldo}};
  }
  u.decisiones = Json::object();
  u.decisiones["elegida"] = j.contains("elegida") && j["elegida"].is_string() ? j["elegida"] : Json();
  u.decisiones["manual"] = std::move(limpio);
  return u;
}

Json leer_usuario(const fs::path& d) { return leer_usuario_archivo(d).decisiones; }

void guardar_usuario(const fs::path& d, const Json& usuario) {
  herramientas::escribir_json(d / USUARIO, usuario, herramientas::kFormaIndent2Utf8);
}

Json publicar(const fs::path& d, const Json& resultado) {
  std::vector<std::string> orden;
  const Json m = leer_json(d / proyecto::ARCHIVO, plataforma::kTopeManifiesto);
  const Json& camaras = resultado.at("camaras");
  if (m.is_object() && !m.empty()) {
    orden = proyecto::ids_camaras(m);
  } else {
    for (const auto& [id, c] : camaras.items()) orden.push_back(id);
    // Without a usable manifest the ids are sorted, which gives the positions a repeatable order.
    std::sort(orden.begin(), orden.end());
  }
  const Json& hora = resultado.at("camara_hora");
  Json p = Json::object();
  p["version"] = 1;
  // Stays 0 when there is no reference camera or it is not in the order; with cam_1, cam_2 and
  // reference cam_2 it is 1.
  long long indice = 0;
  if (hora.is_string()) {
    auto it = std::find(orden.begin(), orden.end(), hora.get<std::string>());
    if (it != orden.end()) indice = it - orden.begin();
  }
  p["camara_hora"] = indice;
  p["motivo"] = resultado.contains("motivo") ? resultado["motivo"] : Json();
  Json lista = Json::array();
  for (const auto& id : orden) {
    auto c = camaras.find(id);
    if (c == camaras.end() || !c->is_object() || c->empty()) {
      // A camera without a result still takes its place, or every later entry would shift to the
      // wrong camera.
      lista.push_back(propio());
      continue;
    }
    Json e = Json::object();
    e["metodo"] = c->at("metodo");
    // A missing or non-numeric field throws here, before the write at the end, so the previous
    // relojes.json stays as it was.
    e["corr"] = real(c->at("corr"), "corr");
    e["confianza"] = real(c->at("confianza"), "confianza");
    e["revisar"] = c->at("revisar");
    if (c->contains("auto") && (*c)["auto"].is_object()) e["auto_corr"] = real((*c)["auto"].at("corr"), "auto.corr");
    lista.push_back(std::move(e));
  }
  p["camaras"] = std::move(lista);
  herramientas::escribir_json(d / PUBLICO, p, herramientas::kFormaIndent2Utf8);
  return p;
}

}  // namespace relojes
