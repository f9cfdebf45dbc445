// The catalogue error that the cause of a failure names, whichever code let the failure escape.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>

#include "eventos/error_motor.h"

namespace ruvo {

// The catalogue error the cause of a failure names, or nullopt: memory that ran out
// ("sin_memoria"), a folder or file the system refuses or a read-only disk ("sin_permiso" with
// `ruta`, and `sin_escritura`, the folder, when what was refused is a write in a folder that can
// be read), something else in the place of a file or folder of the project folder `dir`
// ("proyecto_danado" with `archivo`, its path inside the folder). Looks at the failure and those
// nested in it, outermost first.
std::optional<eventos::ErrorMotor> _por_causa(std::exception_ptr e, const std::optional<std::filesystem::path>& dir);

}  // namespace ruvo
