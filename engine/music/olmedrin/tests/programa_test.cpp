// The program `olmedrin` under its own data folder: votes, applied songs, forgetting, reset,
// its usage line, unreadable profiles, and votes beside a recording process.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "brelondo/brelondo.h"
#include "brelondo/tests/musica.h"
#include "herramientas/archivos.h"
#include "olmedrin/olmedrin.h"
#include "olmedrin/tests/bytes.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/hostiles.h"

namespace {

namespace fs = std::filesystem;
using olmedrin::Json;

using olmedrin_prueba::bytes;

// Runs the real program as a child process on two temporary folders, one for the profile and one
// for the song files. The tests then read the profile from their own process.
class Programa : public ::testing::Test {
 protected:
  prueba::Carpeta xdg{"olmedrin-xdg"};
  prueba::Carpeta datos{"olmedrin-datos"};
  // The path the program must reach by itself from XDG_DATA_HOME. If it chose another place, the
  // checks on this file would fail.
  fs::path perfil = xdg / "caldovia" / "taste_profile.json";

  // Builds its arguments and options anew on each call and changes no member, so several threads
  // can use it at once, as the last test does.
  plataforma::ResultadoProceso olmedrin(std::vector<std::string> args) const {
    args.insert(args.begin(), OLMEDRIN_PROGRAMA);
    plataforma::OpcionesProceso o;
    // Usage and profile messages go to standard output, other failures to standard error, so both
    // have to be read.
    o.capturar_error = true;
    o.entorno = {{"XDG_DATA_HOME", xdg.ruta().string()}};
    // A program that hangs is cut off after a minute instead of blocking the whole run.
    o.limite_s = 60;
    return plataforma::ejecutar(args, o);
  }
  plataforma::ResultadoProceso vote(const std::string& id, const std::string& v) const {
    return olmedrin({"vote", datos.ruta().string(), id, v});
  }
  void escribir(const std::string& nombre, const Json& j) const { datos.escribir(nombre, j.dump()); }
  // An unreadable profile loads as an empty one, so tests about broken files compare its bytes
  // instead.
  Json leer() const { return olmedrin::_load(perfil); }
  // The events of `id` by kind, in file order.
  std::vector<std::string> tipos(const std::string& id) const {
    std::vector<std::string> r;
    // The profile needs a name: looping over `leer()["events"]` directly would walk through a
    // temporary already destroyed.
    const Json d = leer();
    for (const Json& ev : d["events"])
      if (ev["id"] == id) r.push_back(ev["kind"]);
    return r;
  }
};

// The wishes give one genre, "salsa", and two contexts, "fiesta" and "emotivo"; "balada" counts as
// a context but not as a genre.
const Json kBrief = {{"event_type", "boda"}, {"language", "Hebreo"}, {"wants", {"una fiesta con salsa", "y una balada"}}};

TEST_F(Programa, TheLastVerdictWins) {
  escribir("music_brief.json", kBrief);
  escribir("music_links.json", Json{{"links", {{{"id", "s1"}, {"title", "Canción"}, {"channel", "Canal"}}}}});
  // Three events of other kinds for the same song, so the votes below have something they must
  // leave in place.
  olmedrin::record_shown(Json::array({Json{{"id", "s1"}}}), kBrief, perfil);
  olmedrin::record_analyzed(Json::array({Json{{"id", "s1"}}}), kBrief, perfil);
  olmedrin::record_events("applied", Json::array({Json{{"id", "s1"}}}), kBrief, perfil);

  // Voting the same twice must not pile up: the second vote replaces the first, leaving one entry
  // and one "liked" event.
  for (int i = 0; i < 2; ++i) {
    const auto r = vote("s1", "liked");
    ASSERT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.salida, "");
  }
  Json d = leer();
  ASSERT_EQ(d["votes"].size(), 1u);
  Json v = d["votes"]["s1"];
  ASSERT_TRUE(v["ts"].is_number_integer());
  // The time cannot be foreseen, so it goes before the comparison. Comparing dumps also pins the
  // order of the keys, with the contexts sorted rather than in the brief's order.
  v.erase("ts");
  EXPECT_EQ(v.dump(), Json({{"vote", "liked"}, {"title", "Canción"}, {"channel", "Canal"}, {"language", "Hebreo"},
                            {"genres", {"salsa"}}, {"contexts", {"emotivo", "fiesta"}}})
                          .dump());
  // The like adds its event after the three earlier ones, and just once despite two votes.
  EXPECT_EQ(tipos("s1"), (std::vector<std::string>{"shown", "analyzed", "applied", "liked"}));
  EXPECT_EQ(d["events"][3]["weight"], 2.0);
  EXPECT_EQ(d["events"][3]["title"], "Canción");

  // A dislike takes the "liked" event back and adds none of its own; it lives in the votes alone,
  // from which the blacklist is read.
  ASSERT_EQ(vote("s1", "disliked").codigo, 0);
  EXPECT_EQ(leer()["votes"]["s1"]["vote"], "disliked");
  EXPECT_EQ(tipos("s1"), (std::vector<std::string>{"shown", "analyzed", "applied"}));
  EXPECT_EQ(olmedrin::blacklist_ids(perfil), std::set<std::string>{"s1"});

  // "none" erases the vote itself, and with it the song leaves the blacklist.
  ASSERT_EQ(vote("s1", "none").codigo, 0);
  EXPECT_EQ(leer()["votes"], Json::object());
  EXPECT_TRUE(olmedrin::blacklist_ids(perfil).empty());
}

TEST_F(Programa, AnUnknownIdChangesNothingAndForgetTakesBack) {
  escribir("music_links.json", Json{{"links", {{{"id", "s1"}}}}});
  ASSERT_EQ(vote("s1", "liked").codigo, 0);
  // Kept as bytes, so that even a rewrite with a new time or other spacing would be noticed.
  const std::string antes = bytes(perfil);
  // An id found in neither list is no failure: a line says so, the status is 0, and the profile is
  // not touched.
  for (const char* v : {"none", "liked"}) {
    const auto r = vote("zz", v);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida, "taste: id zz no está en links/candidatas\n");
  }
  EXPECT_EQ(bytes(perfil), antes);
  // `forget` needs no song folder, as it works on the profile alone, and removes both the vote and
  // the event it had added.
  const auto f = olmedrin({"forget", "s1"});
  EXPECT_EQ(f.codigo, 0);
  EXPECT_EQ(f.salida, "");
  EXPECT_EQ(leer()["votes"], Json::object());
  EXPECT_EQ(leer()["events"], Json::array());
}

TEST_F(Programa, WhereTheVotedSongComesFrom) {
  // No brief; the candidates come before the links; without candidates, the links.
  escribir("music_candidates.json", Json{{"candidates", {{{"id", "a"}, {"title", "De candidatas"}, {"bpm", 98.5}}}}});
  // Song "a" appears in both files under different titles, so the stored title reveals which file
  // was used.
  escribir("music_links.json", Json{{"links", {{{"id", "a"}, {"title", "De links"}}, {{"id", "b"}, {"title", "Solo link"}}}}});
  ASSERT_EQ(vote("a", "liked").codigo, 0);
  // With the candidates gone, "b" has to be found in the links.
  fs::remove(datos / "music_candidates.json");
  ASSERT_EQ(vote("b", "disliked").codigo, 0);
  const Json d = leer();
  EXPECT_EQ(d["votes"]["a"]["title"], "De candidatas");
  // A vote needs no brief: language, genres and contexts are then stored empty.
  EXPECT_EQ(d["votes"]["a"]["language"], "");
  EXPECT_EQ(d["votes"]["a"]["genres"], Json::array());
  EXPECT_EQ(d["votes"]["a"]["contexts"], Json::array());
  EXPECT_EQ(d["votes"]["b"]["title"], "Solo link");
  // Two votes but one event, because the dislike of "b" adds none.
  ASSERT_EQ(d["events"].size(), 1u);
  EXPECT_EQ(d["events"][0]["bpm"], 98.5);
  EXPECT_EQ(d["events"][0]["event_type"], "");
}

TEST_F(Programa, AppliedSongs) {
  // A candidate as the analysis gives it: tempo and stability of a real song record.
  const Json analisis = brelondo::analyze_track(brelondo_prueba::clic(120, 12));
  Json c1{{"id", "c1"}, {"title", "Uno"}, {"channel", "Canal"}, {"bpm", analisis["bpm"]},
          {"tempo_stability", analisis["tempo_stability"]}};
  escribir("music_brief.json", kBrief);
  escribir("music_candidates.json", Json{{"candidates", {c1, {{"id", "c2"}, {"title", "Dos"}}}}});
  // The list is not empty but names no known candidate, so there is nothing to record and no
  // profile is made.
  escribir("music_selection.json", Json{{"approved", Json::array({"nadie"})}});
  ASSERT_EQ(olmedrin({"applied", datos.ruta().string()}).codigo, 0);
  EXPECT_FALSE(fs::exists(perfil));  // nothing chosen: no file

  // With "approved" missing or empty, the other values of the selection are taken in their order.
  // The number and the unknown "nadie" are skipped, and "c2", chosen in two places, gives two
  // events: c2, c1, c2.
  for (const Json& sel : {Json{{"x", "c2"}, {"n", 3}, {"y", "c1"}, {"z", "nadie"}, {"w", "c2"}},
                          Json{{"approved", Json::array()}, {"x", "c2"}, {"n", 3}, {"y", "c1"}, {"z", "nadie"}, {"w", "c2"}}}) {
    // Each round needs an empty history, or the second would find six events instead of three.
    fs::remove(perfil);
    escribir("music_selection.json", sel);
    const auto r = olmedrin({"applied", datos.ruta().string()});
    ASSERT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.salida, "");
    const Json d = leer();
    ASSERT_EQ(d["events"].size(), 3u);
    EXPECT_EQ(d["events"][0]["id"], "c2");
    EXPECT_EQ(d["events"][1]["id"], "c1");
    EXPECT_EQ(d["events"][2]["id"], "c2");
    EXPECT_EQ(d["events"][1]["kind"], "applied");
    EXPECT_EQ(d["events"][1]["weight"], 3.0);
    EXPECT_EQ(d["events"][1]["bpm"], analisis["bpm"]);
    EXPECT_EQ(d["events"][1]["tempo_stability"], analisis["tempo_stability"]);
    // The genre comes from the brief, since the candidate carries none.
    EXPECT_EQ(d["events"][1]["genres"], Json{"salsa"});
  }

  fs::remove(perfil);
  // Unlike a vote, `applied` needs the brief. Without it, it prints a line, records nothing and
  // still ends with status 0.
  fs::remove(datos / "music_brief.json");
  const auto r = olmedrin({"applied", datos.ruta().string()});
  EXPECT_EQ(r.codigo, 0);
  // `rfind` from position 0 tests the beginning of the text, which leaves the reason in brackets
  // open.
  EXPECT_EQ(r.salida.rfind("taste: no se pudo registrar applied (", 0), 0u) << r.salida;
  EXPECT_EQ(r.salida.back(), '\n');
  EXPECT_FALSE(fs::exists(perfil));
}

TEST_F(Programa, UsageAndFailures) {
  // Wrong counts of arguments, an unknown verb, an unknown vote and a verb in capitals all lead to
  // the same usage line.
  const std::vector<std::vector<std::string>> malos = {
      {}, {"otro"}, {"applied"}, {"applied", "a", "b"}, {"vote", "d", "id", "meh"}, {"vote", "d", "id"},
      {"forget"}, {"reset", "x"}, {"RESET"},
  };
  for (const auto& m : malos) {
    const auto r = olmedrin(m);
    EXPECT_EQ(r.codigo, 1) << m.size();
    EXPECT_EQ(r.salida, "uso: olmedrin applied <dir> | vote <dir> <id> <liked|disliked|none> | forget <id> | reset\n");
  }
  // A wrong command line must end before the data folder is created.
  EXPECT_FALSE(fs::exists(xdg / "caldovia"));

  // Data files that are not objects, or not UTF-8.
  datos.escribir("music_selection.json", "{}");
  datos.escribir("music_candidates.json", "{}");
  // A brief that exists but cannot be used is an error with status 1, whereas a missing one, in
  // the test above, ends with 0.
  for (const char* brief : {"[]", "{\"language\": \"\xff\"}"}) {
    datos.escribir("music_brief.json", brief);
    const auto r = olmedrin({"applied", datos.ruta().string()});
    EXPECT_EQ(r.codigo, 1) << brief;
    EXPECT_EQ(r.salida, "");
    // The prefix is written by the last catch in `main`, which sends the reason to standard error
    // and leaves standard output empty.
    EXPECT_EQ(r.error.rfind("olmedrin: ", 0), 0u) << r.error;
  }
  // A good brief is put back so that the next failure can come from the links alone.
  datos.escribir("music_brief.json", "{}");
  datos.escribir("music_links.json", R"({"links": [3]})");
  auto r = vote("a", "liked");
  EXPECT_EQ(r.codigo, 1);
  // The message has to name the file at fault, since a vote reads several.
  EXPECT_NE(r.error.find("music_links.json"), std::string::npos) << r.error;
  EXPECT_FALSE(fs::exists(perfil));
}

TEST_F(Programa, AnUnreadableProfileStopsTheWritersUntilReset) {
  // The data files are all valid, so the profile is the one thing that can stop the commands.
  escribir("music_brief.json", Json::object());
  escribir("music_links.json", Json{{"links", {{{"id", "a"}}}}});
  escribir("music_candidates.json", Json{{"candidates", {{{"id", "a"}}}}});
  escribir("music_selection.json", Json{{"approved", {"a"}}});
  // Cut off midway, as a half-written file would be.
  const std::string roto = R"({"version": 1, "events": [{"kind": "liked")";
  xdg.escribir("caldovia/taste_profile.json", roto);
  const std::string mensaje = "taste: perfil ilegible (" + perfil.string() + ")\n";
  // Even "none" and `forget`, which would just remove things, must stop: saving after an empty
  // load would wipe out the old text.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"vote", datos.ruta().string(), "a", "liked"}, {"vote", datos.ruta().string(), "a", "none"},
           {"applied", datos.ruta().string()}, {"forget", "a"}}) {
    const auto r = olmedrin(args);
    EXPECT_EQ(r.codigo, 1) << args[0];
    EXPECT_EQ(r.salida, mensaje);
    EXPECT_EQ(bytes(perfil), roto);
  }
  const auto r = olmedrin({"reset"});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(bytes(perfil.string() + ".ilegible"), roto);
  EXPECT_EQ(bytes(perfil), R"({"version": 1, "events": [], "votes": {}})");
  // After the reset the same vote that was refused goes through.
  EXPECT_EQ(vote("a", "liked").codigo, 0);
}

// The profile as a FIFO, a link to /dev/zero, a file past its bound, of the wrong types or with a
// version that is not a number: every writer stops within 5 s with its line and leaves it as it
// was; a reset keeps it, as it was, beside the fresh one.
TEST_F(Programa, HostileProfilesAreAnsweredAtOnceAndKept) {
  escribir("music_brief.json", Json::object());
  escribir("music_links.json", Json{{"links", {{{"id", "a"}}}}});
  escribir("music_candidates.json", Json{{"candidates", {{{"id", "a"}}}}});
  escribir("music_selection.json", Json{{"approved", {"a"}}});
  // A name for the trace and the action that places the profile. The action runs inside the loop,
  // since each reset replaces the file.
  struct Caso {
    const char* nombre;
    std::function<void()> poner;
  };
  std::vector<Caso> casos;
  // `f` is copied into the lambda because `h` ends with each turn, long before the lambda runs;
  // the fixture's members outlive it, so a reference is enough for them.
  for (const auto& h : prueba::hostiles()) casos.push_back({h.nombre, [&, f = h.forma] { prueba::poner(perfil, f); }});
  casos.push_back({"tipos", [&] { xdg.escribir("caldovia/taste_profile.json", R"({"version": 1, "events": {}})"); }});
  // NaN is not valid JSON, though some writers produce it.
  casos.push_back({"no finitos", [&] { xdg.escribir("caldovia/taste_profile.json", R"({"version": NaN, "events": []})"); }});
  const std::string mensaje = "taste: perfil ilegible (" + perfil.string() + ")\n";
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    fs::remove(perfil.string() + ".ilegible");
    k.poner();
    // `bytes` cannot be used here: opening a FIFO with no writer blocks, and /dev/zero has no end.
    const std::string antes = prueba::huella(perfil);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"vote", datos.ruta().string(), "a", "liked"}, {"applied", datos.ruta().string()}, {"forget", "a"}}) {
      // A steady clock, so that a change of the system time cannot distort the measure, which
      // includes starting the process.
      const auto t0 = std::chrono::steady_clock::now();
      const auto r = olmedrin(args);
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0) << args[0];
      EXPECT_EQ(r.codigo, 1) << args[0];
      EXPECT_EQ(r.salida, mensaje);
      EXPECT_EQ(prueba::huella(perfil), antes);
    }
    EXPECT_EQ(olmedrin({"reset"}).codigo, 0);
    // The copy must have the same fingerprint as the profile before, so the reset may not replace
    // it with something read from it.
    EXPECT_EQ(prueba::huella(perfil.string() + ".ilegible"), antes);
    EXPECT_EQ(bytes(perfil), R"({"version": 1, "events": [], "votes": {}})");
  }
}

// Twenty processes vote while this one records fifty batches in the same file. Each change loads,
// alters and saves the whole profile, so without exclusion between processes a writer would save
// over another's change.
TEST_F(Programa, VotesBesideARecordingProcessAreAllKept) {
  Json links = Json::array();
  for (int i = 0; i < 20; ++i) links.push_back(Json{{"id", "v" + std::to_string(i)}});
  escribir("music_links.json", Json{{"links", links}});
  // Starts at -1 so that a vote that never finished cannot pass for a success. Each thread writes
  // its own element, so no lock is needed.
  std::vector<int> codigos(20, -1);
  std::vector<std::thread> hilos;
  // `i` is captured by value, because the loop goes on changing it while the threads run.
  for (int i = 0; i < 20; ++i)
    hilos.emplace_back([&, i] { codigos[i] = vote("v" + std::to_string(i), "liked").codigo; });
  // Each batch holds the same id twice, and both events must be kept.
  for (int b = 0; b < 50; ++b)
    olmedrin::record_shown(Json::array({Json{{"id", "b" + std::to_string(b)}}, Json{{"id", "b" + std::to_string(b)}}}),
                           Json::object(), perfil);
  // The threads must have ended before their codes and the finished profile are read.
  for (auto& h : hilos) h.join();
  EXPECT_EQ(codigos, std::vector<int>(20, 0));
  const Json d = leer();
  EXPECT_EQ(d["votes"].size(), 20u);
  std::map<std::string, int> vistos;
  for (const Json& ev : d["events"]) ++vistos[ev["kind"].get<std::string>() + ":" + ev["id"].get<std::string>()];
  // 20 likes and 50 recorded ids make 70 different keys. This is checked before the loops below,
  // as looking up a missing key would add it.
  EXPECT_EQ(vistos.size(), 70u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(vistos["liked:v" + std::to_string(i)], 1);
  // In all 20 + 50 × 2 = 120 events, none lost and none doubled.
  for (int b = 0; b < 50; ++b) EXPECT_EQ(vistos["shown:b" + std::to_string(b)], 2);
}

}  // namespace
