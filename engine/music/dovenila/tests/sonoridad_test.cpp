// Loudness copies of generated songs (steady, a quiet intro, a loud chorus, quiet with loud hits):
// at the target loudness within 1 LU, true peak under the limit, and the song's sections as in the
// user's file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "brelondo/medida.h"
#include "dovenila/dovenila.h"
#include "medida.h"
#include "media/generador.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

// 48 s at 120 BPM: a decaying low hit on every beat over a tone, its level given by `nivel` (an
// ffmpeg expression of t), as 16-bit WAV.
fs::path cancion(const std::string& nivel) {
  const std::string voz = "(0.6*sin(2*PI*80*t)*exp(-10*mod(t,0.5))+0.25*sin(2*PI*330*t)+0.15*sin(2*PI*495*t))";
  std::string expr = voz + "*(" + nivel + ")";
  for (std::size_t i = 0; (i = expr.find(',', i)) != std::string::npos; i += 2) expr.insert(i, "\\");
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + expr + ":s=44100:d=48", "-c:a", "pcm_s16le"}, "wav");
}

// The true peak (dBTP) of `ruta`, as ffmpeg's EBU R128 meter gives it.
double pico(const fs::path& ruta) {
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  const auto r = plataforma::ejecutar({"ffmpeg", "-hide_banner", "-nostats", "-i", "file:" + ruta.string(), "-af",
                                       "ebur128=peak=true", "-f", "null", "-"},
                                      o);
  const std::size_t i = r.error.find("Peak:", r.error.rfind("True peak:"));
  if (r.codigo != 0 || i == std::string::npos) return 99.0;
  return std::strtod(r.error.c_str() + i + 5, nullptr);
}

TEST(Sonoridad, CopiesReachTheTargetAndKeepTheSections) {
  prueba::Carpeta dir("dovenila-sonoridad");
  struct Caso {
    const char* nombre;
    std::string nivel;
    bool secciones = true;  // a copy whose hits were held by the limiter is not the same shape
  };
  const Caso casos[] = {
      {"steady", "0.3"},
      {"quiet intro", "if(lt(t,16),0.04,0.5)"},
      {"loud chorus", "if(between(t,16,32),0.95,0.12)"},
      // Quiet with a full-scale hit every bar: the whole gain would lift the hits over the limit.
      {"quiet with hits", "if(lt(mod(t,2),0.03),1,0.15)", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path fuente = cancion(c.nivel);
    const fs::path copia = dir / (std::string(c.nombre) + ".m4a");
    ASSERT_TRUE(dovenila::normalize_audio(fuente, copia));
    EXPECT_NEAR(prueba::lufs(copia), dovenila::LUFS_TARGET, 1.0);
    EXPECT_LE(pico(copia), dovenila::TP_TARGET);
    // The sections of the song's body: where each starts and what it is (the last seconds, where
    // the encoder pads the end, aside).
    const auto cuerpo = [](const fs::path& f) {
      const auto m = brelondo::medir(f);
      std::vector<std::pair<double, std::string>> r;
      for (const auto& sec : m.sections)
        if (sec["start"].get<double>() < m.duration - 5.0)
          r.emplace_back(std::round(sec["start"].get<double>() * 10) / 10, sec["label"].get<std::string>());
      return r;
    };
    if (c.secciones) { EXPECT_EQ(cuerpo(copia), cuerpo(fuente)); }
  }
}

}  // namespace
