// Every good part of a clip, on a fake per-second profiler.
#include <gtest/gtest.h>

#include <sstream>

#include "perfilador_falso.h"
#include "tramonte/ensamblado.h"

namespace tramonte {
namespace {

using tramonte_prueba::PerfiladorFalso;
using tramonte_prueba::salida_de;

// Flattens the result to one string so a whole case compares at once: "+a-b" for a good part,
// "xa-b:reason" for a rejected one, with "*" when the rejection carries its measured excess. "+0-4
// +6-10 x4-6:blurry* " is a good clip with two blurred seconds.
std::string texto_partes(const Partes& p) {
  std::ostringstream o;
  for (const auto& [a, b] : p.buenas) o << "+" << a << "-" << b << " ";
  for (const auto& r : p.resto) o << "x" << r.start << "-" << r.end << ":" << r.reason << (r.exceso.is_null() ? "" : "*") << " ";
  return o.str();
}

TEST(PartesUtiles, SecondBySecondGoodAndRejectedStretches) {
  struct Caso {
    const char* nombre;
    std::function<void(PerfiladorFalso&)> preparar;
    double ini, fin;
    std::string esperado;
  };
  // The minimum length passed below is 2 s. In the short run case, second 0 is sharp but only 1 s
  // long before the blur, so it is rejected as too short, with no excess to show. In the shake
  // case, adjacent bad seconds merge although their causes differ, and the run 5-7 keeps the first
  // cause.
  const std::vector<Caso> casos = {
      {"all good", [](PerfiladorFalso& f) { f.bueno("v", 10); }, 0, 10, "+0-10 "},
      {"bad middle", [](PerfiladorFalso& f) { f.bueno("v", 10); f.malo("v", 4, 6); }, 0, 10, "+0-4 +6-10 x4-6:blurry* "},
      {"short good run", [](PerfiladorFalso& f) { f.bueno("v", 10); f.malo("v", 1, 2); }, 0, 10, "+2-10 x0-1:muy corto x1-2:blurry* "},
      {"shake then blur are one run",
       [](PerfiladorFalso& f) { f.bueno("v", 10); f.archivos["v"][5].temblor = 30; f.malo("v", 6, 7); }, 0, 10,
       "+0-5 +7-10 x5-7:shake* "},
      {"unreadable", [](PerfiladorFalso&) {}, 0, 10, std::string("x0-10:") + NO_MEDIDO + " "},
  };
  for (const auto& c : casos) {
    PerfiladorFalso f;
    c.preparar(f);
    // Output order: good parts then rejected ones, each list in time order.
    EXPECT_EQ(texto_partes(_partes_utiles("v", Json{{"start", c.ini}, {"end", c.fin}}, 2.0, f.medidas())), c.esperado) << c.nombre;
  }
  // Window sizes: 2.5 s in 2, 3.5 s in 4, 0.4 s in 1.
  for (const auto& [largo, n] : std::vector<std::pair<double, std::size_t>>{{2.5, 2}, {3.5, 4}, {0.4, 1}}) {
    // A fresh profiler for each length, so the recorded calls are those of one span. The count is
    // the length rounded to whole seconds, with halves going to the even number and never below
    // one; the windows then share the span equally: 2.5 s gives two of 1.25 s, 3.5 s gives four of
    // 0.875 s.
    PerfiladorFalso f;
    f.bueno("v", 10);
    _partes_utiles("v", Json{{"start", 1.0}, {"end", 1.0 + largo}}, 0.1, f.medidas());
    ASSERT_EQ(f.llamadas().size(), n) << largo;
    EXPECT_DOUBLE_EQ(std::get<2>(f.llamadas()[0]) - std::get<1>(f.llamadas()[0]), largo / static_cast<double>(n));
  }
}

TEST(PartesUtiles, AProfileThatThrowsIsAnUnmeasuredWindow) {
  PerfiladorFalso f;
  f.rotos = {"/v/roto.mp4"};
  Partes p;
  // The exception must not leave the function: the whole span comes back as one unmeasured part,
  // and the message is expected once, with the file name without its folder.
  const std::string log = salida_de([&] { p = _partes_utiles("/v/roto.mp4", Json{{"start", 0}, {"end", 3}}, 1.0, f.medidas()); });
  EXPECT_EQ(texto_partes(p), std::string("x0-3:") + NO_MEDIDO + " ");
  EXPECT_EQ(log, "  [Plan] roto.mp4: ventana sin medir (lectura fallida)\n");
}

TEST(PartesUtiles, DiscardRecords) {
  // The two kinds of rejection take different shapes: a part that is too short becomes
  // "quality_or_motion" with a quality code, while a bad window keeps its cause in "detail" and
  // its measure in "exceso". Comparing the dump also fixes the order of the keys.
  const Json d = _descartes_de_partes("/v/a.mp4", {{0, 1, "muy corto", nullptr}, {1, 2.5, "blurry", {{"medida", "nitidez"}}}}, 3,
                                      "dance", 40);
  EXPECT_EQ(d.dump(),
            R"([{"video_file":"/v/a.mp4","scene_index":3,"section":"dance","score":40,"start":0.0,"end":1.0,"duration":1.0,"reason":"quality_or_motion","quality":"too_short"},)"
            R"({"video_file":"/v/a.mp4","scene_index":3,"section":"dance","score":40,"start":1.0,"end":2.5,"duration":1.5,"reason":"ventana_mala","detail":"blurry","exceso":{"medida":"nitidez"}}])");
}

TEST(SumarLoBueno, UncoveredStretchesJoinTheNearestClip) {
  PerfiladorFalso f;
  f.bueno("/v/a.mp4", 30);
  f.malo("/v/a.mp4", 12, 13);
  f.bueno("/v/h.mp4", 30);
  f.bueno("/v/c.mp4", 30);
  // In a.mp4 the first scene runs 0-20 and the second lasts 0.3 s, under the 2 s minimum. The
  // second is expected to leave neither a segment nor a discard.
  const Json fa = {
      {"/v/a.mp4", {{"scenes", {{{"start_time", 0.0}, {"end_time", 20.0}, {"scene_index", 0}, {"scene_type", "dance"}},
                                {{"start_time", 22.0}, {"end_time", 22.3}, {"scene_index", 1}}}}}},
      {"/v/h.mp4", {{"scenes", {{{"start_time", 0.0}, {"end_time", 20.0}}}}}},
      {"/v/c.mp4", {{"scenes", {{{"start_time", 0.0}, {"end_time", 20.0}}}}}}};
  const Json primer = {{"start", 2.0}, {"end", 5.0}, {"score", 7}, {"momento", true}, {"reason", "highlight"}, {"entera", true}};
  // Coverage counts across clips of the same file: 2-5 from the first and 3-4 from the second are
  // both taken. With the discard at 8-10, the scene has 0-2, 5-8 and 10-20 free, and the blurred
  // second 12 splits the last into 10-12 and 13-20.
  Json clips = Json::array({
      {{"video_file", "/v/a.mp4"}, {"scene_start", 15.0}, {"score", 61}, {"segments", Json::array({primer})}},
      {{"video_file", "/v/a.mp4"}, {"scene_start", 0.0}, {"score", 62}, {"segments", Json::array({{{"start", 3.0}, {"end", 4.0}}})}},
      {{"video_file", "/v/h.mp4"}, {"scene_start", 0.0}, {"segments", Json::array({{{"start", 2.0}, {"end", 5.0}}})}},
      {{"video_file", "/v/c.mp4"}, {"_cae", true}, {"segments", Json::array({{{"start", 2.0}, {"end", 5.0}}})}},
  });
  // The second discard has no end, so it covers nothing: 0-2 is still added.
  Json discards = Json::array({{{"video_file", "/v/a.mp4"}, {"start", 8.0}, {"end", 10.0}}, {{"video_file", "/v/a.mp4"}, {"start", 0.0}}});
  const Json h_antes = clips[2];
  _sumar_lo_bueno(clips, discards, fa, 2.0, {"/v/h.mp4"}, f.medidas());
  // The scene starts at 0: the clip whose scene_start is 0 takes the parts.
  const Json& segs = clips[1]["segments"];
  std::vector<std::pair<double, double>> tramos;
  for (const Json& s : segs) tramos.emplace_back(s["start"].get<double>(), s["end"].get<double>());
  // The added parts are merged with the existing 3-4 in time order. Both 0-2 and 10-12 last
  // exactly the 2 s minimum, so that limit is inclusive.
  EXPECT_EQ(tramos, (std::vector<std::pair<double, double>>{{0, 2}, {3, 4}, {5, 8}, {10, 12}, {13, 20}}));
  EXPECT_EQ(segs[0]["reason"], "parte útil");
  EXPECT_FALSE(segs[0].contains("momento"));
  EXPECT_EQ(clips[1]["in_point"], 0.0);
  EXPECT_EQ(clips[1]["out_point"], 20.0);
  // The duration is the distance from in point to out point, gaps included; the segments
  // themselves add up to 15 s.
  EXPECT_EQ(clips[1]["estimated_duration"], 20.0);
  EXPECT_EQ(clips[0]["segments"].size(), 1u);
  EXPECT_EQ(clips[0]["in_point"], 2.0);  // recomputed though nothing was added
  EXPECT_EQ(clips[2], h_antes);           // a speech file is left alone
  // A clip marked `_cae` gains no parts, though its scene has free good seconds.
  EXPECT_EQ(clips[3]["segments"].size(), 1u);
  ASSERT_EQ(discards.size(), 3u);
  // The blurred second found while filling the gaps is appended after the existing discards, with
  // the score of the clip that took the parts and the scene type as its section.
  EXPECT_EQ(discards[2]["detail"], "blurry");
  EXPECT_EQ(discards[2]["start"], 12.0);
  EXPECT_EQ(discards[2]["score"], 62);
  EXPECT_EQ(discards[2]["section"], "dance");
}

TEST(SumarLoBueno, NewSegmentsCopyTheFirstSegmentWithoutItsMarks) {
  PerfiladorFalso f;
  f.bueno("/v/a.mp4", 30);
  const Json fa = {{"/v/a.mp4", {{"scenes", {{{"start_time", 0.0}, {"end_time", 10.0}}}}}}};
  Json clips = Json::array({{{"video_file", "/v/a.mp4"},
                             {"segments", Json::array({{{"score", 7}, {"start", 5.0}, {"pieza", true}, {"end", 10.0}, {"reason", "x"}, {"rescatado", false}}})}}});
  Json discards = Json::array();
  _sumar_lo_bueno(clips, discards, fa, 2.0, {}, f.medidas());
  ASSERT_EQ(clips[0]["segments"].size(), 2u);
  // The score is inherited, while `pieza` and `rescatado` are dropped, the latter even though it
  // is false. The window reasons are fresh: 400 / 900 gives the 0.444 of "foc", and the "exi" the
  // profiler returns is not kept. The new 0-5 part goes before the segment it was copied from.
  EXPECT_EQ(clips[0]["segments"][0].dump(), R"({"score":7,"start":0.0,"end":5.0,"reason":"parte útil","r_ventana":{"mov":0.5,"foc":0.4444444444444444,"luz":0.2}})");
}

}  // namespace
}  // namespace tramonte
