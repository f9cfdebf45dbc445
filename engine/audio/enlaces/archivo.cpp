#include "enlaces/archivo.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "filas/grabadora.h"
#include "eventos/error_motor.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "plataforma/archivos.h"
#include "plataforma/texto.h"
#include "proyecto/actualizar.h"

namespace enlaces {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// What a read of the file found: no file, a readable file of this version, or a file that
// cannot be taken as one (unreadable, not JSON, not an object, another version).
struct Leido {
  bool existe = false;
  bool legible = false;
  Json entradas = Json::array();  // every stored entry, valid or not
};

Leido leer_archivo(const fs::path& ruta) {
  Leido r;
  std::error_code ec;
  const auto estado = fs::symlink_status(ruta, ec);
  if (ec || !fs::exists(estado)) return r;
  r.existe = true;
  Json datos;
  try {
    const std::string t = plataforma::leer_bytes(ruta, plataforma::kTopeDecisiones);
    if (!plataforma::utf8_valido(t)) return r;
    datos = herramientas::cargar(t);
  } catch (const std::exception&) {
    return r;
  }
  if (!datos.is_object()) return r;
  const Json& version = herramientas::miembro(datos, "version");
  // `==`, not `!=`: a version that is not a number of its own (NaN) compares unordered.
  if (!version.is_number() || !(version == Json(VERSION))) return r;
  const Json& lista = herramientas::miembro(datos, "enlaces");
  if (lista.is_array()) {
    r.entradas = lista;
  } else if (herramientas::verdadero(lista)) {
    return r;  // entries of an unknown shape: nothing that could be kept
  }
  r.legible = true;
  return r;
}

bool es_numero(const Json& v) { return v.is_number(); }  // booleans are not numbers here

// `pos_s` of an input entry as a finite number: a number or its text (blanks around allowed).
double posicion(const Json& v) {
  double x = NAN;
  if (es_numero(v)) {
    x = v.get<double>();
  } else if (v.is_string()) {
    std::string_view s = v.get_ref<const std::string&>();
    const auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blanco(s.front())) s.remove_prefix(1);
    while (!s.empty() && blanco(s.back())) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (ec != std::errc() || fin != s.data() + s.size() || s.empty()) x = NAN;
  }
  if (!std::isfinite(x)) throw std::invalid_argument("enlace con pos_s que no es un número: " + v.dump());
  return x;
}

double ahora_unix() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The normalised form of one input entry.
Json entrada_nueva(const Json& e, const Reloj& reloj) {
  if (!e.is_object()) throw std::invalid_argument("un enlace no es un objeto: " + e.dump());
  for (const char* k : {"clip", "audio", filas::kPosicion})
    if (!e.contains(k)) throw std::invalid_argument(std::string("un enlace no tiene ") + k + ": " + e.dump());
  Json n = Json::object();
  n["clip"] = e["clip"];
  n["audio"] = e["audio"];
  filas::MedidaEditable(n).fijar_posicion(herramientas::redondear(posicion(filas::Medida(e).posicion_guardada()), 6));
  n["por"] = "usuario";
  n["modo"] = e.contains("modo") ? e["modo"] : Json("auto");
  const Json& ts = herramientas::miembro(e, "ts");
  n["ts"] = herramientas::verdadero(ts) ? ts : Json(herramientas::redondear_entero(reloj ? reloj() : ahora_unix()));
  const Json& dur = herramientas::miembro(e, "dur_s");
  if (es_numero(dur)) n["dur_s"] = dur;
  return n;
}

// The key of a clip value among the new entries: its text, or its JSON for another value.
std::string clave_de_clip(const Json& clip) {
  return clip.is_string() ? "s" + clip.get<std::string>() : "j" + clip.dump();
}

}  // namespace

bool valido(const Json& e) {
  if (!e.is_object()) return false;
  const Json& clip = herramientas::miembro(e, "clip");
  const Json& audio = herramientas::miembro(e, "audio");
  const Json& pos = filas::Medida(e).posicion_guardada();
  if (!clip.is_string() || !audio.is_string()) return false;
  if (!es_numero(pos) || !std::isfinite(pos.get<double>())) return false;
  if (!e.contains("modo")) return true;
  const Json& modo = e["modo"];
  if (!modo.is_string()) return false;
  for (auto m : MODOS)
    if (modo.get_ref<const std::string&>() == m) return true;
  return false;
}

Json leer(const fs::path& d) {
  Json r = Json::array();
  try {
    const Leido l = leer_archivo(d / ARCHIVO);
    if (!l.legible) return r;
    for (const Json& e : l.entradas)
      if (valido(e)) r.push_back(e);
  } catch (const std::exception&) {
    return Json::array();
  }
  return r;
}

bool ilegible(const fs::path& d) {
  const Leido l = leer_archivo(d / ARCHIVO);
  return l.existe && !l.legible;
}

Json poner(const fs::path& d, const Json& entradas, const std::vector<std::string>& quitar, const Reloj& reloj) {
  // New entries by clip, in input order; a later entry of one clip takes the earlier one's place.
  std::vector<Json> nuevas;
  if (!entradas.is_null()) {
    if (!entradas.is_array()) throw std::invalid_argument("los enlaces no son una lista");
    std::unordered_map<std::string, std::size_t> de_clip;
    for (const Json& e : entradas) {
      Json n = entrada_nueva(e, reloj);
      const auto [it, nuevo] = de_clip.emplace(clave_de_clip(n["clip"]), nuevas.size());
      if (nuevo) nuevas.push_back(std::move(n));
      else nuevas[it->second] = std::move(n);
    }
  }
  // Stored clips that leave the list: those removed and those replaced.
  std::unordered_set<std::string> fuera(quitar.begin(), quitar.end());
  for (const Json& n : nuevas)
    if (n["clip"].is_string()) fuera.insert(n["clip"].get<std::string>());

  const fs::path ruta = d / ARCHIVO;
  Json lista = Json::array();
  proyecto::con_cerrojo(ruta, [&] {
    const Leido l = leer_archivo(ruta);
    if (l.existe && !l.legible) throw eventos::ErrorMotor("enlaces_ilegibles", Json{{"archivo", ruta.string()}});
    // Stored entries stay as they are, valid or not, unless their clip is removed or replaced.
    for (const Json& e : l.entradas) {
      const Json& clip = herramientas::miembro(e, "clip");
      if (clip.is_string() && fuera.count(clip.get_ref<const std::string&>())) continue;
      lista.push_back(e);
    }
    for (Json& n : nuevas) lista.push_back(std::move(n));
    Json datos = Json::object();
    datos["version"] = VERSION;
    datos["enlaces"] = lista;
    herramientas::escribir_json(ruta, datos, herramientas::kFormaIndent1Utf8);
  });
  return lista;
}

}  // namespace enlaces
