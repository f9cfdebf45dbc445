// Failures half-way through a command: a full disk or an unplugged camera disk becomes the
// catalogue error that names the disk ("sin_espacio", "disco_desconectado"), and the project
// argument of a command is resolved or refused with its catalogue error.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "eventos/error_motor.h"
#include "herramientas/json.h"
#include "proyecto/discos.h"
#include "ruvo/causas.h"
#include "ruvo/linea.h"

namespace ruvo {

namespace fs = std::filesystem;

// The failure of a tree copy that gathers the failures of its files. A copy that goes on past
// a file that failed throws this at its end; each failure keeps the message of its own error,
// whose text holds "[Errno <n>]" as `mensaje_errno` writes it.
class ErrorCopiaArbol : public std::runtime_error {
 public:
  struct Fallo {
    std::string origen;
    std::string destino;
    std::string mensaje;
  };
  explicit ErrorCopiaArbol(std::vector<Fallo> fallos);
  const std::vector<Fallo>& fallos() const noexcept { return fallos_; }

 private:
  std::vector<Fallo> fallos_;
};

// "[Errno <n>] <strerror>" followed by ": '<ruta>'" when a path is given.
std::string mensaje_errno(int numero, const std::string& ruta = "");

// The catalogue error for a failure that escaped a command, or nullopt (the caller reports the
// failure its own way). `p`: the manifest the long job read (null from the entry); `largo`: a
// long job, whose work so far is saved (`mitad`); `completo`: the analysis; `discos`: the disks
// the names are looked up on. Never throws.
std::optional<eventos::ErrorMotor> _a_mitad(std::exception_ptr e, const std::optional<fs::path>& dir,
                                            const herramientas::Json& p = nullptr, bool largo = false,
                                            bool completo = false, const proyecto::Discos& discos = {});

// For a full-disk failure the path that did not fit ("" when it does not say); nullopt for any
// other failure.
std::optional<std::string> _lleno_en(std::exception_ptr e);

// Free bytes on the disk of `ruta`; infinity when they cannot be read.
double _libre(const fs::path& ruta);

// Data of "sin_espacio" for a full disk at `ruta` (possibly empty).
herramientas::Json _datos_lleno(const std::string& ruta, const std::optional<fs::path>& dir,
                                const herramientas::Json& p, bool completo = false,
                                const proyecto::Discos& discos = {});

// {volumen[, volumenes]} naming the disks to connect for `carpetas`; empty on the internal disk.
herramientas::Json _volumen(const std::vector<std::string>& carpetas, const proyecto::Discos& discos = {});

// The project folder of `--proyecto`: refused with "disco_proyecto" / "proyecto_movido" when it
// is not there and "proyecto_inexistente" when it holds no proyecto.json.
fs::path _proyecto(const Opciones& o, const proyecto::Discos& discos = {});

}  // namespace ruvo
