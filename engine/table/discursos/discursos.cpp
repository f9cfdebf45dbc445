/*
 * Completes speech candidates with group, microphone, evidence and timing data, reads stored
 * candidates back, and reduces user decisions to one state per group. enriquecer first collects
 * the paths, then lets _grupos give each path its group key, judges the microphone with mic_de
 * once per key and once per file, and finally measures evidence and the strong stretch from the
 * transcript and the cached reactions. A failure in that last measuring empties the evidence of
 * its own candidate only, while a candidate without a path or a malformed table or used stretch
 * ends the whole call.
 */
#include "discursos/discursos.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "chapurel/chapurel.h"
#include "config/tablas.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/tramo.h"
#include "herramientas/archivos.h"
#include "herramientas/registro.h"
#include "nodurel/nodurel.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "proyecto/comun.h"
#include "velandra/resultados.h"

namespace discursos {

using herramientas::miembro;

namespace {

herramientas::CanalRegistro& canal() {
  // Created on first use and never deleted, so the reference stays valid even while other statics
  // are being destroyed at exit.
  static auto* c = new herramientas::CanalRegistro("discursos");
  return *c;
}

void exigir_mapa(const Json& fa) {
  // Null passes as a table without entries; an array, number or string is refused instead of being
  // read as an empty table.
  if (!fa.is_null() && !fa.is_object()) throw std::invalid_argument("la tabla de análisis no es un mapa");
}

// A number that is present and not 0, else none.
std::optional<double> no_cero(std::optional<double> t) { return t == 0.0 ? std::nullopt : t; }

// The file's entry of `usados` when it is a pair.
std::optional<Tramo> usado_de(const Json& usados, const std::string& vf) {
  const Json& u = miembro(usados, vf);
  // Null and [] both mean that nothing of the file is used; any other shape than a pair throws
  // below instead of being ignored.
  if (u.is_null() || (u.is_array() && u.empty())) return std::nullopt;
  if (!u.is_array() || u.size() != 2) throw std::invalid_argument("tramo usado que no es un par: " + vf);
  return Tramo{u[0].get<double>(), u[1].get<double>()};
}

// The `files` of a readable chapurel.json of the current version; {} otherwise, silently.
Json reacciones(const fs::path& d) {
  try {
    const fs::path p = d / chapurel::CACHE_FILE;
    std::error_code ec;
    if (!fs::exists(p, ec)) return Json::object();
    const Json datos = herramientas::leer_json(p);
    // The two are compared as JSON values, so a stored string "1" does not match a number 1.
    if (miembro(datos, "version") != config::AUDIO().at("version")) return Json::object();
    const Json& f = miembro(datos, "files");
    return f.is_object() ? f : Json::object();
  } catch (const std::exception&) {
    // Runs before the fallback, so an exception thrown from here leaves the function instead of
    // becoming an empty result.
    plataforma::relanzar_interrupcion();
    return Json::object();
  }
}

}  // namespace

Json enriquecer(const Json& candidatos, const Json& fa, const Json& transcripts, const fs::path& data_folder,
                const Json& usados, const Servicios& servicios) {
  if (data_folder.empty()) throw std::invalid_argument("falta la carpeta de datos");
  const Json reac = reacciones(data_folder);
  std::vector<std::string> archivos;
  // Filled in the order of the candidates, repeats included, so archivos[i] is the path of
  // candidatos[i] in the loop below.
  for (const Json& c : candidatos) archivos.push_back(filas::Tramo(c).video_exigido());
  const Json grupos = _grupos(archivos, fa, servicios);
  const Json fichas = velandra::leer_velandra(data_folder);

  Json mic_de_grupo = Json::object();
  for (const auto& [vf, clave] : grupos.items()) {
    const std::string k = clave.get<std::string>();
    // The colour is judged once per key over all its members, so every candidate of a group
    // carries the same `mic`.
    if (mic_de_grupo.contains(k)) continue;
    std::vector<std::string> miembros;
    for (const std::string& a : archivos)
      if (grupos.at(a) == clave) miembros.push_back(a);
    mic_de_grupo[k] = mic_de(miembros, fa, fichas, usados);
  }

  Json r = Json::array();
  for (std::size_t i = 0; i < archivos.size(); ++i) {
    const std::string& vf = archivos[i];
    Json x = candidatos[i];
    x["grupo"] = grupos.at(vf);
    x["mic"] = mic_de_grupo.at(grupos.at(vf).get<std::string>());
    x["velandrapio"] = mic_de({vf}, fa, fichas, usados);
    Json evidencia = Json::array();
    Json potente = nullptr;
    try {
      const Json& t = miembro(transcripts, vf);
      const Json tr = t.is_null() ? Json::object() : t;
      const Json& e = miembro(miembro(reac, vf), "events");
      const Json eventos = e.is_null() ? Json::array() : e;
      evidencia = _evidencia(tr, eventos);
      // The strong stretch is searched only inside this run; without a run, or with one that is
      // too short, `potente` stays null.
      if (const auto run = nodurel::longest_run(tr, 5.0))
        if (const auto p = tramo_potente(tr, eventos, run->first, run->second)) potente = {p->first, p->second};
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      canal().aviso("evidencia de " + vf + ": " + e.what());
      // Both values are reset because _evidencia may already have succeeded when tramo_potente
      // throws, and a half-measured record must not remain.
      evidencia = Json::array();
      potente = nullptr;
    }
    x["evidencia"] = std::move(evidencia);
    x["potente"] = std::move(potente);
    // Written only when there is a pair; otherwise a `usado` that came with the candidate is left
    // as it was.
    if (const auto u = usado_de(usados, vf)) x["usado"] = {u->first, u->second};
    x["inicio_abs"] = [&]() -> Json {
      const auto t = no_cero(filas::de_tabla(fa, vf).inicio());
      return t ? Json(*t) : Json(nullptr);
    }();
    r.push_back(std::move(x));
  }
  return r;
}

std::optional<Json> leer_candidatos(const fs::path& data_folder) {
  const fs::path p = data_folder / ARCHIVO;
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  const Json datos = herramientas::leer_json(p);
  Json r = Json::array();
  const Json& c = herramientas::miembro(datos, "candidates");
  // A file without a `candidates` list gives an empty array, not none, so the caller can tell it
  // from an absent file.
  if (!c.is_array()) return r;
  for (const Json& e : c) {
    // The defaults go in first and the element's keys replace them, so a stored null also wins
    // over its default.
    Json x = {{"grupo", filas::Tramo(e).video_guardado()}, {"mic", "gris"}, {"evidencia", Json::array()}};
    if (e.is_object())
      for (const auto& [k, v] : e.items()) x[k] = v;
    r.push_back(std::move(x));
  }
  return r;
}

Json leer_decisiones(const fs::path& data_folder) { return proyecto::respuestas_de_discurso(data_folder); }

std::string estado_grupo(const std::vector<std::string>& archivos, const Json& overrides, bool strong) {
  if (!overrides.is_null() && !overrides.is_object()) throw std::invalid_argument("decisiones que no son un mapa");
  // Both start false for an empty list; otherwise a group without files would come out as "si".
  bool todos_si = !archivos.empty(), todos_no = !archivos.empty();
  for (const std::string& a : archivos) {
    // A missing answer, a null, 1 or "true" clears both flags, so one undecided file is enough to
    // leave the result to `strong`.
    const Json& v = miembro(overrides, a);
    todos_si = todos_si && v.is_boolean() && v.get<bool>();
    todos_no = todos_no && v.is_boolean() && !v.get<bool>();
  }
  if (todos_si) return "si";
  if (todos_no) return "no";
  return strong ? "sugerido" : "dudoso";
}

Json _grupos(const std::vector<std::string>& archivos, const Json& fa, const Servicios& servicios) {
  exigir_mapa(fa);
  std::vector<Json> clips;
  clips.reserve(archivos.size());
  std::vector<std::string> vistos;
  for (const std::string& vf : archivos) {
    // A path enters the grouping once, so a repeated candidate cannot be grouped with itself.
    if (std::find(vistos.begin(), vistos.end(), vf) != vistos.end()) continue;
    vistos.push_back(vf);
    const filas::Metraje fila = filas::de_tabla(fa, vf);
    const auto rst = no_cero(fila.inicio());
    // Without a start the file has no place in time; it skips the grouping and gets its own path
    // or its chain's first file as key.
    if (!rst) continue;
    const Json& cam = fila.camara_guardada();
    const bool sin_camara = cam.is_null() || (cam.is_string() && cam.get<std::string>().empty());
    Json& clip = clips.emplace_back(Json::object());
    const filas::TramoEditable t(clip);
    t.fijar_video(vf);
    // A file without a camera uses its own path as one, which keeps two such files from looking
    // like the same camera.
    t.fijar_camara(sin_camara ? Json(vf) : cam);
    t.fijar_inicio_absoluto(*rst);
    t.fijar_duracion(filas::duracion(fila.json()));
  }
  Json angulo = Json::object();
  if (const auto& agrupar = servicios.agrupar; agrupar && !clips.empty()) {
    // The pointers are taken only after `clips` is complete, since a later growth of the vector
    // could invalidate them.
    std::vector<Json*> p;
    for (Json& c : clips) p.push_back(&c);
    for (const auto& g : agrupar(p))
      for (const Json* m : g) angulo[filas::Tramo(*m).video_exigido()] = filas::Tramo(*g.front()).video_exigido();
  }
  const Json cadenas = servicios.cadenas ? servicios.cadenas() : Json::object();
  Json r = Json::object();
  for (const std::string& vf : archivos) {
    // The chain is resolved first and the angle group second: if /b2 belongs to the chain of /b1
    // and /b1 is grouped under /a, the key of /b2 is /a. A chain head outside every group is the
    // key itself.
    const Json& c = miembro(cadenas, vf);
    const std::string h = c.is_string() ? c.get<std::string>() : vf;
    const Json& a = miembro(angulo, h);
    r[vf] = a.is_string() ? a : Json(h);
  }
  return r;
}

}  // namespace discursos
