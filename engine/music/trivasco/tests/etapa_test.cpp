// The music version of whole plans on project folders: approved songs with their analyses
// cached beside them, the selection and candidates files, and the edit plan's timeline.
#include <gtest/gtest.h>

#include <cmath>

#include "brelondo/brelondo.h"
#include "brelondo/tests/musica.h"
#include "cancion_prueba.h"
#include "filas/metraje.h"
#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "trivasco/trivasco.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using trivasco_prueba::cada;
using trivasco_prueba::Cancion;
using trivasco_prueba::seccion;
using trivasco_prueba::sembrar;

// Aggregate order matters, because the tests fill it by position: {"dance", 10, 80} is a
// ten-second dance clip with score 80. A fourth value sets the clip's end apart from its duration.
struct Toma {
  std::string section;
  double duration;
  double score = 0.0;
  double end = -1.0;  // -1: the duration
};

// Builds the smallest edit plan the stage accepts. File names are numbered by position, so each
// clip has its own source, and start is 0, so end equals duration unless `end` is given. Section
// "speech" also sets is_speech, the flag that keeps a clip from being snapped and puts ducking
// under it. No footage_analysis.json is written here, so for these plans no source length limits a
// lengthened clip.
Json plan_de(const std::vector<Toma>& tomas) {
  Json tl = Json::array();
  int i = 0;
  for (const auto& t : tomas) {
    const bool habla = t.section == "speech";
    tl.push_back({{"video_file", "/v/toma" + std::to_string(i++) + ".mp4"}, {"section", t.section}, {"start", 0.0},
                  {"end", t.end < 0 ? t.duration : t.end}, {"duration", t.duration}, {"score", t.score}, {"is_speech", habla}});
  }
  return {{"version", 1}, {"timeline", tl}, {"cut_rules", {{"min_clip_duration_seconds", 2.0}}}};
}

// The clips keep score 0, so among them the climax falls on the first one that is not speech.
std::vector<Toma> iguales(const std::string& section, int n, double d) { return std::vector<Toma>(n, Toma{section, d}); }

// Each test registers songs with cancion(), which collects their rows in `candidatos`, then calls
// correr(), which writes both JSON files and runs ensure_music on the folder. Warnings pile up in
// `avisos` over all runs of a test, while `salida` holds just the last run's console text, so a
// test that counts warnings for several runs clears `avisos` itself.
class Etapa : public ::testing::Test {
 protected:
  void SetUp() override {
    trivasco::registro().fijar([this](herramientas::NivelRegistro, const std::string& l) { avisos.push_back(l); });
  }
  void TearDown() override {
    // The channel lives for the whole process and the lambda holds `this`, so it must be taken off
    // before the fixture is destroyed; a later warning would otherwise write into a dead vector.
    trivasco::registro().fijar(nullptr);
  }
  // A candidate song `id` with analysis `c`; `fit` its slot fits.
  void cancion(const std::string& id, const std::string& title, const Cancion& c, const Json& fit = Json::object()) {
    const fs::path audio = dir / ("musica/" + id + ".wav");
    sembrar(audio, c);
    candidatos.push_back({{"id", id}, {"title", title}, {"file", audio.string()}, {"slot_fit", fit}});
  }
  std::string archivo(const std::string& id) { return (dir / ("musica/" + id + ".wav")).string(); }
  // The directed planner the runs are given; by default one that plans nothing.
  trivasco::Director director = [](const Json&, const fs::path&) { return Json(); };
  // ensure_music with the approvals `ids`; its console lines in `salida`.
  Json correr(const Json& plan, const std::vector<std::string>& ids) {
    // Both files are rewritten on every run, so one test can run with different approvals and
    // candidates in the same folder.
    dir.escribir("music_candidates.json", Json{{"candidates", candidatos}}.dump());
    dir.escribir("music_selection.json", Json{{"approved", ids}}.dump());
    testing::internal::CaptureStdout();
    Json r;
    // The capture has to end on the throwing path too: gtest permits one stdout capture at a time,
    // and the next correr() would abort. The exception goes on to the test, with `salida` already
    // filled.
    try {
      r = trivasco::ensure_music(plan, dir.ruta(), director);
    } catch (...) {
      salida = testing::internal::GetCapturedStdout();
      throw;
    }
    salida = testing::internal::GetCapturedStdout();
    return r;
  }
  prueba::Carpeta dir{"trivasco-etapa"};
  Json candidatos = Json::array();
  std::string salida;
  std::vector<std::string> avisos;
};

// One [duration, end] pair per clip. Snapping has to move both by the same amount, so with clips
// that start at 0 the two numbers stay equal.
Json duraciones(const Json& plan) {
  Json r = Json::array();
  for (const auto& c : plan["timeline"]) r.push_back(Json::array({c["duration"], c["end"]}));
  return r;
}

// The best clip that is not speech is the dance with score 80, from 10 to 20 s, so the climax is
// at 15 s. The speech has 90 but does not count. The chorus at 30 s gives a first song_in of 30 -
// 15 = 15. The song would then leave at 15 + 40 = 55, and the phrase at 56 draws song_in to 16.
// Beats counted from there fall at 0.25, 0.75 and so on, so the cut at 10 goes to 9.75 and the
// whole cut ends at 39.75.
TEST_F(Etapa, OnePartySong) {
  cancion("p", "Fiesta", {120, 120, cada(0.5, 0.25, 120), cada(8, 0, 120),
                          Json::array({seccion(0, 30, "intro"), seccion(30, 50, "chorus", 0.9), seccion(50, 120, "verse")})});
  const Json plan = plan_de({{"ceremony", 10, 50}, {"dance", 10, 80}, {"dance", 10, 60}, {"speech", 10, 90}});
  const std::string antes = plan.dump();
  const Json r = correr(plan, {"p"});
  // The plan given in must come back unchanged; the edits belong to the returned copy.
  EXPECT_EQ(plan.dump(), antes);
  const Json esperado = {
      {"mode", "beat_synced"},
      {"songs", Json::array({{{"slot", "party"}, {"id", "p"}, {"title", "Fiesta"}, {"file", archivo("p")}, {"bpm", 120.0},
                              {"song_duration", 120.0}, {"song_in", 16.0}, {"timeline_start", 0.0}, {"timeline_end", 39.75},
                              {"song_out", 55.75}}})},
      {"crossfade", nullptr},
      {"duck_ranges", Json::array({Json::array({29.75, 39.75})})},
      {"duck_db", -18.0},
      {"duck_ramp_s", 0.5},
      {"fade_in_s", 1.5},
      {"fade_out_s", 3.0},
      {"snap_stats", {{"snapped", 3}, {"total", 4}}}};
  EXPECT_EQ(r["music"].dump(), esperado.dump());
  // The first end goes to the earlier of two beats 0.25 s away; the next two already sit on beats.
  EXPECT_EQ(duraciones(r).dump(), "[[9.75,9.75],[10.0,10.0],[10.0,10.0],[10.0,10.0]]");
  EXPECT_EQ(salida, "  [Música] party: Fiesta\n  [Música] 3/4 cortes ajustados al ritmo | 1 canción(es) | 1 rango(s) de ducking\n");
  EXPECT_TRUE(avisos.empty());
}

// Without a chorus song_in starts at 0. The cut is 30 s long and the nearest phrase to its end is
// at 31, so song_in becomes 1. The phrases then lie at 8.5, 19.3, 30 and 49 on the timeline. The
// cut at 10 stays, the one at 20 goes to 19.3, and the third, now at 29.3, goes to 30.
TEST_F(Etapa, OneEmotionalSong) {
  cancion("e", "Calma", {100, 80, {}, {0, 9.5, 20.3, 31, 50}, Json::array()});
  const Json r = correr(plan_de({{"ceremony", 10, 10}, {"ceremony", 10, 20}, {"ceremony", 10, 30}}), {"e"});
  ASSERT_EQ(r["music"]["songs"].size(), 1u);
  EXPECT_EQ(r["music"]["songs"][0].dump(),
            Json({{"slot", "emotional"}, {"id", "e"}, {"title", "Calma"}, {"file", archivo("e")}, {"bpm", 80.0},
                  {"song_duration", 100.0}, {"song_in", 1.0}, {"timeline_start", 0.0}, {"timeline_end", 30.0}, {"song_out", 31.0}})
                .dump());
  // Phrases at 0.8 s: the first end is 1.5 s away, the second shortens, the third lengthens.
  EXPECT_EQ(duraciones(r).dump(), "[[10.0,10.0],[9.3,9.3],[10.7,10.7]]");
  EXPECT_EQ(r["music"]["snap_stats"].dump(), R"({"snapped":2,"total":3})");
  EXPECT_EQ(r["music"]["duck_ranges"], Json::array());
}

// "e" in emotional and "p" in party add up to 0.9 + 0.8 = 1.7, against 0.2 + 0.1 the other way
// round, so the slots are the same in all cases. Neither song has beats or phrases, so no cut
// moves and the expected times come straight from the clip lengths.
TEST_F(Etapa, TwoSongs) {
  cancion("e", "Calma", {40, 80, {}, {}, Json::array()}, {{"emotional", 0.9}, {"party", 0.1}});
  cancion("p", "Fiesta", {100, 120, {}, {}, Json::array({seccion(50, 70, "chorus", 0.8)})}, {{"emotional", 0.2}, {"party", 0.8}});
  const auto entrada = [&](const std::string& slot, double si, double ts, double te, double so) {
    const bool e = slot == "emotional";
    return Json{{"slot", slot}, {"id", e ? "e" : "p"}, {"title", e ? "Calma" : "Fiesta"}, {"file", archivo(e ? "e" : "p")},
                {"bpm", e ? 80.0 : 120.0}, {"song_duration", e ? 40.0 : 100.0}, {"song_in", si}, {"timeline_start", ts},
                {"timeline_end", te}, {"song_out", so}};
  };
  struct Caso {
    const char* nombre;
    std::vector<Toma> tomas;
    Json songs;
    Json crossfade;
  };
  // Half a second of ceremony is less than the one second the party song would start early, so its
  // start stops at 0 and it leads by just 0.5 s: song_in is 45 - 0.5 = 44.5.
  std::vector<Toma> corto = {{"ceremony", 0.5}};
  for (const auto& t : iguales("dance", 2, 10)) corto.push_back(t);
  // In the first case the cap is 40 - 5 = 35 s. Three clips make 30 and a fourth would make 40, so
  // the party part begins at 30. Its first clip has its middle at 5 s, which puts song_in at 50 -
  // 5 = 45. The party song enters one second early, at 29, and so one second earlier in the song,
  // at 44. The emotional song runs one second late, to 31, and the crossfade is centred on 30.
  const std::vector<Caso> casos = {
      // No party clip: the party song takes over where the emotional song's length minus 5 s is passed.
      {"no party clip: the cap", iguales("ceremony", 6, 10),
       Json::array({entrada("emotional", 0.0, 0.0, 31.0, 31.0), entrada("party", 44.0, 29.0, 60.0, 75.0)}),
       {{"at", 30.0}, {"duration", 2.0}}},
      {"no party clip, the cut fits: one song", iguales("ceremony", 3, 10),
       Json::array({entrada("emotional", 0.0, 0.0, 30.0, 30.0)}), nullptr},
      {"both slots", [] {
         // The speech clip opens the party part: the parts meet at 20 s, not at 30. It cannot be
         // the climax, so the first dance is, 15 s into the part, and song_in is 50 - 15 - 1 = 34.
         auto t = iguales("ceremony", 2, 10);
         for (const auto& x : iguales("speech", 1, 10)) t.push_back(x);
         for (const auto& x : iguales("dance", 2, 10)) t.push_back(x);
         return t;
       }(),
       Json::array({entrada("emotional", 0.0, 0.0, 21.0, 21.0), entrada("party", 34.0, 19.0, 50.0, 65.0)}),
       {{"at", 20.0}, {"duration", 2.0}}},
      {"emotional part under half a crossfade", corto,
       Json::array({entrada("emotional", 0.0, 0.0, 1.5, 1.5), entrada("party", 44.5, 0.0, 20.5, 65.0)}),
       {{"at", 1.0}, {"duration", 2.0}}},
  };
  for (const auto& k : casos) {
    const Json r = correr(plan_de(k.tomas), {"e", "p"});
    EXPECT_EQ(r["music"]["songs"].dump(), k.songs.dump()) << k.nombre;
    EXPECT_EQ(r["music"]["crossfade"].dump(), k.crossfade.dump()) << k.nombre;
  }
}

// A 30 s song under a longer cut has to be repeated from its chorus. With the chorus at 10 a
// repeat lasts 20 s and starts 2 s before the previous entry ends: 28 to 48, 46 to 66, 64 to 84,
// and a last one shortened to end with the cut at 100. Under 50 s one repeat is enough: it ends at
// 48, and the 2 s left are not over 10.
TEST_F(Etapa, Repeats) {
  struct Caso {
    const char* nombre;
    double coro;
    int tomas;
    std::vector<std::pair<double, double>> tramos;  // timeline start and end of each entry
    Json crossfade;
  };
  // With the chorus at 27 a repeat has 3 s, of which 2 overlap the previous one, so each adds one
  // second. The twelfth runs from 39 to 42 and the limit stops there, far from the end at 100.
  std::vector<std::pair<double, double>> doce = {{0, 30}};
  for (int k = 1; k <= 12; ++k) doce.push_back({27 + k, 30 + k});
  const std::vector<Caso> casos = {
      {"from the chorus while over 10 s remain", 10, 10, {{0, 30}, {28, 48}, {46, 66}, {64, 84}, {82, 100}}, nullptr},
      {"one repeat: the crossfade in its overlap", 10, 5, {{0, 30}, {28, 48}}, {{"at", 29.0}, {"duration", 2.0}}},
      {"at most 12", 27, 10, doce, nullptr},
      {"a repeat of cf or less is not added", 28.5, 10, {{0, 30}}, nullptr},
  };
  for (const auto& k : casos) {
    // The fixture keeps its candidates between runs, so the list is emptied to leave one row per
    // case.
    candidatos = Json::array();
    cancion("p", "Fiesta", {30, 120, {}, {}, Json::array({seccion(k.coro, 30, "chorus", 0.9)})});
    const Json r = correr(plan_de(iguales("dance", k.tomas, 10)), {"p"});
    const Json& songs = r["music"]["songs"];
    ASSERT_EQ(songs.size(), k.tramos.size()) << k.nombre;
    for (std::size_t i = 0; i < songs.size(); ++i) {
      EXPECT_EQ(songs[i]["timeline_start"], k.tramos[i].first) << k.nombre << " " << i;
      EXPECT_EQ(songs[i]["timeline_end"], k.tramos[i].second) << k.nombre << " " << i;
      if (i == 0) {
        EXPECT_FALSE(songs[i].contains("loop"));
        continue;
      }
      const double span = k.tramos[i].second - k.tramos[i].first;
      // A repeat must be the first entry with its four times changed and the loop mark added as
      // the last key; slot, id, title, file, bpm and song duration are carried over.
      Json esperado = songs[0];
      esperado["song_in"] = k.coro;
      esperado["timeline_start"] = k.tramos[i].first;
      esperado["timeline_end"] = k.tramos[i].second;
      esperado["song_out"] = k.coro + span;
      esperado["loop"] = true;
      EXPECT_EQ(songs[i].dump(), esperado.dump()) << k.nombre << " " << i;
    }
    EXPECT_EQ(r["music"]["crossfade"].dump(), k.crossfade.dump()) << k.nombre;
  }
}

// Two speech ranges join when less than one second lies between them. A gap of 0.9 gives a single
// range up to 10.9; a gap of exactly 1.0 is not under the limit and leaves two.
TEST_F(Etapa, DuckingUnderSpeech) {
  cancion("p", "Fiesta", {300, 120, {}, {}, Json::array()});
  for (const auto& [hueco, esperado] : {std::pair{0.9, "[[0.0,10.9]]"}, std::pair{1.0, "[[0.0,5.0],[6.0,11.0]]"}}) {
    const Json r = correr(plan_de({{"speech", 5}, {"dance", hueco}, {"speech", 5}}), {"p"});
    EXPECT_EQ(r["music"]["duck_ranges"].dump(), esperado) << hueco;
    // The text is compared from the first separator on, which leaves out the count of snapped
    // cuts.
    EXPECT_EQ(salida.substr(salida.find(" | ")), std::string(" | 1 canción(es) | ") + (hueco < 1 ? "1" : "2") + " rango(s) de ducking\n");
  }
}

// No approval, an empty timeline and no timeline at all each give null and not an error. The
// approvals are checked first, so the first call returns before it looks at the clips.
TEST_F(Etapa, NothingToDo) {
  cancion("p", "Fiesta", {300, 120, {}, {}, Json::array()});
  const Json plan = plan_de(iguales("dance", 2, 10));
  EXPECT_TRUE(correr(plan, {}).is_null());
  Json vacio = plan;
  vacio["timeline"] = Json::array();
  EXPECT_TRUE(correr(vacio, {"p"}).is_null());
  vacio.erase("timeline");
  EXPECT_TRUE(correr(vacio, {"p"}).is_null());
  EXPECT_EQ(salida, "");
}

// Two approvals are not treated as one song, and a pair needs two different ids, so no pair can be
// formed. The error leaves through the classic mode, which runs outside the handler that turns
// director failures into a fallback.
TEST_F(Etapa, OneIdApprovedTwice) {
  cancion("p", "Fiesta", {300, 120, {}, {}, Json::array()});
  EXPECT_THROW(correr(plan_de(iguales("dance", 2, 10)), {"p", "p"}), std::runtime_error);
}

// Camcorder takes of 2.2 to 6 s whose clips end at or up to 0.15 s before the take's end, all of
// them party clips, with their lengths in footage_analysis.json as the analysis writes them.
Json tomas_cortas(const fs::path& dir, int n, int semilla) {
  Json tl = Json::array(), fa = Json::object();
  for (int i = 0; i < n; ++i) {
    // The remainders spread the lengths in steps of 0.1 s without any randomness, so a failing cut
    // can be reproduced from `semilla` and its index. For i = 1 and semilla = 0 the take is 2.2 +
    // 3.7 = 5.9 s long, the clip ends 0.15 s earlier at 5.75 and starts at 0.3.
    const double largo = 2.2 + ((i * 37 + semilla * 11) % 39) / 10.0;
    const double margen = ((i * 7 + semilla) % 4) * 0.05;
    const double fin = largo - margen;
    // The start is held at least 2 s before the end, so each clip begins at or above the minimum
    // length and any shortfall afterwards comes from snapping.
    const double inicio = std::min(((i * 13 + semilla * 3) % 5) / 10.0, fin - 2.0);
    char nombre[64];
    std::snprintf(nombre, sizeof nombre, "/media/AVCHD/BDMV/STREAM/%05d.MTS", semilla * 100 + i);
    // The high score of the first clip puts the climax in its middle. That brings the song in
    // shortly before the chorus at 6 s, so nearly all the cuts fall inside the chorus.
    tl.push_back({{"video_file", nombre}, {"section", "dance"}, {"start", inicio}, {"end", fin}, {"duration", fin - inicio},
                  {"score", i == 0 ? 0.9 : 0.3}, {"is_speech", false}});
    Json meta = Json::object();
    filas::MetadatosEditables(meta).fijar_duracion(largo);
    const filas::MetrajeEditable fila(fa[nombre]);
    fila.fijar_tipo(filas::kTipoVideo);
    fila.fijar_metadata(meta);
  }
  herramientas::escribir_json(dir / "footage_analysis.json", fa);
  return {{"version", 1}, {"timeline", tl}, {"cut_rules", {{"min_clip_duration_seconds", 2.0}}}};
}

// Short takes cut on the chorus of a click song whose beats the engine's analysis found: every cut
// that some beat can reach (within the chorus tolerance, the shot's minimum and, when lengthened,
// its take's end) lies on a beat, also where the nearest beat would run past the take.
TEST_F(Etapa, ChorusCutsSitOnEveryBeatTheTakesAllow) {
  // `margen` keeps borderline beats out of the reachable ones. Grid points and clip ends are
  // rounded to milliseconds, so a beat right at a limit could be judged differently here and in
  // the stage.
  const double tol = 0.35, min_dur = 2.0, margen = 0.01;
  for (const double bpm : {120.0, 140.0}) {
    const std::string id = "clic" + std::to_string(static_cast<int>(bpm));
    const Json medida = brelondo::analyze_track(brelondo_prueba::copia(brelondo_prueba::clic(bpm, 110.0), dir.ruta(), id + ".wav"));
    // Guards against an empty check: with few beats found, hardly any cut would be reachable and
    // the loop below would have nothing to compare.
    ASSERT_GT(medida["beats"].size(), 100u) << bpm;
    const double largo_cancion = medida["duration"];
    const Cancion c{largo_cancion, medida["bpm"].get<double>(), medida["beats"].get<std::vector<double>>(),
                    medida["phrases"].get<std::vector<double>>(),
                    Json::array({seccion(0, 6, "verse"), seccion(6, largo_cancion, "chorus", 0.9)})};
    int comprobados = 0, tras_la_toma = 0;
    for (int semilla = 0; semilla < 2; ++semilla) {
      candidatos = Json::array();
      cancion(id, "Clic", c);
      const Json plan = tomas_cortas(dir.ruta(), 22, semilla);
      const Json r = correr(plan, {id});
      const Json fa = herramientas::leer_json(dir / "footage_analysis.json");
      const double si = r["music"]["songs"][0]["song_in"];
      std::vector<double> rejilla;
      // The same grid the stage builds: beats from song_in on, shifted so that song_in is timeline
      // zero. There is one song and it starts at 0, so no other offset applies.
      for (double b : c.beats)
        if (b >= si) rejilla.push_back(b - si);
      double pos = 0.0;
      for (std::size_t i = 0; i < plan["timeline"].size(); ++i) {
        const Json& antes = plan["timeline"][i];
        const Json& despues = r["timeline"][i];
        const double d0 = antes["duration"], e0 = antes["end"];
        const double largo = *filas::Metraje(fa[antes["video_file"].get<std::string>()]).duracion();
        EXPECT_LE(despues["end"].get<double>(), largo + 1e-9);
        EXPECT_GE(despues["duration"].get<double>(), min_dur - 1e-9);
        // `sin_mover` is where the cut would fall if this clip kept its length after the earlier
        // cuts moved; that is the position the stage snaps from. `corte` is where it ended up, and
        // the next clip starts there.
        const double sin_mover = pos + d0, corte = pos + despues["duration"].get<double>();
        pos = corte;
        // Before the chorus the party slot snaps with another configured tolerance, so the limit
        // of 0.35 s does not apply.
        if (si + sin_mover < 6.0) continue;  // the verse
        double cerca = INFINITY;
        bool alcanzable = false;
        for (double g : rejilla) {
          const double delta = g - sin_mover;
          if (std::abs(delta) < std::abs(cerca - sin_mover)) cerca = g;
          if (std::abs(delta) <= tol - margen && d0 + delta >= min_dur + margen && (delta <= 0 || e0 + delta <= largo - margen))
            alcanzable = true;
        }
        if (!alcanzable) continue;
        ++comprobados;
        // At 120 BPM beats are 0.5 s apart. If the nearest lies 0.2 s later but past the take's
        // end, the one 0.3 s earlier is still within 0.35 and must be used. These are the cuts
        // counted here.
        if (cerca > sin_mover && e0 + (cerca - sin_mover) > largo) ++tras_la_toma;
        double mas_cerca = INFINITY;
        for (double g : rejilla) mas_cerca = std::min(mas_cerca, std::abs(g - corte));
        // Positions are summed from durations rounded to milliseconds. Each can be off by half a
        // millisecond, about 11 ms over 22 takes, so 20 ms covers the rounding and is still far
        // below a beat's spacing.
        EXPECT_LE(mas_cerca, 0.020) << bpm << " BPM, takes " << semilla << ", cut " << i << " at " << corte;
      }
    }
    // The takes do bring cuts whose nearest beat lies past the take's end.
    EXPECT_GT(tras_la_toma, 2) << bpm;
    EXPECT_GT(comprobados, 20) << bpm;
  }
}

// The directed attempt: a plan, a failure, none, a pause.
TEST_F(Etapa, Director) {
  cancion("p", "Fiesta", {300, 120, {}, {}, Json::array()});
  const Json plan = plan_de(iguales("dance", 2, 10));
  const std::string antes = plan.dump();

  // The answer carries an extra key, "story", that must not reach the result; just its timeline
  // and music replace those of the edit plan.
  director = [](const Json& p, const fs::path&) {
    EXPECT_EQ(p["timeline"].size(), 2u);
    return Json{{"timeline", Json::array({{{"video_file", "/v/d.mp4"}}})}, {"music", {{"mode", "directed"}}}, {"story", 1}};
  };
  const Json d = correr(plan, {"p"});
  EXPECT_EQ(plan.dump(), antes);
  Json esperado = plan;
  esperado["timeline"] = Json::array({{{"video_file", "/v/d.mp4"}}});
  esperado["music"] = {{"mode", "directed"}};
  EXPECT_EQ(d.dump(), esperado.dump());
  EXPECT_EQ(salida, "");

  struct Fallo {
    const char* nombre;
    trivasco::Director director;
    std::string texto;
  };
  // All three failures must end the same way: one warning, one console line with the reason, then
  // the classic result. The second returns a valid object without "music", so the stage has to
  // reject it by itself.
  const std::vector<Fallo> fallos = {
      {"raises", [](const Json&, const fs::path&) -> Json { throw std::runtime_error("roto"); }, "roto"},
      {"no music in its plan", [](const Json& p, const fs::path&) { return Json{{"timeline", p["timeline"]}}; },
       "el plan dirigido no trae 'timeline' y 'music'"},
      {"none given", nullptr, "sin planificador dirigido en este motor"},
  };
  for (const auto& f : fallos) {
    avisos.clear();
    director = f.director;
    const Json r = correr(plan, {"p"});
    EXPECT_EQ(avisos, std::vector<std::string>{"Director falló (" + f.texto + ") — fallback beat_synced"}) << f.nombre;
    EXPECT_EQ(salida.substr(0, salida.find('\n') + 1), "  [Música] director no disponible (" + f.texto + ") — modo beat-sync clásico\n")
        << f.nombre;
    // Three lines: the reason for the fallback, the chosen song and the summary of the classic
    // mode.
    EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 3) << salida;
    EXPECT_EQ(r["music"]["mode"], "beat_synced") << f.nombre;
    EXPECT_EQ(plan.dump(), antes);
  }

  avisos.clear();
  // An interruption and a requested exit are not director failures. They must pass through
  // ensure_music with no warning, no console line and no classic run.
  director = [](const Json&, const fs::path&) -> Json { throw plataforma::Interrupcion(15); };
  EXPECT_THROW(correr(plan, {"p"}), plataforma::Interrupcion);
  director = [](const Json&, const fs::path&) -> Json { throw herramientas::SalidaPedida("fin", 2); };
  EXPECT_THROW(correr(plan, {"p"}), herramientas::SalidaPedida);
  EXPECT_TRUE(avisos.empty());
  EXPECT_EQ(salida, "");
}

// A directed plan that fills under half its slots gives way to the classic beat sync of the whole
// cut, which says why; one that fills half stays.
TEST_F(Etapa, DirectorPlanTooThin) {
  // The run with the default director, which plans nothing, gives the classic result that the
  // rejected plan is compared with.
  cancion("p", "Fiesta", {300, 120, cada(0.5, 0.0, 300), cada(4.0, 0.0, 300), Json::array()});
  const Json plan = plan_de(iguales("dance", 3, 10.2));
  const Json clasico = correr(plan, {"p"});
  ASSERT_EQ(clasico["music"]["mode"], "beat_synced");
  const auto llenando = [](int chosen, int n_slots) {
    return [=](const Json&, const fs::path&) {
      Json b = {{"slot", "party"}, {"song", "Fiesta"}, {"n_slots", n_slots}, {"chosen", chosen}, {"discarded", Json::array()}};
      return Json{{"timeline", Json::array({{{"video_file", "/v/d.mp4"}}})},
                  {"music", {{"mode", "directed"}}},
                  {"report", {{"blocks", {b, b}}}}};
    };
  };
  // Two equal blocks of 3 out of 7 add up to 6 of 14, and twice 6 is less than 14, so the plan
  // goes. Two of 4 out of 8 make 8 of 16, exactly half, and that plan stays.
  director = llenando(3, 7);
  const Json r = correr(plan, {"p"});
  Json esperado = clasico;
  esperado["music"]["directed_rejected"] = "plan dirigido descartado: solo 6/14 slots llenos (mínimo 50%)";
  EXPECT_EQ(r.dump(), esperado.dump());
  EXPECT_EQ(salida.substr(0, salida.find('\n') + 1),
            "  [Música] plan dirigido descartado (solo 6/14 slots llenos (mínimo 50%)) — beat-sync clásico de todo el corte\n");
  EXPECT_TRUE(avisos.empty());

  director = llenando(4, 8);
  EXPECT_EQ(correr(plan, {"p"})["music"]["mode"], "directed");
  EXPECT_EQ(salida, "");
}

}  // namespace
