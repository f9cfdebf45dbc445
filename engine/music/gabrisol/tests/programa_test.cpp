// The program end to end over the recorded yt-dlp stand-in, with no text model and no song
// knowledge service: pages, --more, the brief's edits, the failures of the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <thread>
#include <set>

#include "../../dovenila/tests/grabado.h"
#include "gabrisol/gabrisol.h"
#include "olmedrin/olmedrin.h"
#include "plataforma/subproceso.h"
#include "prueba/captura.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "servicios.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Runs the built program as a separate process, with standard error kept apart from standard
// output because the tests check which of the two a message goes to. The 120 s limit keeps a hung
// run from blocking the suite.
plataforma::ResultadoProceso gabrisol_(const std::vector<std::string>& args) {
  std::vector<std::string> argv{GABRISOL_PROGRAMA};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.limite_s = 120;
  return plataforma::ejecutar(argv, o);
}

// The number is recoverable from the id ("v79" is song 79), which the reference test uses to
// rebuild a song. Duration and views also follow from it, so the same number gives the same song
// under any query.
Json cancion(int i, const std::string& q) {
  return {{"id", "v" + std::to_string(i)}, {"title", "Canción número " + std::to_string(i)}, {"channel", "Canal"},
          {"duration", 150 + i}, {"view_count", 1000 * i}, {"query", q}};
}

// Members are built in the order declared, so `xdg` must stay above `e1`, which reads its path.
// The program takes its settings from the environment, so a scene must exist before it is run.
struct Escena {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta datos{"gabrisol-datos"};
  prueba::Carpeta xdg{"gabrisol-xdg"};
  prueba::Entorno e1{"XDG_DATA_HOME", xdg.ruta().string()};
  prueba::Entorno e2{"RUVO_MUSICBRAINZ", nullptr};
  prueba::Entorno e3{"RUVO_LRCLIB", nullptr};
  Json brief = {{"event_type", "boda"}, {"wants", {"emotiva"}}};

  // 80 songs spread over the brief's queries, answered at every depth asked.
  void poblar() {
    const auto qs = gabrisol::build_queries_v2(brief);
    for (int depth = 1; depth <= 4; ++depth) {
      // The size must equal what the program asks for, since it is part of the search text that
      // the answers are stored under. 240 results are split over the queries with a floor of 30:
      // four queries give 60, 120, 180 and 240 by depth, ten give 30, not 24, at depth 1.
      const int per = std::max(30, 240 / static_cast<int>(qs.size())) * depth;
      for (std::size_t k = 0; k < qs.size(); ++k) {
        Json es = Json::array();
        // Deals the songs out in turn: with four queries, the second gets 1, 5, 9 and so on up to
        // 77. Each song belongs to exactly one query, so the pool counts 80.
        for (int i = static_cast<int>(k); i < 80; i += static_cast<int>(qs.size())) es.push_back(cancion(i, qs[k]));
        yt.entradas("ytsearch" + std::to_string(per) + ":" + qs[k], es);
      }
    }
  }
  // The temporary stream is closed at the end of the statement, so the brief is fully on disk
  // before the program starts.
  void escribir_brief() { std::ofstream(datos.ruta() / "music_brief.json") << herramientas::volcar(brief); }
  Json pagina() { return herramientas::leer_json(datos.ruta() / "music_links.json"); }
};

TEST(Programa, PaginasSeguidasSinRepetir) {
  Escena s;
  s.poblar();
  s.escribir_brief();
  auto r = gabrisol_({s.datos.ruta().string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_NE(r.salida.find("OK: 20 links → music_links.json\n"), std::string::npos) << r.salida;
  Json p0 = s.pagina();
  std::vector<std::string> claves;
  for (const auto& [k, v] : p0.items()) claves.push_back(k);
  // A list, not a set: the order of the keys in the file is part of what is checked.
  EXPECT_EQ(claves, (std::vector<std::string>{"generated", "page", "search_offset", "brief_hash", "raw_count", "drops",
                                              "shown_ids", "brief", "warnings", "links"}));
  EXPECT_EQ(p0["page"], 0);
  EXPECT_EQ(p0["raw_count"], 80);
  EXPECT_EQ(p0["brief"], s.brief);
  EXPECT_EQ(p0["links"].size(), 20u);
  for (const auto& l : p0["links"]) EXPECT_EQ(l.size(), 9u);
  const std::string texto = [&] {
    std::ifstream f(s.datos.ruta() / "music_links.json");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  // Writing the parsed page again must give the same bytes, which fixes the two-space indent and
  // the unescaped accents.
  EXPECT_EQ(texto, herramientas::volcar(p0, herramientas::kFormaIndent2Utf8));
  EXPECT_NE(texto.find("Canción"), std::string::npos);
  // The search text of each song is internal and must not reach the page.
  EXPECT_EQ(texto.find("query"), std::string::npos);

  std::set<std::string> vistos;
  for (const auto& l : p0["links"]) vistos.insert(l["id"].get<std::string>());
  for (int pag = 1; pag <= 2; ++pag) {
    r = gabrisol_({"--more", s.datos.ruta().string()});
    ASSERT_EQ(r.codigo, 0) << r.error;
    Json p = s.pagina();
    EXPECT_EQ(p["page"], pag);
    EXPECT_EQ(p["search_offset"], 20 * pag);
    EXPECT_EQ(p["links"].size(), 20u);
    // `insert` returns false for an id already seen, so this line catches a repeated song and also
    // builds the set compared with `shown_ids` below.
    for (const auto& l : p["links"]) EXPECT_TRUE(vistos.insert(l["id"].get<std::string>()).second) << l["id"];
    EXPECT_EQ(p["shown_ids"].get<std::set<std::string>>(), vistos);
  }
  // An edited brief starts again.
  s.brief["wants"] = {"emotiva "};
  // The edit is a single trailing space, and it is enough to change the brief's hash: `--more`
  // then starts at page 0 instead of going on to page 3.
  s.escribir_brief();
  // The queries are built from the brief, so the recorded answers are stored again for the edited
  // one.
  s.poblar();
  r = gabrisol_({s.datos.ruta().string(), "--more"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(s.pagina()["page"], 0);
  // The ids of the three earlier pages are forgotten; only the new page's 20 remain.
  EXPECT_EQ(s.pagina()["shown_ids"].size(), 20u);
}

// Page 0 of a brief that meets every law, over the recorded yt-dlp and loopback knowledge
// services, equals the page kept beside this test but for its `generated` time.
TEST(Programa, PaginaCeroDorada) {
  Escena s;
  prueba_gabrisol::Servicios srv;
  // The brief as the panel writes it: `1` and `1.0` must come back as they stand.
  const std::string brief = R"({"event_type": "Casamiento civil", "wants": ["emotiva", "balada romántica"], )"
                            R"("language": "español", "popularity": "hits", "avoid": ["voz masculina", "tristeza"], )"
                            R"("references": ["Ana - Tema del sí"], "versión": 1, "escala": 1.0})";
  s.brief = Json::parse(brief);
  // The raw text is written, not the parsed brief, so the file holds the numbers exactly as typed.
  // The parsed copy serves only to work out the queries.
  std::ofstream(s.datos.ruta() / "music_brief.json") << brief;
  const char* canales[] = {"Ana", "Beto", "Dúo Río"};
  Json todas = Json::array();
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    std::string title = i % 4 == 0 ? "Canción de amor " + n + " (Official Video)" : "Canción de amor " + n;
    // Songs 9 and 13 break the pattern on purpose: one is a live version, the other has the
    // avoided word as its title.
    if (i == 9) title += " (Live)";
    if (i == 13) title = "Tristeza " + n;
    // Three levels of views: song 9 gets 2500009, song 10 gets 800010 and song 11 gets 300011.
    // Adding the index keeps the counts distinct, so equal views never leave the order open.
    const long long vistas = i % 9 == 0 ? 2500000 + i : i % 3 == 1 ? 800000 + i : 300000 + i;
    todas.push_back({{"id", "g" + std::string(i < 10 ? "0" : "") + n}, {"title", title},
                     {"channel", i == 7 ? "Coro Sol" : canales[i % 3]}, {"duration", i == 11 ? 500 : 150 + 3 * i},
                     {"view_count", vistas}});
    // Every fifth song has lyrics, stored under the plain title. Songs 0 and 20 carry "(Official
    // Video)" in theirs, so their lyrics are found only if that suffix is removed first.
    if (i % 5 == 0) srv.letras["Canción de amor " + n] = "te quiero, amor mío, en este día " + n;
  }
  const auto qs = gabrisol::build_queries_v2(s.brief);
  // Only page 0 is asked for, so one depth is enough.
  const int per = std::max(30, 240 / static_cast<int>(qs.size()));
  for (std::size_t k = 0; k < qs.size(); ++k) {
    Json es = Json::array();
    for (std::size_t i = k; i < todas.size(); i += qs.size()) {
      Json e = todas[i];
      e["query"] = qs[k];
      es.push_back(e);
    }
    s.yt.entradas("ytsearch" + std::to_string(per) + ":" + qs[k], es);
  }
  // A reference is looked up by its text plus " song", five results deep; the mix below is then
  // asked for with the id found here.
  s.yt.entradas("ytsearch5:Ana - Tema del sí song",
                Json::array({{{"id", "ref1"}, {"title", "Ana - Tema del sí"}, {"channel", "Ana"}, {"duration", 201},
                              {"view_count", 12345}}}));
  // Song 3 also comes from a normal search, so the same id reaches the pool by two routes; "mix1"
  // comes only from here.
  s.yt.entradas(std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=ref1&list=RDref1",
                Json::array({todas[3], {{"id", "mix1"}, {"title", "Ñandú - Canción del mix"}, {"channel", "Ana"},
                                        {"duration", 240}, {"view_count", 3000000}}}));
  // Ana is verified as female, Beto as male, which the brief avoids, and Coro Sol cannot be
  // verified because the service answers 503.
  srv.artista["Ana"] = prueba_gabrisol::Servicios::responde(95, "female", {"balada"});
  srv.artista["Beto"] = prueba_gabrisol::Servicios::responde(98, "male", {"pop"});
  srv.artista["Coro Sol"] = [](httplib::Response& r) { r.status = 503; };
  const auto r = gabrisol_({s.datos.ruta().string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::string texto = [&] {
    std::ifstream f(s.datos.ruta() / "music_links.json");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  // The line break and two spaces tie the match to the top-level key, not to the same word deeper
  // in the page.
  const std::string clave = "\n  \"generated\": \"";
  const auto a = texto.find(clave);
  ASSERT_NE(a, std::string::npos);
  const std::string hora = texto.substr(a + clave.size(), 19);
  EXPECT_TRUE(std::regex_match(hora, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"))) << hora;
  // The time is the one part that changes between runs. 19 characters, the length of
  // YYYY-MM-DDTHH:MM:SS, are replaced by the fixed time so the rest can be compared byte by byte.
  texto.replace(a + clave.size(), 19, "2026-01-01T00:00:00");
  const std::string dorada = [] {
    std::ifstream f(std::string(GABRISOL_PRUEBAS) + "/pagina0.json");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  EXPECT_EQ(texto, dorada);
}

TEST(Programa, LaListaNegraNoTocaLasReferencias) {
  Escena s;
  s.poblar();
  s.escribir_brief();
  ASSERT_EQ(gabrisol_({s.datos.ruta().string()}).codigo, 0);
  // Two songs of the page disliked through the taste profile's own votes; one of them is then
  // named as a reference. The profile is the program's, in this test's data folder (this process
  // fixed its own when its configuration loaded, maybe under an earlier test's).
  const Json p0 = s.pagina();
  // Both come from a page really shown, so both are known to pass this brief's laws before the
  // votes.
  const std::string a = p0["links"][0]["id"], b = p0["links"][1]["id"];
  const fs::path perfil = s.xdg.ruta() / "caldovia" / "taste_profile.json";
  prueba::salida_de([&] {
    olmedrin::record_vote(s.datos.ruta(), a, "disliked", perfil);
    olmedrin::record_vote(s.datos.ruta(), b, "disliked", perfil);
  });
  s.brief["references"] = {"mi referencia"};
  s.escribir_brief();
  s.poblar();
  // Drops the "v" of the id to rebuild the very song that was disliked, now found through the
  // reference search.
  s.yt.entradas("ytsearch5:mi referencia song", Json::array({cancion(std::stoi(b.substr(1)), "mi referencia song")}));
  // An empty mix: the reference brings in no song but itself.
  s.yt.entradas(std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=" + b + "&list=RD" + b, Json::array());
  auto r = gabrisol_({s.datos.ruta().string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json p = s.pagina();
  // Two songs were disliked but only `a` is dropped; `b` arrives as a reference and is not
  // counted.
  EXPECT_EQ(p["drops"]["disliked"], 1);
  std::map<std::string, std::string> origen;
  for (const auto& l : p["links"]) origen[l["id"]] = l["origin"];
  EXPECT_EQ(origen.count(a), 0u);
  EXPECT_EQ(origen[b], "reference");
}

TEST(Programa, EstadoDeMas) {
  prueba::Carpeta d;
  const Json brief = {{"event_type", "boda"}};
  const auto ruta = d.ruta() / "music_links.json";
  struct Caso {
    std::optional<std::string> texto;
    int page;
    std::set<std::string> exclude;
    long long prev_raw;
  };
  const std::string hash = gabrisol::_brief_hash(brief);
  // Only a file with this brief's hash is continued: page 3 leads to page 4 with its shown ids and
  // pool size. No file, a torn one or another brief's starts at 0. A missing page number counts as
  // 0, so the next is 1.
  const Caso casos[] = {
      {std::nullopt, 0, {}, 0},
      {"{\"page\": 3, ", 0, {}, 0},
      {"{\"brief_hash\": \"000000000000\", \"page\": 3}", 0, {}, 0},
      {"{\"brief_hash\": \"" + hash + "\", \"page\": 3, \"shown_ids\": [\"b\", \"a\"], \"raw_count\": 57}", 4, {"a", "b"}, 57},
      {"{\"brief_hash\": \"" + hash + "\"}", 1, {}, 0},
  };
  for (const auto& c : casos) {
    // Removed before each case, so the case without text finds no file instead of the previous
    // one's.
    fs::remove(ruta);
    if (c.texto) std::ofstream(ruta) << *c.texto;
    const auto e = gabrisol::_more_state(ruta, brief);
    EXPECT_EQ(e.page, c.page) << c.texto.value_or("(none)");
    EXPECT_EQ(e.exclude, c.exclude);
    EXPECT_EQ(e.prev_raw, c.prev_raw);
  }
}

TEST(Programa, PoolVacio) {
  Escena s;
  s.escribir_brief();
  // The fixed 60 is 240 split over the four queries this brief gives. With another number of
  // queries the searches asked would not match these recorded answers.
  for (const auto& q : gabrisol::build_queries_v2(s.brief)) s.yt.entradas("ytsearch60:" + q, Json::array());
  auto r = gabrisol_({s.datos.ruta().string()});
  // An empty answer is still an answer: the program ends with 0 and writes a page whose warnings
  // explain it, unlike the test below, where every search fails.
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json p = s.pagina();
  EXPECT_EQ(p["warnings"], Json({"sin referencias — agrega una canción o artista para mejores resultados",
                                 "YouTube no devolvió nada — problema de red o de yt-dlp, no del brief"}));
  EXPECT_EQ(p["links"], Json::array());
  EXPECT_EQ(p["drops"], gabrisol::drops_vacios());
}

// Offline: every search of the site fails. The search fails with the catalogue's network error,
// its code on the line, and the last page stays as it was.
TEST(Programa, SinRedNingunaRespuesta) {
  Escena s;
  s.escribir_brief();
  // Stores the error for each query over a grid of result sizes and depths, so the failure does
  // not hang on one exact size; four queries at depth 1, for example, ask for 60.
  for (int depth = 1; depth <= 4; ++depth)
    for (const auto& q : gabrisol::build_queries_v2(s.brief))
      for (int per : {30, 60, 90, 120, 180, 240})
        s.yt.error("ytsearch" + std::to_string(per * depth) + ":" + q,
                   "ERROR: Unable to download API page: <urlopen error [Errno -3] Temporary failure in name resolution>");
  // A marker no search could produce, so any rewriting of the page would show.
  std::ofstream(s.datos.ruta() / "music_links.json") << "{\"links\": [\"anterior\"]}";
  const auto r = gabrisol_({s.datos.ruta().string()});
  EXPECT_EQ(r.codigo, 1) << r.salida << r.error;
  EXPECT_NE(r.salida.find("\nERROR [sin_conexion]: Ningún servicio de música respondió: no hay conexión a internet o "
                          "yt-dlp no funciona. La página de canciones anterior no se tocó. Conéctate a internet y "
                          "vuelve a buscar.\n"),
            std::string::npos)
      << r.salida;
  EXPECT_EQ(r.salida.find("OK: "), std::string::npos) << r.salida;
  // Shows that the searches were really tried and the error is not an early refusal.
  EXPECT_FALSE(s.yt.llamadas().empty());
  EXPECT_EQ(herramientas::leer_json(s.datos.ruta() / "music_links.json"), (Json{{"links", {"anterior"}}}));
}

// Both song knowledge services busy (503 with a Retry-After of 1 s): each is asked one request at
// a time, no two requests to one service less than 1 s apart, and after three busy replies in a
// row no more; the search still writes its page, the unverified songs said so.
TEST(Programa, ServiciosOcupadosSeEsperan) {
  Escena s;
  prueba_gabrisol::Servicios srv;
  srv.ocupado = true;
  // Artists are asked about only when the brief has a voice or genre law, so this makes the artist
  // service part of the test.
  s.brief["avoid"] = {"voz masculina"};
  s.escribir_brief();
  const auto qs = gabrisol::build_queries_v2(s.brief);
  for (std::size_t k = 0; k < qs.size(); ++k) {
    Json es = Json::array();
    for (int i = static_cast<int>(k); i < 40; i += static_cast<int>(qs.size())) {
      Json e = cancion(i, qs[k]);
      // A different singer for each song leaves 40 artists to verify, so stopping after a few
      // requests cannot be put down to having nothing more to ask.
      e["channel"] = "Cantante " + std::to_string(i);
      es.push_back(e);
    }
    s.yt.entradas("ytsearch" + std::to_string(std::max(30, 240 / static_cast<int>(qs.size()))) + ":" + qs[k], es);
  }
  const auto r = gabrisol_({s.datos.ruta().string()});
  ASSERT_EQ(r.codigo, 0) << r.salida << r.error;
  EXPECT_EQ(s.pagina()["links"].size(), 20u);
  EXPECT_NE(s.pagina()["warnings"].dump().find("sin verificar"), std::string::npos) << s.pagina()["warnings"];
  for (const char* servicio : {"musicbrainz", "lrclib"}) {
    SCOPED_TRACE(servicio);
    const std::vector<double>& t = srv.llegadas[servicio];
    // With fewer than two arrivals the loop below would compare nothing and pass without checking
    // the wait.
    EXPECT_GE(t.size(), 2u);
    EXPECT_LE(t.size(), 3u);
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 1.0) << i;
  }
}

TEST(Programa, FallosSinPagina) {
  Escena s;
  const std::string carpeta = s.datos.ruta().string();
  auto r = gabrisol_({carpeta});
  EXPECT_EQ(r.codigo, 1);
  // The whole output is compared, so nothing else may be printed before or after the message.
  EXPECT_EQ(r.salida, "ERROR: falta music_brief.json (llenar formulario en el panel): " + carpeta + "/music_brief.json\n");

  struct Caso {
    std::vector<std::string> args;
    int codigo;
  };
  // No folder, an unknown option and a second folder are usage errors. The brief does not exist
  // yet, so getting 2 and not 1 shows that the arguments are checked before the brief is read.
  const Caso casos[] = {{{}, 2}, {{carpeta, "--otro"}, 2}, {{carpeta, "x"}, 2}, {{"-h"}, 0}};
  for (const auto& c : casos) {
    r = gabrisol_(c.args);
    EXPECT_EQ(r.codigo, c.codigo);
    if (c.codigo == 2) {
      EXPECT_EQ(r.error.rfind("usage: gabrisol", 0), 0u) << r.error;
    }
  }
  EXPECT_NE(gabrisol_({"--help"}).salida.find("Fase Buscar: links de canciones candidatas"), std::string::npos);

  // With the brief in place, the failures below come from the search tool or the site setting.
  s.escribir_brief();
  {
    prueba::Entorno sin_programa("RUVO_YTDLP", (s.yt.ruta() / "no-existe").string());
    r = gabrisol_({carpeta});
    EXPECT_EQ(r.codigo, 1);
    // A program that cannot be started must not be reported as a search that found nothing.
    EXPECT_EQ(r.salida.find("YouTube no devolvió nada"), std::string::npos);
  }
  {
    prueba::Entorno sin_sitio("RUVO_MUSICA_SITIO", nullptr);
    r = gabrisol_({carpeta});
    EXPECT_EQ(r.codigo, 1);
    // Without a site the run ends before yt-dlp is called even once.
    EXPECT_TRUE(s.yt.llamadas().empty());
  }
  // None of the failed runs may leave a page, not even an empty one.
  EXPECT_FALSE(fs::exists(s.datos.ruta() / "music_links.json"));
}

TEST(Programa, MatadoEnCualquierMomentoLaPaginaSeLee) {
  Escena s;
  s.poblar();
  s.escribir_brief();
  ASSERT_EQ(gabrisol_({s.datos.ruta().string()}).codigo, 0);
  // The fixed seed repeats the same delays on every run, though where each kill lands in the
  // program's work still depends on the machine.
  std::mt19937 rng(81);
  std::uniform_int_distribution<int> ms(0, 400);
  for (int i = 0; i < 12; ++i) {
    auto p = plataforma::Proceso::lanzar({GABRISOL_PROGRAMA, "--more", s.datos.ruta().string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(rng)));
    p.matar();
    // Whether the kill came before or after the new page was written, the file must be a whole
    // page, the old one or the new one. Each round starts from whatever the last one left.
    const Json pagina = s.pagina();  // throws when torn
    // Ten is the number of top-level keys of a full page, as listed in the first test.
    EXPECT_EQ(pagina.size(), 10u);
    EXPECT_TRUE(pagina["links"].is_array());
  }
}

}  // namespace
