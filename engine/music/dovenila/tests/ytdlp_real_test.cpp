// A download by Debian's real yt-dlp from a site of the test's own on 127.0.0.1, whose watch page
// redirects to the song served as audio/mp4. Skipped where yt-dlp is not installed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "dovenila/dovenila.h"
#include "dovenila/tests/medida.h"
#include "herramientas/herramientas.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
using dovenila::Json;

// Serves a generated song over HTTP on the loopback address and has the library download it with
// the installed yt-dlp. The request for /watch?v=abc is redirected to /media/abc.m4a, which
// returns the song's bytes. The server thread must be listening before the download starts, and
// the settings must be in place before the source is used.
TEST(YtdlpReal, DownloadsFromTheWatchPage) {
  if (!herramientas::binario("yt-dlp")) GTEST_SKIP() << "yt-dlp is not installed";
  std::ostringstream bytes;
  bytes << std::ifstream(prueba::cancion(8), std::ios::binary).rdbuf();
  const std::string cancion = bytes.str();
  httplib::Server s;
  s.Get("/watch", [](const httplib::Request& q, httplib::Response& r) {
    r.set_redirect("/media/" + q.get_param_value("v") + ".m4a");
  });
  s.Get("/media/(.*)", [&](const httplib::Request&, httplib::Response& r) { r.set_content(cancion, "audio/mp4"); });
  // Binding before the thread starts gives the port number at once, so the site address below can
  // be built from it.
  const int puerto = s.bind_to_any_port("127.0.0.1");
  std::thread hilo([&] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  prueba::Entorno sitio("RUVO_MUSICA_SITIO", "http://127.0.0.1:" + std::to_string(puerto));
  prueba::Entorno programa("RUVO_YTDLP", nullptr);
  prueba::Carpeta out("dovenila-real");
  dovenila::YouTubeSource fuente;
  const Json r = fuente.download_entries(Json::array({Json{{"id", "abc"}, {"title", "Real"}}}), out.ruta());
  // Stopped and joined before the first ASSERT: a failed one returns from the test, and destroying
  // a joinable std::thread would terminate the process.
  s.stop();
  hilo.join();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["file"], (out / "abc.m4a").string());
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(out.ruta())) nombres.push_back(e.path().filename().string());
  // The exact list shows that no raw or partial file is left beside the finished song.
  EXPECT_EQ(nombres, (std::vector<std::string>{"abc.m4a"}));
  EXPECT_NEAR(prueba::lufs(out / "abc.m4a"), dovenila::LUFS_TARGET, 1.0);
}

}  // namespace
