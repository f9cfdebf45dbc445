// The curve stage on a scripted curve store: table states, publications, provisorios.json, the
// single-read report and the failures that never fail the analysis.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "medios/rotaciones.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/curvas_etapa.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/mesa_cola.h"
#include "ostrival/servicios.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Seconds, moved only by the tests. It is a global because usar_reloj takes a plain function
// pointer, which cannot capture the fixture.
double g_reloj = 1000.0;
double reloj_falso() { return g_reloj; }

// Ignores the frames it is given: what the stage judges are the fields curva() fills in by hand.
struct CurvaFalsa : ostrival::CurvaPasada {
  void cuadro(const cv::Mat&, double, pasada::ImagenesLectura*) override {}
};

// The defaults describe a curve the stage accepts: its step equals the 0.1 that paso_carpeta
// returns, its rotation is 0 and sig equals the size of idx. A test spoils one argument at a time
// to get one reason for rejection.
std::shared_ptr<CurvaFalsa> curva(double paso = 0.1, bool ok = true, int rot = 0, long long sig = 10, size_t n_idx = 10,
                                  bool confiar = true) {
  auto c = std::make_shared<CurvaFalsa>();
  c->paso = paso;
  c->ok = ok;
  c->rot = rot;
  c->sig = sig;
  c->idx.assign(n_idx, 0);
  c->confiar = confiar;
  return c;
}

// One arrival of the script: at `t`, the curve of `video` (empty video: nothing arrives).
struct Llegada {
  // Absolute clock time: SetUp starts the clock at 1000, so 1009 means 9 s into the stage.
  double t;
  std::string video;
};

// Runs the real stage with its outside services replaced: the curve store follows guion_, the
// table publisher writes a small mesa.json, the clock is g_reloj, and events and printed lines are
// captured for comparison. Much of this is process-wide state, so SetUp and TearDown both reset
// it, or one test's curves and rotations would reach the next.
class Etapa : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame reader's rotation table, as the analysis module installs it, with the table's
    // publisher and row builder below.
    servicios_.rotaciones = {[](const herramientas::Json& j) { medios::set_rotations(j); },
                            [] { return medios::ROTATIONS(); }};
    dir_ = prueba::carpeta("curvas-etapa");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    servicios_.piezas.paso_carpeta = [](const fs::path&) { return 0.1; };
    ostrival::reiniciar_pasada();
    medios::set_rotations(medios::Rotaciones{});
    g_reloj = 1000.0;
    eventos::usar_reloj(&reloj_falso);
    fd_ = ::open((dir_ / "eventos.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    eventos::activar(fd_);
    ostrival::fijar_salida_analisis([this](const std::string& l) { lineas_.push_back(l); });
    // The table lists the files of provisorios.json in its order.
    servicios_.publicar_mesa = [this](const fs::path& d) {
      // Counted before the throw, so a failed publication counts too. The stage has to write
      // provisorios.json before it publishes, because the rows are read from that file.
      ++publicaciones_;
      if (falla_publicar_) throw std::runtime_error("mesa rota");
      Json archivos = Json::array();
      const Json prov = herramientas::leer_json(d / "provisorios.json");
      for (const auto& [k, v] : prov.items()) archivos.push_back({{"ruta", k}});
      herramientas::escribir_json(d / "mesa.json", Json{{"archivos", archivos}});
    };
    // Echoes the number of scenes and max_clip_duration, so that provisorios.json shows what the
    // stage passed in. A path containing "roto" stands for a curve that gives no fragments.
    servicios_.provisorios_mesa = [](const std::shared_ptr<ostrival::CurvaPasada>&, const std::string& ruta,
                                    const Json& escenas, const Json& skill) -> Json {
      if (ruta.find("roto") != std::string::npos) throw std::runtime_error("sin curva útil");
      return Json::array({Json{{"clip", fs::path(ruta).filename().string()},
                               {"escenas", escenas.size()},
                               {"max", skill["max_clip_duration"]}}});
    };
    ostrival::AlmacenCurvas a;
    // Tells the stage which clips already have a curve; those that get null are the ones it hands
    // slots to.
    a.cargar_curva = [this](const std::string&, const std::string& v, std::optional<double>) -> ostrival::Curva {
      return guardadas_.count(v) ? curva() : nullptr;
    };
    // Keeps the order the stage depends on: stored curves are delivered first, then al_faltar
    // announces how many are missing, then the script's arrivals come in turn. With nothing
    // missing it returns 0 without calling al_faltar.
    a.ensure_curvas = [this](const std::string& carpeta, const std::vector<std::string>& videos,
                             const ostrival::OpcionesCurvas& o) -> long long {
      EXPECT_EQ(carpeta, dir_.string());
      opciones_ = o;
      ++llamadas_ensure_;
      long long faltan = 0;
      for (const auto& v : videos) {
        if (guardadas_.count(v))
          o.al_medir(v, curva());
        else
          ++faltan;
      }
      if (faltan == 0) return 0;
      o.al_faltar(faltan);
      long long medidas = 0;
      for (const auto& l : guion_) {
        // The clock moves before the callback, since the stage works out pace and percentages from
        // the time at which al_medir is called.
        g_reloj = l.t;
        if (l.video.empty()) continue;
        o.al_medir(l.video, curva());
        ++medidas;
      }
      return medidas;
    };
    servicios_.curvas.almacen = a;
  }
  void TearDown() override {
    // The closing event needs the descriptor still open, so this comes before the close.
    if (eventos::activo()) eventos::fin("ok");
    ::close(fd_);
    eventos::usar_reloj(nullptr);
    // The installed sink captures this fixture, so it must be gone before the fixture is
    // destroyed.
    ostrival::fijar_salida_analisis({});
    ostrival::reiniciar_pasada();
    medios::set_rotations(medios::Rotaciones{});
    ::unsetenv("RUVO_WORKERS");
    fs::remove_all(dir_);
  }
  // The presence of this file turns the live table on; in a test that does not call it, the stage
  // writes no provisorios.json and sends no clip events.
  void proyecto() { std::ofstream(dir_ / "proyecto.json") << "{}"; }
  // Clip events as "a:estado[:pct]".
  std::vector<std::string> clips() const {
    // Keeps the order of the file, so the tests compare the whole sequence of states and not just
    // the final ones. The number is the clip's position in the stage's order, which is also its
    // row in the table.
    std::vector<std::string> r;
    std::ifstream in(dir_ / "eventos.jsonl");
    for (std::string l; std::getline(in, l);) {
      const Json j = Json::parse(l);
      if (j["tipo"] != "clip") continue;
      std::string s = std::to_string(j["a"].get<long long>()) + ":" + j["estado"].get<std::string>();
      if (j.contains("pct")) {
        std::ostringstream o;
        o << j["pct"].get<double>();
        s += ":" + o.str();
      }
      r.push_back(s);
    }
    return r;
  }
  // Matches whole lines, leading spaces included.
  bool hay_linea(const std::string& l) const { return std::find(lineas_.begin(), lineas_.end(), l) != lineas_.end(); }
  // Only builds a path: no clip exists on disk, and these tests never decode one.
  std::string v(const std::string& nombre) const { return (dir_ / "cam1" / nombre).string(); }
  // Analysis rows of `videos` with durations and increasing recording starts.
  Json filas(const std::vector<std::pair<std::string, double>>& videos) const {
    Json fa = Json::object();
    double inicio = 1.7e9;
    for (const auto& [nombre, dur] : videos) {
      // Starts 10 s apart keep the stage's order equal to the list's, so the first name given is
      // clip 0 in the events.
      fa[v(nombre)] = Json{{"type", "video"},
                           {"scenes", Json::array({Json{{"start_time", 0.0}, {"end_time", dur}}})},
                           {"metadata", Json{{"duration_seconds", dur}}},
                           {"recording_start_time", inicio += 10}};
    }
    return fa;
  }

  ostrival::ServiciosAnalisis servicios_;
  fs::path dir_;
  int fd_ = -1;
  std::vector<std::string> lineas_;
  int publicaciones_ = 0;
  bool falla_publicar_ = false;
  std::set<std::string> guardadas_;
  std::vector<Llegada> guion_;
  ostrival::OpcionesCurvas opciones_;
  int llamadas_ensure_ = 0;
};

TEST_F(Etapa, DosRanurasYElRitmoAprendido) {
  ::setenv("RUVO_WORKERS", "2", 1);
  proyecto();
  const Json fa = filas({{"A.mp4", 30}, {"B.mp4", 60}, {"C.mp4", 20}, {"D.mp4", 10}, {"E.mp4", 40}});
  // A after 9 s (pace 0.3), E before its turn, then B; C and D get no curve.
  guion_ = {{1009, v("A.mp4")}, {1012, v("E.mp4")}, {1013, v("B.mp4")}};
  const auto videos = ostrival::_etapa_curvas(dir_, fa, Json::object(), Json::object(), servicios_);
  EXPECT_EQ(videos, (std::vector<std::string>{v("A.mp4"), v("B.mp4"), v("C.mp4"), v("D.mp4"), v("E.mp4")}));
  // The percentages follow from the pace, seconds spent over seconds of clip. A took 9 s for 30,
  // so the pace is 0.3 and B, 60 long, is expected to take 18: 9/18 = 0.5, then 12/18 = 0.67. E
  // never held a slot and leaves the pace alone. B's 13 s make it (9+13)/(30+60) = 0.244, so C, 4
  // s into an expected 4.89, shows 0.82.
  EXPECT_EQ(clips(), (std::vector<std::string>{
                         "0:cola", "1:cola", "2:cola", "3:cola", "4:cola",  // every clip queued
                         "0:analizando:0", "1:analizando:0",                // two slots
                         "2:analizando:0", "0:provisorio",                  // A done: C takes its slot
                         "1:analizando:0.5", "2:analizando:0",              // publication at 9 s
                         "4:provisorio", "1:analizando:0.67", "2:analizando:0.5",  // at 12 s
                         "3:analizando:0", "1:provisorio",                  // B done: D starts
                         "2:analizando:0.82", "3:analizando:0",             // final publication
                         "2:cola", "3:cola",                                // no curve came
                     }));
  // The first table, those at 9 s and 12 s, and the final one; B's arrival, 1 s after the last,
  // adds none of its own.
  EXPECT_EQ(publicaciones_, 4);
  // null marks a clip still without a curve. Nothing in the fixture sets the 5.0; the stage
  // supplies it.
  EXPECT_EQ(herramientas::volcar(herramientas::leer_json(dir_ / "provisorios.json"), herramientas::kFormaUtf8),
            "{\"" + v("A.mp4") + "\": [{\"clip\": \"A.mp4\", \"escenas\": 1, \"max\": 5.0}], \"" + v("B.mp4") +
                "\": [{\"clip\": \"B.mp4\", \"escenas\": 1, \"max\": 5.0}], \"" + v("C.mp4") + "\": null, \"" +
                v("D.mp4") + "\": null, \"" + v("E.mp4") + "\": [{\"clip\": \"E.mp4\", \"escenas\": 1, \"max\": 5.0}]}");
  EXPECT_TRUE(hay_linea("  → 3 curvas medidas, 0 ya estaban"));
  EXPECT_EQ(opciones_.workers, 2);
}

TEST_F(Etapa, UnaSolaFaltanteOchoTrabajadores) {
  ::setenv("RUVO_WORKERS", "8", 1);
  proyecto();
  const Json fa = filas({{"A.mp4", 30}, {"B.mp4", 60}, {"roto.mp4", 5}});
  guardadas_ = {v("A.mp4"), v("roto.mp4")};
  guion_ = {{1001, v("B.mp4")}};
  ostrival::_etapa_curvas(dir_, fa, Json::object(), Json::object(), servicios_);
  // One slot only; stored curves turn provisional at once (no slot); al_faltar publishes them
  // before measuring, with the running clip's estimate.
  EXPECT_EQ(clips(), (std::vector<std::string>{"0:cola", "1:cola", "2:cola", "1:analizando:0", "0:provisorio",
                                               "2:provisorio", "1:analizando:0", "1:provisorio"}));
  // The first table, the one from al_faltar and the final one.
  EXPECT_EQ(publicaciones_, 3);
  EXPECT_TRUE(hay_linea("  [Curvas] roto.mp4: sin fragmentos provisorios (RuntimeError: sin curva útil)"));
  // An empty list, not null: the clip has its curve but yields no fragments, and the failure stays
  // with that clip.
  EXPECT_EQ(herramientas::leer_json(dir_ / "provisorios.json")[v("roto.mp4")], Json::array());
  EXPECT_TRUE(hay_linea("  → 1 curvas medidas, 2 ya estaban"));
}

TEST_F(Etapa, OrdenPorHoraDeGrabacion) {
  Json fa = Json::object();
  fa[v("foto.jpg")] = Json{{"type", "photo"}};
  fa[v("c.mp4")] = Json{{"type", "video"}, {"recording_start_time", 0}};  // takes cola_meta's start
  fa[v("b.mp4")] = Json{{"type", "video"}, {"recording_start_time", 50}};
  fa[v("z.mp4")] = Json{{"type", "video"}};
  fa[v("a.mp4")] = Json{{"type", "video"}};
  herramientas::escribir_json(dir_ / "cola_meta.json", Json{{v("c.mp4"), Json{{"recording_start_time", 10}}}});
  const Json scene_map = {{v("nuevo.mp4"), Json::array({Json{{"start_sec", 1.0}, {"end_sec", 2.0}}})}};
  const auto videos = ostrival::_etapa_curvas(dir_, fa, scene_map, Json::object(), servicios_);
  // Starts of 10 and 50 come first; clips without one follow by path, including nuevo.mp4, known
  // only from the scene map. The photo is left out.
  EXPECT_EQ(videos, (std::vector<std::string>{v("c.mp4"), v("b.mp4"), v("a.mp4"), v("nuevo.mp4"), v("z.mp4")}));
  // No live table: nothing written, no event.
  EXPECT_FALSE(fs::exists(dir_ / "provisorios.json"));
  EXPECT_TRUE(clips().empty());
  EXPECT_EQ(publicaciones_, 0);
}

TEST_F(Etapa, InformeDeLaPasada) {
  struct Medida {
    std::string clip;
    std::shared_ptr<CurvaFalsa> c;
    // Rotation put in the metadata, compared with the curve's own: 0 against 90 gives the "0≠90"
    // line.
    int rot_armado;
  };
  struct Caso {
    std::string nombre;
    std::vector<Medida> medidas;
    std::vector<std::string> lineas;
    size_t ofrecidas;
  };
  std::vector<Medida> muchas;
  // These curves have sig 7 against 10 entries yet count as usable, because confiar is true; a.mp4
  // below, with 9 of 10 and confiar false, is rejected for its frames.
  for (int i = 0; i < 41; ++i) muchas.push_back({"a" + std::to_string(100 + i) + ".mp4", curva(0.1, true, 0, 7, 10, true), 0});
  muchas.push_back({"r1.mp4", curva(0.1, true, 0), 90});
  muchas.push_back({"r2.mp4", curva(0.1, true, 0), 90});
  const std::vector<Caso> casos = {
      {"rotación", muchas,
       {"  [Curvas] r1.mp4: la de la pasada no sirve (rotación 0≠90)",
        "  [Curvas] de la pasada: {'sirve': 41, 'rotación': 2}"},
       43},
      {"cuadros y paso",
       {{"a.mp4", curva(0.1, true, 0, 9, 10, false), 0},
        {"b.mp4", curva(0.2), 0},
        {"c.mp4", curva(0.1, false), 0}},
       {"  [Curvas] a.mp4: la de la pasada no sirve (cuadros 9/10)", "  [Curvas] b.mp4: la de la pasada no sirve (paso)",
        "  [Curvas] c.mp4: la de la pasada no sirve (ok=False)",
        "  [Curvas] de la pasada: {'cuadros': 1, 'paso': 1, 'ok=False': 1}"},
       2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Drops the curves kept for the previous case, which would otherwise be counted again.
    ostrival::reiniciar_pasada();
    lineas_.clear();
    Json metas = Json::object();
    for (const auto& m : c.medidas) {
      const std::string ruta = (dir_ / (m.rot_armado ? "cam2" : "cam1") / m.clip).string();
      ostrival::guardar_curva(ruta, m.c);
      metas[ruta] = Json{{"video_rotation", m.rot_armado}, {"duration_seconds", 5}};
    }
    ostrival::_etapa_curvas(dir_, Json::object(), Json::object(), metas, servicios_);
    for (const auto& l : c.lineas) EXPECT_TRUE(hay_linea(l)) << l;
    // Being reported as unusable does not by itself keep a curve from the store: the two with the
    // wrong rotation are still among the 43 offered, while the second case offers two of its
    // three.
    EXPECT_EQ(opciones_.ya.size(), c.ofrecidas);
  }
}

TEST_F(Etapa, PrimeraPublicacionQueFallaNoMideNada) {
  proyecto();
  falla_publicar_ = true;
  const Json fa = filas({{"A.mp4", 30}});
  // The publisher's exception must not escape: the stage still returns its list of clips, prints
  // the reason and never asks the store to measure.
  const auto videos = ostrival::_etapa_curvas(dir_, fa, Json::object(), Json::object(), servicios_);
  EXPECT_EQ(videos, std::vector<std::string>{v("A.mp4")});
  EXPECT_EQ(llamadas_ensure_, 0);
  EXPECT_TRUE(hay_linea("  [Curvas] no disponibles (RuntimeError: mesa rota); las mide el armado"));
}

// The stage runs only with a store that loads and measures curves, and its own operation.
TEST_F(Etapa, SinAlmacenLaEtapaNoCorre) {
  EXPECT_TRUE(ostrival::hay_etapa_curvas(servicios_));
  const ostrival::ServiciosAnalisis completos = servicios_;
  const std::vector<std::pair<const char*, std::function<void(ostrival::ServiciosAnalisis&)>>> casos = {
      {"sin servicios de curvas", [](ostrival::ServiciosAnalisis& s) { s.curvas = {}; }},
      {"sin cargar", [](ostrival::ServiciosAnalisis& s) { s.curvas.almacen.cargar_curva = nullptr; }},
      {"sin medir", [](ostrival::ServiciosAnalisis& s) { s.curvas.almacen.ensure_curvas = nullptr; }},
      {"sin la etapa", [](ostrival::ServiciosAnalisis& s) { s.piezas.etapa_curvas = nullptr; }},
  };
  for (const auto& [caso, quitar] : casos) {
    // A fresh copy for each case, so exactly one piece is missing at a time. The fixture never
    // sets etapa_curvas, so the default services already carry it, and an empty object fails for
    // want of a store.
    ostrival::ServiciosAnalisis s = completos;
    quitar(s);
    EXPECT_FALSE(ostrival::hay_etapa_curvas(s)) << caso;
  }
  EXPECT_FALSE(ostrival::hay_etapa_curvas(ostrival::ServiciosAnalisis{}));
}

}  // namespace
