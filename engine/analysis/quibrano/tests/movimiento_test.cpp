/*
 * Tests the movement samples of a video range together with the memory and the JSON file that keep
 * them. A request is rounded to a key, answered from memory when that key is known, and otherwise
 * measured by decoding. Loading fills the memory from movimiento.json, and saving writes it back
 * only after something new was measured. That state is shared by the whole process, so the fixture
 * resets it before each test.
 */
#include "quibrano/movimiento.h"

#include <cmath>
#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "config/video.h"
#include "plataforma/interrupcion.h"
#include "herramientas/json.h"
#include "perfiles_clips.h"
#include "clips.h"

namespace quibrano {
namespace {

namespace fs = std::filesystem;

fs::path carpeta(const std::string& nombre) { return quibrano_prueba::carpeta_vacia("mov", nombre); }

std::string leer(const fs::path& p) { return quibrano_prueba::leer_texto(p); }

class Movimiento : public ::testing::Test {
 protected:
  void SetUp() override { _mov_reiniciar(); }
};

TEST_F(Movimiento, PanoramicaHorizontalDaDesplazamientoConstante) {
  const std::string v = quibrano_prueba::pan().string();
  MuestrasMov m = muestras_movimiento(v, 0.5, 4.5);
  // The eighth frame falls at 4.14 s and a ninth would be at 4.66, past the end, so eight frames
  // make seven samples.
  ASSERT_EQ(m->size(), 7u);  // frames at 0.5, 1.02, 1.54, …: each step counts from the frame taken
  for (const auto& s : *m) {
    EXPECT_NEAR(std::abs(s[0]), 31.5, 2.5);  // 40 px/s of the source over 0.52 s, ×1.5 at 480 wide
    EXPECT_NEAR(s[1], 0.0, 1.0);
    EXPECT_NEAR(s[2], 0.0, 0.5);
  }
  // Spans are laid out with the nominal step and not the real 0.52 s: 0.5 + 7 × 0.5 = 4.0.
  EXPECT_EQ(tramos_movimiento(*m, 0.5, 0.5), (std::vector<Tramo>{{0.5, 4.0}}));
}

TEST_F(Movimiento, UnaTomaMTSSeMideComoSuMP4) {
  // The same stream in MPEG-TS, its only key frame the first: its times start past 1.4 s, or 600 s.
  const fs::path mp4 = quibrano_prueba::pan();
  // The range starts well after the only key frame, so the reader has to reach 2.0 s correctly
  // whatever time the stream starts at.
  const MuestrasMov ref = muestras_movimiento(mp4.string(), 2.0, 5.5);
  ASSERT_EQ(ref->size(), 6u);
  for (const fs::path& ts :
       {medios_prueba::como_mts(mp4),
        quibrano_prueba::derivado(mp4, {"-c", "copy", "-output_ts_offset", "600", "-f", "mpegts"}, "MTS")}) {
    SCOPED_TRACE(ts.string());
    EXPECT_EQ(*muestras_movimiento(ts.string(), 2.0, 5.5), *ref);
  }
}

TEST_F(Movimiento, ElAcercamientoDaZPositivo) {
  MuestrasMov m = muestras_movimiento(quibrano_prueba::zoom_dentro().string(), 0.5, 3.5);
  ASSERT_GE(m->size(), 5u);
  for (const auto& s : *m) EXPECT_GT(s[2], 2.0);  // about 100 × ln(1.05) per half second
}

TEST_F(Movimiento, LaClaveRedondeadaSirveSinAbrir) {
  const std::string v = quibrano_prueba::pan().string();
  MuestrasMov a = muestras_movimiento(v, 12.34 - 10, 15.0 - 10);
  config::reiniciar_aperturas();
  // Start and end are rounded to two decimals in the key, so 2.341 and 5.004 become 2.34 and 5.0.
  // The same pointer comes back, and the opening count, reset just before, stays at zero.
  MuestrasMov b = muestras_movimiento(v, 12.341 - 10, 15.004 - 10);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(config::aperturas_texto().find("video: 0 "), std::string::npos) << config::aperturas_texto();
  // The step is part of the key. Since a still holds its samples, a new result cannot reuse that
  // address by chance.
  EXPECT_NE(muestras_movimiento(v, 2.34, 5.0, 1.0).get(), a.get());
}

TEST_F(Movimiento, UnaPausaPasaSinGuardarNada) {
  const std::string v = quibrano_prueba::pan().string();
  plataforma::registrar_interrupcion(SIGINT);
  EXPECT_THROW(muestras_movimiento(v, 0.5, 2.5), plataforma::Interrupcion);
  // The interruption stays registered until cleared. The same range then gives its full 3 samples,
  // which shows that the aborted run left no partial or empty entry behind.
  plataforma::limpiar_interrupcion();
  EXPECT_EQ(muestras_movimiento(v, 0.5, 2.5)->size(), 3u);
}

TEST_F(Movimiento, IlegibleOCortoDaListaVacia) {
  const fs::path d = carpeta("ilegible");
  { std::ofstream(d / "malo.mp4") << "no"; }
  EXPECT_TRUE(muestras_movimiento((d / "malo.mp4").string(), 0.0, 2.0)->empty());
  EXPECT_TRUE(muestras_movimiento((d / "falta.mp4").string(), 0.0, 2.0)->empty());
  const std::string v = quibrano_prueba::pan().string();
  // Only the frame at 1.0 fits in 0.3 s with a 0.5 step, and one frame makes no pair. The reversed
  // range below holds none.
  EXPECT_TRUE(muestras_movimiento(v, 1.0, 1.3)->empty());
  EXPECT_TRUE(muestras_movimiento(v, 3.0, 2.0)->empty());
  // Nothing non-empty: a save writes nothing.
  _mov_load(d);
  _mov_save();
  EXPECT_FALSE(fs::exists(d / "movimiento.json"));
}

TEST_F(Movimiento, ArchivoIdaYVuelta) {
  const fs::path d = carpeta("ida");
  {
    // The first key has an extra @ in its name part, so start, end and step must be split off from
    // the right. NaN is not standard JSON, yet it has to survive both reading and writing.
    std::ofstream(d / "movimiento.json")
        << R"({"version":1,"muestras":{"user@example.com4|9|5|r0@12.5@20@0.5":[[1.5,-2.0,NaN]],"B|1|2|r0@1.0@2.0@0.5":[[0.1,0.2,0.3]]}})";
  }
  _mov_load(d);
  // A pan measured now joins the loaded entries.
  const std::string v = quibrano_prueba::pan().string();
  // Without a new measurement the save would write nothing.
  muestras_movimiento(v, 1.0, 2.0);
  _mov_save();
  const auto j = herramientas::cargar(leer(d / "movimiento.json"));
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["muestras"].size(), 3u);
  // The key was loaded with 20 and is written with 20.0, so both spellings lead to one entry.
  ASSERT_TRUE(j["muestras"].contains("user@example.com4|9|5|r0@12.5@20.0@0.5"));
  EXPECT_TRUE(std::isnan(j["muestras"]["user@example.com4|9|5|r0@12.5@20.0@0.5"][0][2].get<double>()));
  EXPECT_EQ(leer(d / "movimiento.json").find(' '), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "movimiento.json.tmp"));

  // Loaded back in a fresh process state: 20 and 20.0 name the same entry.
  _mov_reiniciar();
  _mov_load(d);
  // A range not measured before, so the three loaded entries become four and the file is written
  // again.
  muestras_movimiento(v, 1.0, 3.0);
  _mov_save();
  const auto k = herramientas::cargar(leer(d / "movimiento.json"));
  EXPECT_EQ(k["muestras"].size(), 4u);
  EXPECT_TRUE(std::isnan(k["muestras"]["user@example.com4|9|5|r0@12.5@20.0@0.5"][0][2].get<double>()));
  EXPECT_EQ(k["muestras"]["B|1|2|r0@1.0@2.0@0.5"], j["muestras"]["B|1|2|r0@1.0@2.0@0.5"]);
}

TEST_F(Movimiento, OtraVersionSeIgnoraYSeReemplaza) {
  const fs::path d = carpeta("version");
  { std::ofstream(d / "movimiento.json") << R"({"version":2,"muestras":{"A|r0@1@2@0.5":[[1,2,3]]}})"; }
  _mov_load(d);
  muestras_movimiento(quibrano_prueba::pan().string(), 1.0, 2.0);
  _mov_save();
  const auto j = herramientas::cargar(leer(d / "movimiento.json"));
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["muestras"].size(), 1u);
  // Looked up in the spelling a save would use, since the original 1 and 2 would be absent in any
  // case.
  EXPECT_FALSE(j["muestras"].contains("A|r0@1.0@2.0@0.5"));
}

TEST_F(Movimiento, ContenidoMalFormadoFallaTrasLasEntradasPrevias) {
  // After one good entry come, in turn, a key without @, a start that is not a number, and a
  // sample that is not a list.
  for (const char* texto : {R"({"version":1,"muestras":{"A|r0@1@2@0.5":[[1,2,3]],"sinarrobas":[]}})",
                            R"({"version":1,"muestras":{"A|r0@1@2@0.5":[[1,2,3]],"B@x@2@0.5":[]}})",
                            R"({"version":1,"muestras":{"A|r0@1@2@0.5":[[1,2,3]],"B@1@2@0.5":[5]}})"}) {
    _mov_reiniciar();
    const fs::path d = carpeta("mal");
    { std::ofstream(d / "movimiento.json") << texto; }
    EXPECT_ANY_THROW(_mov_load(d)) << texto;
    _mov_save();  // the earlier entry is in memory but nothing new was measured
    // The file keeps its exact text, so a failed load does not cost the user its contents.
    EXPECT_EQ(leer(d / "movimiento.json"), texto);
  }
}

}  // namespace
}  // namespace quibrano
