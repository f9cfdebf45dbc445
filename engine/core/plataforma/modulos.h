// Engine modules loaded on demand. A module is a shared library `lib<nombre>.so` in the engine's
// own library folder: `lib/` beside the folder of the running program (/proc/self/exe with links
// resolved; never the working directory or a search path). Loading maps it and its libraries once
// per process and then runs its installer, the function its library defines with
// `RUVO_MODULO(nombre) { ... }`. What a module offers the modules below it are its entries: named
// functions it exports with `RUVO_ENTRADA`, which a consumer asks for by module and name with
// `entrada<Firma>`.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace plataforma {

// The engine's library folder.
std::filesystem::path carpeta_modulos();
// The file of module `nombre` in that folder.
std::filesystem::path archivo_modulo(const std::string& nombre);

// A module that could not be loaded: its file is missing, unreadable or broken, or one of the
// libraries it needs is. `archivo` names the module's file; what() has the loader's own reason.
class ModuloAusente : public std::runtime_error {
 public:
  ModuloAusente(std::filesystem::path archivo, const std::string& motivo);
  const std::filesystem::path& archivo() const noexcept { return archivo_; }

 private:
  std::filesystem::path archivo_;
};

// Loads module `nombre` and runs its installer, once per process (later calls return at once,
// also from other threads). Throws ModuloAusente, or SinMemoria (espacio.h) when memory ran out
// for its mapping or the room for it is not there.
void cargar_modulo(const std::string& nombre);
// Whether `nombre` was loaded by cargar_modulo in this process.
bool modulo_cargado(const std::string& nombre);
// Whether the file of module `nombre` is mapped in this process: loaded by cargar_modulo, or
// linked by the program or one of its libraries. Never loads it.
bool modulo_presente(const std::string& nombre);

// The address of entry `nombre` of module `modulo`, the module loaded first (cargar_modulo). The
// answer is kept: later calls, from any thread, find it at once. Throws ModuloAusente when the
// module cannot be loaded or exports no such entry.
void* direccion_entrada(const std::string& modulo, const std::string& nombre);

// Entry `nombre` of module `modulo` as a function of type `Firma`, the type the module declared
// it with. Throws as direccion_entrada.
template <class Firma>
Firma* entrada(const std::string& modulo, const std::string& nombre) {
  static_assert(std::is_function_v<Firma>, "una entrada es una función");
  return reinterpret_cast<Firma*>(direccion_entrada(modulo, nombre));
}

}  // namespace plataforma

// The installer of a module, defined once in its library.
#define RUVO_MODULO(nombre) extern "C" __attribute__((visibility("default"))) void ruvo_instalar_##nombre()

// An entry of a module: declares `nombre` of type `Firma` (the consumer's header names the type)
// under its own unmangled name, and opens its definition, which must have that very signature:
//   RUVO_ENTRADA(hoja::FirmaGenerar, hoja_generar) long long hoja_generar(...) { ... }
#define RUVO_ENTRADA(Firma, nombre)                                  \
  extern "C" __attribute__((visibility("default"))) Firma nombre; \
  extern "C" __attribute__((visibility("default")))
