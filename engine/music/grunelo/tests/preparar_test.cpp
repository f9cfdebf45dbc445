// The ticked run: downloads taken as they finish, the audio laws, scores per slot, the merge
// with the user's own songs and the candidates file, over a scripted source and song caches made
// by a real analysis.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brelondo/clap.h"
#include "grunelo/tests/escena.h"
#include "grunelo/tests/salida.h"
#include "plataforma/archivos.h"

namespace {

using namespace grunelo_prueba;

std::vector<std::string> analizados(const std::string& salida) {
  std::vector<std::string> r;
  std::istringstream s(salida);
  for (std::string l; std::getline(s, l);)
    if (l.find("] Analizando: ") != std::string::npos) r.push_back(l);
  return r;
}

// A tone of stable tempo and given bpm (every test song lasts 40 s).
Json tempo(double bpm, double estabilidad = 0.9) { return {{"bpm", bpm}, {"tempo_stability", estabilidad}}; }

const Json kBrief = {{"event_type", "boda"}, {"wants", {"emotiva"}}};

struct Preparar : testing::Test {
  Escena s;
  void SetUp() override {
    s.fuente.catalogo = {entrada("C", "Canción C"), entrada("A", "Canción A"), entrada("B", "Canción B"),
                         entrada("D", "Canción D")};
  }
};

TEST_F(Preparar, FinishingOrderPrintsAndTiesKeepTickedOrder) {
  s.pagina(kBrief);
  for (const char* id : {"A", "B", "C"}) s.cancion(id, tempo(80));
  s.fuente.orden = {"B", "C", "A"};
  Json doc;
  const std::string out = capturar([&] { doc = grunelo::prepare(s.datos.ruta(), {"C", "A", "B", "C"}, s.fuente, {}, s.al_tomar); });
  EXPECT_EQ(analizados(out), (std::vector<std::string>{"[1/3] Analizando: Canción B", "[2/3] Analizando: Canción C",
                                                       "[3/3] Analizando: Canción A"}))
      << out;
  EXPECT_NE(out.find("OK: 3 candidatas analizadas\n"), std::string::npos);
  // The repeated C is asked once.
  EXPECT_EQ(s.fuente.pedidos.size(), 3u);
  const Json cands = doc["candidates"];
  EXPECT_EQ(ids_de(cands), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(cands[0]["score"], cands[2]["score"]);
  EXPECT_EQ(doc, s.candidatas());
}

TEST_F(Preparar, CandidateShapeAndFileForm) {
  const Json pagina = s.pagina(kBrief);
  s.cancion("A", {{"bpm", 80.0}, {"tempo_stability", 0.9}, {"clap_emb", Json::array()}});
  const Json doc = [&] {
    Json d;
    capturar([&] { d = grunelo::prepare(s.datos.ruta(), {"A"}, s.fuente, {}, s.al_tomar); });
    return d;
  }();
  Json link;
  for (const auto& l : pagina["links"])
    if (l["id"] == "A") link = l;
  ASSERT_FALSE(link.is_null());
  const Json c = doc["candidates"][0];
  // The link's keys keep their places (score, score_parts and duration among them), then the new ones.
  std::vector<std::string> esperadas = claves(link);
  for (const char* k : {"file", "reference", "slot_fit", "bpm"}) esperadas.push_back(k);
  EXPECT_EQ(claves(c), esperadas);
  EXPECT_EQ(claves(doc), (std::vector<std::string>{"brief", "duration_needed", "candidates"}));
  EXPECT_EQ(doc["brief"], kBrief);
  EXPECT_EQ(doc["duration_needed"].get<double>(), 0.0);
  // No plan: both slots are active; 40 s songs are long enough for an empty slot.
  EXPECT_EQ(claves(c["slot_fit"]), (std::vector<std::string>{"emotional", "party"}));
  EXPECT_EQ(claves(c["score_parts"]),
            (std::vector<std::string>{"bpm", "duration", "energy", "stability", "ref_sim", "reference", "taste_audio"}));
  EXPECT_EQ(c["reference"], false);
  EXPECT_EQ(c["title"], "Canción A");
  EXPECT_DOUBLE_EQ(c["bpm"].get<double>(), 80.0);
  EXPECT_NEAR(c["duration"].get<double>(), 40.0, 0.1);  // the analysed length, not the page's 200
  EXPECT_FALSE(c.contains("warning"));
  EXPECT_FALSE(c.contains("clap_emb"));
  // `file` names the song from any folder.
  EXPECT_TRUE(fs::path(c["file"].get<std::string>()).is_absolute());
  EXPECT_EQ(fs::path(c["file"].get<std::string>()), fs::absolute(s.canciones() / "A.m4a"));
  // The text: indent 2, non-ASCII as it is, no line end at the end.
  const std::string texto = plataforma::leer_texto(s.datos / "music_candidates.json");
  EXPECT_EQ(texto.rfind("{\n  \"brief\": {\n    \"event_type\": \"boda\",", 0), 0u) << texto.substr(0, 80);
  EXPECT_NE(texto.find("\"title\": \"Canción A\""), std::string::npos);
  EXPECT_EQ(texto.back(), '}');
}

TEST_F(Preparar, ActiveSlotsAndBestSlot) {
  struct Caso {
    double emo, party;
    std::vector<std::string> slots;
    double necesaria;
  } casos[] = {{4, 30, {"party"}, 34.0}, {4, 6, {"emotional", "party"}, 10.0}};
  s.pagina(kBrief);
  // 120 BPM: its half fits emotional, itself party: equal fits, the earlier slot wins.
  s.cancion("A", tempo(120));
  for (const auto& c : casos) {
    const Json plan = {{"timeline",
                        {{{"section", "ceremony"}, {"duration", c.emo}, {"score", 50}},
                         {{"section", "dance"}, {"duration", c.party}, {"score", 50}}}}};
    s.datos.escribir("edit_plan.json", herramientas::volcar(plan, herramientas::kFormaIndent2));
    Json doc;
    capturar([&] { doc = grunelo::prepare(s.datos.ruta(), {"A"}, s.fuente, {}, s.al_tomar); });
    const Json cand = doc["candidates"][0];
    EXPECT_EQ(claves(cand["slot_fit"]), c.slots);
    EXPECT_DOUBLE_EQ(doc["duration_needed"].get<double>(), c.necesaria);
    if (c.slots.size() == 2) {
      EXPECT_EQ(cand["slot_fit"]["emotional"], cand["slot_fit"]["party"]);
      // The parts are the emotional slot's: their duration is against 4 s, not 6 s.
      EXPECT_EQ(cand["score"], cand["slot_fit"]["emotional"]);
    }
  }
}

TEST_F(Preparar, ReferenceExemptFromLawsButNotFromTheTempoWarning) {
  s.fuente.refs["Mi Referencia song"] = entrada("R", "Mi Referencia");
  const Json brief = {{"event_type", "boda"}, {"wants", {"emotiva"}}, {"references", {"Mi Referencia"}},
                      {"avoid", {"voz femenina"}}};
  const Json pagina = s.pagina(brief);
  ASSERT_EQ(pagina["links"][0]["origin"], "reference") << pagina.dump();
  s.cancion("R", {{"bpm", 80.0}, {"tempo_stability", 0.5}, {"vocal_gender", "female"}, {"vocal_gender_checked", true}});
  s.cancion("A", {{"bpm", 80.0}, {"tempo_stability", 0.9}, {"vocal_gender", "female"}, {"vocal_gender_checked", true}});
  s.cancion("B", {{"bpm", 80.0}, {"tempo_stability", 0.9}, {"vocal_gender", "male"}, {"vocal_gender_checked", true}});
  Json doc;
  const std::string out = capturar([&] { doc = grunelo::prepare(s.datos.ruta(), {"R", "A", "B"}, s.fuente, {}, s.al_tomar); });
  EXPECT_NE(out.find("  descartada (voz femenina): Canción A\n"), std::string::npos) << out;
  ASSERT_EQ(ids_de(doc["candidates"]), (std::vector<std::string>{"R", "B"}));
  const Json r = doc["candidates"][0];
  EXPECT_EQ(r["warning"], "posible live/inestable");
  EXPECT_EQ(r["reference"], true);
  EXPECT_DOUBLE_EQ(r["score_parts"]["reference"].get<double>(), 0.5);
  EXPECT_FALSE(doc["candidates"][1].contains("warning"));
  // B is scored against the reference R; R has no other reference.
  EXPECT_DOUBLE_EQ(r["score_parts"]["ref_sim"].get<double>(), 0.5);
  EXPECT_GT(doc["candidates"][1]["score_parts"]["ref_sim"].get<double>(), 0.5);
}

// An audio model that knows nothing: no voice verdict, no genre verdict, no tags.
grunelo::ModeloAudio sin_modelo() {
  grunelo::ModeloAudio m;
  m.instrumental = [](const fs::path&, double) { return std::optional<bool>(); };
  m.genero = [](const fs::path&, double, const std::vector<std::string>&, const std::vector<std::string>&) {
    return brelondo::VeredictoGenero{};
  };
  m.etiquetas = brelondo::Etiquetas{};
  return m;
}

TEST_F(Preparar, ThreeWarningsInOrder) {
  // No audio model: the genre verdict is unknown.
  const Json brief = {{"event_type", "boda"}, {"wants", {"emotiva", "salsa"}}, {"avoid", {"voz masculina"}}};
  s.pagina(brief);
  s.cancion("A", {{"bpm", 80.0}, {"tempo_stability", 0.3}, {"vocal_gender", nullptr}, {"vocal_gender_checked", true}});
  Json doc;
  const std::string out = capturar([&] { doc = grunelo::prepare(s.datos.ruta(), {"A"}, s.fuente, sin_modelo(), s.al_tomar); });
  ASSERT_EQ(doc["candidates"].size(), 1u) << out;
  EXPECT_EQ(doc["candidates"][0]["warning"],
            "posible live/inestable \u00b7 voz sin verificar \u00b7 g\u00e9nero sin verificar");
}

TEST_F(Preparar, VerdictsOfTheAudioModel) {
  struct Caso {
    Json brief;
    std::optional<bool> instrumental;
    brelondo::VeredictoGenero genero;
    std::string linea;  // empty: kept
  } casos[] = {
      {{{"event_type", "boda"}, {"vocal", "instrumental"}}, false, {},
       "  descartada (tiene voz, pediste instrumental): Canción A\n"},
      {{{"event_type", "boda"}, {"vocal", "vocal"}}, true, {}, "  descartada (instrumental, pediste con voz): Canción A\n"},
      {{{"event_type", "boda"}, {"vocal", "vocal"}}, false, {}, ""},
      {{{"event_type", "boda"}, {"wants", {"salsa", "cumbia"}}}, std::nullopt, {"drop", "rock music"},
       "  descartada (g\u00e9nero rock music, pedido: salsa, cumbia): Canción A\n"},
      {{{"event_type", "boda"}, {"avoid", {"reggaeton"}}}, std::nullopt, {"drop", "reggaeton music"},
       "  descartada (g\u00e9nero reggaeton music, pedido: sin reggaeton): Canción A\n"},
      {{{"event_type", "boda"}, {"wants", {"salsa"}}}, std::nullopt, {"ok", "salsa music"}, ""},
  };
  for (const auto& c : casos) {
    Escena e;
    e.fuente.catalogo = {entrada("A", "Canción A")};
    e.pagina(c.brief);
    e.cancion("A", tempo(80));
    // The model is asked about the downloaded song, the genres with the brief's laws.
    std::vector<std::string> preguntas;
    grunelo::ModeloAudio modelo = sin_modelo();
    modelo.instrumental = [&](const fs::path& audio, double) {
      preguntas.push_back("voz " + audio.filename().string());
      return c.instrumental;
    };
    modelo.genero = [&](const fs::path& audio, double, const std::vector<std::string>& want,
                        const std::vector<std::string>& avoid) {
      preguntas.push_back("genero " + audio.filename().string() + " " + Json(want).dump() + " " + Json(avoid).dump());
      return c.genero;
    };
    Json doc;
    const std::string out = capturar([&] { doc = grunelo::prepare(e.datos.ruta(), {"A"}, e.fuente, modelo, e.al_tomar); });
    const bool pide_voz = c.brief.contains("vocal");
    ASSERT_EQ(preguntas.size(), 1u) << c.brief.dump();
    if (pide_voz) {
      EXPECT_EQ(preguntas[0].rfind("voz ", 0), 0u) << preguntas[0];
    } else {
      const Json want = c.brief.value("wants", Json::array()), avoid = c.brief.value("avoid", Json::array());
      EXPECT_NE(preguntas[0].find(" " + want.dump() + " " + avoid.dump()), std::string::npos) << preguntas[0];
    }
    if (c.linea.empty()) {
      ASSERT_EQ(doc["candidates"].size(), 1u) << c.brief.dump() << out;
      EXPECT_FALSE(doc["candidates"][0].contains("warning")) << c.brief.dump();
    } else {
      EXPECT_NE(out.find(c.linea), std::string::npos) << out;
      EXPECT_TRUE(doc["candidates"].empty()) << c.brief.dump();
      EXPECT_NE(out.find("OK: 0 candidatas analizadas"), std::string::npos);
    }
  }
}

TEST_F(Preparar, FailedDownloadsRefusedIdsAndLocalSongsKept) {
  s.fuente.catalogo.push_back(entrada("../fuera", "Fuera"));
  const Json pagina = s.pagina(kBrief);
  ASSERT_NE(pagina.dump().find("../fuera"), std::string::npos);
  for (const char* id : {"A", "B"}) s.cancion(id, tempo(80));
  s.fuente.orden = {"C", "A", "B"};
  s.fuente.fallan = {"C"};
  // An earlier file: a local song, a local song that is now ticked, a YouTube song not ticked.
  const Json previo = {{"brief", Json::object()},
                       {"duration_needed", 0.0},
                       {"candidates",
                        {{{"id", "local_0123456789ab"}, {"origin", "local"}, {"score", 2.0}},
                         {{"id", "B"}, {"origin", "local"}, {"score", 0.1}},
                         {{"id", "D"}, {"origin", "search"}, {"score", 5.0}}}}};
  s.datos.escribir("music_candidates.json", herramientas::volcar(previo));
  Json doc;
  const std::string out =
      capturar([&] { doc = grunelo::prepare(s.datos.ruta(), {"C", "../fuera", "A", "B"}, s.fuente, {}, s.al_tomar); });
  EXPECT_EQ(analizados(out), (std::vector<std::string>{"[1/4] Analizando: Canción A", "[2/4] Analizando: Canción B"}))
      << out;
  // An id that cannot name a file never reaches the source nor the folder.
  EXPECT_EQ(std::count(s.fuente.pedidos.begin(), s.fuente.pedidos.end(), "../fuera"), 0);
  EXPECT_FALSE(fs::exists(s.datos / "fuera.m4a"));
  EXPECT_EQ(ids_de(doc["candidates"]), (std::vector<std::string>{"local_0123456789ab", "A", "B"}));
  EXPECT_NE(out.find("OK: 3 candidatas analizadas"), std::string::npos);
}

TEST_F(Preparar, FailedAnalysisIsSkipped) {
  s.pagina(kBrief);
  s.cancion("A", tempo(80));
  fs::create_directories(s.canciones());
  std::ofstream(s.canciones() / "B.m4a") << "no es audio";
  Json doc;
  const std::string out = capturar([&] { doc = grunelo::prepare(s.datos.ruta(), {"B", "A"}, s.fuente, {}, s.al_tomar); });
  EXPECT_NE(out.find("  saltada (ffmpeg decode failed for "), std::string::npos) << out;
  EXPECT_EQ(ids_de(doc["candidates"]), (std::vector<std::string>{"A"}));
}

TEST_F(Preparar, ErrorLinesWriteNothing) {
  std::string out = capturar([&] { EXPECT_THROW(grunelo::prepare(s.datos.ruta(), {"A"}, s.fuente, {}, s.al_tomar), grunelo::Fin); });
  EXPECT_EQ(out, "ERROR: falta music_links.json (correr Buscar primero): " + (s.datos / "music_links.json").string() + "\n");
  s.pagina(kBrief);
  out = capturar([&] { EXPECT_THROW(grunelo::prepare(s.datos.ruta(), {"X", "Y"}, s.fuente, {}, s.al_tomar), grunelo::Fin); });
  EXPECT_EQ(out, "ERROR: ninguno de los ids elegidos est\u00e1 en music_links.json\n");
  EXPECT_FALSE(fs::exists(s.datos / "music_candidates.json"));
}

// A source whose download of one song lets an error through.
class FuenteRota : public Fuente {
 public:
  Json download_entries(const Json& entries, const fs::path& out_dir) override {
    if (entries[0]["id"] == "B") throw std::runtime_error("ffmpeg no arranca");
    return Fuente::download_entries(entries, out_dir);
  }
};

TEST_F(Preparar, EscapingDownloadErrorAfterThePoolDrains) {
  s.pagina(kBrief);
  s.cancion("A", tempo(80));
  FuenteRota f;
  EXPECT_THROW(capturar([&] { grunelo::prepare(s.datos.ruta(), {"A", "B"}, f, {}, s.al_tomar); }), std::runtime_error);
  EXPECT_FALSE(fs::exists(s.datos / "music_candidates.json"));
}

}  // namespace

namespace {

std::string reemplazar(std::string s, const std::string& de, const std::string& a) {
  for (std::size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += a.size()) s.replace(p, de.size(), a);
  return s;
}

// The whole file of a run with a reference, a warning, an embedding, a plan and a kept own song,
// the data folder written as <datos>.
TEST_F(Preparar, GoldenFile) {
  s.fuente.refs["Mi Referencia song"] = entrada("R", "Mi Referencia");
  s.pagina({{"event_type", "boda"}, {"wants", {"emotiva"}}, {"references", {"Mi Referencia"}}});
  const Json curva = {0.1, 0.4, 0.9, 1.0, 0.6, 0.2};
  s.cancion("R", {{"bpm", 92.0}, {"duration", 40.0}, {"energy_curve", curva}, {"novelty_curve", curva},
                  {"tempo_stability", 0.85}, {"clap_emb", {0.6, 0.8}}});
  s.cancion("A", {{"bpm", 118.5}, {"duration", 40.0}, {"energy_curve", {1.0, 0.8, 0.5, 0.3, 0.2, 0.1}},
                  {"novelty_curve", nullptr}, {"tempo_stability", 0.4}, {"clap_emb", Json::array()}});
  s.datos.escribir("edit_plan.json",
                   herramientas::volcar({{"timeline",
                                          {{{"section", "ceremony"}, {"duration", 12.5}, {"score", 70}},
                                           {{"section", "dance"}, {"duration", 20.0}, {"score", 90}},
                                           {{"section", "couple"}, {"duration", 3.2}, {"score", 35}}}}}));
  s.datos.escribir("music_candidates.json",
                   herramientas::volcar({{"candidates",
                                          {{{"id", "local_00112233aabb"}, {"title", "Mía"}, {"origin", "local"},
                                            {"score", 0.9}}}}}));
  capturar([&] { grunelo::prepare(s.datos.ruta(), {"A", "R"}, s.fuente, {}, s.al_tomar); });
  const std::string texto = reemplazar(plataforma::leer_texto(s.datos / "music_candidates.json"),
                                       fs::absolute(s.datos.ruta()).string(), "<datos>");
  const fs::path golden = fs::path(GRUNELO_FUENTES) / "tests" / "golden" / "music_candidates.json";
  EXPECT_EQ(texto, plataforma::leer_texto(golden)) << texto;
}

}  // namespace

namespace {

// A ticked run and a local run side by side, many times: whichever writes last keeps the other's
// songs, so both are always in the file. (The merge window is short: this checks the outcome,
// it does not force the two merges to meet.)
TEST_F(Preparar, TickedAndLocalRunsSideBySideLoseNoSong) {
  s.pagina(kBrief);
  s.cancion("A", tempo(80));
  prueba::Carpeta mios("grunelo-mios");
  const fs::path propio = mios / "propio.flac";
  fs::copy_file(medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=610:duration=5"}, "flac"), propio);
  capturar([&] { grunelo::prepare_local(s.datos.ruta(), {propio.string()}); });
  for (int vez = 0; vez < 8; ++vez) {
    fs::remove(s.datos / "music_candidates.json");
    capturar([&] {
      std::thread local([&] { grunelo::prepare_local(s.datos.ruta(), {propio.string()}); });
      grunelo::prepare(s.datos.ruta(), {"A"}, s.fuente, {}, s.al_tomar);
      local.join();
    });
    const auto ids = ids_de(s.candidatas()["candidates"]);
    ASSERT_EQ(ids.size(), 2u) << vez;
    EXPECT_TRUE(std::count(ids.begin(), ids.end(), "A")) << vez;
  }
}

}  // namespace

namespace {

// How many descriptors of this process are open on `ruta`.
int abiertos(const fs::path& ruta) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path(), ec2) == ruta) ++n;
  }
  return n;
}

// Another writer holds the candidates file's lock and writes its own song meanwhile: the ticked
// run waits for it and merges what it wrote, instead of writing over it.
TEST_F(Preparar, MergeWaitsForTheOtherWritersLock) {
  s.pagina(kBrief);
  s.cancion("A", tempo(80));
  const fs::path cerrojo = fs::absolute(s.datos / "music_candidates.json.lock");
  auto otro = plataforma::Cerrojo::tomar(cerrojo);
  std::atomic<bool> listo{false};
  bool espero = false;
  capturar([&] {
    std::thread t([&] {
      grunelo::prepare(s.datos.ruta(), {"A"}, s.fuente, {}, s.al_tomar);
      listo = true;
    });
    while (!listo && abiertos(cerrojo) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    espero = !listo;
    // What the other writer stores while it holds the lock.
    herramientas::escribir_json(s.datos / "music_candidates.json",
                                {{"candidates", {{{"id", "local_aaaaaaaaaaaa"}, {"origin", "local"}, {"score", 0.2}}}}});
    otro.soltar();
    t.join();
  });
  EXPECT_TRUE(espero) << "the run wrote its file without taking the lock";
  EXPECT_EQ(ids_de(s.candidatas()["candidates"]), (std::vector<std::string>{"A", "local_aaaaaaaaaaaa"}));
}

}  // namespace
