// The pure functions of the music version: the song in-point, the slot grid and the beat snapping,
// the selection files and the slot assignment.
#include <gtest/gtest.h>

#include <cmath>

#include "cancion_prueba.h"
#include "prueba/carpeta.h"
#include "trivasco/trivasco.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using trivasco_prueba::Cancion;
using trivasco_prueba::seccion;
using trivasco_prueba::sembrar;

// Checks how the music version picks a song's starting point, moves cuts onto its beats or
// phrases, and divides approved songs between the emotional and party slots. The fixture turns
// each small song description into an analysis record through sembrar, with a new file name per
// call so that songs in one test do not replace each other. Most cases sit in tables with exact
// expected values, including the limits where a choice flips. The selection test alone writes the
// music files itself and also checks what is printed.
class Eleccion : public ::testing::Test {
 protected:
  Json analisis(const Cancion& c) { return sembrar(dir / ("cancion" + std::to_string(n++) + ".wav"), c); }
  prueba::Carpeta dir{"trivasco-eleccion"};
  int n = 0;
};

TEST_F(Eleccion, InPoint) {
  const Json coro60 = Json::array({seccion(0, 60, "verse"), seccion(60, 80, "chorus", 0.9)});
  struct Caso {
    const char* nombre;
    Cancion c;
    // climax and out are seconds from the start of the slot, and slot is its length; esperado is a
    // time in the song.
    double climax, slot, out;
    double esperado;
  };
  // The base is the chorus start less the climax, 60 - 15 = 45. Shifts in half-second steps, up to
  // 2 s either way, then bring base + out near a phrase: 45 + 30 = 75, and -1.5 lands on 73.5,
  // giving 43.5. For 74.25, shifts of -1.0 and -0.5 both miss by 0.25 and the first wins. For
  // 80.999 the best is +2, 3.999 s away, just inside the limit. The result is held between 0 and
  // song length less slot: 100 - 20 = 80 becomes 110 - 40 = 70.
  const std::vector<Caso> casos = {
      {"worked example", {180, 120, {}, {40, 48, 56, 73.5, 80}, coro60}, 15, 32, 30, 43.5},
      {"equidistant shifts: the earlier", {180, 120, {}, {74.25}, coro60}, 15, 32, 30, 44.0},
      {"no phrase within 4 s", {180, 120, {}, {90}, coro60}, 15, 32, 30, 45.0},
      {"exactly 4.0 s is not taken", {180, 120, {}, {81.0}, coro60}, 15, 32, 30, 45.0},
      {"just under 4.0 s is", {180, 120, {}, {80.999}, coro60}, 15, 32, 30, 47.0},
      {"no chorus: shifts of 0 and up only", {180, 120, {}, {28.5, 31.5}, Json::array()}, 15, 32, 30, 1.5},
      {"chorus before the climax", {180, 120, {}, {}, Json::array({seccion(10, 20, "chorus", 0.9)})}, 12, 32, 30, 0.0},
      {"capitalised label is no chorus", {180, 120, {}, {}, Json::array({seccion(50, 60, "Chorus", 0.9)})}, 12, 32, 30, 0.0},
      {"clamped inside the song", {110, 120, {}, {}, Json::array({seccion(100, 110, "chorus", 0.9)})}, 20, 40, 38, 70.0},
      {"song shorter than the slot", {25, 120, {}, {10}, Json::array({seccion(20, 25, "chorus", 0.9)})}, 5, 32, 30, 0.0},
      {"no phrases: unrounded", {180, 120, {}, {}, Json::array({seccion(43.3335, 60, "chorus", 0.9)})}, 10, 32, 30, 33.3335},
      {"out target 0: unrounded", {180, 120, {}, {40}, Json::array({seccion(43.3335, 60, "chorus", 0.9)})}, 10, 32, 0, 33.3335},
  };
  for (const auto& k : casos)
    EXPECT_EQ(trivasco::_pick_song_in(analisis(k.c), k.climax, k.slot, k.out), k.esperado) << k.nombre;
}

TEST_F(Eleccion, BestChorus) {
  // The highest confidence wins wherever it stands in the list. With equal confidence the earlier
  // chorus is kept, and a song without one gives no value rather than 0.0, which would be a valid
  // start.
  const Json a = analisis({100, 120, {}, {}, Json::array({seccion(0, 10, "chorus", 0.7), seccion(20, 30, "chorus", 0.7),
                                                           seccion(40, 50, "chorus", 0.9), seccion(60, 70, "chorus")})});
  EXPECT_EQ(trivasco::best_chorus_start(a), 40.0);
  const Json iguales = analisis({100, 120, {}, {}, Json::array({seccion(5, 10, "chorus", 0.7), seccion(20, 30, "chorus", 0.7)})});
  EXPECT_EQ(trivasco::best_chorus_start(iguales), 5.0);
  EXPECT_EQ(trivasco::best_chorus_start(analisis({100, 120, {}, {}, Json::array()})), std::nullopt);
}

TEST_F(Eleccion, GridBeforeTheInPointIsDropped) {
  // The grid is in timeline time: beat less song in-point plus slot start. With 30.0 and 0.0, the
  // beat at 29.5 becomes -0.5 and is dropped, while 30.0 and 30.5 become 0.0 and 0.5.
  const trivasco::snap_for f{analisis({100, 120, {29.5, 30.0, 30.5}, {}, Json::array()}), 0.0, 30.0, "party"};
  const auto [grid, tol] = f(0.2);
  EXPECT_EQ(grid, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(tol, 0.5);
}

// duration drives the timeline clock and end is a position in the source file. A snap changes both
// by the same amount.
struct Clip {
  double duration, end;
  bool speech = false;
  std::string video = "/v/c.mp4";
};

TEST_F(Eleccion, Snapping) {
  const Json sin = Json::array();
  struct Caso {
    const char* nombre;
    std::string slot;
    double si;
    Cancion c;
    std::vector<Clip> clips;
    // The furthest end each source file allows, by path. A file not listed has no limit.
    std::unordered_map<std::string, double> max_ends;
    // The number of clips that end on the grid, including one that was there already and did not
    // move.
    int esperado;
    std::vector<std::pair<double, double>> despues;  // (duration, end) of each clip
  };
  const std::vector<Clip> ejemplo = {{3.2, 13.2, false, "/v/a.mp4"}, {5.0, 20.0, true, "/v/b.mp4"}, {2.9, 8.9, false, "/v/c.mp4"}};
  // With the song entering at 10, these phrases fall at 3.0, 8.0 and 11.5 on the timeline. The
  // first clip goes from 3.2 to 3.0, and the speech clip keeps its 5.0 s and moves the clock to
  // 8.0. The last cut, at 10.9, wants 11.5, which would put its end at 8.9 + 0.6 = 9.5. That is
  // past the 9.3 the source has, so it stays and the count is 1; without the limit it moves and
  // the count is 2.
  const Cancion frases = {100, 120, {}, {13.0, 18.0, 21.5}, sin};
  // When the nearest point breaks a limit, the one on the other side is tried: 3.2 would end at
  // 9.2 with 9.1 available, so 2.6 is taken. The source limit applies only to lengthening. After a
  // snap the clock stands on the grid point: 2.75 + 3.25 = 6.0 moves to 5.75, which leaves a
  // length of 3.0. The section at the cut also matters: in the emotional slot a chorus uses beats
  // within 0.35, elsewhere phrases with a wider tolerance, so a cut at 3.0 where the chorus ends
  // goes to the phrase at 3.7.
  const std::vector<Caso> casos = {
      {"worked example", "emotional", 10, frases, ejemplo, {{"/v/c.mp4", 9.3}}, 1, {{3.0, 13.0}, {5.0, 20.0}, {2.9, 8.9}}},
      {"worked example, source unknown", "emotional", 10, frases, ejemplo, {}, 2, {{3.0, 13.0}, {5.0, 20.0}, {3.5, 9.5}}},
      {"equidistant: the earlier", "party", 0, {100, 120, {2.5, 3.5}, {}, sin}, {{3.0, 3.0}}, {}, 1, {{2.5, 2.5}}},
      {"delta exactly the tolerance", "party", 0, {100, 120, {3.5}, {}, sin}, {{3.0, 3.0}}, {}, 1, {{3.5, 3.5}}},
      {"beyond the tolerance", "party", 0, {100, 120, {3.51}, {}, sin}, {{3.0, 3.0}}, {}, 0, {{3.0, 3.0}}},
      {"new duration exactly min_dur", "party", 0, {100, 120, {2.0}, {}, sin}, {{2.5, 6.5}}, {}, 1, {{2.0, 6.0}}},
      {"below min_dur", "party", 0, {100, 120, {1.75}, {}, sin}, {{2.25, 6.5}}, {}, 0, {{2.25, 6.5}}},
      {"new end exactly the source's", "party", 0, {100, 120, {3.5}, {}, sin}, {{3.0, 9.0}}, {{"/v/c.mp4", 9.5}}, 1, {{3.5, 9.5}}},
      {"shortening ignores the source", "party", 0, {100, 120, {2.5}, {}, sin}, {{3.0, 9.0}}, {{"/v/c.mp4", 1.0}}, 1, {{2.5, 8.5}}},
      {"nearest past the source: the one before", "party", 0, {100, 120, {2.6, 3.2}, {}, sin}, {{3.0, 9.0}}, {{"/v/c.mp4", 9.1}},
       1, {{2.6, 8.6}}},
      {"nearest below min_dur: the one after", "party", 0, {100, 120, {1.9, 2.4}, {}, sin}, {{2.1, 5.1}}, {}, 1, {{2.4, 5.4}}},
      {"neither side within the limits", "party", 0, {100, 120, {1.9, 2.4}, {}, sin}, {{2.1, 5.1}}, {{"/v/c.mp4", 5.3}}, 0,
       {{2.1, 5.1}}},
      {"a section's end belongs to the next", "emotional", 0, {100, 120, {3.3}, {3.7}, Json::array({seccion(0, 3, "chorus", 0.9)})},
       {{3.0, 3.0}}, {}, 1, {{3.7, 3.7}}},
      {"chorus in emotional: beats", "emotional", 0, {100, 120, {3.3}, {3.6}, Json::array({seccion(0, 10, "chorus", 0.9)})},
       {{3.0, 3.0}}, {}, 1, {{3.3, 3.3}}},
      {"chorus tolerance 0.35", "emotional", 0, {100, 120, {3.4}, {3.1}, Json::array({seccion(0, 10, "chorus", 0.9)})},
       {{3.0, 3.0}}, {}, 0, {{3.0, 3.0}}},
      {"intro in party: beats at 0.5", "party", 0, {100, 120, {3.45}, {2.9}, Json::array({seccion(0, 10, "intro")})},
       {{3.0, 3.0}}, {}, 1, {{3.45, 3.45}}},
      {"on the grid counts", "party", 0, {100, 120, {3.0}, {}, sin}, {{3.0, 5.0}}, {}, 1, {{3.0, 5.0}}},
      {"clock continues from the grid point", "party", 0, {100, 120, {2.75, 5.75}, {}, sin}, {{3.0, 3.0}, {3.25, 9.0}}, {}, 2,
       {{2.75, 2.75}, {3.0, 8.75}}},
      {"speech only", "party", 0, {100, 120, {2.5}, {}, sin}, {{3.0, 3.0, true}, {3.0, 6.0, true}}, {}, 0, {{3.0, 3.0}, {3.0, 6.0}}},
  };
  for (const auto& k : casos) {
    Json clips = Json::array();
    for (const auto& c : k.clips)
      clips.push_back({{"video_file", c.video}, {"start", 0.0}, {"end", c.end}, {"duration", c.duration}, {"is_speech", c.speech}});
    const trivasco::snap_for f{analisis(k.c), 0.0, k.si, k.slot};
    // The clips are changed in place through the array reference, so the checks below read the
    // same Json. 2.0 is the shortest length a snap may leave.
    EXPECT_EQ(trivasco::_snap_timeline(clips.get_ref<Json::array_t&>(), f, 2.0, k.max_ends), k.esperado) << k.nombre;
    for (std::size_t i = 0; i < k.despues.size(); ++i) {
      EXPECT_EQ(clips[i]["duration"], k.despues[i].first) << k.nombre << " clip " << i;
      EXPECT_EQ(clips[i]["end"], k.despues[i].second) << k.nombre << " clip " << i;
      // Snapping moves only the tail of a clip; the start must stay where it was.
      EXPECT_EQ(clips[i]["start"], 0.0);
    }
  }
}

// A clip's length and end, and the song's length, must be numbers: a missing one, or a text of
// a number, stops the stage with a failure that names the member and shows the record.
TEST_F(Eleccion, NumbersTheStageCannotGoOnWithout) {
  const Json clip = {{"video_file", "/v/c.mp4"}, {"start", 0.0}, {"end", 3.0}, {"duration", 3.0}, {"is_speech", false}};
  struct Caso {
    const char* nombre;
    const char* clave;
    Json valor;  // null: the member taken out
    bool cancion;  // the song's analysis, not the clip
  } casos[] = {
      {"clip without a length", "duration", nullptr, false},
      {"clip length as text", "duration", "3.0", false},
      {"clip end as text", "end", "3.0", false},
      {"song without a length", "duration", nullptr, true},
      {"song length as text", "duration", "100", true},
  };
  for (const auto& k : casos) {
    // The beat at 3.5 is 0.5 from the cut at 3.0, within the party tolerance, so the clip would
    // snap and its end is needed as well as its length.
    Json a = analisis({100, 120, {3.5}, {3.5}, Json::array()});
    Json clips = Json::array({clip});
    // Refers to the record inside a or clips, not to a copy, so the change below reaches the
    // function under test.
    Json& registro = k.cancion ? a : clips[0];
    if (k.valor.is_null())
      registro.erase(k.clave);
    else
      registro[k.clave] = k.valor;
    // Built after the change, because the message shows the record as the function received it,
    // without the member or with the text in its place.
    const std::string esperado = std::string("falta el número '") + k.clave + "' en " + registro.dump();
    try {
      if (k.cancion)
        trivasco::_pick_song_in(a, 10, 32, 30);
      else
        trivasco::_snap_timeline(clips.get_ref<Json::array_t&>(), trivasco::snap_for{a, 0.0, 0.0, "party"}, 2.0, {});
      // Reached only if nothing was thrown. It records a failure without throwing, so the handler
      // below does not hide it.
      ADD_FAILURE() << k.nombre << ": no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), esperado) << k.nombre;
    }
  }
}

TEST_F(Eleccion, SlotsOfTwoOrMoreSongs) {
  const auto cand = [](const std::string& id, const Json& extra) {
    Json c = {{"id", id}, {"file", "/m/" + id}};
    c.update(extra);
    return c;
  };
  const Json a = cand("A", {{"slot_fit", {{"emotional", 0.8}, {"party", 0.2}}}});
  const Json b = cand("B", {{"slot_fit", {{"emotional", 0.5}, {"party", 0.6}}}});
  // X's party fit is its score: without it X would be the emotional song (0.6 over 0.5).
  const Json x = cand("X", {{"score", 0.9}, {"slot_fit", {{"emotional", 0.1}}}});
  const Json y = cand("Y", {{"slot_fit", {{"emotional", 0.5}, {"party", 0.5}}}});
  const Json z = cand("Z", Json::object());
  const Json durs = {{"party", 10.0}, {"emotional", 90.0}};
  struct Caso {
    const char* nombre;
    Json approved;
    std::optional<std::pair<std::string, std::string>> esperado;  // emotional, party ids
  };
  // Each ordered pair is scored as emotional fit of one plus party fit of the other. A and B give
  // 0.8 + 0.6 = 1.4, against 0.5 + 0.2 = 0.7 the other way round, so their order in the approved
  // list does not matter. Y and X give 0.5 + 0.9 = 1.4 with the score standing in. On equal sums
  // the first pair in list order is kept. Two entries with one id cannot fill two slots, so there
  // is no assignment.
  const std::vector<Caso> casos = {
      {"best sum 1.4", Json::array({b, a}), std::pair{"A", "B"}},
      {"score stands in for a missing slot", Json::array({x, y}), std::pair{"Y", "X"}},
      {"neither: 0 each, first pair", Json::array({z, cand("W", Json::object())}), std::pair{"Z", "W"}},
      {"equal fits: first and second", Json::array({z, cand("W", Json::object()), cand("V", Json::object())}), std::pair{"Z", "W"}},
      {"one id twice", Json::array({a, a}), std::nullopt},
  };
  for (const auto& k : casos) {
    const auto r = trivasco::assign_slots(k.approved, durs);
    // Must stop the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(r.has_value(), k.esperado.has_value()) << k.nombre;
    if (!r) continue;
    // Comparing the dumped text checks that emotional comes before party and that no other key is
    // present.
    EXPECT_EQ(r->dump(), Json({{"emotional", (*r)["emotional"]}, {"party", (*r)["party"]}}).dump()) << k.nombre;
    EXPECT_EQ((*r)["emotional"]["id"], k.esperado->first) << k.nombre;
    EXPECT_EQ((*r)["party"]["id"], k.esperado->second) << k.nombre;
  }
}

TEST_F(Eleccion, SlotOfOneSong) {
  const Json una = Json::array({{{"id", "A"}, {"file", "/m/a"}, {"slot_fit", {{"emotional", 1.0}, {"party", 0.0}}}}});
  // With one song the slot follows the lengths, not the fit: equal lengths give party even though
  // its fit is 0.0 and the emotional one is 1.0. Only a party length of zero sends the song to
  // emotional here.
  EXPECT_TRUE(trivasco::assign_slots(una, {{"party", 30.0}, {"emotional", 30.0}})->contains("party"));
  EXPECT_TRUE(trivasco::assign_slots(una, {{"party", 0.0}, {"emotional", 100.0}})->contains("emotional"));
  EXPECT_EQ(trivasco::assign_slots(una, {{"party", 0.0}, {"emotional", 100.0}})->size(), 1u);
}

TEST(Seccion, BothKeyOrders) {
  const Json cand = {{"id", "s1"}, {"title", "T"}, {"file", "/m/t.wav"}, {"extra", 1}};
  // Times are rounded to three decimals, so 10.0004 becomes 10.0 and 40.0006 becomes 40.001. The
  // candidate's extra member is not carried over. In this classic form song_out comes last, while
  // the directed form puts it right after song_in; the text comparison makes that order part of
  // the contract.
  const Json clasica = trivasco::song_entry("party", cand, 120.0, 200.0, 10.0004, 40.0006, 1.0, 31.0, false);
  EXPECT_EQ(clasica.dump(), R"({"slot":"party","id":"s1","title":"T","file":"/m/t.wav","bpm":120.0,"song_duration":200.0,)"
                            R"("song_in":10.0,"timeline_start":1.0,"timeline_end":31.0,"song_out":40.001})");
  // An unknown tempo is written as null, so the key is present in either case.
  const Json dirigida = trivasco::song_entry("party", cand, nullptr, 200.0, 10.0, 40.0, 1.0, 31.0, true);
  EXPECT_EQ(dirigida.dump(), R"({"slot":"party","id":"s1","title":"T","file":"/m/t.wav","bpm":null,"song_duration":200.0,)"
                             R"("song_in":10.0,"song_out":40.0,"timeline_start":1.0,"timeline_end":31.0})");
  const Json dos = Json::array({dirigida, dirigida});
  // In the directed form the crossfade has a duration but no "at", and duck_ranges is written
  // empty although a range is passed in.
  EXPECT_EQ(trivasco::music_section(true, dos, Json::array({{1.0, 2.0}}), 2, 5, 3.0).dump(),
            Json({{"mode", "directed"}, {"songs", dos}, {"crossfade", {{"duration", 2.0}}}, {"duck_ranges", Json::array()},
                  {"fade_in_s", 1.5}, {"fade_out_s", 3.0}, {"snap_stats", {{"snapped", 2}, {"total", 5}}}})
                .dump());
  EXPECT_TRUE(trivasco::music_section(true, Json::array({dirigida}), Json::array(), 1, 1, std::nullopt)["crossfade"].is_null());
  // A crossfade is written for exactly two songs in these cases; one or three give null. The
  // classic form also records where it happens, the 30.0 passed as the last argument.
  const Json tres = Json::array({clasica, clasica, clasica});
  EXPECT_TRUE(trivasco::music_section(false, tres, Json::array(), 0, 3, 30.0)["crossfade"].is_null());
  EXPECT_EQ(trivasco::music_section(false, Json::array({clasica, clasica}), Json::array(), 0, 3, 30.0)["crossfade"].dump(),
            R"({"at":30.0,"duration":2.0})");
}

// Returns what f prints, so a test can require silence as well as a message. The framework allows
// one stdout capture at a time, so calls must not be nested.
std::string capturar(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

TEST_F(Eleccion, Selection) {
  prueba::Carpeta d{"trivasco-seleccion"};
  // Four bytes are enough because the selection needs the files to exist, not to hold audio.
  // borrada.wav is deliberately not created and plays the deleted song.
  for (const char* f : {"a.wav", "b.wav", "c.wav"}) d.escribir(f, "RIFF");
  const auto ruta = [&](const char* f) { return (d / f).string(); };
  // The id "a" appears twice with different titles, so the title in the result shows which record
  // was used.
  const Json cands = {{"candidates",
                       Json::array({{{"id", "a"}, {"title", "vieja"}, {"file", ruta("a.wav")}},
                                    {{"id", "b"}, {"title", "B"}, {"file", ruta("b.wav")}},
                                    {{"id", "gone"}, {"title", "G"}, {"file", ruta("borrada.wav")}},
                                    {{"id", "a"}, {"title", "A"}, {"file", ruta("a.wav")}}})}};
  struct Caso {
    const char* nombre;
    Json seleccion;
    std::vector<std::string> titulos;  // empty: none
  };
  // Titles are compared in order. The slot keys are read when the approved list is missing or
  // empty, and then emotional comes first whatever the order of the keys in the file.
  const std::vector<Caso> casos = {
      {"list form; the later duplicate id", {{"approved", {"b", "a"}}}, {"B", "A"}},
      {"slot form, emotional first", {{"approved", Json::array()}, {"party", "a"}, {"emotional", "b"}}, {"B", "A"}},
      {"approved wins over slot keys", {{"approved", {"a"}}, {"emotional", "b"}}, {"A"}},
      {"an id twice gives its record twice", {{"approved", {"a", "a"}}}, {"A", "A"}},
      {"deleted audio and unknown ids dropped", {{"approved", {"gone", "nadie", "b"}}}, {"B"}},
      {"only deleted audio", {{"approved", {"gone"}}}, {}},
      {"empty slot values", {{"emotional", ""}, {"party", nullptr}}, {}},
  };
  d.escribir("music_candidates.json", cands.dump());
  for (const auto& k : casos) {
    d.escribir("music_selection.json", k.seleccion.dump());
    std::optional<Json> r;
    EXPECT_EQ(capturar([&] { r = trivasco::load_selection(d.ruta()); }), "") << k.nombre;
    std::vector<std::string> t;
    if (r)
      for (const auto& c : *r) t.push_back(c["title"]);
    EXPECT_EQ(t, k.titulos) << k.nombre;
    // Nothing usable must come back as no value, never as an empty list, so a caller needs one
    // test only.
    EXPECT_TRUE(!r || !r->empty()) << k.nombre;
  }
  // A selection without candidates: none, silently.
  fs::remove(d / "music_candidates.json");
  EXPECT_EQ(capturar([&] { EXPECT_FALSE(trivasco::load_selection(d.ruta())); }), "");
  // Bad JSON in either file: one line naming the selection, and none.
  for (const char* roto : {"music_selection.json", "music_candidates.json"}) {
    // Both files are written whole again on each pass before one is broken; otherwise the second
    // pass would still find the selection damaged by the first.
    d.escribir("music_selection.json", R"({"approved": ["a"]})");
    d.escribir("music_candidates.json", cands.dump());
    d.escribir(roto, "{no");
    std::string salida = capturar([&] { EXPECT_FALSE(trivasco::load_selection(d.ruta())); });
    EXPECT_EQ(salida.rfind("  [Música] selección ilegible (", 0), 0u) << roto << salida;
    EXPECT_NE(salida.find(") — se omite beat-sync\n"), std::string::npos) << salida;
    // Exactly one newline means one message, whichever of the two files could not be read.
    EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 1) << salida;
  }
}

}  // namespace
