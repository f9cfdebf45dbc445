// The program `dovenila`: its arguments, its JSON, and how it ends without ffmpeg or on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dovenila/tests/grabado.h"
#include "dovenila/tests/medida.h"
#include "plataforma/procesos.h"
#include "plataforma/subproceso.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

plataforma::ResultadoProceso dovenila(const std::vector<std::string>& args,
                                      std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {}) {
  std::vector<std::string> argv{DOVENILA_PROGRAMA};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.entorno = std::move(entorno);
  o.limite_s = 120;
  return plataforma::ejecutar(argv, o);
}

TEST(Programa, ArgumentsAndAnEmptyResult) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-programa");
  yt.entradas("ytsearch6:nada", Json::array());
  auto r = dovenila({"nada", "--out", (out / "o").string()});
  EXPECT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.salida, "[1/1] Buscando: nada\n[]\n");  // 2 per query: 6 asked
  // Bad command lines: no --out, no query, a count that is not a number, an unknown option, an
  // option without its value, and a lone "-" as offset.
  for (const std::vector<std::string>& malos :
       {std::vector<std::string>{"q"}, {"--out", "x"}, {"q", "--out", "x", "--per", "dos"}, {"q", "--out", "x", "--otra"},
        {"q", "--out"}, {"q", "--out", "x", "--offset", "-"}}) {
    auto m = dovenila(malos);
    EXPECT_EQ(m.codigo, 2) << malos.back();
    // rfind with position 0 matches at the very start, so nothing may be printed to stderr before
    // the usage text.
    EXPECT_EQ(m.error.rfind("usage: dovenila", 0), 0u) << m.error;
  }
}

TEST(Programa, JsonOfTheSongs) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-programa");
  // With --per 1 the search asks for 3 results. "y" has no recorded download, so the list below
  // holds only if "Evitar esto" is dropped by --avoid EVITAR, whatever the case of its letters.
  yt.entradas("ytsearch3:canción", Json::array({Json{{"id", "x"}, {"title", "Ñandú"}, {"duration", 120}},
                                                 Json{{"id", "y"}, {"title", "Evitar esto"}, {"duration", 120}}}));
  yt.descarga("x", prueba::cancion(4));
  auto r = dovenila({"--per", "1", "--avoid", "EVITAR", "--out", out.ruta().string(), "--", "canción"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  // The progress line opens the output with no newline before it, so "\n[" finds the list and not
  // "[1/1]"; the +1 drops that newline.
  const std::string json = r.salida.substr(r.salida.find("\n[") + 1);
  // The text is compared byte by byte: key order, two-space indent, unescaped accents, an empty
  // uploader where the entry had none, and the integer 120 printed as 120.0.
  EXPECT_EQ(json, "[\n  {\n    \"id\": \"x\",\n    \"title\": \"Ñandú\",\n    \"uploader\": \"\",\n    \"url\": \"" +
                      std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=x\",\n    \"duration\": 120.0,\n    \"file\": \"" +
                      (out / "x.m4a").string() + "\",\n    \"query\": \"canción\"\n  }\n]\n");
}

TEST(Programa, WithoutFfmpegEndsWithStatusOneAndNoJson) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-sin-ffmpeg");
  prueba::Carpeta vacia("dovenila-path");
  yt.entradas("ytsearch6:q", Json::array({Json{{"id", "x"}, {"duration", 120}}, Json{{"id", "z"}, {"duration", 120}}}));
  yt.descarga("x", prueba::cancion(4));
  auto r = dovenila({"q", "--out", out.ruta().string()}, {{"PATH", vacia.ruta().string()}, {"RUVO_FFMPEG_DIR", std::nullopt}});
  EXPECT_EQ(r.codigo, 1) << r.error;
  EXPECT_EQ(r.salida.find('['), r.salida.find("[1/1]"));  // progress lines only
  // A list with songs would contain a brace, so this check excludes one printed after the progress
  // lines.
  EXPECT_EQ(r.salida.find('{'), std::string::npos);
  EXPECT_EQ(yt.llamadas().size(), 2u);  // the search and one download: the run ends there
  // The raw download stays on disk when it cannot be encoded.
  EXPECT_TRUE(fs::exists(out / "x.raw.m4a"));
}

// A yt-dlp that answers the searches and hangs on every download: the first download costs its
// time limit, the others are not waited for, and the run ends with the catalogue's network error
// and status 1, no list. A search that answers nothing ends the same way.
TEST(Programa, NothingDownloadedEndsWithTheNetworkError) {
  const std::string linea =
      "ERROR [sin_conexion]: Ningún servicio de música respondió: no hay conexión a internet o yt-dlp no funciona. "
      "La página de canciones anterior no se tocó. Conéctate a internet y vuelve a buscar.\n";
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-colgado");
  // Two queries with three songs each give six candidates, boda0 to fiesta2; --per 3 makes each
  // search ask for 9.
  for (const std::string q : {"boda", "fiesta"}) {
    Json es = Json::array();
    for (int i = 0; i < 3; ++i) {
      const std::string id = q + std::to_string(i);
      es.push_back({{"id", id}, {"title", "Canción " + id}, {"duration", 200}});
      yt.colgar(std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=" + id);
    }
    yt.entradas("ytsearch9:" + q, es);
  }
  auto r = dovenila({"boda", "fiesta", "--per", "3", "--out", out.ruta().string()}, {{"RUVO_YTDLP_LIMITE_S", "0.5"}});
  EXPECT_EQ(r.codigo, 1) << r.error;
  // Taking the text from the last "ERROR" to the end also proves that nothing is printed after
  // that line.
  EXPECT_EQ(r.salida.substr(r.salida.rfind("ERROR")), linea) << r.salida;
  EXPECT_EQ(r.salida.find('{'), std::string::npos) << r.salida;  // no list
  int descargas = 0;
  // The address is the last argument of a download call, and the comparison adds 1 or 0 to the
  // count.
  for (const auto& l : yt.llamadas()) descargas += l.back().find("/watch?v=") != std::string::npos;
  EXPECT_EQ(descargas, 1);
  const auto veces = [&](const std::string& t) {
    int n = 0;
    for (std::size_t i = r.error.find(t); i != std::string::npos; i = r.error.find(t, i + 1)) ++n;
    return n;
  };
  // All six songs are reported as failed although one download was started; the timeout message
  // below therefore appears once.
  EXPECT_EQ(veces("Download failed"), 6) << r.error;
  EXPECT_EQ(veces("yt-dlp no terminó en 5 s"), 1) << r.error;

  // Here the search itself fails, so stdout must be exactly the progress line and the error line.
  yt.error("ytsearch6:nadie", "ERROR: Unable to download API page: <urlopen error [Errno -3] Temporary failure in name resolution>");
  r = dovenila({"nadie", "--out", out.ruta().string()});
  EXPECT_EQ(r.codigo, 1) << r.error;
  EXPECT_EQ(r.salida, "[1/1] Buscando: nadie\n" + linea);
}

// The ffmpeg child of `pid`, once it runs.
std::optional<pid_t> codificador(pid_t pid) {
  // At most 600 waits of 20 ms, about 12 s, before giving up.
  for (int i = 0; i < 600; ++i) {
    for (pid_t h : plataforma::descendientes(pid)) {
      // The kernel keeps the process name in comm. A child that ended since it was listed has no
      // such file; getline then fails and the child is skipped.
      std::ifstream f("/proc/" + std::to_string(h) + "/comm");
      std::string comm;
      if (std::getline(f, comm) && comm == "ffmpeg") return h;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

TEST(Programa, SigtermMidEncodeLeavesNoChildAndNoSong) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-sigterm");
  // Ten minutes of noise: long enough an encode to be stopped in the middle.
  const fs::path larga = medios_prueba::por_ffmpeg(
      {"-f", "lavfi", "-i", "anoisesrc=d=600:c=pink:r=22050:a=0.1", "-ac", "1"}, "wav");
  yt.entradas("ytsearch3:q", Json::array({Json{{"id", "largo"}, {"duration", 200}}}));
  // The search claims 200 s while the recorded file lasts 600 s. It is delivered as wav, hence the
  // name largo.raw.wav checked at the end.
  yt.descarga("largo", larga, 0, "wav");
  plataforma::OpcionesProceso o;
  o.descartar = true;
  auto p = plataforma::Proceso::lanzar({DOVENILA_PROGRAMA, "q", "--per", "1", "--out", out.ruta().string()}, o);
  const auto hijo = codificador(p.pid());
  ASSERT_TRUE(hijo) << "ffmpeg never started";
  p.senal(SIGTERM);
  const auto codigo = p.esperar(60);
  ASSERT_TRUE(codigo);
  // The shell convention for death by a signal: 128 + 15 = 143.
  EXPECT_EQ(*codigo, 128 + SIGTERM);
  // Signal 0 delivers nothing and just tests that the pid exists. A killed child that was not
  // waited for would still exist as a zombie, so this also checks the reaping.
  EXPECT_NE(::kill(*hijo, 0), 0);  // killed and reaped by the program
  EXPECT_FALSE(fs::exists(out / "largo.m4a"));
  EXPECT_FALSE(fs::exists(out / "largo.parcial.m4a"));
  // The finished and the partial encodes must be gone, but the downloaded source is kept.
  EXPECT_TRUE(fs::exists(out / "largo.raw.wav"));
}

}  // namespace
