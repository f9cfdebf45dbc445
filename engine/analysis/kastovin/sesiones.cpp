// The entry: sessions from a days manifest or from detection, written into the rows; the report.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "filas/plan.h"
#include "ajustes_base/ajustes.h"
#include "eventos/error_motor.h"
#include "filas/metraje.h"
#include "filas/sesiones.h"
#include "kastovin/interno.h"

namespace kastovin {

namespace interno {

namespace {

// The default streams take whole lines.
std::mutex& cerrojo_flujos() {
  // Allocated and never freed, so that it can still be locked by code that logs while static
  // objects are being destroyed at exit.
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

void registrar(const Registro& destino, Nivel nivel, const std::string& linea) {
  // A caller's own log gets every level, debug included, and is called without the lock, so it
  // must do its own filtering and locking if several threads log.
  if (destino) {
    destino(nivel, linea);
    return;
  }
  std::lock_guard lk(cerrojo_flujos());
  if (nivel == Nivel::debug) {
    if (config::interruptor("RUVO_DEBUG")) std::cerr << linea << '\n' << std::flush;
    return;
  }
  std::cout << linea << '\n' << std::flush;
}

double inicio(const Json& fila) { return filas::Metraje(fila).inicio().value_or(0.0); }

double duracion(const Json& fila) { return filas::Metraje(fila).duracion().value_or(0.0); }

std::string camara(const Json& fila) { return filas::Metraje(fila).camara(); }

bool es_video(const Json& fila) { return filas::Metraje(fila).tipo() == filas::kTipoVideo; }

std::string nombre(const std::string& ruta) { return fs::path(ruta).filename().string(); }

std::string dos_decimales(double x) { return herramientas::fijo(x, 2); }

}  // namespace interno

using namespace interno;

namespace {

const char* const DIAS = "dias.json";

[[noreturn]] void manifiesto_danado(const Registro& registro, const std::string& motivo) {
  registrar(registro, Nivel::consola, "  [manifest] unusable days manifest: " + motivo);
  throw eventos::ErrorMotor("proyecto_danado", {{"archivo", DIAS}});
}

// A leading tilde expanded to the user's home folder (~ or ~name).
std::string expandir_usuario(const std::string& p) {
  if (p.empty() || p[0] != '~') return p;
  const auto barra = p.find('/');
  // For "~user/x" the slash is at 5, so four characters from position 1 give "user"; "~/x" gives
  // an empty name, meaning the current user.
  const std::string usuario = p.substr(1, barra == std::string::npos ? std::string::npos : barra - 1);
  std::string casa;
  if (usuario.empty()) {
    // HOME wins when set, even to an empty text; the password database is asked only without it.
    // If no home is found, the path is returned as it came, tilde included.
    const char* h = std::getenv("HOME");
    if (h) {
      casa = h;
    } else if (const passwd* pw = ::getpwuid(::getuid())) {
      casa = pw->pw_dir;
    } else {
      return p;
    }
  } else if (const passwd* pw = ::getpwnam(usuario.c_str())) {
    casa = pw->pw_dir;
  } else {
    return p;
  }
  if (barra == std::string::npos) return casa.empty() ? "/" : casa;
  while (casa.size() > 1 && casa.back() == '/') casa.pop_back();
  // The rest of the path starts with its slash, so a home of "/" adds nothing: "~/x" becomes "/x"
  // and not "//x".
  return (casa == "/" ? "" : casa) + p.substr(barra);
}

std::string sin_barras_finales(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The folder made absolute with symbolic links resolved (its missing tail taken as written).
std::string resuelta(const std::string& carpeta) {
  const std::string p = expandir_usuario(carpeta);
  std::error_code ec;
  // An empty folder text means the current directory.
  fs::path abs = fs::absolute(p.empty() ? fs::path(".") : fs::path(p), ec);
  fs::path r = fs::weakly_canonical(abs, ec);
  // When links cannot be resolved, the path is only tidied as text, so one unreadable folder does
  // not stop the manifest.
  if (ec) r = abs.lexically_normal();
  // The result is a lookup key that must equal the text from `padre`, which has no final slash
  // except for the root itself.
  return sin_barras_finales(r.string());
}

// The key path without its last component, as written: only empty and "." components dropped.
std::string padre(const std::string& ruta) {
  // Works on the text alone: "/a//b/./c.mp4" gives "/a/b", "/c.mp4" gives "/" and "c.mp4" gives
  // ".". Links and ".." are left as they are, so a row matches a manifest folder only when its
  // path is already in resolved form.
  const bool absoluta = !ruta.empty() && ruta[0] == '/';
  std::vector<std::string> partes;
  std::size_t i = 0;
  while (i <= ruta.size()) {
    const auto j = std::min(ruta.find('/', i), ruta.size());
    const std::string parte = ruta.substr(i, j - i);
    if (!parte.empty() && parte != ".") partes.push_back(parte);
    // After the last component this passes the end of the text, which is what stops the loop;
    // without the + 1 it would stay on the same slash forever.
    i = j + 1;
  }
  if (!partes.empty()) partes.pop_back();
  std::string r = absoluta ? "/" : "";
  for (std::size_t k = 0; k < partes.size(); ++k) r += (k ? "/" : "") + partes[k];
  return r.empty() ? "." : r;
}

std::string indice_texto(const Json& s) {
  // A session stored as the number 1 and one stored as the text "1" give the same key, and so
  // share one list in the report.
  return s.is_string() ? s.get<std::string>() : herramientas::volcar(s);
}

// Maps each resolved folder to its day's session, then looks up every row by its parent folder.
// Unlike detection, this overwrites the session of photos as well as videos.
Asignaciones por_manifiesto(Json& footage_analysis, const Json& manifest, const Registro& registro) {
  // The shape is checked before any row changes.
  if (!manifest.is_object() || !manifest.contains("days")) manifiesto_danado(registro, "no \"days\" list");
  const Json& days = manifest["days"];
  if (!days.is_array()) manifiesto_danado(registro, "\"days\" is not a list");
  std::unordered_map<std::string, Json> tabla;
  for (const auto& dia : days) {
    if (!dia.is_object()) manifiesto_danado(registro, "a day record is not an object");
    if (!dia.contains("folders")) continue;
    const Json& carpetas = dia["folders"];
    if (!carpetas.is_array()) manifiesto_danado(registro, "the folders of a day are not a list");
    // A day with an empty folder list may lack a session, since nothing would use it.
    if (!carpetas.empty() && !filas::sesiones::tiene_sesion(dia)) manifiesto_danado(registro, "a day record has no session_index");
    for (const auto& c : carpetas) {
      if (!c.is_string()) manifiesto_danado(registro, "a day folder is not a text");
      // A folder listed twice takes the session of the later record.
      tabla[resuelta(c.get<std::string>())] = filas::sesiones::sesion_guardada(dia);
    }
  }
  std::string etiquetas;
  // Labels matter only for the message about several days, so a single day may go without one.
  // They are still checked here, ahead of the first change to a row.
  if (days.size() > 1) {
    for (const auto& dia : days) {
      const Json& l = herramientas::miembro(dia, "label");
      if (!l.is_string()) manifiesto_danado(registro, "a day has no text label");
      etiquetas += (etiquetas.empty() ? "" : ", ") + l.get<std::string>();
    }
  }

  for (auto& [ruta, fila] : footage_analysis.items()) {
    if (!fila.is_object()) continue;
    const auto t = tabla.find(padre(ruta));
    // The folder must match exactly: a file in a subfolder of a listed folder is not found and
    // goes to session 0.
    filas::MetrajeEditable(fila).fijar_sesion(t == tabla.end() ? Json(0) : t->second);
    fila["session_confidence"] = 1.0;
  }
  if (days.size() > 1)
    registrar(registro, Nivel::consola, "\n  [manifest] " + std::to_string(days.size()) + " day(s): " + etiquetas);
  Asignaciones r;
  r.reserve(footage_analysis.size());
  for (const auto& [ruta, fila] : footage_analysis.items()) {
    if (!fila.is_object()) continue;
    r.emplace_back(ruta, Asignacion{filas::Metraje(fila).sesion_guardada(), 1.0, {"manifest"}, false});
  }
  return r;
}

// Clears the stored sessions of the video rows first; otherwise detect_sessions would find them
// all filled in and return the old values instead of detecting. Photo rows are not touched here.
Asignaciones por_deteccion(Json& footage_analysis, const fs::path& salida, const ServiciosSesiones& servicios) {
  for (auto& [_, fila] : footage_analysis.items()) {
    if (!es_video(fila)) continue;
    filas::MetrajeEditable(fila).quitar_sesion();
    fila.erase("session_confidence");
  }
  const fs::path division = salida / "session_split.json";
  std::error_code ec;
  std::optional<fs::path> override_file;
  if (fs::exists(division, ec)) override_file = division;
  Asignaciones r = detect_sessions(footage_analysis, 4.0, override_file, servicios);

  long long mayor = -1;
  for (const auto& [_, a] : r)
    if (a.session_index.is_number_integer()) mayor = std::max(mayor, a.session_index.get<long long>());
  // The highest index plus one, so numbers left without clips after the audio step still count.
  // With no videos it is 1 and no message is shown.
  const long long n = r.empty() ? 1 : mayor + 1;
  if (n > 1) registrar(servicios.registro, Nivel::consola, "\n  [session] Detected " + std::to_string(n) + " recording session(s)");

  // The pointers stay valid because the loop below changes fields inside the rows and never adds
  // or removes a row. The variable does not hide the namespace of the same name, since lookup
  // before :: ignores variables.
  std::unordered_map<std::string, Json*> filas;
  filas.reserve(footage_analysis.size());
  for (auto& [ruta, fila] : footage_analysis.items()) filas.emplace(ruta, &fila);
  for (const auto& [ruta, a] : r) {
    const auto f = filas.find(ruta);
    if (f == filas.end()) continue;
    filas::MetrajeEditable(*f->second).fijar_sesion(a.session_index);
    (*f->second)["session_confidence"] = a.confidence;
  }
  return r;
}

}  // namespace

void asignar_sesiones(Json& footage_analysis, const fs::path& output_dir, const Json& manifest,
                      const ServiciosSesiones& servicios) {
  const Asignaciones asignaciones = herramientas::verdadero(manifest)
                                        ? por_manifiesto(footage_analysis, manifest, servicios.registro)
                                        : por_deteccion(footage_analysis, output_dir, servicios);
  // Completes the rows that the chosen path left without a session or confidence, such as photos
  // after detection; values already there are kept.
  for (auto& [_, fila] : footage_analysis.items()) {
    if (!fila.is_object()) continue;
    if (const filas::MetrajeEditable m(fila); !m.tiene_sesion()) m.fijar_sesion(0);
    if (!fila.contains("session_confidence")) fila["session_confidence"] = 1.0;
  }
  // Runs after the rows are filled, so if the report cannot be written the exception leaves them
  // already changed.
  write_session_report(asignaciones, output_dir, servicios.registro);
}

void write_session_report(const Asignaciones& assignments, const fs::path& output_dir, const Registro& registro) {
  // Sorts pointers by full path, which makes the order in the report independent of the row order
  // and avoids copying the entries.
  std::vector<const std::pair<std::string, Asignacion>*> orden;
  orden.reserve(assignments.size());
  for (const auto& e : assignments) orden.push_back(&e);
  std::stable_sort(orden.begin(), orden.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  Json report = {{"sessions", Json::object()}, {"uncertain_clips", Json::array()}};
  // Both keys already exist at this point, so the two references stay valid while entries are
  // added beneath them.
  Json& sessions = report["sessions"];
  Json& uncertain = report["uncertain_clips"];
  for (const auto* e : orden) {
    const Asignacion& a = e->second;
    const std::string archivo = nombre(e->first);
    Json& lista = sessions[indice_texto(a.session_index)];
    // Indexing a new session creates a null entry, which becomes a list before its first clip is
    // added.
    if (lista.is_null()) lista = Json::array();
    lista.push_back({{"file", archivo}, {"confidence", a.confidence}, {"signals", a.signals}, {"uncertain", a.uncertain}});
    if (a.uncertain) uncertain.push_back(archivo);
  }

  const fs::path ruta = output_dir / "session_report.json";
  {
    std::ofstream out(ruta, std::ios::binary | std::ios::trunc);
    if (out) out << herramientas::volcar(report, herramientas::kFormaIndent2);
    // Closing before the test flushes the buffer, so a write that fails only then, as on a full
    // disk, is reported too. A file that could not be opened ends in the same exception.
    out.close();
    if (!out) throw fs::filesystem_error("cannot write the session report", ruta, std::make_error_code(std::errc::io_error));
  }
  registrar(registro, Nivel::consola, "  [session] Report \xe2\x86\x92 " + ruta.filename().string() + " (" +
                                std::to_string(assignments.size()) + " clips, " + std::to_string(sessions.size()) +
                                " session(s))");
  if (!uncertain.empty()) {
    std::string nombres;
    // Names at most five clips; the count in the message covers them all.
    for (std::size_t i = 0; i < uncertain.size() && i < 5; ++i)
      nombres += (i ? ", " : "") + uncertain[i].get<std::string>();
    registrar(registro, Nivel::consola, "  [session] \xe2\x9a\xa0 " + std::to_string(uncertain.size()) + " clip(s) uncertain: " + nombres);
  }
}

}  // namespace kastovin
