// The edit log: what each proposed shot became in the saved cut, the lines and the state written,
// once per saved state, and the appender shared by every writer of the log.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "marnepo/marnepo.h"
#include "plataforma/subproceso.h"
#include "prproj_prueba.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "tramonte/tramonte.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prproj_prueba::leer;
using marnepo::Item;
using marnepo::Pista;
using marnepo::Toma;
using prproj_prueba::Secuencia;

// The plan file's modification time and the frozen clock both sit on this second, which is
// 2023-11-14T22:13:20 in UTC. Project save times are given as offsets from it.
const double T0 = 1700000000.0;

// The plan as the plan builder writes its timeline entries.
Json plan_de(const std::vector<std::tuple<std::string, double, double>>& tomas) {
  // Starting from an explicit empty array makes plan_de({}) write "timeline": [] and not null,
  // which the empty timeline case relies on.
  Json tl = Json::array();
  long long n = 0;
  for (const auto& [v, a, b] : tomas)
    tl.push_back(tramonte::entrada_timeline(++n, Json{{"video_file", v}, {"scene_type", "general"}}, Json{{"start", a}, {"end", b}},
                                            Json::object()));
  return Json{{"version", 2}, {"timeline", tl}};
}

TEST(Diff, EdgesAgainstTheTolerances) {
  struct Caso {
    double s, e, in, out;
    std::string accion;
    double di, df;
  };
  // Edges that both stay within 0.15 are accepted. Past that, the change in length decides:
  // 10.0-14.0 to 10.0-14.25 grows by 0.25 and is still a move, while 14.4 grows by 0.4 and is an
  // extension. The exact 0.3 case runs from 0.2 to 0.5 because that subtraction yields 0.3 in
  // doubles, which 14.3 - 14.0 does not.
  const std::vector<Caso> casos = {
      {10.0, 14.0, 9.9, 14.12, "aceptado", -0.1, 0.12},
      {0.0, 4.0, 0.15, 4.0, "aceptado", 0.15, 0.0},   // SAME itself is unchanged
      {0.0, 0.2, 0.0, 0.5, "movido", 0.0, 0.3},       // a length change of exactly MOVED is a move
      {10.0, 14.0, 10.5, 14.5, "movido", 0.5, 0.5},
      {10.0, 14.0, 10.0, 14.25, "movido", 0.0, 0.25},
      {10.0, 14.0, 10.0, 14.4, "extendido", 0.0, 0.4},
      {10.0, 14.0, 10.0, 13.6, "acortado", 0.0, -0.4},
      {10.0, 14.0, 9.0, 14.0, "extendido", -1.0, 0.0},
  };
  for (const auto& c : casos) {
    const auto ev = marnepo::diff({{"/f/A001.MP4", c.s, c.e}}, {{"A001 [cam_1]", c.in, c.out}}, {});
    // One event means the matched clip is not listed again as added. The assertion has to stop the
    // test here, since the lines below index ev[0].
    ASSERT_EQ(ev.size(), 1u);
    const std::string donde = std::to_string(c.in) + "-" + std::to_string(c.out);
    EXPECT_EQ(ev[0]["accion"], c.accion) << donde;
    // Exact equality holds only because diff rounds its deltas: in doubles 9.9 - 10.0 is
    // -0.09999999999999964, not -0.1.
    EXPECT_EQ(ev[0]["delta_inicio"].get<double>(), c.di) << donde;
    EXPECT_EQ(ev[0]["delta_fin"].get<double>(), c.df) << donde;
    EXPECT_EQ(ev[0]["usuario"], Json::array({herramientas::redondear(c.in, 3), herramientas::redondear(c.out, 3)}));
  }
}

// Shots are reported first, in plan order, followed by the V1 clips that no shot took, in track
// order. V2 clips serve to mark a shot as rejected and are not reported as added, so the V2 copy
// of B has no event of its own.
TEST(Diff, WhichClipAShotBecomes) {
  const std::vector<Toma> plan = {{"/f/A.MP4", 0.0, 4.0}, {"/f/A.MP4", 4.0, 8.0}, {"/f/B.MP4", 1.0, 2.0}, {"/f/C.MP4", 5.0, 6.0}};
  // A and A joined into one clip; B still on V1 but also on V2; C only touches its clip.
  const Pista v1 = {{"A [cam_1]", 0.0, 8.0}, {"B [cam_1]", 1.0, 2.0}, {"C [cam_2]", 6.0, 7.0}, {"X [cam_2]", 1.0, 2.0}};
  // This overlaps the planned B (1.0-2.0) for half a second, from 1.5 to 2.0. That is enough to
  // reject the shot even though V1 holds it with exact edges, and the V1 copy, left without a
  // shot, then shows up as added.
  const Pista v2 = {{"B [calidad:borroso]", 1.5, 3.0}};
  const auto ev = marnepo::diff(plan, v1, v2);
  std::vector<std::string> acciones;
  for (const auto& e : ev) acciones.push_back(e["accion"].get<std::string>() + " " + e["video_file"].get<std::string>());
  // The joined A clip 0.0-8.0 answers both shots: the first gains 4 s at its end, the second 4 s
  // at its start. C is planned at 5.0-6.0 and its clip starts at 6.0, so the overlap is zero; the
  // shot counts as deleted and the clip as added.
  EXPECT_EQ(acciones, (std::vector<std::string>{"extendido /f/A.MP4", "extendido /f/A.MP4", "rechazado /f/B.MP4",
                                                 "borrado /f/C.MP4", "agregado B [cam_1]", "agregado C [cam_2]",
                                                 "agregado X [cam_2]"}));
  // The dump fixes the order of the keys as well as the values. Without a matched clip there are
  // no delta fields, and the absent side is null rather than missing.
  EXPECT_EQ(ev[2].dump(), R"({"accion":"rechazado","video_file":"/f/B.MP4","plan":[1.0,2.0],"usuario":null})");
  EXPECT_EQ(ev[6].dump(), R"({"accion":"agregado","video_file":"X [cam_2]","plan":null,"usuario":[1.0,2.0]})");
  // The first of two equal overlaps wins; an item already matched is still a candidate.
  const auto dos = marnepo::diff({{"/f/A.MP4", 1.0, 3.0}}, {{"A", 0.0, 2.0}, {"A", 2.0, 4.0}}, {});
  // Shot 1.0-3.0 shares exactly one second with each clip, 1.0-2.0 and 2.0-3.0. The earlier clip
  // in the track is taken and the other is reported as added.
  EXPECT_EQ(dos[0]["usuario"], Json::array({0.0, 2.0}));
  EXPECT_EQ(dos[1]["usuario"], Json::array({2.0, 4.0}));
}

// The result is a pair: the track that best fits the plan, and the track right after it in the
// list, which plays the part of V2. Either is empty when there is nothing to return.
TEST(PickTracks, ExactEdgesDecideAndTiesGoLater) {
  const std::vector<Toma> plan = {{"/f/A.MP4", 0.0, 4.0}, {"/f/B.MP4", 10.0, 12.0}};
  // Only B keeps its planned edges here, as A ends a second early. In the next track both shots
  // lie within 0.1 s of the plan, so that one must win although it comes later.
  const Pista vieja = {{"A [cam_1]", 0.0, 3.0}, {"B [cam_1]", 10.0, 12.0}};  // an older cut of the same files
  const Pista corte = {{"A [cam_1]", 0.1, 4.1}, {"B [cam_1]", 9.9, 12.0}};
  const Pista arriba = {{"C", 0.0, 1.0}};
  EXPECT_EQ(marnepo::_pick_tracks({vieja, arriba, corte, arriba}, plan), std::make_pair(corte, arriba));
  EXPECT_EQ(marnepo::_pick_tracks({vieja, corte}, plan), std::make_pair(corte, Pista{}));
  // The position of the winner shows through the second member: the first copy would bring arriba
  // with it, the last one has no track after it.
  EXPECT_EQ(marnepo::_pick_tracks({corte, arriba, corte}, plan), std::make_pair(corte, Pista{}));
  // Tracks that match no shot are not chosen as a last resort, so the caller gets two empty tracks
  // and has nothing to compare.
  EXPECT_EQ(marnepo::_pick_tracks({arriba, {}}, plan), std::make_pair(Pista{}, Pista{}));
  EXPECT_EQ(marnepo::_pick_tracks({}, plan), std::make_pair(Pista{}, Pista{}));
  EXPECT_EQ(marnepo::_pick_tracks({corte}, {}), std::make_pair(Pista{}, Pista{}));
  EXPECT_EQ(marnepo::_overlap(0, 2, 2, 3), 0.0);
  // The overlap is not clamped at zero: for separate ranges it is minus the gap between them, here
  // 1 - 2. Callers therefore have to ask for a value above zero.
  EXPECT_EQ(marnepo::_overlap(0, 1, 2, 3), -1.0);
}

// <c>/ev/Boda/Caldovia holds the plan; the user's project is saved beside the footage folder.
class Registro : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data());
    // The clock replacement is global to the process, so TearDown has to undo it or later tests
    // would run with the time frozen. It fixes the "ts" field of the log lines.
    marnepo::usar_reloj([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
  }
  void TearDown() override { marnepo::usar_reloj({}); }
  fs::path footage() const { return c_ / "ev" / "Boda"; }
  fs::path data() const { return footage() / "Caldovia"; }
  std::string video(const std::string& n) const { return (footage() / n).string(); }
  // Writing the file stamps it with the present time, so the date is set back to T0 afterwards.
  // Calling this again in a test keeps the plan older than a project saved at a positive offset.
  void plan(const Json& p) {
    herramientas::escribir_json(data() / "edit_plan.json", p, herramientas::kFormaIndent2);
    prproj_prueba::fecha(data() / "edit_plan.json", T0);
  }
  // `t` counts seconds after the plan was saved and must be above zero for the project to be
  // logged.
  void guardar(const fs::path& p, const std::vector<Secuencia>& s, double t) {
    prproj_prueba::escribir(p, s, {video("A001.MP4")}, T0 + t);
  }
  // Returns the number of events logged and, if asked, what was printed. A throw would leave the
  // stdout capture open, so tests that expect one call ensure_marnepo directly.
  long long registrar(std::string* salida = nullptr) {
    testing::internal::CaptureStdout();
    const long long n = marnepo::ensure_marnepo(data());
    const std::string s = testing::internal::GetCapturedStdout();
    if (salida) *salida = s;
    return n;
  }
  // The log's timestamp is in local time, so the zone is pinned to make the expected text the same
  // on any machine.
  prueba::Entorno tz_{"TZ", "UTC"};
  prueba::Carpeta c_;
};

TEST_F(Registro, TheLogLinesAndTheStateAsWritten) {
  ::tzset();
  plan(plan_de({{video("A001.MP4"), 10.0, 14.0}, {video("B002.MP4"), 20.0, 25.0}, {video("C003.MP4"), 30.0, 33.0},
                {video("A001.MP4"), 40.0, 44.0}}));
  const fs::path p = c_ / "ev" / "Edición" / "Ñandú edición.prproj";
  guardar(p,
          {{"Historial", {{{"A001 [cam_1]", 10.0, 13.0}}}},
           {"Corte",
            {{{"A001 [cam_1]", 9.9, 14.12}, {"A001 [cam_1]", 40.5, 44.5}, {"D004 [cam_2]", 1.0, 2.0}},
             {{"B002 [calidad:movido]", 20.5, 25.0}}}}},
          10.5);
  std::string salida;
  // The older sequence ends its only clip at 13.0 and loses to the cut. There the first A001 is
  // accepted, B002 is rejected through V2, C003 has no clip, the second A001 moved by 0.5 s and
  // D004 is new: five events.
  EXPECT_EQ(registrar(&salida), 5);
  EXPECT_EQ(salida,
            "  [Zudov] 5 marca(s) del usuario registradas ({'aceptado': 1, 'rechazado': 1, 'borrado': 1, 'movido': 1, "
            "'agregado': 1}) → marnepo.jsonl\n");
  // Common end of each line: the frozen clock and the project's file name without its folder. The
  // state below holds the full path instead.
  const std::string cola = R"(, "ts": "2023-11-14T22:13:20", "prproj": "Ñandú edición.prproj"})";
  EXPECT_EQ(leer(data() / "marnepo.jsonl"),
            R"({"accion": "aceptado", "video_file": ")" + video("A001.MP4") +
                R"(", "plan": [10.0, 14.0], "usuario": [9.9, 14.12], "delta_inicio": -0.1, "delta_fin": 0.12)" + cola + "\n" +
                R"({"accion": "rechazado", "video_file": ")" + video("B002.MP4") + R"(", "plan": [20.0, 25.0], "usuario": null)" +
                cola + "\n" + R"({"accion": "borrado", "video_file": ")" + video("C003.MP4") +
                R"(", "plan": [30.0, 33.0], "usuario": null)" + cola + "\n" + R"({"accion": "movido", "video_file": ")" +
                video("A001.MP4") + R"(", "plan": [40.0, 44.0], "usuario": [40.5, 44.5], "delta_inicio": 0.5, "delta_fin": 0.5)" +
                cola + "\n" + R"({"accion": "agregado", "video_file": "D004 [cam_2]", "plan": null, "usuario": [1.0, 2.0])" +
                cola + "\n");
  // The project was saved at T0 + 10.5 and the state says 1700000010: fractions of a second are
  // dropped from the key.
  EXPECT_EQ(leer(data() / "marnepo_state.json"),
            "{\n  \"last\": \"" + (c_ / "ev").string() + "/Edici\\u00f3n/\\u00d1and\\u00fa edici\\u00f3n.prproj@1700000010\"\n}");
}

TEST_F(Registro, OncePerSavedStateOfTheProject) {
  plan(plan_de({{video("A001.MP4"), 0.0, 2.0}, {video("A001.MP4"), 3.0, 5.0}, {video("A001.MP4"), 6.0, 8.0},
                {video("B002.MP4"), 1.0, 2.0}}));
  const fs::path p = footage() / "boda.prproj";
  const std::vector<Secuencia> s = {{"Corte", {{{"A001 [cam_1]", 0.0, 2.0}, {"A001 [cam_1]", 3.0, 5.0}, {"A001 [cam_1]", 6.0, 8.0}}}}};
  guardar(p, s, 20.2);
  std::string salida;
  EXPECT_EQ(registrar(&salida), 4);
  EXPECT_EQ(salida, "  [Zudov] 4 marca(s) del usuario registradas ({'aceptado': 3, 'borrado': 1}) → marnepo.jsonl\n");
  // 20.2 and 20.9 both reduce to the key @1700000020, so the project counts as already logged and
  // nothing is printed. At 21.0 the key changes and all four events are logged again.
  prproj_prueba::fecha(p, T0 + 20.9);  // saved again within the same second
  EXPECT_EQ(registrar(&salida), 0);
  EXPECT_EQ(salida, "");
  prproj_prueba::fecha(p, T0 + 21.0);
  EXPECT_EQ(registrar(), 4);
  std::istringstream lineas(leer(data() / "marnepo.jsonl"));
  std::string l;
  int n = 0;
  while (std::getline(lineas, l)) ++n;
  // Two loggings of four events each: the log is appended to, and events of an earlier save are
  // neither replaced nor merged.
  EXPECT_EQ(n, 8);
  EXPECT_EQ(leer(data() / "marnepo_state.json"), "{\n  \"last\": \"" + p.string() + "@1700000021\"\n}");
}

TEST_F(Registro, NothingToLogWritesNothing) {
  const fs::path p = footage() / "boda.prproj";
  guardar(p, {{"Corte", {{{"A001 [cam_1]", 0.0, 2.0}}}}}, 5);
  EXPECT_EQ(registrar(), 0);  // no plan
  plan(plan_de({}));
  EXPECT_EQ(registrar(), 0);  // an empty timeline: no track scores
  plan(plan_de({{video("Z.MP4"), 0.0, 2.0}}));
  EXPECT_EQ(registrar(), 0);  // no track meets the plan
  // Equal times are not enough: the project has to be strictly newer than the plan. The plan
  // written next would otherwise match its clip and be logged.
  prproj_prueba::fecha(p, T0);
  plan(plan_de({{video("A001.MP4"), 0.0, 2.0}}));
  EXPECT_EQ(registrar(), 0);  // saved no later than the plan
  EXPECT_FALSE(fs::exists(data() / "marnepo.jsonl"));
  // No state is left behind either, so a save that gave nothing to log is not marked as done and
  // is looked at again on the next call.
  EXPECT_FALSE(fs::exists(data() / "marnepo_state.json"));
}

TEST_F(Registro, AnUnreadableStateIsReplaced) {
  plan(plan_de({{video("A001.MP4"), 0.0, 2.0}}));
  guardar(footage() / "boda.prproj", {{"Corte", {{{"A001 [cam_1]", 0.0, 2.0}}}}}, 5);
  std::ofstream(data() / "marnepo_state.json") << "{roto";
  std::string salida;
  // An unreadable state counts as no state: the step warns, logs the project and writes a new
  // state. The second call returning 0 shows that the new one is read back.
  EXPECT_EQ(registrar(&salida), 1);
  EXPECT_NE(salida.find("marnepo_state.json no se lee"), std::string::npos) << salida;
  EXPECT_EQ(herramientas::leer_json(data() / "marnepo_state.json")["last"], (footage() / "boda.prproj").string() + "@1700000005");
  EXPECT_EQ(registrar(), 0);
}

TEST_F(Registro, ABrokenPlanOrProjectFailsTheStep) {
  guardar(footage() / "boda.prproj", {{"Corte", {{{"A001 [cam_1]", 0.0, 2.0}}}}}, 5);
  // Three ways to be unusable: text that is not JSON, JSON whose top level is not an object, and a
  // timeline entry without its in and out points.
  for (const std::string& texto : {std::string("{roto"), std::string("[]"), std::string(R"({"timeline": [{"video_file": "a"}]})")}) {
    std::ofstream(data() / "edit_plan.json") << texto;
    // Without this the plan would carry the present time, newer than the project at T0 + 5, and
    // the step would return 0 before failing on the plan.
    prproj_prueba::fecha(data() / "edit_plan.json", T0);
    EXPECT_ANY_THROW(marnepo::ensure_marnepo(data())) << texto;
  }
  plan(plan_de({{video("A001.MP4"), 0.0, 2.0}}));
  // The plan is readable by now, so the throw has to come from the project, whose in point is
  // written as the text "x".
  prproj_prueba::gzip(footage() / "boda.prproj", prproj_prueba::xml({{"C", {{{"A001", 0, 0, {}, "x", "1"}}}}}, {video("A001.MP4")}));
  prproj_prueba::fecha(footage() / "boda.prproj", T0 + 5);
  EXPECT_THROW(marnepo::ensure_marnepo(data()), std::runtime_error);
  // A failed step must not record the save as done, or the project would be skipped once it can be
  // read.
  EXPECT_FALSE(fs::exists(data() / "marnepo_state.json"));
}

// Reads the helper's error output until it says it has logged once ("listo"); false at its end or
// after 60 s.
bool hasta_listo(int fd) {
  // Text is gathered across reads because a pipe may deliver the word in two parts.
  std::string visto;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (visto.find("listo") == std::string::npos) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (resta.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check above, which alone decides
    // when to give up.
    if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
    char b[256];
    const ssize_t n = ::read(fd, b, sizeof b);
    // End of file means the helper closed its error output without reporting, so waiting longer
    // would be useless.
    if (n <= 0) return false;
    visto.append(b, static_cast<std::size_t>(n));
  }
  return true;
}

// Killed at any moment of logging over and over, the state file is the old one or the new one,
// whole, and every line of the log stands alone. Each round is killed after the helper's first
// logging, however long a loaded machine takes to start it.
TEST_F(Registro, KilledWhileLoggingLeavesWholeFiles) {
  plan(plan_de({{video("A001.MP4"), 0.0, 2.0}}));
  const fs::path p = footage() / "boda.prproj";
  guardar(p, {{"Corte", {{{"A001 [cam_1]", 0.0, 2.0}}}}}, 5);
  for (int k = 0; k < 6; ++k) {
    plataforma::OpcionesProceso o;
    o.capturar_salida = false;
    o.capturar_error = true;
    auto hijo = plataforma::Proceso::lanzar({MARNEPO_AYUDANTE, "estado", data().string(), p.string()}, o);
    ASSERT_TRUE(hasta_listo(hijo.fd_error())) << k;
    // The delay grows from 60 to 245 ms over the six rounds, so the kills land at different points
    // of the helper's loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * k));
    hijo.matar();
    ASSERT_TRUE(fs::exists(data() / "marnepo_state.json")) << k;
    // Parsing is itself the check: a half-written state would throw here.
    const Json estado = herramientas::cargar(leer(data() / "marnepo_state.json"));
    // The project and the save time the helper gave it (1700000000 and up, one more a round).
    const std::string ultimo = estado["last"].get<std::string>();
    ASSERT_EQ(ultimo.rfind(p.string() + "@", 0), 0u) << estado.dump();
    EXPECT_GE(std::stoll(ultimo.substr(p.string().size() + 1)), 1700000000LL) << estado.dump();
  }
  std::istringstream lineas(leer(data() / "marnepo.jsonl"));
  std::string l;
  int n = 0;
  while (std::getline(lineas, l)) {
    EXPECT_NO_THROW(herramientas::cargar(l)) << l;
    ++n;
  }
  // Each round logs at least one line before it is killed, which makes six. More than six shows
  // that some round was caught after its first logging.
  EXPECT_GT(n, 6);
}

TEST(Anexar, TwoProcessesAppendingAtOnceLoseNoLine) {
  prueba::Carpeta c;
  const fs::path log = c / "marnepo.jsonl";
  std::vector<plataforma::Proceso> ps;
  // Both helpers are started before either is waited for, so their appends can overlap.
  for (const char* quien : {"uno", "dos"}) ps.push_back(plataforma::Proceso::lanzar({MARNEPO_AYUDANTE, "anexar", log.string(), "500", quien}));
  for (auto& p : ps) EXPECT_EQ(p.esperar(), std::optional<int>(0));
  std::istringstream lineas(leer(log));
  std::string l;
  std::map<std::string, int> por;
  while (std::getline(lineas, l)) ++por[herramientas::cargar(l)["quien"].get<std::string>()];
  // Comparing the whole map catches lost lines and extra ones, while two lines mixed together
  // would already fail to parse above.
  EXPECT_EQ(por, (std::map<std::string, int>{{"dos", 500}, {"uno", 500}}));
}

TEST(Anexar, ShortWriteClosesTheLineAndFails) {
  prueba::Carpeta c;
  const fs::path log = c / "marnepo.jsonl";
  marnepo::anexar_lineas(log, {Json{{"accion", "fijado"}, {"ts", 1}}});
  // A file size limit makes the next write stop short.
  rlimit antes;
  ::getrlimit(RLIMIT_FSIZE, &antes);
  ::signal(SIGXFSZ, SIG_IGN);
  // Leaves room for 10 more bytes, and the record below is over 50, so its write is cut partway.
  // Only the soft limit is lowered, which lets the test raise it again. SIGXFSZ is ignored
  // meanwhile because its default action ends the process.
  const rlimit corto{fs::file_size(log) + 10, antes.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &corto);
  EXPECT_THROW(marnepo::anexar_lineas(log, {Json{{"accion", "controles"}, {"controles", std::string(50, 'c')}}}), fs::filesystem_error);
  ::setrlimit(RLIMIT_FSIZE, &antes);
  ::signal(SIGXFSZ, SIG_DFL);
  // This record must start on a line of its own. Joined to the cut one, it would be lost with it,
  // and `validas` would lack the entry with ts 2.
  marnepo::anexar_lineas(log, {Json{{"accion", "fijado"}, {"ts", 2}}});
  std::istringstream lineas(leer(log));
  std::string l;
  std::vector<std::string> validas;
  while (std::getline(lineas, l)) {
    try {
      // Dumping the parsed value again gives compact text, so the comparison does not depend on
      // the spacing used in the log.
      validas.push_back(herramientas::cargar(l).dump());
    } catch (const herramientas::ErrorJson&) {
    }
  }
  EXPECT_EQ(validas, (std::vector<std::string>{R"({"accion":"fijado","ts":1})", R"({"accion":"fijado","ts":2})"}));
}

}  // namespace
