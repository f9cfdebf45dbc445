// Engine modules loaded on demand. A module is a shared library `lib<nombre>.so` in the engine's
// own library folder: `lib/` beside the folder of the running program (/proc/self/exe with links
// resolved; never the working directory or a search path). Loading maps it and its libraries once
// per process and then runs its installer, the function its library defines with
// `RUVO_MODULO(nombre) { ... }`, which wires the module into the hooks of the modules below it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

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
// also from other threads). Throws ModuloAusente.
void cargar_modulo(const std::string& nombre);
// Whether `nombre` was loaded by cargar_modulo in this process.
bool modulo_cargado(const std::string& nombre);

}  // namespace plataforma

// The installer of a module, defined once in its library.
#define RUVO_MODULO(nombre) extern "C" __attribute__((visibility("default"))) void ruvo_instalar_##nombre()
