// The sample event paused during scene detection, during scene quality and after the rows, each
// time resumed by a new run (nothing kept in memory): no clip is read twice, no scene measured
// twice, no curve measured twice, and after every pause the files of the output folder load.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/npz.h"
#include "media/generador.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_run.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/escenas_video.h"
#include "ostrival/programa/linea.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
namespace npz = herramientas::npz;
using herramientas::Json;

// Names of the curve's measures; volcado writes one array for each, with "m_" in front.
const char* kMedidas[] = {"sharp", "quemado", "aplastado", "exposure", "bright", "dx1", "dy1", "dx4", "dy4", "motion4", "zoom4"};

// A curve that counts the frames it is given and dumps itself as the curve module would.
class CurvaContada : public ostrival::CurvaPasada {
 public:
  // sig is the number of the next frame and idx keeps every fifth one: after 12 frames sig is 12
  // and idx is 0, 5, 10. The image itself is ignored, so the curve costs nothing to measure.
  void cuadro(const cv::Mat&, double, pasada::ImagenesLectura*) override {
    if (sig % 5 == 0) idx.push_back(static_cast<int>(sig));
    ++sig;
  }
  npz::Entradas volcado() const override {
    npz::Entradas e = {{"version", npz::Arreglo::escalar(std::int64_t{2})},
                       {"paso", npz::Arreglo::escalar(paso)},
                       {"rot", npz::Arreglo::escalar(std::int64_t{rot})},
                       {"fps", npz::Arreglo::escalar(25.0)},
                       {"sig", npz::Arreglo::escalar(static_cast<std::int64_t>(sig))},
                       {"idx", npz::Arreglo::de(std::vector<std::int32_t>(idx.begin(), idx.end()))}};
    for (const char* m : kMedidas) e.emplace_back(std::string("m_") + m, npz::Arreglo::de(std::vector<double>(idx.size(), 1.0)));
    return e;
  }
};

// Runs the analysis program inside the test process and counts the curves it makes or restores.
// Line sink, worker count, face setting and interruption flag outlive a test, so SetUp sets them
// and TearDown puts them back.
class Pausas : public ::testing::Test {
 protected:
  void SetUp() override {
    ostrival::ajustes_escenas().caras = false;
    plataforma::limpiar_interrupcion();
    ostrival::fijar_salida_analisis([this](const std::string& l) {
      std::lock_guard lk(m_);
      lineas_.push_back(l);
    });
    ::setenv("RUVO_WORKERS", "1", 1);
    ostrival::ServiciosCurvas curvas;
    // Called when a curve has to be measured from the start. The lock covers only the count, and
    // the parameters are copied to the curve because volcado writes paso and rot back out.
    curvas.fabrica = [this](const std::string& ruta, double paso, int rot, bool confiar,
                            const std::optional<fs::path>& personas) {
      {
        std::lock_guard lk(m_);
        ++curvas_[ruta];
      }
      auto c = std::make_shared<CurvaContada>();
      c->paso = paso;
      c->rot = rot;
      c->confiar = confiar;
      c->personas = personas;
      return c;
    };
    // Called when a saved curve is brought back from its archive. It has its own counter, so a
    // restored curve is never mistaken for a measured one.
    curvas.de_volcado = [this](const std::string& ruta, const npz::Entradas& e) {
      std::lock_guard lk(m_);
      ++cargadas_[ruta];
      auto c = std::make_shared<CurvaContada>();
      c->sig = npz::buscar(e, "sig")->entero();
      c->confiar = true;
      return c;
    };
    servicios_.curvas = std::move(curvas);
  }
  void TearDown() override {
    // The sink and the curve services refer to this fixture; the sink is cleared here because it
    // is registered outside the fixture and would be left with a dangling address.
    ostrival::fijar_salida_analisis({});
    ostrival::ajustes_escenas().caras = true;
    plataforma::limpiar_interrupcion();
    nuevo_proceso();
    ::unsetenv("RUVO_WORKERS");
  }
  // What a new engine process starts with: no curve or series in memory.
  void nuevo_proceso() {
    ostrival::reiniciar_pasada();
    ostrival::olvidar_series();
    ostrival::reiniciar_guardado();
  }
  // Runs the program as a fresh process would: memory is reset first, so anything reused must come
  // from the output folder. The arguments are taken by value because argv needs writable text, and
  // argv is built only after the last insertion, which could move the strings. The interruption is
  // cleared at the end, or a pause would carry over to the next run. A paused run also returns 0.
  int correr(std::vector<std::string> args) {
    nuevo_proceso();
    args.insert(args.begin(), "ostrival");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    const int r = ostrival::programa(static_cast<int>(argv.size()), argv.data(), servicios_);
    plataforma::limpiar_interrupcion();
    return r;
  }
  std::mutex m_;
  std::vector<std::string> lineas_;
  // Curves made new and curves restored from an archive, by clip path. Neither is reset between
  // runs, so the counts cover a whole test.
  std::map<std::string, int> curvas_, cargadas_;
  // Every run's services: the analysis' own operations and the counting curves above.
  ostrival::ServiciosAnalisis servicios_;
};

// Every JSON file parses and every archive loads in numpy without pickles, with the store's types.
void todo_legible(const fs::path& carpeta) {
  std::vector<std::string> archivos;
  for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
    if (e.path().extension() == ".json") {
      EXPECT_NO_THROW(herramientas::leer_json(e.path())) << e.path();
    }
    if (e.path().extension() == ".npz") archivos.push_back(e.path().string());
  }
  // Without archives there is nothing for numpy to check, and python is not started.
  if (archivos.empty()) return;
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import numpy as np, sys\n"
                                   "tipos = {'mtime': '<f8', 'size': '<i8', 'c_idx': '<i4', 's_caras': '<i4', 's_mov': '<f4'}\n"
                                   "for a in sys.argv[1:]:\n"
                                   "    z = np.load(a, allow_pickle=False)\n"
                                   "    for k in z.files:\n"
                                   "        esperado = tipos.get(k, '<i8' if k in ('c_version', 'c_rot', 'c_sig') else '<f8')\n"
                                   "        assert z[k].dtype.str == esperado, (a, k, z[k].dtype.str)\n"
                                   "    assert z['s_mov'].ndim == 2, a\n"
                                   "print(len(sys.argv) - 1)\n"};
  // The archives follow the script and reach it as sys.argv[1:], so one python process checks them
  // all. A key missing from the script's table must be a 64-bit float, save the three integer
  // ones. Its error output is captured so that a failed assertion names the archive, the key and
  // the type.
  argv.insert(argv.end(), archivos.begin(), archivos.end());
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar(argv, op);
  EXPECT_EQ(r.codigo, 0) << r.error;
}

TEST_F(Pausas, EventoDeMuestraPausadoTresVecesNoMideNadaDosVeces) {
  const fs::path raiz = prueba::carpeta("analisis-pausas");
  fs::remove_all(raiz);
  const auto ev = medios_prueba::evento_muestra(raiz / "evento");
  const fs::path out = raiz / "salida";
  const std::vector<std::string> args = {(raiz / "evento" / "CamaraA").string(), (raiz / "evento" / "CamaraB").string(),
                                         "--output", out.string(), "--no-transcribe"};
  const size_t n_videos = ev.camara_a.size() + ev.camara_b.size();
  // The first pause comes after the second clip, so at least one more is needed for the second run
  // to have something left to read.
  ASSERT_GE(n_videos, 3u);

  // The counters run on through all four runs and are compared for equality, so each pause fires
  // once: later runs start with lecturas already past 2. The -1 of pausa_medida can never match,
  // which keeps that pause off until it is set to 3.
  std::atomic<int> lecturas{0}, pausa_lectura{2}, medidas{0}, pausa_medida{-1};
  std::map<std::string, int> por_video;
  std::map<std::pair<std::string, long long>, int> por_escena;
  std::mutex m;
  bool pausa_relojes = false;
  auto instalar = [&] {
    // Starting again from the default operations keeps the wrappers from piling up. Wrapping the
    // previous run's wrapper would count each call twice.
    servicios_.piezas = ostrival::piezas_por_defecto();
    auto& pz = servicios_.piezas;
    auto detectar = pz.detectar;
    pz.detectar = [&, detectar](const std::string& r) {
      {
        std::lock_guard lk(m);
        ++por_video[r];
      }
      auto d = detectar(r);
      // The interruption is only registered, after the detection has finished, and the result is
      // still returned. The second clip is therefore kept, and the cache holds two entries after
      // the pause. The scene measure below pauses in the same way.
      if (++lecturas == pausa_lectura) plataforma::registrar_interrupcion(SIGINT);
      return d;
    };
    auto medir = pz.medir_escena;
    pz.medir_escena = [&, medir](const std::string& r, const Json& escena, const Json& eventos,
                                 const ostrival::ServiciosAnalisis& servicios) {
      {
        std::lock_guard lk(m);
        ++por_escena[{r, escena.value("scene_index", 0LL)}];
      }
      Json q = medir(r, escena, eventos, servicios);
      if (++medidas == pausa_medida) plataforma::registrar_interrupcion(SIGINT);
      return q;
    };
    // Stands in for the clock step, which runs after the rows are written. It normally does
    // nothing; when asked to pause, it drops its flag first so it happens once, then throws to
    // leave the step midway.
    pz.sincronizar_relojes = [&](Json&, const fs::path&, const ostrival::ServiciosRelojes&) {
      if (!pausa_relojes) return;
      pausa_relojes = false;
      plataforma::registrar_interrupcion(SIGINT);
      throw plataforma::Interrupcion(SIGINT);
    };
  };

  // 1: paused in scene detection, after the second clip.
  instalar();
  ASSERT_EQ(correr(args), 0);
  EXPECT_EQ(lecturas, 2);
  EXPECT_EQ(herramientas::leer_json(out / "escenas_cache.json").size(), 2u);
  // One partial file for each clip already detected; the next run restores its curves from them.
  EXPECT_EQ(std::distance(fs::directory_iterator(out / "pasada_parcial"), fs::directory_iterator{}), 2);
  todo_legible(out);

  // 2: the other clips are read; paused in the third scene measure.
  pausa_medida = 3;
  instalar();
  ASSERT_EQ(correr(args), 0);
  // The total over both runs equals the number of clips, so the second run read only those the
  // first had not reached.
  EXPECT_EQ(lecturas, static_cast<int>(n_videos));
  EXPECT_EQ(medidas, 3);
  EXPECT_EQ(cargadas_.size(), 2u);  // the first two clips' curves came from the store
  EXPECT_TRUE(fs::exists(out / "calidad_parcial.json"));
  todo_legible(out);

  // 3: the rest is measured; paused after the rows were written.
  pausa_relojes = true;
  instalar();
  ASSERT_EQ(correr(args), 0);
  EXPECT_EQ(lecturas, static_cast<int>(n_videos));
  const Json fa = herramientas::leer_json(out / "footage_analysis.json");
  EXPECT_EQ(fa.size(), n_videos);
  // Both partial stores are gone once the rows are in the analysis file, even though this run was
  // also interrupted.
  EXPECT_FALSE(fs::exists(out / "calidad_parcial.json"));
  EXPECT_FALSE(fs::exists(out / "pasada_parcial"));
  todo_legible(out);

  // 4: a run to the end measures nothing.
  const int medidas_antes = medidas;
  instalar();
  ASSERT_EQ(correr(args), 0);
  EXPECT_EQ(lecturas, static_cast<int>(n_videos));
  EXPECT_EQ(medidas, medidas_antes);

  // These maps gathered counts over the four runs, so a value of 2 would mean that a pause lost
  // finished work.
  for (const auto& [v, n] : por_video) EXPECT_EQ(n, 1) << v;
  for (const auto& [k, n] : por_escena) EXPECT_EQ(n, 1) << k.first << " " << k.second;
  EXPECT_EQ(curvas_.size(), n_videos);
  for (const auto& [v, n] : curvas_) EXPECT_EQ(n, 1) << v;
  long long escenas = 0;
  for (const auto& [_, fila] : fa.items()) escenas += static_cast<long long>(fila["scenes"].size());
  // Together with the single count per scene, equal totals show that no scene of the final file
  // was skipped.
  EXPECT_EQ(static_cast<long long>(por_escena.size()), escenas);
  fs::remove_all(raiz);
}

// The stand-alone analyser killed with SIGKILL after its 11th clip: the scene cache written at the
// 10th holds those ten, and the next run reads only the two left. The person views' folder the
// killed run left in the temporary folder goes at the start of the next stand-alone run, even one
// that measures no people (and so makes no such folder of its own).
TEST_F(Pausas, SigkillPierdeSoloLoDetectadoDesdeLaUltimaEscrituraDeLaCache) {
  const fs::path programa = RUVO_BINARY_DIR "/bin/ostrival";
  if (!fs::exists(programa)) GTEST_SKIP() << "sin el programa ostrival";
  const fs::path raiz = prueba::carpeta("analisis-sigkill");
  fs::remove_all(raiz);
  fs::create_directories(raiz / "cam");
  medios_prueba::Video v;
  v.duracion = 1.0;
  const fs::path fuente = medios_prueba::video(v);
  // Numbering from 10 to 21 gives every name two digits, so sorting by name matches numeric order.
  for (int i = 0; i < 12; ++i) fs::copy_file(fuente, raiz / "cam" / ("c" + std::to_string(10 + i) + ".mp4"));
  const fs::path out = raiz / "salida";
  const std::vector<std::string> args = {(raiz / "cam").string(), "--output", out.string(), "--no-transcribe"};

  const fs::path tmp = raiz / "tmp";
  fs::create_directories(tmp);
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  // This environment is for the launched program only. Its own TMPDIR makes the leftovers of the
  // killed run easy to find and keeps them apart from the temporary files of the test process.
  op.entorno = {{"RUVO_WORKERS", "1"}, {"RUVO_CARAS", "0"}, {"TMPDIR", tmp.string()}};
  std::vector<std::string> argv = {programa.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto p = plataforma::Proceso::lanzar(argv, op);
  std::string todo;
  char b[4096];
  bool matado = false;
  for (;;) {
    // The loop goes on after the kill to drain what is left in the pipe, and ends when read
    // returns 0 or an error.
    const ssize_t n = ::read(p.fd_salida(), b, sizeof b);
    if (n <= 0) break;
    todo.append(b, static_cast<size_t>(n));
    // The search covers all the text so far and not just the last block, since the marker can be
    // split between two reads. The flag keeps the signal from being sent twice.
    if (!matado && todo.find("[ 11/12]") != std::string::npos) {
      ::kill(p.pid(), SIGKILL);
      matado = true;
    }
  }
  p.esperar(60.0);
  ASSERT_TRUE(matado) << todo;
  // Eleven clips were detected but only ten had been written, so the eleventh is lost and has to
  // be read again along with the twelfth.
  EXPECT_EQ(herramientas::leer_json(out / "escenas_cache.json").size(), 10u);
  todo_legible(out);

  std::atomic<int> lecturas{0};
  auto detectar = servicios_.piezas.detectar;
  servicios_.piezas.detectar = [&, detectar](const std::string& r) {
    ++lecturas;
    return detectar(r);
  };
  // This run happens inside the test process, on the output folder the killed program left. It
  // does not use the private TMPDIR, so the leftover folder is still there for the checks below.
  ASSERT_EQ(correr(args), 0);
  EXPECT_EQ(lecturas, 2);
  EXPECT_EQ(herramientas::leer_json(out / "footage_analysis.json").size(), 12u);

  const auto personas = [&] {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(tmp))
      if (e.path().filename().string().starts_with("ruvo-personas-")) r.push_back(e.path().filename().string());
    return r;
  };
  // The folder's name carries the process number, which ties it to the killed run.
  const std::string del_matado = "ruvo-personas-" + std::to_string(p.pid()) + "-";
  const auto antes = personas();
  ASSERT_EQ(antes.size(), 1u);
  EXPECT_TRUE(antes[0].starts_with(del_matado)) << antes[0];
  op.capturar_salida = false;
  op.limite_s = 300.0;
  // With people switched off the run adds no folder of its own, so an empty list can only mean
  // that the old one was removed.
  op.entorno.emplace_back("RUVO_PERSONAS_ANALISIS", "0");
  EXPECT_EQ(plataforma::ejecutar(argv, op).codigo, 0);
  EXPECT_EQ(personas(), std::vector<std::string>{});
  fs::remove_all(raiz);
}

}  // namespace
