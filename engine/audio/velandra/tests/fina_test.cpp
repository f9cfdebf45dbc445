// The fine sync's branches on scripted neighbours: which cameras are chosen, how the verdict is
// reached, which clips are placed by the line or one by one, and what the run memo spares.
#include "velandra/fina.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "analizadas.h"
#include "media/generador.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "velandra/fina_vecinos.h"

namespace velandra {
namespace {

using herramientas::Json;

const std::string kGrabadora = "/g/ZOOM0001.WAV";
const std::string A1 = "/a/A1.mp4", A2 = "/a/A2.mp4", B1 = "/b/B1.mp4";

// The rows the footage analyser wrote for one short clip of camera folder "A" and one of "B".
const Json& analizadas() {
  // The folder is a static declared before the rows, so it is built first and destroyed last. The
  // rows are made once for the whole run; tests change only the copies that fila hands out.
  static ::prueba::Carpeta d;
  static const Json fa = [] {
    medios_prueba::Grabacion g;
    g.duracion = 2.0;
    // Both cameras get the same two-second sound and the same start. Only the folder and the
    // camera id need to differ, because fila overwrites the start and the duration.
    const auto sonido = medios_prueba::wav(g);
    return prueba::filas_de_analisis(d.ruta(), {{"A", "A.MOV", sonido, 1714557600}, {"B", "B.MOV", sonido, 1714557600}});
  }();
  return fa;
}

// The camera id the analysis gave camera folder `cam`.
std::string id(const std::string& cam) {
  // The row paths are inside a temporary folder, so a camera is found by the name of the clip's
  // parent folder. An unknown name throws instead of returning an empty id.
  for (const auto& [ruta, f] : analizadas().items())
    if (std::filesystem::path(ruta).parent_path().filename() == cam) return f.at("camera_id").get<std::string>();
  throw std::runtime_error("sin fila de " + cam);
}

// The analysis row of a clip of camera folder `cam` ("A" or "B"), starting at `t0` and lasting
// `dur`. A number stands for a camera id written as a number, null for a row without one.
Json fila(double t0, double dur, Json cam = "A") {
  Json f;
  // Every value of cam other than "B", a number or null included, starts from camera A's row; the
  // id is then replaced or erased below.
  for (const auto& [ruta, r] : analizadas().items())
    if (std::filesystem::path(ruta).parent_path().filename() == (cam == "B" ? "B" : "A")) f = r;
  f["recording_start_time"] = t0;
  f["metadata"]["duration_seconds"] = dur;
  if (cam.is_null()) f.erase("camera_id");
  else if (!cam.is_string()) f["camera_id"] = cam;
  return f;
}

// With these defaults the recorder file covers day seconds 1000 to 1600.
Json ficha(Json anclaje = Json{{"estado", "anclado"}, {"epoch", 1000.0}}) {
  return Json{{"clase", "voz"}, {"duracion_s", 600.0}, {"anclaje", anclaje}};
}

// The same count goes into ventanas, inliers and de, so every window agrees with the line. A line
// that is not fine carries the reason "mitades" unless the test overwrites it.
Json recta(double desfase, bool fino = true, int de = 30, double residuo = 0.001) {
  return Json{{"estado", fino ? "fino" : "aproximado"}, {"desfase_s", desfase}, {"deriva_ppm", 1.5},
              {"residuo_s", residuo}, {"ventanas", de}, {"inliers", de}, {"de", de}, {"dispersion_s", 0.001},
              {"t_medio_s", 100.0}, {"dif_mitades_s", 0.001}, {"motivo", fino ? "" : "mitades"},
              {"confirmable", false}};
}

// The position is where the clip's second 0 falls in the recorder file: a clip starting at 1100
// against an epoch of 999.5 sits at 100.5.
Json entrada(double pos) { return Json{{"pos_s", pos}, {"ok", true}, {"motivo", ""}}; }

// Scripted neighbours: the camera decoder gives one sample holding the clip's number, so the
// fake line measurement knows which clip it measures.
struct Guion {
  // A clip's index here is the value of the single sample its fake decoder returns, so entries are
  // only appended and never reordered.
  std::vector<std::string> nombres;
  std::map<std::string, Json> rectas, confirmaciones, por_clip;
  std::set<std::string> camaras_ilegibles;
  Json consistencia = Json{{"ok", false}, {"motivo", "el clip solo difiere"}};
  bool grabadora_ilegible = false;
  int lecturas_grabadora = 0, lecturas_camara = 0, consistencias = 0;
  std::vector<std::string> sincronizados, confirmados;
  std::vector<double> pos_consistencia;
  struct Pedido {
    double epoch;
    std::vector<std::string> clips;
    // Empty when the caller passed a null pointer, which is different from an empty set: null
    // means no filter, an empty set lets no clip through.
    std::optional<std::set<std::string>> solo;
  };
  std::vector<Pedido> pedidos;
  // Held through a pointer because a std::mutex can be neither copied nor moved, and one test
  // assigns a fresh Guion over the old one.
  std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();  // the chosen cameras are measured side by side
  std::vector<std::string> lineas;

  // Returns the clip's index and adds the clip on first sight. It changes nombres, so leer_camara
  // calls it with the mutex held.
  int numero(const std::string& clip) {
    auto it = std::find(nombres.begin(), nombres.end(), clip);
    if (it == nombres.end()) {
      nombres.push_back(clip);
      return static_cast<int>(nombres.size()) - 1;
    }
    return static_cast<int>(it - nombres.begin());
  }
  // Turns the sample back into the clip's path; small whole numbers survive the trip through float
  // exactly.
  const std::string& clip_de(Vista cam) { return nombres.at(static_cast<std::size_t>(cam[0])); }

  // The fakes capture this, so the Guion has to stay alive for as long as the Vecinos made from it
  // are used.
  Vecinos vecinos() {
    Vecinos v;
    v.leer_grabadora = [this](const std::string&) -> std::optional<Muestras> {
      // Counted before the unreadable check, so a failed read counts as an attempt too.
      ++lecturas_grabadora;
      if (grabadora_ilegible) return std::nullopt;
      return Muestras(16, 0.5f);
    };
    v.leer_camara = [this](const std::string& clip, int) -> std::optional<Muestras> {
      std::lock_guard lk(*m);
      ++lecturas_camara;
      if (camaras_ilegibles.count(clip)) return std::nullopt;
      return Muestras{static_cast<float>(numero(clip))};
    };
    // The order of sincronizados is the order in which threads arrive, so tests with two cameras
    // sort it before comparing. A clip without a scripted line makes at() throw, so measuring an
    // unexpected camera does not go unnoticed.
    v.sincronizar = [this](Vista cam, Vista, double) {
      std::lock_guard lk(*m);
      sincronizados.push_back(clip_de(cam));
      return rectas.at(clip_de(cam));
    };
    v.confirmar_una_camara = [this](Vista cam, Vista, double, const Json&) {
      confirmados.push_back(clip_de(cam));
      return confirmaciones.at(clip_de(cam));
    };
    v.confirmar_por_consistencia = [this](const Json&, double pos, const std::optional<Json>&) {
      ++consistencias;
      pos_consistencia.push_back(pos);
      return consistencia;
    };
    // Stands in for the clip by clip measurement. Clips outside solo or without a scripted entry
    // are left out of the result, and the request itself is recorded so that tests can check the
    // epoch, the clips and the filter it came with.
    v.medir_por_clip = [this](const MuestrasPro& pro, double epoch, double, const MapaClips* clips, CacheCamaras*,
                              const std::set<std::string>* solo, Memo* memo, const std::optional<std::string>& ruta) {
      Pedido p{epoch, {}, solo ? std::optional<std::set<std::string>>(*solo) : std::nullopt};
      Json out = Json::object();
      for (const Clip& c : *clips) {
        p.clips.push_back(c.ruta);
        if (solo && !solo->count(c.ruta)) continue;
        auto it = por_clip.find(c.ruta);
        if (it == por_clip.end()) continue;
        // The key holds the clip's start relative to the epoch, so a changed epoch is a different
        // measurement: a start of 1100 gives 100.505 against 999.495 and 100 against 1000.
        const std::string k = memo_clave(ruta, c.ruta, *c.t0 - epoch);
        if (memo && memo->count(k)) {
          out[c.ruta] = memo->at(k);
          continue;
        }
        // The recorder samples are asked for only on a memo miss, which is what lets a repeated
        // run finish with no recorder read. If they cannot be had, the loop ends with what it has
        // gathered so far.
        if (!pro()) break;
        if (memo) (*memo)[k] = it->second;
        out[c.ruta] = it->second;
      }
      pedidos.push_back(std::move(p));
      return out;
    };
    // The bar is 70 percent: against 600 s it lies at 420 s, so an overlap of 500 s passes and one
    // of 400 s does not.
    v.es_entrevista = [](double solape, double duracion) { return solape >= 0.7 * duracion; };
    return v;
  }
};

class Fina : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback captures the fixture, so TearDown has to replace it before the fixture is
    // destroyed.
    fijar_salida_avisos([this](const std::string& l) { g.lineas.push_back(l); });
  }
  void TearDown() override { fijar_salida_avisos({}); }

  Json correr(const Json& fichas, const Json& footage, int max_camaras = 2, const std::set<std::string>* solo = nullptr,
              Memo* memo = nullptr) {
    return sincronizar_todos(con_reales(g.vecinos()), fichas, footage, max_camaras, solo, memo);
  }
  Guion g;
  // Camera A has two clips that overlap the file more than camera B's only clip.
  Json footage = {{A1, fila(1000.0, 500.0)}, {A2, fila(1100.0, 450.0)}, {B1, fila(1050.0, 400.0, "B")},
                  {"/a/foto.jpg", Json{{"type", "photo"}, {"recording_start_time", 1000.0}}}};
  // The file spans 1000 to 1600, so the overlaps are 500 s for A1, 450 s for A2 and 400 s for B1.
  // A1 is therefore camera A's choice, and camera A comes before camera B.
  Json fichas = {{kGrabadora, ficha()}};
};

// Five ways of lacking a usable anchor: no anchor at all, one that is only approximate, a null
// epoch, an epoch of 0 and a null anchor. Each must be dropped before anything is decoded or
// logged.
TEST_F(Fina, SinAnclajeNoHayEntradaNiLinea) {
  const Json fs = {{"/g/1.wav", Json{{"duracion_s", 60.0}}},
                   {"/g/2.wav", ficha({{"estado", "aproximado"}, {"epoch", 1000.0}})},
                   {"/g/3.wav", ficha({{"estado", "anclado"}, {"epoch", nullptr}})},
                   {"/g/4.wav", ficha({{"estado", "anclado"}, {"epoch", 0.0}})},
                   {"/g/5.wav", ficha(nullptr)}};
  EXPECT_EQ(correr(fs, footage), Json::object());
  EXPECT_TRUE(g.lineas.empty());
  EXPECT_EQ(g.lecturas_grabadora + g.lecturas_camara, 0);
}

// The chosen cameras' lines are measured side by side: the record and the memo are those of one
// camera after the other, whatever the threads, with a camera unreadable or not.
TEST_F(Fina, RectasALaParComoEnFila) {
  g.rectas = {{A1, recta(0.5)}, {B1, recta(0.51)}};
  g.por_clip = {{A1, entrada(0.47)}, {A2, entrada(100.5)}, {B1, entrada(50.49)}};
  for (const std::set<std::string>& ilegibles : {std::set<std::string>{}, std::set<std::string>{A1}}) {
    g.camaras_ilegibles = ilegibles;
    std::string dumps[2];
    const char* hilos[] = {"1", "4"};
    for (int i = 0; i < 2; ++i) {
      const ::prueba::Entorno e("RUVO_WORKERS", hilos[i]);
      // A new memo for each thread count; a shared one would let the second run copy the first
      // one's answers.
      Memo memo;
      const Json r = correr(fichas, footage, 2, nullptr, &memo);
      // Copied into a sorted map so that the text compared does not depend on the memo's own
      // iteration order.
      const std::map<std::string, Json> ordenado(memo.begin(), memo.end());
      dumps[i] = r.dump() + "\n" + Json(ordenado).dump();
    }
    EXPECT_EQ(dumps[1], dumps[0]) << ilegibles.size();
    // Guards against two dumps that are equal only because nothing was measured.
    EXPECT_NE(dumps[0].find("detalle"), std::string::npos) << dumps[0];
  }
}

TEST_F(Fina, DosCamarasQueCoincidenPonenSusClipsPorLaRecta) {
  g.rectas = {{A1, recta(0.5)}, {B1, recta(0.51)}};
  g.por_clip = {{A1, entrada(0.47)}, {A2, entrada(100.5)}, {B1, entrada(50.49)}};
  const Json r = correr(fichas, footage);
  ASSERT_EQ(r.size(), 1u);
  const Json& s = r[kGrabadora];
  std::sort(g.sincronizados.begin(), g.sincronizados.end());
  EXPECT_EQ(g.sincronizados, (std::vector<std::string>{A1, B1}));  // A's best clip and B's, side by side
  EXPECT_TRUE(g.confirmados.empty());
  EXPECT_EQ(s["estado"], "fino");
  // Each line moves the anchored 1000 back by its offset: 999.5 from A1 and 999.49 from B1. The
  // epoch is their midpoint, 999.495, and the disagreement is the 0.01 between them.
  EXPECT_NEAR(s["epoch"].get<double>(), 999.495, 1e-9);
  EXPECT_NEAR(s["desacuerdo_s"].get<double>(), 0.01, 1e-9);
  EXPECT_EQ(s["camaras"], Json::array({"A1", "B1"}));
  EXPECT_FALSE(s.contains("modo"));
  EXPECT_EQ(s["detalle"]["A1"], recta(0.5));
  // Each chosen clip takes its own camera's line; the other clip keeps its own measurement.
  EXPECT_EQ(s["por_clip"], (Json{{A1, entrada(0.5)}, {A2, entrada(100.5)}, {B1, entrada(50.51)}}));
  ASSERT_EQ(g.pedidos.size(), 1u);
  EXPECT_NEAR(g.pedidos[0].epoch, 999.495, 1e-9);
  EXPECT_FALSE(g.pedidos[0].solo);
  std::vector<std::string> claves;
  // The order of the keys is checked as well as their presence, with por_clip last.
  for (const auto& [k, v] : s.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"estado", "epoch", "camaras", "desacuerdo_s", "motivo", "detalle", "por_clip"}));
  EXPECT_EQ(g.lineas, (std::vector<std::string>{"[audio]     3 de 3 clip(s) sincronizados uno por uno",
                                                 "[audio]   ZOOM0001.WAV: sincronía fino"}));
  // One decoding of the recorder serves both lines and the clip by clip measurement.
  EXPECT_EQ(g.lecturas_grabadora, 1);
}

TEST_F(Fina, ConSoloLosClipsDeLaRectaSeMidenIgual) {
  g.rectas = {{A1, recta(0.5)}, {B1, recta(0.51)}};
  g.por_clip = {{A1, entrada(0.47)}, {A2, entrada(100.5)}, {B1, entrada(50.49)}};
  const std::set<std::string> solo = {A2};
  correr(fichas, footage, 2, &solo);
  ASSERT_EQ(g.pedidos.size(), 1u);
  // The clips that carry a line join the requested ones even when the caller did not ask for them.
  // The addition is made on a copy, so the caller's own set must come out unchanged.
  EXPECT_EQ(g.pedidos[0].solo, (std::set<std::string>{A1, A2, B1}));
  EXPECT_EQ(solo, (std::set<std::string>{A2}));
}

TEST_F(Fina, CamarasQueNoCoincidenQuedanAproximadas) {
  // The lines are 0.1 s apart, too far to count as agreement. With two fine lines in conflict the
  // consistency check is not tried, and since no clip has a scripted entry, por_clip is not
  // written.
  g.rectas = {{A1, recta(0.5)}, {B1, recta(0.6)}};
  const Json s = correr(fichas, footage)[kGrabadora];
  EXPECT_EQ(s["estado"], "aproximado");
  EXPECT_EQ(s["motivo"].get<std::string>().rfind("las cámaras no coinciden: ", 0), 0u) << s["motivo"];
  EXPECT_EQ(g.consistencias, 0);
  ASSERT_EQ(g.pedidos.size(), 1u);
  EXPECT_EQ(g.pedidos[0].epoch, 1000.0);  // from the anchored start
  EXPECT_FALSE(s.contains("por_clip"));
}

TEST_F(Fina, UnaCamaraFuerteConSegundaOpinionCorrigeElDesfase) {
  g.rectas = {{A1, recta(0.5)}};
  g.confirmaciones = {{A1, Json{{"ok", true}, {"motivo", ""}, {"correccion_s", 0.002}}}};
  // A limit of one camera leaves only A1, the clip with the largest overlap, so the verdict
  // depends on the second opinion.
  const Json s = correr(fichas, footage, 1)[kGrabadora];
  EXPECT_EQ(g.sincronizados, (std::vector<std::string>{A1}));
  EXPECT_EQ(s["estado"], "fino");
  EXPECT_FALSE(s.contains("modo"));  // strong enough alone
  // The correction is added to the line's offset, 0.5 + 0.002, and the clip's position follows
  // from the corrected value. No entry is scripted for A1, so that position can only come from the
  // line.
  EXPECT_NEAR(s["detalle"]["A1"]["desfase_s"].get<double>(), 0.502, 1e-12);
  EXPECT_EQ(s["detalle"]["A1"]["confirmacion"], (Json{{"ok", true}, {"motivo", ""}, {"correccion_s", 0.002}, {"entrevista", true}}));
  EXPECT_NEAR(s["por_clip"][A1]["pos_s"].get<double>(), 0.502, 1e-12);
}

TEST_F(Fina, ConfirmableConfirmadoVaEnModoDeUnaToma) {
  // The line arrives as approximate but marked confirmable; the favourable second opinion is what
  // turns it fine and clears its reason.
  Json r = recta(0.5, false, 30, 0.007);
  r["motivo"] = "residuo alto";
  r["confirmable"] = true;
  g.rectas = {{A1, r}};
  g.confirmaciones = {{A1, Json{{"ok", true}, {"motivo", ""}}}};
  g.por_clip = {{A2, entrada(100.5)}, {B1, entrada(50.5)}};
  // Only camera A's clips, so a single camera is chosen even though the limit is two.
  const Json footage_a = {{A1, fila(1000.0, 500.0)}, {A2, fila(1100.0, 450.0)}};
  const Json s = correr(fichas, footage_a)[kGrabadora];
  EXPECT_EQ(s["detalle"]["A1"]["estado"], "fino");
  EXPECT_EQ(s["detalle"]["A1"]["motivo"], "");
  EXPECT_EQ(s["estado"], "fino");
  EXPECT_EQ(s["modo"], "entrevista");
  // The take first, placed by the line; the rest measured one by one without it.
  EXPECT_EQ(s["por_clip"], (Json{{A1, entrada(0.5)}, {A2, entrada(100.5)}}));
  ASSERT_EQ(g.pedidos.size(), 1u);
  EXPECT_EQ(g.pedidos[0].clips, (std::vector<std::string>{A2}));
  // The take's line gives 1000 - 0.5 = 999.5, and the remaining clip is measured from there.
  EXPECT_NEAR(g.pedidos[0].epoch, 999.5, 1e-12);
  EXPECT_EQ(g.consistencias, 0);
  EXPECT_EQ(g.lineas, (std::vector<std::string>{"[audio]   ZOOM0001.WAV: sincronía fino"}));
}

TEST_F(Fina, SegundaOpinionEnContraDejaAproximadoYPruebaLaConsistencia) {
  // The line is fine but rests on only 10 windows, and the second opinion rejects it. The
  // consistency check then gets its turn, and when it fails too, its result is stored in the
  // camera's detail.
  g.rectas = {{A1, recta(0.5, true, 10)}};
  g.confirmaciones = {{A1, Json{{"ok", false}, {"motivo", "la envolvente de la voz difiere 9.0 ms"}}}};
  g.por_clip = {{A1, entrada(0.5)}};
  const Json s = correr(fichas, footage, 1)[kGrabadora];
  EXPECT_EQ(s["estado"], "aproximado");
  EXPECT_EQ(s["motivo"], "la envolvente de la voz difiere 9.0 ms");  // fewer than 20 windows: kept
  EXPECT_EQ(g.consistencias, 1);
  EXPECT_EQ(s["detalle"]["A1"]["consistencia"], g.consistencia);
  EXPECT_NEAR(g.pos_consistencia.at(0), 0.5, 1e-12);
}

TEST_F(Fina, UnaSolaCamaraCerradaConfirmadaPorConsistencia) {
  // B1's line is only approximate, so A1 stands alone, and its residual of 0.005 is higher than
  // the 0.001 of the line that passes by itself. No second opinion is scripted, so asking for one
  // would throw; the consistency check decides.
  g.rectas = {{A1, recta(0.5, true, 30, 0.005)}, {B1, recta(0.7, false)}};
  g.por_clip = {{A1, entrada(0.5)}, {A2, entrada(100.5)}};
  g.consistencia = Json{{"ok", true}, {"motivo", ""}};
  const Json s = correr(fichas, footage)[kGrabadora];
  EXPECT_EQ(s["estado"], "fino");
  EXPECT_EQ(s["modo"], "confirmado");
  EXPECT_EQ(s["camaras"], Json::array({"A1"}));
  EXPECT_EQ(s["epoch"], 999.5);
  // With one camera there is nothing to disagree with, so the field is null rather than 0.
  EXPECT_TRUE(s["desacuerdo_s"].is_null());
  EXPECT_EQ(s["motivo"], "");
  EXPECT_EQ(s["deriva_ppm"], 1.5);
  std::vector<std::string> claves;
  for (const auto& [k, v] : s.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"estado", "epoch", "camaras", "desacuerdo_s", "motivo", "detalle", "modo",
                                              "deriva_ppm", "por_clip"}));
  EXPECT_EQ(s["por_clip"], (Json{{A1, entrada(0.5)}, {A2, entrada(100.5)}}));
}

TEST_F(Fina, ConsistenciaFallidaConVentanasNombraLaCausa) {
  g.rectas = {{A1, recta(0.5, true, 30, 0.005)}, {B1, recta(0.7, false)}};
  const Json s = correr(fichas, footage)[kGrabadora];
  EXPECT_EQ(s["estado"], "aproximado");
  // With 30 windows the reason becomes the consistency check's own, behind a prefix; the 10-window
  // case keeps the second opinion's reason instead.
  EXPECT_EQ(s["motivo"], "una sola cámara: el clip solo difiere");
  EXPECT_EQ(s["detalle"]["A1"]["consistencia"], g.consistencia);
  EXPECT_FALSE(s["detalle"]["B1"].contains("consistencia"));
}

TEST_F(Fina, SaltosSeGuardanYApaganRectaYConsistencia) {
  g.rectas = {{A1, recta(0.5)}, {B1, recta(0.51)}};
  Json con_salto = entrada(100.5);
  // Each stretch is from, to and position, the first two in clip seconds. The second stretch sits
  // at 101.7 instead of 100.5, which the log reports as -1.20 s. One line can no longer hold for
  // the whole file, so clips keep their own measurements.
  con_salto["tramos"] = Json::array({Json::array({0.0, 50.0, 100.5}), Json::array({50.0, 450.0, 101.7})});
  g.por_clip = {{A1, entrada(0.47)}, {A2, con_salto}};
  const Json s = correr(fichas, footage)[kGrabadora];
  EXPECT_EQ(s["estado"], "fino");
  ASSERT_TRUE(s.contains("saltos"));
  EXPECT_EQ(s["saltos"].size(), 1u);
  EXPECT_EQ(s["por_clip"][A1], entrada(0.47));  // measured, not the line's
  // B1 has no measurement of its own, and its line must not fill the gap.
  EXPECT_FALSE(s["por_clip"].contains(B1));
  ASSERT_GE(g.lineas.size(), 1u);
  EXPECT_EQ(g.lineas[0], "[audio]     el aparato perdió audio 1 vez/veces (-1.20 s): cada clip con su posición");
}

TEST_F(Fina, ClipsSinCamaraCuentanComoUna) {
  const Json f = {{A1, fila(1000.0, 500.0, nullptr)}, {B1, fila(1050.0, 400.0, nullptr)}};
  // The clips are in different folders but neither has a camera id, so they form one camera and
  // only the one with the larger overlap is measured. B1 has no scripted line, so measuring it
  // would throw.
  g.rectas = {{A1, recta(0.5)}};
  g.confirmaciones = {{A1, Json{{"ok", true}, {"motivo", ""}}}};
  correr(fichas, f);
  EXPECT_EQ(g.sincronizados, (std::vector<std::string>{A1}));
}

TEST_F(Fina, LaMismaMemoriaNoDecodificaYDaLoMismo) {
  g.rectas = {{A1, recta(0.5)}, {B1, recta(0.51)}};
  g.por_clip = {{A1, entrada(0.47)}, {A2, entrada(100.5)}, {B1, entrada(50.49)}};
  Memo memo;
  const Json r1 = correr(fichas, footage, 2, nullptr, &memo);
  // The counters are reset but the memo is kept, so whatever is counted from here on was decoded
  // by the second run.
  g.lecturas_camara = g.lecturas_grabadora = 0;
  g.sincronizados.clear();
  const Json r2 = correr(fichas, footage, 2, nullptr, &memo);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(g.lecturas_camara, 0);
  EXPECT_EQ(g.lecturas_grabadora, 0);
  EXPECT_TRUE(g.sincronizados.empty());
  EXPECT_EQ(memo.count(memo_clave_recta(kGrabadora, A1, 0.0, 2)), 1u);
}

TEST_F(Fina, GrabadoraIlegibleQuedaSinMedir) {
  g.grabadora_ilegible = true;
  g.rectas = {{A1, recta(0.5)}, {B1, recta(0.51)}};
  g.por_clip = {{A1, entrada(0.47)}};
  const Json s = correr(fichas, footage)[kGrabadora];
  EXPECT_EQ(s, (Json{{"estado", "sin_medir"}, {"epoch", nullptr}, {"camaras", Json::array()},
                     {"motivo", "ninguna cámara la pisa"}}));
  EXPECT_TRUE(g.pedidos.empty());
  // The failed read is remembered: the second camera must not try the recorder again.
  EXPECT_EQ(g.lecturas_grabadora, 1);
  EXPECT_EQ(g.lineas, (std::vector<std::string>{"[audio]   ZOOM0001.WAV: sincronía sin_medir"}));
}

TEST_F(Fina, NingunClipLaPisaPeroSeMidenLosCortos) {
  // The clip overlaps the file for only 30 s, too little for its camera to be chosen, so there is
  // no line and no detail. It is still measured by itself from the anchored epoch: 1200 - 1000 =
  // 200.
  const Json f = {{A1, fila(1200.0, 30.0)}};
  g.por_clip = {{A1, entrada(200.0)}};
  const Json s = correr(fichas, f)[kGrabadora];
  EXPECT_EQ(s["estado"], "sin_medir");
  EXPECT_FALSE(s.contains("detalle"));
  EXPECT_EQ(s["por_clip"], (Json{{A1, entrada(200.0)}}));
}

TEST_F(Fina, CamaraIlegibleQuedaFuera) {
  // Only A1 is unreadable, yet camera A is not tried again with A2; the sync goes on with camera B
  // alone.
  g.camaras_ilegibles = {A1};
  g.rectas = {{B1, recta(0.51)}};
  const Json s = correr(fichas, footage)[kGrabadora];
  EXPECT_EQ(g.sincronizados, (std::vector<std::string>{B1}));
  EXPECT_EQ(s["detalle"].size(), 1u);
  EXPECT_TRUE(s["detalle"].contains("B1"));
}

TEST_F(Fina, DosCamarasConElMismoNombreDeClipGuardanAmbas) {
  const std::string ca = "/a/C0001.mp4", cb = "/b/C0001.mp4";
  const Json f = {{ca, fila(1000.0, 500.0)}, {cb, fila(1050.0, 400.0, "B")}};
  g.rectas = {{ca, recta(0.5)}, {cb, recta(0.51)}};
  const Json s = correr(fichas, f)[kGrabadora];
  EXPECT_EQ(s["estado"], "fino");
  // The detail is keyed by the clip's name without folder or extension. The second C0001 gets its
  // camera id appended, otherwise one camera would overwrite the other.
  EXPECT_EQ(s["camaras"], Json::array({"C0001", "C0001#" + id("B")}));
  EXPECT_NEAR(s["por_clip"][cb]["pos_s"].get<double>(), 50.51, 1e-9);
}

TEST_F(Fina, ElOrdenDeLasFilasNoCambiaLoMedidoNiSuOrden) {
  // Two cameras' clips overlap the file alike; a third clip only partly.
  const std::string C = "/e/Camara3/C0001.MP4", B = "/e/Camara2/B0002.MP4", A = "/e/Camara1/A0001.MP4";
  const Json fc = fila(1000.0, 600.0), fb = fila(1000.0, 600.0, "B"), fa = fila(1200.0, 100.0);
  // The object keeps the order of insertion, so these are the same three rows in three different
  // orders. C and B tie at 600 s, and the tie must not be settled by which row comes first.
  const Json filas[] = {{{C, fc}, {B, fb}, {A, fa}}, {{B, fb}, {C, fc}, {A, fa}}, {{A, fa}, {C, fc}, {B, fb}}};
  std::optional<std::string> primero;
  for (const Json& f : filas) {
    // A fresh script for each order, so clip numbers and records of the previous round do not
    // carry over.
    g = Guion{};
    g.rectas = {{C, recta(0.5)}, {B, recta(0.51)}};
    g.por_clip = {{C, entrada(0.47)}, {B, entrada(0.49)}, {A, entrada(200.5)}};
    const Json s = correr(fichas, f)[kGrabadora];
    // the lines are measured side by side: which camera asks first is the threads' own
    std::sort(g.sincronizados.begin(), g.sincronizados.end());
    EXPECT_EQ(g.sincronizados, (std::vector<std::string>{B, C})) << f.dump();
    EXPECT_EQ(s["camaras"], Json::array({"B0002", "C0001"})) << f.dump();
    std::vector<std::string> claves;
    for (const auto& [k, _] : s["por_clip"].items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{A, B, C})) << f.dump();
    if (!primero) primero = s.dump();
    // Compared as text, so the order of the keys has to match too, not only the values.
    EXPECT_EQ(s.dump(), *primero) << f.dump();
  }
}

TEST(ClipsDe, CorreccionPorCamara) {
  Json sin_inicio = fila(0.0, 0.0);
  sin_inicio.erase("recording_start_time");
  sin_inicio["metadata"].erase("duration_seconds");
  const Json footage = {{"/a/1.mp4", fila(1000.0, 60.0, "A")},
                        {"/a/2.mp4", fila(2000.0, 60.0, 7)},
                        {"/a/3.mp4", sin_inicio},
                        {"/a/4.mp4", fila(3000.0, 60.0, nullptr)},
                        {"/a/f.jpg", Json{{"type", "photo"}, {"recording_start_time", 5.0}}}};
  const auto todos = std::make_shared<const MapaClips>(todos_los_clips(footage));
  // The photo is dropped, while the clip without start or duration stays in the list with both
  // fields empty.
  ASSERT_EQ(todos->size(), 4u);
  // The comparison is between pointers: with no correction, or an empty one, the shared list
  // itself comes back instead of a copy.
  EXPECT_EQ(clips_de_ficha(Json::object(), footage, todos), todos);
  EXPECT_EQ(clips_de_ficha(Json{{"anclaje", {{"correccion_camaras", Json::object()}}}}, footage, todos), todos);
  // Corrections are looked up by camera id as text, so the numeric id 7 matches the key "7". This
  // gives 1000 + 10800 = 11800 and 2000 - 5 = 1995; the clip without an id keeps 3000, and the one
  // without a start has nothing to shift.
  const Json f = {{"anclaje", {{"correccion_camaras", {{id("A"), 10800.0}, {"7", -5.0}}}}}};
  const auto c = clips_de_ficha(f, footage, todos);
  ASSERT_NE(c, todos);
  EXPECT_EQ((*c)[0].t0, 11800.0);
  EXPECT_EQ((*c)[1].t0, 1995.0);
  EXPECT_FALSE((*c)[2].t0);
  EXPECT_FALSE((*c)[2].dur);
  EXPECT_EQ((*c)[3].t0, 3000.0);
  // The correction is applied to a copy; the shared list serves other files and must stay as it
  // was.
  EXPECT_EQ((*todos)[0].t0, 1000.0);
  // Without a ready list the function builds its own from the footage and must reach the same
  // result.
  const auto sin_todos = clips_de_ficha(f, footage);
  ASSERT_EQ(sin_todos->size(), c->size());
  for (std::size_t i = 0; i < c->size(); ++i) {
    EXPECT_EQ((*sin_todos)[i].ruta, (*c)[i].ruta);
    EXPECT_EQ((*sin_todos)[i].t0, (*c)[i].t0);
  }
}

}  // namespace
}  // namespace velandra
