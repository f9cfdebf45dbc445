// Small generated clips the scene tests need beyond the shared generator: pictures made blurred,
// dark or bright by an ffmpeg filter, built once per test run into the shared media cache.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/generador.h"
#include "plataforma/subproceso.h"

namespace escenas_prueba {

namespace fs = std::filesystem;

// `nombre` in the cache, made by `ffmpeg -f lavfi -i <fuente> -vf <filtro> -t <s> ...`.
inline fs::path clip(const std::string& nombre, const std::string& fuente, const std::string& filtro, double segundos,
                     int fps = 25) {
  const fs::path destino = medios_prueba::carpeta_cache() / ("escenas-" + nombre + ".mp4");
  std::error_code ec;
  if (fs::exists(destino, ec)) return destino;
  const fs::path tmp = destino.string() + "." + std::to_string(::getpid()) + ".tmp.mp4";
  std::vector<std::string> a{"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", fuente + ":r=" + std::to_string(fps)};
  if (!filtro.empty()) a.insert(a.end(), {"-vf", filtro});
  a.insert(a.end(), {"-t", std::to_string(segundos), "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p", "-an",
                     "file:" + tmp.string()});
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  const auto r = plataforma::ejecutar(a, o);
  if (r.codigo != 0) throw std::runtime_error("ffmpeg: " + r.error);
  fs::rename(tmp, destino);
  return destino;
}

// A fine checkerboard of grey levels `a` and `b` (limited-range luma codes), 640 x 360, static.
inline fs::path tablero(const std::string& nombre, int a, int b, double segundos = 3.0) {
  const std::string geq = "geq=lum='if(mod(floor(X/4)+floor(Y/4),2),"+ std::to_string(a) + "," + std::to_string(b) +
                          ")':cb=128:cr=128";
  return clip(nombre, "color=c=gray:s=640x360", geq, segundos);
}

// testsrc2 blurred far beyond any usable focus.
inline fs::path borroso(double segundos = 3.0) {
  return clip("borroso", "testsrc2=s=640x360", "gblur=sigma=12", segundos);
}

// The ffmpeg children of this process that are still there (zombies included).
inline std::vector<pid_t> hijas_ffmpeg() {
  std::vector<pid_t> r;
  const pid_t yo = ::getpid();
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename().string();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::FILE* f = std::fopen((e.path() / "stat").c_str(), "r");
    if (!f) continue;
    int pid = 0, ppid = 0;
    char com[256] = {0}, estado = 0;
    const int leidos = std::fscanf(f, "%d (%255[^)]) %c %d", &pid, com, &estado, &ppid);
    std::fclose(f);
    if (leidos == 4 && ppid == yo && std::string(com).find("ffmpeg") != std::string::npos) r.push_back(pid);
  }
  return r;
}

}  // namespace escenas_prueba
