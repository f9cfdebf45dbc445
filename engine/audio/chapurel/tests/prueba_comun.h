// Helpers of the module's tests: a log sink, environment changes undone at scope end, stand-in
// decoders, and a 20 s tone chord with a 3 s noise burst at 8 s.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chapurel/chapurel.h"
#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "herramientas/registro.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace prueba {

namespace fs = std::filesystem;

class RegistroPrueba {
 public:
  RegistroPrueba() {
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("chapurel", [this](herramientas::NivelRegistro, const std::string& l) {
          std::lock_guard lk(m_);
          lineas_.push_back("chapurel: " + l);
        }));
  }
  ~RegistroPrueba() { herramientas::fijar_registro_del_proceso({}); }
  std::vector<std::string> lineas() {
    std::lock_guard lk(m_);
    return lineas_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lineas_;
};

using ::prueba::Entorno;

// A fresh scratch folder, gone when the test program ends.
inline fs::path temporal(const std::string& nombre) {
  const fs::path p = prueba::carpeta("chapurel") / nombre;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// A folder holding an executable "ffmpeg" shell script with `cuerpo`.
inline fs::path carpeta_con_ffmpeg(const std::string& cuerpo, const std::string& nombre) {
  const fs::path d = temporal("ffmpeg-" + nombre);
  {
    std::ofstream f(d / "ffmpeg");
    f << "#!/bin/sh\n" << cuerpo << "\n";
  }
  fs::permissions(d / "ffmpeg", fs::perms::owner_all);
  return d;
}

// A 20 s chord of two tones with a 3 s white-noise burst from 8 to 11 s, 16 kHz mono PCM in a
// QuickTime file (bit-exact, so its size is fixed). Built once per test process.
inline fs::path rafaga() {
  static const fs::path p = [] {
    const fs::path destino = temporal("rafaga") / "rafaga.mov";
    const std::string ffmpeg = herramientas::ruta("ffmpeg");
    const auto r = plataforma::ejecutar(
        {ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=20:sample_rate=16000", "-f", "lavfi", "-i",
         "sine=f=660:d=20:sample_rate=16000", "-f", "lavfi", "-i", "anoisesrc=d=3:c=white:a=0.09:seed=7:r=16000",
         "-filter_complex", "[2]adelay=8000[n];[0][1][n]amix=inputs=3:duration=first", "-ac", "1", "-ar", "16000",
         "-c:a", "pcm_s16le", "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact",
         "file:" + destino.string()},
        [] {
          plataforma::OpcionesProceso o;
          o.capturar_error = true;
          return o;
        }());
    if (r.codigo != 0) throw std::runtime_error(r.error);
    return destino;
  }();
  return p;
}

}  // namespace prueba
