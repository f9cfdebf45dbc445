#include "proyecto/actualizar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/plataforma.h"

namespace proyecto {

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fallo(const char* que, const std::filesystem::path& ruta) {
  int e = errno;
  throw std::filesystem::filesystem_error(que, ruta, std::error_code(e, std::generic_category()));
}

}  // namespace

void con_cerrojo(const std::filesystem::path& ruta, const std::function<void()>& obra) {
  const std::filesystem::path carpeta = ruta.has_parent_path() ? ruta.parent_path() : std::filesystem::path(".");
  for (;;) {
    plataforma::comprobar_interrupcion();
    Descriptor d;
    bool sobre_carpeta = false;
    // Never waits on a FIFO put in the file's place: the reader then refuses it.
    d.fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A socket in the file's place cannot be opened: the folder is locked instead, as for a
    // missing file, and the reader refuses the socket.
    const bool enchufe = d.fd < 0 && errno == ENXIO;
    if (d.fd < 0) {
      if (errno != ENOENT && !enchufe) fallo("no se pudo abrir", ruta);
      d.fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d.fd < 0) fallo("no se pudo abrir", carpeta);
      sobre_carpeta = true;
    }
    plataforma::bloquear(d.fd, true);
    // The path may have been replaced (or created) while we waited: lock the file it names now.
    struct stat del_fd{}, de_ruta{};
    if (::fstat(d.fd, &del_fd) != 0) fallo("no se pudo examinar", ruta);
    int r = ::stat(ruta.c_str(), &de_ruta);
    if (sobre_carpeta) {
      if (r == 0 && !(enchufe && S_ISSOCK(de_ruta.st_mode))) continue;
      if (r != 0 && errno != ENOENT) fallo("no se pudo examinar", ruta);
      if (r != 0 && enchufe) continue;
    } else {
      if (r != 0) {
        if (errno == ENOENT) continue;
        fallo("no se pudo examinar", ruta);
      }
      if (del_fd.st_dev != de_ruta.st_dev || del_fd.st_ino != de_ruta.st_ino) continue;
    }
    obra();
    return;
  }
}

void actualizar_json(const std::filesystem::path& ruta, const std::function<void(herramientas::Json&)>& cambiar,
                     const herramientas::FormaJson& forma) {
  con_cerrojo(ruta, [&] {
    herramientas::Json valor;
    std::error_code ec;
    (void)std::filesystem::status(ruta, ec);
    if (!ec) valor = herramientas::leer_json(ruta);
    else if (ec != std::errc::no_such_file_or_directory)
      throw std::filesystem::filesystem_error("no se pudo examinar", ruta, ec);
    cambiar(valor);
    herramientas::escribir_json(ruta, valor, forma);
  });
}

}  // namespace proyecto
