/*
 * Keeps a project's measurement results in a JSON file and decides how much of what is stored can
 * still be used. A save builds its text first, then takes the file lock, copies the current file
 * into the backup folder, prunes old copies and writes the new text. The readers take no lock and
 * turn a missing, damaged or unsuitable file into an empty or default answer. The locks a thread
 * holds are remembered in `tomados`, so code already running under the lock can save without
 * asking for it again.
 */
#include "velandra/resultados.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "filas/grabadora.h"
#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "proyecto/actualizar.h"
#include "velandra/consultas.h"
#include "velandra/registro.h"
#include "plataforma/archivos.h"

namespace velandra {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

constexpr const char* kRespaldo = "respaldo";
constexpr std::string_view kPrefijo = "velandra.";
constexpr std::string_view kQuitado = "velandra.quitado.";
constexpr std::string_view kSufijo = ".json";
constexpr std::size_t kLargoSello = 15;  // %Y%m%d-%H%M%S

// The update locks this thread holds, by target path.
thread_local std::vector<std::string> tomados;

std::chrono::system_clock::time_point ahora(const RelojRespaldos& reloj) {
  return reloj ? reloj() : std::chrono::system_clock::now();
}

// Year first and fixed width, such as 20240305-140709, so comparing stamps as text orders them by
// local time; podar and ultimo_respaldo rely on that.
std::string sello(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&s, &local);
  char b[32];
  const std::size_t n = std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &local);
  return std::string(b, n);
}

// Checks the shape alone: eight digits, a dash at index 8, six digits. 99999999-999999 passes too.
// The size test comes first so that s[8] exists.
bool es_sello(std::string_view s) {
  if (s.size() != kLargoSello || s[8] != '-') return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// substr stops at the end of a short `s`, so a text shorter than the prefix compares unequal
// instead of throwing.
bool empieza(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool termina(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// "velandra.<stamp>.json": a dated backup written by a save.
bool es_fechado(std::string_view n) {
  // The exact length, 9 + 15 + 5 = 29 characters, shuts out names with more between prefix and
  // stamp. A detached file's name has 37, and podar must leave it alone.
  return empieza(n, kPrefijo) && termina(n, kSufijo) &&
         n.size() == kPrefijo.size() + kLargoSello + kSufijo.size() && es_sello(n.substr(kPrefijo.size(), kLargoSello));
}

// The stamp of a backup name "velandra.*<stamp>.json" (a dated or a detached file), "" when none.
std::string sello_de(std::string_view n) {
  // The prefix ends and the suffix begins with a dot, so velandra.json passes both text tests by
  // sharing one; its 13 characters fail the length test.
  if (!empieza(n, kPrefijo) || !termina(n, kSufijo) || n.size() < kPrefijo.size() + kSufijo.size()) return "";
  if (n.size() < kPrefijo.size() + kLargoSello + kSufijo.size()) return "";
  // Counted back from the suffix, so whatever stands between the prefix and the stamp does not
  // matter.
  const std::string_view s = n.substr(n.size() - kSufijo.size() - kLargoSello, kLargoSello);
  return es_sello(s) ? std::string(s) : "";
}

std::string leer_texto(const fs::path& p) {
  return plataforma::leer_bytes(p);
}

// Only the newest RESPALDOS_AUDIO dated backups stay; detached files and anything that is not a
// regular file are never touched, nor anything reached through a symbolic link.
void podar(const fs::path& carpeta) {
  if (fs::symlink_status(carpeta).type() != fs::file_type::directory) return;
  std::vector<std::string> fechados;
  // Names are gathered first and removed after the walk, so the folder does not change while it is
  // being iterated.
  for (const auto& e : fs::directory_iterator(carpeta)) {
    const std::string n = e.path().filename().string();
    if (es_fechado(n) && e.symlink_status().type() == fs::file_type::regular) fechados.push_back(n);
  }
  std::sort(fechados.begin(), fechados.end());
  if (fechados.size() <= static_cast<std::size_t>(RESPALDOS_AUDIO)) return;
  // Sorted names run from oldest to newest, so cutting the newest RESPALDOS_AUDIO off the end
  // leaves the ones to delete. The return above keeps this unsigned subtraction from wrapping.
  fechados.resize(fechados.size() - RESPALDOS_AUDIO);
  for (const auto& n : fechados) fs::remove(carpeta / n);
}

// Copy and pruning share one try, so a failure in either becomes a warning and the save goes on.
// guardar_velandra calls it with the results lock held.
void respaldar(const fs::path& carpeta_datos, const fs::path& destino, const RelojRespaldos& reloj) {
  try {
    const fs::path carpeta = carpeta_datos / kRespaldo;
    fs::create_directories(carpeta);
    herramientas::escribir_texto(carpeta / (std::string(kPrefijo) + sello(ahora(reloj)) + std::string(kSufijo)),
                                 leer_texto(destino));
    podar(carpeta);
  } catch (const std::exception& e) {
    // Called first in the handler, so that an interruption it rethrows is not reported as a failed
    // backup.
    plataforma::relanzar_interrupcion();
    log_aviso(std::string("no pude respaldar ") + ARCHIVO_RESULTADOS + ": " + e.what());
  }
}

// A number equal to one of `versiones` (text and true/false never are).
template <class Lista>
bool version_en(const Json& v, const Lista& versiones) {
  if (!v.is_number()) return false;
  // Compared as doubles: 5.0 matches 5, while 4.5 matches no whole version.
  const double x = v.get<double>();
  return std::any_of(std::begin(versiones), std::end(versiones), [x](int n) { return x == n; });
}

std::optional<int> entero(double x) {
  // NaN would slip through both range comparisons below, and converting NaN or an out-of-range
  // value to int is undefined.
  if (!std::isfinite(x)) return std::nullopt;
  x = std::trunc(x);
  if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(x);
}

// A whole number written in `t` (blanks around it and a sign allowed).
std::optional<int> entero(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  bool negativo = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negativo = t.front() == '-';
    t.remove_prefix(1);
  }
  // Blanks alone or a lone sign end here. " +7 " gives 7, while "4.0" fails at the dot in the
  // loop.
  if (t.empty()) return std::nullopt;
  long long n = 0;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
    // Tested after each digit, so a long run of digits is refused before it can overflow the long
    // long.
    if (n > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(negativo ? -n : n);
}

// Null and the empty string both come out as "", which lets ya_medido match a stored null with an
// absent folder.
std::string como_texto(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

void con_cerrojo_resultados(const fs::path& carpeta_datos, const std::function<void()>& obra) {
  fs::create_directories(carpeta_datos);
  const fs::path destino = carpeta_datos / ARCHIVO_RESULTADOS;
  // Absolute and normalized, so two spellings of one folder, such as datos and ./datos, give the
  // same key. Symbolic links are not resolved.
  const std::string clave = fs::absolute(destino).lexically_normal().string();
  if (std::find(tomados.begin(), tomados.end(), clave) != tomados.end()) {
    obra();
    return;
  }
  proyecto::con_cerrojo(destino, [&] {
    // Recorded once the lock is held, so a failed attempt to lock leaves no stale entry behind.
    tomados.push_back(clave);
    // Removes the entry when `obra` throws as well. Nested calls for other folders finish in
    // reverse order, so the last entry is this call's own.
    struct Soltar {
      ~Soltar() { tomados.pop_back(); }
    } soltar;
    obra();
  });
}

fs::path guardar_velandra(const fs::path& carpeta_datos, const Json& fichas, const std::optional<std::string>& carpeta_audio,
                          int version, bool parcial, const RelojRespaldos& reloj) {
  const fs::path destino = carpeta_datos / ARCHIVO_RESULTADOS;
  Json todo = Json::object();
  todo["version"] = version;
  todo["carpeta_audio"] = carpeta_audio && !carpeta_audio->empty() ? Json(*carpeta_audio) : Json(nullptr);
  // The key is written for partial measurements only; ya_medido takes its absence as a finished
  // one.
  if (parcial) todo["parcial"] = true;
  filas::fijar_archivos(todo, fichas);
  // Serialized before the lock is taken, so a failure here leaves the stored file and its backups
  // as they were.
  const std::string texto = herramientas::volcar(todo, herramientas::kFormaIndent2Utf8);
  con_cerrojo_resultados(carpeta_datos, [&] {
    std::error_code ec;
    // Must come before the write below, which replaces the content being backed up.
    if (fs::exists(destino, ec)) respaldar(carpeta_datos, destino, reloj);
    herramientas::escribir_texto(destino, texto);
  });
  return destino;
}

Json leer_velandra(const fs::path& carpeta_datos) {
  const fs::path p = carpeta_datos / ARCHIVO_RESULTADOS;
  std::error_code ec;
  if (!fs::exists(p, ec)) return Json::object();
  Json d;
  try {
    d = herramientas::leer_json(p);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    log_aviso(std::string(ARCHIVO_RESULTADOS) + " ilegible: " + e.what());
    return Json::object();
  }
  if (!version_en(miembro(d, "version"), LEIBLES)) return Json::object();
  const Json& a = filas::archivos(d);
  return a.is_object() ? a : Json::object();
}

int version_medida(const fs::path& carpeta_datos) {
  Json d;
  try {
    d = herramientas::leer_json(carpeta_datos / ARCHIVO_RESULTADOS);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    // An unreadable file reports the current version, whereas a file without a version reports 0,
    // so the current number does not prove that a file exists.
    return VERSION_RESULTADOS;
  }
  if (!d.is_object()) return VERSION_RESULTADOS;
  const Json& v = miembro(d, "version");
  if (!verdadero(v)) return 0;
  std::optional<int> n;
  // true counts as 1, 4.9 gives 4 and " 7 " gives 7. Text that is no whole number, or a value of
  // another type, takes the default below.
  if (v.is_boolean()) n = 1;
  else if (v.is_number()) n = entero(v.get<double>());
  else if (v.is_string()) n = entero(v.get_ref<const std::string&>());
  return n.value_or(VERSION_RESULTADOS);
}

Json carpeta_medida(const fs::path& carpeta_datos) {
  const fs::path p = carpeta_datos / ARCHIVO_RESULTADOS;
  std::error_code ec;
  if (!fs::exists(p, ec)) return nullptr;
  try {
    return miembro(herramientas::leer_json(p), "carpeta_audio");
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return nullptr;
  }
}

std::string _estado_sincronia(const Json& ficha) {
  const std::string e = filas::Grabadora(ficha).estado();
  return e.empty() ? std::string("-") : e;
}

Json comparar_mediciones(const Json& antes, const Json& ahora) {
  // Static so that `a` and `b` can refer to it: each choice below binds to the caller's records or
  // to this object without copying.
  static const Json nada = Json::object();
  const Json& a = antes.is_object() ? antes : nada;
  const Json& b = ahora.is_object() ? ahora : nada;
  // Sets give ascending paths whatever the stored order, and a quick membership test.
  std::set<std::string> en_a, en_b;
  for (const auto& [k, _] : a.items()) en_a.insert(k);
  for (const auto& [k, _] : b.items()) en_b.insert(k);
  Json r = Json::object();
  r["mejoraron"] = Json::array();
  r["empeoraron"] = Json::array();
  // Holds the key's place ahead of `nuevos` and `perdidos`; the real count is stored at the end.
  r["iguales"] = 0;
  Json nuevos = Json::array(), perdidos = Json::array();
  for (const auto& k : en_b)
    if (!en_a.count(k)) nuevos.push_back(k);
  for (const auto& k : en_a)
    if (!en_b.count(k)) perdidos.push_back(k);
  r["nuevos"] = std::move(nuevos);
  r["perdidos"] = std::move(perdidos);
  int iguales = 0;
  for (const auto& k : en_a) {
    if (!en_b.count(k)) continue;
    const std::string antes_e = _estado_sincronia(a.at(k)), ahora_e = _estado_sincronia(b.at(k));
    // The level alone decides: two different states of the same level count as equal.
    const int n0 = nivel_sincronia(antes_e), n1 = nivel_sincronia(ahora_e);
    if (n1 > n0) r["mejoraron"].push_back(Json::array({k, antes_e, ahora_e}));
    else if (n1 < n0) r["empeoraron"].push_back(Json::array({k, antes_e, ahora_e}));
    else ++iguales;
  }
  r["iguales"] = iguales;
  return r;
}

Json ultimo_respaldo(const fs::path& carpeta_datos) {
  try {
    const fs::path carpeta = carpeta_datos / kRespaldo;
    if (!fs::is_directory(carpeta)) return Json::object();
    std::optional<std::pair<std::string, std::string>> mejor;  // (stamp, name)
    for (const auto& e : fs::directory_iterator(carpeta)) {
      const std::string n = e.path().filename().string();
      // Looser than es_fechado, since detached files and names without a stamp compete too.
      if (!empieza(n, kPrefijo) || !termina(n, kSufijo) || n.size() < kPrefijo.size() + kSufijo.size()) continue;
      std::pair<std::string, std::string> clave{sello_de(n), n};
      // Pairs compare by stamp, then by name. A name without a stamp carries "" and loses to any
      // stamped one. At equal stamps a detached file beats the dated one, because q sorts after a
      // digit.
      if (!mejor || clave > *mejor) mejor = std::move(clave);
    }
    if (!mejor) return Json::object();
    // The best candidate is the one file read; if it is damaged the result is empty and no older
    // backup is tried.
    const Json d = herramientas::leer_json(carpeta / mejor->second);
    const Json& a = filas::archivos(d);
    return a.is_object() ? a : Json::object();
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return Json::object();
  }
}

// A chain of tests in which one failure is enough to refuse reuse. Those on the stored data come
// first, and the audio folder is listed only when they have all passed.
Json ya_medido(const fs::path& carpeta_datos, const std::optional<std::string>& carpeta_audio,
               const Inventario& inventario) {
  const Json vacio = Json::object();
  const fs::path p = carpeta_datos / ARCHIVO_RESULTADOS;
  std::error_code ec;
  if (!fs::exists(p, ec)) return vacio;
  Json d;
  try {
    d = herramientas::leer_json(p);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return vacio;
  }
  const Json& version = miembro(d, "version");
  // version_en accepts numbers only, which is what lets the later get<double>() on `version` run
  // without a type error.
  if (!version_en(version, std::array<int, 2>{4, VERSION_RESULTADOS}) || verdadero(miembro(d, "parcial"))) return vacio;
  const Json& guardada = miembro(d, "carpeta_audio");
  if (!guardada.is_null() && !guardada.is_string()) return vacio;
  if (como_texto(guardada) != carpeta_audio.value_or("")) return vacio;
  const Json& archivos = filas::archivos(d);
  if (!archivos.is_object() || archivos.empty()) return vacio;
  for (const auto& [_, f] : archivos.items())
    if (!verdadero(filas::Grabadora(f).clase_guardada())) return vacio;
  for (const auto& [_, f] : archivos.items())
    for (const auto& [por_clip_, e] : filas::Grabadora(f).por_clip().items())
      if (verdadero(miembro(e, "pendiente"))) return vacio;
  // Records stored under VERSION_RESULTADOS skip this test; under version 4 a single record placed
  // by position refuses the whole set.
  if (version.get<double>() == 4)
    for (const auto& [_, f] : archivos.items())
      if (por_posicion(f)) return vacio;
  // A stored null matches an absent folder in the test above, but without a folder there is
  // nothing to list, so nothing is reused.
  if (!carpeta_audio || carpeta_audio->empty()) return vacio;
  std::set<std::string> hoy;
  try {
    for (const auto& a : inventario(fs::path(*carpeta_audio))) hoy.insert(a.string());
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return vacio;
  }
  std::set<std::string> guardados;
  for (const auto& [k, _] : archivos.items()) guardados.insert(k);
  // Order does not count, but one file added, removed or renamed is enough to refuse. Paths are
  // compared as text; contents are not looked at.
  if (hoy != guardados) return vacio;
  return archivos;
}

}  // namespace velandra
