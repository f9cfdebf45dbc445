// The shared probe: one ffprobe run per file version, whoever asks and however many ask at once.
#include <utime.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "carpeta.h"
#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "medios/sonda.h"
#include "plataforma/subproceso.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;

// A copy of a generated clip under its own name, so no earlier test has probed it.
fs::path copia(const prueba::Carpeta& c, const std::string& nombre, int rotacion = 0) {
  medios_prueba::Video v;
  v.duracion = 1.0;
  v.rotacion = rotacion;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  const fs::path destino = c / nombre;
  fs::copy_file(medios_prueba::video(v), destino);
  return destino;
}

// ffprobe's own answer, as each reader asked for it before the answer was shared.
Json sonda_propia(const fs::path& p) {
  const auto r = plataforma::ejecutar({herramientas::ruta("ffprobe"), "-v", "quiet", "-print_format", "json",
                                       "-show_streams", "-show_format", p.string()});
  Json j = herramientas::cargar(r.salida);
  j["format"].erase("filename");
  return j;
}

TEST(Sondeo, UnaCorridaPorArchivoParaTodosLosQuePreguntan) {
  prueba::Carpeta c;
  const fs::path v = copia(c, "a.mp4");
  const long long antes = medios::sondeos_corridos();
  std::vector<std::shared_ptr<const medios::Sondeo>> vistos(8);
  std::vector<std::thread> hilos;
  for (size_t i = 0; i < vistos.size(); ++i) hilos.emplace_back([&, i] { vistos[i] = medios::sondeo(v.string()); });
  for (auto& h : hilos) h.join();
  const Json t = medios::tec(v.string());
  const Json s = medios::_sonda(v.string());
  EXPECT_EQ(medios::sondeos_corridos() - antes, 1);
  for (const auto& x : vistos) {
    ASSERT_TRUE(x);
    EXPECT_EQ(x.get(), vistos[0].get());
  }
  // The shared answer is ffprobe's own, but for the input's name ("file:" + absolute path).
  Json doc = vistos[0]->doc;
  EXPECT_EQ(doc["format"]["filename"], "file:" + fs::absolute(v).string());
  doc["format"].erase("filename");
  EXPECT_EQ(doc, sonda_propia(v));
  EXPECT_EQ(herramientas::cargar(vistos[0]->texto), vistos[0]->doc);
  EXPECT_EQ(s, vistos[0]->doc);
  EXPECT_EQ(t, medios::tec_de(sonda_propia(v), v.string()));
}

TEST(Sondeo, UnArchivoCambiadoSeSondeaDeNuevo) {
  prueba::Carpeta c;
  const fs::path v = copia(c, "b.mp4");
  ASSERT_TRUE(medios::sondeo(v.string()));
  const long long antes = medios::sondeos_corridos();
  struct utimbuf t {1700000000, 1700000000};
  ASSERT_EQ(::utime(v.c_str(), &t), 0);
  ASSERT_TRUE(medios::sondeo(v.string()));
  ASSERT_TRUE(medios::sondeo(v.string()));
  EXPECT_EQ(medios::sondeos_corridos() - antes, 1);
}

TEST(Sondeo, SinRespuestaUtilNadaSeGuarda) {
  prueba::Carpeta c;
  prueba::escribir(c / "roto.mp4", "no es un video");
  const long long antes = medios::sondeos_corridos();
  EXPECT_FALSE(medios::sondeo((c / "roto.mp4").string()));
  EXPECT_FALSE(medios::sondeo((c / "roto.mp4").string()));
  EXPECT_EQ(medios::sondeos_corridos() - antes, 2);
  // What cannot be examined is never probed; the readers report it as before.
  EXPECT_FALSE(medios::sondeo((c / "no_esta.mp4").string()));
  EXPECT_EQ(medios::sondeos_corridos() - antes, 2);
  EXPECT_TRUE(medios::tec((c / "roto.mp4").string()).is_null());
  EXPECT_TRUE(medios::tec((c / "no_esta.mp4").string()).is_null());
}

TEST(Sondeo, UnaRespuestaMasLentaQueElLimiteDelQuePreguntaNoLeSirve) {
  prueba::Carpeta c;
  const fs::path v = copia(c, "c.mp4");
  ASSERT_TRUE(medios::sondeo(v.string()));
  EXPECT_FALSE(medios::sondeo(v.string(), 0.0));
  EXPECT_TRUE(medios::sondeo(v.string(), 30.0));
}

TEST(Sondeo, AdelantadosEnVariosHilosSirvenDespues) {
  prueba::Carpeta c;
  std::vector<std::string> rutas;
  for (const char* n : {"d1.mp4", "d2.mp4", "d3.mp4"}) rutas.push_back(copia(c, n).string());
  prueba::escribir(c / "roto.mp4", "x");
  rutas.push_back((c / "roto.mp4").string());
  const long long antes = medios::sondeos_corridos();
  medios::adelantar_sondeos(rutas, 4);
  EXPECT_EQ(medios::sondeos_corridos() - antes, 4);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(medios::sondeo(rutas[i]));
  EXPECT_EQ(medios::sondeos_corridos() - antes, 4);
  medios::adelantar_sondeos({}, 4);
}

}  // namespace
