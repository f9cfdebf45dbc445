// Voice beside the read: which clips are measured, and what a failing detector leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrival/analisis_estado.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/personas_voz.h"
#include "ostrival/servicios.h"
#include "prueba/carpeta.h"

namespace {

// The analysis' services with only the per-second voice.
std::shared_ptr<const ostrival::ServiciosAnalisis> con_voz(ostrival::VozPorSegundo voz) {
  auto s = std::make_shared<ostrival::ServiciosAnalisis>();
  s->voz_por_segundo = std::move(voz);
  return s;
}

// The read's settings with people beside it and the run's `servicios`.
void preparar(std::shared_ptr<const ostrival::ServiciosAnalisis> servicios) {
  // Replaces the settings installed by SetUp, so it has to run before `_voz_de_fondo`. The people
  // folder is set again because `a` starts from its defaults.
  ostrival::AjustesPasada a;
  a.personas = ::prueba::carpeta("personas_voz");
  a.servicios = std::move(servicios);
  ostrival::preparar_pasada(a);
}

using herramientas::Json;
namespace fs = std::filesystem;

// Starts a test with a people folder, no services and the speech variable unset, and keeps the
// analysis' output lines in `lineas_`.
class Voz : public ::testing::Test {
 protected:
  void SetUp() override {
    ostrival::AjustesPasada a;
    a.personas = ::prueba::carpeta("personas_voz");
    ostrival::preparar_pasada(a);
    ostrival::fijar_salida_analisis([this](const std::string& l) { lineas_.push_back(l); });
    ::unsetenv("RUVO_PERSONAS_DISCURSO");
  }
  // The output callback holds `this`, so it is replaced here before `lineas_` goes away with the
  // fixture.
  void TearDown() override {
    ostrival::reiniciar_pasada();
    ostrival::fijar_salida_analisis({});
    ::unsetenv("RUVO_PERSONAS_DISCURSO");
  }
  std::vector<std::string> lineas_;
};

TEST_F(Voz, SoloClipsLargosConPersonasEnLaLectura) {
  std::atomic<int> llamadas{0};
  // Answers with the whole seconds plus one, so 180.0 gives 181 entries. The counter is atomic
  // because the detector may be called from a thread other than the test's.
  const auto servicios = con_voz([&](const std::string&, double dur) -> std::optional<std::vector<int>> {
    ++llamadas;
    return std::vector<int>(static_cast<size_t>(dur) + 1, 1);
  });
  struct Caso {
    std::string nombre;
    Json meta;
    bool personas;
    std::string discurso;  // RUVO_PERSONAS_DISCURSO, "" unset
    bool mide;
  };
  // The first two rows fix the limit as inclusive at 180 s. The two 600 s rows are long enough, so
  // what turns them down is the missing people folder or the variable set to 0.
  const std::vector<Caso> casos = {
      {"179 s", {{"duration_seconds", 179.0}}, true, "", false},
      {"180 s", {{"duration_seconds", 180.0}}, true, "", true},
      {"sin duración", Json::object(), true, "", false},
      {"sin personas en la lectura", {{"duration_seconds", 600.0}}, false, "", false},
      {"raleo apagado", {{"duration_seconds", 600.0}}, true, "0", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ostrival::AjustesPasada a;
    if (c.personas) a.personas = ::prueba::carpeta("personas_voz");
    a.servicios = servicios;
    ostrival::preparar_pasada(a);
    if (c.discurso.empty())
      ::unsetenv("RUVO_PERSONAS_DISCURSO");
    else
      ::setenv("RUVO_PERSONAS_DISCURSO", c.discurso.c_str(), 1);
    // Zeroed before the start, since the detector may run as soon as `_voz_de_fondo` is called.
    llamadas = 0;
    const auto espera = ostrival::_voz_de_fondo("/x/clip.mp4", c.meta);
    ASSERT_EQ(static_cast<bool>(espera), c.mide);
    if (!espera) continue;
    const auto voz = espera();
    ASSERT_TRUE(voz.has_value());
    EXPECT_EQ(voz->size(), 181u);
    EXPECT_EQ(espera(), voz);  // a second call answers the same at once
    EXPECT_EQ(llamadas, 1);
  }
}

TEST_F(Voz, DetectorQueFallaOQueNoResponde) {
  struct Caso {
    std::string nombre;
    bool lanza;
    bool linea;
  };
  // Both rows end with no voice, but only the throwing one prints a line: a detector that merely
  // has no answer stays quiet.
  for (const auto& c : std::vector<Caso>{{"lanza", true, true}, {"vacío", false, false}}) {
    SCOPED_TRACE(c.nombre);
    lineas_.clear();
    preparar(con_voz([&](const std::string&, double) -> std::optional<std::vector<int>> {
      if (c.lanza) throw std::runtime_error("ffmpeg murió");
      return std::nullopt;
    }));
    const auto espera = ostrival::_voz_de_fondo("/x/largo.mp4", Json{{"duration_seconds", 200.0}});
    ASSERT_TRUE(espera);
    EXPECT_FALSE(espera().has_value());
    EXPECT_EQ(lineas_.size(), c.linea ? 1u : 0u);
    if (c.linea) {
      EXPECT_EQ(lineas_[0], "  [Personas] largo.mp4: sin VAD (RuntimeError: ffmpeg murió); se mide entero");
    }
  }
}

TEST_F(Voz, SinDetectorNoSeMideNada) {
  // SetUp gave the read no services, so even 900 s, well over the 180 s limit, yields an empty
  // function.
  EXPECT_FALSE(ostrival::_voz_de_fondo("/x/largo.mp4", Json{{"duration_seconds", 900.0}}));
}

TEST_F(Voz, EsperaNuncaLlamadaSeUneAlSoltarla) {
  // Declared ahead of the handle because the detector writes to it by reference. Dropping the
  // unused handle at the inner brace must wait out the 50 ms sleep; returning early would leave
  // the flag false and a thread writing to a dead local.
  std::atomic<bool> termino{false};
  preparar(con_voz([&](const std::string&, double) -> std::optional<std::vector<int>> {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    termino = true;
    return std::vector<int>{1};
  }));
  { auto espera = ostrival::_voz_de_fondo("/x/largo.mp4", Json{{"duration_seconds", 200.0}}); }
  EXPECT_TRUE(termino);
}

}  // namespace
