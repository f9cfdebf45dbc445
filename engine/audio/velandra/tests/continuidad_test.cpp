// Continuity across file cuts on scripted neighbours: the decode cache of the checks, passing
// clips to the neighbouring file, and the anchoring of a file from its closed neighbour with
// every restore and merge branch.
#include "velandra/continuidad.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "prueba/carpeta.h"
#include "velandra/fina_vecinos.h"

namespace velandra {
namespace {

using herramientas::Json;

// Two entries go into the cache per check, one for the clip and one for the file, so its four
// places hold two unrelated checks. The scripted reader logs each decode in `leidos`, which is how
// a cache hit shows: the path is missing from the log.
TEST(ConfirmarContinuidad, CacheDeCuatroYFallosRecordados) {
  std::vector<std::string> leidos;
  std::vector<double> posiciones;
  Vecinos v;
  v.leer_grabadora = [&](const std::string& r) -> std::optional<Muestras> {
    leidos.push_back(r);
    if (r == "/roto.wav") return std::nullopt;
    return Muestras(4, 0.1f);
  };
  // The scripted measurement hands back the position it was asked for, so the result proves which
  // position reached it, and `posiciones` proves whether it ran at all.
  v.medir_clip = [&](Vista, Vista, double pos) {
    posiciones.push_back(pos);
    return Json{{"pos_s", pos}, {"ok", true}, {"motivo", ""}};
  };
  const Vecinos todos = con_reales(v);

  // A failed decode gives a null position, not the 3.0 that was asked for, so a caller must look
  // at `ok` before reading `pos_s` as a number.
  const Json fallo = {{"pos_s", nullptr}, {"ok", false}, {"motivo", "ffmpeg no pudo leer el audio"}};
  CacheContinuidad cache;
  EXPECT_EQ(confirmar_continuidad(todos, "/roto.wav", "/c1.mp4", 3.0, &cache), fallo);
  EXPECT_EQ(confirmar_continuidad(todos, "/roto.wav", "/c1.mp4", 3.0, &cache), fallo);
  EXPECT_EQ(leidos, (std::vector<std::string>{"/c1.mp4", "/roto.wav"}));  // the failure stays cached
  // With one side unreadable the check ends before measuring; both calls above leave this list
  // empty.
  EXPECT_TRUE(posiciones.empty());

  // A negative position is valid: the clip began 12.5 s before the file did. This check adds
  // /c2.mp4 and /g.wav to the two entries already held, which fills the cache.
  EXPECT_EQ(confirmar_continuidad(todos, "/g.wav", "/c2.mp4", -12.5, &cache)["pos_s"], -12.5);
  EXPECT_EQ(posiciones, (std::vector<double>{-12.5}));
  EXPECT_EQ(cache.entradas(), 4u);
  confirmar_continuidad(todos, "/g.wav", "/c3.mp4", 1.0, &cache);  // the oldest (/c1.mp4) leaves
  EXPECT_EQ(cache.entradas(), 4u);
  EXPECT_FALSE(cache.contiene("/c1.mp4"));
  EXPECT_TRUE(cache.contiene("/roto.wav"));

  // Two identical calls with two decodes each give the four reads expected below; a cache kept
  // between calls would leave two.
  leidos.clear();
  confirmar_continuidad(todos, "/g.wav", "/c2.mp4", 1.0);
  confirmar_continuidad(todos, "/g.wav", "/c2.mp4", 1.0);
  EXPECT_EQ(leidos.size(), 4u);  // without a cache every call decodes
}

// Builds a closed sync result. A zero drift and an empty clip table leave their keys out
// altogether, so tests can tell a missing key from a zero or empty one.
Json fino(double epoch, Json por_clip = Json::object(), double deriva = 0.0) {
  Json s = {{"estado", "fino"}, {"epoch", epoch}, {"camaras", Json::array()}, {"motivo", ""}};
  if (deriva != 0.0) s["deriva_ppm"] = deriva;
  if (!por_clip.empty()) s["por_clip"] = por_clip;
  return s;
}
Json entrada(double pos, bool ok = true) { return Json{{"pos_s", pos}, {"ok", ok}, {"motivo", ok ? "" : "no"}}; }

// Scripted continuity checks: the result per (file, clip), every check recorded.
struct Pasos {
  std::map<std::pair<std::string, std::string>, Json> resultados;
  std::vector<std::tuple<std::string, std::string, double>> pedidos;
  // The hook captures `this`, so the Pasos object must outlive the Vecinos it returns. The request
  // is recorded before the lookup, and a pair with no script gets an unconfirmed entry at the
  // asked position, so a forgotten script shows up as a refusal.
  Vecinos vecinos() {
    Vecinos v;
    v.confirmar_continuidad = [this](const std::string& dst, const std::string& clip, double pos, CacheContinuidad*) {
      pedidos.emplace_back(dst, clip, pos);
      auto it = resultados.find({dst, clip});
      return it == resultados.end() ? entrada(pos, false) : it->second;
    };
    return v;
  }
};

class PasarClips : public ::testing::Test {
 protected:
  Json fichas = {{"/g/a.wav", Json{{"clase", "voz"}, {"duracion_s", 600.0}}},
                 {"/g/b.wav", Json{{"clase", "voz"}, {"duracion_s", 600.0}}}};
  std::vector<Par> pares = {{"/g/a.wav", "/g/b.wav"}};
  // Clip lengths decide how much of a clip lies on each side of the cut. With x at 590 s of a 600
  // s file, its 20 s run to 610, ten on each side.
  std::map<std::string, double> largo = {{"/c/x.mp4", 20.0}, {"/c/y.mp4", 3.0}, {"/c/z.mp4", 1.2}, {"/c/w.mp4", 20.0}};
  Probados probados;
  CacheContinuidad cache;
  Pasos p;
  // `probados`, `cache` and `p` belong to the fixture, so a second call in the same test sees what
  // the first one tried. That is what the repeat checks rely on.
  bool pasar(Memo* memo = nullptr, const std::set<std::string>* solo = nullptr) {
    return _pasar_clips(con_reales(p.vecinos()), fichas, Json::object(), pares, largo, probados, cache, memo, solo);
  }
};

TEST_F(PasarClips, UnClipQueCruzaElCortePasaConfirmado) {
  // The clip sits at 590 in a, and b starts 600 s later, so the position to check in b is 590 −
  // 600 = −10. What gets stored is the measured −9.9993, with only its reason rewritten. File b
  // gains the clip and a's drift as inherited, but no epoch: a passed clip does not place the
  // file.
  fichas["/g/a.wav"]["sincronia"] = fino(1000.0, {{"/c/x.mp4", entrada(590.0)}}, 12.0);
  Json r = {{"pos_s", -9.9993}, {"ok", true}, {"motivo", ""}, {"tramos", Json::array()}};
  p.resultados[{"/g/b.wav", "/c/x.mp4"}] = r;
  EXPECT_TRUE(pasar());
  ASSERT_EQ(p.pedidos.size(), 1u);
  EXPECT_EQ(std::get<2>(p.pedidos[0]), -10.0);
  r["motivo"] = "continuidad con a.wav, medida";
  EXPECT_EQ(fichas["/g/b.wav"]["sincronia"],
            (Json{{"estado", "aproximado"}, {"epoch", nullptr}, {"por_clip", {{"/c/x.mp4", r}}}, {"deriva_heredada_ppm", 12.0}}));
  // Offered back to a: already its own clip, nothing more to measure.
  EXPECT_EQ(p.pedidos.size(), 1u);
  EXPECT_FALSE(pasar());  // tried once per set
}

// y runs from 598 to 601 and reaches 1 s into b; z runs from 599.5 to 600.7 and reaches 0.7 s; the
// third has no known length. All are turned down before any measurement, and none is marked as
// tried.
TEST_F(PasarClips, SolapesQueNoAlcanzan) {
  fichas["/g/a.wav"]["sincronia"] =
      fino(1000.0, {{"/c/y.mp4", entrada(598.0)}, {"/c/z.mp4", entrada(599.5)}, {"/c/sin_largo.mp4", entrada(590.0)}});
  EXPECT_FALSE(pasar());
  EXPECT_TRUE(p.pedidos.empty());
  EXPECT_TRUE(probados.pares.empty());
}

// The same arithmetic in the other direction: −5 in b is −5 + 600 = 595 in a. File a already has
// its own drift of 7 ppm, so b's 3 ppm is not inherited, and a's state and epoch stay as they were
// while the clip is added.
TEST_F(PasarClips, HaciaAtrasConLaDerivaPropiaSinHeredar) {
  fichas["/g/b.wav"]["sincronia"] = fino(1600.0, {{"/c/w.mp4", entrada(-5.0)}}, 3.0);
  fichas["/g/a.wav"]["sincronia"] = fino(1000.0, Json::object(), 7.0);
  p.resultados[{"/g/a.wav", "/c/w.mp4"}] = entrada(595.0);
  EXPECT_TRUE(pasar());
  ASSERT_EQ(p.pedidos.size(), 1u);
  EXPECT_EQ(std::get<0>(p.pedidos[0]), "/g/a.wav");
  EXPECT_EQ(std::get<2>(p.pedidos[0]), 595.0);
  const Json& s = fichas["/g/a.wav"]["sincronia"];
  EXPECT_EQ(s["estado"], "fino");
  EXPECT_EQ(s["epoch"], 1000.0);
  EXPECT_FALSE(s.contains("deriva_heredada_ppm"));
  EXPECT_EQ(s["por_clip"]["/c/w.mp4"]["motivo"], "continuidad con b.wav, medida");
}

// A refusal is remembered twice, in the tried set by file and clip, and in the memo by file, clip
// and predicted position. The file's record gets no sync at all, not even an empty one.
TEST_F(PasarClips, UnaMedidaQueNoConfirmaNoEscribeYNoSeRepite) {
  fichas["/g/a.wav"]["sincronia"] = fino(1000.0, {{"/c/x.mp4", entrada(590.0)}});
  Memo memo;
  EXPECT_FALSE(pasar(&memo));
  EXPECT_FALSE(fichas["/g/b.wav"].contains("sincronia"));
  EXPECT_EQ(probados.pares.count({"/g/b.wav", "/c/x.mp4"}), 1u);
  EXPECT_EQ(memo.count(memo_clave(std::string("/g/b.wav"), "/c/x.mp4", -10.0)), 1u);
  EXPECT_FALSE(pasar(&memo));
  EXPECT_EQ(p.pedidos.size(), 1u);
}

TEST_F(PasarClips, LaMemoriaDecideSinMedirYSeCopia) {
  // The subtraction 590.0000001 − 600 need not give the very same double as the literal −9.9999999
  // below, so finding the entry depends on a memo key that absorbs such tiny differences.
  fichas["/g/a.wav"]["sincronia"] = fino(1000.0, {{"/c/x.mp4", entrada(590.0000001)}});
  Memo memo;
  memo[memo_clave(std::string("/g/b.wav"), "/c/x.mp4", -9.9999999)] = entrada(-10.0002);
  EXPECT_TRUE(pasar(&memo));
  EXPECT_TRUE(p.pedidos.empty());
  // Changing the written entry must leave the memo's own untouched; a shared value would corrupt
  // later answers.
  fichas["/g/b.wav"]["sincronia"]["por_clip"]["/c/x.mp4"]["pos_s"] = 0.0;
  EXPECT_EQ(memo.begin()->second, entrada(-10.0002));
}

TEST_F(PasarClips, SoloVacioNoPruebaNada) {
  fichas["/g/a.wav"]["sincronia"] = fino(1000.0, {{"/c/x.mp4", entrada(590.0)}});
  // An empty set means that no file may be tried, whereas a null pointer, as in the other tests,
  // sets no limit.
  const std::set<std::string> nada;
  EXPECT_FALSE(pasar(nullptr, &nada));
  EXPECT_TRUE(p.pedidos.empty());
  pares.clear();
  EXPECT_FALSE(pasar());
}

// Three chained voice files of 600 s, their modification times one length apart.
class Encadenar : public ::testing::Test {
 protected:
  // The files are empty because their lengths come from the records. The time is set after
  // writing, since writing would stamp the file with the current time.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const std::string nombre = "ZOOM000" + std::to_string(i + 1) + ".WAV";
      const std::string ruta = (d / nombre).string();
      d.escribir(nombre, "");
      timespec ts[2];
      ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(1761236102 + 600 * i);
      ts[0].tv_nsec = ts[1].tv_nsec = 0;
      ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), ts, 0), 0);
      fichas[ruta] = Json{{"clase", "voz"}, {"duracion_s", 600.0}};
      rutas.push_back(ruta);
    }
  }
  // Runs the chain with a scripted fine sync that answers just for the files listed in `nuevas`;
  // one not listed is absent from the result. Each call's input is copied, so later changes to
  // `fichas` cannot alter what was recorded. The continuity check refuses every clip, which leaves
  // anchoring as the one thing under test.
  void correr(Memo* memo = nullptr) {
    Vecinos v;
    v.sincronizar_todos = [this](const Json& fs, const Json&, const std::set<std::string>* solo, Memo* m) {
      llamadas.push_back(fs);
      memos.push_back(m);
      solos.push_back(solo);
      Json out = Json::object();
      for (const auto& [ruta, f] : fs.items()) {
        auto it = nuevas.find(ruta);
        if (it != nuevas.end()) out[ruta] = it->second;
      }
      return out;
    };
    v.confirmar_continuidad = [](const std::string&, const std::string&, double pos, CacheContinuidad*) {
      return entrada(pos, false);
    };
    encadenar(con_reales(v), fichas, Json::object(), nullptr, memo);
  }
  const std::string& A() const { return rutas[0]; }
  const std::string& B() const { return rutas[1]; }
  const std::string& C() const { return rutas[2]; }

  ::prueba::Carpeta d;
  Json fichas = Json::object();
  std::vector<std::string> rutas;
  std::map<std::string, Json> nuevas;  // what the fine sync gives each file
  std::vector<Json> llamadas;
  std::vector<Memo*> memos;
  std::vector<const std::set<std::string>*> solos;
};

// B is anchored at 1000 + 600 = 1600 and the sync refines that to 1600.01. C then starts from the
// refined value, 1600.01 + 600 = 2200.01, not from B's anchor, so each step needs the previous one
// finished. That is why there are two calls with one file each.
TEST_F(Encadenar, LaCadenaSeColocaDesdeElPrimeroUnoPorPaso) {
  fichas[A()]["sincronia"] = fino(1000.0);
  nuevas[B()] = fino(1600.01);
  nuevas[C()] = fino(2200.02);
  Memo memo;
  correr(&memo);
  ASSERT_EQ(llamadas.size(), 2u);
  EXPECT_EQ(llamadas[0].size(), 1u);
  EXPECT_EQ(llamadas[0][B()]["anclaje"],
            (Json{{"estado", "anclado"}, {"epoch", 1600.0}, {"metodo", "continuidad"}, {"motivo", "sigue a ZOOM0001.WAV"}}));
  EXPECT_EQ(llamadas[1][C()]["anclaje"]["epoch"], 2200.01);
  EXPECT_EQ(memos[0], &memo);
  EXPECT_EQ(fichas[B()]["sincronia"]["epoch"], 1600.01);
  EXPECT_EQ(fichas[C()]["sincronia"]["estado"], "fino");
  EXPECT_EQ(fichas[C()]["anclaje"]["metodo"], "continuidad");
}

// Going backwards, the anchor subtracts B's own length: 5000 − 600 = 4400. B does not close, so A
// is never reached through it.
TEST_F(Encadenar, HaciaAtrasYUnaSegundaOfertaNoSePrueba) {
  fichas[C()]["sincronia"] = fino(5000.0);
  nuevas[B()] = {{"estado", "aproximado"}, {"epoch", nullptr}};
  correr();
  ASSERT_EQ(llamadas.size(), 1u);
  EXPECT_EQ(llamadas[0][B()]["anclaje"]["epoch"], 4400.0);
  EXPECT_EQ(llamadas[0][B()]["anclaje"]["motivo"], "termina donde empieza ZOOM0003.WAV");
  // It did not close: everything it had (nothing) is back.
  EXPECT_EQ(fichas[B()], (Json{{"clase", "voz"}, {"duracion_s", 600.0}}));

  llamadas.clear();
  // Now B has a closed neighbour on both sides. A's offer is used and fails again, and C's is not
  // tried within the same run, hence one call.
  fichas[A()]["sincronia"] = fino(1000.0);
  correr();
  ASSERT_EQ(llamadas.size(), 1u);
  EXPECT_EQ(llamadas[0][B()]["anclaje"]["epoch"], 1600.0);  // from A, the first pair
}

// C would close if it were asked, since `nuevas` has an answer for it, but its only way to A is
// through B, which has no voice and so breaks the chain.
TEST_F(Encadenar, SinVozNoSeAnclaNiDejaPasar) {
  fichas[A()]["sincronia"] = fino(1000.0);
  fichas[B()]["clase"] = "sin_voz";
  nuevas[C()] = fino(2200.0);
  correr();
  EXPECT_TRUE(llamadas.empty());
  EXPECT_FALSE(fichas[B()].contains("anclaje"));
}

// B had an anchor and an approximate sync at 1650. The attempt at 1600 does not close, so both
// come back whole, except that confirmed clips from the attempt are kept: y is added, x stays at
// its earlier 3.0 rather than 3.5, and the unconfirmed z is dropped.
TEST_F(Encadenar, LaNuevaQueNoCierraDevuelveLoQueHabiaConLosClipsConfirmados) {
  fichas[A()]["sincronia"] = fino(1000.0);
  const Json ancla = {{"estado", "anclado"}, {"epoch", 1650.0}, {"metodos", Json::array({"reloj"})}};
  const Json vieja = {{"estado", "aproximado"}, {"epoch", 1650.0}, {"por_clip", {{"/c/x", entrada(3.0)}}}};
  fichas[B()]["anclaje"] = ancla;
  fichas[B()]["sincronia"] = vieja;
  nuevas[B()] = {{"estado", "aproximado"},
                 {"epoch", 1600.0},
                 {"por_clip", {{"/c/y", entrada(7.0)}, {"/c/x", entrada(3.5)}, {"/c/z", entrada(9.0, false)}}}};
  correr();
  EXPECT_EQ(fichas[B()]["anclaje"], ancla);
  EXPECT_EQ(fichas[B()]["sincronia"]["epoch"], 1650.0);
  // The new confirmed clips first; a clip held before keeps its entry.
  EXPECT_EQ(fichas[B()]["sincronia"]["por_clip"], (Json{{"/c/y", entrada(7.0)}, {"/c/x", entrada(3.0)}}));
}

// With no earlier sync to restore, a new one is built around the confirmed clip. The attempt's
// `sin_medir` state does not survive, and the epoch stays null because the anchor was withdrawn.
TEST_F(Encadenar, SinNadaAntesSoloQuedanLosClipsConfirmados) {
  fichas[A()]["sincronia"] = fino(1000.0);
  nuevas[B()] = {{"estado", "sin_medir"}, {"epoch", nullptr}, {"por_clip", {{"/c/y", entrada(7.0)}}}};
  correr();
  EXPECT_FALSE(fichas[B()].contains("anclaje"));
  EXPECT_EQ(fichas[B()]["sincronia"],
            (Json{{"estado", "aproximado"}, {"epoch", nullptr}, {"por_clip", {{"/c/y", entrada(7.0)}}}}));
}

// When the new sync closes, its entries win, with one exception: a confirmed clip is not replaced
// by an unconfirmed one. So x keeps 3.0, y moves to 5.1, v takes the new 1.1 because neither was
// confirmed, and n is added.
TEST_F(Encadenar, LaNuevaQueCierraJuntaLosClipsSinPerderLosConfirmados) {
  fichas[A()]["sincronia"] = fino(1000.0);
  fichas[B()]["sincronia"] = {{"estado", "aproximado"}, {"epoch", 1600.0},
                              {"por_clip", {{"/c/x", entrada(3.0)}, {"/c/y", entrada(5.0)}, {"/c/v", entrada(1.0, false)}}}};
  nuevas[B()] = fino(1600.0, {{"/c/x", entrada(3.2, false)}, {"/c/y", entrada(5.1)}, {"/c/v", entrada(1.1, false)}, {"/c/n", entrada(8.0)}});
  correr();
  const Json& s = fichas[B()]["sincronia"];
  EXPECT_EQ(s["estado"], "fino");
  EXPECT_EQ(s["por_clip"], (Json{{"/c/x", entrada(3.0)}, {"/c/y", entrada(5.1)}, {"/c/v", entrada(1.1, false)}, {"/c/n", entrada(8.0)}}));
  EXPECT_EQ(fichas[B()]["anclaje"]["metodo"], "continuidad");
}

// Being absent from the sync's result is not the same as failing to close: no answer came back for
// B, so nothing is rolled back and the anchor at 1600 stays.
TEST_F(Encadenar, LoQueLaSincroniaDejaFueraConservaElAnclaNueva) {
  fichas[A()]["sincronia"] = fino(1000.0);
  correr();
  EXPECT_EQ(fichas[B()]["anclaje"]["epoch"], 1600.0);
  EXPECT_FALSE(fichas[B()].contains("sincronia"));
}

// A single file has no neighbour to form a pair with, so the sync must not run and the record must
// come out identical.
TEST_F(Encadenar, SinParesNadaCambia) {
  Json solo = {{"/g/suelto.wav", Json{{"clase", "voz"}, {"duracion_s", 600.0}}}};
  const Json antes = solo;
  Vecinos v;
  int llamadas_sinc = 0;
  v.sincronizar_todos = [&](const Json&, const Json&, const std::set<std::string>*, Memo*) {
    ++llamadas_sinc;
    return Json::object();
  };
  encadenar(con_reales(v), solo, Json::object());
  EXPECT_EQ(solo, antes);
  EXPECT_EQ(llamadas_sinc, 0);
}

}  // namespace
}  // namespace velandra
