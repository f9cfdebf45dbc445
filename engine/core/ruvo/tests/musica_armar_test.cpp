// `ruvo armar` and the music version of the cut on the generated sample event: switched off, no
// selection, approved songs (a directed plan too thin for the cut set aside for the classic beat
// sync of the whole cut, both music files, the songs in the music timeline), an undecodable song;
// on an event with clips enough for the directed plan; and on quick takes, in both modes, with no
// shot past its source and no gap in the music timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "brelondo/brelondo.h"
#include "herramientas/json.h"
#include "lurdeco/tests/xml_prueba.h"
#include "media/generador.h"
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

// (shots placed, slots of the plan each block kept) over the story plan's music blocks.
std::pair<long long, long long> slots_llenos(const Json& story) {
  long long a = 0, b = 0;
  for (const auto& bl : story["report"]["blocks"]) {
    a += bl["chosen"].get<long long>();
    b += bl.value("stretched_slots", bl["n_slots"].get<long long>());
  }
  return {a, b};
}

// The first video track of the music timeline read back: the frame rate of its sequence and the
// (start, end) frames of each of its clip items.
struct CortesXml {
  double fps = 0.0;
  std::vector<std::pair<long long, long long>> planos;
};
CortesXml cortes_xml(const fs::path& ruta) {
  xml_prueba::Documento d(ruta);
  CortesXml r;
  xml_prueba::recorrer(d.raiz(), [&](xmlNode* n) {
    if (r.fps > 0 || xml_prueba::nombre(n) != "sequence") return;
    const xmlNode* rate = xml_prueba::hijo(n, "rate");
    const xmlNode* media = xml_prueba::hijo(n, "media");
    const xmlNode* video = media ? xml_prueba::hijo(media, "video") : nullptr;
    const xmlNode* pista = video ? xml_prueba::hijo(video, "track") : nullptr;
    if (!rate || !pista) return;
    const double base = std::stod(xml_prueba::texto(xml_prueba::hijo(rate, "timebase")));
    r.fps = xml_prueba::texto(xml_prueba::hijo(rate, "ntsc")) == "TRUE" ? base * 1000.0 / 1001.0 : base;
    for (const xmlNode* ci : xml_prueba::hijos(pista, "clipitem"))
      r.planos.emplace_back(std::stoll(xml_prueba::texto(xml_prueba::hijo(ci, "start"))),
                            std::stoll(xml_prueba::texto(xml_prueba::hijo(ci, "end"))));
  });
  return r;
}

// Every cut of `timeline_music.xml` within half a frame of the music plan's running time, and
// each shot starting on the frame where the one before it ends: no black between them.
void cortes_en_su_tiempo(const fs::path& p) {
  const Json mus = herramientas::cargar(prueba_motor::leer(p / "edit_plan_music.json"));
  const CortesXml x = cortes_xml(p / "timeline_music.xml");
  ASSERT_GT(x.fps, 0.0);
  ASSERT_EQ(x.planos.size(), mus["timeline"].size());
  double t = 0.0;
  int huecos = 0;
  for (std::size_t i = 0; i < x.planos.size(); ++i) {
    if (x.planos[i].first != (i == 0 ? 0 : x.planos[i - 1].second)) ++huecos;
    EXPECT_LE(std::abs(x.planos[i].first / x.fps - t), 0.5 / x.fps + 1e-9) << i << " start, plan " << t;
    t += mus["timeline"][i]["duration"].get<double>();
    EXPECT_LE(std::abs(x.planos[i].second / x.fps - t), 0.5 / x.fps + 1e-9) << i << " end, plan " << t;
  }
  EXPECT_EQ(huecos, 0);
}

// The shots of the music plan that end past the length the analysis measured for their source.
std::vector<std::string> pasados_de_su_fuente(const fs::path& p) {
  const Json fa = herramientas::cargar(prueba_motor::leer(p / "footage_analysis.json"));
  const Json mus = herramientas::cargar(prueba_motor::leer(p / "edit_plan_music.json"));
  std::vector<std::string> r;
  for (const auto& c : mus["timeline"]) {
    const std::string v = c["video_file"].get<std::string>();
    const double largo = fa.at(v).at("metadata").at("duration_seconds").get<double>();
    if (c["end"].get<double>() > largo + 0.0005)  // the plan's 3 places
      r.push_back(fs::path(v).filename().string() + " " + c["end"].dump() + " > " + std::to_string(largo));
  }
  return r;
}

// The two candidate songs of `musica` ("e" calm, its chorus from `coro_e`, and "p" party) at
// `bpm`, with their analyses.
Json canciones(const fs::path& musica, double bpm, double coro_e = 60.0) {
  Json cands = Json::array();
  for (const auto& [id, titulo, coro] : {std::tuple{"e", "Calma", coro_e}, std::tuple{"p", "Fiesta", 30.0}}) {
    const fs::path audio = musica / (std::string(id) + ".wav");
    trivasco_prueba::sembrar(audio, {240, bpm, cada(60.0 / bpm, 0.0, 240), cada(8 * 60.0 / bpm, 0.0, 240),
                                     coro > 0 ? Json::array({seccion(0, coro, "verse"), seccion(coro, coro + 30, "chorus", 0.9),
                                                             seccion(coro + 30, 240, "outro")})
                                              : Json::array({seccion(0, 30, "chorus", 0.9), seccion(30, 240, "outro")})});
    cands.push_back({{"id", id}, {"title", titulo}, {"file", audio.string()}, {"score", 0.5}});
  }
  return cands;
}

TEST(MusicaArmar, MusicVersionOfTheSampleCut) {
  prueba_motor::Carpeta tmp;
  ASSERT_EQ(prueba_motor::proyecto_de_muestra(tmp.ruta(), "p").codigo, 0);
  const fs::path p = tmp / "p";
  const fs::path musica = tmp / "musica";
  prueba_motor::escribir(p / "music_candidates.json", Json{{"candidates", canciones(musica, 120)}}.dump());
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
    EXPECT_NE(todo(c).find("Music: NOT SET"), std::string::npos) << on;
    EXPECT_NE(todo(c).find("\nMusic:    (none)\n"), std::string::npos) << on;
    sin_musica();
  }

  prueba_motor::escribir(p / "music_selection.json", R"({"approved": ["e", "p"]})");
  auto c = armar(true);
  const std::string dicho = todo(c);
  EXPECT_EQ(dicho.find("Música no aplicada"), std::string::npos) << dicho;
  // The header names the music of the run: the approved songs.
  EXPECT_NE(dicho.find("\nMusic:    " + (p / "music_selection.json").string() + "\n"), std::string::npos) << dicho;
  ASSERT_TRUE(fs::exists(p / "edit_plan_music.json")) << dicho;
  ASSERT_TRUE(fs::exists(p / "timeline_music.xml"));
  const Json plan = herramientas::cargar(prueba_motor::leer(p / "edit_plan.json"));
  const Json mus = herramientas::cargar(prueba_motor::leer(p / "edit_plan_music.json"));
  // The directed planner's plan, written beside with the style check's verdict: this small event
  // fills few of the song's slots, so the check fails it with its reason.
  ASSERT_TRUE(fs::exists(p / "story_plan.json"));
  const Json story = herramientas::cargar(prueba_motor::leer(p / "story_plan.json"));
  const auto [llenos, planeados] = slots_llenos(story);
  ASSERT_LT(2 * llenos, planeados) << story["report"].dump();
  const std::string motivo =
      "solo " + std::to_string(llenos) + "/" + std::to_string(planeados) + " slots llenos (mínimo 50%)";
  ASSERT_TRUE(story["report"].contains("quistora")) << dicho;
  EXPECT_EQ(story["report"]["quistora"]["pass"], false);
  EXPECT_NE(std::find(story["report"]["quistora"]["fails"].begin(), story["report"]["quistora"]["fails"].end(), Json(motivo)),
            story["report"]["quistora"]["fails"].end());
  EXPECT_NE(dicho.find("[Director] métricas: FAIL — "), std::string::npos) << dicho;
  // So the music version is the classic beat sync of the whole cut, and says why.
  EXPECT_EQ(mus["music"]["mode"], "beat_synced");
  EXPECT_EQ(mus["music"]["directed_rejected"], "plan dirigido descartado: " + motivo);
  EXPECT_NE(dicho.find("  [Música] plan dirigido descartado (" + motivo + ") — beat-sync clásico de todo el corte"),
            std::string::npos)
      << dicho;
  // The run's summary says what music it made, and not that none is set.
  std::set<std::string> suenan;
  for (const auto& s : mus["music"]["songs"]) suenan.insert(s["title"].get<std::string>());
  EXPECT_NE(dicho.find("\nMusic: beat_synced · " + std::to_string(suenan.size()) +
                       " canción(es) · plan dirigido descartado: " + motivo + "\n"),
            std::string::npos)
      << dicho;
  EXPECT_EQ(dicho.find("Music: NOT SET"), std::string::npos) << dicho;
  ASSERT_EQ(mus["timeline"].size(), plan["timeline"].size());
  for (std::size_t i = 0; i < plan["timeline"].size(); ++i) {
    EXPECT_EQ(mus["timeline"][i]["video_file"], plan["timeline"][i]["video_file"]);
    EXPECT_EQ(mus["timeline"][i]["start"], plan["timeline"][i]["start"]);
  }
  // Every cut on a beat of the analysis of the song that plays under it.
  double t = 0.0;
  for (const auto& clip : mus["timeline"]) {
    t += clip["duration"].get<double>();
    const Json* debajo = nullptr;
    for (const auto& s : mus["music"]["songs"])
      if (s["timeline_start"].get<double>() <= t + 1e-6 && t <= s["timeline_end"].get<double>() + 1e-6) debajo = &s;
    ASSERT_NE(debajo, nullptr) << t;
    const double song_t = (*debajo)["song_in"].get<double>() + t - (*debajo)["timeline_start"].get<double>();
    const Json ana = brelondo::analyze_track((*debajo)["file"].get<std::string>());
    double cerca = 1e9;
    for (const auto& b : ana["beats"]) cerca = std::min(cerca, std::abs(b.get<double>() - song_t));
    EXPECT_LE(cerca, 0.030) << "cut at " << t << " song " << (*debajo)["title"] << " " << song_t;
  }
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
  cortes_en_su_tiempo(p);
  // At 140 BPM: the longer shots of the song's verse let the three clips fill its plan, which stays;
  // from a chorus, with shorter shots, they do not, and the classic beat sync is the version.
  for (const auto& [coro, modo] : {std::pair{60.0, "directed"}, std::pair{0.0, "beat_synced"}}) {
    prueba_motor::escribir(p / "music_candidates.json", Json{{"candidates", canciones(musica, 140, coro)}}.dump());
    armar(true);
    EXPECT_EQ(herramientas::cargar(prueba_motor::leer(p / "edit_plan_music.json"))["music"]["mode"], modo);
    cortes_en_su_tiempo(p);
  }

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

// A project of `n` quick handheld takes of one Sony camera at `fps`, take i lasting `largo(i)`
// seconds, of the lavfi picture `patron`, analysed; its folder.
fs::path tomas_cortas(const prueba_motor::Carpeta& tmp, int n, const std::function<double(int)>& largo,
                      const std::string& patron, const std::string& fps = "30000/1001") {
  const fs::path camara = tmp / "FX3" / "PRIVATE" / "M4ROOT" / "CLIP";
  fs::create_directories(camara);
  for (int i = 0; i < n; ++i) {
    medios_prueba::Video v;
    v.duracion = largo(i);
    v.fps = fps;
    v.patron = patron;
    v.audio.tipo = medios_prueba::TipoAudio::seno;
    v.audio.frecuencia = 300.0 + 20.0 * i;
    v.marca = "Sony";
    v.modelo = "ILME-FX3";
    char creacion[40];
    std::snprintf(creacion, sizeof creacion, "2024-05-01T15:%02d:%02d.000000Z", i / 6, (i % 6) * 10);
    v.creacion = creacion;
    char nombre[16];
    std::snprintf(nombre, sizeof nombre, "C%04d.MP4", i + 1);
    fs::copy_file(medios_prueba::video(v), camara / nombre);
  }
  const fs::path p = tmp / "p";
  auto c = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "Tomas cortas", "--camara",
                                 "A=" + camara.string(), "--sin-transcribir"});
  EXPECT_EQ(c.codigo, 0) << c.error;
  c = prueba_motor::correr({"analizar", "--proyecto", p.string()});
  EXPECT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  return p;
}

// An event with material for the song's slots: 42 short clips of one camera and a 120-BPM song.
// The directed plan fills its slots, passes the style check and is the music version.
TEST(MusicaArmar, DirectedPlanOfAnEventWithEnoughClips) {
  prueba_motor::Carpeta tmp;
  const fs::path p = tomas_cortas(tmp, 42, [](int) { return 2.0; }, "testsrc2", "25");
  const fs::path audio = tmp / "musica/f.wav";
  trivasco_prueba::sembrar(audio, {240, 120, cada(0.5, 0.0, 240), cada(4.0, 0.0, 240),
                                   Json::array({seccion(0, 60, "verse"), seccion(60, 90, "chorus", 0.9),
                                                seccion(90, 240, "verse")})});
  prueba_motor::escribir(p / "music_candidates.json",
                         Json{{"candidates", {{{"id", "f"}, {"title", "Fiesta"}, {"file", audio.string()}}}}}.dump());
  prueba_motor::escribir(p / "music_selection.json", R"({"approved": ["f"]})");
  auto c = prueba_motor::correr({"armar", "--proyecto", p.string()}, {{"RUVO_MUSICA", "1"}});
  ASSERT_EQ(c.codigo, 0) << todo(c);
  const Json plan = herramientas::cargar(prueba_motor::leer(p / "edit_plan.json"));
  ASSERT_FALSE(plan["timeline"].empty());
  const Json story = herramientas::cargar(prueba_motor::leer(p / "story_plan.json"));
  const auto [llenos, planeados] = slots_llenos(story);
  EXPECT_GT(planeados, 0);
  EXPECT_GE(2 * llenos, planeados) << story["report"].dump();
  EXPECT_EQ(story["report"]["quistora"]["pass"], true) << story["report"]["quistora"].dump();
  const Json mus = herramientas::cargar(prueba_motor::leer(p / "edit_plan_music.json"));
  EXPECT_EQ(mus["music"]["mode"], "directed");
  EXPECT_FALSE(mus["music"].contains("directed_rejected"));
  EXPECT_EQ(mus["timeline"], story["timeline"]);
  EXPECT_EQ(todo(c).find("plan dirigido descartado"), std::string::npos);
  EXPECT_NE(todo(c).find("\nMusic: directed · 1 canción(es)\n"), std::string::npos) << todo(c);
  cortes_en_su_tiempo(p);
  // The same at 140 BPM.
  trivasco_prueba::sembrar(audio, {240, 140, cada(60.0 / 140, 0.0, 240), cada(480.0 / 140, 0.0, 240),
                                   Json::array({seccion(0, 60, "verse"), seccion(60, 90, "chorus", 0.9),
                                                seccion(90, 240, "verse")})});
  c = prueba_motor::correr({"armar", "--proyecto", p.string()}, {{"RUVO_MUSICA", "1"}});
  ASSERT_EQ(c.codigo, 0) << todo(c);
  EXPECT_EQ(herramientas::cargar(prueba_motor::leer(p / "edit_plan_music.json"))["music"]["mode"], "directed") << todo(c);
  cortes_en_su_tiempo(p);
}

// The music version of project `p` under one approved song (a verse, its chorus at 60 s, a verse)
// at 120 and 140 BPM: made in `modo`, no shot past the length the analysis measured for its
// source, the music timeline without a gap and every cut within half a frame of the plan.
void version_sin_pasarse(const fs::path& p, const fs::path& audio, const std::string& modo) {
  prueba_motor::escribir(p / "music_candidates.json",
                         Json{{"candidates", {{{"id", "f"}, {"title", "Fiesta"}, {"file", audio.string()}}}}}.dump());
  prueba_motor::escribir(p / "music_selection.json", R"({"approved": ["f"]})");
  for (const double bpm : {120.0, 140.0}) {
    SCOPED_TRACE(std::to_string(bpm) + " BPM");
    trivasco_prueba::sembrar(audio, {240, bpm, cada(60.0 / bpm, 0.0, 240), cada(480.0 / bpm, 0.0, 240),
                                     Json::array({seccion(0, 60, "verse"), seccion(60, 90, "chorus", 0.9),
                                                  seccion(90, 240, "verse")})});
    const auto c = prueba_motor::correr({"armar", "--proyecto", p.string()}, {{"RUVO_MUSICA", "1"}});
    ASSERT_EQ(c.codigo, 0) << todo(c);
    const Json mus = herramientas::cargar(prueba_motor::leer(p / "edit_plan_music.json"));
    EXPECT_EQ(mus["music"]["mode"], modo) << mus["music"].dump();
    EXPECT_EQ(pasados_de_su_fuente(p), std::vector<std::string>{});
    cortes_en_su_tiempo(p);
  }
}

// Takes of 2.0 to 2.6 s of a still picture: the clips fill the song's slots, and the directed
// plan is the music version.
TEST(MusicaArmar, ShortTakesUnderTheDirectedPlan) {
  prueba_motor::Carpeta tmp;
  const fs::path p = tomas_cortas(tmp, 40, [](int i) { return 2.0 + std::fmod(i * 0.23, 0.6); }, "smptebars");
  version_sin_pasarse(p, tmp / "musica/f.wav", "directed");
}

// Takes of 2.3 to 5.9 s with moving pictures: too few clean windows for the directed plan, so the
// classic beat sync moves the cut's ends onto the beats, never past the end of a take.
TEST(MusicaArmar, ShortTakesUnderTheClassicBeatSync) {
  prueba_motor::Carpeta tmp;
  const fs::path p = tomas_cortas(tmp, 30, [](int i) { return 2.3 + std::fmod(i * 1.37, 3.6); }, "testsrc2");
  version_sin_pasarse(p, tmp / "musica/f.wav", "beat_synced");
}

}  // namespace
