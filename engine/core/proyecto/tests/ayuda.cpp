/*
 * Reads and writes test files, makes media with ffmpeg and runs the helper program. clip() and
 * sonido() only build a lavfi source text; generar() turns it into a file once and afterwards
 * hands back the cached path. The cache is shared between processes, so a lock file per clip
 * guards both the check and the build, and a rename publishes the finished file.
 */
#include "ayuda.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "ajustes_base/ajustes.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace prueba {

void escribir(const fs::path& ruta, const std::string& texto) {
  fs::create_directories(ruta.parent_path());
  // Binary mode keeps bytes such as "\r\n" as given; an existing file is truncated.
  std::ofstream f(ruta, std::ios::binary);
  f << texto;
}

std::string leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribir_json(const fs::path& ruta, const Json& j) { escribir(ruta, herramientas::volcar(j, herramientas::kFormaIndent2Utf8)); }

namespace {
fs::path generar(const std::string& nombre, const std::string& entrada, const std::vector<std::string>& extra);
}

fs::path clip(const std::string& nombre, double segundos, int ancho, int alto, const std::string& fps,
              const std::vector<std::string>& extra) {
  std::ostringstream src;
  // For 2 s at 640x360 and "25" this gives "testsrc2=size=640x360:rate=25:duration=2"; fps is
  // text, so a ratio like "30000/1001" passes unrounded.
  src << "testsrc2=size=" << ancho << "x" << alto << ":rate=" << fps << ":duration=" << segundos;
  return generar(nombre, src.str(), extra);
}

fs::path sonido(const std::string& nombre, double segundos) {
  std::ostringstream src;
  src << "sine=frequency=440:duration=" << segundos;
  return generar(nombre, src.str(), {});
}

namespace {
fs::path generar(const std::string& nombre, const std::string& entrada, const std::vector<std::string>& extra) {
  fs::path carpeta = config::ruta("RUVO_TEST_MEDIA").value_or(RUVO_BINARY_DIR "/test-media") / "proyecto";
  fs::create_directories(carpeta);
  fs::path destino = carpeta / nombre;
  // One builder per clip across parallel test programs.
  int fd = ::open((carpeta / (nombre + ".cerrojo")).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  ::flock(fd, LOCK_EX);
  // Tested under the lock, so a process that waited finds the file its rival made. The name alone
  // is the key: different parameters need a different name.
  if (!fs::exists(destino)) {
    // `nombre` comes last to keep its extension, from which ffmpeg picks the container.
    fs::path tmp = carpeta / ("tmp-" + std::to_string(::getpid()) + "-" + nombre);
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", entrada};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(tmp.string());
    auto r = plataforma::ejecutar(argv, prueba::con_salida(true));
    if (r.codigo != 0) {
      ::close(fd);
      throw std::runtime_error("ffmpeg falló: " + r.error);
    }
    // Both paths are in one folder, so the rename is atomic and `destino` never shows a
    // half-written clip.
    fs::rename(tmp, destino);
  }
  ::close(fd);
  return destino;
}
}  // namespace

plataforma::OpcionesProceso con_salida(bool error) {
  plataforma::OpcionesProceso o;
  o.capturar_salida = true;
  o.capturar_error = error;
  return o;
}

plataforma::OpcionesProceso sin_salida() {
  plataforma::OpcionesProceso o;
  o.capturar_salida = false;
  return o;
}

// The exit code is not passed on, so callers judge the outcome by the text.
std::string ayudante(const std::vector<std::string>& args) {
  std::vector<std::string> argv{PROYECTO_AYUDANTE};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = plataforma::ejecutar(argv, prueba::con_salida());
  return r.salida;
}

}  // namespace prueba
