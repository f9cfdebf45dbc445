// The story plan of a whole cut: clips of generated videos profiled by the clip profiler, a
// 120 BPM song whose analysis is cached beside it, the selection and candidates files.
#include <gtest/gtest.h>

#include <sstream>

#include "herramientas/herramientas.h"
#include "holvendra/holvendra.h"
#include "media/generador.h"
#include "plataforma/archivos.h"
#include "prueba/carpeta.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/perfil_clip.h"
#include "trivasco/tests/cancion_prueba.h"
#include "trivasco/trivasco.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Runs the story planner end to end on real files in a temporary folder and checks the returned
// plan, the saved file, the console text and the warnings. The fixture first profiles a timeline
// of eight entries, then seeds a song with its analysis, since the planner works from both.
// `correr` makes one planner run and leaves its console output in `salida`, while log lines gather
// in `avisos`. Tests change `plan`, `servicios` or the selection file beforehand to steer the
// outcome.
std::string leer(const fs::path& p) { return plataforma::leer_texto(p); }

Json toma(const fs::path& v, double start, double end, const std::string& section, bool habla, double score) {
  // `duration` is derived from the bounds, so the three values agree in each clip made here.
  return {{"video_file", v.string()}, {"start", start}, {"end", end}, {"duration", end - start},
          {"section", section}, {"is_speech", habla}, {"score", score}};
}

class Plan : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback holds `this`, so `TearDown` must unhook it before the fixture is destroyed.
    holvendra::registro().fijar([this](herramientas::NivelRegistro, const std::string& l) { avisos.push_back(l); });
    const fs::path a = medios_prueba::video({.duracion = 24.0, .patron = "testsrc2"});
    const fs::path b = medios_prueba::video({.duracion = 24.0, .patron = "mandelbrot"});
    Json tl = Json::array({toma(a, 0, 4, "speech", true, 0.9)});
    // Six 6 s clips that alternate between the two videos without overlapping: `a` gives 4-10,
    // 10-16 and 16-22, `b` gives 0-6, 6-12 and 12-18. With 4 s of speech at each end, the music
    // block runs from 4 to 40 s of the cut.
    for (int i = 0; i < 3; ++i) {
      tl.push_back(toma(a, 4 + 6 * i, 10 + 6 * i, "couple", false, 0.5));
      tl.push_back(toma(b, 6 * i, 6 + 6 * i, "couple", false, 0.4));
    }
    tl.push_back(toma(b, 20, 24, "speech", true, 0.9));
    plan = {{"version", 1}, {"timeline", tl}};
    std::ostringstream perfiles;
    // Profiles are stored by clip key, which holds file and bounds, so tests may later reorder
    // clips or change their section without profiling again. Clips with new bounds would have no
    // profile.
    quibrano::ensure_clip_profiles(plan, dir.ruta(), quibrano::personas_con(ostrival::get_detr_model), false, perfiles);

    cancion("uno", "Canción uno", 120.0, 0.0, 60.0, 0.9);
  }
  // A song of `dur` seconds with beats every half second from `fase`, a chorus from `coro`, seeded
  // in musica/ and added to the candidates and the approved.
  void cancion(const std::string& id, const std::string& titulo, double dur, double fase, double coro, double conf) {
    // `conf` goes to the chorus alone; the verse keeps the helper's default.
    trivasco_prueba::Cancion c;
    c.duration = dur;
    c.beats = trivasco_prueba::cada(0.5, fase, dur);
    c.sections = {trivasco_prueba::seccion(0, coro, "verse"), trivasco_prueba::seccion(coro, dur, "chorus", conf)};
    const fs::path audio = dir.ruta() / "musica" / (id + ".wav");
    trivasco_prueba::sembrar(audio, c);
    cands.push_back({{"id", id}, {"title", titulo}, {"file", audio.string()}});
    aprobadas.push_back(id);
    // Both files are rewritten with all the songs added so far, so a second call leaves two
    // approved songs, not one.
    dir.escribir("music_candidates.json", Json{{"candidates", cands}}.dump());
    dir.escribir("music_selection.json", Json{{"approved", aprobadas}}.dump());
  }
  // Without this the channel would go on calling into a fixture that no longer exists.
  void TearDown() override { holvendra::registro().fijar(nullptr); }
  Json correr() {
    testing::internal::CaptureStdout();
    Json r;
    try {
      r = holvendra::ensure_story_plan(plan, dir.ruta(), servicios);
    } catch (...) {
      // The capture must be closed before rethrowing, because GoogleTest allows one stdout capture
      // at a time and the next run would abort.
      salida = testing::internal::GetCapturedStdout();
      throw;
    }
    salida = testing::internal::GetCapturedStdout();
    return r;
  }
  prueba::Carpeta dir{"holvendra-plan"};
  // No style check, the shipped template, the engine's person detector.
  holvendra::ServiciosPlan servicios{{}, std::nullopt, quibrano::personas_con(ostrival::get_detr_model)};
  Json plan, cands = Json::array(), aprobadas = Json::array();
  std::string salida;
  std::vector<std::string> avisos;
};

TEST_F(Plan, HablaIntactaMusicaEnLaRejillaYArchivoEstable) {
  // A copy, to prove that planning leaves the caller's plan unchanged.
  const Json antes = plan;
  const Json r = correr();
  EXPECT_EQ(plan, antes);
  ASSERT_TRUE(r.is_object());
  const Json& tl = r["timeline"];
  EXPECT_EQ(tl.front(), plan["timeline"].front());
  EXPECT_EQ(tl.back(), plan["timeline"].back());
  // The music shots end on the song's half-second beats.
  double pos = 4.0;
  for (std::size_t i = 1; i + 1 < tl.size(); ++i) {
    EXPECT_FALSE(tl[i].value("is_speech", false));
    // `pos` starts at 4.0, the end of the opening speech, and adds up the shots. With 1.5 s shots
    // the cuts fall at 5.5, 7.0 and 8.5, and doubling each gives a whole number when it sits on a
    // half-second beat.
    pos += tl[i]["duration"].get<double>();
    EXPECT_NEAR(pos * 2, std::round(pos * 2), 1e-6) << i;
  }
  const Json& bloque = r["report"]["blocks"][0];
  EXPECT_EQ(bloque["song"], "Canción uno");
  // All entries but the first and last are music shots, so with three chosen the cut has five
  // entries.
  EXPECT_EQ(bloque["chosen"].get<std::size_t>(), tl.size() - 2);
  // 36 one-second slots for the block's 36 s; each clip fills one, so the block keeps the stretched
  // try's 1.5 s shots of the three clips that pass quality.
  EXPECT_EQ(bloque["n_slots"], 36);
  EXPECT_EQ(bloque["chosen"], 3);
  EXPECT_EQ(r["report"]["stretched_blocks"], 1);
  // 36 s divided by 1.5 s.
  EXPECT_EQ(bloque["stretched_slots"], 24);  // the 1.5 s slots of the plan it kept
  for (const auto& d : bloque["discarded"]) EXPECT_EQ(d["reason"], "calidad");
  for (std::size_t i = 1; i + 1 < tl.size(); ++i) EXPECT_EQ(tl[i]["duration"], 1.5);
  for (const auto& e : tl) EXPECT_FALSE(e.contains("coverage_fallback"));
  // Chosen and discarded clips must account for all six music clips; none may vanish from the
  // report.
  EXPECT_EQ(bloque["discarded"].size(), 6u - bloque["chosen"].get<std::size_t>());
  EXPECT_EQ(r["report"]["template"], "boda_ritmo");
  EXPECT_FALSE(r["report"].contains("quistora"));
  EXPECT_EQ(r["music"]["mode"], "directed");
  // The total of 8 equals the entry count of the plan passed in, whereas `snapped` equals the five
  // entries of the finished cut.
  EXPECT_EQ(r["music"]["snap_stats"]["total"], 8);
  EXPECT_EQ(r["music"]["snap_stats"]["snapped"], tl.size());
  // The fixture supplies no style check, and its absence must cause one warning and nothing more.
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_NE(avisos[0].find("quistora falló (sin validador de estilo en este motor)"), std::string::npos);
  EXPECT_NE(salida.find("  [Director] " + std::to_string(tl.size()) + " clips en el corte ("), std::string::npos) << salida;
  EXPECT_NE(salida.find(" | 1 bloque(s) musical(es) | plantilla boda_ritmo\n"), std::string::npos) << salida;

  const std::string texto = leer(dir.ruta() / "story_plan.json");
  // The file must parse back to exactly the returned plan, hold accented letters unescaped and end
  // without a newline.
  EXPECT_EQ(herramientas::cargar(texto), r);
  EXPECT_NE(texto.find("Canción uno"), std::string::npos);
  EXPECT_NE(texto.back(), '\n');
  // A second run on the same inputs must leave the file identical byte for byte.
  correr();
  EXPECT_EQ(leer(dir.ruta() / "story_plan.json"), texto);
}

TEST_F(Plan, VeredictoGuardadoYValidadorQueFalla) {
  servicios.evaluador = [](const Json&, const fs::path&) {
    // The two entries in `fails` must reach the console joined by "; ", followed by the summary in
    // brackets.
    return Json{{"pass", false}, {"fails", {"a", "b"}}, {"summary", "s"}};
  };
  Json r = correr();
  EXPECT_EQ(r["report"]["quistora"]["summary"], "s");
  EXPECT_NE(salida.find("  [Director] métricas: FAIL — a; b (s)\n"), std::string::npos) << salida;

  // A check that throws must not stop the planning. The verdict of the first run must not linger
  // in the new report either.
  servicios.evaluador = [](const Json&, const fs::path&) -> Json { throw std::runtime_error("roto"); };
  r = correr();
  EXPECT_FALSE(r["report"].contains("quistora"));
  EXPECT_TRUE(fs::exists(dir.ruta() / "story_plan.json"));
  EXPECT_NE(avisos.back().find("quistora falló (roto)"), std::string::npos);
}

TEST_F(Plan, PlantillaSinNombreVuelveAlModoClasico) {
  // Starts from the shipped template so that the missing `name` is the only difference.
  Json tpl = herramientas::cargar(leer(holvendra::_template_path()));
  tpl.erase("name");
  dir.escribir("plantilla.json", tpl.dump());
  servicios.plantilla = dir.ruta() / "plantilla.json";
  testing::internal::CaptureStdout();
  // Goes through `ensure_music` because the expected outcome is another music mode, not an error
  // reaching the caller.
  const Json r = trivasco::ensure_music(plan, dir.ruta(), holvendra::director(servicios));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r["music"]["mode"], "beat_synced");
  EXPECT_FALSE(fs::exists(dir.ruta() / "story_plan.json"));
}

TEST_F(Plan, SinCancionAprobadaNada) {
  // Overwrites the selection written in `SetUp`; the candidates stay, so approval alone decides.
  dir.escribir("music_selection.json", Json{{"approved", Json::array()}}.dump());
  EXPECT_TRUE(correr().is_null());
  EXPECT_FALSE(fs::exists(dir.ruta() / "story_plan.json"));
}

TEST_F(Plan, DosCancionesLaRegionDeFiestaSigueHastaElFinal) {
  // Its beats fall at 0.25, 0.75 and so on, offset from those of the first song.
  cancion("dos", "Canción dos", 90.0, 0.25, 30.0, 0.8);
  // speech | two couple clips | speech | two dance clips | speech | two couple clips | speech
  const Json& t = plan["timeline"];
  auto con = [](Json c, const char* seccion) {
    c["section"] = seccion;
    return c;
  };
  // The right side copies its clips before the assignment replaces the array that `t` refers to.
  // The section is not part of the clip key, so the two clips turned into "dance" still find their
  // profiles.
  plan["timeline"] = Json::array({t[0], t[1], t[2], t[7], con(t[3], "dance"), con(t[4], "dance"), t[0], t[5], t[6], t[7]});
  const Json r = correr();
  const Json& bloques = r["report"]["blocks"];
  ASSERT_EQ(bloques.size(), 3u);
  EXPECT_EQ(bloques[0]["slot"], "emotional");
  EXPECT_EQ(bloques[1]["slot"], "party");
  EXPECT_EQ(bloques[2]["slot"], "emotional");
  EXPECT_NE(bloques[0]["song"], bloques[1]["song"]);
  // The last block plays on in the party song's region.
  EXPECT_EQ(bloques[2]["song"], bloques[1]["song"]);
  const Json& songs = r["music"]["songs"];
  // At least two, since a region longer than its song takes several entries.
  ASSERT_GE(songs.size(), 2u);
  EXPECT_EQ(songs.front()["slot"], "emotional");
  EXPECT_EQ(songs.back()["slot"], "party");
  EXPECT_EQ(songs.back()["title"], bloques[1]["song"]);
  // The party region starts where its block does: after the first speech, block and speech.
  double inicio = 0.0;
  // Counts the first speech, the chosen shots of block 0 and the second speech, hence 2 + chosen:
  // with two shots, entries 0 to 3.
  for (std::size_t i = 0; i < 2 + bloques[0]["chosen"].get<std::size_t>(); ++i)
    inicio += r["timeline"][i]["duration"].get<double>();
  // Finds the first party entry, because loops may add more entries on either side of the change.
  std::size_t primero_fiesta = 0;
  while (songs[primero_fiesta]["slot"] != "party") ++primero_fiesta;
  EXPECT_NEAR(songs[primero_fiesta]["timeline_start"].get<double>(), inicio, 1e-6);
  // The printed number counts song entries, not the three blocks of the report.
  EXPECT_NE(salida.find(" | " + std::to_string(songs.size()) + " bloque(s) musical(es) | "), std::string::npos) << salida;
}

}  // namespace
