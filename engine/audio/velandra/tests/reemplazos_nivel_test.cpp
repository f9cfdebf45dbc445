#include <gtest/gtest.h>

#include <cmath>

#include "media/generador.h"
#include "velandra/reemplazos.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;

// The tone of the generator peaks at 1/8 of full scale; sox's gain moves it to `pico_db`.
constexpr double kTonoDb = -18.061799739838872;  // 20·log10(1/8)

// Camera track: 7.5 s of silence, then the tone peaking at `pico_db` for 30 s. Over its first
// 10 s (a quarter of them tone) its level is the peak − 3.01 − 6.02 dB.
fs::path camara(double pico_db) {
  medios_prueba::Grabacion g;
  g.duracion = 30.0;
  g.tasa = 16000;
  g.retraso_s = 7.5;
  g.ganancia_db = pico_db - kTonoDb;
  return medios_prueba::wav(g);
}

// Microphone track `db` louder than the camera's first 10 s: the tone throughout.
fs::path microfono(double pico_camara_db, double db) {
  medios_prueba::Grabacion g;
  g.duracion = 30.0;
  g.tasa = 16000;
  g.ganancia_db = pico_camara_db - 10.0 * std::log10(4.0) + db - kTonoDb;
  return medios_prueba::wav(g);
}

TEST(NivelCamara, VerdadDeLasGanancias) {
  struct Caso {
    const char* nombre;
    double pico_camara_db;
    double diferencia_db;
    std::optional<double> esperado;
    int lecturas;  // decoder runs: both sources, and the two fill stretches only for a raise
  };
  const std::vector<Caso> casos = {
      {"4 dB más, pico de relleno −3.0", -3.0, 4.0, 2.0, 4},
      {"4 dB más, pico de relleno −0.5", -0.5, 4.0, 0.0, 4},
      {"4 dB más, pico de relleno −3.06", -3.06, 4.0, 2.1, 4},
      {"20 dB más", -30.0, 20.0, 6.0, 4},
      {"20 dB menos", -10.0, -20.0, -12.0, 2},
      {"iguales", -10.0, 0.0, 0.0, 2},
  };
  for (const Caso& k : casos) {
    int lecturas = 0;
    const LectorPcm contar = [&](const fs::path& p, double ini, std::optional<double> dur) {
      ++lecturas;
      return leer_pcm(p, ini, dur);
    };
    const auto g = ajuste_camara_db(camara(k.pico_camara_db), 0.0, microfono(k.pico_camara_db, k.diferencia_db), 0.0,
                                    10.0, {{12.0, 5.0}, {20.0, 4.0}}, contar);
    EXPECT_EQ(g, k.esperado) << k.nombre;
    EXPECT_EQ(lecturas, k.lecturas) << k.nombre;
  }
}

TEST(NivelCamara, FuentesIlegibles) {
  const fs::path cam = camara(-10.0), mic = microfono(-10.0, 4.0);
  const fs::path nada = "/no/existe/clip.MP4";
  EXPECT_EQ(ajuste_camara_db(nada, 0.0, mic, 0.0, 10.0, {{12.0, 5.0}}), std::nullopt);
  EXPECT_EQ(ajuste_camara_db(cam, 0.0, nada, 0.0, 10.0, {{12.0, 5.0}}), std::nullopt);
  // An unreadable fill stretch (past the camera's end) is left out of the limit; with none read
  // the raise is capped alone.
  EXPECT_EQ(ajuste_camara_db(cam, 0.0, mic, 0.0, 10.0, {{500.0, 5.0}}), 4.0);
  EXPECT_EQ(ajuste_camara_db(cam, 0.0, mic, 0.0, 10.0, {}), 4.0);
}

}  // namespace
}  // namespace velandra
