// Block filling on profiles the clip profiler measured on generated videos; the embeddings and
// framings the gates compare are set per case.
#include <gtest/gtest.h>

#include "holvendra/holvendra.h"
#include "media/generador.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/perfil_clip.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// One row of the table: the gates' settings, an embedding for each of the three clips, the slots
// offered, and the files and discard reasons expected, in order.
struct Caso {
  const char* nombre;
  Json variety;
  std::vector<Json> embeddings;  // per clip
  int n_slots;
  double dur;
  std::vector<std::string> archivos;  // the chosen clips' files, "a" or "b"
  std::vector<std::string> razones;   // the discards' reasons
  bool fallback = false;
};

class Relleno : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    a_ = new fs::path(medios_prueba::video({.duracion = 8.0, .patron = "testsrc2"}));
    b_ = new fs::path(medios_prueba::video({.duracion = 8.0, .ancho = 384, .alto = 216, .patron = "testsrc2"}));
    // Measured once for the whole suite, on the first 4 seconds of a_. The cases copy this result
    // for all three clips, so their profiles differ only in file, times and embedding.
    perfil_ = new Json(quibrano::profile_clip({{"video_file", a_->string()}, {"start", 0.0}, {"end", 4.0}},
                                              quibrano::personas_con(ostrival::get_detr_model)));
  }
  static Json clip(const fs::path& v, double start, double score) {
    return {{"video_file", v.string()}, {"start", start}, {"end", start + 4.0}, {"duration", 4.0},
            {"section", "couple"}, {"score", score}};
  }
  static inline fs::path* a_ = nullptr;
  static inline fs::path* b_ = nullptr;
  static inline Json* perfil_ = nullptr;
};

TEST_F(Relleno, PuertasYRelajacion) {
  const Json base = {{"max_embed_sim", 0.92}, {"max_same_framing_run", 2}};
  auto con = [&](Json extra) {
    Json v = base;
    // con({}) passes null, not an empty object, so this test leaves `base` as it is.
    if (extra.is_object()) v.update(extra);
    return v;
  };
  const Json nada = nullptr;
  // In "adyacencia" the first two embeddings have a cosine of 0.9 / sqrt(0.82), about 0.994: under
  // the 0.999 duplicate limit, which is raised for this case, and over the adjacent limit of 0.5.
  // The second clip must therefore fall to the adjacency gate and not to the duplicate one.
  const std::vector<Caso> casos = {
      {"misma escena apartada", con({{"min_scene_gap", 2}}), {nada, nada, nada}, 3, 1.0, {"a", "b", "a"}, {}},
      {"puerta apagada", con({{"min_scene_gap", 1}}), {nada, nada, nada}, 3, 1.0, {"a", "a", "b"}, {}},
      {"duplicado", con({}), {Json{1.0, 0.0}, Json{1.0, 0.0}, Json{0.0, 1.0}}, 2, 1.0, {"a", "b"}, {"duplicado"}},
      {"adyacencia", con({{"max_adjacent_sim", 0.5}, {"max_embed_sim", 0.999}}),
       {Json{1.0, 0.0}, Json{0.9, 0.1}, Json{0.0, 1.0}}, 2, 1.0, {"a", "b"}, {"adyacencia"}},
      {"tercera sin clip", con({}), {nada, nada, nada}, 5, 1.0, {"a", "b", "a"}, {}},
      {"ninguna cabe", con({}), {nada, nada, nada}, 2, 9.0, {"a"}, {"muy corto para el slot", "muy corto para el slot"}, true},
      {"sin slots", con({}), {nada, nada, nada}, 0, 0.0, {"a"}, {"sin lugar (canción manda)", "sin lugar (canción manda)"}, true},
  };
  for (const auto& c : casos) {
    const Json clips = Json::array({clip(*a_, 0.0, 0.9), clip(*a_, 4.0, 0.8), clip(*b_, 0.0, 0.1)});
    Json profiles = Json::object();
    for (std::size_t i = 0; i < clips.size(); ++i) {
      Json p = *perfil_;
      p["video_file"] = clips[i]["video_file"];
      p["start"] = clips[i]["start"];
      p["end"] = clips[i]["end"];
      p["embedding"] = c.embeddings[i];
      // Every clip has the same framing while the limit is a run of 2, yet several cases expect
      // three clips: the limit has to give way when no other framing is left.
      p["framing"] = "medium";
      profiles[holvendra::clip_key(clips[i])] = p;
    }
    const Json block = {{"type", "music"}, {"clips", clips}, {"slot", "emotional"}};
    Json slots = Json::array();
    for (int i = 0; i < c.n_slots; ++i) slots.push_back({{"t", i * c.dur}, {"dur", c.dur}, {"section", "verse"}});
    const Json tpl = {{"phase_tags", Json::object()}, {"variety", c.variety}};
    // Copies taken before the call, to prove that filling changes neither the block nor the
    // profiles.
    const Json copia_bloque = block, copia_perfiles = profiles;
    const auto [chosen, discards] = holvendra::fill_block_slots(block, profiles, slots, tpl);
    EXPECT_EQ(block, copia_bloque) << c.nombre;
    EXPECT_EQ(profiles, copia_perfiles) << c.nombre;
    std::vector<std::string> archivos, razones;
    for (const auto& e : chosen) archivos.push_back(e["video_file"] == a_->string() ? "a" : "b");
    // Discards for lack of room are compared only in the fallback cases; elsewhere they are
    // dropped, so `razones` lists just what a gate refused.
    for (const auto& d : discards)
      if (d["reason"] != "sin lugar (canción manda)" || c.fallback) razones.push_back(d["reason"]);
    EXPECT_EQ(archivos, c.archivos) << c.nombre;
    EXPECT_EQ(razones, c.razones) << c.nombre;
    // Must stop the test here, since the next check reads chosen[0].
    ASSERT_FALSE(chosen.empty()) << c.nombre;
    EXPECT_EQ(chosen[0].value("coverage_fallback", false), c.fallback) << c.nombre;
    // A clip plays for its slot but no longer than its own 4 seconds: a 1 s slot gives 1, a 9 s
    // slot gives 4. With no slots at all the fallback clip lasts 2.
    const double esperado = c.n_slots == 0 ? 2.0 : std::min(c.dur, 4.0);
    for (const auto& e : chosen) EXPECT_DOUBLE_EQ(e["duration"].get<double>(), esperado) << c.nombre;
  }
}

}  // namespace
