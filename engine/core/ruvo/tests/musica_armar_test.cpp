// `ruvo armar` and the music version of the cut on the generated sample event: switched off, no
// selection, approved songs (the directed cut, both music files, the songs in the music timeline),
// an undecodable song.
#include <gtest/gtest.h>

#include <algorithm>

#include "herramientas/json.h"
#include "motor_prueba.h"
#include "proyecto_prueba.h"
#include "trivasco/tests/cancion_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using trivasco_prueba::cada;
using trivasco_prueba::seccion;

std::string todo(const prueba_motor::Corrida& c) {
  std::string s = c.error;
  for (const auto& e : c.eventos) s += e.dump() + "\n";
  return s;
}

TEST(MusicaArmar, MusicVersionOfTheSampleCut) {
  prueba_motor::Carpeta tmp;
  ASSERT_EQ(prueba_motor::proyecto_de_muestra(tmp.ruta(), "p").codigo, 0);
  const fs::path p = tmp / "p";
  const fs::path musica = tmp / "musica";
  Json cands = Json::array();
  for (const auto& [id, titulo, coro] : {std::tuple{"e", "Calma", 60.0}, std::tuple{"p", "Fiesta", 30.0}}) {
    const fs::path audio = musica / (std::string(id) + ".wav");
    trivasco_prueba::sembrar(audio, {240, 120, cada(0.5, 0.0, 240), cada(4.0, 0.0, 240),
                                     Json::array({seccion(0, coro, "verse"), seccion(coro, coro + 30, "chorus", 0.9),
                                                  seccion(coro + 30, 240, "outro")})});
    cands.push_back({{"id", id}, {"title", titulo}, {"file", audio.string()}, {"score", 0.5}});
  }
  prueba_motor::escribir(p / "music_candidates.json", Json{{"candidates", cands}}.dump());
  const auto sin_musica = [&] {
    EXPECT_FALSE(fs::exists(p / "edit_plan_music.json"));
    EXPECT_FALSE(fs::exists(p / "timeline_music.xml"));
  };
  const auto armar = [&](bool musica_on) {
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"RUVO_MUSICA", musica_on ? "1" : std::optional<std::string>()}};
    auto c = prueba_motor::correr({"armar", "--proyecto", p.string()}, env);
    EXPECT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
    return c;
  };

  // Switched off with a selection, and on without one: no music file, nothing said.
  prueba_motor::escribir(p / "music_selection.json", R"({"approved": ["e", "p"]})");
  for (bool on : {false, true}) {
    if (on) fs::remove(p / "music_selection.json");
    const auto c = armar(on);
    EXPECT_EQ(todo(c).find("Música"), std::string::npos) << on;
    sin_musica();
  }

  prueba_motor::escribir(p / "music_selection.json", R"({"approved": ["e", "p"]})");
  auto c = armar(true);
  const std::string dicho = todo(c);
  EXPECT_EQ(dicho.find("Música no aplicada"), std::string::npos) << dicho;
  ASSERT_TRUE(fs::exists(p / "edit_plan_music.json")) << dicho;
  ASSERT_TRUE(fs::exists(p / "timeline_music.xml"));
  const Json plan = herramientas::cargar(prueba_motor::leer(p / "edit_plan.json"));
  const Json mus = herramientas::cargar(prueba_motor::leer(p / "edit_plan_music.json"));
  // The directed planner's cut: its story plan written beside, each shot a window of one of the
  // cut's clips, the speech clips unchanged.
  EXPECT_EQ(mus["music"]["mode"], "directed");
  ASSERT_TRUE(fs::exists(p / "story_plan.json"));
  const Json story = herramientas::cargar(prueba_motor::leer(p / "story_plan.json"));
  EXPECT_EQ(story["timeline"], mus["timeline"]);
  EXPECT_EQ(mus["music"]["snap_stats"]["total"], plan["timeline"].size());
  ASSERT_FALSE(mus["music"]["songs"].empty());
  ASSERT_FALSE(mus["timeline"].empty());
  for (const auto& b : mus["timeline"]) {
    const bool dentro = std::any_of(plan["timeline"].begin(), plan["timeline"].end(), [&](const Json& a) {
      if (b.value("is_speech", false)) return a == b;
      return a["video_file"] == b["video_file"] && b["start"].get<double>() >= a["start"].get<double>() - 1e-9 &&
             b["end"].get<double>() <= a["end"].get<double>() + 1e-9;
    });
    EXPECT_TRUE(dentro) << b.dump();
  }
  // The style check's verdict kept in the story plan, its line said.
  ASSERT_TRUE(story["report"].contains("quistora")) << dicho;
  EXPECT_NE(dicho.find("[Director] métricas: "), std::string::npos) << dicho;
  // The story plan of this cut (its folder written as "<carpeta>"): the recorded record, and the
  // same bytes on a second run.
  const std::string texto = prueba_motor::leer(p / "story_plan.json");
  std::string propio = texto;
  for (std::size_t i; (i = propio.find(tmp.ruta().string())) != std::string::npos;)
    propio.replace(i, tmp.ruta().string().size(), "<carpeta>");
  EXPECT_EQ(propio, prueba_motor::leer(fs::path(RUVO_TESTS_DIR) / "golden/story_plan.json"));
  armar(true);
  EXPECT_EQ(prueba_motor::leer(p / "story_plan.json"), texto);
  const std::string xml = prueba_motor::leer(p / "timeline_music.xml");
  for (const auto& s : mus["music"]["songs"]) EXPECT_NE(xml.find("<name>" + s["title"].get<std::string>() + "</name>"), std::string::npos);
  EXPECT_NE(xml.find("<name>Audio Levels</name>"), std::string::npos);
  EXPECT_NE(xml.find("<keyframe><when>"), std::string::npos);

  // An undecodable song: the stage's error, no music file, the cut still made.
  fs::remove(p / "edit_plan_music.json");
  fs::remove(p / "timeline_music.xml");
  const fs::path roto = musica / "roto.mp3";
  prueba_motor::escribir(roto, "no es audio");
  prueba_motor::escribir(p / "music_candidates.json",
                         Json{{"candidates", Json::array({{{"id", "r"}, {"title", "Rota"}, {"file", roto.string()}}})}}.dump());
  prueba_motor::escribir(p / "music_selection.json", R"({"approved": ["r"]})");
  c = armar(true);
  EXPECT_NE(todo(c).find("[WARN] Música no aplicada: ffmpeg decode failed for " + roto.string()), std::string::npos) << todo(c);
  sin_musica();
  EXPECT_TRUE(fs::exists(p / "edit_plan.json"));
}

}  // namespace
