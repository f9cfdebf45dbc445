// Locating ffmpeg/ffprobe and the start-of-job checks of tools and models.
#include "herramientas/herramientas.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "herramientas/json.h"
#include "herramientas/modelos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/sistema.h"

namespace herramientas {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPaginaFfmpeg = "https://ffmpeg.org/download.html";

std::optional<std::string> variable(const char* nombre) {
  const auto v = config::ruta(nombre);
  return v ? std::optional<std::string>(v->string()) : std::nullopt;
}

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool es_archivo(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The first executable file `nombre` in the folders of PATH (a name with a '/' is tested as is).
std::optional<std::string> buscar_en_path(const std::string& nombre) {
  // Directories are excluded by hand because access with X_OK also succeeds on a folder that may
  // be entered.
  auto ejecutable = [](const std::string& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  if (nombre.find('/') != std::string::npos) {
    if (ejecutable(nombre)) return nombre;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to the two system folders, while a PATH that is set but empty finds
  // nothing.
  std::string carpetas = path ? path : "/bin:/usr/bin";
  if (carpetas.empty()) return std::nullopt;
  std::size_t ini = 0;
  // The comparison is <= so that a trailing ':' still yields its last, empty folder. An empty
  // folder means the current one, and the bare name is tested there: "/a::/b" tries /a, then the
  // current folder, then /b. With no further ':' fin becomes the size, so ini passes it and the
  // loop ends.
  while (ini <= carpetas.size()) {
    std::size_t fin = carpetas.find(':', ini);
    if (fin == std::string::npos) fin = carpetas.size();
    std::string carpeta = carpetas.substr(ini, fin - ini);
    std::string candidato = carpeta.empty() ? nombre : (fs::path(carpeta) / nombre).string();
    if (ejecutable(candidato)) return candidato;
    ini = fin + 1;
  }
  return std::nullopt;
}

struct Registro {
  std::mutex mutex;
  std::vector<NombradorError> nombradores;
};

// A local static is built on first use, so another module may register a name during its own
// static initialisation, whatever the order in which the modules start.
Registro& registro() {
  static Registro r;
  return r;
}

// No loader for the named weights in this program: the library is missing.
class SinCargador : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The built-in default, OpenCV's HOG people detector, carries its coefficients in the library that
// runs it and reads no file: there is nothing to load here (and no image library to map).
void detector_por_defecto() {
  if (variable("RUVO_RFDETR")) throw SinCargador("no RF-DETR loader in this program");
}

// Both failures carry the "no such file" code, which tipo_error turns into "FileNotFoundError".
// The first covers a folder that could not be worked out, the second a folder lacking a needed
// file, whose path goes into the text.
void whisper_por_defecto(const std::string& modelo) {
  const auto carpeta = carpeta_whisper(modelo);
  const auto sin = std::make_error_code(std::errc::no_such_file_or_directory);
  if (!carpeta) throw std::system_error(sin, "no hay modelo Whisper '" + modelo + "'");
  if (const auto falta = falta_en_whisper(*carpeta)) throw std::system_error(sin, "falta " + falta->string());
}

struct Fallo {
  std::string tipo, mensaje;
  std::optional<std::string> archivo;
};

// Runs a loader; the kind, text and file of an ordinary failure, nullopt on success.
// Interruptions and exit requests pass through. The hooks of `c` name the kinds of the loader's
// own errors first, and the file they are about.
template <typename F>
std::optional<Fallo> probar(F&& cargar, const CargadoresModelos& c) {
  try {
    cargar();
    return std::nullopt;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const SalidaPedida&) {
    throw;
  } catch (const std::exception& e) {
    std::optional<std::string> tipo = c.nombre_error ? c.nombre_error(e) : std::nullopt;
    return Fallo{tipo ? *tipo : tipo_error(e), e.what(), c.archivo_error ? c.archivo_error(e) : std::nullopt};
  } catch (...) {
    return Fallo{"Exception", "", std::nullopt};
  }
}

// "Tokenizador inválido" for "tokenizador inválido": a loader's text opening a sentence.
std::string frase(std::string t) {
  // Only an ASCII first letter is raised; a text opening with an accented letter, which takes
  // several bytes in UTF-8, is left as it is.
  if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

std::string unir(const std::vector<std::string>& partes, const char* sep) {
  std::string s;
  for (std::size_t i = 0; i < partes.size(); ++i) {
    if (i) s += sep;
    s += partes[i];
  }
  return s;
}

}  // namespace

// A tool in the configured folder wins over PATH; when the folder lacks it, the search goes on to
// PATH instead of failing.
std::optional<std::string> binario(const std::string& nombre) {
  if (auto carpeta = variable("RUVO_FFMPEG_DIR")) {
    // The Windows set-up places the tools there with their extension.
    const std::string archivo = plataforma::windows() ? nombre + ".exe" : nombre;
    std::string p = (fs::path(*carpeta) / archivo).string();
    if (es_archivo(p)) return p;
  }
  return buscar_en_path(nombre);
}

// Without a find it returns the bare name, so a caller that must know whether the tool exists has
// to ask binario.
std::string ruta(const std::string& nombre) { return binario(nombre).value_or(nombre); }

// A value with a slash or backslash, or starting with a dot, is taken as a folder as it stands.
// Another name is looked up under the base folder: "small" gives <base>/modelos/whisper-small. The
// base is the configured one, else the folder of the running program. The result is nullopt for an
// empty name or when the program's own path cannot be resolved, and the folder itself is not
// checked here.
std::optional<fs::path> carpeta_whisper(const std::string& modelo) {
  if (modelo.empty()) return std::nullopt;
  const bool camino = modelo.find_first_of("/\\") != std::string::npos || modelo.front() == '.';
  if (camino) return fs::path(modelo);
  std::optional<fs::path> base = config::ruta("QUELMORA_BASE");
  if (!base) {
    std::error_code ec;
    const fs::path programa = fs::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    base = programa.parent_path();
  }
  return *base / "modelos" / ("whisper-" + modelo);
}

// Returns the first missing file, or nullopt when the set is complete. The tokenizer may come as
// one file or as the pair vocab.json and merges.txt; with only half of the pair present,
// tokenizer.json is the one reported.
std::optional<fs::path> falta_en_whisper(const fs::path& carpeta) {
  for (const char* archivo : {"config.json", "model.safetensors"})
    if (!es_archivo(carpeta / archivo)) return carpeta / archivo;
  if (es_archivo(carpeta / "tokenizer.json")) return std::nullopt;
  if (es_archivo(carpeta / "vocab.json") && es_archivo(carpeta / "merges.txt")) return std::nullopt;
  return carpeta / "tokenizer.json";
}

void verificar() {
  std::vector<std::string> faltan;
  for (const char* nombre : {"ffmpeg", "ffprobe"})
    if (!binario(nombre)) faltan.emplace_back(nombre);
  if (faltan.empty()) return;
  throw SalidaPedida("ERROR: falta " + unir(faltan, " y ") +
                     " en esta computadora.\n"
                     "Quelmora lo usa para leer la hora de grabación y el audio de cada clip; sin eso el corte "
                     "saldría desordenado entre cámaras, sin ningún aviso.\n"
                     "Instala ffmpeg (" + std::string(kPaginaFfmpeg) + ") o indica su carpeta en RUVO_FFMPEG_DIR.");
}

void verificar_archivos(const std::vector<ArchivoNecesario>& archivos) {
  std::vector<std::string> faltan, paquetes;
  for (const auto& a : archivos) {
    // A file that exists but cannot be read by this user is reported like a missing one.
    if (es_archivo(a.ruta) && ::access(a.ruta.c_str(), R_OK) == 0) continue;
    faltan.push_back(a.nombre + " (" + a.ruta.string() + ")");
    // Packages are listed once, in order of first need: two missing files of one package give two
    // names but a single package to install.
    if (std::find(paquetes.begin(), paquetes.end(), a.paquete) == paquetes.end()) paquetes.push_back(a.paquete);
  }
  if (faltan.empty()) return;
  throw SalidaPedida("ERROR: falta " + unir(faltan, " y ") +
                     " en esta computadora.\n"
                     "Quelmora lo usa para medir cada escena; sin eso todas las escenas saldrían con error.\n"
                     "Instala " + unir(paquetes, " y ") + " (scripts/install-deps.sh).");
}

// Failures are gathered and thrown together at the end, so one run tells the user about both
// models. `fallos` holds the short names for the first sentence, `lineas` the advice, and `datos`
// the paths for the error's data.
void verificar_modelos(const std::optional<std::string>& whisper, bool detector, const CargadoresModelos& cargadores) {
  std::vector<std::string> fallos, lineas;
  Json datos = Json::object();
  const auto pesos = variable("RUVO_RFDETR");
  // Tested even when `detector` is false, so a wrong weights path is reported in that case too.
  const bool pesos_ausentes = pesos && !es_archivo(*pesos);
  if (pesos_ausentes) {
    // Named weights that are not there count as a failure without trying to load.
    fallos.emplace_back("el detector de personas RF-DETR (pesos ausentes)");
    lineas.push_back("El archivo de pesos " + *pesos + " (RUVO_RFDETR) no está: ponlo ahí o deja RUVO_RFDETR sin fijar.");
    datos["archivo"] = *pesos;
  } else if (detector) {
    const CargadorDetector& cargador = cargadores.detector;
    // An empty function in `cargadores` selects the built-in check; probar turns what it throws
    // into a Fallo.
    if (auto f = probar([&] { cargador ? cargador() : detector_por_defecto(); }, cargadores)) {
      fallos.push_back("el detector de personas RF-DETR (" + f->tipo + ")");
      // A weights file the user named is read, never fetched: what is wrong with it is said.
      if (pesos && f->tipo != "ModuleNotFoundError") {
        lineas.push_back("El archivo de pesos " + *pesos + " (RUVO_RFDETR) no se pudo leer" +
                         (f->mensaje.empty() ? std::string() : ": " + f->mensaje) +
                         ".\nCámbialo por un checkpoint de RF-DETR completo o deja RUVO_RFDETR sin fijar.");
        datos["archivo"] = *pesos;
      }
    }
  }
  if (whisper && !whisper->empty()) {
    const CargadorWhisper& cargador = cargadores.whisper;
    if (auto f = probar([&] { cargador ? cargador(*whisper) : whisper_por_defecto(*whisper); }, cargadores)) {
      fallos.push_back("el modelo de voz Whisper '" + *whisper + "' (" + f->tipo + ")");
      // What the loader says names the file and its fault; the folder is where the model goes.
      const auto carpeta = carpeta_whisper(*whisper);
      std::string linea = f->mensaje.empty() ? std::string() : frase(f->mensaje) + ".\n";
      linea += "Quelmora no descarga modelos: pon el modelo Whisper (config.json, model.safetensors y tokenizer.json)";
      linea += carpeta ? " en " + carpeta->string() : std::string();
      lineas.push_back(linea + ", o crea el proyecto sin escuchar el audio de los clips.");
      if (carpeta) datos["carpeta"] = carpeta->string();
      // The detector's weights path, if already stored, keeps the place; the speech model's file
      // fills it only when it is free.
      if (f->archivo && !datos.contains("archivo")) datos["archivo"] = *f->archivo;
    }
  }
  if (fallos.empty()) return;
  std::string texto = "ERROR: no se pudo cargar " + unir(fallos, " ni ") + ".\n";
  for (const auto& l : lineas) texto += l + "\n";
  throw ModelosFallidos(texto + "Sin ellos los planos girados quedarían torcidos y los discursos se perderían, sin ningún aviso.",
                        std::move(datos));
}

// `nombrador` must hold a function, since tipo_error calls the entries without testing them.
void registrar_nombre_error(NombradorError nombrador) {
  std::lock_guard<std::mutex> l(registro().mutex);
  registro().nombradores.push_back(std::move(nombrador));
}

std::string tipo_error(const std::exception& e) {
  // The table is copied under the lock and called after its release, so a registered function may
  // itself use tipo_error or register another without a deadlock.
  std::vector<NombradorError> nombradores;
  {
    std::lock_guard<std::mutex> l(registro().mutex);
    nombradores = registro().nombradores;
  }
  // The latest registration is asked first and can override earlier ones and the built-in names
  // below.
  for (auto it = nombradores.rbegin(); it != nombradores.rend(); ++it)
    if (auto t = (*it)(e)) return *t;
  // Derived types are tested before their bases: SinCargador and system_error are both
  // runtime_error, and would come out as "RuntimeError" if that test ran first. Filesystem errors
  // are system_error too and get their name from the code.
  if (dynamic_cast<const SinCargador*>(&e)) return "ModuleNotFoundError";
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
    const auto c = s->code();
    if (c == std::errc::no_such_file_or_directory) return "FileNotFoundError";
    if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted) return "PermissionError";
    if (c == std::errc::is_a_directory) return "IsADirectoryError";
    if (c == std::errc::not_a_directory) return "NotADirectoryError";
    if (c == std::errc::no_such_process) return "ProcessLookupError";
    return "OSError";
  }
  if (dynamic_cast<const ErrorJson*>(&e)) return "JSONDecodeError";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
  if (dynamic_cast<const std::invalid_argument*>(&e) || dynamic_cast<const std::domain_error*>(&e) ||
      dynamic_cast<const std::length_error*>(&e))
    return "ValueError";
  if (dynamic_cast<const std::runtime_error*>(&e)) return "RuntimeError";
  // Other kinds, such as a plain logic_error or a SalidaPedida, end here.
  return "Exception";
}

}  // namespace herramientas
