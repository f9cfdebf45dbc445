// The pieces of a hand-marked speech placed from a measured neighbour (with the signal operations
// replaced by fakes), and the voice shots a voice recording covers while nothing of its lane plays.
#include "velandra/planos_voz.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "herramientas/archivos.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/resultados.h"

namespace velandra {
namespace {

// Another engine process that, holding velandra.json's lock, adds one measurement to `ruta_rec`.
void otro_escritor(const fs::path& datos, const std::string& ruta_rec, const std::string& clip) {
  // The new content goes to a side file that is then renamed over the original, so a reader finds
  // either the old document or the new one, never half of one. setdefault creates the nested
  // tables when the recording has none.
  const std::string guion = R"(
import fcntl, json, os, sys
ruta, rec, clip = sys.argv[1], sys.argv[2], sys.argv[3]
with open(ruta) as f:
    fcntl.flock(f, fcntl.LOCK_EX)
    d = json.load(open(ruta))
    s = d["archivos"][rec].setdefault("sincronia", {})
    s.setdefault("por_clip", {})[clip] = {"pos_s": 1.0, "ok": True, "motivo": "", "de_fondo": True}
    open(ruta + ".otro", "w").write(json.dumps(d))
    os.replace(ruta + ".otro", ruta)
)";
  // With -c, sys.argv[0] is "-c" itself, so the three values passed here start at index 1.
  auto p = plataforma::Proceso::lanzar({"/usr/bin/python3", "-c", guion, (datos / "velandra.json").string(), ruta_rec, clip});
  ASSERT_EQ(p.esperar(30.0), std::optional<int>(0));
}

// One marked speech cut into pieces A, B and C, whose clips start at 100, 110 and 120 and last 8 s
// each, all heard by one recorder. Each test stores a position for some of them and checks which
// others are filled in. The expected second is the neighbour's position plus the difference in
// start times: A at 50.0 puts B at 60.0.
class Heredar : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = planos_;
    // Counts decodes, which is how the tests tell a remembered attempt from a repeated one.
    s.pcm_de_camara = [this](const std::string& clip, int, CacheCamaras*) -> Pcm {
      ++decodificados;
      return std::make_shared<const Muestras>(Muestras(16, 0.1f));
    };
    // Records the second it was asked to confirm, then agrees with it unless `respuesta` says
    // otherwise. The tolerance must be 1/30 s even though the clips declare 60 fps.
    s.confirmar_heredado = [this](Vista, const fs::path&, double h, std::optional<double> tol) -> std::optional<double> {
      pedidos.push_back(h);
      EXPECT_DOUBLE_EQ(*tol, 1.0 / 30.0);
      if (respuesta) return *respuesta;
      return h;
    };
    fijar_salida_avisos([this](const std::string& l) { avisos.push_back(l); });
    c.escribir("rec/zoom.wav", "x");
    for (const char* n : {"A", "B", "C"}) c.escribir(std::string("v/") + n + ".mp4", "x");
    Json fa = Json::object();
    double t = 100.0;
    for (const char* n : {"A", "B", "C"}) {
      fa[clip(n)] = Json{{"recording_start_time", t}, {"metadata", {{"duration_seconds", 8.0}, {"fps", 60}}}};
      t += 10.0;
    }
    // A piece with no start time has no computable distance to its neighbours.
    fa[clip("sin_hora")] = Json{{"metadata", {{"duration_seconds", 8.0}}}};
    herramientas::escribir_json(c / "footage_analysis.json", fa);
    // sin_hora sits between A and B, so B can inherit from A only if the search for a neighbour
    // passes over it.
    registros = Json::array({Json{{"id", "d1"},
                                  {"piezas", Json::array({Json{{"video_file", clip("A")}}, Json{{"video_file", clip("sin_hora")}},
                                                          Json{{"video_file", clip("B")}}, Json{{"video_file", clip("C")}}})}}});
  }
  void TearDown() override {
    fijar_salida_avisos({});
  }
  ServiciosPlanos planos_ = servicios_planos_por_defecto();
  std::string clip(const std::string& n) const { return (c / ("v/" + n + ".mp4")).string(); }
  std::string rec() const { return (c / "rec/zoom.wav").string(); }
  // Rewrites the whole file with this table, so whatever an earlier call stored for the recording
  // is gone.
  void guardar(const Json& por_clip) {
    Json fichas = {{rec(), {{"clase", "voz"}, {"sincronia", {{"estado", "fino"}, {"epoch", 1000.0}, {"por_clip", por_clip}}}}}};
    guardar_velandra(c.ruta(), fichas, std::string("/audio"), 5, true);
  }
  Json tabla() const { return herramientas::leer_json(c / "velandra.json")["archivos"][rec()]["sincronia"]["por_clip"]; }
  static Json medido(double pos) { return Json{{"pos_s", pos}, {"ok", true}, {"motivo", ""}}; }

  prueba::Carpeta c;
  Json registros;
  int decodificados = 0;
  std::vector<double> pedidos;
  // Three states: unset echoes the expected second, set but empty is a refusal, and set with a
  // number confirms at that second.
  std::optional<std::optional<double>> respuesta;  // unset: confirm at the expected second
  std::vector<std::string> avisos;
};

TEST_F(Heredar, DelAnteriorEnCadena) {
  guardar({{clip("A"), medido(50.0)}});
  // B is placed from A, and C then from the B just placed, in the same call: 50 + 10 = 60, then 60
  // + 10 = 70.
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 2);
  const Json t = tabla();
  // The entry names the neighbour it came from and the second that was searched, so an inherited
  // position can be told from a measured one.
  EXPECT_EQ(t[clip("B")].dump(), Json({{"pos_s", 60.0}, {"ok", true}, {"motivo", ""},
                                       {"heredado", {{"de", clip("A")}, {"buscado_s", 60.0}}}}).dump());
  EXPECT_EQ(t[clip("C")]["heredado"]["de"], clip("B"));
  EXPECT_EQ(t[clip("C")]["pos_s"], 70.0);
  const Json doc = herramientas::leer_json(c / "velandra.json");
  // Adding entries must leave the version and the partial flag as they were saved.
  EXPECT_EQ(doc["version"], 5);
  EXPECT_EQ(doc["parcial"], true);
  EXPECT_EQ(avisos, std::vector<std::string>{
                        "[audio] 2 pedazo(s) de un discurso marcado a mano con el micrófono confirmado desde su vecino"});
}

TEST_F(Heredar, DelSiguienteYLuegoElPrimero) {
  guardar({{clip("C"), medido(70.0)}});
  // Backwards, one call advances one piece: B gets 70 - 10 = 60 from C, but A does not yet profit
  // from it. The next call places A from B, and the third finds nothing left to place.
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 1);
  EXPECT_TRUE(tabla().contains(clip("B")));
  EXPECT_FALSE(tabla().contains(clip("A")));
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 1);
  EXPECT_EQ(tabla()[clip("A")]["heredado"]["de"], clip("B"));
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 0);
}

TEST_F(Heredar, IntentoRecordadoNoDecodifica) {
  // B has a failed entry and stands between two measured pieces, so it is tried from A, the one
  // before it.
  guardar({{clip("A"), medido(50.0)}, {clip("B"), {{"pos_s", nullptr}, {"ok", false}, {"motivo", "x"}}}, {clip("C"), medido(90.0)}});
  // The outer optional is set and the inner one empty, which the fake returns as a refusal.
  respuesta = std::optional<double>{};  // the rule refuses
  struct stat antes {};
  ::stat((c / "velandra.json").c_str(), &antes);
  // A memo-only change: written, nothing printed, 0.
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 0);
  // The memo holds the neighbour, the neighbour's position and the rule's number. If any of them
  // changes, the stored attempt no longer matches and the piece is tried again.
  EXPECT_EQ(tabla()[clip("B")]["heredado_intento"], Json::array({clip("A"), 50.0, REGLA_HEREDADO}));
  // The refusal is added beside the earlier reason and does not replace it.
  EXPECT_EQ(tabla()[clip("B")]["motivo"], "x");
  EXPECT_TRUE(avisos.empty());
  EXPECT_EQ(decodificados, 1);
  struct stat despues {};
  ::stat((c / "velandra.json").c_str(), &despues);
  // The file was replaced, so the memo reached the disk although the call returned 0.
  EXPECT_NE(antes.st_ino, despues.st_ino);
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 0);
  EXPECT_EQ(decodificados, 1);
  struct stat otra {};
  ::stat((c / "velandra.json").c_str(), &otra);
  EXPECT_EQ(otra.st_ino, despues.st_ino);  // nothing changed: not written
  // The neighbour measured again elsewhere: tried anew.
  Json t = tabla();
  // A at 51.0 no longer matches the 50.0 in the memo, so the refusal stops applying.
  t[clip("A")] = medido(51.0);
  guardar(t);
  respuesta.reset();
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 1);
  // A confirmed piece drops the old refusal, which would otherwise contradict its position.
  EXPECT_FALSE(tabla()[clip("B")].contains("heredado_intento"));
}

TEST_F(Heredar, SolapeYMedidaDebil) {
  // Two limits, each tried on both sides of 1/30 s (0.033). Overlapping the end of A by 0.02
  // passes and by 0.1 does not. Differing from B's own earlier 60.0 by 0.03 passes and by 0.04
  // does not.
  struct Caso {
    double pos;
    Json b;  // B's entry before, or null
    bool acepta;
  };
  // A ends at 58.0 in the recorder; one frame is 1/30 s.
  const Caso casos[] = {
      {58.0 - 0.02, nullptr, true},
      {58.0 - 0.1, Json{{"pos_s", nullptr}, {"ok", false}}, false},
      {60.03, Json{{"pos_s", 60.0}, {"ok", true}, {"tramos", {{0, 3, 60.0}}}}, true},
      {60.04, Json{{"pos_s", 60.0}, {"ok", true}, {"tramos", {{0, 3, 60.0}}}}, false},
  };
  for (const auto& k : casos) {
    Json pc = {{clip("A"), medido(50.0)}};
    if (!k.b.is_null()) pc[clip("B")] = k.b;
    guardar(pc);
    respuesta = std::optional<double>(k.pos);
    // Leaves C out; otherwise it could inherit from B in the same call and the count would be 2.
    registros[0]["piezas"] = Json::array({Json{{"video_file", clip("A")}}, Json{{"video_file", clip("B")}}});
    EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), k.acepta ? 1 : 0) << k.pos;
    const Json t = tabla();
    EXPECT_EQ(t.contains(clip("B")) && t[clip("B")].contains("heredado"), k.acepta) << k.pos;
    // A refused piece that already had an entry keeps it and gains the memo.
    if (!k.acepta && !k.b.is_null()) { EXPECT_TRUE(t[clip("B")].contains("heredado_intento")) << k.pos; }
  }
}

TEST_F(Heredar, SinArchivosLegiblesNada) {
  // No velandra.json has been saved at this point, so there are no recordings to work with.
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 0);
  guardar({{clip("A"), medido(50.0)}});
  // An unparsable footage table counts as nothing to do: the call returns 0 without throwing or
  // decoding a clip.
  c.escribir("footage_analysis.json", "{");
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 0);
  EXPECT_EQ(decodificados, 0);
}

TEST(PlanosSinMicro, CoberturaPorPosicionAproximada) {
  const auto grabadora = [](const std::string& ruta, double epoch) {
    // Each recorder covers 1000 s from its epoch, and its corrected copy is named after it.
    return Json{{"clase", "voz"},
                {"duracion_s", 1000.0},
                {"audio_corregido", ruta + ".corr.wav"},
                {"sincronia", {{"estado", "fino"}, {"epoch", epoch}}}};
  };
  Json fichas = Json::object();
  fichas["/L/ZOOM0001.WAV"] = grabadora("/L/ZOOM0001.WAV", 1000.0);  // [1000, 2000]
  fichas["/L/ZOOM0002.WAV"] = grabadora("/L/ZOOM0002.WAV", 2000.0);
  // Placing y.mp4 in ZOOM0002 is what lets shot 5 count as played by that file.
  fichas["/L/ZOOM0002.WAV"]["sincronia"]["por_clip"] = {{"/v/y.mp4", {{"pos_s", 1.0}, {"ok", true}}}};
  fichas["/M/LAV001.WAV"] = grabadora("/M/LAV001.WAV", 1500.0);  // [1500, 2500]
  fichas["/L/COPIA.WAV"] = grabadora("/L/COPIA.WAV", 1000.0);
  // A backup copy covers the same seconds as its main file, so reporting it would list each shot
  // twice.
  fichas["/L/COPIA.WAV"]["duplicado_de"] = "/L/ZOOM0001.WAV";
  fichas["/L/SIN_VOZ.WAV"] = grabadora("/L/SIN_VOZ.WAV", 1000.0);
  fichas["/L/SIN_VOZ.WAV"]["clase"] = "sin_voz";
  const auto plano = [](double abs, double dur, bool habla = true) {
    return Json{{"video_file", "/v/x.mp4"}, {"start", 0.0}, {"end", dur}, {"absolute_start", abs}, {"is_speech", habla}};
  };
  // Shots 0 to 3 straddle the two ways of being covered. Shot 0 ends at 1010.0 and has 10.0 s
  // inside, enough although 2.0 s are missing; shot 1 has 9.9 s and fails. A 6 s shot cannot reach
  // 10 s and depends on how little is missing: 0.8 s passes, 1.1 s does not.
  Json timeline = Json::array({
      plano(998.0, 12.0),     // 0: ZOOM0001 covers 10.0 s of 12
      plano(997.9, 12.0),     // 1: 9.9 s: not covered
      plano(999.2, 6.0),      // 2: 5.2 of 6 (gap 0.8): covered
      plano(998.9, 6.0),      // 3: 4.9 of 6: not
      plano(1600.0, 20.0),    // 4: ZOOM0001 and LAV001, two lanes
      plano(1700.0, 20.0),    // 5: plays ZOOM0002, of ZOOM0001's lane; LAV001 still reported
      plano(1100.0, 20.0, false),  // 6: no speech, with the voice predicate
      plano(1200.0, 20.0, false),  // 7: no speech
  });
  timeline[5]["video_file"] = "/v/y.mp4";
  // The shot names the corrected copy, not the recording, so the lane is found through the
  // record's "audio_corregido".
  timeline[5]["velandra"] = {{"archivo", "/L/ZOOM0002.WAV.corr.wav"}};
  timeline[7]["track"] = 1;
  Json con_track = plano(1300.0, 20.0);
  con_track["track"] = 2;
  timeline.push_back(con_track);  // 8: a stacked angle
  Json sin_hora = plano(1300.0, 20.0);
  // Without an absolute start it cannot be set against any recorder's time range.
  sin_hora.erase("absolute_start");
  timeline.push_back(sin_hora);  // 9
  // Picks shot 6 alone, so shot 7 shows that a shot with neither speech nor voice is left out.
  const ConVoz voz = [](const Json& e) { return e["absolute_start"] == 1100.0; };
  const Json r = planos_sin_micro(timeline, fichas, voz);
  // Shot 4 appears under both recorders because they belong to different lanes, while shot 5 is
  // missing from ZOOM0001, whose lane already plays there.
  EXPECT_EQ(r.dump(), Json::parse(R"({"/L/ZOOM0001.WAV": [0, 2, 4, 6], "/M/LAV001.WAV": [4, 5]})").dump());
  // Without a predicate the speech mark alone decides, so shot 6 disappears.
  EXPECT_EQ(planos_sin_micro(timeline, fichas).dump(),
            Json::parse(R"({"/L/ZOOM0001.WAV": [0, 2, 4], "/M/LAV001.WAV": [4, 5]})").dump());
  EXPECT_EQ(planos_sin_micro(nullptr, fichas), Json::object());
}

TEST_F(Heredar, OtroEscritorMientrasMide) {
  guardar({{clip("A"), medido(50.0)}});
  auto confirmar = planos_.confirmar_heredado;
  bool escrito = false;
  planos_.confirmar_heredado = [&, confirmar](Vista cam, const fs::path& r, double h, std::optional<double> tol) {
    // The writer runs once, between the first reading of the table and the final write, and can
    // finish only if the call is not holding the file's lock at that moment.
    if (!escrito) otro_escritor(c.ruta(), rec(), clip("del_otro"));
    escrito = true;
    return confirmar(cam, r, h, tol);
  };
  EXPECT_EQ(heredar_de_vecinos(c.ruta(), registros, planos_), 2);
  const Json t = tabla();
  EXPECT_TRUE(t[clip("B")].contains("heredado"));
  // The entry added meanwhile must still be there beside the two inherited ones.
  EXPECT_EQ(t[clip("del_otro")]["de_fondo"], true);
}

}  // namespace
}  // namespace velandra
