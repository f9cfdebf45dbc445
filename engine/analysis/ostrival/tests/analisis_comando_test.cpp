// `ruvo analizar --proyecto DIR` run as the shell runs it, on a generated two-camera project:
// the analysis files it leaves and the stage, progress and end events it sends.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/figuras.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "prueba/programa.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

using prueba::programa;

// No line is filtered out except empty ones, so the program's standard output has to hold one JSON
// document per line. Events keep the order in which they were sent, which lets the tests look at
// the last one.
std::vector<Json> eventos(const std::string& salida) {
  std::vector<Json> r;
  std::istringstream in(salida);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) r.push_back(herramientas::cargar(l));
  return r;
}

// A project of two cameras with two clips each, created without transcription.
fs::path proyecto_de_prueba(const fs::path& raiz, double duracion, bool transcribir = false) {
  // Clears what an earlier, failed test may have left under the same root.
  fs::remove_all(raiz);
  std::vector<std::pair<std::string, std::string>> camaras;
  // Runs on across both cameras, so the creation times are a minute apart: 10:00 and 10:01 for A,
  // 10:02 and 10:03 for B.
  int i = 0;
  for (const char* cam : {"A", "B"}) {
    const fs::path carpeta = raiz / (std::string("Camara") + cam);
    fs::create_directories(carpeta);
    for (int k = 0; k < 2; ++k, ++i) {
      medios_prueba::Video v;
      v.duracion = duracion;
      v.audio.tipo = medios_prueba::TipoAudio::seno;
      v.creacion = "2024-05-01T10:0" + std::to_string(i) + ":00.000000Z";
      // Both cameras hold a clip0.mp4 and a clip1.mp4, so the four clips differ by folder and not
      // by file name.
      fs::copy_file(medios_prueba::video(v), carpeta / ("clip" + std::to_string(k) + ".mp4"));
    }
    camaras.emplace_back(std::string("Cámara ") + cam, carpeta.string());
  }
  // The project sits beside the camera folders under the root, so walking the project never meets
  // the clips, and removing the root removes everything.
  const fs::path proyecto = raiz / "proyecto";
  proyecto::OpcionesCrear o;
  o.transcribir = transcribir;
  proyecto::crear(proyecto, "Prueba", camaras, o);
  return proyecto;
}

// Drives one process by hand to pause it midway, checks what the pause left on disk, then runs the
// same project again to its end.
TEST(ComandoAnalizar, PausadoDejaTodoLegibleYLaSiguienteCorridaTermina) {
  if (!fs::exists(programa())) GTEST_SKIP() << "sin el programa ruvo";
  const fs::path raiz = prueba::carpeta("analizar-pausa");
  const fs::path proyecto = proyecto_de_prueba(raiz, 3.0);
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  // The pause order travels through the child's standard input, which has to be open for it.
  op.con_entrada = true;
  op.entorno = {{"RUVO_WORKERS", "1"}, {"RUVO_VISTA", "0"}};
  auto p = plataforma::Proceso::lanzar({programa(), "analizar", "--proyecto", proyecto.string()}, op);
  // The order goes in as soon as the scene stage starts.
  std::string todo, linea;
  bool pedido = false;
  std::optional<fs::file_time_type> al_fin;  // when the `fin` line arrived
  char b[4096];
  for (;;) {
    const ssize_t n = ::read(p.fd_salida(), b, sizeof b);
    // Reading goes on after the order until the output closes: the later events are needed below,
    // and a child facing a full pipe would block.
    if (n <= 0) break;
    todo.append(b, static_cast<size_t>(n));
    // The search covers all the text so far because one read may end in the middle of an event.
    // Only the first sighting sets the time.
    if (!al_fin && todo.find("\"tipo\": \"fin\"") != std::string::npos) al_fin = fs::file_time_type::clock::now();
    if (!pedido && todo.find("\"tipo\": \"etapa\"") != std::string::npos) {
      // The order is "pausar" and its line break, 7 bytes; a shorter write would leave the order
      // incomplete.
      ASSERT_EQ(::write(p.fd_entrada(), "pausar\n", 7), 7);
      pedido = true;
    }
  }
  // The output has already closed here, so this wait covers only the end of the process; no status
  // within 120 seconds fails the test.
  const auto codigo = p.esperar(120.0);
  ASSERT_TRUE(codigo.has_value());
  // The status of an interruption, as the exit table gives it.
  EXPECT_EQ(*codigo, 130);
  const auto ev = eventos(todo);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back()["tipo"], "fin");
  EXPECT_EQ(ev.back()["estado"], "pausado");
  // A file cut off in the middle of a write would not load, so each JSON file of the project is
  // read back.
  for (const auto& e : fs::recursive_directory_iterator(proyecto))
    if (e.path().extension() == ".json") { EXPECT_NO_THROW(herramientas::leer_json(e.path())) << e.path(); }
  // Every file of the pause was written before `fin` went out.
  ASSERT_TRUE(al_fin.has_value());
  // The time was taken when `fin` was read, which is after it was sent, so files written before
  // the event cannot be later than it.
  for (const auto& e : fs::recursive_directory_iterator(proyecto)) {
    if (e.is_regular_file()) {
      EXPECT_LE(e.last_write_time(), *al_fin) << e.path();
    }
  }

  // The second run gets no orders; it keeps the same environment and project and has to pick up
  // from what the pause left.
  op.con_entrada = false;
  const auto r = plataforma::ejecutar({programa(), "analizar", "--proyecto", proyecto.string()}, op);
  ASSERT_EQ(r.codigo, 0);
  EXPECT_EQ(eventos(r.salida).back()["estado"], "ok");
  // Two cameras with two clips each give four rows.
  EXPECT_EQ(herramientas::leer_json(proyecto / "footage_analysis.json").size(), 4u);
  // The finished run left its record; the paused one did not.
  const Json sellos = herramientas::leer_json(proyecto / "sellos.json");
  ASSERT_EQ(sellos["corridas"].size(), 1u);
  EXPECT_EQ(sellos["corridas"][0]["motor"], "?");  // no Info.plist and no checkout configuration here
  // Only the project's own skipped stages, not the stages this engine lacks.
  EXPECT_EQ(sellos["corridas"][0]["salteadas"], (Json{"transcripcion", "discursos", "microfonos"}));
  // The finished run must not leave this folder behind.
  EXPECT_FALSE(fs::exists(proyecto / "pasada_parcial"));
  // A failed ASSERT returns before this line and leaves the folder on disk; proyecto_de_prueba
  // empties its root at the start for that reason.
  fs::remove_all(raiz);
}

// The project asks for transcription but the speech model cannot be loaded, so the run has to fail
// with a named error before it writes results.
TEST(ComandoAnalizar, ConTranscripcionYSinPesosTerminaAntesDeAnalizar) {
  if (!fs::exists(programa())) GTEST_SKIP() << "sin el programa ruvo";
  const fs::path raiz = prueba::carpeta("analizar-sin-pesos");
  const fs::path proyecto = proyecto_de_prueba(raiz, 1.0, true);
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  // This folder is never created by the test, so no model weights can be found in it.
  op.entorno = {{"QUELMORA_BASE", (raiz / "base-vacia").string()}, {"RUVO_VISTA", "0"}};
  const auto r = plataforma::ejecutar({programa(), "analizar", "--proyecto", proyecto.string()}, op);
  EXPECT_EQ(r.codigo, 1);
  const auto ev = eventos(r.salida);
  bool error = false;
  for (const auto& e : ev) {
    // Other events may come before the failure. Each error event has to carry the message, and the
    // flag makes sure that there was at least one.
    if (e["tipo"] != "error") continue;
    error = true;
    EXPECT_NE(herramientas::volcar(e).find("no se pudo cargar el modelo de voz Whisper 'base'"), std::string::npos)
        << herramientas::volcar(e);
  }
  EXPECT_TRUE(error);
  // None of these three may exist: an early stop leaves neither results nor a scene cache.
  EXPECT_FALSE(fs::exists(proyecto / "footage_analysis.json"));
  EXPECT_FALSE(fs::exists(proyecto / "transcripts.json"));
  EXPECT_FALSE(fs::exists(proyecto / "escenas_cache.json"));
  fs::remove_all(raiz);
}

// Checks that a days manifest that cannot be used stops the run with proyecto_danado and leaves an
// earlier analysis as it was.
TEST(ComandoAnalizar, ManifiestoDeDiasIlegibleParaAntesDeTocarNada) {
  if (!fs::exists(programa())) GTEST_SKIP() << "sin el programa ruvo";
  const fs::path raiz = prueba::carpeta("analizar-dias");
  const fs::path proyecto = proyecto_de_prueba(raiz, 1.0);
  // The project points to dias.json before the file exists; each turn of the loop writes its own
  // content there.
  proyecto::anotar(proyecto, {{"dias", "dias.json"}});
  // A recognisable content that the analysis would not produce, so any rewrite of the file shows.
  const std::string previo = "{\"ya\": \"analizado\"}";
  // The first text is not JSON at all; the second parses, but its "days" is a number, so both the
  // syntax and the shape are tried.
  for (const std::string& dias : {std::string("{no es json"), std::string("{\"days\": 3}")}) {
    {
      // Each temporary stream closes at the end of its statement, so both files are complete
      // before the program starts.
      std::ofstream(proyecto / "dias.json") << dias;
      std::ofstream(proyecto / "footage_analysis.json") << previo;
    }
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    op.entorno = {{"RUVO_VISTA", "0"}};
    const auto r = plataforma::ejecutar({programa(), "analizar", "--proyecto", proyecto.string()}, op);
    EXPECT_EQ(r.codigo, 1) << dias;
    bool danado = false;
    for (const auto& e : eventos(r.salida))
      if (e["tipo"] == "error" && e["codigo"] == "proyecto_danado") danado = true;
    EXPECT_TRUE(danado) << r.salida;
    // Read as plain text and not as JSON, so that even the same data written in another format
    // would fail the comparison.
    std::ifstream f(proyecto / "footage_analysis.json");
    const std::string ahora((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ahora, previo) << dias;
    EXPECT_FALSE(fs::exists(proyecto / "transcripts.json")) << dias;
  }
  fs::remove_all(raiz);
}

// The uninterrupted run: its events, the exact fields of each row and the files of the clock step
// are checked together.
TEST(ComandoAnalizar, ProyectoDeDosCamarasDejaSusArchivosYEventos) {
  if (!fs::exists(programa())) GTEST_SKIP() << "sin el programa ruvo";
  const fs::path raiz = prueba::carpeta("analizar");
  const fs::path proyecto = proyecto_de_prueba(raiz, 1.0);

  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.entorno = {{"RUVO_WORKERS", "2"}, {"RUVO_VISTA", "0"}};
  const auto r = plataforma::ejecutar({programa(), "analizar", "--proyecto", proyecto.string()}, op);
  ASSERT_EQ(r.codigo, 0) << r.salida;

  const auto ev = eventos(r.salida);
  // A set, because only the presence of a stage matters here, not its order or how often it is
  // announced.
  std::set<std::string> etapas;
  bool progreso = false;
  for (const auto& e : ev) {
    if (e["tipo"] == "etapa") etapas.insert(e["id"].get<std::string>());
    if (e["tipo"] == "progreso") progreso = true;
  }
  EXPECT_TRUE(etapas.count("escenas"));
  EXPECT_FALSE(etapas.count("transcripcion"));  // the project does not transcribe
  EXPECT_TRUE(progreso);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back()["tipo"], "fin");
  EXPECT_EQ(ev.back()["estado"], "ok");

  const Json fa = herramientas::leer_json(proyecto / "footage_analysis.json");
  ASSERT_EQ(fa.size(), 4u);
  for (const auto& [ruta, fila] : fa.items()) {
    std::vector<std::string> claves;
    for (const auto& [k, _] : fila.items()) claves.push_back(k);
    // The order counts as well as the names. The list is not alphabetical, so the comparison
    // relies on Json keeping insertion order; adding, removing or moving a field of the row means
    // changing this list.
    EXPECT_EQ(claves, (std::vector<std::string>{"filename", "path", "type", "analyzed_at", "file_mtime", "camera_id",
                                                "recording_start_time_raw", "recording_start_time", "time_source",
                                                "time_source_raw", "time_offset_applied", "time_warnings", "hora_meta",
                                                "transcribed", "metadata", "audio_events", "scenes", "scene_count",
                                                "sello", "sync_correction_s", "sync_method", "sync_confianza",
                                                "session_index", "session_confidence"}))
        << ruta;
  }
  // The clock step corrected the two cameras and stored its files.
  const Json sincronia = herramientas::leer_json(proyecto / "sincronia.json");
  EXPECT_EQ(sincronia["camaras"].size(), 2u) << sincronia.dump();
  EXPECT_TRUE(fs::exists(proyecto / "relojes.json"));
  // The file is written even though nothing was transcribed, and holds an empty object.
  EXPECT_EQ(herramientas::leer_json(proyecto / "transcripts.json"), Json::object());
  const Json sellos = herramientas::leer_json(proyecto / "sellos.json");
  EXPECT_EQ(sellos["corridas"].size(), 1u);
  fs::remove_all(raiz);
}

// A camcorder's take in MPEG-TS (times from past 1.4 s; a key frame at the start and one at the
// cut) is analysed as the same stream in MP4: the same orientation on the same middle frame, its
// scores, and the same scene cuts; without the exact frame reader (as where OpenCV is built on other
// libraries), through the single read and through OpenCV's own stream.
TEST(ComandoAnalizar, TomaDeVideocamaraEnMpegTsComoSuMp4) {
  if (!fs::exists(programa())) GTEST_SKIP() << "sin el programa ruvo";
  const fs::path raiz = prueba::carpeta("analizar-mts");
  fs::remove_all(raiz);
  const fs::path mp4 = figuras_prueba::toma_de_figuras_tumbadas();
  // Builds a one-camera project around a single take. The take's name goes into the project's
  // folder name, so the two projects can share the root.
  const auto proyecto = [&](const fs::path& toma, const std::string& nombre, const fs::path& carpeta) {
    fs::create_directories(carpeta);
    fs::copy_file(toma, carpeta / nombre);
    const fs::path p = raiz / ("proyecto-" + nombre);
    proyecto::OpcionesCrear o;
    o.transcribir = false;
    proyecto::crear(p, "Boda", {{"Sony", carpeta.string()}}, o);
    return p;
  };
  // The MPEG-TS take is made from the MP4 one, so a difference in the results comes from the
  // container or its path and not from different pictures.
  const fs::path con_mts = proyecto(medios_prueba::como_mts(mp4), "00000.MTS", raiz / "AVCHD" / "BDMV" / "STREAM");
  const fs::path con_mp4 = proyecto(mp4, "00000.MP4", raiz / "DCIM");

  for (const char* lectura : {"1", "0"}) {
    SCOPED_TRACE(std::string("RUVO_LECTURA=") + lectura);
    std::vector<Json> filas;
    // The MP4 goes first, so filas[0] is the reference and filas[1] the MPEG-TS result.
    for (const fs::path& p : {con_mp4, con_mts}) {
      // The second value of RUVO_LECTURA reuses both projects, so the rows of the first have to go
      // before it runs.
      fs::remove(p / "footage_analysis.json");
      plataforma::OpcionesProceso op;
      op.capturar_salida = true;
      op.entorno = {{"RUVO_WORKERS", "1"}, {"RUVO_VISTA", "0"}, {"RUVO_AV", "0"}, {"RUVO_LECTURA", lectura}};
      const auto r = plataforma::ejecutar({programa(), "analizar", "--proyecto", p.string()}, op);
      ASSERT_EQ(r.codigo, 0) << r.salida;
      const Json fa = herramientas::leer_json(p / "footage_analysis.json");
      ASSERT_EQ(fa.size(), 1u) << fa.dump();
      const Json& fila = fa.begin().value();
      // Only the fields that depend on the picture are kept; the file name and path differ between
      // the two takes and would break the equality.
      filas.push_back({{"video_rotation", fila["metadata"]["video_rotation"]},
                       {"rot_scores", fila["metadata"]["rot_scores"]},
                       {"scenes", fila["scenes"]}});
    }
    // The reference is held to fixed values first: equality alone would also pass if both takes
    // were wrong in the same way.
    EXPECT_EQ(filas[0]["video_rotation"], -90) << filas[0].dump();
    EXPECT_EQ(filas[0]["scenes"].size(), 2u) << filas[0].dump();
    EXPECT_EQ(filas[1], filas[0]);
  }
  fs::remove_all(raiz);
}

}  // namespace
