// Reading the candidates back: no file, defaults under the stored keys, a broken file.
#include "discursos/discursos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chapurel/chapurel.h"
#include "herramientas/archivos.h"
#include "velandra/resultados.h"
#include "prueba/carpeta.h"

namespace discursos {
namespace {

// Takes one folder through successive states of the same file, each write replacing the one
// before, so the order of the steps matters.
TEST(LeerCandidatos, DefectosYErrores) {
  const fs::path d = ::prueba::carpeta("discursos");
  EXPECT_EQ(leer_candidatos(d), std::nullopt);
  // The file exists but has no `candidates`: the result is an empty array, distinct from the none
  // expected above.
  herramientas::escribir_texto(d / ARCHIVO, R"({"version": 1})");
  EXPECT_EQ(leer_candidatos(d), Json::array());
  // Three cases: a record that gets all the defaults, one whose own keys replace them, and one
  // without a path, whose `grupo` becomes null.
  herramientas::escribir_texto(d / ARCHIVO, R"({"candidates": [{"video_file": "/a", "x": 1},
    {"video_file": "/b", "grupo": "/a", "mic": "verde", "evidencia": ["aplauso"]}, {"x": 2}]})");
  // The default keys are listed first because leer_candidatos inserts them before it overlays the
  // stored ones.
  const Json esperado = Json::parse(R"([{"grupo": "/a", "mic": "gris", "evidencia": [], "video_file": "/a", "x": 1},
    {"grupo": "/a", "mic": "verde", "evidencia": ["aplauso"], "video_file": "/b"},
    {"grupo": null, "mic": "gris", "evidencia": [], "x": 2}])");
  EXPECT_EQ(*leer_candidatos(d), esperado);
  herramientas::escribir_texto(d / ARCHIVO, "{");
  EXPECT_ANY_THROW(leer_candidatos(d));
  // The broken candidates file is still in the folder; enriquecer does not read it, so an empty
  // list passes through.
  EXPECT_EQ(enriquecer(Json::array(), Json::object(), Json::object(), d), Json::array());
  fs::remove_all(d);
}

TEST(EstadoGrupo, SoloLosBooleanosDeciden) {
  // Only /a to /d hold real booleans; /e, /f and /g hold values that must not count as answers,
  // and /x, used below, is absent.
  const Json o = Json::parse(R"({"/a": true, "/b": true, "/c": false, "/d": false, "/e": null, "/f": 1, "/g": "true"})");
  struct Caso {
    std::vector<std::string> archivos;
    bool strong;
    const char* esperado;
  };
  // Covers unanimous groups, which ignore `strong`, and groups that are split or partly undecided,
  // which follow it. With /a true and /c false both flags end up false, hence "dudoso" without
  // `strong`.
  const std::vector<Caso> casos = {
      {{"/a", "/b"}, false, "si"},       {{"/c", "/d"}, true, "no"},        {{"/a", "/c"}, false, "dudoso"},
      {{"/a", "/x"}, true, "sugerido"},  {{"/e"}, false, "dudoso"},         {{"/f"}, true, "sugerido"},
      {{"/g"}, false, "dudoso"},         {{"/a", "/e"}, false, "dudoso"},
  };
  for (const auto& c : casos) EXPECT_EQ(estado_grupo(c.archivos, o, c.strong), c.esperado) << c.archivos.front();
  // A list of decisions is refused even though its lookup would simply find no answer.
  EXPECT_ANY_THROW(estado_grupo({"/a"}, Json::array(), false));
}

// A recorder record placed by a fine line from `epoch` for the clips of `camaras`.
Json grabadora_fina(double epoch, double duracion, std::vector<std::string> camaras) {
  // `camaras` names clips by file stem, so "A1" stands for /cam/A1.MP4. Both epochs are equal and
  // `saltos` is empty, which makes the recording one unbroken stretch from `epoch` on.
  return {{"clase", "voz"},
          {"duracion_s", duracion},
          {"nivel_db", -20.0},
          {"audio_corregido", "/datos/velandra/corr.wav"},
          {"anclaje", {{"estado", "anclado"}, {"epoch", epoch}}},
          {"sincronia", {{"estado", "fino"}, {"epoch", epoch}, {"camaras", camaras}, {"saltos", Json::array()}}}};
}

// Anchored on the day only: an estimate, never placed.
Json grabadora_aproximada(double epoch, double duracion) {
  // Differs from the fine record in that `sincronia` has neither an epoch nor cameras, leaving the
  // anchoring as the only source of a position.
  return {{"clase", "voz"},
          {"duracion_s", duracion},
          {"nivel_db", -20.0},
          {"anclaje", {{"estado", "anclado"}, {"epoch", epoch}}},
          {"sincronia", {{"estado", "aproximado"}}}};
}

TEST(Mic, ColoresDeCobertura) {
  // A1 and B1 both run from 1000 to 1060; C1 has a duration but no start, so nothing can be laid
  // over it.
  const Json fa = Json::parse(R"({"/cam/A1.MP4": {"recording_start_time": 1000.0, "metadata": {"duration_seconds": 60.0}},
    "/cam/B1.MP4": {"recording_start_time": 1000.0, "metadata": {"duration_seconds": 60.0}},
    "/cam/C1.MP4": {"metadata": {"duration_seconds": 60.0}}})");
  // Each recording runs from 990 to 1590 and so spans its clip completely; `solo_a` leaves B1
  // without one.
  const Json ambas = {{"/rec/1.WAV", grabadora_fina(990.0, 600.0, {"A1"})}, {"/rec/2.WAV", grabadora_fina(990.0, 600.0, {"B1"})}};
  const Json solo_a = {{"/rec/1.WAV", grabadora_fina(990.0, 600.0, {"A1"})}};
  struct Caso {
    std::string nombre;
    std::vector<std::string> archivos;
    Json fichas;
    Json usados;
    const char* esperado;
  };
  // The tolerance is pinned from both sides: a recording from 1001.0 leaves 59.0 of the 60 s
  // covered and passes, one from 1001.1 leaves 58.9 and does not. In the used-stretch case the
  // recording starts at 1010, too late for the whole clip, but the piece from 12.5 to 50 lies at
  // 1012.5 to 1050 and is covered whole.
  const std::vector<Caso> casos = {
      {"sin archivos", {}, ambas, nullptr, "gris"},
      {"sin grabaciones", {"/cam/A1.MP4"}, Json::object(), nullptr, "gris"},
      {"dos y dos", {"/cam/A1.MP4", "/cam/B1.MP4"}, ambas, nullptr, "verde"},
      {"uno sin cubrir", {"/cam/A1.MP4", "/cam/B1.MP4"}, solo_a, nullptr, "ambar"},
      {"59.0 de 60", {"/cam/A1.MP4"}, {{"/rec/1.WAV", grabadora_fina(1001.0, 600.0, {"A1"})}}, nullptr, "verde"},
      {"58.9 de 60", {"/cam/A1.MP4"}, {{"/rec/1.WAV", grabadora_fina(1001.1, 600.0, {"A1"})}}, nullptr, "ambar"},
      {"solo el tramo usado", {"/cam/A1.MP4"}, {{"/rec/1.WAV", grabadora_fina(1010.0, 600.0, {"A1"})}},
       {{"/cam/A1.MP4", {12.5, 50.0}}}, "verde"},
      {"aproximada", {"/cam/A1.MP4"}, {{"/rec/1.WAV", grabadora_aproximada(900.0, 600.0)}}, nullptr, "ambar"},
      {"sin comienzo", {"/cam/C1.MP4"}, {{"/rec/1.WAV", grabadora_fina(900.0, 6000.0, {"C1"})}}, nullptr, "gris"},
  };
  for (const auto& c : casos) EXPECT_EQ(mic_de(c.archivos, fa, c.fichas, c.usados), c.esperado) << c.nombre;
}

// Runs the whole path of enriquecer on real files in a temporary folder, with one good candidate,
// one with a broken transcript and one without a start.
TEST(Enriquecer, FixturaDeProyecto) {
  ::prueba::Carpeta d;
  // Two cameras overlapping 10 s; one voice recording over camera A only.
  const Json fa = Json::parse(R"({"/cam/A1.MP4": {"recording_start_time": 1000.0, "camera_id": "A",
      "metadata": {"duration_seconds": 100.0}},
    "/cam/B1.MP4": {"recording_start_time": 1090.0, "camera_id": "B", "metadata": {"duration_seconds": 100.0}},
    "/cam/Z.MP4": {"metadata": {"duration_seconds": 30.0}}})");
  // The recording runs from 990 to 1590, so it also spans B1 in time, but its fine line names A1
  // alone.
  velandra::guardar_velandra(d.ruta(), {{"/rec/1.WAV", grabadora_fina(990.0, 600.0, {"A1"})}});
  // Start and peak differ on purpose: the evidence must show the start, 40.04 rounded to 40.0, and
  // not the peak at 41.0.
  const Json aplauso = {{"kind", "aplauso"}, {"start", 40.04}, {"peak_t", 41.0}, {"strength", 0.9}};
  herramientas::escribir_json(d / chapurel::CACHE_FILE,
                              {{"version", 1}, {"files", {{"/cam/A1.MP4", {{"events", Json::array({aplauso})}}}}}});
  Json segs = Json::array();
  // Ten segments of 2.5 s with gaps of 0.5 s, from 10.0 to 39.5. Each gap is shorter than a second
  // and shares its slot with words, so no slot of the run is empty.
  for (int i = 0; i < 10; ++i) segs.push_back({{"start", 10.0 + 3 * i}, {"end", 12.5 + 3 * i}, {"text", "hola a todos"}});
  // The 7 in place of a list makes _evidencia throw for B1, which exercises the handler that works
  // per candidate.
  const Json transcripts = {{"/cam/A1.MP4", {{"segments", segs}}}, {"/cam/B1.MP4", {{"segments", 7}}}};
  // The old `mic` must be overwritten in its place, the unknown `x` kept, and the `usado` of B1
  // must survive because no used stretch is passed for it.
  const Json candidatos = Json::parse(R"([{"video_file": "/cam/A1.MP4", "mic": "viejo", "x": 1},
    {"video_file": "/cam/B1.MP4", "usado": [1.0, 2.0]}, {"video_file": "/cam/Z.MP4"}])");
  // Only the first call is captured, so the count of warning lines below belongs to it alone.
  testing::internal::CaptureStderr();
  const Json r = enriquecer(candidatos, fa, transcripts, d.ruta(), {{"/cam/A1.MP4", {12.5, 80.0}}});
  const std::string avisos = testing::internal::GetCapturedStderr();
  // Fatal on failure, because the checks below index the three records.
  ASSERT_EQ(r.size(), 3u);
  // Present keys keep their place; the seven follow in order.
  std::vector<std::string> claves;
  for (const auto& [k, v] : r[0].items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"video_file", "mic", "x", "grupo", "velandrapio", "evidencia", "potente",
                                              "usado", "inicio_abs"}));
  EXPECT_EQ(r[0]["usado"], Json::parse("[12.5, 80.0]"));
  // The used stretch 12.5 to 80 lies at 1012.5 to 1080, inside the recording from 990 to 1590.
  EXPECT_EQ(r[0]["velandrapio"], "verde");
  EXPECT_EQ(r[0]["evidencia"], Json::parse(R"([{"que": "aplausos", "t": 40.0}])"));
  // Words in every second of the 29.5 s run: the window grows to its end.
  EXPECT_EQ(r[0]["potente"], Json::parse("[10.0, 39.5]"));
  EXPECT_EQ(r[0]["inicio_abs"], 1000.0);
  // B's transcript is broken: its own evidence is empty, one line says so, the others go on.
  EXPECT_EQ(r[1]["evidencia"], Json::array());
  EXPECT_EQ(r[1]["potente"], nullptr);
  EXPECT_EQ(r[1]["usado"], Json::parse("[1.0, 2.0]"));
  // Not on the fine line's cameras, but under the recording's anchoring: an estimate.
  EXPECT_EQ(r[1]["velandrapio"], "ambar");
  // rfind from position 0 tests for a prefix: the warning must open with the channel and the path,
  // while the text of the error stays free.
  EXPECT_EQ(avisos.rfind("discursos: evidencia de /cam/B1.MP4: ", 0), 0u) << avisos;
  EXPECT_EQ(std::count(avisos.begin(), avisos.end(), '\n'), 1) << avisos;
  // No services are passed, so nothing is grouped or chained and the key is the file's own path.
  EXPECT_EQ(r[2]["grupo"], "/cam/Z.MP4");
  EXPECT_EQ(r[2]["mic"], "gris");
  EXPECT_EQ(r[2]["inicio_abs"], nullptr);
  EXPECT_FALSE(r[2].contains("usado"));

  // Reactions of another version count as none.
  herramientas::escribir_json(d / chapurel::CACHE_FILE,
                              {{"version", 2}, {"files", {{"/cam/A1.MP4", {{"events", Json::array({aplauso})}}}}}});
  EXPECT_EQ(enriquecer(candidatos, fa, transcripts, d.ruta())[0]["evidencia"], Json::array());
  // An unreadable cache must behave like an absent one: no applause, and no exception.
  herramientas::escribir_texto(d / chapurel::CACHE_FILE, "{");
  EXPECT_EQ(enriquecer(candidatos, fa, transcripts, d.ruta())[0]["evidencia"], Json::array());
  // These two must stop the call instead of yielding a partial result: a candidate without a path,
  // and an empty data folder.
  EXPECT_ANY_THROW(enriquecer(Json::parse(R"([{"x": 1}])"), fa, transcripts, d.ruta()));
  EXPECT_ANY_THROW(enriquecer(candidatos, fa, transcripts, fs::path()));
}

}  // namespace
}  // namespace discursos
