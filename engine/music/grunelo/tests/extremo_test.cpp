// The program end to end: Debian's yt-dlp fetching two ticked songs from a site of the test's own
// on 127.0.0.1, a rerun that downloads and decodes nothing, and the site left unset.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "dovenila/tests/grabado.h"
#include "dovenila/tests/medida.h"
#include "grunelo/tests/escena.h"
#include "grunelo/tests/salida.h"
#include "herramientas/herramientas.h"
#include "plataforma/subproceso.h"

namespace {

using namespace grunelo_prueba;

std::map<std::string, fs::file_time_type> fechas(const fs::path& carpeta) {
  std::map<std::string, fs::file_time_type> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r[e.path().filename().string()] = fs::last_write_time(e.path());
  return r;
}

TEST(Extremo, TwoTickedSongsThenAWarmRerun) {
  if (!herramientas::binario("yt-dlp")) GTEST_SKIP() << "yt-dlp is not installed";
  Escena s;
  s.fuente.catalogo = {entrada("cancionUno", "Canción uno"), entrada("cancion-2", "Canción dos"),
                       entrada("otra", "Otra")};
  {
    testing::internal::CaptureStdout();
    s.pagina({{"event_type", "boda"}, {"wants", {"emotiva"}}});
    testing::internal::GetCapturedStdout();
  }
  std::ostringstream bytes;
  bytes << std::ifstream(prueba::cancion(12), std::ios::binary).rdbuf();
  const std::string cancion = bytes.str();
  std::atomic<int> pedidos{0};
  httplib::Server srv;
  srv.Get("/watch", [](const httplib::Request& q, httplib::Response& r) {
    r.set_redirect("/media/" + q.get_param_value("v") + ".m4a");
  });
  srv.Get("/media/(.*)", [&](const httplib::Request&, httplib::Response& r) {
    ++pedidos;
    r.set_content(cancion, "audio/mp4");
  });
  const int puerto = srv.bind_to_any_port("127.0.0.1");
  std::thread hilo([&] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  prueba::Entorno sitio("RUVO_MUSICA_SITIO", "http://127.0.0.1:" + std::to_string(puerto));
  prueba::Entorno programa("RUVO_YTDLP", nullptr);

  auto r = grunelo_({s.datos.ruta().string(), "cancion-2", "cancionUno"});
  ASSERT_EQ(r.codigo, 0) << r.salida << r.error;
  const int primera = pedidos.load();
  EXPECT_GE(primera, 2);  // yt-dlp may ask a file more than once
  Json doc = s.candidatas();
  ASSERT_EQ(doc["candidates"].size(), 2u) << r.salida;
  for (const auto& c : doc["candidates"]) EXPECT_TRUE(fs::is_regular_file(c["file"].get<std::string>()));
  EXPECT_NE(r.salida.find("OK: 2 candidatas analizadas"), std::string::npos);

  const auto antes = fechas(s.canciones());
  r = grunelo_({s.datos.ruta().string(), "cancion-2", "cancionUno"});
  srv.stop();
  hilo.join();
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(pedidos.load(), primera);
  EXPECT_EQ(r.salida.find("Descargando"), std::string::npos) << r.salida;
  EXPECT_EQ(fechas(s.canciones()), antes);  // no new download, encode or analysis
  EXPECT_EQ(s.candidatas()["candidates"], doc["candidates"]);
}

// A yt-dlp that hangs on every download: the downloads under way cost one time limit together, the
// others are not waited for, and the run ends with the catalogue's network error and status 1,
// the candidates file not written.
TEST(Extremo, HangingDownloadsEndWithTheNetworkError) {
  Escena s;
  std::vector<std::string> args{s.datos.ruta().string()};
  prueba::YtdlpGrabado yt;
  for (int i = 0; i < 8; ++i) {
    const std::string id = "tema" + std::to_string(i);
    s.fuente.catalogo.push_back(entrada(id, "Canción " + std::to_string(i)));
    yt.colgar(std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=" + id);
    args.push_back(id);
  }
  testing::internal::CaptureStdout();
  s.pagina({{"event_type", "boda"}});
  testing::internal::GetCapturedStdout();
  prueba::Entorno limite("RUVO_YTDLP_LIMITE_S", "0.5");
  const auto r = grunelo_(args);
  EXPECT_EQ(r.codigo, 1) << r.salida << r.error;
  EXPECT_NE(r.salida.find("\nERROR [sin_conexion]: Ningún servicio de música respondió"), std::string::npos) << r.salida;
  EXPECT_EQ(r.salida.find("OK: "), std::string::npos) << r.salida;
  EXPECT_LE(yt.llamadas().size(), 4u);  // the four started together, no more
  EXPECT_FALSE(fs::exists(s.datos / "music_candidates.json"));
}

TEST(Extremo, SiteUnset) {
  Escena s;
  s.fuente.catalogo = {entrada("A", "Canción A")};
  testing::internal::CaptureStdout();
  s.pagina({{"event_type", "boda"}});
  testing::internal::GetCapturedStdout();
  prueba::Entorno sitio("RUVO_MUSICA_SITIO", nullptr);
  const auto r = grunelo_({s.datos.ruta().string(), "A"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.error.find("el sitio de m\u00fasica no est\u00e1 configurado (RUVO_MUSICA_SITIO)"), std::string::npos)
      << r.error;
  EXPECT_FALSE(fs::exists(s.datos / "music_candidates.json"));
}

}  // namespace
