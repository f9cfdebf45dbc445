// Speech preview copies and the stand-alone command.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lupreno/lupreno.h"
#include "media/generador.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Temporary folder of one test, deleted with its contents at the end of the scope. The error_code
// overload keeps a failed clean-up from throwing out of the destructor.
class Carpeta {
 public:
  Carpeta() {
    ruta_ = ::prueba::carpeta("lupreno");
  }
  ~Carpeta() {
    std::error_code ec;
    fs::remove_all(ruta_, ec);
  }
  fs::path operator/(const std::string& s) const { return ruta_ / s; }
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

// The unnamed stream closes at the end of its statement, so the text is in the file before the
// caller's next line runs.
void escribir(const fs::path& p, const std::string& t) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << t;
}

// rfind(prefix, 0) == 0 is a "starts with" test: it looks for the prefix at position 0 and nowhere
// else.
TEST(RutaProxy, NombreYCamarasConElMismoNumero) {
  const fs::path d = "/p";
  const fs::path a = lupreno::ruta_proxy(d, "/cam1/C0001.MP4");
  const fs::path b = lupreno::ruta_proxy(d, "/cam2/C0001.MP4");
  EXPECT_EQ(a.parent_path(), fs::path("/p/lupreno"));
  EXPECT_EQ(a.extension(), ".mp4");
  EXPECT_EQ(a.stem().string().rfind("C0001-", 0), 0u);
  // Both clips have the stem C0001, so only the hash of the full path can tell the copies apart.
  // The next check shows that the same path gives the same name again.
  EXPECT_NE(a, b);
  EXPECT_EQ(a, lupreno::ruta_proxy(d, "/cam1/C0001.MP4"));
  EXPECT_EQ(lupreno::ruta_proxy(d, "/x/fiesta.cam2.mov").stem().string().rfind("fiesta.cam2-", 0), 0u);
}

// Runs a real encode over an existing target and then checks both the stream properties and what
// is left in the folder.
TEST(Generar, CopiaDe360ConSonidoQueReemplaza) {
  medios_prueba::Video v;
  v.duracion = 1.0;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  const std::string fuente = medios_prueba::video(v).string();
  Carpeta d;
  const fs::path destino = lupreno::ruta_proxy(d.ruta(), fuente);
  // An old file at the target shows that the finished copy replaces it: the stream checks below
  // could not pass on this text.
  escribir(destino, "vieja");
  // A dead writer's partial file is swept; this process's own stays.
  escribir(d / "lupreno/x.999999999.parcial.mp4", "x");
  // Carries the live process's id, so the sweep at the start of generar has to leave it alone.
  const fs::path propio = d / ("lupreno/y." + std::to_string(::getpid()) + ".parcial.mp4");
  escribir(propio, "x");
  ASSERT_TRUE(lupreno::generar(fuente, destino));
  EXPECT_EQ(medios_prueba::valor(destino, "stream=height", "v:0"), "360");
  // The width follows from the scale filter: a 16:9 picture 360 high is 360 * 16 / 9 = 640 wide.
  EXPECT_EQ(medios_prueba::valor(destino, "stream=width", "v:0"), "640");
  EXPECT_EQ(medios_prueba::valor(destino, "stream=codec_name", "a:0"), "aac");
  EXPECT_FALSE(fs::exists(d / "lupreno/x.999999999.parcial.mp4"));
  EXPECT_TRUE(fs::exists(propio));
  // With this file gone the target must be the single entry, which shows that the encode left no
  // partial file of its own.
  fs::remove(propio);
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "lupreno"), fs::directory_iterator()), 1);
}

// The folder is made before ffmpeg runs, so it exists even after a failure, but it must be empty.
TEST(Generar, FuenteQueFaltaNoDejaNada) {
  Carpeta d;
  const fs::path destino = lupreno::ruta_proxy(d.ruta(), (d / "no.mp4").string());
  EXPECT_FALSE(lupreno::generar((d / "no.mp4").string(), destino));
  EXPECT_TRUE(fs::is_directory(d / "lupreno"));
  EXPECT_TRUE(fs::is_empty(d / "lupreno"));
}

// Of six entries, the first three name no video and give no output. The other three give one line
// each in list order: already there, failed, made. Only the last counts, hence the result 1.
TEST(GenerarTodas, LineasYCuenta) {
  medios_prueba::Video v;
  v.duracion = 0.5;
  const std::string bueno = medios_prueba::video(v).string();
  Carpeta d;
  const std::string ya = (d / "cam/ya.mp4").string();
  // One byte of content is enough, since generar_todas checks that the file exists and does not
  // open it.
  escribir(lupreno::ruta_proxy(d.ruta(), ya), "x");
  Json candidatos = Json::array({Json::object(), Json{{"video_file", ""}}, Json{{"video_file", nullptr}},
                                 Json{{"video_file", ya}}, Json{{"video_file", (d / "malo.mp4").string()}},
                                 Json{{"video_file", bueno}}});
  std::ostringstream salida;
  EXPECT_EQ(lupreno::generar_todas(d.ruta(), candidatos, salida), 1);
  const std::string s_ya = lupreno::ruta_proxy(d.ruta(), ya).stem().string();
  const std::string s_malo = lupreno::ruta_proxy(d.ruta(), (d / "malo.mp4").string()).stem().string();
  const std::string s_bueno = lupreno::ruta_proxy(d.ruta(), bueno).stem().string();
  EXPECT_EQ(salida.str(), "  [Proxy] " + s_ya + ": ya estaba\n  [Proxy] " + s_malo + ": no se pudo generar\n  [Proxy] " +
                              s_bueno + ": listo\n");
}

// Walks through the exit statuses: 2 without a folder argument, 1 without the candidate file or
// with unreadable JSON, 0 once a list was processed.
TEST(Principal, EstadosDeSalida) {
  Carpeta d;
  std::ostringstream out, err;
  // argv needs writable char pointers, so the arguments are an array and a std::string's data()
  // rather than literals.
  char prog[] = "lupreno";
  char* sin[] = {prog, nullptr};
  EXPECT_EQ(lupreno::principal(1, sin, out, err), 2);
  EXPECT_EQ(out.str(), "uso: lupreno <carpeta de datos>\n");

  std::string carpeta = d.ruta().string();
  char* con[] = {prog, carpeta.data(), nullptr};
  out.str("");
  EXPECT_EQ(lupreno::principal(2, con, out, err), 1);
  EXPECT_EQ(out.str(), "[Proxy] no hay speech_candidates.json en " + carpeta + "\n");

  // An object without "candidates" is an empty list: status 0 and two lines with a zero count.
  escribir(d / "speech_candidates.json", R"({"version": 1})");
  out.str("");
  EXPECT_EQ(lupreno::principal(2, con, out, err), 0);
  EXPECT_EQ(out.str(), "  [Proxy] 0 candidato(s) a convertir\n  [Proxy] 0 copia(s) nuevas\n");

  // A video that cannot be converted is reported in the output, yet the command still ends with 0.
  escribir(d / "speech_candidates.json", R"({"candidates": [{"video_file": "/no/esta.mp4"}]})");
  out.str("");
  EXPECT_EQ(lupreno::principal(2, con, out, err), 0);
  EXPECT_NE(out.str().find(": no se pudo generar\n  [Proxy] 0 copia(s) nuevas\n"), std::string::npos);

  // Broken JSON is reported on the error stream, not on the normal output.
  escribir(d / "speech_candidates.json", "[roto");
  EXPECT_EQ(lupreno::principal(2, con, out, err), 1);
  EXPECT_FALSE(err.str().empty());
}

}  // namespace
