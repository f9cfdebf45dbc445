#include "ruvo/reemplazables.h"

#include <string>
#include <system_error>

#include "eventos/error_motor.h"
#include "herramientas/json.h"

namespace ruvo {

void reemplazables(const std::filesystem::path& d, std::initializer_list<const char*> archivos) {
  for (const char* archivo : archivos) {
    std::error_code ec;
    if (std::filesystem::symlink_status(d / archivo, ec).type() != std::filesystem::file_type::directory) continue;
    // The catalogue's action would send the log; taking the folder out of the way is what mends it.
    const std::string a = archivo;
    const herramientas::Json accion = {
        {"es", "Saca del proyecto la carpeta «" + a + "», que ocupa el lugar de un archivo, y vuelve a intentarlo."},
        {"en", "Move the folder “" + a + "” out of the project (it stands where a file goes) and try again."}};
    throw eventos::ErrorMotor("proyecto_danado", {{"archivo", a}, {"accion", accion}});
  }
}

}  // namespace ruvo
