/*
 * Checks how the background people detector is started, fed, awaited and closed around an
 * analysis, with a fake detector and a fake curve store in place of the real ones. The fixture
 * puts both into the services that the tests pass on, so each call of the stage ends in lambdas
 * that read the fixture's members. Clips reach the detector by two paths: the curve stage queues
 * views for curves that already exist, and the reading pass hands over each finished clip. The
 * detector lives in state shared by the whole process, so every test has to end with the wait and
 * the reset done in TearDown. Progress and log lines are compared with numbers worked out from the
 * fake's fixed answers.
 */
#include "ostrival/personas_etapa.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "ostrival/analisis_pasada.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/curvas_etapa.h"
#include "ostrival/servicios.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace ostrival {
namespace {

// A detector that counts what the stage asks of it; `escribir` waits until released.
class Falso : public DetectorPersonasFondo {
 public:
  explicit Falso(fs::path c) : c_(std::move(c)) {}
  fs::path carpeta() const override { return c_; }
  bool cerrado() const override { return cerrado_; }
  long long hechos() const override { return hechos_; }
  long long total() const override { return total_; }
  void precalentar() override { ++calentado; }
  // Records the request and gives back the fixed answer. The total grows by the first number of
  // that answer, so two clips at {5, 5} make a total of 10.
  std::pair<long long, long long> clip(const fs::path& v, const std::optional<std::vector<int>>& voz,
                                       std::optional<double> paso) override {
    // Thrown before anything is recorded, so a failed clip leaves neither a name in `clips` nor
    // frames in the total.
    if (falla) throw std::runtime_error("cola cerrada");
    clips.push_back(v.filename().string());
    rutas.push_back(v);
    voces.push_back(voz);
    pasos.push_back(paso);
    total_ += respuesta.first;
    return respuesta;
  }
  void acelerar() override { ++acelerado; }
  long long escribir(const std::string&, const std::vector<std::string>& vids, bool, const std::function<void(long long, long long)>&) override {
    while (!soltar && !cerrado_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The done count jumps to the total in one step, on release and on closing alike, so the last
    // progress of a wait shows two equal numbers.
    hechos_ = total_.load();
    escritos = static_cast<long long>(vids.size());
    return escritos;
  }
  // Setting the flag also ends the polling loop in `escribir`, which looks at it every 5 ms.
  void cerrar() override { cerrado_ = true; }
  std::vector<std::string> clips;
  std::vector<fs::path> rutas;
  std::vector<std::optional<std::vector<int>>> voces;
  std::vector<std::optional<double>> pasos;
  std::pair<long long, long long> respuesta{5, 5};
  bool falla = false;
  int calentado = 0;
  // Atomic because a test sets it from one thread while `escribir` polls it from another.
  std::atomic<bool> soltar{false};
  std::atomic<int> acelerado{0};
  // Stays at -1 until `escribir` gets past its wait, which tells "never finished" from "finished
  // with zero clips".
  long long escritos = -1;

 private:
  fs::path c_;
  std::atomic<bool> cerrado_{false};
  std::atomic<long long> hechos_{0}, total_{0};
};

// Holds the fakes and what they captured. The lambdas keep `this`, so nothing may still be running
// in the background when the members are destroyed.
class Etapa : public ::testing::Test {
 protected:
  void SetUp() override {
    fijar_salida_analisis([this](const std::string& l) {
      // Lines can arrive from a background thread, hence the lock here and in the tests that read
      // `lineas`.
      std::lock_guard g(m);
      lineas.push_back(l);
    });
    AlmacenCurvas a;
    a.cargar_curva = [this](const std::string&, const std::string& v, std::optional<double>) {
      // Looks with `count` first, so asking for an unknown clip returns an empty curve without
      // adding an entry to the map.
      return guardadas.count(v) ? guardadas[v] : Curva();
    };
    // Compares by address: a test must put the very object held in `guardadas` into `sin_gente`,
    // since an equal copy would not match.
    a.sin_personas = [this](const Curva& c) { return c && sin_gente.count(c.get()) > 0; };
    a.ensure_curvas = [](const std::string&, const std::vector<std::string>&, const OpcionesCurvas&) { return 0LL; };
    // The first list stays empty and the second is `solas`; emptying `solas` is how a test says
    // there is nothing for the stage to do.
    a.pendientes_v2 = [this](const std::string&, const std::vector<std::string>&, double, bool) {
      return std::make_pair(std::vector<std::string>{}, solas);
    };
    a.carpeta_temporal = [this] { return vistas.ruta(); };
    // Writes no images, just names a folder per clip by its stem: "/v/a.mp4" becomes "a" under the
    // given folder, the name the tests later find in `clips`.
    a.vista_sola = [this](const std::string&, const std::vector<std::string>& vids, const fs::path& c,
                          std::optional<double>, const std::function<bool()>&) {
      std::vector<fs::path> r;
      for (const auto& v : vids) r.push_back(c / fs::path(v).stem());
      return r;
    };
    servicios.curvas.almacen = a;
    servicios.curvas.detector_personas = [this](const fs::path& c) {
      // Keeps a second owner of the detector for the test to inspect; a null `falso` therefore
      // proves that none was created.
      falso = std::make_shared<Falso>(c);
      return falso;
    };
  }
  void TearDown() override {
    // Abandoning closes the detector, which frees a writer still waiting for `soltar`. This comes
    // before the output hook is removed because that hook and the fakes use the fixture.
    esperar_personas({}, true, false);
    reiniciar_pasada();
    fijar_salida_analisis({});
  }
  prueba::Carpeta datos, vistas;
  std::vector<std::string> solas{"/v/a.mp4"};
  std::shared_ptr<Falso> falso;
  std::map<std::string, Curva> guardadas;  // the store's curves by clip
  std::set<const CurvaPasada*> sin_gente;  // stored curves without people
  std::mutex m;
  std::vector<std::string> lineas;
  // The run's services: the store and the detector above, the analysis' own operations.
  ServiciosAnalisis servicios;
};

TEST_F(Etapa, SinEtapaNoSeEspera) {
  solas.clear();
  ASSERT_TRUE(hay_personas_de_fondo(servicios));
  servicios.piezas.personas_de_fondo(datos.ruta(), {"/v/a.mp4"}, servicios);
  EXPECT_FALSE(falso);
  EXPECT_FALSE(personas_pendientes());
  int llamadas = 0;
  esperar_personas([&](long long, long long) { ++llamadas; }, false, false);
  EXPECT_EQ(llamadas, 0);
}

TEST_F(Etapa, LasCurvasDeAntesSeCompletanYSeEsperaHastaElFinal) {
  servicios.piezas.personas_de_fondo(datos.ruta(), {"/v/a.mp4", "/v/b.mp4"}, servicios);
  ASSERT_TRUE(falso);
  EXPECT_TRUE(personas_pendientes());
  std::vector<std::pair<long long, long long>> avances;
  // The release needs its own thread, as the test's thread is blocked in the wait below. The 700
  // ms delay leaves time for progress to be reported before the end, which the check for at least
  // two reports relies on.
  std::thread soltar([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    falso->soltar = true;
  });
  esperar_personas([&](long long h, long long t) { avances.emplace_back(h, t); }, false, true);
  soltar.join();
  EXPECT_EQ(falso->clips, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(falso->escritos, 2);
  EXPECT_EQ(falso->acelerado, 1);
  EXPECT_FALSE(falso->cerrado());
  ASSERT_GE(avances.size(), 2u);
  EXPECT_EQ(avances.back(), (std::pair<long long, long long>{10, 10}));
  EXPECT_FALSE(personas_pendientes());
  int otra = 0;
  esperar_personas([&](long long, long long) { ++otra; }, true, false);  // already taken
  EXPECT_EQ(otra, 0);
  std::lock_guard g(m);
  // Matches the start of the line alone, leaving whatever follows the frame count free.
  EXPECT_NE(std::find_if(lineas.begin(), lineas.end(),
                         [](const std::string& l) {
                           return l.rfind("  [Personas] 2 curva(s) con personas desde la vista de 640 px (10 cuadros, ", 0) == 0;
                         }),
            lineas.end());
}

// `soltar` is never set here, so closing is the one way out for the writer: waiting first would
// hang the test.
TEST_F(Etapa, AbandonarCierraAntesDeEsperar) {
  servicios.piezas.personas_de_fondo(datos.ruta(), {"/v/a.mp4"}, servicios);
  ASSERT_TRUE(falso);
  std::vector<std::pair<long long, long long>> avances;
  esperar_personas([&](long long h, long long t) { avances.emplace_back(h, t); }, true, true);
  EXPECT_TRUE(falso->cerrado());
  EXPECT_EQ(falso->acelerado, 0);
  EXPECT_EQ(avances.back(), (std::pair<long long, long long>{5, 5}));
}

TEST_F(Etapa, UnDetectorSinHiloSeCierraSinEsperar) {
  auto d = std::make_shared<Falso>(vistas.ruta());
  {
    // Places a detector straight into the shared state, under its lock, with no thread writing for
    // it.
    std::lock_guard lk(PERSONAS().cerrojo);
    PERSONAS().fondo = d;
  }
  int llamadas = 0;
  esperar_personas([&](long long, long long) { ++llamadas; }, false, true);
  EXPECT_TRUE(d->cerrado());
  EXPECT_EQ(llamadas, 0);  // nothing was queued
}

// A finished single-read curve.
struct Leida : CurvaPasada {
  void cuadro(const cv::Mat&, double, pasada::ImagenesLectura*) override {}
};
Curva leida(int rot, std::optional<fs::path> vista, std::optional<std::vector<int>> voz = std::nullopt) {
  auto c = std::make_shared<Leida>();
  c->paso = 0.1;
  c->rot = rot;
  c->personas = std::move(vista);
  c->voz = std::move(voz);
  return c;
}

TEST_F(Etapa, LaLecturaEmpiezaElDetectorCalientePorElInterruptor) {
  {
    prueba::Entorno apagado("RUVO_PERSONAS_ANALISIS", "0");
    EXPECT_FALSE(_personas_de_la_lectura(datos.ruta(), {}, servicios.curvas));
    EXPECT_FALSE(falso);
    EXPECT_FALSE(personas_pendientes());
  }
  prueba::Entorno encendido("RUVO_PERSONAS_ANALISIS", nullptr);
  const auto c = _personas_de_la_lectura(datos.ruta(), {}, servicios.curvas);
  ASSERT_TRUE(falso);
  EXPECT_EQ(c, std::optional<fs::path>(vistas.ruta()));
  EXPECT_EQ(falso->calentado, 1);
  EXPECT_TRUE(personas_pendientes());
  // The curve stage never ran: the waiter closes it without waiting.
  esperar_personas({}, false, false);
  EXPECT_TRUE(falso->cerrado());
}

// A clip is handed over when its curve is usable and has a view folder; its voice and step go
// along unchanged.
TEST_F(Etapa, CadaLecturaTerminadaEntregaSuVistaConVozYPaso) {
  prueba::Entorno encendido("RUVO_PERSONAS_ANALISIS", "1");
  ASSERT_TRUE(_personas_de_la_lectura(datos.ruta(), {}, servicios.curvas));
  std::vector<int> voz(200, 1);
  std::fill(voz.begin(), voz.begin() + 21, 0);  // 179 of 200 s: 89.5 % rounds to 90 %
  // 30 of 200 frames is a thinned clip and gets a log line; the 40 of 40 below is a full one and
  // gets none.
  falso->respuesta = {30, 200};
  _personas_del_clip("/v/largo.mp4", leida(0, vistas.ruta() / "largo", voz));
  falso->respuesta = {40, 40};
  _personas_del_clip("/v/corto.mp4", leida(0, vistas.ruta() / "corto"));
  auto mala = leida(0, vistas.ruta() / "mala");
  mala->ok = false;
  _personas_del_clip("/v/mala.mp4", mala);                   // not usable
  _personas_del_clip("/v/sin.mp4", leida(0, std::nullopt));  // no view folder
  _personas_del_clip("/v/nada.mp4", nullptr);
  EXPECT_EQ(falso->clips, (std::vector<std::string>{"largo", "corto"}));
  ASSERT_EQ(falso->voces.size(), 2u);
  EXPECT_EQ(falso->voces[0], std::optional<std::vector<int>>(voz));
  EXPECT_FALSE(falso->voces[1]);
  EXPECT_EQ(falso->pasos[0], std::optional<double>(0.1));
  // The detector's exception must not escape the call: it turns into the second expected line,
  // which names the clip and the error.
  falso->falla = true;
  _personas_del_clip("/v/roto.mp4", leida(0, vistas.ruta() / "roto"));
  std::lock_guard g(m);
  EXPECT_EQ(lineas, (std::vector<std::string>{
                        "  [Personas] largo.mp4: discurso probable (90% de voz en 200 s): 30 de 200 cuadros (1 cada 20 s en la voz)",
                        "  [Personas] roto.mp4: sin personas en la curva (RuntimeError: cola cerrada); el armado las mide"}));
}

// The switch is on, but the reading pass never started a detector, so the clip is dropped without
// a line.
TEST_F(Etapa, SinDetectorLaLecturaNoEntregaNada) {
  prueba::Entorno encendido("RUVO_PERSONAS_ANALISIS", "1");
  _personas_del_clip("/v/a.mp4", leida(0, vistas.ruta() / "a"));
  EXPECT_FALSE(falso);
  std::lock_guard g(m);
  EXPECT_TRUE(lineas.empty());
}

// Clips reused from before a pause: their saved views go back into this run's folder; the one whose
// stored curve still lacks people is queued at once, since neither the curve stage (its curve is
// stored) nor the later steps (its folder exists) would hand it over.
TEST_F(Etapa, LasVistasGuardadasDeLosReusadosVuelvenYSeEncolanLasQueFaltan) {
  prueba::Entorno encendido("RUVO_PERSONAS_ANALISIS", "1");
  const std::vector<std::string> reusados{"/v/r1.mp4", "/v/r2.mp4", "/v/r3.mp4"};
  for (const auto& v : reusados) {
    const fs::path z = fs::path(_pasada_ruta(datos.ruta(), v)).replace_extension("");
    fs::create_directories(z);
    std::ofstream(z / "0000000.jpg") << "jpeg";
    // An empty file whose name is that of the view folder to restore. The 90 has to equal the
    // rotation of the curves saved below, since it is part of how the name is formed.
    std::ofstream(z / carpeta_personas(v, 90));
  }
  guardar_curva("/v/r1.mp4", leida(90, std::nullopt));
  guardar_curva("/v/r2.mp4", leida(90, std::nullopt));
  // r3 has no single-read curve: nothing of it is put back.
  guardadas["/v/r1.mp4"] = leida(90, std::nullopt);
  sin_gente.insert(guardadas["/v/r1.mp4"].get());
  guardadas["/v/r2.mp4"] = leida(90, std::nullopt);  // has its people already
  ASSERT_TRUE(_personas_de_la_lectura(datos.ruta(), reusados, servicios.curvas));
  for (const std::string v : {"/v/r1.mp4", "/v/r2.mp4"})
    EXPECT_TRUE(fs::exists(vistas.ruta() / carpeta_personas(v, 90) / "0000000.jpg")) << v;
  EXPECT_FALSE(fs::exists(vistas.ruta() / carpeta_personas("/v/r3.mp4", 90)));
  // Both r1 and r2 get their views back, but r2's stored curve is not in `sin_gente`, so r1 alone
  // is queued.
  ASSERT_EQ(falso->rutas.size(), 1u);
  EXPECT_EQ(falso->rutas[0], vistas.ruta() / carpeta_personas("/v/r1.mp4", 90));
  EXPECT_FALSE(falso->voces[0]);
}

}  // namespace
}  // namespace ostrival
