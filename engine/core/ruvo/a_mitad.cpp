/*
 * Turns a failure that stops a command part-way into an ErrorMotor with its cause and details, or
 * leaves it untranslated. _a_mitad tries the causes in a fixed order: a full disk reported by the
 * error, a camera folder that is gone, whatever _por_causa recognises, and last a project disk
 * with almost no space. The helpers take paths out of the exception and gather disk data. The
 * static initialiser at the end installs the translation as the entry's a_mitad hook.
 */
#include "ruvo/a_mitad.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "eventos/ocupado.h"
#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"
#include "proyecto/discos.h"
#include "proyecto/manifiesto.h"
#include "ruvo/arranque.h"
#include "ruvo/entrada.h"

namespace ruvo {

using herramientas::Json;

namespace {

constexpr double kCasiLleno = 52428800.0;  // 50 MiB

bool es_lleno(const std::error_code& c) {
  return c == std::errc::no_space_on_device || c == std::error_condition(EDQUOT, std::generic_category());
}

// The file name a failure carries ("" when none).
std::string nombre_de_archivo(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const fs::filesystem_error& f) {
    return f.path1().string();
  } catch (...) {
  }
  return "";
}

// A folder that is just / becomes empty, and the slash the caller adds makes it a valid prefix
// again.
std::string sin_barras_finales(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

Json con_mitad(Json datos, bool largo) {
  if (largo) datos["mitad"] = true;
  return datos;
}

}  // namespace

// The base is built before the member, so the message reads the list before the move empties it.
ErrorCopiaArbol::ErrorCopiaArbol(std::vector<Fallo> fallos)
    : std::runtime_error(fallos.empty() ? "copia de carpeta fallida" : "copia de carpeta fallida: " + fallos[0].mensaje),
      fallos_(std::move(fallos)) {}

// Gives for instance [Errno 2] No such file or directory: '/a/b'. _lleno_en looks for the same
// bracketed number, so both formats must change together.
std::string mensaje_errno(int numero, const std::string& ruta) {
  std::string m = "[Errno " + std::to_string(numero) + "] " + std::strerror(numero);
  if (!ruta.empty()) m += ": '" + ruta + "'";
  return m;
}

// Returns nullopt when the failure is no full disk, an empty string when it is one but the place
// is unknown, and otherwise the path it happened at.
std::optional<std::string> _lleno_en(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const ErrorCopiaArbol& c) {
    const std::string marca = "[Errno " + std::to_string(ENOSPC) + "]";
    for (const auto& f : c.fallos()) {
      if (f.mensaje.find(marca) != std::string::npos) return f.destino;
    }
    return std::nullopt;
  } catch (const fs::filesystem_error& f) {
    // This handler must precede that of system_error, its base class. In a copy the second path is
    // the destination, the side that fills up.
    if (!es_lleno(f.code())) return std::nullopt;
    if (!f.path2().empty()) return f.path2().string();
    return f.path1().string();
  } catch (const std::system_error& s) {
    if (es_lleno(s.code())) return std::string();
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

double _libre(const fs::path& ruta) {
  struct statvfs v {};
  // Infinity makes the less-than tests on free space false, so a disk that cannot be queried is
  // not taken for a full one.
  if (::statvfs(ruta.c_str(), &v) != 0) return std::numeric_limits<double>::infinity();
  return static_cast<double>(v.f_bavail) * static_cast<double>(v.f_frsize);
}

Json _datos_lleno(const std::string& ruta, const std::optional<fs::path>& dir, const Json& p, bool completo,
                  const proyecto::Discos& discos) {
  try {
    double gb = 0.0;
    if (dir) gb = proyecto::espacio_necesario_gb(*dir, p.is_null() ? proyecto::leer(*dir) : p, servicios_del_proyecto(), completo);
    // The project is to blame if the full path is on its mount or, with no path known, if its disk
    // has less free than needed: a need of 2 means 2147483648 bytes.
    const bool culpa_proyecto =
        dir && ((!ruta.empty() && proyecto::montaje(ruta, discos) == proyecto::montaje(*dir, discos)) ||
                (ruta.empty() && _libre(*dir) < gb * 1073741824.0));
    if (culpa_proyecto) return proyecto::datos_espacio(*dir, gb, discos);
    if (!ruta.empty()) return proyecto::datos_disco(ruta, false, discos);
    return Json::object();
  } catch (const std::exception&) {
    // Failing to gather details costs the details, not the full-disk report.
    return Json::object();
  }
}

// Disks keep their order of first appearance: folders on X, Y and X give volumen X and volumenes
// [X, Y]; a single disk gives volumen alone.
Json _volumen(const std::vector<std::string>& carpetas, const proyecto::Discos& montados) {
  std::vector<std::string> discos;
  for (const auto& c : carpetas) {
    auto v = proyecto::volumen(c, montados);
    if (!v || v->empty()) continue;
    if (std::find(discos.begin(), discos.end(), *v) == discos.end()) discos.push_back(*v);
  }
  Json r = Json::object();
  if (discos.empty()) return r;
  r["volumen"] = discos.front();
  if (discos.size() > 1) r["volumenes"] = discos;
  return r;
}

std::optional<eventos::ErrorMotor> _a_mitad(std::exception_ptr e, const std::optional<fs::path>& dir, const Json& p,
                                            bool largo, bool completo, const proyecto::Discos& discos) {
  try {
    // An interruption, an error already translated, a busy engine and an exit with code 0 are left
    // as they are; an exit with another code goes on to the causes below.
    try {
      std::rethrow_exception(e);
    } catch (const plataforma::Interrupcion&) {
      return std::nullopt;
    } catch (const eventos::ErrorMotor&) {
      return std::nullopt;
    } catch (const eventos::Ocupado&) {
      return std::nullopt;
    } catch (const herramientas::SalidaPedida& s) {
      if (s.codigo == 0) return std::nullopt;
    } catch (...) {
    }

    if (auto ruta = _lleno_en(e)) {
      return eventos::ErrorMotor("sin_espacio", con_mitad(_datos_lleno(*ruta, dir, p, completo, discos), largo));
    }

    if (p.is_object() && p.contains("camaras") && p["camaras"].is_array()) {
      const std::string ruta = nombre_de_archivo(e);
      const Json* suya = nullptr;
      size_t largo_suya = 0;
      std::vector<const Json*> faltan;
      for (const auto& c : p["camaras"]) {
        const std::string carpeta = c.at("carpeta").get<std::string>();
        const std::string prefijo = sin_barras_finales(carpeta) + "/";
        // The longest matching folder wins: with cameras in /v and /v/b, /v/b/x.mp4 belongs to the
        // second. The slash in the prefix keeps /v/b2 out.
        if (ruta.starts_with(prefijo) && (!suya || carpeta.size() > largo_suya)) {
          suya = &c;
          largo_suya = carpeta.size();
        }
        std::error_code ec;
        if (!fs::is_directory(carpeta, ec)) faltan.push_back(&c);
      }
      // The camera that owns the failing file decides: while its folder is present, another
      // camera's missing folder is not blamed. Without an owner, the first missing folder is
      // reported.
      const Json* c = suya ? suya : (faltan.empty() ? nullptr : faltan.front());
      if (c && std::find(faltan.begin(), faltan.end(), c) != faltan.end()) {
        Json datos = {{"camara", c->at("nombre")}};
        const Json volumenes = _volumen({c->at("carpeta").get<std::string>()}, discos);
        for (const auto& [k, v] : volumenes.items()) datos[k] = v;
        return eventos::ErrorMotor("disco_desconectado", con_mitad(datos, largo));
      }
    }

    if (auto causa = _por_causa(e, dir)) return causa;

    // Last resort, for failures that say nothing of space but happen with less than 50 MiB free.
    if (dir && !dir->empty() && _libre(*dir) < kCasiLleno) {
      return eventos::ErrorMotor("sin_espacio", con_mitad(_datos_lleno(dir->string(), dir, p, completo, discos), largo));
    }
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // a manifest without the expected camera fields: not translated
  }
}

fs::path _proyecto(const Opciones& o, const proyecto::Discos& discos) {
  // A missing option leaves an empty path, which does not exist and so ends in the missing-folder
  // error.
  const fs::path d = o.texto("proyecto").value_or("");
  std::error_code ec;
  if (!fs::exists(d, ec)) throw proyecto::sin_carpeta(d, discos);
  if (!fs::exists(d / proyecto::ARCHIVO, ec)) throw eventos::ErrorMotor("proyecto_inexistente");
  return d;
}

namespace {

// The entry's translation of a failure that escaped a command (no manifest at hand).
const bool instalado = (ganchos().a_mitad =
                            [](std::exception_ptr fallo, const std::optional<std::string>& carpeta, bool largo,
                               bool completo) -> std::optional<eventos::ErrorMotor> {
                          std::optional<fs::path> dir;
                          if (carpeta && !carpeta->empty()) dir = fs::path(*carpeta);
                          // The null manifest skips the camera check; the full-disk details still
                          // read it from the folder.
                          return _a_mitad(fallo, dir, nullptr, largo, completo);
                        },
                        true);

}  // namespace

}  // namespace ruvo
