// The analysis run end to end on generated footage: the rows of footage_analysis.json, the
// transcript file, pause and resume without measuring anything twice, the model check, and the
// speech workers (a crashing one, then the retry).
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_run.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/programa/linea.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "sellos/sellos.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Speech worker stand-ins: a record per video; with PRUEBA_CHOCA=1 the worker dies on "choca".
void registrar_tareas_de_prueba() {
  // The initialiser has nothing to load, but its name must be registered because the speech test
  // refers to it.
  plataforma::registrar_inicializador("prueba.inicio", [](const std::string&) {});
  plataforma::registrar_tarea("prueba.transcribir", [](const std::string& ruta) {
    const char* c = std::getenv("PRUEBA_CHOCA");
    // abort ends the whole process, unlike an exception, which the worker could report. The
    // variable is read on every call, so clearing it lets the same video succeed on the retry.
    if (c && std::string(c) == "1" && ruta.find("choca") != std::string::npos) std::abort();
    Json reg = {{"language", "es"},
                {"language_probability", 0.9},
                {"idioma_corregido", false},
                {"full_text", "hola"},
                {"segments", Json::array({{{"start", 0.0}, {"end", 1.0}, {"text", "hola"}, {"avg_logprob", -0.2},
                                           {"no_speech_prob", 0.1}, {"compression_ratio", 1.0}}})}};
    // The result travels between processes as text, and carries the path so that the record can be
    // matched to its video.
    return herramientas::volcar(Json{{"ruta", ruta}, {"registro", reg}});
  });
}

fs::path carpeta_temporal(const std::string& nombre) {
  fs::path p = prueba::carpeta("analisis");
  // Emptied before use: rows or caches left by another run would be taken as work already done and
  // change the counts the tests check.
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Two camera folders of two one-second clips each, with creation times.
struct Metraje {
  fs::path raiz, cam_a, cam_b;
  // In creation order: a1, a2, b1, b2. Tests index into it, so clips[2] is the first clip of the
  // second camera and clips[3] the last in time.
  std::vector<fs::path> clips;
};

// Builds the footage and returns its paths. The two size arguments apply to the last clip only,
// which lets one test make it dearer to read than the others.
Metraje metraje(const std::string& nombre, int ancho_ultimo = 320, int alto_ultimo = 180) {
  Metraje m;
  m.raiz = carpeta_temporal(nombre);
  m.cam_a = m.raiz / "camA";
  m.cam_b = m.raiz / "camB";
  fs::create_directories(m.cam_a);
  fs::create_directories(m.cam_b);
  // Runs on across both folders, so the four clips are recorded one minute apart, from 10:00 to
  // 10:03, and their order in time is the order of `clips`.
  int i = 0;
  for (const auto& [carpeta, prefijo] : {std::pair{m.cam_a, "a"}, std::pair{m.cam_b, "b"}}) {
    for (int k = 1; k <= 2; ++k, ++i) {
      medios_prueba::Video v;
      v.duracion = 1.0;
      v.audio.tipo = medios_prueba::TipoAudio::seno;
      v.creacion = "2024-05-01T10:0" + std::to_string(i) + ":00.000000Z";
      if (i == 3) {
        v.ancho = ancho_ultimo;
        v.alto = alto_ultimo;
      }
      const fs::path destino = carpeta / (std::string(prefijo) + std::to_string(k) + ".mp4");
      // Copied into the test's folder, because the generator hands back a file of its own and each
      // clip needs a name and a place of its own.
      fs::copy_file(medios_prueba::video(v), destino);
      m.clips.push_back(destino);
    }
  }
  return m;
}

// Runs the whole program in this process and keeps its log lines. One reader is the default, so
// counts and pauses are predictable; tests that need more set the variable themselves.
class Analisis : public ::testing::Test {
 protected:
  void SetUp() override {
    ostrival::reiniciar_guardado();
    // A pause request is state of the process, so one left over from another test would stop the
    // first run here.
    plataforma::limpiar_interrupcion();
    lineas_.clear();
    const bool ver = std::getenv("ANALISIS_VER") != nullptr;  // shows the run's console lines
    ostrival::fijar_salida_analisis([this, ver](const std::string& l) {
      if (ver) std::fprintf(stderr, "%s\n", l.c_str());
      lineas_.push_back(l);
    });
    ::setenv("RUVO_WORKERS", "1", 1);
  }
  void TearDown() override {
    // The sink refers to this fixture and has to be gone before the fixture is.
    ostrival::fijar_salida_analisis({});
    plataforma::limpiar_interrupcion();
    ::unsetenv("RUVO_WORKERS");
  }

  int correr(std::vector<std::string> args) { return correr(std::move(args), servicios_); }
  int correr(std::vector<std::string> args, const ostrival::ServiciosAnalisis& servicios) {
    // argv[0] is by convention the program name, so the real arguments start at 1.
    args.insert(args.begin(), "ostrival");
    char* argv[64];
    // The pointers refer to the strings in `args`, which must not be changed or resized until the
    // program returns. The array has 64 places, far more than the calls here use.
    for (size_t i = 0; i < args.size(); ++i) argv[i] = args[i].data();
    // Drops what the previous run left in memory, so a second run in one test behaves like a new
    // process and can only resume from disk.
    ostrival::reiniciar_guardado();
    const int r = ostrival::programa(static_cast<int>(args.size()), argv, servicios);
    // A run that was paused leaves the request standing; without this the next run would stop at
    // once.
    plataforma::limpiar_interrupcion();
    return r;
  }

  // Finds the text anywhere in a line. The log gathers over all runs of a test, so tests that
  // check a later run for absence clear it first.
  bool en_log(const std::string& texto) const {
    for (const auto& l : lineas_)
      if (l.find(texto) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> lineas_;
  // The services every run of a test is given (the analysis' own operations, no neighbours).
  ostrival::ServiciosAnalisis servicios_;
};

// Keys in the order the object holds them. The tests compare this with file order, so it must not
// be sorted.
std::vector<std::string> claves(const Json& o) {
  std::vector<std::string> r;
  for (const auto& [k, _] : o.items()) r.push_back(k);
  return r;
}

// Every JSON file of the output folder parses.
void todo_legible(const fs::path& carpeta) {
  for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
    if (e.path().extension() != ".json") continue;
    EXPECT_NO_THROW(herramientas::leer_json(e.path())) << e.path();
  }
}

TEST_F(Analisis, FilasDeVideoConSusMiembrosYTranscripcionesVacias) {
  const Metraje m = metraje("filas");
  const fs::path out = m.raiz / "salida";
  // One offset per camera, in the order the folders are given: 0 for camA and 2.5 seconds for
  // camB.
  ASSERT_EQ(correr({m.cam_a.string(), m.cam_b.string(), "--output", out.string(), "--no-transcribe", "--cam-offset", "0",
                    "2.5"}),
            0);
  const Json fa = herramientas::leer_json(out / "footage_analysis.json");
  ASSERT_EQ(fa.size(), 4u);
  EXPECT_EQ(claves(fa), (std::vector<std::string>{m.clips[0].string(), m.clips[1].string(), m.clips[2].string(),
                                                  m.clips[3].string()}));
  // The row of the first clip of the second camera, with what other parts measure masked.
  Json fila = fa[m.clips[2].string()];
  // At least one scene, otherwise the loop over the members would check nothing.
  ASSERT_GE(fila["scenes"].size(), 1u);
  EXPECT_EQ(fila["scene_count"], fila["scenes"].size());
  for (const auto& e : fila["scenes"]) {
    std::vector<std::string> k = claves(e);
    // Removed if it is there, so scenes with and without this member compare alike.
    k.erase(std::remove(k.begin(), k.end(), "highlight_series"), k.end());
    EXPECT_EQ(k, (std::vector<std::string>{"scene_index", "start_time", "end_time", "duration", "timecode_start",
                                           "timecode_end", "scene_type", "position_ratio", "blur_score", "quality",
                                           "motion_score", "face_count", "stable_segments", "highlight_regions",
                                           "is_photo"}));
    EXPECT_EQ(e["is_photo"], false);
  }
  EXPECT_EQ(fila["scenes"][0]["timecode_start"], "00:00:00.000");
  // Values that depend on the clock, the disk or the measurements are replaced by fixed text; the
  // comparison still proves that the members exist and where they stand.
  fila["scenes"] = "<escenas>";
  fila["scene_count"] = "<n>";
  fila["analyzed_at"] = "<ahora>";
  fila["file_mtime"] = "<mtime>";
  fila["metadata"] = "<meta>";
  fila["sello"]["bytes"] = "<bytes>";
  fila["sello"]["lectura"] = "<receta>";
  fila["path"] = "<ruta>";
  // clips[2] was created at 10:02:00 UTC, epoch 1714557720. The camera offset is subtracted, so
  // recording_start_time is 1714557720 - 2.5 = 1714557717.5, while the raw value keeps the
  // original time.
  Json esperado = herramientas::cargar(R"({
  "filename": "b1.mp4",
  "path": "<ruta>",
  "type": "video",
  "analyzed_at": "<ahora>",
  "file_mtime": "<mtime>",
  "camera_id": "cam_camb",
  "recording_start_time_raw": 1714557720.0,
  "recording_start_time": 1714557717.5,
  "time_source": "creation_time_utc",
  "time_source_raw": "2024-05-01T10:02:00.000000Z",
  "time_offset_applied": 2.5,
  "time_warnings": [],
  "hora_meta": {"epoch": null, "fuente": null},
  "transcribed": false,
  "metadata": "<meta>",
  "audio_events": [],
  "scenes": "<escenas>",
  "scene_count": "<n>",
  "sello": {"motor": "<version>", "bytes": "<bytes>", "lectura": "<receta>"},
  "session_index": 0,
  "session_confidence": 0.5
})");
  esperado["sello"]["motor"] = sellos::version_app();  // the published version, not the engine's
  // Comparing the text and not the objects makes the order of members part of the check.
  EXPECT_EQ(herramientas::volcar(fila, herramientas::kFormaIndent2), herramientas::volcar(esperado, herramientas::kFormaIndent2));
  // The file is the exact indented text form.
  std::ifstream f(out / "footage_analysis.json");
  const std::string texto((std::istreambuf_iterator<char>(f)), {});
  // Parsing and writing again must give the same bytes, so indentation and number format are
  // pinned as well.
  EXPECT_EQ(texto, herramientas::volcar(fa, herramientas::kFormaIndent2));
  // Skipping transcription still leaves a transcript file, with an empty object in it.
  EXPECT_EQ(herramientas::leer_json(out / "transcripts.json"), Json::object());
  EXPECT_TRUE(en_log("STEP 2: Transcription skipped"));
  EXPECT_TRUE(en_log("[cam-offset] cam_cama: +0.0s, cam_camb: +2.5s"));
  EXPECT_TRUE(en_log("ANALYSIS SUMMARY"));
}

TEST_F(Analisis, UnaSegundaCorridaNoMideNadaDeNuevo) {
  const Metraje m = metraje("repetida");
  const fs::path out = m.raiz / "salida";
  // Atomic because readers may call the detector from several threads.
  std::atomic<int> lecturas{0};
  // Kept so that the wrapper can count the call and then do the real reading.
  auto defecto = servicios_.piezas.detectar;
  servicios_.piezas.detectar = [&](const std::string& r) {
    ++lecturas;
    return defecto(r);
  };
  const std::vector<std::string> args = {m.cam_a.string(), m.cam_b.string(), "--output", out.string(), "--no-transcribe"};
  ASSERT_EQ(correr(args), 0);
  EXPECT_EQ(lecturas, 4);
  ASSERT_EQ(correr(args), 0);
  // Still 4: the second run took every row from the cache without opening a clip.
  EXPECT_EQ(lecturas, 4);
  EXPECT_TRUE(en_log("[cache] 4 video(s) already analyzed — skipping. 0 new/changed."));
}

// Readers side by side finish their clips in any order; the rows, their scenes cache and the
// curves stage still see them in the order they were handed out, the order of one reader.
TEST_F(Analisis, LasFilasVanEnElOrdenDeUnSoloLector) {
  const Metraje m = metraje("orden");
  auto defecto = servicios_.piezas.detectar;
  std::atomic<int> hechos{0};
  servicios_.piezas.detectar = [&](const std::string& r) {
    if (r == m.clips[0].string())  // the first clip handed out finishes last
      for (int i = 0; i < 600 && hechos < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto d = defecto(r);
    ++hechos;
    return d;
  };
  std::vector<std::string> filas[2], cache[2];
  const char* lectores[] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    ::setenv("RUVO_WORKERS", lectores[i], 1);
    // A single reader could never see three other clips finish while it waits on the first, so the
    // counter starts at 3 and the wait is skipped. With four readers it starts at 0 and the wait
    // is real.
    hechos = i == 0 ? 3 : 0;
    const fs::path out = m.raiz / ("salida" + std::to_string(i));
    ASSERT_EQ(correr({m.cam_a.string(), m.cam_b.string(), "--output", out.string(), "--no-transcribe"}), 0);
    filas[i] = claves(herramientas::leer_json(out / "footage_analysis.json"));
    cache[i] = claves(herramientas::leer_json(out / "escenas_cache.json"));
  }
  // Two empty lists would also be equal; the size rules that out.
  ASSERT_EQ(filas[0].size(), 4u);
  EXPECT_EQ(filas[1], filas[0]);
  EXPECT_EQ(cache[1], cache[0]);
}

// Each run measures with the services it is given: the audience reactions of the first reach every
// scene measure; a later run in the same process, given none, skips the stage and measures its
// scenes without events.
TEST_F(Analisis, CadaCorridaMideConSusServicios) {
  const Metraje m = metraje("servicios");
  std::vector<std::string> medidos;
  ostrival::ServiciosAnalisis s;
  s.reacciones.medir = [&](const std::vector<std::string>& rutas, const fs::path&, const ostrival::Progreso3&) {
    // Records which clips were asked for and gives each exactly one event, the number the scene
    // check below looks for.
    medidos = rutas;
    Json r = Json::object();
    for (const auto& v : rutas) r[v] = Json::array({Json{{"start", 0.1}, {"end", 0.2}, {"kind", "applause"}}});
    return r;
  };
  // Returns all events whatever the time range, so every scene receives the one event of its clip.
  s.reacciones.eventos_en = [](const Json& eventos, double, double) { return eventos; };
  // Guards `eventos`, since scenes may be measured on several threads at once.
  std::mutex cerrojo;
  std::vector<Json> eventos;
  // The same recorder goes around the scene measure of both service sets, so the two runs can be
  // compared. Each wrapper holds its own copy of the measure it replaces and passes everything on
  // to it.
  for (ostrival::Piezas* pz : {&s.piezas, &servicios_.piezas})
    pz->medir_escena = [&, medir = pz->medir_escena](const std::string& r, const Json& escena, const Json& ev,
                                                     const ostrival::ServiciosAnalisis& sv) {
      {
        std::lock_guard lk(cerrojo);
        eventos.push_back(ev);
      }
      return medir(r, escena, ev, sv);
    };
  // "--output" comes last so that the helper below only has to append the folder. Each run writes
  // to a different one, otherwise the second would find everything cached and measure nothing.
  const std::vector<std::string> camaras = {m.cam_a.string(), m.cam_b.string(), "--no-transcribe", "--output"};
  auto args = [&](const char* salida) {
    std::vector<std::string> a = camaras;
    a.push_back((m.raiz / salida).string());
    return a;
  };
  ASSERT_EQ(correr(args("con"), s), 0);
  EXPECT_EQ(medidos.size(), 4u);
  EXPECT_TRUE(en_log("PHASE 1.5 — Reacciones de audio: 4 archivos"));
  // The loop after this would pass on an empty list, so first make sure that scenes were measured.
  ASSERT_FALSE(eventos.empty());
  for (const auto& e : eventos) EXPECT_EQ(e.size(), 1u) << e.dump();

  // What the first run recorded must be gone before checking that the second adds nothing of its
  // own.
  medidos.clear();
  eventos.clear();
  lineas_.clear();
  // Without a second argument `correr` uses the fixture's services, which have no reactions
  // detector.
  ASSERT_EQ(correr(args("sin")), 0);
  EXPECT_TRUE(medidos.empty());
  EXPECT_FALSE(en_log("PHASE 1.5"));
  EXPECT_TRUE(en_log("[Reacciones] sin detector de reacciones del público en este motor"));
  ASSERT_FALSE(eventos.empty());
  for (const auto& e : eventos) EXPECT_TRUE(e.empty()) << e.dump();
}

// The curve stage measures with the curve store its run is given: the run with a store hands it
// every clip; a later run in the same process, given none, announces the stage as skipped.
TEST_F(Analisis, CadaCorridaMideSusCurvasConSuAlmacen) {
  const Metraje m = metraje("curvas");
  std::vector<std::string> pedidos;
  ostrival::ServiciosAnalisis s;
  // An empty curve is enough, because the test is about which clips are requested and not about
  // their measures.
  s.curvas.almacen.cargar_curva = [](const std::string&, const std::string&, std::optional<double>) {
    return ostrival::Curva();
  };
  s.curvas.almacen.ensure_curvas = [&](const std::string&, const std::vector<std::string>& videos,
                                       const ostrival::OpcionesCurvas&) -> long long {
    // Keeps the list from the call, to be compared with the footage below.
    pedidos = videos;
    return 0;
  };
  const std::vector<std::string> camaras = {m.cam_a.string(), m.cam_b.string(), "--no-transcribe", "--output"};
  auto args = [&](const char* salida) {
    std::vector<std::string> a = camaras;
    a.push_back((m.raiz / salida).string());
    return a;
  };
  // Held in one place because it is checked both ways: absent when there is a store, present when
  // there is none.
  const std::string salteada = "  [Curvas] sin medición de curvas por clip en este motor: se saltea";
  ASSERT_EQ(correr(args("con"), s), 0);
  std::vector<std::string> esperados;
  for (const auto& c : m.clips) esperados.push_back(c.string());
  // Both lists are sorted, so the order in which clips are requested is not part of this test.
  std::sort(esperados.begin(), esperados.end());
  std::sort(pedidos.begin(), pedidos.end());
  EXPECT_EQ(pedidos, esperados);
  EXPECT_TRUE(en_log("PHASE 1.2: curva de cada clip, 4 archivos"));
  EXPECT_FALSE(en_log(salteada));

  pedidos.clear();
  lineas_.clear();
  ASSERT_EQ(correr(args("sin")), 0);
  EXPECT_TRUE(pedidos.empty());
  EXPECT_FALSE(en_log("PHASE 1.2"));
  EXPECT_TRUE(en_log(salteada));
}

// The last clip in time is the dearest to read, so it is handed out first of the four that start
// together; the rows still come in one reader's order.
TEST_F(Analisis, LasFilasVanEnElOrdenDeUnSoloLectorAunqueLaMasCaraSeReparta) {
  const Metraje m = metraje("orden-costo", 640, 360);
  // Checks the premise first: 640x360 must really cost more than 320x180, or the runs below would
  // not reorder anything.
  ASSERT_GT(ostrival::_costo_lectura(m.clips[3], 0), ostrival::_costo_lectura(m.clips[0], 0));
  std::vector<std::string> filas[2];
  const char* lectores[] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    ::setenv("RUVO_WORKERS", lectores[i], 1);
    const fs::path out = m.raiz / ("salida" + std::to_string(i));
    ASSERT_EQ(correr({m.cam_a.string(), m.cam_b.string(), "--output", out.string(), "--no-transcribe"}), 0);
    filas[i] = claves(herramientas::leer_json(out / "footage_analysis.json"));
  }
  ASSERT_EQ(filas[0].size(), 4u);
  // clips[3] is the last in time and stays last in the file, although with four readers it is the
  // first to be handed out.
  EXPECT_EQ(filas[0].back(), m.clips[3].string());
  EXPECT_EQ(filas[1], filas[0]);
}

TEST(Reparto, LasLecturasQueEmpiezanJuntasVanDeLaMasCaraALaMasBarata) {
  // "b" and "c" tie on purpose, to show that equal costs keep their order; "e" costs nothing and
  // "d" most.
  const std::map<std::string, double> costo = {{"a", 1}, {"b", 3}, {"c", 3}, {"d", 9}, {"e", 0}};
  auto de = [&](const fs::path& v) { return costo.at(v.string()); };
  auto texto = [](const std::vector<fs::path>& v) {
    std::string r;
    for (const auto& p : v) r += p.string();
    return r;
  };
  const std::vector<fs::path> orden = {"a", "b", "c", "d", "e"};
  struct Caso {
    int n;
    const char* reparto;
  };
  // Equal costs keep their order; what starts later keeps its place.
  for (const Caso& k : {Caso{3, "bcade"}, Caso{5, "dbcae"}, Caso{9, "dbcae"}, Caso{1, "abcde"}, Caso{0, "abcde"},
                        Caso{2, "bacde"}}) {
    // Only the first n are sorted, dearest first. With n = 3, "abc" becomes "bca" and "d" stays
    // fourth although it costs 9. With n = 5 all take part: "dbcae". An n above the size acts like
    // the size, and 0 or 1 changes nothing.
    EXPECT_EQ(texto(ostrival::_reparto(orden, k.n, de)), k.reparto) << k.n;
  }
  EXPECT_TRUE(ostrival::_reparto({}, 4, de).empty());
}

TEST(Reparto, LoQueCuestaLeerUnClip) {
  // The generator's defaults, and the base for the other three clips, which each change one
  // property only.
  medios_prueba::Video chico;
  const fs::path base = medios_prueba::video(chico);
  medios_prueba::Video grande = chico;
  grande.ancho = 640;
  grande.alto = 360;
  medios_prueba::Video hevc = chico;
  hevc.codec = medios_prueba::Codec::hevc;
  medios_prueba::Video largo = chico;
  largo.duracion = 2.0;
  const double uno = ostrival::_costo_lectura(base, 0);
  // Each frame costs its own pixels plus 1280x720: 25 * (57600 + 921600) = 24,480,000. The 5%
  // margin allows for a probed length that is not exactly one second.
  EXPECT_NEAR(uno, 25 * (320.0 * 180 + 1280.0 * 720), 0.05 * uno);  // one second of 25 frames
  EXPECT_DOUBLE_EQ(ostrival::_costo_lectura(base, 3.0), 3 * uno);  // the length given wins
  EXPECT_GT(ostrival::_costo_lectura(medios_prueba::video(grande), 0), uno);
  // Same size and length as the base clip, so the codec alone makes it dearer.
  EXPECT_GT(ostrival::_costo_lectura(medios_prueba::video(hevc), 0), uno);
  EXPECT_NEAR(ostrival::_costo_lectura(medios_prueba::video(largo), 0), 2 * uno, 0.05 * uno);
  // Without a probe: the length as 1080p30.
  const fs::path nada = carpeta_temporal("costo") / "nada.mp4";
  // For a file that cannot be probed: 2 * 30 * (2073600 + 921600) = 179,712,000.
  EXPECT_DOUBLE_EQ(ostrival::_costo_lectura(nada, 2.0), 2 * 30 * (1920.0 * 1080 + 1280.0 * 720));
  // With neither a probe nor a given length there is nothing to estimate from, and the cost is 0.
  EXPECT_EQ(ostrival::_costo_lectura(nada, 0), 0.0);
}

// Two scenes per clip; the reading or the measure asks for a pause on a chosen call.
TEST_F(Analisis, PausarYSeguirNoMideDosVecesNingunVideoNiEscena) {
  const Metraje m = metraje("pausa");
  const fs::path out = m.raiz / "salida";
  std::atomic<int> lecturas{0}, medidas{0};
  // Calls are counted from 1, so -1 never matches and no scene measure pauses the first run.
  std::atomic<int> pausa_lectura{2}, pausa_medida{-1};
  // Stands in for the real reading with two half-second scenes per clip, so that the four clips
  // make exactly eight scene measures.
  servicios_.piezas.detectar = [&](const std::string& r) {
    const int n = ++lecturas;
    ostrival::DeteccionVideo d;
    d.ruta = r;
    d.meta = {{"width", 320}, {"height", 180}, {"video_rotation", 0}};
    d.escenas = Json::array({{{"scene_index", 0}, {"start_sec", 0.0}, {"end_sec", 0.5}, {"duration", 0.5}, {"pos_ratio", 0.0},
                              {"scene_type", "general"}, {"timecode_start", "00:00:00.000"}, {"timecode_end", "00:00:00.500"}},
                             {{"scene_index", 1}, {"start_sec", 0.5}, {"end_sec", 1.0}, {"duration", 0.5}, {"pos_ratio", 0.5},
                              {"scene_type", "general"}, {"timecode_start", "00:00:00.500"}, {"timecode_end", "00:00:01.000"}}});
    // The pause is asked for during the call, but the result is still returned, so the second
    // video counts as read and enters the cache.
    if (n == pausa_lectura) plataforma::registrar_interrupcion(SIGINT);
    return d;
  };
  servicios_.piezas.medir_escena = [&](const std::string&, const Json& escena, const Json&, const ostrival::ServiciosAnalisis&) {
    const int n = ++medidas;
    if (n == pausa_medida) plataforma::registrar_interrupcion(SIGINT);
    // The score depends on the scene, 80 for the first and 81 for the second, so the last check
    // can tell that scores resumed from disk went back to the right scene.
    return Json{{"blur_score", 80.0 + escena.value("scene_index", 0)}, {"quality", "good"}, {"motion_score", 10.0},
                {"face_count", 0}, {"stable_segments", Json::array()}, {"highlight_regions", Json::array()}};
  };
  const std::vector<std::string> args = {m.cam_a.string(), m.cam_b.string(), "--output", out.string(), "--no-transcribe"};

  // A pause is a normal ending: the exit code is 0.
  ASSERT_EQ(correr(args), 0);  // paused while reading the second video
  EXPECT_EQ(lecturas, 2);
  EXPECT_EQ(herramientas::leer_json(out / "escenas_cache.json").size(), 2u);
  todo_legible(out);

  // The reading count goes on from 2, so pausa_lectura does not match again and this run reads the
  // remaining clips without stopping there.
  pausa_medida = 3;
  ASSERT_EQ(correr(args), 0);  // reads the other two, pauses in the third scene measure
  EXPECT_EQ(lecturas, 4);
  EXPECT_EQ(medidas, 3);
  EXPECT_TRUE(en_log("[cache] 2 video(s) con escenas ya detectadas — no se repiten"));
  // Three scenes with two per video means one complete video and half of another, hence two
  // entries.
  EXPECT_EQ(herramientas::leer_json(out / "calidad_parcial.json").size(), 2u);  // scenes of 2 videos
  todo_legible(out);

  ASSERT_EQ(correr(args), 0);
  EXPECT_EQ(lecturas, 4);
  // 3 from before the pause and 5 now: eight scenes, each measured once.
  EXPECT_EQ(medidas, 8);
  EXPECT_TRUE(en_log("[cache] 3 escena(s) ya medidas antes de la pausa — se saltean."));
  const Json fa = herramientas::leer_json(out / "footage_analysis.json");
  ASSERT_EQ(fa.size(), 4u);
  for (const auto& [_, fila] : fa.items()) {
    ASSERT_EQ(fila["scenes"].size(), 2u);
    EXPECT_EQ(fila["scenes"][1]["blur_score"], 81.0);
    EXPECT_EQ(fila["scenes"][1]["quality"], "good");
  }
  // Once every scene has its place in a row, the partial file has served its purpose and is
  // removed.
  EXPECT_FALSE(fs::exists(out / "calidad_parcial.json"));
}

TEST_F(Analisis, CarpetasYManifiestoDelArranque) {
  const fs::path d = carpeta_temporal("arranque");
  fs::create_directories(d / "uno");
  // One missing folder refuses the whole run, and does so before anything is created inside the
  // folder that does exist.
  EXPECT_EQ(correr({(d / "uno").string(), (d / "dos").string(), "--no-transcribe"}), 1);
  EXPECT_TRUE(en_log("ERROR: Folder not found: " + (d / "dos").string()));
  EXPECT_FALSE(fs::exists(d / "uno" / "Caldovia"));

  // A manifest that parses but names no folders: loading is announced first, and only then is the
  // run refused.
  std::ofstream(d / "dias.json") << R"({"days": [{"label": "sin carpetas"}]})";
  EXPECT_EQ(correr({(d / "uno").string(), "--manifest", (d / "dias.json").string(), "--no-transcribe"}), 1);
  EXPECT_TRUE(en_log("[manifest] Loaded 1 day(s) from " + (d / "dias.json").string()));
  EXPECT_TRUE(en_log("ERROR: Manifest contains no folders."));

  // A proyecto.json that cannot be parsed stops the run instead of being ignored. The error goes
  // to stderr and not to the analysis log, so it is captured there.
  std::ofstream(d / "proyecto.json") << "{roto";
  testing::internal::CaptureStderr();
  EXPECT_EQ(correr({(d / "uno").string(), "--output", d.string(), "--no-transcribe"}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: no se pudieron leer los archivos sueltos del proyecto ("),
            std::string::npos);
}

TEST_F(Analisis, FilasDeArchivosQueYaNoEstanSeQuitan) {
  const Metraje m = metraje("purga");
  const fs::path out = m.raiz / "salida";
  fs::create_directories(out);
  // One row whose file never existed and one for a real clip with time 0.0, which cannot match the
  // file, so that clip has to be analysed again.
  const Json previo = {{(m.raiz / "ido.mp4").string(), {{"type", "video"}}},
                       {m.clips[0].string(), {{"type", "video"}, {"file_mtime", 0.0}}}};
  herramientas::escribir_json(out / "footage_analysis.json", previo, herramientas::kFormaIndent2);
  // Only camA is given, which is why two rows are expected. The manifest does not exist; that is a
  // warning and the run goes on.
  ASSERT_EQ(correr({m.cam_a.string(), "--output", out.string(), "--no-transcribe", "--manifest", (m.raiz / "no.json").string()}),
            0);
  EXPECT_TRUE(en_log("WARNING: Could not read manifest " + (m.raiz / "no.json").string() + ": "));
  EXPECT_TRUE(en_log("[cache] Loaded 2 cached entries from footage_analysis.json"));
  EXPECT_TRUE(en_log("[cache] Purged 1 missing file(s) from cache: ido.mp4"));
  const Json fa = herramientas::leer_json(out / "footage_analysis.json");
  EXPECT_EQ(fa.size(), 2u);
  EXPECT_EQ(fa.begin().key(), m.clips[0].string());  // the rebuilt row keeps its place
  // The two-member row was rebuilt in full: 21 is the number of members in the complete row
  // spelled out in the first test.
  EXPECT_EQ(fa[m.clips[0].string()].size(), 21u);
}

TEST_F(Analisis, SinPesosDeWhisperLaRevisionTerminaAntesDeEscribir) {
  const Metraje m = metraje("modelo");
  const fs::path out = m.raiz / "salida";
  ::setenv("QUELMORA_BASE", (m.raiz / "no-hay").c_str(), 1);
  testing::internal::CaptureStderr();
  // Transcription is left on here, because the model is only needed for it; the variable points
  // the search for weights at a folder that is not there.
  const int r = correr({m.cam_a.string(), "--output", out.string(), "--model", "base"});
  const std::string error = testing::internal::GetCapturedStderr();
  ::unsetenv("QUELMORA_BASE");
  EXPECT_EQ(r, 1);
  EXPECT_NE(error.find("ERROR: no se pudo cargar "), std::string::npos) << error;
  EXPECT_NE(error.find("Whisper 'base'"), std::string::npos) << error;
  // The check comes before the output folder is made, so a refused run leaves no trace.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Analisis, SinLaCascadaDeCarasLaRevisionTerminaAntesDeEscribir) {
  const Metraje m = metraje("cascada");
  const fs::path out = m.raiz / "salida";
  const fs::path falta = m.raiz / "no-hay" / "haarcascade_frontalface_default.xml";
  // A copy, so the fixture's own services keep their cascade path.
  ostrival::ServiciosAnalisis s = servicios_;
  s.cascada = falta;
  testing::internal::CaptureStderr();
  // Faces are measured even without transcription, so "--no-transcribe" does not avoid this check.
  const int r = correr({m.cam_a.string(), "--output", out.string(), "--no-transcribe"}, s);
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 1);
  EXPECT_NE(error.find("ERROR: falta el detector de caras de OpenCV (" + falta.string() + ")"), std::string::npos)
      << error;
  EXPECT_NE(error.find("Instala opencv-data"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(lineas_.empty());  // nothing analysed, nothing announced
}

TEST_F(Analisis, UnTrabajadorQueMuereDejaSuVideoParaLaProximaCorrida) {
  const fs::path out = carpeta_temporal("voz");
  // The phase is called directly, without the program around it, so the run's paths, recipes and
  // videos are filled in by hand.
  ostrival::Corrida c;
  // Names of the tasks registered at the top. Work goes to the workers by name, so these must
  // match the registered ones exactly.
  c.servicios.piezas.tarea_transcribir = "prueba.transcribir";
  c.servicios.piezas.inicio_transcribir = "prueba.inicio";
  c.output_dir = out;
  c.analysis_path = out / "footage_analysis.json";
  c.transcripts_path = out / "transcripts.json";
  c.recetas = {{"transcripcion", "abc123"}};
  Json fa = Json::object();
  for (const char* n : {"uno.mp4", "choca.mp4", "tres.mp4"}) {
    const fs::path v = out / n;
    std::ofstream(v) << "x";
    c.videos.push_back(v);
    // The stamp has no "transcripcion" yet; the phase is expected to add it for the videos that
    // succeed.
    fa[v.string()] = {{"type", "video"}, {"transcribed", false}, {"sello", {{"motor", "0.9.0"}}}};
  }
  // The phase works on the rows in the shared state, not on the Corrida, so they are placed there
  // first.
  ostrival::_save_state().footage_analysis = fa;

  ::setenv("PRUEBA_CHOCA", "1", 1);
  // The worker dies on the second of three videos. The others must still get their transcripts,
  // including the one listed after it.
  ostrival::fase_transcripcion(c);
  ::unsetenv("PRUEBA_CHOCA");
  Json tr = herramientas::leer_json(c.transcripts_path);
  EXPECT_EQ(claves(tr), (std::vector<std::string>{c.videos[0].string(), c.videos[2].string()}));
  EXPECT_EQ(claves(tr[c.videos[0].string()]),
            (std::vector<std::string>{"filename", "path", "language", "language_probability", "idioma_corregido",
                                      "full_text", "segments"}));
  fa = herramientas::leer_json(c.analysis_path);
  EXPECT_EQ(fa[c.videos[0].string()]["transcribed"], true);
  // The recipe from `c.recetas` is written into the row's stamp together with the transcript.
  EXPECT_EQ(fa[c.videos[0].string()]["sello"]["transcripcion"], "abc123");
  // Staying false is what makes the next run pick this video up again.
  EXPECT_EQ(fa[c.videos[1].string()]["transcribed"], false);
  EXPECT_TRUE(en_log("ERROR: choca.mp4: "));

  lineas_.clear();
  // Same rows and same folder, but the variable is cleared: two videos are skipped and only the
  // one that failed is sent to a worker.
  ostrival::fase_transcripcion(c);
  EXPECT_TRUE(en_log("[cache] 2 video(s) already transcribed — skipping."));
  EXPECT_TRUE(en_log("STEP 2: Audio Transcription (model=base, beam=1, vad=on) — 1 video(s) × 1 workers"));
  tr = herramientas::leer_json(c.transcripts_path);
  EXPECT_EQ(tr.size(), 3u);
  EXPECT_EQ(herramientas::leer_json(c.analysis_path)[c.videos[1].string()]["transcribed"], true);
}

}  // namespace

int main(int argc, char** argv) {
  // The registration must come before modo_trabajador, because a process acting as a worker needs
  // to find the tasks by name. Both come before GoogleTest, so that a worker does not start
  // running the tests.
  registrar_tareas_de_prueba();
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
