// The rescue over a loopback lyrics service: batches of ten until the free places are filled,
// promotion by lyrics in the wanted language, unmarked links first.
#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>
#include <set>
#include <thread>

#include "gabrisol/gabrisol.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

using gabrisol::Json;

// Twenty-five near misses go in and fifteen links are wanted. Tracks 0 to 9 leave nine survivors,
// as 0 has Spanish lyrics; tracks 10 to 19 leave eight, as 10 and 11 do too. Seventeen cover the
// fifteen places, so tracks 20 to 24 are not asked for.
TEST(Rescate, LotesHastaLlenarYMarcasAlFinal) {
  prueba::Carpeta xdg{"gabrisol-xdg"};
  prueba::Entorno e1{"XDG_DATA_HOME", xdg.ruta().string()};
  prueba::Entorno e2{"RUVO_MUSICBRAINZ", nullptr};

  // Track -> lyrics: Hebrew, Spanish, or nothing found.
  const std::set<int> hebreo = {1, 2, 3, 12}, espanol = {0, 10, 11};
  // Request handlers run on the server's own threads, so each insert into the shared set takes
  // this lock.
  std::mutex m;
  std::set<std::string> pedidas;
  httplib::Server srv;
  srv.Get("/api/search", [&](const httplib::Request& q, httplib::Response& r) {
    const std::string track = q.get_param_value("track_name");
    {
      std::lock_guard l(m);
      pedidas.insert(track);
    }
    // The number after the first space picks the lyrics: "Tema 12" gives 12, which is in the
    // Hebrew set.
    const int n = std::stoi(track.substr(track.find(' ') + 1));
    Json res = Json::array();
    if (hebreo.count(n)) res.push_back({{"artistName", "Artista"}, {"plainLyrics", "שיר של אהבה ושמחה"}});
    if (espanol.count(n)) res.push_back({{"artistName", "Artista"}, {"plainLyrics", "una canción de amor y alegría"}});
    r.set_content(herramientas::volcar(res), "application/json");
  });
  // Binding comes before the thread starts, because the port must be known when the service
  // address is set, and listening blocks its thread until stop().
  const int puerto = srv.bind_to_any_port("127.0.0.1");
  std::thread hilo([&] { srv.listen_after_bind(); });
  prueba::Entorno e3{"RUVO_LRCLIB", "http://127.0.0.1:" + std::to_string(puerto)};

  gabrisol::Pool near;
  for (int i = 0; i < 25; ++i) {
    auto c = std::make_shared<gabrisol::Candidata>();
    const std::string id = "n" + std::to_string(100 + i);
    c->e = {{"id", id}, {"title", "Artista - Tema " + std::to_string(i)}, {"channel", "Canal"}, {"duration", 200},
            {"view_count", 1000}, {"url", "u/" + id}, {"origin", "search"}, {"query", "q"}};
    // Track 3 has Hebrew lyrics but a "hits" reason, which separates the two cases: lyrics can
    // settle a language doubt, not a popularity one.
    c->_nm_reason = i == 3 ? "hits" : "idioma";
    c->_nm = i == 3 ? "no verificada como hit (1,000 vistas, canal no oficial)" : "idioma hebrew no confirmado en el título";
    near.push_back(c);
  }
  std::vector<std::string> avisos;
  testing::internal::CaptureStdout();
  const Json links = gabrisol::_rescue(near, {{"language", "hebreo"}}, Json::object(), std::nullopt, 15, avisos);
  const std::string salida = testing::internal::GetCapturedStdout();
  // The server is stopped and joined before the first assertion: a failed ASSERT returns at once,
  // and destroying a joinable thread would terminate the process. It also lets the set be read
  // without the lock.
  srv.stop();
  hilo.join();

  // 9 + 8 survivors: 17 rescued, 15 returned; the fifth ten never looked up.
  ASSERT_EQ(links.size(), 15u);
  std::vector<std::string> ids;
  for (const auto& l : links) ids.push_back(l["id"].get<std::string>());
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3), (std::vector<std::string>{"n101", "n102", "n112"}));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(links[i].contains("law_warning"));
  for (std::size_t i = 3; i < links.size(); ++i) EXPECT_TRUE(links[i].contains("law_warning")) << ids[i];
  EXPECT_EQ(links[3]["id"], "n103");  // a hits near-miss keeps its mark whatever its lyrics
  EXPECT_EQ(links[3]["law_warning"], "no verificada como hit (1,000 vistas, canal no oficial)");
  // Lyrics found in another language remove the link altogether instead of leaving it marked.
  for (const auto& id : {"n100", "n110", "n111"}) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
  EXPECT_EQ(pedidas.size(), 20u);
  EXPECT_EQ(pedidas.count("Tema 20"), 0u);
  // Fifteen returned links less the three promoted ones (n101, n102, n112) give the 12 in the
  // notice.
  EXPECT_EQ(avisos, (std::vector<std::string>{"12 casi-aprobada(s) con ⚠ para completar la lista — no cumplen todo lo pedido"}));
  EXPECT_NE(salida.find("Buscando letras (LRCLIB) para top 10…\n"), std::string::npos) << salida;
  EXPECT_FALSE(near[1]->_nm);  // the shared record was promoted
}

}  // namespace
