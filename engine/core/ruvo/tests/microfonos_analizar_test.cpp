// The microphone stage of `analizar` on a generated project with a recorder folder: without the
// speech model a recording with words fails the stage alone and the footage analysis stands (one
// without words never reads the model); with tiny generated weights the deferred measurement
// closes after the speech stage with a final velandra.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

using prueba_motor::avisos;

// A one-camera project whose audio folder holds one recording (a tone, or spoken words).
std::string proyecto(Carpeta& c, bool con_voz = false) {
  prueba_motor::clip_de_camara(c.ruta(), 2.0);
  fs::create_directories(c / "audio" / "MIC");
  medios_prueba::Grabacion g;
  g.duracion = 3.0;
  // Words are listened to in a recording of 20 s or more.
  if (con_voz) {
    g.duracion = 30.0;
    g.tipo = medios_prueba::TipoSonido::voz;
    g.texto = "buenas noches a todos, gracias por venir esta noche. hoy celebramos a los novios, que se "
        "conocieron hace diez años en la universidad. desde entonces compartieron viajes, mudanzas, "
        "trabajos nuevos y muchas cenas con amigos. queremos brindar por ellos y por todo lo que viene, "
        "con mucho cariño y alegría. que vivan los novios, salud.";
  }
  fs::copy_file(medios_prueba::wav(g), c / "audio" / "MIC" / "ZOOM0001.WAV");
  const std::string p = (c / "proyecto").string();
  auto crear = prueba_motor::correr({"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c / "CamA").string(),
                                     "--audio", (c / "audio").string(), "--sin-transcribir"});
  EXPECT_EQ(crear.codigo, 0) << crear.error;
  return p;
}

TEST(MicrofonosAnalizar, SinModeloFallaSoloLaEtapa) {
  Carpeta c;
  const std::string p = proyecto(c, true);
  fs::create_directories(c / "base_vacia");
  auto a = prueba_motor::correr({"analizar", "--proyecto", p}, {{"QUELMORA_BASE", (c / "base_vacia").string()}});
  ASSERT_EQ(a.codigo, 0) << a.error;
  const auto f = avisos(a, "microfonos_fallo");
  ASSERT_EQ(f.size(), 1u) << a.error;
  const std::string detalle = f[0]["detalle"].get<std::string>();
  EXPECT_FALSE(detalle.empty());
  EXPECT_LE(detalle.size(), 4 * 300u);
  EXPECT_EQ(detalle.rfind("FileNotFoundError: ", 0), 0u) << detalle;
  EXPECT_TRUE(avisos(a, "microfonos_listos").empty());
  EXPECT_TRUE(fs::exists(fs::path(p) / "footage_analysis.json"));
  EXPECT_TRUE(a.resultado().is_object());
}

TEST(MicrofonosAnalizar, SinPalabrasQueOirNoHaceFaltaElModelo) {
  Carpeta c;
  const std::string p = proyecto(c);
  fs::create_directories(c / "base_vacia");
  auto a = prueba_motor::correr({"analizar", "--proyecto", p}, {{"QUELMORA_BASE", (c / "base_vacia").string()}});
  ASSERT_EQ(a.codigo, 0) << a.error;
  EXPECT_TRUE(avisos(a, "microfonos_fallo").empty()) << avisos(a, "microfonos_fallo")[0];
  EXPECT_EQ(avisos(a, "microfonos_listos").size(), 1u) << a.error;
}

// The recordings chosen at creation are the ones measured; the rest of the folder stays out.
TEST(MicrofonosAnalizar, SoloSeMidenLosArchivosElegidos) {
  Carpeta c;
  prueba_motor::clip_de_camara(c.ruta(), 2.0);
  fs::create_directories(c / "audio" / "MIC");
  medios_prueba::Grabacion g;
  g.duracion = 3.0;
  for (const char* n : {"ZOOM0001.WAV", "ZOOM0002.WAV"}) fs::copy_file(medios_prueba::wav(g), c / "audio" / "MIC" / n);
  const std::string p = (c / "proyecto").string();
  const std::string elegido = (c / "audio" / "MIC" / "ZOOM0002.WAV").string();
  auto crear = prueba_motor::correr({"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c / "CamA").string(),
                                     "--audio", (c / "audio").string(), "--audio-archivos", Json::array({elegido}).dump(),
                                     "--sin-transcribir"});
  ASSERT_EQ(crear.codigo, 0) << crear.error;
  fs::create_directories(c / "base_vacia");
  auto a = prueba_motor::correr({"analizar", "--proyecto", p}, {{"QUELMORA_BASE", (c / "base_vacia").string()}});
  ASSERT_EQ(a.codigo, 0) << a.error;
  ASSERT_EQ(avisos(a, "microfonos_listos").size(), 1u) << a.error;
  const Json v = herramientas::leer_json(fs::path(p) / "velandra.json");
  std::vector<std::string> medidos;
  for (const auto& [ruta, _] : v.at("archivos").items()) medidos.push_back(ruta);
  EXPECT_EQ(medidos, std::vector<std::string>{elegido});
}

TEST(MicrofonosAnalizar, ConPesosChicosCierraDespuesDeLosDiscursos) {
  Carpeta c;
  const std::string p = proyecto(c);
  ASSERT_NO_FATAL_FAILURE(prueba_motor::instalar_pesos_chicos(c / "base"));
  auto a = prueba_motor::correr({"analizar", "--proyecto", p}, {{"QUELMORA_BASE", (c / "base").string()}});
  ASSERT_EQ(a.codigo, 0) << a.error;
  EXPECT_TRUE(avisos(a, "microfonos_fallo").empty()) << avisos(a, "microfonos_fallo")[0];
  const auto l = avisos(a, "microfonos_listos");
  ASSERT_EQ(l.size(), 1u) << a.error;
  EXPECT_TRUE(l[0]["sincronizados"].is_number());
  const Json v = herramientas::leer_json(fs::path(p) / "velandra.json");
  EXPECT_FALSE(v.contains("parcial"));
  EXPECT_EQ(v["archivos"].size(), 1u);
  EXPECT_EQ(v["carpeta_audio"], (c / "audio").string());
}

}  // namespace
