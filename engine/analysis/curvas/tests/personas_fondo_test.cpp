#include "curvas/personas_fondo.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "curvas/temporales.h"
#include "plataforma/procesos.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace curvas {
namespace {

fs::path vista(const fs::path& carpeta, const std::string& nombre, int cuadros, int cada = 10) {
  const fs::path sub = carpeta / nombre;
  fs::create_directories(sub);
  for (int i = 0; i < cuadros; ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%07d.jpg", i * cada);
    std::ofstream(sub / b) << "x";
  }
  return sub;
}

class Fondo : public ::testing::Test {
 protected:
  void SetUp() override {
    _fijar_cajas_vista([this](const fs::path& p) -> ResultadoVista {
      medidos.push_back(p.filename().string());
      return CajasVista{};
    });
  }
  void TearDown() override { _fijar_cajas_vista({}); }
  prueba::Carpeta tmp_;
  prueba::Entorno tmpdir_{"TMPDIR", tmp_.ruta().string()};
  std::vector<std::string> medidos;
};

TEST_F(Fondo, UnClipEnLotesDeOcho) {
  PersonasDeFondo e(carpeta_temporal());
  const fs::path sub = vista(e.carpeta(), "a", 20);
  EXPECT_EQ(e.clip(sub), (std::pair<long long, long long>{20, 20}));
  EXPECT_EQ(e.clip(sub), (std::pair<long long, long long>{0, 0}));  // already queued
  EXPECT_EQ(e.clip(e.carpeta() / "no_hay"), (std::pair<long long, long long>{0, 0}));
  EXPECT_EQ(e.total(), 20);
  const auto l = e.lotes();
  ASSERT_EQ(l.size(), 1u);
  const auto& en = l[0].second;
  ASSERT_EQ(en.lotes.size(), 3u);
  EXPECT_EQ(en.lotes[0].size(), 8u);
  EXPECT_EQ(en.lotes[2].size(), 4u);
  EXPECT_EQ(fs::path(en.lotes[2].back()).filename(), "0000190.jpg");
  EXPECT_FALSE(en.cada_s);
  EXPECT_FALSE(en.voz);
  // Measured here, each JPEG deleted once measured.
  EXPECT_EQ(e._cajas(en.lotes[0]).size(), 8u);
  EXPECT_EQ(e.hechos(), 8);
  EXPECT_FALSE(fs::exists(en.lotes[0][0]));
  EXPECT_TRUE(fs::exists(en.lotes[1][0]));
  e.cerrar();
  e.cerrar();
  EXPECT_TRUE(e.cerrado());
  EXPECT_FALSE(fs::exists(e.carpeta()));
  EXPECT_THROW(e._cajas(en.lotes[1]), Cancelado);
  EXPECT_EQ(e.clip(sub), (std::pair<long long, long long>{0, 0}));
}

TEST_F(Fondo, UnDiscursoProbableSeRaleaSiElInterruptorLoPide) {
  const std::vector<int> voz(200, 1);
  {
    PersonasDeFondo e(carpeta_temporal());
    EXPECT_EQ(e.clip(vista(e.carpeta(), "d", 200), voz, 0.1), (std::pair<long long, long long>{10, 200}));
    const auto en = e.lotes()[0].second;
    EXPECT_EQ(en.cada_s, 20.0);
    EXPECT_EQ(en.voz, 1.0);
    ASSERT_TRUE(en.serie);
    EXPECT_EQ(en.serie->size(), 200u);  // kept for the curve's vad_voz
    EXPECT_EQ(en.ks[1], 200);
    EXPECT_EQ(e.clip(vista(e.carpeta(), "sin_paso", 200), voz, std::nullopt), (std::pair<long long, long long>{200, 200}));
    e.cerrar();
  }
  prueba::Entorno apagado("RUVO_PERSONAS_DISCURSO", "0");
  PersonasDeFondo e(carpeta_temporal());
  EXPECT_EQ(e.clip(vista(e.carpeta(), "d", 200), voz, 0.1), (std::pair<long long, long long>{200, 200}));
  EXPECT_FALSE(e.lotes()[0].second.cada_s);
  EXPECT_EQ(e.lotes()[0].second.voz, 1.0);
  e.cerrar();
}

TEST_F(Fondo, UnNombreQueNoEsNumeroNoEncolaNada) {
  PersonasDeFondo e(carpeta_temporal());
  const fs::path sub = vista(e.carpeta(), "m", 3);
  std::ofstream(sub / "portada.jpg") << "x";
  EXPECT_THROW(e.clip(sub), std::invalid_argument);
  EXPECT_TRUE(e.lotes().empty());
  EXPECT_EQ(e.total(), 0);
  e.cerrar();
}

TEST_F(Fondo, UnTrabajadorMuertoPasaLaEtapaASerieUnaVezYNadaSePierde) {
  PersonasDeFondo e(carpeta_temporal(), 2);
  ASSERT_EQ(e.n(), 2);
  e.clip(vista(e.carpeta(), "a", 20));
  e.clip(vista(e.carpeta(), "b", 12));
  const auto l = e.lotes();
  ASSERT_NE(l[0].second.marcas[0], nullptr);  // handed to the workers
  for (pid_t p : plataforma::descendientes(::getpid())) ::kill(p, SIGKILL);
  testing::internal::CaptureStdout();
  long long cuadros = 0;
  for (const auto& [_, en] : l)
    for (std::size_t b = 0; b < en.lotes.size(); ++b) {
      const auto r = e._cajas(en.lotes[b], en.marcas[b], 0.0);
      ASSERT_EQ(r.size(), en.lotes[b].size());
      for (const auto& x : r) EXPECT_TRUE(x.has_value());
      cuadros += static_cast<long long>(r.size());
    }
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cuadros, 32);
  EXPECT_TRUE(e.serie());
  EXPECT_EQ(salida.rfind("  [Personas] paralelo abandonado (", 0), 0u) << salida;
  EXPECT_EQ(salida.find("paralelo abandonado", 40), std::string::npos) << salida;  // once
  EXPECT_NE(salida.find("); en serie\n"), std::string::npos);
  // A clip queued after the abandonment goes straight to the writing thread.
  e.clip(vista(e.carpeta(), "c", 3));
  EXPECT_EQ(e.lotes()[2].second.marcas[0], nullptr);
  e.cerrar();
}

}  // namespace
}  // namespace curvas

int main(int argc, char** argv) {
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
