// Invisible cuts between shots of one take, on a fake per-second profiler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>

#include "perfilador_falso.h"
#include "tramonte/ensamblado.h"

namespace tramonte {
namespace {

using tramonte_prueba::PerfiladorFalso;
using tramonte_prueba::salida_de;

// An infinite max_fusion stands for no length cap, so fusion then depends on the gap itself: 3 to
// 8 fuses when it is clean, but not when one shot is marked as drone.
constexpr double kSinTope = std::numeric_limits<double>::infinity();

Json clip(const std::string& v, std::vector<Json> segs, Json extra = Json::object()) {
  Json c = {{"video_file", v}, {"segments", segs}};
  // Extra keys are copied last, so they can add to the two base fields or replace them.
  for (auto& [k, x] : extra.items()) c[k] = x;
  return c;
}
Json seg(double a, double b, Json extra = Json::object()) {
  Json s = {{"start", a}, {"end", b}};
  for (auto& [k, x] : extra.items()) s[k] = x;
  return s;
}

std::string tramos(const Json& clips) {
  std::ostringstream o;
  for (const Json& c : clips) {
    o << "[";
    for (const Json& s : c["segments"]) {
      o << s["start"].get<double>() << "-" << s["end"].get<double>();
      // The first element of separado names the side that was moved: "start" when the later shot
      // begins later, "end" when the earlier shot loses its tail.
      if (s.contains("separado")) o << "(" << s["separado"][0].get<std::string>() << ")";
      o << " ";
    }
    o << "]";
  }
  return o.str();
}

struct Caso {
  const char* nombre;
  Json clips;
  // Longest fused shot allowed, in seconds and inclusive: 0-3 and 5-8 still fuse under a cap of 8.
  double max_fusion;
  std::string esperado;
  std::vector<long long> cuentas;  // fused, separated, trimmed, unfixable
};

// The outcomes are tried in order. A 0.5 s gap from 3 to 3.5 fuses if the result fits the cap;
// otherwise the later start moves to 3 + 1.5 = 4.5. If that would use up the later shot, as with
// 4.5-5.5 after 0-4, the earlier tail is cut to 4.5 - 1.5 = 3. When neither side has room, both
// stay and the pair counts as unfixable.
TEST(CortesInvisibles, FuseSeparateTrimOrLeave) {
  const std::string v = "/v/a.mp4";
  const std::vector<Caso> casos = {
      {"fuse across clips", Json::array({clip(v, {seg(0, 3)}), clip(v, {seg(3.5, 6)})}), 25, "[0-6 ][]", {1, 0, 0, 0}},
      {"gap 1.5 is seen", Json::array({clip(v, {seg(0, 3), seg(4.5, 8)})}), 3, "[0-3 4.5-8 ]", {0, 0, 0, 0}},
      {"fused length equal to the cap", Json::array({clip(v, {seg(0, 3), seg(5, 8)})}), 8, "[0-8 ]", {1, 0, 0, 0}},
      {"two pieces never fuse under a cap", Json::array({clip(v, {seg(0, 3, {{"pieza", true}}), seg(3.5, 6.5, {{"pieza", true}})})}),
       25, "[0-3 4.5-6.5(start) ]", {0, 1, 0, 0}},
      {"a moment caps at 4", Json::array({clip(v, {seg(0, 3, {{"momento", true}}), seg(3.5, 6)})}), 25, "[0-3 4.5-6(start) ]", {0, 1, 0, 0}},
      {"trim the tail", Json::array({clip(v, {seg(0, 4), seg(4.5, 5.5)})}), 2, "[0-3(end) 4.5-5.5 ]", {0, 0, 1, 0}},
      {"no margin", Json::array({clip(v, {seg(0, 1.5), seg(2, 3)})}), 2, "[0-1.5 2-3 ]", {0, 0, 0, 1}},
      {"three fuse into one", Json::array({clip(v, {seg(0, 2), seg(2.5, 4), seg(4.5, 6)})}), 25, "[0-6 ]", {2, 0, 0, 0}},
      {"a fallen clip between makes a pair",
       Json::array({clip(v, {seg(0, 3)}), clip(v, {seg(3.2, 3.4)}, {{"_cae", true}}), clip(v, {seg(3.5, 6)})}), 25,
       "[0-6 ][3.2-3.4 ][]", {1, 0, 0, 0}},
      {"without cap a clean gap of any length fuses", Json::array({clip(v, {seg(0, 3), seg(8, 10)})}), kSinTope, "[0-10 ]", {1, 0, 0, 0}},
      {"without cap a drone never bridges", Json::array({clip(v, {seg(0, 3, {{"drone", true}}), seg(8, 10)})}), kSinTope,
       "[0-3 8-10 ]", {0, 0, 0, 0}},
  };
  for (const auto& c : casos) {
    PerfiladorFalso f;
    f.bueno(v, 20);
    // The table is const and the cuts are applied in place, so each case works on its own copy.
    Json clips = c.clips;
    // Only pares is handed to the function, yet its changes are read back through clips, so clips
    // must outlive pares and keep its shape until the call ends.
    auto pares = pares_por_archivo(clips);
    Cuentas k;
    salida_de([&] { k = _cortes_invisibles(pares, 1.0, c.max_fusion, nullptr, f.medidas()); });
    EXPECT_EQ(tramos(clips), c.esperado) << c.nombre;
    EXPECT_EQ((std::vector<long long>{k.fundidos, k.separados, k.recortados, k.no_pudo}), c.cuentas) << c.nombre;
  }
}

TEST(CortesInvisibles, TheMiddleAndTheFusedWindowAreJudged) {
  const std::string v = "/v/a.mp4";
  PerfiladorFalso f;
  f.bueno(v, 20);
  // The bad second fills the gap exactly while both shots stay good, so a refusal can only come
  // from judging the middle.
  f.malo(v, 3, 4);  // a blurred middle of one second
  Json clips = Json::array({clip(v, {seg(0, 3), seg(4, 8)})});
  auto pares = pares_por_archivo(clips);
  std::string log = salida_de([&] { _cortes_invisibles(pares, 1.0, 25, nullptr, f.medidas()); });
  // The gap is 1.0 s, so the start moves only the missing half second, to 3 + 1.5 = 4.5.
  EXPECT_EQ(tramos(clips), "[0-3 4.5-8(start) ]");
  EXPECT_EQ(log, "  [Plan] Corte invisible: 0 par(es) fundidos en uno, 1 separados por el arranque, 0 por la cola, 0 sin margen\n");

  // A fused window that the gate refuses is not made.
  PerfiladorFalso g;
  g.bueno(v, 20);
  Json otros = Json::array({clip(v, {seg(0, 3), seg(3.5, 8)})});
  auto p2 = pares_por_archivo(otros);
  // Profiles are good everywhere here, which leaves this gate as the one reason not to fuse.
  const VentanaOk nunca = [](const std::string&, double, double) { return false; };
  salida_de([&] { _cortes_invisibles(p2, 1.0, 25, nunca, g.medidas()); });
  EXPECT_EQ(tramos(otros), "[0-3 4.5-8(start) ]");
}

// The five seconds from 3 to 8 are measured as three windows of 5/3 s, and one bad window is
// enough to reject the gap.
TEST(CortesInvisibles, AGapWithoutCapIsJudgedInStretches) {
  PerfiladorFalso f;
  f.bueno("v", 20);
  EXPECT_TRUE(_hueco_limpio("v", 3, 8, f.medidas()));
  const auto ll = f.llamadas();
  // An assertion that stops the test, because ll[0] is read next.
  ASSERT_EQ(ll.size(), 3u);
  EXPECT_NEAR(std::get<2>(ll[0]) - std::get<1>(ll[0]), 5.0 / 3, 1e-9);
  f.malo("v", 6, 7);
  EXPECT_FALSE(_hueco_limpio("v", 3, 8, f.medidas()));
  // A gap of zero length has nothing to measure and counts as clean.
  EXPECT_TRUE(_hueco_limpio("v", 3, 3, f.medidas()));
}

// Several files, their lists of different lengths; one file's profiler throws.
Json proyecto() {
  Json clips = Json::array();
  for (int k = 0; k < 12; ++k) {
    const std::string v = "/v/f" + std::to_string(k) + ".mp4";
    std::vector<Json> segs;
    // File k gets k % 5 + 1 shots, one every 4 s, lasting 3, 3.4 or 3.8 s by k % 3. The gaps are
    // therefore 1.0, 0.6 or 0.2 s, all close enough to need treatment.
    for (int i = 0; i <= k % 5; ++i) segs.push_back(seg(i * 4.0, i * 4.0 + 3.0 + (k % 3) * 0.4));
    clips.push_back(clip(v, segs));
  }
  return clips;
}

TEST(CortesInvisibles, SameResultWithOneAndEightWorkersAndAFailingFileOnlyLosesItsFusions) {
  PerfiladorFalso f;
  for (int k = 0; k < 12; ++k) f.bueno("/v/f" + std::to_string(k) + ".mp4", 40);
  f.malo("/v/f4.mp4", 3, 4);
  // Measuring this file throws. The failure must cost it the fusions without stopping the other
  // files.
  f.rotos = {"/v/f9.mp4"};
  Json uno = proyecto(), ocho = proyecto();
  auto p1 = pares_por_archivo(uno);
  auto p8 = pares_por_archivo(ocho);
  Cuentas k1, k8;
  const std::string log = salida_de([&] { k1 = _cortes_invisibles(p1, 1.0, 25, nullptr, f.medidas(1)); });
  salida_de([&] { k8 = _cortes_invisibles(p8, 1.0, 25, nullptr, f.medidas(8)); });
  // Compares the whole documents, so the separado marks must match as well as the times.
  EXPECT_EQ(uno, ocho);
  EXPECT_EQ((std::vector<long long>{k1.fundidos, k1.separados, k1.recortados, k1.no_pudo}),
            (std::vector<long long>{k8.fundidos, k8.separados, k8.recortados, k8.no_pudo}));
  // f9 (an unreadable file) is separated, not fused; f4 (same layout, readable) fuses.
  EXPECT_EQ(tramos(Json::array({uno[9]})), "[0-3 4.5-7(start) 8.5-11(start) 12.5-15(start) 16.5-19(start) ]");
  // The first gap, 3.4-4, falls in the bad second, so the next shot starts at 3.4 + 1.5 = 4.9. The
  // remaining gaps are clean and fuse up to 19.4, a length of 14.5 under the cap of 25.
  EXPECT_EQ(tramos(Json::array({uno[4]})), "[0-3.4 4.9-19.4(start) ]");
  EXPECT_NE(log.find("  [Plan] f9.mp4: ventana sin medir (lectura fallida)\n"), std::string::npos);
  // First and last match coincide, so the file is reported once although it has four gaps to
  // judge.
  EXPECT_EQ(log.find("f9.mp4"), log.rfind("f9.mp4"));
}

TEST(CortesInvisibles, DebugLinesWithAnyValue) {
  // Even "0" turns the lines on: being set is what counts, not the value.
  setenv("RUVO_DEBUG_CORTES", "0", 1);
  PerfiladorFalso f;
  f.bueno("/v/t.mp4", 20);
  Json clips = Json::array({clip("/v/t.mp4", {seg(0, 3), seg(3.5, 6)})});
  auto pares = pares_por_archivo(clips);
  const std::string log = salida_de([&] { _cortes_invisibles(pares, 1.0, 25, nullptr, f.medidas()); });
  // The environment belongs to the whole process, so it is restored before other tests run.
  unsetenv("RUVO_DEBUG_CORTES");
  EXPECT_EQ(log, "    [fundido] t 0.00-3.00 + 3.50-6.00\n"
                 "  [Plan] Corte invisible: 1 par(es) fundidos en uno, 0 separados por el arranque, 0 por la cola, 0 sin margen\n");
  Json vacio = Json::array();
  auto nada = pares_por_archivo(vacio);
  // With no pairs even the summary line is left out.
  EXPECT_EQ(salida_de([&] { _cortes_invisibles(nada, 1.0, 25, nullptr, f.medidas()); }), "");
}

}  // namespace
}  // namespace tramonte

namespace tramonte {
namespace {

// The second shot of a.mp4 has no end. That error is not absorbed like a failed measurement: it
// reaches the caller, but only once b.mp4 has been processed, even with two workers.
TEST(CortesInvisibles, AMalformedShotReachesTheCallerAfterTheOtherFiles) {
  PerfiladorFalso f;
  f.bueno("/v/a.mp4", 20);
  f.bueno("/v/b.mp4", 20);
  Json clips = Json::array({clip("/v/a.mp4", {seg(0, 3), {{"start", 3.5}}}), clip("/v/b.mp4", {seg(0, 3), seg(3.5, 6)})});
  auto pares = pares_por_archivo(clips);
  std::string log;
  EXPECT_ANY_THROW(log = salida_de([&] { _cortes_invisibles(pares, 1.0, 25, nullptr, f.medidas(2)); }));
  // Only the second clip is printed, since tramos reads "end" from a const Json, where a missing
  // key is undefined behaviour.
  EXPECT_EQ(tramos(Json::array({clips[1]})), "[0-6 ]");
}

}  // namespace
}  // namespace tramonte
