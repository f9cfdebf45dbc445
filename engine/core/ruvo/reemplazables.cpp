#include "ruvo/reemplazables.h"

#include <system_error>

#include "eventos/error_motor.h"

namespace ruvo {

void reemplazables(const std::filesystem::path& d, std::initializer_list<const char*> archivos) {
  for (const char* archivo : archivos) {
    std::error_code ec;
    if (std::filesystem::symlink_status(d / archivo, ec).type() == std::filesystem::file_type::directory)
      throw eventos::ErrorMotor("proyecto_danado", {{"archivo", archivo}});
  }
}

}  // namespace ruvo
