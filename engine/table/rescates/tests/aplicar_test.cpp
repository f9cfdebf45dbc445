// The pins applied to the cut's chosen rows: clamping, merging with the rows they overlap,
// chained pins, pins on files that left the project, covered discards, and pins out.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rescates/rescates.h"

namespace {

using herramientas::Json;
using rescates::Fila;
using rescates::Filas;

// Three analysis rows cover the cases the tests need: a 30 s video with two scenes that meet at
// 8.0, a video whose metadata is empty, so the defaults show, and a photo, which cannot take a pin
// even though it has a row.
Json fa() {
  return Json::parse(R"({
    "/v/a.mp4": {"type": "video", "metadata": {"duration_seconds": 30.0, "width": 1280, "height": 720, "video_rotation": 90},
                 "scenes": [{"start_time": 0.0, "end_time": 8.0, "scene_type": "wide"},
                            {"start_time": 8.0, "end_time": 30.0, "scene_type": "speech"}]},
    "/v/sin.mp4": {"type": "video", "metadata": {}},
    "/v/foto.jpg": {"type": "photo", "metadata": {"width": 10}}})");
}

// Without `estado` the entry has no such key at all, and `aplicar` still treats it as a pin in.
// The tests below rely on that whenever they leave the argument out.
Json pin(const std::string& vf, double s, double e, const char* estado = nullptr) {
  Json p = {{"video_file", vf}, {"start", s}, {"end", e}};
  if (estado) p["estado"] = estado;
  return p;
}

// `score` goes in the clip record and `puntaje` in the segment. They are separate values that
// merge by different rules, so the helper sets them apart. Without `puntaje` the segment has no
// such key, instead of a null one.
Fila fila(const std::string& vf, double s, double e, std::optional<double> puntaje = std::nullopt, double score = 50) {
  Json seg = {{"start", s}, {"end", e}};
  if (puntaje) seg["puntaje"] = *puntaje;
  return {Json{{"video_file", vf}, {"score", score}, {"is_speech", true}, {"scene_type", "closeup"}, {"reason", "elegido"}}, seg};
}

// The rows as "file start-end" texts.
std::vector<std::string> tramos(const Filas& f) {
  std::vector<std::string> r;
  for (const auto& [c, s] : f)
    r.push_back(c["video_file"].get<std::string>() + " " + s["start"].dump() + "-" + s["end"].dump());
  return r;
}

// Collects the warnings in call order. The callback holds `this`, so the object must outlive the
// call to `aplicar` and must not be moved in between.
struct Avisos {
  std::vector<Json> lista;
  rescates::Avisar f() {
    return [this](const std::string& c, const Json& d) { lista.push_back(Json{{"codigo", c}, {"datos", d}}); };
  }
};

TEST(Aplicar, UnPinSinFilasSeRecortaALaDuracion) {
  struct Caso {
    std::string vf;
    double s, e;
    std::string queda;
  };
  // The same span, -2 to 40, is cut at 0.0 in both files. Only the first has a duration, so its
  // end drops to 30.0, while the second keeps 40.0.
  const std::vector<Caso> casos = {{"/v/a.mp4", -2, 40, "/v/a.mp4 0.0-30.0"}, {"/v/sin.mp4", -2, 40, "/v/sin.mp4 0.0-40.0"}};
  for (const auto& k : casos) {
    Json desc = Json::array();
    const Filas r = rescates::aplicar({}, Json::array({pin(k.vf, k.s, k.e)}), fa(), desc);
    ASSERT_EQ(tramos(r), std::vector<std::string>{k.queda});
    // The end is borrowed from the result because the line above has already checked it. What this
    // adds is the exact set of keys: the segment is marked as rescued and carries no `puntaje`.
    EXPECT_EQ(r[0].second, Json::parse(R"({"start": 0.0, "end": )" + r[0].second["end"].dump() + R"(, "rescatado_usuario": true})"));
  }
  // Without rows the clip is made from the analysis row and the scene that holds the start.
  Json desc = Json::array();
  // Second 10 lies in the scene from 8.0 to 30.0, hence "speech" in the text below. `is_speech`
  // stays false all the same: it is not derived from the scene type.
  const Filas r = rescates::aplicar({}, Json::array({pin("/v/a.mp4", 10, 12)}), fa(), desc);
  // Comparing the dumped text also fixes the order of the keys. The rotation of 90 is copied as it
  // is and does not swap width and height.
  EXPECT_EQ(herramientas::volcar(r[0].first),
            R"({"video_rotation": 90, "clip_width": 1280, "clip_height": 720, "scene_type": "speech", "video_file": "/v/a.mp4", "reason": "rescatado_usuario", "rescatado_usuario": true, "score": null, "is_speech": false})");
  // With no metadata and no scenes, each field falls back to its default: rotation 0, 1920 by 1080
  // and scene type "detail".
  const Filas s = rescates::aplicar({}, Json::array({pin("/v/sin.mp4", 1, 2)}), fa(), desc);
  EXPECT_EQ(herramientas::volcar(s[0].first),
            R"({"video_rotation": 0, "clip_width": 1920, "clip_height": 1080, "scene_type": "detail", "video_file": "/v/sin.mp4", "reason": "rescatado_usuario", "rescatado_usuario": true, "score": null, "is_speech": false})");
  // A pin that starts after the end of the file is skipped without a word.
  Avisos av;
  // The file lasts 30 s, so nothing of 31 to 35 is left after clamping. The file does have a video
  // row, so this is not the "rescate_sin_video" case and no warning is due.
  EXPECT_TRUE(rescates::aplicar({}, Json::array({pin("/v/a.mp4", 31, 35)}), fa(), desc, av.f()).empty());
  EXPECT_TRUE(av.lista.empty());
}

TEST(Aplicar, SeFundeConLasFilasQueSolapa) {
  struct Caso {
    std::string que;
    Filas filas;
    Json pines;
    std::vector<std::string> queda;
  };
  // Untouched rows keep their order and the merged row goes last. Overlap is strict: a row
  // starting at 20 only touches a pin ending at 20. It is also tested against the pin's own
  // bounds, so in "widened span" the 15-30 row stretches the pin to 10-30, yet the 25-40 row,
  // which meets only the stretched part, stays apart. Chained pins do join, because each pin sees
  // the rows left by the ones before it: 18-26 and then 10-20 give 10-26.
  const std::vector<Caso> casos = {
      {"one row", {fila("/v/a.mp4", 15, 30, 40)}, Json::array({pin("/v/a.mp4", 10, 20)}), {"/v/a.mp4 10.0-30.0"}},
      {"two rows", {fila("/v/a.mp4", 5, 12, 40), fila("/v/a.mp4", 18, 25, 55)}, Json::array({pin("/v/a.mp4", 10, 20)}),
       {"/v/a.mp4 5.0-25.0"}},
      {"touching", {fila("/v/a.mp4", 20, 30)}, Json::array({pin("/v/a.mp4", 10, 20)}), {"/v/a.mp4 20.0-30.0", "/v/a.mp4 10.0-20.0"}},
      {"widened span", {fila("/v/a.mp4", 15, 30), fila("/v/a.mp4", 25, 40)}, Json::array({pin("/v/a.mp4", 10, 20)}),
       {"/v/a.mp4 25.0-40.0", "/v/a.mp4 10.0-30.0"}},
      {"other file", {fila("/v/b.mp4", 15, 30)}, Json::array({pin("/v/a.mp4", 10, 20)}), {"/v/b.mp4 15.0-30.0", "/v/a.mp4 10.0-20.0"}},
      {"chained pins", {}, Json::array({pin("/v/a.mp4", 18, 26), pin("/v/a.mp4", 10, 20)}), {"/v/a.mp4 10.0-26.0"}},
      {"libre", {fila("/v/a.mp4", 15, 30)}, Json::array({pin("/v/a.mp4", 10, 20, "libre")}), {"/v/a.mp4 15.0-30.0"}},
  };
  for (const auto& k : casos) {
    Json desc = Json::array();
    const Filas r = rescates::aplicar(k.filas, k.pines, fa(), desc);
    EXPECT_EQ(tramos(r), k.queda) << k.que;
  }
  // The merged row copies the first overlapping row's clip and keeps the highest score.
  Json desc = Json::array();
  // The two rows differ in both values, so the result shows where each one comes from: `score` 61
  // is the first row's, although the second has 70, while `puntaje` 55 is the larger of 40 and 55.
  const Filas r = rescates::aplicar({fila("/v/a.mp4", 5, 12, 40, 61), fila("/v/a.mp4", 18, 25, 55, 70)},
                                    Json::array({pin("/v/a.mp4", 10, 20)}), fa(), desc);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(herramientas::volcar(r[0].first),
            R"({"video_rotation": 90, "clip_width": 1280, "clip_height": 720, "scene_type": "closeup", "video_file": "/v/a.mp4", "score": 61.0, "is_speech": true, "reason": "rescatado_usuario", "rescatado_usuario": true})");
  EXPECT_EQ(herramientas::volcar(r[0].second), R"({"start": 5.0, "end": 25.0, "rescatado_usuario": true, "puntaje": 55.0})");
  // Chained pins: the second merges the first one's row, which had no score.
  const Filas c = rescates::aplicar({}, Json::array({pin("/v/a.mp4", 10, 20), pin("/v/a.mp4", 18, 26)}), fa(), desc);
  ASSERT_EQ(c.size(), 1u);
  // The row made by the first pin has a null `score`, and the second pin copies that clip instead
  // of inventing a value.
  EXPECT_EQ(c[0].first["score"], nullptr);
  EXPECT_EQ(c[0].first["is_speech"], false);
  // When none of the merged rows has a `puntaje`, the key is left out, not written as null.
  EXPECT_FALSE(c[0].second.contains("puntaje"));
}

// Equal rows are still two rows: only the ones the pin overlaps go.
TEST(Aplicar, LasFilasSeReconocenPorIdentidad) {
  const Fila igual = fila("/v/a.mp4", 2, 4);
  Json desc = Json::array();
  const Filas r = rescates::aplicar({igual, fila("/v/a.mp4", 15, 30), igual}, Json::array({pin("/v/a.mp4", 10, 20)}), fa(), desc);
  // Both copies of 2-4 survive. Removing the overlapped row by comparing values instead of
  // positions could confuse rows with equal contents.
  EXPECT_EQ(tramos(r), (std::vector<std::string>{"/v/a.mp4 2.0-4.0", "/v/a.mp4 2.0-4.0", "/v/a.mp4 10.0-30.0"}));
}

TEST(Aplicar, UnPinSinVideoAvisaUnaVez) {
  // Two ways to have no usable video: a file without an analysis row, and one whose row is a
  // photo.
  for (const std::string vf : {"/v/ida/ya no.mp4", "/v/foto.jpg"}) {
    Avisos av;
    // In the first round this discard lies inside the pin 0-5 of the same file. It must stay,
    // because a pin that cannot be applied must not take discards out either.
    Json desc = Json::parse(R"([{"video_file": "/v/ida/ya no.mp4", "start": 1, "end": 2}])");
    const Json antes = desc;
    const Filas r = rescates::aplicar({fila("/v/a.mp4", 1, 2)}, Json::array({pin(vf, 0, 5), pin("/v/a.mp4", 20, 21)}), fa(),
                                      desc, av.f());
    // The unusable pin is skipped alone: the next pin of the list still adds its row.
    EXPECT_EQ(tramos(r), (std::vector<std::string>{"/v/a.mp4 1.0-2.0", "/v/a.mp4 20.0-21.0"}));
    EXPECT_EQ(desc, antes);
    ASSERT_EQ(av.lista.size(), 1u) << vf;
    EXPECT_EQ(av.lista[0]["codigo"], "rescate_sin_video");
    // The warning carries the file name without its folder.
    EXPECT_EQ(av.lista[0]["datos"], Json({{"archivo", std::filesystem::path(vf).filename().string()}}));
  }
}

TEST(Aplicar, LosDescartesCubiertosSalen) {
  // A discard leaves only if the pin covers it at both ends, give or take 0.05 s. 9.96 to 20.04
  // sticks out 0.04 s on each side and goes. 9.90 to 15 starts 0.10 s too early and stays, even
  // though its end is well inside. An entry without `video_file` matches no pin and is kept.
  Json desc = Json::parse(R"([{"video_file": "/v/a.mp4", "start": 9.96, "end": 20.04, "reason": "x"},
                              {"video_file": "/v/a.mp4", "start": 9.90, "end": 15, "reason": "y"},
                              {"video_file": "/v/b.mp4", "start": 12, "end": 14, "reason": "z"},
                              {"start": 12, "end": 14, "reason": "sin archivo"}])");
  const Json* dir = &desc;
  rescates::aplicar({}, Json::array({pin("/v/a.mp4", 10, 20)}), fa(), desc);
  EXPECT_EQ(dir, &desc);
  std::vector<std::string> razones;
  for (const auto& d : desc) razones.push_back(d["reason"]);
  EXPECT_EQ(razones, (std::vector<std::string>{"y", "z", "sin archivo"}));
}

TEST(Aplicar, UnPinFueraSacaLoQueQuedaMasDeLaMitadDentro) {
  Json desc = Json::array();
  // The row 12-24 has 8 of its 12 seconds inside the pin, so it goes. The row 16-24 has 4 of 8,
  // exactly half, and stays: the share must be greater than half.
  const Filas r = rescates::aplicar({fila("/v/a.mp4", 12, 24, 47.5), fila("/v/a.mp4", 16, 24), fila("/v/b.mp4", 12, 18)},
                                    Json::array({pin("/v/a.mp4", 10, 20, "fuera")}), fa(), desc);
  EXPECT_EQ(tramos(r), (std::vector<std::string>{"/v/a.mp4 16.0-24.0", "/v/b.mp4 12.0-18.0"}));
  // The discard keeps the span of the whole row, not just the part inside the pin, and takes over
  // its `puntaje`.
  EXPECT_EQ(herramientas::volcar(desc),
            R"([{"video_file": "/v/a.mp4", "start": 12.0, "end": 24.0, "reason": "quitado_usuario", "puntaje": 47.5}])");
  // A pin out also removes the row a pin in of the same call made, whatever their order in the file.
  Json d2 = Json::array();
  // The pin out comes first in the list, yet it finds the row 10-20 to remove, so pins in must be
  // applied before pins out.
  const Filas s = rescates::aplicar({}, Json::array({pin("/v/a.mp4", 0, 30, "fuera"), pin("/v/a.mp4", 10, 20)}), fa(), d2);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(herramientas::volcar(d2), R"([{"video_file": "/v/a.mp4", "start": 10.0, "end": 20.0, "reason": "quitado_usuario"}])");
}

}  // namespace
