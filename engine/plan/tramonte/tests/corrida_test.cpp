// The builder and its command line on small analysis fixtures: the document's bytes, the run
// number, the scan status, bad input that must leave the previous plan whole, the timeline XML
// through a fake exporter, and two builds in one process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "carpeta.h"
#include "config/aperturas.h"
#include "config/potencia.h"
#include "config/sistema.h"
#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "prueba/entorno.h"
#include "relojes/aplicar.h"
#include "tramonte/ensamblado.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;
using tramonte_prueba::escribir;
using tramonte_prueba::leer;

// Each test's own services, on a fixed clock.
class Corridas : public testing::Test {
 protected:
  // The clock stands at 1767225600 seconds, which is 2026-01-01T00:00:00 in UTC, and that is the
  // created_at the plans must carry. TZ is set as well because a time rendered in local form would
  // otherwise change with the machine; tzset makes the C library take up the new value. The
  // variable is not put back, so it holds for the rest of the process.
  void SetUp() override {
    s_.reloj = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); };
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // gtest builds a new fixture for each test, so a hook set here does not reach the next test.
  // Inside one test it does stay: a loop that sets a hook in one pass still has it in the next
  // until it is replaced.
  ServiciosCorte s_;
};

// A selection in `s` that puts one shot of `video` into the cut.
void un_plano(ServiciosCorte& s, const std::string& video, Json seg) {
  // The hook runs long after this function has returned, so it holds its own copies of the path
  // and the segment. Setting it replaces whatever selection `s` had.
  s.etapas.seleccion = [video, seg](Corrida& c) {
    Json clip = {{"video_file", video}, {"scene_type", "ceremony"}, {"in_point", 1.0}, {"out_point", 3.5}, {"estimated_duration", 2.5},
                 {"score", 61}, {"reason", ""}, {"transcript_excerpt", ""}};
    c.sections = Json::array({{{"section", "ceremony"}, {"clip_count", 1}, {"estimated_duration", 2.5}, {"target_duration", 30},
                               {"clips", Json::array({clip})}}});
    // The same clip goes into all three outputs of the selection: the sections, the chronological
    // list and the rows. A change to one must be made in the others, or the run would work on
    // lists that disagree.
    c.clips_cronologicos = Json::array({clip});
    // Each row pairs a clip with the segment cut from it. The segment has its own start and end,
    // which a test may choose apart from the clip's in_point and out_point.
    c.filas = {{clip, seg}};
  };
}

// Two takes keyed by full path. A001 has every fact a timeline entry can copy, while B002 has null
// metadata and neither camera nor session, for the paths that fill gaps. Only the rows exist: no
// video file is written to the folder.
Json analisis_de(const fs::path& d) {
  return {{(d / "A001.mp4").string(),
           {{"type", "video"}, {"camera_id", "cam_2"}, {"session_index", 1}, {"recording_start_time", 100.0},
            {"metadata", {{"fps", 25.0}, {"frame_count", 250}, {"duration_seconds", 10.0}}},
            {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 10.0}, {"scene_type", "ceremony"}}})}}},
          {(d / "B002.mp4").string(),
           {{"type", "video"}, {"metadata", nullptr}, {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 4.04}}})}}}};
}

// Runs `f` and returns what it printed. gtest allows one stdout capture at a time, so when `f`
// throws, the capture is closed before the exception goes on; left open, the next capture would
// abort the test program. For the same reason calls must not be nested. What was printed before a
// throw is dropped.
std::string capturar(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

// The plan the builder wrote, read and written back through the clip and discard rows: the same
// bytes, whatever form each number was stored in.
TEST_F(Corridas, ElPlanLeidoYEscritoPorSusTramosQuedaIgual) {
  Carpeta c;
  Json fa = analisis_de(c.ruta());
  // The start goes in as an integer and the end as a float, so that both forms of number pass
  // through the builder.
  un_plano(s_, "/otra/C003.mp4", {{"start", 1}, {"end", 3.5}});
  s_.etapas.armado = [](Corrida& c) {
    // The discard names the first file of the analysis, A001.mp4, which comes first by name as
    // well as by insertion. Without a discard here the list would be empty and the round trip
    // would cover only the timeline.
    c.all_discards.push_back({{"video_file", c.footage_analysis->begin().key()}, {"scene_index", 0}, {"section", "ceremony"},
                              {"reason", "shake"}, {"start", 0.0}, {"end", 1.5}, {"score", 10}, {"duration", 1.5}});
  };
  capturar([&] { tramonte(s_, fa, Json::object(), Json::object(), c / "edit_plan.json"); });
  const std::string bytes = leer(c / "edit_plan.json");
  Json plan = herramientas::cargar(bytes);
  // These four checks stop the test early: over a list that is absent or empty the loop below
  // would pass without having looked at a single row.
  ASSERT_TRUE(filas::linea(plan).is_array());
  ASSERT_TRUE(filas::descartes(plan).is_array());
  ASSERT_FALSE(filas::linea(plan).empty());
  ASSERT_FALSE(filas::descartes(plan).empty());
  for (const char* lista : {filas::kLinea, filas::kDescartes})
    for (Json& t : plan[lista]) {
      const filas::TramoEditable x(t);
      ASSERT_TRUE(x.desde() && x.hasta()) << t.dump();
      EXPECT_LT(*x.desde(), *x.hasta());
      EXPECT_FALSE(x.video().empty());
      // Each bound is set to the value just read from it. That must leave no trace, and the byte
      // comparison at the end would show even a change from 1 to 1.0.
      x.fijar_desde(*x.desde());
      x.fijar_hasta(*x.hasta());
    }
  EXPECT_EQ(filas::Tramo(filas::linea(plan).front()).video(), "/otra/C003.mp4");
  EXPECT_EQ(filas::Tramo(filas::descartes(plan).front()).motivo(), "shake");
  // The comparison also ties the builder to this form of output: a plan written with other spacing
  // or indentation fails here even if its values are equal.
  EXPECT_EQ(herramientas::volcar(plan, herramientas::kFormaIndent2), bytes);
}

TEST_F(Corridas, DocumentBytesMatchTheGoldenFile) {
  Carpeta c;
  Json fa = analisis_de(c.ruta());
  // A shot of a file the analysis does not hold: default camera, null frame facts.
  un_plano(s_, "/otra/C003.mp4", {{"start", 1.25}, {"end", 3.5}, {"momento", true}, {"pieza", true}, {"puntaje", 0},
                              {"r_ventana", Json::object()}, {"reason", "full_speech"}});
  // The label brings a reason of its own while the discard already has "shake"; the golden file
  // settles what the written row says, so a change in how the two are merged shows up there.
  s_.etapas.rotulo = [](const Json& d) { return Json{{"grupo", "mov"}, {"reason", "movido"}}; };
  s_.etapas.armado = [](Corrida& c) {
    c.all_discards.push_back({{"video_file", c.footage_analysis->begin().key()}, {"scene_index", 0}, {"section", "ceremony"},
                              {"reason", "shake"}, {"start", 0.0}, {"end", 1.5}, {"score", 10}, {"duration", 1.5}});
  };
  Json plan;
  capturar([&] { plan = tramonte(s_, fa, Json::object(), Json::object(), c / "edit_plan.json"); });
  std::string bytes = leer(c / "edit_plan.json");
  // The fixture's folder changes from run to run; the golden file names it "<D>".
  for (std::size_t p; (p = bytes.find(c.ruta().string())) != std::string::npos;) bytes.replace(p, c.ruta().string().size(), "<D>");
  // The path starts from the source tree, so the result does not depend on the directory the test
  // is run from. Any intended change to the document needs the golden file changed with it.
  EXPECT_EQ(bytes, leer(fs::path(RUVO_SOURCE_DIR) / "engine/plan/tramonte/tests/plan_dorado.json"));

  std::vector<std::string> claves;
  for (const auto& [k, v] : plan["metadata"].items()) claves.push_back(k);
  // A new metadata key must be counted here as well as added to the golden file.
  EXPECT_EQ(claves.size(), 16u);
  EXPECT_FALSE(plan.contains("sugerencias"));
  EXPECT_FALSE(plan.contains("firolento"));
  const Json& e = plan["timeline"][0];
  // The segment has both momento and pieza set and a reason of its own, "full_speech", and the
  // clip's reason is empty; the entry says only "momento".
  EXPECT_EQ(e["reason"], "momento");
  EXPECT_EQ(e["camera_id"], "cam_1");
  EXPECT_TRUE(e["fps"].is_null());
  // Zero is a value and has to be written, whereas the empty r_ventana object below is left out.
  // The next test shows that a filled one is kept.
  EXPECT_EQ(e["puntaje"], 0);
  EXPECT_FALSE(e.contains("r_ventana"));
  EXPECT_EQ(plan["metadata"]["created_at"], "2026-01-01T00:00:00");
}

TEST_F(Corridas, TimelineEntryOfAnAnalysedFile) {
  Carpeta c;
  const Json fa = analisis_de(c.ruta());
  const std::string a = (c / "A001.mp4").string(), b = (c / "B002.mp4").string();
  const Json e = entrada_timeline(3, {{"video_file", a}, {"reason", "buen plano"}, {"scene_type", "ceremony"}},
                                  {{"start", 2.0}, {"end", 4.5}, {"pieza", true}, {"r_ventana", {{"mov", 1.0}}}}, fa);
  // The clip's reason comes first and the segment's mark is appended after a comma. With an empty
  // clip reason, as in the test above, there is no leading comma.
  EXPECT_EQ(e["reason"], "buen plano, pieza");
  EXPECT_EQ(e["camera_id"], "cam_2");
  // The row's recording starts at 100.0 and the segment at 2.0 within it, so the absolute start is
  // 100.0 + 2.0 = 102.0.
  EXPECT_EQ(e["absolute_start"], 102.0);
  EXPECT_EQ(e["fps"], 25.0);
  EXPECT_EQ(e["frame_count"], 250);
  EXPECT_EQ(e["r_ventana"], Json({{"mov", 1.0}}));
  // A row whose metadata is null has no frame facts.
  const Json f = entrada_timeline(1, {{"video_file", b}}, {{"start", 0.0}, {"end", 1.0}}, fa);
  EXPECT_TRUE(f["fps"].is_null());
  EXPECT_TRUE(f["frame_count"].is_null());
}

// What the footage row or the clip lacks is filled in; what it holds as null stays null.
TEST_F(Corridas, TimelineEntryFillsWhatTheRowLacks) {
  Carpeta carpeta;
  const std::string a = (carpeta / "A001.mp4").string();
  // `cambiar` edits the footage row and the clip before the entry is built; the three Json fields
  // are what the entry must then hold. They are Json and not plain types so that a case can expect
  // null.
  struct Caso {
    const char* nombre;
    std::function<void(Json& fila, Json& clip)> cambiar;
    Json camara, sesion, giro;
  };
  // The last two cases are the ones to keep apart. A null camera, session or rotation is passed on
  // as null, but an erased camera becomes "cam_1" and an erased session 0; a clip without a
  // rotation gives 0.
  const std::vector<Caso> casos = {
      {"as analysed", [](Json&, Json&) {}, "cam_2", 1, 0},
      {"rotated clip", [](Json&, Json& clip) { clip["video_rotation"] = 90; }, "cam_2", 1, 90},
      {"null members",
       [](Json& fila, Json& clip) {
         fila["camera_id"] = nullptr;
         fila["session_index"] = nullptr;
         clip["video_rotation"] = nullptr;
       },
       nullptr, nullptr, nullptr},
      {"missing members",
       [](Json& fila, Json&) {
         fila.erase("camera_id");
         fila.erase("session_index");
       },
       "cam_1", 0, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The analysis is built anew for each case because `cambiar` alters it; otherwise the nulls of
    // one case would still be there in the next.
    Json fa = analisis_de(carpeta.ruta());
    Json clip = {{"video_file", a}};
    c.cambiar(fa[a], clip);
    const Json e = entrada_timeline(1, clip, {{"start", 0.0}, {"end", 1.0}}, fa);
    EXPECT_EQ(e["camera_id"], c.camara);
    EXPECT_EQ(e["session_index"], c.sesion);
    EXPECT_EQ(e["video_rotation"], c.giro);
  }
}

TEST_F(Corridas, RunNumber) {
  Carpeta c;
  struct Caso {
    // nullopt means there is no counter file at all before the call.
    std::optional<std::string> antes;
    long long run;
    std::optional<std::string> despues;  // nullopt: unchanged
  };
  // An absent file and an object without "n" both start the count at 1 and write it. Text that is
  // not JSON, or an "n" that is a string, also gives run 1 but the file keeps its content, so a
  // counter that cannot be read is not overwritten.
  const std::vector<Caso> casos = {{std::nullopt, 1, R"({"n": 1})"}, {R"({"n": 7})", 8, R"({"n": 8})"}, {"{}", 1, R"({"n": 1})"},
                                   {"no es json", 1, std::nullopt}, {R"({"n": "7"})", 1, std::nullopt}, {R"({"n": 122})", 123, R"({"n": 123})"}};
  for (const auto& caso : casos) {
    // Removes what the previous case left; the call does not fail when there is nothing to remove.
    // Without it the case with no file would read the last case's number.
    fs::remove(c / "run_number.json");
    if (caso.antes) escribir(c / "run_number.json", *caso.antes);
    long long run = 0;
    const std::string salida = capturar([&] { run = _numero_corrida(c.ruta()); });
    EXPECT_EQ(run, caso.run) << caso.antes.value_or("-");
    // With no expected content given, the file must equal what was there before. The inner empty
    // string only completes the expression, since the one case without a prior file does state its
    // content.
    EXPECT_EQ(leer(c / "run_number.json"), caso.despues.value_or(caso.antes.value_or(""))) << caso.antes.value_or("-");
    char linea[96];
    // The number is padded to two digits and may grow beyond them: run 1 prints as 01, run 123 as
    // 123.
    std::snprintf(linea, sizeof linea, "[Corrida] Seleccionados %02lld / Rechazados %02lld", caso.run, caso.run);
    EXPECT_NE(salida.find(linea), std::string::npos) << salida;
  }
}

TEST_F(Corridas, ScanStatusHasOneSecondOfTolerance) {
  Carpeta c;
  const fs::path v = c / "v.mp4";
  escribir(v, "x");
  struct stat st {};
  ::stat(v.c_str(), &st);
  // The nanoseconds are kept because the cases sit only 0.1 s either side of the limit; with whole
  // seconds the 0.9 case could come out as more than a second. A double still resolves today's
  // timestamps to well under a microsecond.
  const double ahora = st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9;
  struct Caso {
    Json fila;
    std::string status;
  };
  // A stored time 0.9 s behind the file is within the second allowed, 1.1 s is not. When the scan
  // mark is absent or the stored time is null there is nothing to compare and the status is
  // unknown. The mark is just "x", so no case depends on its being a date.
  const std::vector<Caso> casos = {
      {{{"analyzed_at", "x"}, {"file_mtime", ahora - 0.9}}, "up_to_date"},
      {{{"analyzed_at", "x"}, {"file_mtime", ahora - 1.1}}, "needs_rescan"},
      {{{"file_mtime", ahora}}, "unknown"},
      {{{"analyzed_at", "x"}, {"file_mtime", nullptr}}, "unknown"},
  };
  for (const auto& caso : casos) {
    const auto e = _estado_escaneo({{v.string(), caso.fila}});
    EXPECT_EQ(e.status, caso.status) << caso.fila.dump();
  }
  // A missing file counts for neither list.
  const auto e = _estado_escaneo({{(c / "ido.mp4").string(), {{"analyzed_at", "x"}, {"file_mtime", 1.0}}}});
  // With its only file gone there is nothing stale and nothing unknown, so the status is the good
  // one.
  EXPECT_EQ(e.status, "up_to_date");
  const auto s = _estado_escaneo({{v.string(), {{"analyzed_at", "x"}, {"file_mtime", ahora - 5}}}});
  // The list carries the bare file name, not the full path used as key.
  EXPECT_EQ(s.stale_files, std::vector<std::string>{"v.mp4"});
  EXPECT_EQ(s.advice, "Run ostrival — 1 file(s) changed since last scan.");
}

TEST_F(Corridas, CoverageNamesTakesWithoutShots) {
  // One take without a shot, one that the clip below covers, one photo and one row without scenes.
  // Only the first should be reported when b.mp4 is in the cut.
  const Json fa = {{"/v/a.mp4", {{"scenes", Json::array({{{"end_time", 12.34}}})}}},
                   {"/v/b.mp4", {{"scenes", Json::array({{{"end_time", 3.0}}})}}},
                   {"/v/p.jpg", {{"type", "photo"}, {"scenes", Json::array({{{"end_time", 0}}})}}},
                   {"/v/s.mp4", Json::object()}};
  const Json clips = Json::array({{{"video_file", "/v/b.mp4"}}});
  const Json discards = Json::array({{{"video_file", "/v/a.mp4"}, {"reason", "low_score"}, {"start", 1.0}, {"end", 2.0}, {"duration", 1.0}},
                                     {{"video_file", "/v/a.mp4"}, {"reason", "x"}, {"detail", "low_score"}, {"start", 4.0}, {"end", 7.0}, {"duration", 3.0}}});
  const Json r = _tomas_sin_cobertura(fa, clips, discards);
  ASSERT_EQ(r.size(), 1u);
  // The filmed length is rounded to one decimal, 12.34 to 12.3. The best stretch is the discard of
  // 3.0 s, from 4.0 to 7.0, and not the one of 1.0 s.
  EXPECT_EQ(r[0], Json({{"video_file", "/v/a.mp4"}, {"duracion_filmada", 12.3}, {"descartes", 2}, {"motivo", "low_score"},
                        {"mejor_tramo", {4.0, 7.0}}}));
  // With no clips at all b.mp4 is reported too, second after a.mp4. It has no discards either,
  // hence the other reason.
  EXPECT_EQ(_tomas_sin_cobertura(fa, Json::array(), Json::array())[1]["motivo"], "sin candidatos");
  // A take whose file the scene pool found gone: its file is missing, whatever its discards.
  const Json sin_archivo = _tomas_sin_cobertura(fa, clips, discards, {"/v/a.mp4"});
  ASSERT_EQ(sin_archivo.size(), 1u);
  EXPECT_EQ(sin_archivo[0]["motivo"], "falta el archivo");
  EXPECT_EQ(sin_archivo[0]["descartes"], 2);
}

TEST_F(Corridas, NeutralSections) {
  // Each row differs from the first in one respect: a name with a word in it, a second scene type,
  // a photo. Only the first loses its "ceremony". The row that is the number 7 has no check of its
  // own; it is there so that a row that is not an object must pass without a throw.
  Json fa = {{"/v/C0042.MP4", {{"scenes", Json::array({{{"scene_type", "ceremony"}}})}}},
             {"/v/CHURCH_01.MOV", {{"scenes", Json::array({{{"scene_type", "ceremony"}}})}}},
             {"/v/dos.mp4", {{"scenes", Json::array({{{"scene_type", "ceremony"}}, {{"scene_type", "dance"}}})}}},
             {"/v/foto.jpg", {{"scenes", Json::array({{{"scene_type", "detail"}, {"is_photo", true}}})}}},
             {"/v/raro.mp4", 7}};
  _secciones_neutras(fa);
  EXPECT_EQ(fa["/v/C0042.MP4"]["scenes"][0]["scene_type"], "general");
  EXPECT_EQ(fa["/v/CHURCH_01.MOV"]["scenes"][0]["scene_type"], "ceremony");
  EXPECT_EQ(fa["/v/dos.mp4"]["scenes"][0]["scene_type"], "ceremony");
  EXPECT_EQ(fa["/v/foto.jpg"]["scenes"][0]["scene_type"], "detail");
}

TEST_F(Corridas, SecondBuildSeesOnlyItsOwnState) {
  Carpeta c;
  // One state object is handed to both builds. The second must start by clearing it, since
  // whatever it failed to reset would come from the first.
  EstadoCorrida st;
  Json fa1 = {{"/v/uno.mp4", {{"metadata", {{"duration_seconds", 5.0}, {"width", 3840}, {"height", 2160}}}}}};
  Json fa2 = {{"/v/dos.mp4", {{"metadata", {{"duration_seconds", 7.0}}}}}};
  escribir(c / "ajustes.json", "{}");
  s_.proyecto.ajustes_leer = [](const fs::path&) { return Json{{"controles", {{"mov", 1.0}}}}; };
  capturar([&] { tramonte(s_, fa1, Json::object(), Json::object(), c / "edit_plan.json", std::nullopt, Json::object(), {}, &st); });
  EXPECT_DOUBLE_EQ(st.fac_mov, 2.0);
  // 3840 × 2160 is 8,294,400 pixels, so 8.2944 megapixels.
  EXPECT_DOUBLE_EQ(st.mp, 8.2944);  // its own frame size
  // An entry planted by hand as a leftover of the first build; the second has to drop it.
  st.habla.insert("/v/uno.mp4");
  // An empty function takes the hook away. The second build then has no controls, and its movement
  // factor must go back to 1.0 instead of staying at 2.0.
  s_.proyecto.ajustes_leer = {};
  Json plan;
  capturar([&] { plan = tramonte(s_, fa2, Json::object(), Json::object(), c / "edit_plan.json", std::nullopt, Json::object(), {}, &st); });
  // Must hold before the next line indexes the first item.
  ASSERT_EQ(st.file_dur.size(), 1u);
  EXPECT_EQ(st.file_dur.items()[0].first, "/v/dos.mp4");
  EXPECT_TRUE(st.habla.empty());
  EXPECT_DOUBLE_EQ(st.fac_mov, 1.0);
  EXPECT_DOUBLE_EQ(st.mp, config::MP_SIN_MEDIR);
  // The state is reset but the run number is not: it is counted in the plan's folder, which both
  // builds share.
  EXPECT_EQ(plan["run"], 2);
  EXPECT_EQ(plan["metadata"]["total_source_files"], 1);
}

// The window checks take as many workers as frames of the run's size fit in memory; set ones
// stay.
TEST(MedidasCompletas, LasVentanasSeMidenConLosTrabajadoresDelTamanoDeLaCorrida) {
  // The expected counts assume that neither variable is set in the environment the tests run in.
  prueba::Entorno sin_fijar("RUVO_WORKERS", std::nullopt);
  prueba::Entorno sin_potencia("QUELMORA_POTENCIA", std::nullopt);
  config::Sistema m;
  // With 64 cores and no process cap below what is asked for, memory is left as the only limit on
  // the worker count.
  m.nucleos = [] { return 64; };
  m.ram_total_gb = [] { return 12.0; };  // 4 GB above the reserve
  // No reading of free memory, so the count has to come from the total above.
  m.memoria_disponible_gb = [] { return std::optional<double>(); };
  m.tope_procesos = [](int n) { return n; };
  config::SistemaDePrueba s(m);
  // Called before the checks and again after them, so that no memory figure is carried into this
  // test from an earlier one, or out of it into a later one.
  config::olvidar_memoria_disponible();
  const struct {
    double mp;
    int pedidos, esperados;
  } casos[] = {{config::MP_SIN_MEDIR, 0, 5}, {8.2944, 0, 2}, {8.2944, 7, 7}};
  for (const auto& c : casos) {
    EstadoCorrida st;
    st.mp = c.mp;
    Medidas med;
    med.trabajadores = c.pedidos;
    EXPECT_EQ(completar(med, &st).trabajadores, c.esperados) << c.mp << " " << c.pedidos;
  }
  config::olvidar_memoria_disponible();
}

// ---- the command line

struct Proyecto {
  Carpeta c;
  fs::path plan() const { return c / "edit_plan.json"; }
  OpcionesArmado opciones(const std::optional<std::string>& secuencia = std::nullopt) const {
    OpcionesArmado o;
    o.data_folder = c.ruta().string();
    // No test writes this file, so the builds run without a style of their own.
    o.style = (c / "sin-estilo.txt").string();
    // Leaving the argument out asks for 1920x1080, not for a build without a sequence. A test that
    // wants the latter has to reset the field afterwards, as the empty cut test at the end does.
    o.sequence = secuencia.value_or("1920x1080");
    return o;
  }
};

// Two builds in one process, the second run from inside the first one's selection, each with its
// own services: each plan has its own clock, controls, shots and discard labels, and the outer
// build goes on with its own after the inner one is done.
TEST_F(Corridas, CadaCorridaArmaConSusServicios) {
  struct Juego {
    ServiciosCorte s;
    Carpeta c;
    Json plan;
  };
  auto juego = [](long long segundos, double mov, const std::string& video, const std::string& grupo) {
    // Held by pointer so that the outer build's hook can refer to a set whose address does not
    // change.
    auto j = std::make_unique<Juego>();
    j->s.reloj = [segundos] { return std::chrono::system_clock::time_point(std::chrono::seconds(segundos)); };
    j->s.proyecto.ajustes_leer = [mov](const fs::path&) { return Json{{"controles", {{"mov", mov}}}}; };
    un_plano(j->s, video, {{"start", 1.0}, {"end", 3.5}});
    j->s.etapas.rotulo = [grupo](const Json&) { return Json{{"grupo", grupo}}; };
    j->s.etapas.armado = [](Corrida& c) {
      c.all_discards.push_back({{"video_file", "/v/x.mp4"}, {"scene_index", 0}, {"section", "ceremony"},
                                {"reason", "shake"}, {"start", 0.0}, {"end", 1.5}, {"score", 10}, {"duration", 1.5}});
    };
    return j;
  };
  auto a = juego(1767225600, 1.0, "/v/A.mp4", "de_a");
  // 1767312000 is 86,400 seconds after the first clock, exactly one day, so the two created_at
  // dates differ. Movement, video and label differ too, so a value leaking from one build to the
  // other is seen in any of them.
  auto b = juego(1767312000, 0.0, "/v/B.mp4", "de_b");
  // The outer build's selection runs the inner build first, then its own.
  const auto seleccion_a = a->s.etapas.seleccion;
  a->s.etapas.seleccion = [&](Corrida& c) {
    Json fa = Json::object();
    // Called without a capture of its own: the outer build is already being captured, and a second
    // capture would abort.
    b->plan = tramonte(b->s, fa, Json::object(), Json::object(), b->c / "edit_plan.json");
    seleccion_a(c);
  };
  Json fa = Json::object();
  capturar([&] { a->plan = tramonte(a->s, fa, Json::object(), Json::object(), a->c / "edit_plan.json"); });

  struct Esperado {
    const Juego& j;
    const char* creado;
    double mov;
    const char* video;
    const char* grupo;
  };
  for (const Esperado& e : {Esperado{*a, "2026-01-01T00:00:00", 1.0, "/v/A.mp4", "de_a"},
                            Esperado{*b, "2026-01-02T00:00:00", 0.0, "/v/B.mp4", "de_b"}}) {
    SCOPED_TRACE(e.video);
    const Json escrito = herramientas::leer_json(e.j.c / "edit_plan.json");
    // What the builder returns and what it writes must be the same document. This also shows that
    // the inner build wrote to its own folder.
    EXPECT_EQ(escrito, e.j.plan);
    EXPECT_EQ(escrito["metadata"]["created_at"], e.creado);
    EXPECT_EQ(escrito["controles"]["mov"], e.mov);
    ASSERT_EQ(escrito["timeline"].size(), 1u);
    EXPECT_EQ(escrito["timeline"][0]["video_file"], e.video);
    ASSERT_EQ(escrito["discard_log"].size(), 1u);
    EXPECT_EQ(escrito["discard_log"][0]["grupo"], e.grupo);
  }
}

TEST_F(Corridas, BadInputLeavesThePreviousPlanWhole) {
  struct Caso {
    std::string nombre;
    std::function<void(const Proyecto&)> preparar;
    std::optional<std::string> secuencia;
  };
  // The analysis is empty, absent, or holds only a file under the program's own folder; or it is
  // good and something beside it is not: the rotation file cannot be parsed, or the sequence is a
  // number that is not on offer.
  const std::vector<Caso> casos = {
      {"empty analysis", [](const Proyecto& p) { escribir(p.c / "footage_analysis.json", "{}"); }, {}},
      {"no analysis", [](const Proyecto&) {}, {}},
      {"only the program's own files",
       [](const Proyecto& p) { escribir(p.c / "footage_analysis.json", R"({"/x/Caldovia/a.mp4": {"type": "video"}})"); }, {}},
      {"broken rotation overrides",
       [](const Proyecto& p) {
         escribir(p.c / "footage_analysis.json", analisis_de(p.c.ruta()).dump());
         escribir(p.c / "rotation_overrides.json", "{roto");
       },
       {}},
      {"bad sequence", [](const Proyecto& p) { escribir(p.c / "footage_analysis.json", analisis_de(p.c.ruta()).dump()); },
       "7"},
  };
  for (const auto& caso : casos) {
    Proyecto p;
    // Written before the case is prepared, so that each build starts with a plan it could spoil.
    escribir(p.plan(), "plan anterior");
    caso.preparar(p);
    bool modo_apagado = false;
    // The hook notes whether its latest call had no folder, which is how the curves mode is
    // switched off. It refers to a variable of this pass only, so each pass must set it again
    // before building. The check below needs the mode to be off even though the build ended in an
    // exception.
    s_.perfiles.usar_curvas = [&](const std::optional<fs::path>& d) { modo_apagado = !d; };
    // The kind of exception differs from case to case, so only the throw is checked here; the
    // exact errors have tests of their own.
    EXPECT_ANY_THROW(capturar([&] { armar(p.opciones(caso.secuencia), s_); })) << caso.nombre;
    EXPECT_EQ(leer(p.plan()), "plan anterior") << caso.nombre;
    EXPECT_TRUE(modo_apagado) << caso.nombre;
  }
}

TEST_F(Corridas, AnInterfaceLanguageItDoesNotKnowEndsTheBuildAsAUsageError) {
  Proyecto p;
  escribir(p.c / "footage_analysis.json", analisis_de(p.c.ruta()).dump());
  escribir(p.plan(), "plan anterior");
  // The empty string is not taken as the default and "ES" is not taken as "es".
  for (const std::string interfaz : {"fr", "", "ES"}) {
    OpcionesArmado o = p.opciones();
    o.interfaz = interfaz;
    try {
      capturar([&] { armar(o, s_); });
      ADD_FAILURE() << "'" << interfaz << "' was accepted";
    } catch (const herramientas::SalidaPedida& s) {
      // Code 2 is the usage error of a command line; a sequence number that is not on offer ends
      // with 1 instead, as the sequence test shows.
      EXPECT_EQ(s.codigo, 2);
      EXPECT_EQ(s.mensaje, "tramonte: error: argument --interfaz: invalid choice: '" + interfaz + "' (choose from 'es', 'en')");
    }
    EXPECT_EQ(leer(p.plan()), "plan anterior") << interfaz;
  }
}

TEST_F(Corridas, SequenceForms) {
  struct Caso {
    std::optional<std::string> pedido;
    std::optional<int> w, h;
    std::string etiqueta;
  };
  // A bare number picks from the menu, 3 being the square. In a written size the x may be a
  // capital and a third part is ignored. "auto" and "vertical" leave width and height empty, to be
  // settled by the material later, so callers must be ready for no size.
  const std::vector<Caso> casos = {{"3", 1080, 1080, "1:1 Square"},
                                   {"1920X1080", 1920, 1080, "1920×1080"},
                                   {"1920x1080x5", 1920, 1080, "1920×1080"},
                                   {"auto", std::nullopt, std::nullopt, "según el material"},
                                   {"vertical", std::nullopt, std::nullopt, "vertical"},
                                   {std::nullopt, 1920, 1080, "16:9 HD Landscape (default)"}};
  for (const auto& caso : casos) {
    Secuencia s;
    const std::string salida = capturar([&] { s = _secuencia(caso.pedido, false, Exportador{}); });
    EXPECT_EQ(s.ancho, caso.w) << caso.pedido.value_or("-");
    EXPECT_EQ(s.alto, caso.h) << caso.pedido.value_or("-");
    EXPECT_EQ(s.etiqueta, caso.etiqueta) << caso.pedido.value_or("-");
    if (!caso.pedido) {
      EXPECT_NE(salida.find("No --sequence arg, non-interactive → using 1920×1080"), std::string::npos);
    }
  }
  std::string salida;
  try {
    salida = capturar([] { _secuencia("7", false, Exportador{}); });
    ADD_FAILURE() << "7 was accepted";
  } catch (const herramientas::SalidaPedida& s) {
    EXPECT_EQ(s.codigo, 1);
  }
  // Text that splits at the x but has no numbers around it is a parse error, not a requested exit
  // like 7 above.
  EXPECT_THROW(capturar([] { _secuencia("x", false, Exportador{}); }), std::invalid_argument);
  EXPECT_THROW(capturar([] { _secuencia("axb", false, Exportador{}); }), std::invalid_argument);
}

TEST_F(Corridas, DetectorNeed) {
  Carpeta c;
  struct Caso {
    std::string nombre;
    OpcionesArmado o;
    bool carga;
  };
  // Both options are on at once to show which one decides: the quick run needs no detector even
  // when speech candidates are asked for.
  OpcionesArmado rapido_y_discursos;
  rapido_y_discursos.rapido = rapido_y_discursos.speech_candidates = true;
  OpcionesArmado precalentar;
  precalentar.precalentar = true;
  const std::vector<Caso> casos = {{"rapido first", rapido_y_discursos, false},
                                   {"precalentar", precalentar, true},
                                   {"missing analysis", OpcionesArmado{}, true}};
  // These cases must run before the analysis is written below, since the last one relies on the
  // folder having none.
  for (const auto& caso : casos) EXPECT_EQ(_carga_detector(c.ruta(), caso.o, s_.perfiles), caso.carga) << caso.nombre;
  // Settled rotations and no curve left to measure: no load.
  escribir(c / "footage_analysis.json", R"({"/ido/a.mp4": {"metadata": {"rotation_v": 5, "video_rotation": 0}}})");
  // Takes the place of the check for files whose curves are still to be measured. With the
  // rotation settled in the row, its answer alone decides: an empty list needs no detector, one
  // file does.
  s_.perfiles.faltan_v2 = [](const fs::path&, const Json&, bool) { return std::vector<std::string>{}; };
  EXPECT_FALSE(_carga_detector(c.ruta(), OpcionesArmado{}, s_.perfiles));
  s_.perfiles.faltan_v2 = [](const fs::path&, const Json&, bool) { return std::vector<std::string>{"/ido/a.mp4"}; };
  EXPECT_TRUE(_carga_detector(c.ruta(), OpcionesArmado{}, s_.perfiles));
}

TEST_F(Corridas, ExportThroughTheExporter) {
  struct Caso {
    std::string nombre;
    std::function<void(const Json&, const fs::path&, const ArgumentosXml&)> build_xml;  // empty: no exporter
    bool escrito;
  };
  // The fake writes the number of clips it was given, so the file's content proves both that it
  // was called and what it received.
  const std::vector<Caso> casos = {
      {"exporter", [](const Json& clips, const fs::path& d, const ArgumentosXml& a) { escribir(d, "<xmeml/>" + std::to_string(clips.size())); }, true},
      {"no exporter", {}, false},
      {"failing exporter", [](const Json&, const fs::path&, const ArgumentosXml&) { throw std::runtime_error("sin pistas"); }, false},
  };
  for (const auto& caso : casos) {
    Proyecto p;
    escribir(p.c / "footage_analysis.json", analisis_de(p.c.ruta()).dump());
    // An XML from an earlier cut is present in every case, because what becomes of it is what sets
    // the three outcomes apart.
    escribir(p.c / "timeline.xml", "viejo");
    un_plano(s_, (p.c / "A001.mp4").string(), {{"start", 1.0}, {"end", 3.0}});
    s_.exportador.build_xml = caso.build_xml;
    Resultado r;
    const std::string salida = capturar([&] { r = armar(p.opciones(), s_); });
    EXPECT_EQ(r.xml.has_value(), caso.escrito) << caso.nombre;
    EXPECT_FALSE(r.corte_vacio);
    EXPECT_TRUE(fs::exists(p.plan())) << caso.nombre;
    if (caso.escrito) {
      EXPECT_EQ(leer(p.c / "timeline.xml"), "<xmeml/>1");
      EXPECT_TRUE(r.sin_xml.empty());
    } else if (caso.nombre == "failing exporter") {
      // The older XML is replaced only by a new one: an export that fails leaves it.
      EXPECT_EQ(leer(p.c / "timeline.xml"), "viejo");
      EXPECT_FALSE(r.sin_xml.empty());
      EXPECT_NE(salida.find("[WARN] Could not export timeline.xml: sin pistas"), std::string::npos);
    } else {
      // With nothing exported, an XML of an earlier cut must not pass for this one.
      EXPECT_FALSE(fs::exists(p.c / "timeline.xml")) << caso.nombre;
      EXPECT_FALSE(r.sin_xml.empty()) << caso.nombre;
    }
  }
}

TEST_F(Corridas, FullDiskWhileExportingEndsTheRun) {
  Proyecto p;
  escribir(p.c / "footage_analysis.json", analisis_de(p.c.ruta()).dump());
  un_plano(s_, (p.c / "A001.mp4").string(), {{"start", 1.0}, {"end", 3.0}});
  // A filesystem_error is also a runtime_error, the type that the failing exporter above throws
  // and that ends in a mere warning. The build has to tell the two apart and let a full disk
  // through.
  s_.exportador.build_xml = [](const Json&, const fs::path& d, const ArgumentosXml&) {
    throw fs::filesystem_error("escribir", d, std::make_error_code(std::errc::no_space_on_device));
  };
  try {
    capturar([&] { armar(p.opciones(), s_); });
    ADD_FAILURE() << "the full disk was swallowed";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_space_on_device);
  }
  // The plan and its XML are written together at the end: the stopped run wrote neither.
  EXPECT_FALSE(fs::exists(p.plan()));
  EXPECT_FALSE(fs::exists(p.c / "timeline.xml"));
  // The temporary name must not be left behind either.
  EXPECT_FALSE(fs::exists(p.c / ".timeline.xml.nuevo"));
}

// Several cameras with no clock offset at all are warned about; one camera, or a mix of zero and
// missing-as-null offsets, is not.
TEST_F(Corridas, ClockWarning) {
  struct Caso {
    std::string nombre;
    Json a, b;
    bool aviso;
  };
  // An absent offset counts like 0, but null does not: 0 with absent warns and 0 with null does
  // not, while null on both rows warns again. Any offset other than zero silences the warning.
  const std::vector<Caso> casos = {
      {"two cameras, no offsets", {{"camera_id", "A"}}, {{"camera_id", "B"}}, true},
      {"two cameras, zero and missing", {{"camera_id", "A"}, {"time_offset_applied", 0}}, {{"camera_id", "B"}}, true},
      {"two cameras, nulls", {{"camera_id", "A"}, {"time_offset_applied", nullptr}}, {{"camera_id", "B"}, {"time_offset_applied", nullptr}}, true},
      {"zero and null", {{"camera_id", "A"}, {"time_offset_applied", 0}}, {{"camera_id", "B"}, {"time_offset_applied", nullptr}}, false},
      {"one offset applied", {{"camera_id", "A"}, {"time_offset_applied", 2.5}}, {{"camera_id", "B"}}, false},
      {"one camera", {{"camera_id", "A"}}, {{"camera_id", "A"}}, false},
  };
  for (const auto& caso : casos) {
    Proyecto p;
    escribir(p.c / "footage_analysis.json", Json{{"/ido/a.mp4", caso.a}, {"/ido/b.mp4", caso.b}}.dump());
    const std::string salida = capturar([&] { armar(p.opciones(), s_); });
    // The whole text is searched for, with the camera count and both lines, so a change of wording
    // fails the cases that expect it.
    EXPECT_EQ(salida.find("  [WARNING] 2 cameras detected but no calibration offsets applied.\n"
                          "            Clock drift not corrected — chronological order may be wrong.\n") != std::string::npos,
              caso.aviso)
        << caso.nombre;
  }
  // Clocks the analysis corrected (the clock step's own fields on the rows) are no warning; a
  // clock step that corrected nothing still is.
  struct CasoReloj {
    std::string nombre;
    Json camaras;
    bool aviso;
  };
  // A correction of 12.5 s found by audio or of -3600 s set by hand is enough to silence the
  // warning, even if only one camera is listed. Corrections that are all 0 leave the clocks as
  // they were, so the warning stays.
  const std::vector<CasoReloj> casos_reloj = {
      {"corrected by audio",
       {{"A", {{"metodo", "referencia"}, {"corr", 0}, {"confianza", 1}}},
        {"B", {{"metodo", "audio"}, {"corr", 12.5}, {"confianza", 0.9}}}},
       false},
      {"corrected by hand", {{"B", {{"metodo", "manual"}, {"corr", -3600.0}, {"confianza", 1}}}}, false},
      {"nothing found to correct",
       {{"A", {{"metodo", "referencia"}, {"corr", 0}, {"confianza", 1}}},
        {"B", {{"metodo", "propio"}, {"corr", 0}, {"confianza", 0}}}},
       true},
  };
  for (const auto& caso : casos_reloj) {
    Proyecto p;
    // Raw and final start are equal and the applied offset is 0.0, so before the clock step these
    // rows would bring the warning.
    const auto fila = [](const char* cam, double t) {
      return Json{{"type", "video"}, {"camera_id", cam}, {"recording_start_time_raw", t}, {"recording_start_time", t},
                  {"time_offset_applied", 0.0}};
    };
    Json fa = {{"/ido/a.mp4", fila("A", 100.0)}, {"/ido/b.mp4", fila("B", 200.0)}};
    // The real clock step edits the rows, so the test follows whatever fields that step writes
    // instead of naming them here.
    relojes::aplicar_relojes(fa, Json{{"camaras", caso.camaras}});
    escribir(p.c / "footage_analysis.json", fa.dump());
    const std::string salida = capturar([&] { armar(p.opciones(), s_); });
    EXPECT_EQ(salida.find("cameras detected but no calibration offsets applied") != std::string::npos, caso.aviso)
        << caso.nombre;
  }
}

TEST_F(Corridas, EmptyCutWritesThePlanAndNoXml) {
  Proyecto p;
  escribir(p.c / "footage_analysis.json", analisis_de(p.c.ruta()).dump());
  Resultado r;
  // No selection has been set on the services, so nothing is put into the cut.
  const std::string salida = capturar([&] { r = armar(p.opciones(), s_); });
  EXPECT_TRUE(r.corte_vacio);
  EXPECT_FALSE(r.xml);
  EXPECT_NE(salida.find("[WARN] timeline empty — timeline.xml not written"), std::string::npos);
  // A run with an empty cut still uses up a number; the second build then gets 2, in the counter
  // file and in the plan.
  EXPECT_EQ(leer(p.c / "run_number.json"), R"({"n": 1})");
  capturar([&] { armar(p.opciones(), s_); });
  EXPECT_EQ(leer(p.c / "run_number.json"), R"({"n": 2})");
  EXPECT_EQ(herramientas::leer_json(p.plan())["run"], 2);
}

// The console lines of a whole build that passes through every step of the run (the project's
// own upkeep failing and missing, the program's own files, two cameras without offsets, the
// user's rotations and speech answers, curves that cannot be measured, a microphone reader that
// fails, a sequence chosen by the material, the music version), in their order.
TEST_F(Corridas, TheConsoleLinesOfAWholeBuildInTheirOrder) {
  Proyecto p;
  const std::string d = p.c.ruta().string();
  Json fa = analisis_de(p.c.ruta());
  // A001 is on cam_2, so this gives the analysis two cameras, and neither has an offset.
  fa[d + "/B002.mp4"]["camera_id"] = "cam_1";
  fa["/x/Caldovia/propio.mp4"] = {{"type", "video"}};
  escribir(p.c / "footage_analysis.json", fa.dump());
  escribir(p.c / "rotation_overrides.json", R"({"A001": 90})");
  escribir(p.c / "speech_overrides.json", Json{{"files", {{d + "/B002.mp4", false}}}}.dump());
  escribir(p.c / "music_selection.json", "{}");
  un_plano(s_, d + "/A001.mp4", {{"start", 1.0}, {"end", 3.0}});
  ServiciosCorte& v = s_;
  v.perfiles.load_profile_cache = [](const fs::path&) { return 3LL; };
  v.proyecto.ensure_marnepo = [](const fs::path&) { throw std::runtime_error("sin disco"); };
  // The hook takes more arguments than matter here, and the pack accepts the rest. The return type
  // has to be written out: the body only throws, so it would be deduced as void and not fit a hook
  // that returns a number.
  v.perfiles.ensure_v2 = [](const fs::path&, const std::vector<std::string>&, double, bool, auto&&...) -> long long {
    throw std::runtime_error("roto");
  };
  // Keeps the list of files handed to the second measuring step, which must still be reached after
  // the first one has thrown.
  std::vector<std::string> medidos;
  v.perfiles.ensure_curvas = [&](const fs::path&, const std::vector<std::string>& vids, double, auto&&...) { medidos = vids; };
  v.exportador.build_xml = [](const Json& clips, const fs::path& destino, const ArgumentosXml& a) {
    escribir(destino, "<xmeml/>" + std::to_string(clips.size()) + " " + std::to_string(a.seq_w) + "x" + std::to_string(a.seq_h));
  };
  v.exportador.registros_microfonos = [](const fs::path&) -> Json { throw std::runtime_error("grabador ilegible"); };
  v.exportador.secuencia_para = [](const Json&, const std::string&) { return std::pair<int, int>{1080, 1920}; };
  // Three songs with two different titles, so that the console file pins how a repeated title is
  // reported.
  v.ensure_music = [](Json& plan, const fs::path&) {
    return Json{{"music", {{"mode", "libre"}, {"songs", Json::array({{{"title", "a"}}, {{"title", "b"}}, {{"title", "a"}}})}}},
                {"timeline", plan["timeline"]}};
  };
  // The variable belongs to the whole process, so it is removed on both ways out, after the build
  // and on an exception. Left set, it would reach the tests that run later.
  setenv("RUVO_MUSICA", "1", 1);
  OpcionesArmado o = p.opciones("vertical");
  std::string salida;
  try {
    salida = capturar([&] { armar(o, s_); });
  } catch (...) {
    unsetenv("RUVO_MUSICA");
    throw;
  }
  unsetenv("RUVO_MUSICA");
  // The folder is new on every run, so it is replaced by the same mark that the expected file
  // uses. The loop ends because the mark does not contain the path.
  for (std::size_t i; (i = salida.find(d)) != std::string::npos;) salida.replace(i, d.size(), "<D>");
  EXPECT_EQ(salida, leer(fs::path(RUVO_SOURCE_DIR) / "engine/plan/tramonte/tests/consola_armar.txt"));
  // The program's own file is in the analysis but must not be measured.
  EXPECT_EQ(medidos, (std::vector<std::string>{d + "/A001.mp4", d + "/B002.mp4"}));
  EXPECT_EQ(leer(p.c / "timeline.xml"), "<xmeml/>1 1080x1920");
  // The music version is exported with the same clip and at the same size, 1080x1920, that the
  // material gave for "vertical".
  EXPECT_EQ(leer(p.c / "timeline_music.xml"), "<xmeml/>1 1080x1920");
}

// An empty cut without a sequence asked for, an older XML and no music: the lines that say what
// was not written and what was removed.
TEST_F(Corridas, TheConsoleLinesOfAnEmptyCut) {
  Proyecto p;
  const std::string d = p.c.ruta().string();
  escribir(p.c / "footage_analysis.json", analisis_de(p.c.ruta()).dump());
  escribir(p.c / "timeline.xml", "viejo");
  OpcionesArmado o = p.opciones();
  // Leaves the sequence out altogether, which sends the build to its default size and the line
  // that says so.
  o.sequence.reset();
  std::string salida = capturar([&] { armar(o, s_); });
  for (std::size_t i; (i = salida.find(d)) != std::string::npos;) salida.replace(i, d.size(), "<D>");
  EXPECT_EQ(salida, leer(fs::path(RUVO_SOURCE_DIR) / "engine/plan/tramonte/tests/consola_armar_vacio.txt"));
  EXPECT_FALSE(fs::exists(p.c / "timeline.xml"));
}

}  // namespace
}  // namespace tramonte
