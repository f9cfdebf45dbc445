// The clock step with the real clock module and audio services on generated footage: two cameras
// of two minutes each that heard one noise-and-speech track, the second camera's clock 3.25 s late.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "media/generador.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/tiempos_relojes.h"
#include "prueba/carpeta.h"
#include "relojes/archivos.h"
#include "relojes/audio.h"
#include "relojes/relojes.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// True start of the track on cam_a's clock. Raw starts in the first test are kT plus the clip's
// position in the track, so a clip cut at 60 s starts at kT + 60.
constexpr double kT = 1716059002.0;
constexpr double kError = 3.25;  // the second camera's clock runs this much late

// Builds the 130-second mono track the clips are cut from, long enough for the latest cut, which
// ends at 65 + 60 = 125 s. Each camara() call asks for the track again, so the noise needs its
// fixed seed: cameras hearing different noise would have nothing in common to align.
fs::path pista() {
  const fs::path voz = medios_prueba::wav({.duracion = 6.0,
                                           .tasa = 48000,
                                           .tipo = medios_prueba::TipoSonido::voz,
                                           .texto = "la novia entra despacio y todos se levantan para mirarla"});
  // The volume expression holds the noise at 0.3 for the first two seconds of each five and at 1.0
  // for the rest (t=1 gives 0.3, t=3 gives 1.0). The speech loops without end, so duration=first
  // is what stops the mix, at the end of the noise.
  return medios_prueba::por_ffmpeg(
      {"-f", "lavfi", "-i", "anoisesrc=d=130:c=pink:r=48000:a=0.25:seed=7", "-stream_loop", "-1", "-i", voz.string(),
       "-filter_complex",
       "[0:a]volume='0.3+0.7*gt(mod(t,5),2)':eval=frame[n];[1:a]aresample=48000[v];"
       "[n][v]amix=inputs=2:duration=first:normalize=0",
       "-ac", "1", "-c:a", "pcm_s16le"},
      "wav");
}

// `dur` seconds of the track from `desde`, under a small picture.
fs::path camara(double desde, double dur) {
  // The seek stands before the second input, so it moves the audio and not the picture. The gray
  // source never ends by itself; the last -t bounds the output.
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x36:r=10", "-ss", std::to_string(desde), "-t",
                                    std::to_string(dur), "-i", pista().string(), "-map", "0:v", "-map", "1:a", "-t",
                                    std::to_string(dur), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"},
                                   "mov");
}

// Both start fields begin equal, so a later difference between them is the correction the step
// applied.
Json fila(const char* cam, double raw) {
  return {{"type", "video"},
          {"camera_id", cam},
          {"time_source", "creation_time_utc"},
          {"recording_start_time_raw", raw},
          {"recording_start_time", raw},
          {"metadata", {{"duration_seconds", 60.0}}},
          {"hora_meta", {{"epoch", nullptr}, {"fuente", nullptr}}}};
}

// cam_a covers seconds 0 to 120 of the track and cam_b 5 to 125. The cam_b clip cut at 5 s claims
// kT + 8.25 where kT + 5 is true, so the expected correction is -3.25.
TEST(RelojesConAudio, SegundaCamaraCorregidaAlMilisegundo) {
  Json fa = Json::object();
  fa[camara(0, 60).string()] = fila("cam_a", kT);
  fa[camara(60, 60).string()] = fila("cam_a", kT + 60);
  fa[camara(5, 60).string()] = fila("cam_b", kT + 5 + kError);
  fa[camara(65, 60).string()] = fila("cam_b", kT + 65 + kError);

  prueba::Carpeta d;
  std::vector<std::string> lineas;
  const ostrival::ServiciosRelojes servicios = ostrival::servicios_relojes_con(relojes::audio_real());
  // The hook refers to the local vector, so it has to be replaced before the test returns.
  ostrival::fijar_consola_camaras([&](const std::string& l) { lineas.push_back(l); });
  ostrival::fijar_depuracion_camaras([](const std::string&) {});
  const auto r = ostrival::_sincronizar_relojes(fa, d.ruta(), servicios);
  ostrival::fijar_consola_camaras({});
  ostrival::fijar_depuracion_camaras({});

  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["camara_hora"], "cam_a");
  const Json& b = (*r)["camaras"]["cam_b"];
  EXPECT_EQ(b["metodo"], "audio");
  EXPECT_EQ(b["precision"], "fina") << b.dump();
  EXPECT_EQ(b["ventanas"], 2);
  EXPECT_NEAR(b["corr"].get<double>(), -kError, 0.010) << b.dump();
  // The rows of the late camera are back on the time camera's clock.
  for (const auto& [ruta, f] : fa.items())
    if (f["camera_id"] == "cam_b") {
      // The raw start is the fixed base, so this difference is the whole correction even if the
      // step ran more than once.
      EXPECT_NEAR(f["recording_start_time"].get<double>() - f["recording_start_time_raw"].get<double>(), -kError, 0.010);
    }
  // The summary, the stored files and the envelope cache.
  ASSERT_GE(lineas.size(), 4u);
  // Index 1, because the step prints an empty line before its heading.
  EXPECT_EQ(lineas[1], "  [Sync] Sincronizando los relojes de las 2 cámaras…");
  EXPECT_EQ(lineas[lineas.size() - 2], "      cámara de hora: cam_a (por mas_filmo)");
  // The printed figure has two decimals and the measurement may be 10 ms off, so the text stops at
  // -3.2, which fits -3.24 as well as -3.26.
  EXPECT_EQ(lineas.back().rfind("      cam_b: audio -3.2", 0), 0u) << lineas.back();
  EXPECT_NE(lineas.back().find("2/2 mediciones)"), std::string::npos) << lineas.back();
  EXPECT_EQ(relojes::leer_resultado(d.ruta()), *r);
  EXPECT_TRUE(fs::exists(d / "relojes.json"));
  EXPECT_TRUE(fs::exists(d / "huellas_audio.npz"));
  EXPECT_TRUE(fs::exists(d / "footage_analysis.json"));
}

TEST(RelojesConAudio, UsuarioIlegibleNoSeToca) {
  // The decisions cannot be read: the step goes on without them, says so and never writes the file.
  prueba::Carpeta d;
  // The JSON breaks off inside nested objects, so parsing it fails.
  d.escribir("relojes_usuario.json", "{\"manual\": {\"cam_b\": {\"corr\": 4");
  Json fa = {{camara(0, 60).string(), fila("cam_a", kT)}};
  std::vector<std::string> lineas;
  const ostrival::ServiciosRelojes servicios = ostrival::servicios_relojes_con(relojes::audio_real());
  ostrival::fijar_consola_camaras([&](const std::string& l) { lineas.push_back(l); });
  ostrival::fijar_depuracion_camaras([](const std::string&) {});
  const auto r = ostrival::_sincronizar_relojes(fa, d.ruta(), servicios);
  ostrival::fijar_consola_camaras({});
  ostrival::fijar_depuracion_camaras({});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["camara_hora"], "cam_a");
  ASSERT_FALSE(lineas.empty());
  // A single camera prints no heading, which leaves the warning as the first line.
  EXPECT_EQ(lineas[0].rfind("  [Sync] No se pudo leer relojes_usuario.json", 0), 0u);
  std::ifstream f(d / "relojes_usuario.json");
  // Comparing the raw text shows the broken file was neither repaired nor replaced with defaults.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "{\"manual\": {\"cam_b\": {\"corr\": 4");
}

}  // namespace
