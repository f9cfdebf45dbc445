// The knowledge cache file and the artist and lyrics lookups, with a fetch function of the test's
// own in place of the web and a clock of its own in place of the pacing sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "ferunda/ferunda.h"
#include "herramientas/archivos.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
using ferunda::Json;

// Service bases a test sets for its own fetch (nothing listens there).
struct Servicios {
  prueba::Entorno mb{"RUVO_MUSICBRAINZ", "http://mb.prueba"};
  prueba::Entorno lr{"RUVO_LRCLIB", "http://lrclib.prueba/"};
};

// A fetch that answers from a list of replies (a null Json throws) and records each URL.
struct Web {
  std::vector<std::string> urls;
  std::vector<double> limites;
  std::vector<Json> respuestas;
  std::mutex m;
  ferunda::Fetch fetch() {
    return [this](const std::string& url, double t) {
      std::lock_guard l(m);
      urls.push_back(url);
      limites.push_back(t);
      if (respuestas.empty()) return Json::array();
      Json r = respuestas.front();
      respuestas.erase(respuestas.begin());
      if (r.is_null()) throw ferunda::ErrorWeb("sin conexión");
      return r;
    };
  }
};

// A clock that only moves when the test or the pacing sleep moves it.
struct Reloj {
  double ahora = 1000.0;
  std::vector<double> esperas;
  ferunda::Reloj reloj() {
    return {[this] { return ahora; }, [this](double s) {
              esperas.push_back(s);
              ahora += s;
            }};
  }
};

Json artista(int score, Json gender = nullptr, Json tags = Json::array()) {
  Json a{{"score", score}};
  if (!gender.is_null()) a["gender"] = gender;
  if (!tags.empty()) a["tags"] = tags;
  return Json{{"artists", {a}}};
}

Json leer(const fs::path& p) { return herramientas::leer_json(p); }

class Conocimiento : public ::testing::Test {
 protected:
  prueba::Carpeta dir{"ferunda"};
  fs::path ruta = dir / "caldovia" / "ferunda.json";
  Servicios servicios;
  Web web;
  Reloj reloj;
};

TEST_F(Conocimiento, NothingStoredWritesNothing) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  EXPECT_EQ(c._load(), (Json{{"artists", Json::object()}, {"lyrics", Json::object()}}));
  EXPECT_EQ(c.get_lyrics(std::nullopt, "Song", web.fetch()), std::nullopt);
  EXPECT_EQ(c.get_lyrics("A", "", web.fetch()), std::nullopt);
  EXPECT_EQ(*c.artist_info(Json::object(), web.fetch()), (Json{{"gender", nullptr}, {"tags", Json::array()}}));
  c.flush_cache();
  EXPECT_TRUE(web.urls.empty());
  EXPECT_FALSE(fs::exists(ruta.parent_path()));
}

TEST_F(Conocimiento, TwentiethStoreWritesAndTheRestAtFlush) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  for (int i = 1; i <= 39; ++i) {
    c.get_lyrics("Artist", "Song " + std::to_string(i), web.fetch());
    if (i == 19) { EXPECT_FALSE(fs::exists(ruta)); }
    if (i == 20) {
      ASSERT_TRUE(fs::exists(ruta));
      EXPECT_EQ(leer(ruta)["lyrics"].size(), 20u);
      EXPECT_EQ(c.pendientes(), 0);
    }
  }
  EXPECT_EQ(leer(ruta)["lyrics"].size(), 20u);
  c.flush_cache();
  EXPECT_EQ(leer(ruta)["lyrics"].size(), 39u);
  EXPECT_EQ(leer(ruta).begin().key(), "artists");
  const auto antes = fs::last_write_time(ruta);
  c.flush_cache();  // nothing new: not written again
  EXPECT_EQ(fs::last_write_time(ruta), antes);
}

TEST_F(Conocimiento, OlderValuesAndOtherMembersSurvive) {
  fs::create_directories(ruta.parent_path());
  std::ofstream(ruta) << R"({"otro": [1, 2], "artists": {"la cantante": "female"}})";
  ferunda::Conocimiento c(ruta, reloj.reloj());
  // The bare gender reads as a record, with no request.
  EXPECT_EQ(*c.artist_info(Json{{"title", "La Cantante - Canción"}}, web.fetch()),
            (Json{{"gender", "female"}, {"tags", Json::array()}}));
  EXPECT_TRUE(web.urls.empty());
  web.respuestas = {Json::array({Json{{"artistName", "Beyoncé"}, {"plainLyrics", "  letra  "}}})};
  EXPECT_EQ(c.get_lyrics("Beyonce", "Halo", web.fetch()), "letra");
  c.flush_cache();
  std::string texto;
  std::getline(std::ifstream(ruta), texto);
  EXPECT_EQ(texto, R"({"otro": [1, 2], "artists": {"la cantante": "female"}, "lyrics": {"beyonce|halo": "letra"}})");
}

TEST_F(Conocimiento, UnreadableFilesReadAsEmpty) {
  for (const std::string& contenido : {std::string("no es json"), std::string("{\"artists\": {\"x\xff\": 1}}"),
                                      std::string("[1, 2]")}) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary | std::ios::trunc) << contenido;
    ferunda::Conocimiento c(ruta, reloj.reloj());
    EXPECT_EQ(c._load(), (Json{{"artists", Json::object()}, {"lyrics", Json::object()}})) << contenido;
    c.get_lyrics("A", "B", web.fetch());
    c.flush_cache();
    EXPECT_EQ(leer(ruta), (Json{{"artists", Json::object()}, {"lyrics", {{"a|b", nullptr}}}}));
  }
}

TEST_F(Conocimiento, AnotherProcessesEntriesAreKept) {
  ferunda::Conocimiento uno(ruta, reloj.reloj());
  ferunda::Conocimiento otro(ruta, reloj.reloj());
  uno._load();
  otro.get_lyrics("X", "1", web.fetch());
  otro.flush_cache();
  uno.get_lyrics("Y", "2", web.fetch());
  uno.flush_cache();
  EXPECT_EQ(leer(ruta)["lyrics"], (Json{{"y|2", nullptr}, {"x|1", nullptr}}));  // ours, then theirs
  EXPECT_FALSE(fs::exists(ruta.string() + ".tmp"));
}

TEST_F(Conocimiento, ArtistAcceptanceAndPacing) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  const Json entrada{{"title", "Primero - Segundo"}, {"channel", "Tercero"}};
  // 94 is refused (stored empty, next candidate), 95 accepted; tags lower-cased, empty names dropped.
  web.respuestas = {artista(94, "female"),
                    artista(95, nullptr, Json::array({Json{{"name", "Rock"}}, Json{{"name", ""}}, Json::object()}))};
  EXPECT_EQ(*c.artist_info(entrada, web.fetch()), (Json{{"gender", nullptr}, {"tags", {"rock"}}}));
  ASSERT_EQ(web.urls.size(), 2u);
  EXPECT_EQ(web.urls[0],
            "http://mb.prueba/ws/2/artist/?query=artist%3A%22Primero%22%20OR%20alias%3A%22Primero%22&fmt=json&limit=1");
  EXPECT_EQ(web.limites[0], 10.0);
  EXPECT_EQ(reloj.esperas, (std::vector<double>{1.1}));  // the 2nd request, at the instant of the 1st reply
  EXPECT_EQ(c.leer("artists", "primero"), (Json{{"gender", nullptr}, {"tags", Json::array()}}));
  EXPECT_EQ(c.pendientes(), 2);

  // 0.3 s after the last reply the next request waits 0.8 s; 2 s after it, none.
  ferunda::Conocimiento d(dir / "otro.json", reloj.reloj());
  web.respuestas = {artista(100, "male"), artista(100, "male")};
  d.artist_info(Json{{"title", "Uno"}, {"channel", "Canal Uno"}}, web.fetch());
  reloj.esperas.clear();
  reloj.ahora += 0.3;
  d.artist_info(Json{{"title", "Dos"}, {"channel", "Canal Dos"}}, web.fetch());
  ASSERT_EQ(reloj.esperas.size(), 1u);
  EXPECT_NEAR(reloj.esperas[0], 0.8, 1e-9);
  reloj.esperas.clear();
  reloj.ahora += 2.0;
  web.respuestas = {artista(100, "male")};
  d.artist_info(Json{{"title", "Tres"}, {"channel", "Canal Tres"}}, web.fetch());
  EXPECT_TRUE(reloj.esperas.empty());
}

TEST_F(Conocimiento, FirstRequestOfTheProcessNeverWaits) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  web.respuestas = {artista(100, "male")};
  c.artist_info(Json{{"channel", "Nadie"}}, web.fetch());
  EXPECT_TRUE(reloj.esperas.empty());
  // A cache hit neither asks nor waits.
  reloj.ahora += 0.1;
  EXPECT_EQ(*c.artist_gender(Json{{"channel", "NADIE"}}, web.fetch()), "male");
  EXPECT_EQ(web.urls.size(), 1u);
  EXPECT_TRUE(reloj.esperas.empty());
}

TEST_F(Conocimiento, GenderValuesAndQuotes) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  web.respuestas = {artista(100, "other"), artista(100, "Male"), artista(100, "female")};
  EXPECT_EQ(*c.artist_gender(Json{{"title", "A \"B\" - C"}, {"channel", "D"}}, web.fetch()), "female");
  ASSERT_EQ(web.urls.size(), 3u);
  EXPECT_NE(web.urls[0].find("artist%3A%22A%20B%22%20OR"), std::string::npos);  // quotes removed, not escaped
  EXPECT_TRUE(c.leer("artists", "a \"b\""));                                    // the key keeps them
  EXPECT_EQ(c.leer("artists", "c"), (Json{{"gender", nullptr}, {"tags", Json::array()}}));
}

TEST_F(Conocimiento, FailedRequestStopsTheCandidates) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  web.respuestas = {artista(10), Json(nullptr), artista(100, "male")};
  EXPECT_EQ(c.artist_info(Json{{"title", "Uno - Dos"}, {"channel", "Tres"}}, web.fetch()), std::nullopt);
  EXPECT_EQ(web.urls.size(), 2u);  // the third candidate is not tried
  EXPECT_TRUE(c.leer("artists", "uno"));
  EXPECT_FALSE(c.leer("artists", "dos"));
  // A reply of another shape is a failed request too: nothing stored for that name.
  web.respuestas = {Json::array({1}), Json{{"artists", {"no es objeto"}}}};
  EXPECT_EQ(c.artist_info(Json{{"channel", "Cuatro"}}, web.fetch()), std::nullopt);
  EXPECT_EQ(c.artist_info(Json{{"channel", "Cinco"}}, web.fetch()), std::nullopt);
  EXPECT_FALSE(c.leer("artists", "cuatro"));
  EXPECT_FALSE(c.leer("artists", "cinco"));
  // The failed name is not asked again in this run; the next run asks it.
  web.urls.clear();
  EXPECT_EQ(c.artist_gender(Json{{"title", "Uno - Dos"}}, web.fetch()), std::nullopt);
  EXPECT_TRUE(web.urls.empty());
  c.flush_cache();
  ferunda::Conocimiento siguiente(ruta, reloj.reloj());
  web.respuestas = {artista(100, "female")};
  EXPECT_EQ(*siguiente.artist_gender(Json{{"title", "Uno - Dos"}}, web.fetch()), "female");
  EXPECT_EQ(web.urls.size(), 1u);
}

// A busy service (429 or 503) is not asked before its Retry-After, else after a wait that doubles;
// a name that failed is not asked again; after three failures in a row the service is left alone.
TEST_F(Conocimiento, BusyServiceBacksOffAndIsAskedOncePerArtist) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  int pedidos = 0;
  std::vector<std::string> urls;
  const ferunda::Fetch ocupado = [&](const std::string& url, double) -> Json {
    urls.push_back(url);
    ++pedidos;
    if (pedidos == 1) throw ferunda::ErrorWeb("HTTP 503", 503, 5.0);
    throw ferunda::ErrorWeb("HTTP 429", 429, std::nullopt);
  };
  for (const char* nombre : {"Ana", "Ana", "Bea", "Ana", "Bea", "Cora", "Dora", "Eva"})
    EXPECT_EQ(c.artist_info(Json{{"channel", nombre}}, ocupado), std::nullopt) << nombre;
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_NE(urls[0].find("Ana"), std::string::npos);
  EXPECT_NE(urls[1].find("Bea"), std::string::npos);
  EXPECT_NE(urls[2].find("Cora"), std::string::npos);
  // Bea after Ana's Retry-After; Cora after the first doubled wait (4 s, over the 1.1 s pace).
  EXPECT_EQ(reloj.esperas, (std::vector<double>{5.0, 4.0}));
  EXPECT_EQ(c.pendientes(), 0);  // nothing stored for a failure
}

// Both services are paced by one rule: a request no sooner than the service's pace after the last
// one ended, none before a busy reply's Retry-After (else a wait that doubles from 2 s), none after
// three failures in a row; the lyrics' threads take their turns.
TEST_F(Conocimiento, BothServicesPacedAlike) {
  struct Caso {
    const char* servicio;
    double ritmo;
    std::function<void(ferunda::Conocimiento&, const ferunda::Fetch&, int)> buscar;
  };
  const Caso casos[] = {
      {"artistas", 1.1,
       [](ferunda::Conocimiento& c, const ferunda::Fetch& f, int i) {
         c.artist_info(Json{{"channel", "Artista " + std::to_string(i)}}, f);
       }},
      {"letras", 1.0,
       [](ferunda::Conocimiento& c, const ferunda::Fetch& f, int i) {
         c.get_lyrics("Artista", "Tema " + std::to_string(i), f);
       }},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.servicio);
    ferunda::Conocimiento c(dir / (std::string(k.servicio) + ".json"), reloj.reloj());
    std::vector<double> horas;
    const ferunda::Fetch fetch = [&](const std::string&, double) -> Json {
      horas.push_back(reloj.ahora);
      switch (horas.size()) {
        case 3: throw ferunda::ErrorWeb("HTTP 503", 503, 5.0);
        case 4: throw ferunda::ErrorWeb("HTTP 429", 429, std::nullopt);
        case 6: case 7: case 8: throw ferunda::ErrorWeb("sin conexión");
        default: return Json::array();
      }
    };
    for (int i = 0; i < 10; ++i) k.buscar(c, fetch, i);
    ASSERT_EQ(horas.size(), 8u);  // left alone after the third failure in a row
    std::vector<double> pasos;
    for (std::size_t i = 1; i < horas.size(); ++i) pasos.push_back(std::round((horas[i] - horas[i - 1]) * 1000) / 1000);
    EXPECT_EQ(pasos, (std::vector<double>{k.ritmo, k.ritmo, 5.0, 4.0, k.ritmo, k.ritmo, k.ritmo}));
  }
  // Ten threads asking for lyrics at once: one request at a time, a second apart.
  ferunda::Conocimiento c(dir / "hilos.json", reloj.reloj());
  std::mutex m;
  std::vector<double> horas;
  const ferunda::Fetch fetch = [&](const std::string&, double) {
    std::lock_guard l(m);
    horas.push_back(reloj.ahora);
    return Json::array();
  };
  std::vector<std::thread> hilos;
  for (int h = 0; h < 10; ++h)
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 3; ++i) c.get_lyrics("A" + std::to_string(h), std::to_string(i), fetch);
    });
  for (auto& h : hilos) h.join();
  ASSERT_EQ(horas.size(), 30u);
  for (std::size_t i = 1; i < horas.size(); ++i) EXPECT_GE(horas[i] - horas[i - 1], 1.0 - 1e-9) << i;
}

TEST_F(Conocimiento, Lyrics) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  const std::string mil = std::string(999, 'a') + "z";
  web.respuestas = {Json::array({Json{{"artistName", "ADELE"}, {"plainLyrics", "\n  " + mil + "  \n"}}}),
                    Json::array(),
                    Json::array({Json{{"artistName", "Otro"}, {"plainLyrics", "x"}},
                                 Json{{"artistName", "Adele"}, {"plainLyrics", "y"}}}),
                    Json(nullptr)};
  const auto letra = c.get_lyrics("Adele", "Hello", web.fetch());
  ASSERT_TRUE(letra);
  EXPECT_EQ(*letra, std::string(800, 'a'));  // trimmed, then cut
  EXPECT_EQ(web.urls[0], "http://lrclib.prueba/api/search?artist_name=Adele&track_name=Hello");
  EXPECT_EQ(web.limites[0], 8.0);
  EXPECT_EQ(c.get_lyrics("ADELE", "HELLO", web.fetch()), letra);  // one entry for both
  EXPECT_EQ(web.urls.size(), 1u);
  EXPECT_EQ(c.get_lyrics("Nadie", "Nada", web.fetch()), std::nullopt);  // empty array: stored as null
  EXPECT_EQ(c.get_lyrics("nadie", "nada", web.fetch()), std::nullopt);
  EXPECT_EQ(web.urls.size(), 2u);
  EXPECT_EQ(c.get_lyrics("Adele", "Skyfall", web.fetch()), std::nullopt);  // first result names another artist
  EXPECT_EQ(c.leer("lyrics", "adele|skyfall"), Json(nullptr));
  EXPECT_EQ(c.get_lyrics("Adele", "Rolling", web.fetch()), std::nullopt);  // failed: not stored
  EXPECT_FALSE(c.leer("lyrics", "adele|rolling"));
  web.respuestas = {Json::array({Json{{"artistName", "Adele"}, {"plainLyrics", "otra"}}})};
  EXPECT_EQ(c.get_lyrics("Adele", "Rolling", web.fetch()), "otra");
  // A reply of another shape is a failed request.
  web.respuestas = {Json::array({"texto"})};
  EXPECT_EQ(c.get_lyrics("Adele", "Hometown", web.fetch()), std::nullopt);
  EXPECT_FALSE(c.leer("lyrics", "adele|hometown"));
}

TEST_F(Conocimiento, NoServiceAsksNothing) {
  prueba::Entorno sin_mb("RUVO_MUSICBRAINZ", nullptr), sin_lr("RUVO_LRCLIB", nullptr);
  ferunda::Conocimiento c(ruta, reloj.reloj());
  EXPECT_EQ(c.artist_info(Json{{"channel", "Alguien"}}, web.fetch()), std::nullopt);
  EXPECT_EQ(c.get_lyrics("A", "B", web.fetch()), std::nullopt);
  EXPECT_EQ(c.artist_info(Json{{"channel", "Alguien"}}), std::nullopt);  // the web client is never reached
  EXPECT_EQ(c.get_lyrics("A", "B"), std::nullopt);
  EXPECT_TRUE(web.urls.empty());
  EXPECT_EQ(c.pendientes(), 0);
  c.flush_cache();
  EXPECT_FALSE(fs::exists(ruta.parent_path()));
}

TEST_F(Conocimiento, ParallelStoresAndOneFlush) {
  ferunda::Conocimiento c(ruta, reloj.reloj());
  std::vector<std::thread> hilos;
  for (int h = 0; h < 10; ++h)
    hilos.emplace_back([&, h] {
      Web propia;
      for (int i = 0; i < 50; ++i) c.get_lyrics("A" + std::to_string(h), std::to_string(i), propia.fetch());
    });
  for (auto& h : hilos) h.join();
  c.flush_cache();
  EXPECT_EQ(leer(ruta)["lyrics"].size(), 500u);
  EXPECT_EQ(c.pendientes(), 0);
}

}  // namespace
