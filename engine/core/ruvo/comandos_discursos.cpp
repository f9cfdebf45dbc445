// `discursos`: the speech candidates with the user's decision on each. Without
// speech_candidates.json, or with one that cannot be read, the probe runs first as the long job
// "discursos"; with it the command only reads (no lock, no job record), so it may answer while
// another job works on the project.
#include <iostream>
#include <stdexcept>

#include "discursos/discursos.h"
#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "filas/plan.h"
#include "herramientas/json.h"
#include "plataforma/modulos.h"
#include "proyecto/comun.h"
#include "proyecto/estado.h"
#include "ruvo/a_mitad.h"
#include "ruvo/comandos.h"
#include "ruvo/discursos.h"
#include "ruvo/marco.h"

namespace ruvo {

namespace fs = std::filesystem;
using herramientas::Json;
using herramientas::miembro;

namespace {

// The `files` map of speech_overrides.json; {} without the file. A file that is no JSON object throws.
Json decisiones(const fs::path& d) {
  const fs::path p = d / "speech_overrides.json";
  const Json o = proyecto::leer_decisiones_usuario(p, Json::object());
  const Json& f = miembro(o, "files");
  return f.is_object() ? f : Json::object();
}

void cmd_discursos(const Opciones& o) {
  const fs::path d = _proyecto(o);
  // Answers that cannot be read stop the command before the probe writes anything.
  const Json files = decisiones(d);
  if (!_candidatos(d)) _correr_largo("discursos", d, [&] { _buscar_discursos(d); });
  Json cands = discursos::leer_candidatos(d).value_or(Json::array());
  for (Json& c : cands) {
    const Json& vf = filas::Tramo(c).video_guardado();
    c["decision"] = vf.is_string() && files.contains(vf.get<std::string>()) ? files[vf.get<std::string>()] : Json();
  }
  eventos::resultado(Json{{"candidatos", cands}});
}

std::vector<Comando> comandos_discursos() {
  return {{.palabra = "discursos", .opciones = {{.nombre = "--proyecto", .requerida = true}}, .manejador = cmd_discursos}};
}

}  // namespace

std::function<void(const fs::path& d)>& sonda_registrada() {
  static auto* f = new std::function<void(const fs::path& d)>;
  return *f;
}

std::optional<Json> _candidatos(const fs::path& d) {
  std::optional<Json> o;
  try {
    o = proyecto::objeto_analizado(d, discursos::ARCHIVO);
  } catch (const eventos::ErrorMotor&) {
    std::cerr << discursos::ARCHIVO << " ilegible: se busca de nuevo" << std::endl;
    return std::nullopt;
  }
  if (!o) return std::nullopt;
  const Json& c = miembro(*o, "candidates");
  return c.is_array() ? c : Json::array();
}

bool _candidatos_danados(const fs::path& d) {
  try {
    proyecto::objeto_analizado(d, discursos::ARCHIVO);
    return false;
  } catch (const eventos::ErrorMotor&) {
    return true;
  }
}

Json _pendientes(const fs::path& d) {
  Json r = Json::array();
  const auto c = _candidatos(d);
  if (!c) return r;
  const Json files = decisiones(d);
  for (const Json& x : *c) {
    const Json& vf = filas::Tramo(x).video_guardado();
    if (!vf.is_string() || !files.contains(vf.get<std::string>())) r.push_back(x);
  }
  return r;
}

Json _buscar_discursos(const fs::path& d) {
  plataforma::cargar_modulo("ruvo_armar");
  const auto& sonda = sonda_registrada();
  if (!sonda) throw std::runtime_error("sin constructor del plan en este motor");
  sonda(d);
  return _pendientes(d);
}

RUVO_AREA(comandos_discursos);

}  // namespace ruvo
