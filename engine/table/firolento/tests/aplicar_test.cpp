// The marked pieces in the cut's rows, with a measure that counts its calls: a piece whose file is
// gone, a piece in place of its file's rows and discards, the overlap and confidence bounds of an
// angle, the stretch an angle widens to, and which pairs are measured at all.
#include <gtest/gtest.h>

#include <csignal>

#include "plataforma/interrupcion.h"
#include "prueba.h"

namespace firolento {
namespace {

using prueba_f::Proyecto;

Json clip(const std::string& vf, bool habla = false, const std::string& tipo = "ceremony", double puntos = 6.0) {
  return {{"video_file", vf}, {"scene_type", tipo}, {"score", puntos}, {"is_speech", habla}, {"reason", "motor"},
          {"clip_width", 1280}, {"clip_height", 720}, {"video_rotation", 0}};
}
std::pair<Json, Json> fila(const std::string& vf, double a, double b, bool habla = false) {
  return {clip(vf, habla), Json{{"start", a}, {"end", b}}};
}
Json descarte(const std::string& vf, double a, double b) {
  return {{"video_file", vf}, {"start", a}, {"end", b}, {"reason", "ventana_mala"}};
}

// One call to the measure, with its arguments as `aplicar` gave them.
struct Medida {
  std::string ref, tgt;
  double ref_ini, tgt_ini, dur;
};

// Each test starts with m.mp4 on camera A, covering [1000, 1030] of the day clock. The expected
// overlaps and offsets below are worked out from that stretch.
class Aplicar : public ::testing::Test {
 protected:
  void SetUp() override {
    p.video("m.mp4", "A", 1000.0, 30.0);
  }
  std::string r(const std::string& n) const { return p.ruta(n); }
  // One record whose pieces are all marked as chosen by the user, in the order given.
  Json registro(std::initializer_list<std::string> piezas, const std::string& id = "m1") const {
    Json ps = Json::array();
    for (const auto& n : piezas) ps.push_back({{"video_file", r(n)}, {"por", "usuario"}});
    return Json::array({{{"id", id}, {"ts", 1}, {"piezas", ps}}});
  }
  // Runs `aplicar` with a measure that logs its arguments and answers with the fixed confidence
  // `conf`. Without a value the measure stays an empty function, which turns the search for angles
  // off.
  Aplicado correr(const Filas& filas, const Json& lista, Json& descartes, std::optional<double> conf = 1.0) {
    Medir medir;
    if (conf)
      medir = [this, conf](const std::string& ref, double ri, const std::string& tgt, double ti, double dur) {
        medidas.push_back({ref, tgt, ri, ti, dur});
        return Json{{"offset", 0.0}, {"confianza", *conf}, {"metodo", "audio_ventanas"}};
      };
    return aplicar(filas, lista, p.fa, descartes, [this](const std::string& c, const Json& campos) {
      avisos.push_back(Json{{"codigo", c}, {"campos", campos}});
    }, medir);
  }

  Proyecto p;
  std::vector<Medida> medidas;
  std::vector<Json> avisos;
};

TEST_F(Aplicar, UnaPiezaEnteraEnLugarDeSusFilasYDescartes) {
  p.video("gone.mp4", "A", 1030.0, 30.0);
  // The analysis row stays while the file goes, so the piece is refused for what is on disk.
  fs::remove(r("gone.mp4"));
  const Filas filas = {fila(r("m.mp4"), 1, 4), fila(r("gone.mp4"), 2, 3), fila(r("m.mp4"), 6, 9), fila(r("m.mp4"), 12, 15)};
  Json descartes = Json::array({descarte(r("m.mp4"), 4, 6), descarte(r("gone.mp4"), 1, 2), descarte(r("m.mp4"), 9, 12)});
  const Aplicado a = correr(filas, registro({"gone.mp4", "m.mp4"}), descartes);
  ASSERT_EQ(avisos.size(), 1u);
  // The notice carries the bare file name, not the full path.
  EXPECT_EQ(avisos[0], Json({{"codigo", "discurso_pieza_falta"}, {"campos", {{"archivo", "gone.mp4"}}}}));
  ASSERT_EQ(a.filas.size(), 2u);
  EXPECT_EQ(a.filas[0], fila(r("gone.mp4"), 2, 3)) << "the missing file's rows stay as the engine left them";
  // The three rows of m.mp4 become one row over its whole 30 s, placed after the rows that were
  // kept. The score is null and the engine's reason gives way to the user's.
  EXPECT_EQ(a.filas[1].first, Json({{"video_file", r("m.mp4")}, {"scene_type", "speech"}, {"is_speech", true}, {"reason", "discurso_usuario"},
                                    {"score", nullptr}, {"video_rotation", 0}, {"clip_width", 1280}, {"clip_height", 720}}));
  EXPECT_EQ(a.filas[1].second, Json({{"start", 0.0}, {"end", 30.0}, {"reason", "full_speech"}, {"discurso_usuario", "m1"}}));
  // Both discards of m.mp4 go with its rows, while the one of the missing file stays.
  EXPECT_EQ(descartes, Json::array({descarte(r("gone.mp4"), 1, 2)}));
  EXPECT_EQ(filas.size(), 4u);
  EXPECT_TRUE(a.angulos.empty());
}

// A directory, a dangling link, a zero length, an image and a path without an analysis row are
// each refused with a notice, in record order. The link to a real file goes in under its own path.
TEST_F(Aplicar, PiezasQueNoPuedenEntrar) {
  p.video("dir.mp4", "A", 1100.0, 30.0);
  fs::remove(r("dir.mp4"));
  fs::create_directories(r("dir.mp4"));
  p.video("enlace.mp4", "A", 1200.0, 30.0);
  fs::remove(r("enlace.mp4"));
  fs::create_symlink(r("m.mp4"), r("enlace.mp4"));
  p.video("roto.mp4", "A", 1300.0, 30.0);
  fs::remove(r("roto.mp4"));
  fs::create_symlink(r("nada"), r("roto.mp4"));
  p.video("cero.mp4", "A", 1400.0, 0.0);
  p.fa[r("foto.jpg")] = {{"type", "image"}};
  p.c.escribir("cams/foto.jpg", "x");
  Json descartes = Json::array();
  const Aplicado a = correr({}, registro({"dir.mp4", "enlace.mp4", "roto.mp4", "cero.mp4", "foto.jpg", "nunca.mp4"}), descartes, std::nullopt);
  std::vector<std::string> faltan;
  for (const Json& x : avisos) faltan.push_back(x["campos"]["archivo"]);
  // enlace.mp4 is absent from the list because its link leads to a regular file.
  EXPECT_EQ(faltan, (std::vector<std::string>{"dir.mp4", "roto.mp4", "cero.mp4", "foto.jpg", "nunca.mp4"}));
  ASSERT_EQ(a.filas.size(), 1u) << "a link to a file is the file";
  EXPECT_EQ(a.filas[0].first["video_file"], r("enlace.mp4"));
  EXPECT_EQ(a.sin_angulo, Json::array());
}

// Both limits are inclusive. m.mp4 ends at 1030, so a start at 1025.1 leaves 4.9 s and is not even
// measured, while 1025.0 leaves exactly 5.0 s. A confidence of 0.4996 fails although it is
// reported rounded as 0.5, so the comparison must use the unrounded value.
TEST_F(Aplicar, BordesDeSolapeYConfianza) {
  struct Caso {
    std::string nombre;
    double inicio_o;
    double conf;
    bool medido, angulo;
    Json sync;  // sin_angulo's confidence, when listed
  };
  const std::vector<Caso> casos = {
      {"overlap 4.9 s", 1025.1, 1.0, false, false, nullptr},
      {"overlap 5.0 s, confidence 0.5", 1025.0, 0.5, true, true, nullptr},
      {"overlap 5.0 s, confidence 0.4996", 1025.0, 0.4996, true, false, 0.5},
  };
  for (const auto& c : casos) {
    // The analysis is rebuilt for each case, since o.mp4 changes its start time.
    p.fa = Json::object();
    p.video("m.mp4", "A", 1000.0, 30.0);
    p.video("o.mp4", "B", c.inicio_o, 10.0);
    medidas.clear();
    const Filas filas = {fila(r("o.mp4"), 1, 3)};
    Json descartes = Json::array({descarte(r("o.mp4"), 3, 4)});
    const Aplicado a = correr(filas, registro({"m.mp4"}), descartes, c.conf);
    EXPECT_EQ(medidas.size(), c.medido ? 1u : 0u) << c.nombre;
    EXPECT_EQ(a.angulos.count(r("o.mp4")), c.angulo ? 1u : 0u) << c.nombre;
    if (c.sync.is_null()) {
      EXPECT_EQ(a.sin_angulo, Json::array()) << c.nombre;
    } else {
      EXPECT_EQ(a.sin_angulo, Json::array({{{"video_file", r("o.mp4")}, {"sync_confianza", c.sync}}})) << c.nombre;
    }
    // A file that does not become an angle keeps its rows and discards as they were.
    if (!c.angulo) {
      EXPECT_EQ(a.filas[0], fila(r("o.mp4"), 1, 3)) << c.nombre;
      EXPECT_EQ(descartes.size(), 1u) << c.nombre;
      continue;
    }
    const Medida& m = medidas[0];
    EXPECT_EQ(m.ref, r("m.mp4"));
    EXPECT_EQ(m.tgt, r("o.mp4"));
    // The overlap starts at 1025, which is 25 s into m.mp4 and 0 s into o.mp4, and lasts until
    // 1030.
    EXPECT_DOUBLE_EQ(m.ref_ini, 25.0);
    EXPECT_DOUBLE_EQ(m.tgt_ini, 0.0);
    EXPECT_DOUBLE_EQ(m.dur, 5.0);
    // The old row [1, 3] of o.mp4 lies inside the angle's [0, 5] and is replaced, which leaves the
    // piece and the angle.
    ASSERT_EQ(a.filas.size(), 2u) << c.nombre;
    EXPECT_EQ(a.filas[1].first["reason"], "discurso_angulo");
    EXPECT_EQ(a.filas[1].second, Json({{"start", 0.0}, {"end", 5.0}, {"reason", "full_speech"}, {"discurso_usuario", "m1"}}));
  }
}

// The row [30, 38] crosses the end of the overlap [5, 35], so the angle grows to [5, 38] and takes
// that row's place. The row [1, 3] ends before the overlap and stays.
TEST_F(Aplicar, ElAnguloSeEnsanchaAUnaFilaQueSobresale) {
  p.video("o.mp4", "B", 995.0, 40.0);  // overlap [1000, 1030]: [5, 35] of o
  p.video("otro.mp4", "C", 2000.0, 10.0);
  const Filas filas = {fila(r("o.mp4"), 1, 3), {clip(r("o.mp4"), false, "toast", 7.5), Json{{"start", 30.0}, {"end", 38.0}}},
                       fila(r("otro.mp4"), 1, 2)};
  Json descartes = Json::array({descarte(r("o.mp4"), 36, 37), descarte(r("o.mp4"), 3, 6), descarte(r("otro.mp4"), 2, 3)});
  const Aplicado a = correr(filas, registro({"m.mp4"}), descartes);
  ASSERT_EQ(a.filas.size(), 4u);
  EXPECT_EQ(a.filas[0], fila(r("o.mp4"), 1, 3));
  EXPECT_EQ(a.filas[1], fila(r("otro.mp4"), 1, 2));
  EXPECT_EQ(a.filas[2].first["reason"], "discurso_usuario");
  // Unlike a marked piece, the angle keeps the scene type and score of a row it replaces: "toast"
  // and 7.5, from the row [30, 38].
  EXPECT_EQ(a.filas[3].first, Json({{"video_rotation", 0}, {"clip_width", 1280}, {"clip_height", 720}, {"scene_type", "toast"}, {"score", 7.5},
                                    {"video_file", r("o.mp4")}, {"is_speech", true}, {"reason", "discurso_angulo"}}));
  EXPECT_EQ(a.filas[3].second, Json({{"start", 5.0}, {"end", 38.0}, {"reason", "full_speech"}, {"discurso_usuario", "m1"}}));
  // [36, 37] is inside [5, 38] and goes; [3, 6] starts before 5 and stays.
  EXPECT_EQ(descartes, Json::array({descarte(r("o.mp4"), 3, 6), descarte(r("otro.mp4"), 2, 3)}))
      << "inside the widened stretch goes, one that starts before it stays";
  EXPECT_EQ(a.angulos, std::set<std::string>{r("o.mp4")});
  ASSERT_EQ(medidas.size(), 1u);
  // The audio is measured over the plain overlap, 30 s from second 5, not over the widened
  // stretch.
  EXPECT_DOUBLE_EQ(medidas[0].tgt_ini, 5.0);
  EXPECT_DOUBLE_EQ(medidas[0].dur, 30.0);
}

// o.mp4 covers [1020, 1040], 10 s over each piece, yet it is measured against the first piece
// alone. The other files drop out before any measure: same camera, already speech, no start time,
// or no overlap.
TEST_F(Aplicar, QueParesSeMiden) {
  p.video("m2.mp4", "A", 1030.0, 30.0);       // the chain's next piece
  p.video("o.mp4", "B", 1020.0, 20.0);        // over both pieces
  p.video("a_lado.mp4", "A", 1005.0, 20.0);   // same camera
  p.video("habla.mp4", "C", 1000.0, 30.0);    // already speech
  p.video("sin_hora.mp4", "D", std::nullopt, 30.0);
  p.video("lejos.mp4", "B", 3000.0, 30.0);
  const Filas filas = {fila(r("habla.mp4"), 0, 30, true)};
  Json descartes = Json::array();
  const Aplicado a = correr(filas, registro({"m.mp4", "m2.mp4"}), descartes);
  ASSERT_EQ(medidas.size(), 1u) << "one call per qualifying pair";
  EXPECT_EQ(medidas[0].ref, r("m.mp4"));
  EXPECT_EQ(a.angulos, std::set<std::string>{r("o.mp4")});
  // The rows are the existing speech, the two pieces and then the angle.
  ASSERT_EQ(a.filas.size(), 4u);
  EXPECT_EQ(a.filas[3].second, Json({{"start", 0.0}, {"end", 10.0}, {"reason", "full_speech"}, {"discurso_usuario", "m1"}}))
      << "only over the first piece's overlap";

  medidas.clear();
  avisos.clear();
  // The same input without a measure gives the speech row and the two pieces, and lists no file as
  // lacking an angle.
  const Aplicado sin = correr(filas, registro({"m.mp4", "m2.mp4"}), descartes, std::nullopt);
  EXPECT_TRUE(sin.angulos.empty());
  EXPECT_EQ(sin.sin_angulo, Json::array());
  EXPECT_EQ(sin.filas.size(), 3u);
}

// An ordinary error in one measure counts as confidence 0 for that file, and the next file is
// still measured.
TEST_F(Aplicar, UnaMedidaQueFallaNoParaElCorte) {
  p.video("o.mp4", "B", 1000.0, 30.0);
  p.video("o2.mp4", "C", 1000.0, 30.0);
  Json descartes = Json::array();
  int llamadas = 0;
  const Medir falla = [&](const std::string&, double, const std::string& tgt, double, double) -> Json {
    ++llamadas;
    if (tgt == r("o.mp4")) throw std::runtime_error("disco desconectado");
    return Json{{"confianza", 0.9}};
  };
  const Aplicado a = aplicar({}, registro({"m.mp4"}), p.fa, descartes, {}, falla);
  EXPECT_EQ(llamadas, 2);
  // The failed file is listed with 0.0, the same way as one whose audio does not agree.
  EXPECT_EQ(a.sin_angulo, Json::array({{{"video_file", r("o.mp4")}, {"sync_confianza", 0.0}}}));
  EXPECT_EQ(a.angulos, std::set<std::string>{r("o2.mp4")});

  // An interruption has to leave `aplicar`; taken as a failed measure, it would let the cut go on
  // after the request to stop.
  const Medir pausa = [](const std::string&, double, const std::string&, double, double) -> Json {
    throw plataforma::Interrupcion(SIGTERM);
  };
  EXPECT_THROW(aplicar({}, registro({"m.mp4"}), p.fa, descartes, {}, pausa), plataforma::Interrupcion);
}

}  // namespace
}  // namespace firolento
