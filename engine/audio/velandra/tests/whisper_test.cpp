// The recorder stage on the real recogniser with tiny weights written at test time (the scripted
// model: every window reads " hola" in Spanish): a folder classified through it, and a batch in
// worker processes that loads the model in each worker and gives the serial run's results.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "velandra/transcribir.h"
#include "fixturas.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// A tiny model folder where the engine looks for "base".
void hacer_modelo(const fs::path& base, bool guion) {
  SCOPED_TRACE("hacer_modelo.py");
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.entorno = {{"OMP_NUM_THREADS", "1"}};
  // The last part of the path joins "whisper-" and the model name, so a transcriber asked for
  // "base" finds these weights under the base folder.
  std::vector<std::string> a = {"/usr/bin/python3", RUVO_SOURCE_DIR "/engine/media/transcriptor/tests/hacer_modelo.py",
                                (base / "modelos" / "whisper-base").string()};
  if (guion) a.push_back("--guion");
  const auto hecho = plataforma::ejecutar(a, o);
  ASSERT_EQ(hecho.codigo, 0) << hecho.error;
}

// The weights are written once for the suite and shared by its tests, which only read them through
// the environment variable.
class WhisperDeVerdad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    modelo_ = new prueba::Carpeta;
    hacer_modelo(modelo_->ruta() / "base", true);
  }
  static void TearDownTestSuite() { delete modelo_; }
  static prueba::Carpeta* modelo_;
  // Set anew for each test object. SetUpTestSuite has run by then, so modelo_ is no longer null
  // when this initialiser reads it.
  prueba::Entorno base_{"QUELMORA_BASE", (modelo_->ruta() / "base").string()};
};
prueba::Carpeta* WhisperDeVerdad::modelo_ = nullptr;

TEST_F(WhisperDeVerdad, CarpetaConElModeloGuionado) {
  prueba::Carpeta d;
  velandra::prueba::Pista voz;
  voz.segundos = 30.0;
  fs::create_directories(d / "g");
  fs::copy_file(velandra::prueba::pista(voz), d / "g" / "voz.wav");
  // Only the gain changes, so this is the same speech at another level and must be reported as a
  // duplicate of voz.wav.
  voz.ganancia_db = -23.0;
  fs::copy_file(velandra::prueba::pista(voz), d / "g" / "copia.wav");
  medios_prueba::Grabacion g;
  g.duracion = 30.0;
  g.tipo = medios_prueba::TipoSonido::silencio;
  fs::copy_file(medios_prueba::wav(g), d / "g" / "silencio.wav");

  auto t = velandra::nuevo_transcriptor("base");
  std::vector<double> avance;
  const Json f = velandra::clasificar_carpeta(d / "g", t.get(), velandra::DUR_MUESTRA_S,
                                              [&](double x, const std::string&) { avance.push_back(x); });
  const Json& v = f[(d / "g" / "voz.wav").string()];
  EXPECT_EQ(v["clase"], "voz") << v;
  EXPECT_EQ(v["idioma"], "es");
  EXPECT_EQ(v["calidad_texto"], 1.0);
  EXPECT_EQ(f[(d / "g" / "copia.wav").string()]["duplicado_de"], (d / "g" / "voz.wav").string());
  EXPECT_EQ(f[(d / "g" / "silencio.wav").string()]["clase"], "vacio");
  ASSERT_FALSE(avance.empty());
  EXPECT_DOUBLE_EQ(avance.back(), 0.4) << "one candidate: its pass-3 report";
}

TEST_F(WhisperDeVerdad, EnTrabajadoresComoEnSerie) {
  // procesos_whisper takes a third of the worker count, so 6 gives 2, the fewest processes with
  // which precalcular goes parallel outside mlx.
  prueba::Entorno trabajadores("RUVO_WORKERS", "6");
  velandra::prueba::Pista voz;
  voz.segundos = 8.0;
  const std::string ruta = velandra::prueba::pista(voz).string();
  // Two different calls are the minimum for a batch. They also differ in the segments flag and the
  // language, so both have to survive the trip through the key.
  const std::vector<velandra::Llamada> ll = {{ruta, 0.0, 4.0, false, std::nullopt},
                                             {ruta, 4.0, 4.0, true, "es"}};
  // The serial results come from a separate transcriber, so the one under test starts with nothing
  // stored.
  auto serie = velandra::nuevo_transcriptor("base");
  std::vector<Json> esperado;
  for (const auto& l : ll) esperado.push_back(serie->transcribir(l));
  auto t = velandra::nuevo_transcriptor("base");
  ASSERT_TRUE(t->precalcular(ll, {}));
  // These calls pick up the results that precalcular stored, so the comparison is between worker
  // output and serial output.
  for (size_t i = 0; i < ll.size(); ++i) EXPECT_EQ(t->transcribir(ll[i]), esperado[i]) << i;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the test framework starts, so that a process launched as a worker does its
  // work instead of running the tests. The worker task is already registered by then, through a
  // static initialiser in transcribir.cpp.
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
