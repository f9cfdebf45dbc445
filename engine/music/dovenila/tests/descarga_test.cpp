// Downloads (through the recorded stand-in of yt-dlp) and the encoding of songs to the loudness
// target by the real ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "dovenila/dovenila.h"
#include "dovenila/tests/grabado.h"
#include "dovenila/tests/medida.h"
#include "herramientas/herramientas.h"
#include "prueba/hostiles.h"

namespace {

namespace fs = std::filesystem;
using dovenila::Json;
using Lista = std::vector<std::string>;

struct Avisos {
  std::mutex m;
  Lista lineas;
  Avisos() {
    dovenila::registro().fijar([this](herramientas::NivelRegistro, const std::string& l) {
      std::lock_guard g(m);
      lineas.push_back(l);
    });
  }
  ~Avisos() { dovenila::registro().fijar({}); }
};

Lista nombres(const fs::path& dir) {
  Lista r;
  for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

Lista descargas(const prueba::YtdlpGrabado& yt) {
  Lista r;
  for (const auto& l : yt.llamadas())
    if (std::find(l.begin(), l.end(), "--print") != l.end()) r.push_back(l.back());
  return r;
}

std::string pagina(const std::string& id) { return std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=" + id; }

TEST(Descarga, EntriesInTheirOrderAndOnlyFinishedSongsLeft) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-descarga");
  Avisos avisos;
  prueba::Carpeta basura("dovenila-basura");
  basura.escribir("no_audio.m4a", "esto no es audio");
  yt.descarga("a", prueba::cancion(12), 1.0);  // finishes after b
  yt.descarga("b", prueba::cancion(6));
  yt.error(pagina("c"), "Video unavailable");
  out.escribir("d.m4a", "");  // an existing song, even empty, is done
  yt.descarga("e", basura / "no_audio.m4a");
  const Json entries = Json::array({Json{{"id", "a"}, {"title", "Canción A"}, {"url", "https://otro/a"}},
                                    Json{{"id", "b"}}, Json{{"id", "c"}, {"title", "C"}},
                                    Json{{"id", "d"}, {"title", "D"}, {"file", "viejo"}}, Json{{"id", "e"}, {"title", "E"}}});
  dovenila::YouTubeSource fuente;
  testing::internal::CaptureStdout();
  const Json r = fuente.download_entries(entries, out.ruta());
  const std::string salida = testing::internal::GetCapturedStdout();

  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], (Json{{"id", "a"}, {"title", "Canción A"}, {"url", "https://otro/a"}, {"file", (out / "a.m4a").string()}}));
  EXPECT_EQ(r[1], (Json{{"id", "b"}, {"file", (out / "b.m4a").string()}}));
  EXPECT_EQ(r[2], (Json{{"id", "d"}, {"title", "D"}, {"file", (out / "d.m4a").string()}}));
  EXPECT_EQ(nombres(out.ruta()), (Lista{"a.m4a", "b.m4a", "d.m4a", "e.raw.m4a"}));
  // The address yt-dlp gets is rebuilt from the id on the site, whatever the entry's url.
  Lista pedidas = descargas(yt);
  std::sort(pedidas.begin(), pedidas.end());
  EXPECT_EQ(pedidas, (Lista{pagina("a"), pagina("b"), pagina("c"), pagina("e")}));
  for (const char* l : {"  Descargando: Canción A\n", "  Descargando: b\n", "  Descargando: C\n", "  Descargando: E\n"})
    EXPECT_NE(salida.find(l), std::string::npos) << l;
  EXPECT_EQ(salida.find("Descargando: D"), std::string::npos);

  // The download's exact arguments.
  for (const auto& l : yt.llamadas()) {
    if (l.back() != pagina("b")) continue;
    EXPECT_EQ(l, (Lista{"--ignore-config", "--quiet", "--no-warnings", "--no-playlist", "--no-progress", "-f",
                        "bestaudio[ext=m4a]/bestaudio", "-o", (out / "%(id)s.raw.%(ext)s").string(),
                        "--concurrent-fragments", "4", "--print", "after_move:filepath", "--ffmpeg-location",
                        fs::path(*herramientas::binario("ffmpeg")).parent_path().string(), "--", pagina("b")}));
  }

  // The finished song: AAC at 44100 Hz, nothing else, at the loudness target.
  EXPECT_EQ(medios_prueba::valor(out / "a.m4a", "stream=codec_name"), "aac");
  EXPECT_EQ(medios_prueba::valor(out / "a.m4a", "stream=sample_rate"), "44100");
  EXPECT_EQ(medios_prueba::sondear(out / "a.m4a", {"-show_entries", "stream=index", "-of", "csv=p=0"}), "0\n");
  EXPECT_NEAR(prueba::lufs(out / "a.m4a"), dovenila::LUFS_TARGET, 1.0);

  std::sort(avisos.lineas.begin(), avisos.lineas.end());
  ASSERT_EQ(avisos.lineas.size(), 2u);
  EXPECT_EQ(avisos.lineas[0], "Download failed " + pagina("c") + ": ERROR: Video unavailable");
  const std::string inicio = "loudnorm failed for " + (out / "e.raw.m4a").string() + ": ";
  ASSERT_EQ(avisos.lineas[1].rfind(inicio, 0), 0u) << avisos.lineas[1];
  EXPECT_LE(avisos.lineas[1].size() - inicio.size(), 300u);
  EXPECT_GT(avisos.lineas[1].size() - inicio.size(), 10u);
}

TEST(Descarga, EmptyListAndTheIds) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-vacia");
  dovenila::YouTubeSource fuente;
  EXPECT_EQ(fuente.download_entries(Json::array(), out / "nueva" / "carpeta"), Json::array());
  EXPECT_TRUE(fs::is_directory(out / "nueva" / "carpeta"));
  // An entry without id fails the call once the others are done.
  yt.descarga("b", prueba::cancion(6));
  testing::internal::CaptureStdout();
  EXPECT_THROW(fuente.download_entries(Json::array({Json{{"title", "sin id"}}, Json{{"id", "b"}}}), out.ruta()),
               std::invalid_argument);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(out / "b.m4a"));

  // An id that cannot name a video or a file never reaches yt-dlp; the same id twice in one call
  // is fetched once.
  Avisos avisos;
  yt.descarga("g", prueba::cancion(6), 0.3);
  testing::internal::CaptureStdout();
  const Json r = fuente.download_entries(Json::array({Json{{"id", "g"}}, Json{{"id", "../g"}}, Json{{"id", "g"}}}), out.ruta());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1]["file"], (out / "g.m4a").string());
  EXPECT_EQ(descargas(yt), (Lista{pagina("b"), pagina("g")}));
  EXPECT_EQ(avisos.lineas, (Lista{"Download failed ../g: id no válido"}));
}

TEST(Descarga, EncodingLeavesItsSourceAlone) {
  prueba::Carpeta dir("dovenila-codificar");
  Avisos avisos;
  fs::copy_file(prueba::cancion(6), dir / "fuente.m4a");
  dir.escribir("roto.m4a", "no");
  const auto tam = fs::file_size(dir / "fuente.m4a");
  const auto hora = fs::last_write_time(dir / "fuente.m4a");
  EXPECT_TRUE(dovenila::normalize_audio(dir / "fuente.m4a", dir / "-salida.m4a"));  // a name like an option
  EXPECT_FALSE(dovenila::normalize_audio(dir / "roto.m4a", dir / "otra.m4a"));
  EXPECT_EQ(fs::file_size(dir / "fuente.m4a"), tam);
  EXPECT_EQ(fs::last_write_time(dir / "fuente.m4a"), hora);
  EXPECT_EQ(nombres(dir.ruta()), (Lista{"-salida.m4a", "fuente.m4a", "roto.m4a"}));
}

// An ffmpeg that encodes the copy and then cannot read it back (a disk that lost it): the copy's
// true peak is unknown, so no copy is taken, with ffmpeg's own words, and nothing is left behind.
TEST(Descarga, ACopyThatCannotBeMeasuredIsNotTaken) {
  prueba::Carpeta dir("dovenila-sin-medir");
  fs::copy_file(prueba::cancion(6), dir / "fuente.m4a");
  const std::string huella = prueba::huella(dir / "fuente.m4a");
  dir.escribir("bin/ffmpeg",
               "#!/bin/sh\ncase \"$*\" in *.parcial.m4a\\ -map*) echo 'x.parcial.m4a: Input/output error' >&2; exit 1;; "
               "esac\nexec ffmpeg \"$@\"\n");
  fs::permissions(dir / "bin/ffmpeg", fs::perms::owner_all);
  prueba::Entorno herramientas("RUVO_FFMPEG_DIR", (dir / "bin").string());
  Avisos avisos;
  EXPECT_FALSE(dovenila::normalize_audio(dir / "fuente.m4a", dir / "copia.m4a"));
  EXPECT_EQ(avisos.lineas, (Lista{"loudnorm failed for " + (dir / "fuente.m4a").string() + ": x.parcial.m4a: Input/output error\n"}));
  EXPECT_EQ(nombres(dir.ruta()), (Lista{"bin", "fuente.m4a"}));
  EXPECT_EQ(prueba::huella(dir / "fuente.m4a"), huella);
}

// ffmpeg and ffprobe only in the engine's folder (RUVO_FFMPEG_DIR), none on the search path:
// yt-dlp is told that folder, so its own fix-ups find the same ffmpeg, and the copy is made.
TEST(Descarga, YtdlpGetsTheEnginesFfmpegFolder) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-ffmpeg-dir"), bin("dovenila-bin"), vacia("dovenila-path");
  yt.descarga("a", prueba::cancion(6));
  for (const char* t : {"ffmpeg", "ffprobe"}) fs::create_symlink(fs::canonical(*herramientas::binario(t)), bin / t);
  prueba::Entorno dir("RUVO_FFMPEG_DIR", bin.ruta().string()), path("PATH", vacia.ruta().string());
  dovenila::YouTubeSource fuente;
  testing::internal::CaptureStdout();
  const Json r = fuente.download_entries(Json::array({Json{{"id", "a"}}}), out.ruta());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(nombres(out.ruta()), (Lista{"a.m4a"}));
  const auto l = yt.llamadas().back();
  const auto i = std::find(l.begin(), l.end(), "--ffmpeg-location");
  ASSERT_NE(i, l.end());
  ASSERT_NE(i + 1, l.end());
  EXPECT_EQ(*(i + 1), bin.ruta().string());
}

// yt-dlp brings the first song and then hangs on every download, as the analyse phase calls it
// (one song a call, on one source): the first hang waits out its limit, every later one fails at
// once, though a download had answered before.
TEST(Descarga, AfterOneAnswerAHangCostsOneLimit) {
  prueba::YtdlpGrabado yt;
  prueba::Entorno limite("RUVO_YTDLP_LIMITE_S", "0.2");  // a download's limit is ten of these: 2 s
  prueba::Carpeta out("dovenila-cuelga");
  Avisos avisos;
  yt.descarga("bien", prueba::cancion(6));
  const Lista colgadas = {"c1", "c2", "c3", "c4", "c5", "c6", "c7"};
  for (const auto& id : colgadas) yt.colgar(pagina(id));
  dovenila::YouTubeSource fuente;
  testing::internal::CaptureStdout();
  EXPECT_EQ(fuente.download_entries(Json::array({Json{{"id", "bien"}}}), out.ruta()).size(), 1u);
  const auto inicio = std::chrono::steady_clock::now();
  for (const auto& id : colgadas) EXPECT_EQ(fuente.download_entries(Json::array({Json{{"id", id}}}), out.ruta()), Json::array());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(descargas(yt), (Lista{pagina("bien"), pagina("c1")}));  // the later hangs never started
  EXPECT_LT(s, 3 * 2.0);
  ASSERT_EQ(avisos.lineas.size(), colgadas.size());
  EXPECT_EQ(avisos.lineas[0], "Download failed " + pagina("c1") + ": yt-dlp no terminó en 2 s");
  EXPECT_EQ(avisos.lineas[6],
            "Download failed " + pagina("c7") + ": yt-dlp no terminó una descarga de esta corrida: no se vuelve a esperar");
  EXPECT_FALSE(fuente.sin_descargas());
}

TEST(Descarga, SearchFiltersQuotasAndTheTakenSet) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-buscar");
  Avisos avisos;
  const auto cancion = prueba::cancion(6);
  auto e = [](const std::string& id, Json dur, const std::string& title = "") {
    Json x{{"id", id}, {"title", title.empty() ? "Título " + id : title}, {"uploader", "U"}, {"url", "https://x/" + id}};
    if (!dur.is_null()) x["duration"] = dur;
    return x;
  };
  yt.entradas("ytsearch6:q1", Json::array({e("d89", 89), e("nodur", nullptr), e("d90", 90), e("av", 200, "My KARAOKE song"),
                                           e("falla", 200), e("d480", 480.0), e("d481", 481)}));
  yt.entradas("ytsearch6:q2", Json::array({e("d90", 90), e("falla", 200), Json{{"id", "otro"}, {"duration", 300}}}));
  yt.error("ytsearch6:q0", "sin conexión");
  for (const char* id : {"d90", "d480", "otro", "d89", "av"}) yt.descarga(id, cancion);
  yt.error(pagina("falla"), "Video unavailable");
  dovenila::YouTubeSource fuente;
  testing::internal::CaptureStdout();
  const Json r = fuente.search_and_download({"q0", "q1", "q2"}, out.ruta(), 2, 0, Lista{"karaoke", "  "});
  const std::string salida = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.size(), 3u) << herramientas::volcar(r);
  EXPECT_EQ(herramientas::volcar(r[0]),
            herramientas::volcar(Json{{"id", "d90"}, {"title", "Título d90"}, {"uploader", "U"}, {"url", "https://x/d90"},
                                      {"duration", 90.0}, {"file", (out / "d90.m4a").string()}, {"query", "q1"}}));
  EXPECT_EQ(r[1]["id"], "d480");
  EXPECT_EQ(herramientas::volcar(r[2]),
            herramientas::volcar(Json{{"id", "otro"}, {"title", "otro"}, {"uploader", ""}, {"url", pagina("otro")},
                                      {"duration", 300.0}, {"file", (out / "otro.m4a").string()}, {"query", "q2"}}));
  // The failed song is tried once, under the first query only.
  EXPECT_EQ(descargas(yt), (Lista{pagina("d90"), pagina("falla"), pagina("d480"), pagina("otro")}));
  EXPECT_NE(salida.find("[1/3] Buscando: q0\n"), std::string::npos);
  EXPECT_NE(salida.find("[3/3] Buscando: q2\n"), std::string::npos);
  EXPECT_EQ(avisos.lineas.front(), "Search failed \"q0\": ERROR: sin conexión");

  // Offset 2 and 3 per query ask for 11 and skip the first two that pass; an existing song is
  // taken as it is.
  Json seis = Json::array();
  for (int i = 1; i <= 6; ++i) seis.push_back(e("s" + std::to_string(i), 200));
  yt.entradas("ytsearch11:q3", seis);
  for (const char* id : {"s4", "s5"}) yt.descarga(id, cancion);
  out.escribir("s3.m4a", "");
  testing::internal::CaptureStdout();
  const Json r2 = fuente.search_and_download({"q3"}, out.ruta(), 3, 2);
  const std::string salida2 = testing::internal::GetCapturedStdout();
  Lista ids;
  for (const auto& x : r2) ids.push_back(x["id"]);
  EXPECT_EQ(ids, (Lista{"s3", "s4", "s5"}));
  EXPECT_EQ(salida2.find("Descargando: Título s3"), std::string::npos);
  EXPECT_EQ(yt.llamadas().size(), 3u + 4u + 1u + 2u);
}

// A song the search lists twice takes one of the query's places: the query still brings its
// full number of different songs, each fetched once.
TEST(Descarga, ASongListedTwiceInOneResultCountsOnce) {
  prueba::YtdlpGrabado yt;
  prueba::Carpeta out("dovenila-repetida");
  const auto e = [](const std::string& id) { return Json{{"id", id}, {"title", "Título " + id}, {"duration", 200}}; };
  const Json lista = Json::array({e("a"), e("a"), e("b"), e("a"), e("c"), e("d")});
  for (const char* busqueda : {"ytsearch9:boda", "ytsearch10:boda"}) yt.entradas(busqueda, lista);
  for (const char* id : {"a", "b", "c", "d"}) yt.descarga(id, prueba::cancion(6));
  dovenila::YouTubeSource fuente;
  struct Caso {
    int offset;
    Lista ids;
  };
  for (const auto& k : {Caso{0, {"a", "b", "c"}}, Caso{1, {"b", "c", "d"}}}) {
    testing::internal::CaptureStdout();
    const Json r = fuente.search_and_download({"boda"}, out.ruta(), 3, k.offset);
    testing::internal::GetCapturedStdout();
    Lista ids;
    for (const auto& x : r) ids.push_back(x["id"]);
    EXPECT_EQ(ids, k.ids) << "offset " << k.offset;
  }
  EXPECT_EQ(descargas(yt), (Lista{pagina("a"), pagina("b"), pagina("c"), pagina("d")}));
}

}  // namespace
