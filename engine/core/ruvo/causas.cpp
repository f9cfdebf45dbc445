// The catalogue error that the cause of a failure names, whichever code let the failure escape:
// memory that ran out, a folder or file the system refuses, something else in the place of one of
// the project's files. The cause is the operating system's error the failure carries (or carries
// nested inside it), so every writer and reader of a project file answers alike.
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "plataforma/errores.h"
#include "plataforma/trabajadores.h"
#include "ruvo/causas.h"

namespace ruvo {

namespace fs = std::filesystem;

namespace {

// The path a failure is about: the target of a rename, the file a temporary is written for.
fs::path ruta_de(const fs::filesystem_error& f) {
  fs::path r = f.path2().empty() ? f.path1() : f.path2();
  const std::string n = r.filename().string();
  if (n.size() > 4 && n.ends_with(".tmp")) r.replace_filename(n.substr(0, n.size() - 4));
  return r;
}

// `ruta` relative to the project folder `dir`, when it lies below it.
std::optional<std::string> en_el_proyecto(const fs::path& ruta, const std::optional<fs::path>& dir) {
  if (!dir || dir->empty() || ruta.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path a = fs::absolute(ruta, ec).lexically_normal();
  const fs::path b = fs::absolute(*dir, ec).lexically_normal();
  const fs::path rel = a.lexically_relative(b);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return rel.generic_string();
}

eventos::ErrorMotor sin_memoria() { return eventos::ErrorMotor("sin_memoria"); }

// The folder a refused `ruta` was to be written in, when the refusal was a write's: what the path
// names (or the folder it would go in) can be read. A file or folder that cannot be read itself
// is a refused read.
std::optional<fs::path> sin_escritura(const fs::path& ruta) {
  if (ruta.empty()) return std::nullopt;
  std::error_code ec;
  const bool carpeta = fs::is_directory(ruta, ec);
  const bool existe = carpeta || fs::exists(ruta, ec);
  if (existe && ::access(ruta.c_str(), carpeta ? R_OK | X_OK : R_OK) != 0) return std::nullopt;
  const fs::path destino = carpeta ? ruta : ruta.parent_path();
  if (destino.empty() || ::access(destino.c_str(), R_OK | X_OK) != 0) return std::nullopt;
  return destino;
}

// "sin_permiso" with the refused path, and the folder that cannot be written when a write was
// refused (the catalogue then says so instead of a refused read).
eventos::ErrorMotor sin_permiso(const fs::path& ruta, const std::optional<fs::path>& sin_escribir) {
  herramientas::Json datos = {{"ruta", ruta.string()}};
  if (sin_escribir) datos["sin_escritura"] = sin_escribir->string();
  return eventos::ErrorMotor("sin_permiso", std::move(datos));
}

std::optional<eventos::ErrorMotor> por_codigo(const std::error_code& c, const fs::path& ruta,
                                              const std::optional<fs::path>& dir) {
  if (plataforma::sin_memoria(c) || plataforma::hilo_sin_recursos(c)) return sin_memoria();
  // A read-only disk refuses the whole folder the file was to be written in.
  if (plataforma::solo_lectura(c)) {
    const fs::path carpeta = ruta.parent_path();
    return sin_permiso(carpeta, carpeta.empty() ? std::nullopt : std::optional<fs::path>(carpeta));
  }
  if (plataforma::sin_permiso(c)) return sin_permiso(ruta, sin_escritura(ruta));
  if (plataforma::otra_cosa_en_su_lugar(c)) {
    if (auto archivo = en_el_proyecto(ruta, dir)) return eventos::ErrorMotor("proyecto_danado", {{"archivo", *archivo}});
  }
  return std::nullopt;
}

// A library's own report of a resource that ran out: the image library's error for an allocation
// it could not make (its code -4, "Insufficient memory"), told by its type's name and its text so
// the engine's base maps no image library, or its thread pool's thread that could not start.
bool agotado_en_biblioteca(const std::exception& x) {
  if (std::strcmp(typeid(x).name(), "N2cv9ExceptionE") == 0) return std::strstr(x.what(), "(-4:") != nullptr;
  return typeid(x) == typeid(std::runtime_error) && std::strncmp(x.what(), "pthread_create has failed", 25) == 0;
}

// The failure nested inside `x` (std::throw_with_nested), or none.
std::exception_ptr anidada(const std::exception& x) {
  if (const auto* n = dynamic_cast<const std::nested_exception*>(&x)) return n->nested_ptr();
  return nullptr;
}

}  // namespace

std::optional<eventos::ErrorMotor> _por_causa(std::exception_ptr e, const std::optional<fs::path>& dir) {
  for (std::exception_ptr actual = e; actual;) {
    std::exception_ptr siguiente;
    try {
      std::rethrow_exception(actual);
    } catch (const std::bad_alloc&) {
      return sin_memoria();
    } catch (const plataforma::ErrorTarea& t) {
      if (t.tipo() == "std::bad_alloc") return sin_memoria();
      siguiente = anidada(t);
    } catch (const fs::filesystem_error& f) {
      if (auto x = por_codigo(f.code(), ruta_de(f), dir)) return x;
      siguiente = anidada(f);
    } catch (const std::system_error& s) {
      if (auto x = por_codigo(s.code(), fs::path(), dir)) return x;
      siguiente = anidada(s);
    } catch (const std::exception& x) {
      if (agotado_en_biblioteca(x)) return sin_memoria();
      siguiente = anidada(x);
    } catch (...) {
    }
    actual = siguiente;
  }
  return std::nullopt;
}

}  // namespace ruvo
