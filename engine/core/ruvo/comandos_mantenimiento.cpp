// `diagnostico`, `informe`, `estado`, `detener` and `licencias`: short commands about the machine,
// a project and the engine itself. Each answers with one `resultado`.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "eventos/emisores.h"
#include "filas/ordenes.h"
#include "filas/trabajos.h"
#include "herramientas/herramientas.h"
#include "herramientas/modelos.h"
#include "plataforma/errores.h"
#include "plataforma/interrupcion.h"
#include "plataforma/procesos.h"
#include "plataforma/sistema.h"
#include "plataforma/soltar.h"
#include "plataforma/subproceso.h"
#include "proyecto/bloqueo.h"
#include "proyecto/comun.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "ruvo/a_mitad.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/mantenimiento.h"
#include "ruvo/marco.h"
#include "ruvo/registro.h"
#include "ruvo/traza.h"

namespace ruvo {

using herramientas::Json;

namespace {

// Trims spaces, tabs, carriage returns and newlines at both ends. For "  i7 \n" the first kept
// index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2 and the result is "i7".
std::string recortar(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  // Blank or empty text leaves here, because substr with npos as its start would throw.
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The diagnosis still runs where the user has no home folder: it looks at the root then.
fs::path carpeta_personal() {
  try {
    return plataforma::carpeta_personal();
  } catch (const std::system_error&) {
    return "/";
  }
}

// Bytes an unprivileged process can still use on the disk that holds `ruta`. The path must exist,
// otherwise statvfs fails and this throws.
double libre_bytes(const fs::path& ruta) {
  struct statvfs v {};
  if (::statvfs(ruta.c_str(), &v) != 0) {
    throw fs::filesystem_error("no se pudo leer el espacio libre", ruta, std::error_code(errno, std::generic_category()));
  }
  // f_bavail counts blocks of f_frsize bytes and leaves out those reserved for root. Both become
  // doubles before the product, so it cannot overflow an integer.
  return static_cast<double>(v.f_bavail) * static_cast<double>(v.f_frsize);
}

// The processor's name from /proc/cpuinfo, "" when it does not say.
std::string nombre_procesador() {
  std::ifstream in("/proc/cpuinfo");
  std::string linea;
  while (std::getline(in, linea)) {
    // rfind with position 0 tests only the start of the line. The file repeats this line for each
    // logical processor, and the first one with a colon is enough.
    if (linea.rfind("model name", 0) == 0) {
      const auto dos = linea.find(':');
      if (dos != std::string::npos) return recortar(linea.substr(dos + 1));
    }
  }
  return "";
}

std::string linea_sistema() {
  utsname u{};
  ::uname(&u);
  std::string cpu = nombre_procesador();
  // Where cpuinfo has no "model name", the architecture reported by uname, such as "aarch64",
  // takes its place.
  if (cpu.empty()) cpu = u.machine;
  return std::string("Linux ") + u.release + " · " + cpu;
}

// os.path.normpath: no repeated separators, no "." components, ".." folded, no trailing one.
std::string forma_normal(const fs::path& p) {
  // Works on the text alone: links are not resolved and the disk is not read. lexically_normal
  // keeps a final separator, so "/a/b/../c/" becomes "/a/c/" and the loop then leaves "/a/c". The
  // size check keeps the root as "/".
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

// The last INFORME_BYTES of a log (the whole log when shorter).
std::string final_de(const fs::path& ruta, std::int64_t tam) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fs::filesystem_error("no se pudo abrir", ruta, std::error_code(errno, std::generic_category()));
  std::string r;
  // `tam` was measured when the logs were listed. A log 10 bytes over the limit starts at offset
  // 10, and a shorter one at 0. Reading goes on to the real end, so a log that grew meanwhile
  // gives more than INFORME_BYTES.
  const off_t desde = static_cast<off_t>(std::max<std::int64_t>(0, tam - INFORME_BYTES));
  if (::lseek(fd, desde, SEEK_SET) < 0) {
    // errno is saved first because close may overwrite it.
    const int e = errno;
    ::close(fd);
    throw fs::filesystem_error("no se pudo leer", ruta, std::error_code(e, std::generic_category()));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal cut the read short before any data arrived, so it is tried again.
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw fs::filesystem_error("no se pudo leer", ruta, std::error_code(e, std::generic_category()));
    }
    r.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return r;
}

// A log chosen for the report. `tam` is its size at listing time, used both to place the start of
// the tail and in the heading printed above it.
struct Registro {
  std::string nombre;
  fs::path ruta;
  std::int64_t tam;
};

// The newest non-empty logs of the project, oldest first.
std::vector<Registro> ultimos_registros(const fs::path& carpeta) {
  std::vector<Registro> todos;
  std::error_code ec;
  // The error_code forms keep this from throwing over the folder: without "registros" the loop
  // never starts and the list is empty, and an error midway ends it with what was found so far.
  for (fs::directory_iterator it(carpeta / "registros", ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.empty() || n[0] == '.' || !n.ends_with(".log")) continue;
    struct stat s {};
    // stat follows links, so a link to a regular file counts. A file that vanished since it was
    // listed is skipped.
    if (::stat(it->path().c_str(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_size <= 0) continue;
    todos.push_back({n, it->path(), static_cast<std::int64_t>(s.st_size)});
  }
  // Age is taken from the name, not from the modification time: the newest logs are those whose
  // names sort last.
  std::sort(todos.begin(), todos.end(), [](const Registro& a, const Registro& b) { return a.nombre < b.nombre; });
  // Drops from the front, so the end of the order survives. With a limit of 3, logs a, b, c, d and
  // e would leave c, d and e.
  if (todos.size() > static_cast<size_t>(INFORME_REGISTROS)) todos.erase(todos.begin(), todos.end() - INFORME_REGISTROS);
  return todos;
}

// The project's state as indented JSON, cut to a limit, so a long one may end mid-structure. An
// ordinary failure becomes a line of the report and the logs still follow, but a pending
// interruption is rethrown first.
std::string texto_estado(const fs::path& carpeta) {
  try {
    return primeros_caracteres(herramientas::volcar(proyecto::estado(carpeta, servicios_del_proyecto()), herramientas::kFormaIndent1Utf8),
                               INFORME_ESTADO_CARACTERES);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    return "(sin estado: " + nombre_de_tipo(typeid(e)) + ": " + e.what() + ")";
  }
}

// Reads a process number stored as an integer, a float or text: 4321, 4321.0 and " 4321 " all give
// 4321. Other JSON types, and text that does not start with a number, throw.
long long entero_de(const Json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number()) return static_cast<long long>(v.get<double>());
  return std::stoll(recortar(v.get<std::string>()));
}

// --------------------------------------------------------------------------------- handlers

void cmd_diagnostico(const Opciones& o) {
  // An empty --proyecto counts as not given, here and in `informe`.
  const auto p = o.texto("proyecto");
  eventos::resultado(_diagnostico(p && !p->empty() ? fs::path(*p) : carpeta_personal()));
}

void cmd_informe(const Opciones& o) {
  const auto p = o.texto("proyecto");
  std::optional<fs::path> carpeta;
  if (p && !p->empty()) carpeta = fs::path(*p);
  eventos::resultado({{"texto", texto_informe(carpeta)}});
}

void cmd_estado(const Opciones& o) { eventos::resultado(proyecto::estado(_proyecto(o), servicios_del_proyecto())); }

// Pauses the job recorded as running, only when its process is provably the one that recorded
// itself; with --forzar kills it (its group only when it leads one) and leaves it "interrumpido".
void cmd_detener(const Opciones& o) {
  const fs::path dir = _proyecto(o);
  const Json p = proyecto::leer(dir);
  // A missing or malformed job record becomes an empty object, since value() throws on anything
  // else.
  const Json t = p.contains("trabajo") && p["trabajo"].is_object() ? p["trabajo"] : Json::object();
  const bool corriendo = filas::trabajos::estado_guardado(t) == "corriendo";
  const bool detenido =
      corriendo && proyecto::vivo(t.value("pid", Json()), t.value("inicio", Json()), /*seguro=*/true);
  if (detenido && !o.interruptor("forzar")) {
    // This only asks for the pause and does not wait, so the "detenido": true sent below does not
    // mean the process has already ended.
    plataforma::pedir_pausa(static_cast<pid_t>(entero_de(t["pid"])));
  } else if (detenido) {
    const long long pid = entero_de(t["pid"]);
    // Read before the kill and handed to marcar_trabajo, so the progress reached goes into the
    // "interrumpido" record.
    const auto avance = proyecto::avance_guardado(dir);
    try {
      plataforma::matar_arbol(static_cast<pid_t>(pid));
    } catch (const std::system_error& e) {
      // The process ended by itself between the check and the kill. The answer says so, and the
      // job record and the lock are left as they are.
      if (!plataforma::sin_proceso(e)) throw;
      eventos::resultado({{"detenido", false}, {"ya_termino", true}});
      return;
    }
    const std::string comando = t.contains("comando") && t["comando"].is_string() ? t["comando"].get<std::string>() : "";
    proyecto::marcar_trabajo(dir, comando, "interrumpido", avance, nullptr, proyecto::verdad(t.value("rapido", Json())));
    const fs::path lock = dir / proyecto::ARCHIVO_BLOQUEO;
    std::string marca;
    try {
      // Without a lock file `marca` stays empty, so it matches no process number and nothing is
      // deleted.
      marca = proyecto::leer_archivo(lock);
    } catch (const fs::filesystem_error& e) {
      if (!plataforma::no_existe(e)) throw;
    }
    const auto a = marca.find_first_not_of(" \t\r\n");
    const std::string primero = a == std::string::npos ? "" : marca.substr(a, marca.find_first_of(" \t\r\n", a) - a);
    // The lock goes only when its first word is the killed process's number. A lock reading "4321
    // x" is removed after killing 4321, while one that another job has taken since stays.
    if (primero == std::to_string(pid)) {
      std::error_code ec;
      fs::remove(lock, ec);
      if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("no se pudo borrar", lock, ec);
    }
  }
  eventos::resultado({{"detenido", detenido}});
}

void cmd_licencias(const Opciones& o) {
  const auto archivo = archivo_licencias();
  if (archivo && !o.interruptor("sin_abrir")) {
    plataforma::OpcionesProceso op;
    op.capturar_salida = false;  // its prints go to standard error, never to the events
    op.nuevo_grupo = true;       // not ended with the engine's group
    plataforma::soltar(plataforma::Proceso::lanzar({"xdg-open", archivo->string()}, op));
  }
  // The path is reported whether or not the file was opened, and null means no licence file was
  // found.
  eventos::resultado({{"archivo", archivo ? Json(archivo->string()) : Json(nullptr)}});
}

std::vector<Comando> comandos_mantenimiento() {
  const Opcion proyecto_opcional{.nombre = "--proyecto"};
  const Opcion proyecto_requerido{.nombre = "--proyecto", .requerida = true};
  return {
      {.palabra = "diagnostico", .opciones = {proyecto_opcional}, .manejador = cmd_diagnostico},
      {.palabra = "informe", .opciones = {proyecto_opcional}, .manejador = cmd_informe},
      {.palabra = filas::ordenes::kEstado, .opciones = {proyecto_requerido}, .manejador = cmd_estado},
      {.palabra = "detener",
       .opciones = {proyecto_requerido,
                    {.nombre = "--forzar", .valor = Valor::interruptor, .ayuda = "SIGKILL al que no atendió la pausa"}},
       .manejador = cmd_detener},
      {.palabra = "licencias", .opciones = {{.nombre = "--sin-abrir", .valor = Valor::interruptor}}, .manejador = cmd_licencias},
  };
}

}  // namespace

RUVO_AREA(comandos_mantenimiento);

// ------------------------------------------------------------------------------------- parts

fs::path carpeta_del_motor() {
  // /proc/self/exe links to the running binary, so this does not depend on how the engine was
  // called. The working folder is the fallback when the link cannot be resolved.
  std::error_code ec;
  fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

Json _diagnostico(const fs::path& carpeta) {
  bool ffmpeg = false;
  try {
    // A lookup that throws counts as "not available", so the diagnosis goes on.
    ffmpeg = !herramientas::ruta("ffmpeg").empty();
  } catch (...) {
  }
  const fs::path base = carpeta_del_motor();
  const double ram = plataforma::ram_total_gb();
  std::vector<fs::path> candidatos;
  // RUVO_RFDETR replaces the path beside the engine instead of adding to it. The folder above the
  // engine is a candidate either way, and one existing file is enough.
  candidatos.push_back(config::ruta("RUVO_RFDETR").value_or(base / "rf-detr-base.pth"));
  candidatos.push_back(base.parent_path() / "rf-detr-base.pth");
  bool rf_detr = false;
  for (const auto& c : candidatos) {
    std::error_code ec;
    rf_detr = rf_detr || fs::exists(c, ec);
  }
  std::error_code ec;
  const fs::path absoluta = fs::absolute(carpeta, ec);
  // A project folder not created yet cannot be measured, so its parent is: "/datos/nuevo" gives
  // "/datos". It climbs one level only.
  const fs::path objetivo = fs::exists(absoluta, ec) ? absoluta : absoluta.parent_path();
  const std::optional<int> nucleos = plataforma::procesadores();
  const std::optional<std::string> propia = config::texto("QUELMORA_FFMPEG_EN_USO");

  Json r = Json::object();
  r["ffmpeg"] = ffmpeg;
  r["rf_detr"] = rf_detr;
  // The divisor is 2^30, so the unit is the binary gigabyte: 53687091200 bytes give 50.0.
  r["disco_libre_gb"] = proyecto::redondear(libre_bytes(objetivo) / 1073741824.0, 1);
  r["ram_gb"] = proyecto::redondear(ram, 1);
  r["nucleos"] = nucleos ? Json(*nucleos) : Json(nullptr);
  r["plataforma"] = "linux";
  r["ffmpeg_propia"] = propia ? Json(*propia) : Json(nullptr);
  // The speech model an analysis that listens loads ("base"), found when its folder holds every
  // file the loader reads, and the folder it is looked for in.
  const auto voz = herramientas::carpeta_whisper("base");
  r["whisper"] = voz && !herramientas::falta_en_whisper(*voz);
  r["carpeta_whisper"] = voz ? Json(voz->string()) : Json(nullptr);
  return r;
}

// Builds the report as a list of pieces joined by newlines, where an empty piece makes a blank
// line. The machine part is present with or without a project. Unlike the project's state, a
// diagnosis that throws stops the whole report.
std::string texto_informe(const std::optional<fs::path>& carpeta) {
  std::vector<std::string> e;
  e.push_back(std::string("Motor: ") + MOTOR);
  e.push_back(linea_sistema());
  e.push_back(herramientas::volcar(_diagnostico(carpeta ? *carpeta : carpeta_personal()), herramientas::kFormaUtf8));
  std::error_code ec;
  if (carpeta && fs::is_directory(*carpeta, ec)) {
    e.push_back("");
    e.push_back("Proyecto: " + forma_normal(*carpeta));
    e.push_back(texto_estado(*carpeta));
    for (const auto& r : ultimos_registros(*carpeta)) {
      e.push_back("");
      e.push_back("--- " + r.nombre + " (" + std::to_string(r.tam) + " bytes, se muestra el final) ---");
      // The tail starts at a byte offset that may fall inside a multibyte character, so the text
      // is made valid UTF-8 here.
      e.push_back(utf8_con_reemplazo(final_de(r.ruta, r.tam)));
    }
  }
  std::string texto;
  for (size_t i = 0; i < e.size(); ++i) {
    if (i) texto += "\n";
    texto += e[i];
  }
  return texto;
}

// Looks first in the folder above the engine, then in "licencias" under the given base: an engine
// in "/opt/x/bin" is tried at "/opt/x" first. Without a base, /var/empty fills the second path. A
// path that cannot be examined counts as absent.
std::optional<fs::path> buscar_licencias(const fs::path& carpeta_motor, const std::optional<fs::path>& quelmora_base) {
  const fs::path base = quelmora_base && !quelmora_base->empty() ? *quelmora_base : fs::path("/var/empty");
  for (const fs::path& c : {carpeta_motor.parent_path() / ARCHIVO_LICENCIAS, base / "licencias" / ARCHIVO_LICENCIAS}) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> archivo_licencias() {
  return buscar_licencias(carpeta_del_motor(), config::ruta("QUELMORA_BASE"));
}

}  // namespace ruvo
