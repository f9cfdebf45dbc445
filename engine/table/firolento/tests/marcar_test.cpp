// Marking by hand: one record per chain, chains that join records, ids minted within one
// millisecond, idempotence, the project-video check and the order of a record's pieces.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "proyecto/actualizar.h"

#include "prueba.h"

namespace firolento {
namespace {

using prueba_f::Proyecto;

// The fixture replaces the shared clock with one that the tests set by hand, so ids and stamps can
// be compared as literals.
class Marcar : public ::testing::Test {
 protected:
  void SetUp() override {
    guardado_ = reloj_ms();
    // The clock reads `ahora_` at each call, so a test moves time by assigning to that field.
    reloj_ms() = [this] { return ahora_; };
    // Camera A: three glued files (one chain), then one far later; camera B: one file.
    p.video("a1.mp4", "A", 1000.0, 10.0);
    // a1 ends at 1010.0 and a2 at 1020.5, so both gaps in the chain are 0.5, under the 1.5 limit
    // for glued files.
    p.video("a2.mp4", "A", 1010.5, 10.0);
    p.video("a3.mp4", "A", 1021.0, 10.0);
    p.video("a9.mp4", "A", 2000.0, 10.0);
    // b1 overlaps the A files in time but is from another camera, so it gets a record of its own.
    p.video("b1.mp4", "B", 1005.0, 30.0);
  }
  // The clock outlives the fixture and its lambda holds `this`, so leaving it in place would make
  // a later call read a destroyed object.
  void TearDown() override { reloj_ms() = guardado_; }
  std::string r(const std::string& n) const { return p.ruta(n); }
  std::vector<std::string> archivos_de(const Json& registro) const {
    std::vector<std::string> v;
    for (const Json& x : registro["piezas"]) v.push_back(fs::path(x["video_file"].get<std::string>()).filename().string());
    return v;
  }

  Proyecto p;
  // Milliseconds: a new id is "m" followed by this number, and `ts` is the same time in whole
  // seconds, 1718000000.
  std::int64_t ahora_ = 1718000000123;
  std::function<std::int64_t()> guardado_;
};

using V = std::vector<std::string>;

// Both chosen files belong to one chain, so they must end in one record, with a1 brought in by the
// walk back from a2.
TEST_F(Marcar, UnaCadenaDeTresEsUnRegistroYDosSumados) {
  const Marcado m = marcar(p.d(), {r("a2.mp4"), r("a3.mp4")});
  ASSERT_EQ(m.lista.size(), 1u);
  EXPECT_EQ(m.lista[0]["id"], "m1718000000123");
  EXPECT_EQ(m.lista[0]["ts"], 1718000000);
  EXPECT_EQ(m.lista[0]["piezas"], Json::array({{{"video_file", r("a1.mp4")}, {"por", "continua"}, {"regla", "pegado"},
                                                {"hueco_s", 0.5}, {"antes", true}},
                                               {{"video_file", r("a2.mp4")}, {"por", "usuario"}},
                                               {{"video_file", r("a3.mp4")}, {"por", "continua"}, {"regla", "pegado"}, {"hueco_s", 0.5}}}));
  EXPECT_EQ(m.cambiados, Json::array({"m1718000000123"}));
  // `sumados` reports the pieces that the chain added, each with its record's id, and leaves out
  // a2, which was chosen by hand.
  EXPECT_EQ(m.sumados, Json::array({{{"id", "m1718000000123"}, {"video_file", r("a1.mp4")}, {"regla", "pegado"}, {"hueco_s", 0.5}},
                                    {{"id", "m1718000000123"}, {"video_file", r("a3.mp4")}, {"regla", "pegado"}, {"hueco_s", 0.5}}}))
      << "a3, chosen after the video it continues, stays a continuing piece";
  EXPECT_EQ(leer(p.d()), m.lista);

  // Again: nothing to do, nothing written.
  const std::string antes = p.archivo();
  struct stat st0{};
  ::stat((p.d() / ARCHIVO).c_str(), &st0);
  // The clock moves on so that a newly minted id or stamp would show up as a difference.
  ahora_ += 5000;
  // a1 is already in the record as a continuing piece, and choosing it now does not turn it into a
  // `usuario` piece.
  const Marcado otra = marcar(p.d(), {r("a1.mp4")});
  EXPECT_EQ(otra.cambiados, Json::array());
  EXPECT_EQ(otra.sumados, Json::array());
  EXPECT_EQ(otra.lista, m.lista);
  struct stat st1{};
  ::stat((p.d() / ARCHIVO).c_str(), &st1);
  // Equal text alone would not prove that nothing was written, since a new file with the same
  // content has the same text. The inode shows a replacement.
  EXPECT_EQ(st0.st_ino, st1.st_ino) << "not replaced";
  EXPECT_EQ(p.archivo(), antes);
}

TEST_F(Marcar, UnaCadenaQueTocaDosRegistrosLosUne) {
  // Two records made by hand, one on each side of a2, then a2 marked.
  poner(p.d(), Json::parse(R"([{"id": "x", "piezas": [")" + r("a1.mp4") + R"("]},
                               {"id": "y", "piezas": [")" + r("a3.mp4") + R"("]}])"));
  const Json antes = leer(p.d());
  const Marcado m = marcar(p.d(), {r("a2.mp4")});
  ASSERT_EQ(m.lista.size(), 1u);
  // The first record touched survives with its id and its stamp, and takes in the pieces of the
  // other.
  EXPECT_EQ(m.lista[0]["id"], "x");
  EXPECT_EQ(m.lista[0]["ts"], antes[0]["ts"]);
  EXPECT_EQ(archivos_de(m.lista[0]), (V{"a1.mp4", "a2.mp4", "a3.mp4"}));
  // y is listed although it no longer exists, because its disappearance is a change too.
  EXPECT_EQ(m.cambiados, Json::array({"x", "y"}));
  EXPECT_EQ(m.sumados, Json::array()) << "every continuing piece was marked before";
  // The pieces that were in a record keep theirs; a1, the first chosen piece, leaves no `antes`.
  EXPECT_EQ(m.lista[0]["piezas"][0], Json({{"video_file", r("a1.mp4")}, {"por", "usuario"}}));
  EXPECT_EQ(m.lista[0]["piezas"][2], Json({{"video_file", r("a3.mp4")}, {"por", "usuario"}}));
}

TEST_F(Marcar, IdsDelMismoMilisegundo) {
  const Marcado m = marcar(p.d(), {r("a9.mp4"), r("b1.mp4")});
  ASSERT_EQ(m.lista.size(), 2u);
  EXPECT_EQ(m.lista[0]["id"], "m1718000000123");
  // Both chains are marked at the same clock value, so the second id takes the next free number.
  // The stamp stays in the same second.
  EXPECT_EQ(m.lista[1]["id"], "m1718000000124");
  EXPECT_EQ(m.lista[1]["ts"], 1718000000);
  ahora_ = 1718000000999;
  poner(p.d(), Json::parse(R"([{"id": "m1718000001000", "piezas": [")" + r("a1.mp4") + R"("]}])"));
  // No id is minted here: the chain a1 to a3 already has a record through a1, and that record's id
  // is kept. With the two from before, that makes three.
  const Marcado n = marcar(p.d(), {r("a2.mp4"), r("a3.mp4")});
  EXPECT_EQ(n.cambiados, Json::array({"m1718000001000"})) << "joined into the record holding a1";
  ASSERT_EQ(n.lista.size(), 3u);
  // Marking no files returns the records as they are.
  const Marcado o = marcar(p.d(), {});
  EXPECT_EQ(o.lista, n.lista);
  EXPECT_EQ(o.cambiados, Json::array());
}

// Paths must match a key of the analysis exactly: other letter case, a trailing slash or a
// relative path is refused. A video known from the queue or the provisional list gets
// `SinAnalizar` instead of `Invalido`, so a caller can tell "not yet" from "not a video here".
TEST_F(Marcar, RutasQueNoSonVideosDelProyecto) {
  p.fa[(p.d() / "foto.jpg").string()] = {{"type", "image"}};
  p.guardar_fa();
  p.json("cola_meta.json", {{r("nuevo.mp4"), {{"duration", 3.0}}}});
  p.json("provisorios.json", {{r("medio.mp4"), Json::object()}});
  p.c.escribir(ARCHIVO, R"({"discursos": []})");
  const std::string antes = p.archivo();
  struct Caso {
    std::string ruta;
    bool sin_analizar;
  };
  const std::vector<Caso> casos = {
      {r("nuevo.mp4"), true},
      {r("medio.mp4"), true},
      {r("A1.MP4"), false},
      {r("a1.mp4") + "/", false},
      {"cams/a1.mp4", false},
      {(p.d() / "foto.jpg").string(), false},
      {"", false},
  };
  for (const auto& c : casos) {
    try {
      // A good file goes first, so the check on the saved text also proves that one bad path stops
      // the whole call before anything is written.
      marcar(p.d(), {r("a9.mp4"), c.ruta});
      ADD_FAILURE() << c.ruta;
    } catch (const SinAnalizar& e) {
      EXPECT_TRUE(c.sin_analizar) << c.ruta;
      EXPECT_EQ(std::string(e.what()), c.ruta);
    } catch (const Invalido& e) {
      EXPECT_FALSE(c.sin_analizar) << c.ruta;
      EXPECT_EQ(std::string(e.what()), c.ruta);
    }
    EXPECT_EQ(p.archivo(), antes) << c.ruta;
  }
  EXPECT_THROW(_es_video(p.fa, Json(r("nuevo.mp4"))), Invalido) << "without the folder, the queue is not asked";
  EXPECT_THROW(_es_video(p.fa, Json(3), p.d()), Invalido);
  EXPECT_NO_THROW(_es_video(p.fa, Json(r("a1.mp4"))));

  fs::remove(p.d() / "footage_analysis.json");
  try {
    marcar(p.d(), {r("a1.mp4")});
    ADD_FAILURE();
  } catch (const SinAnalizar& e) {
    // Without the analysis no path can be checked, so the error names the missing file and not the
    // video.
    EXPECT_EQ(std::string(e.what()), "footage_analysis.json");
  }
}

TEST_F(Marcar, UnArchivoIlegibleNoSeToca) {
  // An empty file is not an empty list of records. Taking it for one would let the next save
  // replace whatever the file should have held.
  p.c.escribir(ARCHIVO, "");
  EXPECT_THROW(marcar(p.d(), {r("a1.mp4")}), Ilegible);
  EXPECT_EQ(p.archivo(), "");
  // Even an empty list of changes is refused here, though on a project without the file the same
  // call creates it.
  EXPECT_THROW(poner(p.d(), Json::array()), Ilegible);
  EXPECT_EQ(p.archivo(), "");
}

TEST_F(Marcar, SoloUnNoEsNegacion) {
  // Just the explicit false negates a file; true and null leave it free to join.
  p.json("speech_overrides.json", {{"version", 1}, {"files", {{r("a1.mp4"), true}, {r("a3.mp4"), false}, {r("a9.mp4"), nullptr}}}});
  const Contexto c = _contexto(p.d());
  EXPECT_EQ(c.negados, std::set<std::string>{r("a3.mp4")});
  const Marcado m = marcar(p.d(), {r("a2.mp4")});
  EXPECT_EQ(archivos_de(m.lista[0]), (V{"a1.mp4", "a2.mp4"}));
  p.c.escribir("speech_overrides.json", "{roto");
  // Broken overrides count as no negations, whereas an unreadable records file stops the call.
  EXPECT_TRUE(_contexto(p.d()).negados.empty());
}

// Another writer holding the records' update lock: marking waits for it and keeps its record;
// reading does not wait.
TEST_F(Marcar, EsperaAlOtroEscritorYNoPierdeSuRegistro) {
  std::atomic<bool> dentro{false}, soltado{false};
  const Json ajeno = Json::parse(R"([{"id": "otro", "ts": 1, "piezas": [{"video_file": ")" + r("b1.mp4") + R"(", "por": "usuario"}]}])");
  std::thread otro([&] {
    proyecto::con_cerrojo(p.d() / ARCHIVO, [&] {
      dentro = true;
      // The pause leaves time for the read below to run while the lock is still held and nothing
      // has been saved.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      guardar(p.d(), ajeno);
      // The flag is set inside the locked section, so seeing it false means that the lock has not
      // been released.
      soltado = true;
    });
  });
  while (!dentro) std::this_thread::yield();
  EXPECT_EQ(leer(p.d()), Json::array());
  EXPECT_FALSE(soltado) << "read while the other writer held the lock";
  // Marking has to read the records after it gets the lock. A list read earlier would be empty,
  // and saving it would erase the other writer's record.
  const Marcado m = marcar(p.d(), {r("a9.mp4")});
  // The join comes before the `ASSERT`, which returns from the test on failure; destroying a
  // thread that was not joined ends the process.
  otro.join();
  ASSERT_EQ(m.lista.size(), 2u) << m.lista.dump();
  EXPECT_EQ(m.lista[0], ajeno[0]);
  EXPECT_EQ(leer(p.d()), m.lista);
}

// Files without a known start, or unknown to the analysis, go first, and ties are settled by path.
// Thus y precedes z, both at 1010.5, and fuera precedes sin_hora, although both pairs were given
// the other way round.
TEST_F(Marcar, OrdenDeLasPiezas) {
  p.video("sin_hora.mp4", "C", std::nullopt, 5.0);
  p.video("z.mp4", "C", 1010.5, 5.0);
  p.video("y.mp4", "C", 1010.5, 5.0);
  const Json piezas = Json::array({{{"video_file", r("a3.mp4")}}, {{"video_file", r("z.mp4")}}, {{"video_file", r("y.mp4")}},
                                   {{"video_file", r("sin_hora.mp4")}}, {{"video_file", r("a1.mp4")}}, {{"video_file", r("fuera.mp4")}}});
  V orden;
  for (const Json& x : _orden(p.fa, piezas)) orden.push_back(fs::path(x["video_file"].get<std::string>()).filename().string());
  EXPECT_EQ(orden, (V{"fuera.mp4", "sin_hora.mp4", "a1.mp4", "y.mp4", "z.mp4", "a3.mp4"}));
}

}  // namespace
}  // namespace firolento
