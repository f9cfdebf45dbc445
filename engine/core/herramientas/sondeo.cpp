#include "herramientas/sondeo.h"

#include <sys/stat.h>

#include "herramientas/herramientas.h"

namespace herramientas {

namespace fs = std::filesystem;

bool archivo_de_medios(const fs::path& archivo) {
  struct stat st {};
  return ::stat(archivo.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

plataforma::ResultadoProceso sondear(const std::vector<std::string>& opciones, const fs::path& archivo, double limite_s) {
  // A missing file is left to ffprobe, which says so at once.
  struct stat st {};
  if (::stat(archivo.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    plataforma::ResultadoProceso r;
    r.codigo = -1;
    r.error = archivo.string() + ": no es un archivo regular";
    return r;
  }
  std::vector<std::string> argv{ruta("ffprobe")};
  argv.insert(argv.end(), opciones.begin(), opciones.end());
  std::error_code ec;
  const fs::path abs = fs::absolute(archivo, ec);
  argv.push_back("file:" + (ec ? archivo : abs).string());
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  op.limite_s = limite_s;
  return plataforma::ejecutar(argv, op);
}

}  // namespace herramientas
