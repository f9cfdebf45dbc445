// The media queries against a fake prober in a test base: its answers, the four-at-once cap, the
// cache and its nulls, cancellation mid-batch, names that look like options or protocols; the
// existence answers; the listing of a drop with its limits, hidden entries, links and keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "medios/consultas.h"
#include "nucleo/pagina_json.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using namespace quelmora;
using namespace std::chrono_literals;

// A runtime base whose ffmpeg/ffprobe is a script: "lento" names sleep, "na" names print N/A,
// others 12.345000; only the file's own name is looked at, never the random folder above it.
// Every start is logged with its arguments and the number of probers alive.
struct BaseFalsa {
  prueba::Carpeta dir{"shell-medios"};
  Aplicacion app;
  BaseFalsa() {
    fs::create_directories(dir / "vivos");
    dir.escribir("ffmpeg/ffprobe",
                 "#!/bin/sh\n"
                 "for a; do last=$a; done\n"
                 "name=${last##*/}\n"
                 "v='" + (dir / "vivos").string() + "'\n"
                 ": > \"$v/$$\"\n"
                 "n=$(ls \"$v\" | wc -l)\n"
                 "printf '%s|%s|%s\\n' \"$n\" \"$*\" \"$last\" >> '" + (dir / "registro").string() + "'\n"
                 "case \"$name\" in\n"
                 "  *lento*) sleep 30 ;;\n"
                 "  *na*) sleep 0.2; rm -f \"$v/$$\"; echo N/A; exit 0 ;;\n"
                 "esac\n"
                 "sleep 0.3\n"
                 "rm -f \"$v/$$\"\n"
                 "echo 12.345000\n");
    fs::permissions(dir / "ffmpeg/ffprobe", fs::perms::owner_all);
    app.base_dir = [this] { return std::optional<fs::path>(dir.ruta()); };
  }
  std::vector<std::string> registro() {
    std::ifstream f(dir / "registro");
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
  }
  std::string archivo(const std::string& nombre) {
    dir.escribir("m/" + nombre, "x");
    return (dir / "m" / nombre).string();
  }
};

TEST(Duraciones, HastaCuatroALaVezYCadaRespuestaEnSuSitio) {
  BaseFalsa b;
  std::vector<std::string> rutas;
  for (int i = 0; i < 7; ++i) rutas.push_back(b.archivo("c" + std::to_string(i) + ".mov"));
  rutas.push_back(b.archivo("na.mov"));
  rutas.push_back(rutas[0]);  // the same path twice: both positions answered
  auto r = medios::measure_durations(b.app, rutas, 1);
  ASSERT_EQ(r.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    if (i == 7) EXPECT_FALSE(r[i]);
    else EXPECT_EQ(r[i], 12.345);
  }
  const auto reg = b.registro();
  ASSERT_EQ(reg.size(), 9u);
  int maximo = 0;
  for (const auto& l : reg) {
    maximo = std::max(maximo, std::stoi(l.substr(0, l.find('|'))));
    EXPECT_NE(l.find("|-v error -show_entries format=duration -of csv=p=0 file:/"), std::string::npos) << l;
  }
  EXPECT_LE(maximo, 4);
  EXPECT_GE(maximo, 2);
  // Everything now comes from the cache, the N/A null included; a touched file is probed again.
  EXPECT_EQ(medios::measure_durations(b.app, rutas, 2), r);
  EXPECT_EQ(b.registro().size(), 9u);
  const timespec otra[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ::utimensat(AT_FDCWD, rutas[7].c_str(), otra, 0);
  medios::measure_durations(b.app, {rutas[7]}, 3);
  EXPECT_EQ(b.registro().size(), 10u);
}

TEST(Duraciones, NombresQueParecenOpcionesOProtocolos) {
  BaseFalsa b;
  const std::string guion = b.archivo("-x.mov");
  const std::string concat = b.archivo("concat:a|b.mov");
  auto r = medios::measure_durations(b.app, {guion, concat, "relativo.mov", "-y.mov"}, 1);
  EXPECT_EQ(r, (std::vector<std::optional<double>>{12.345, 12.345, std::nullopt, std::nullopt}));
  const auto reg = b.registro();
  ASSERT_EQ(reg.size(), 2u);  // the relative paths never reach the prober
  std::vector<std::string> ultimos;
  for (const auto& l : reg) ultimos.push_back(l.substr(l.rfind("|file:") + 1));
  std::sort(ultimos.begin(), ultimos.end());
  EXPECT_EQ(ultimos, (std::vector<std::string>{"file:" + guion, "file:" + concat}));
}

TEST(Duraciones, LimiteCancelacionYSinBase) {
  BaseFalsa b;
  medios::OpcionesSondeo corto;
  corto.limite = 300ms;
  const std::string lento = b.archivo("lento.mov");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(medios::measure_durations(b.app, {lento}, 1, corto), (std::vector<std::optional<double>>{std::nullopt}));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // A killed probe leaves no null behind: the next call probes again.
  medios::measure_durations(b.app, {lento}, 1, corto);
  EXPECT_EQ(b.registro().size(), 2u);

  // Cancelled mid-batch: the sleepers are killed, the quick ones kept and cached.
  std::vector<std::string> rutas;
  for (int i = 0; i < 6; ++i) rutas.push_back(b.archivo("lento" + std::to_string(i) + ".mov"));
  rutas.push_back(b.archivo("rapido.mov"));
  auto f = std::async(std::launch::async, [&] { return medios::measure_durations(b.app, rutas, 77); });
  std::this_thread::sleep_for(800ms);
  medios::cancelar(b.app, 77);
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  auto r = f.get();
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(r[static_cast<std::size_t>(i)]);
  EXPECT_EQ(r[6], 12.345);
  const auto antes = b.registro().size();
  medios::measure_durations(b.app, {rutas[0], rutas[6]}, 78, corto);
  EXPECT_EQ(b.registro().size(), antes + 1);  // the slow one again, the quick one cached

  // No base: nulls, nothing started.
  Aplicacion sin;
  EXPECT_EQ(medios::measure_durations(sin, {rutas[6]}, 1), (std::vector<std::optional<double>>{std::nullopt}));
  fs::remove(b.dir / "ffmpeg/ffprobe");
  EXPECT_EQ(medios::measure_durations(b.app, {b.archivo("nuevo.mov")}, 1), (std::vector<std::optional<double>>{std::nullopt}));
}

TEST(Duraciones, LecturaDeLaSalida) {
  const std::vector<std::pair<std::string, std::optional<double>>> casos = {
      {"12.345000\n", 12.345}, {"  0\n", 0.0}, {"N/A\n", std::nullopt}, {"", std::nullopt},
      {"1\n2\n", std::nullopt}, {"-1", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1e3", 1000.0}, {"\xff", std::nullopt}, {"12.5x", std::nullopt}};
  for (const auto& [t, v] : casos) {
    SCOPED_TRACE(t);
    EXPECT_EQ(medios::leer_segundos(t), v);
  }
}

TEST(Existen, CadaRutaComoLaVeStat) {
  prueba::Carpeta d{"shell-medios"};
  d.escribir("a.mov", "x");
  fs::create_symlink(d / "a.mov", d / "enlace");
  fs::create_symlink(d / "nada", d / "roto");
  EXPECT_EQ(medios::existen({(d / "a.mov").string(), (d / "enlace").string(), (d / "roto").string(),
                             (d / "nada").string(), d.ruta().string(), std::string("a\0b", 3)}),
            (std::vector<bool>{true, true, false, false, true, false}));
  EXPECT_TRUE(medios::existen({}).empty());
}

TEST(Soltado, ClavesDeExtension) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"/a/CLIP.MOV", ".mov"}, {"/a/archive.tar.GZ", ".gz"}, {"/a/.profile", ""}, {"/a/sin", ""},
      {"/a.b/sin", ""},        {"/a/fin.", "."},            {"/a/X.ÉTÉ", ".été"}, {"/a/x.İ", ".i\xcc\x87"}};
  for (const auto& [r, k] : casos) EXPECT_EQ(medios::clave(r), k) << r;
}

TEST(Soltado, OcultosEnlacesYOrden) {
  prueba::Carpeta d{"shell-medios"};
  Aplicacion app;
  d.escribir("p/a.MOV", "x");
  d.escribir("p/foto.jpg", "x");
  d.escribir("p/ambos.dng", "x");
  d.escribir("p/nota.txt", "x");
  d.escribir("p/.oculta/b.mov", "x");
  d.escribir("p/.c.mov", "x");
  d.escribir(".visible/c.mov", "x");
  fs::create_symlink(d / "p", d / "enlace_carpeta");
  fs::create_symlink(d / "p" / "a.MOV", d / "p" / "enlace.mov");
  const std::vector<std::string> exts = {".mov", ".dng"}, fotos = {".jpg", ".dng"};
  auto s = medios::walk_drop(app, {(d / "p").string() + "/", (d / ".visible").string(), (d / "enlace_carpeta").string(),
                                   (d / "p" / "a.MOV").string(), (d / "falta.mov").string()},
                             exts, fotos, 5);
  EXPECT_FALSE(s.demasiado);
  std::vector<std::string> primeros(s.archivos.begin(), s.archivos.begin() + 3);
  std::sort(primeros.begin(), primeros.end());
  EXPECT_EQ(primeros, (std::vector<std::string>{(d / "p/a.MOV").string(), (d / "p/ambos.dng").string(),
                                                (d / "p/foto.jpg").string()}));
  EXPECT_EQ(std::vector<std::string>(s.archivos.begin() + 3, s.archivos.end()),
            (std::vector<std::string>{(d / ".visible/c.mov").string(), (d / "p/a.MOV").string()}));
  medios::cancelar(app, 6);
  auto c = medios::walk_drop(app, {(d / "p").string()}, exts, fotos, 6);
  EXPECT_TRUE(c.archivos.empty());
  EXPECT_FALSE(c.demasiado);
}

// A folder whose name is not UTF-8 (the bytes 0xff 0xfe): its files are listed with those bytes,
// which reach the page as the engine writes them (\udcff\udcfe) and come back from it to be
// measured as the same files.
TEST(Soltado, NombresQueNoSonUtf8VanYVuelvenComoSonEnElDisco) {
  BaseFalsa b;
  const std::string carpeta = (b.dir / "m" / "\xff\xfe").string();
  b.dir.escribir("m/\xff\xfe/C0001.MP4", "x");
  auto llamar = [&](const std::string& c, const std::string& args) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    auto pr = std::make_shared<std::promise<Respuesta>>(std::move(p));
    EXPECT_TRUE(invoke_handler(b.app, c, json_de_pagina(args), [pr](Respuesta r) { pr->set_value(r); }, medios::comandos));
    return f.get();
  };
  const std::string en_pagina = json_para_pagina(carpeta);
  auto l = llamar("listar_soltado", R"({"rutas": [)" + en_pagina + R"(], "exts": [".mp4"], "fotos": [], "token": 1})");
  ASSERT_TRUE(l.ok);
  const std::string archivo = json_para_pagina(carpeta + "/C0001.MP4");
  EXPECT_NE(l.texto.find(archivo), std::string::npos) << l.texto;
  EXPECT_NE(archivo.find("\\udcff\\udcfe"), std::string::npos);
  auto d = llamar("duraciones", R"({"rutas": [)" + archivo + R"(], "token": 2})");
  EXPECT_EQ(d.texto, "[12.345]");
}

TEST(Soltado, VeinteMilArchivosYUnoMas) {
  prueba::Carpeta d{"shell-medios"};
  Aplicacion app;
  fs::create_directories(d / "c");
  for (int i = 0; i < 20000; ++i) std::ofstream(d / "c" / ("v" + std::to_string(i) + ".mp4"));
  auto s = medios::walk_drop(app, {(d / "c").string()}, {".mp4"}, {}, 1);
  EXPECT_EQ(s.archivos.size(), 20000u);
  EXPECT_FALSE(s.demasiado);
  // Any step begun after the 20000th media file stops the walk, the paths found kept.
  d.escribir("otro.txt", "");
  auto t = medios::walk_drop(app, {(d / "c").string(), (d / "otro.txt").string()}, {".mp4"}, {}, 1);
  EXPECT_TRUE(t.demasiado);
  EXPECT_EQ(t.archivos, s.archivos);
  std::ofstream(d / "c" / "v20000.mp4");
  auto u = medios::walk_drop(app, {(d / "c").string()}, {".mp4"}, {}, 1);
  EXPECT_TRUE(u.demasiado);
  EXPECT_EQ(u.archivos.size(), 20000u);
}

TEST(Comandos, ArgumentosYRespuestas) {
  prueba::Carpeta d{"shell-medios"};
  Aplicacion app;
  d.escribir("a.mov", "x");
  auto llamar = [&](const std::string& c, const nlohmann::json& args) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    auto pr = std::make_shared<std::promise<Respuesta>>(std::move(p));
    EXPECT_TRUE(invoke_handler(app, c, args, [pr](Respuesta r) { pr->set_value(r); }, medios::comandos));
    return f.get();
  };
  auto e = llamar("existen", {{"rutas", {(d / "a.mov").string(), (d / "b.mov").string()}}});
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.texto, "[true,false]");
  EXPECT_FALSE(llamar("existen", {{"rutas", "x"}}).ok);
  EXPECT_FALSE(llamar("duraciones", {{"rutas", nlohmann::json::array()}, {"token", -1}}).ok);
  auto du = llamar("duraciones", {{"rutas", {"a", "b"}}, {"token", 1u}});
  EXPECT_EQ(du.texto, "[null,null]");
  auto l = llamar("listar_soltado", {{"rutas", {d.ruta().string()}}, {"exts", {".mov"}}, {"fotos", nlohmann::json::array()}, {"token", 1u}});
  EXPECT_EQ(nlohmann::json::parse(l.texto), nlohmann::json({{"archivos", {(d / "a.mov").string()}}, {"demasiado", false}}));
  // A task thread that cannot be made: existen fails, duraciones answers one null per path.
  app.lanzar_hilo = [](std::function<void()>) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
  EXPECT_FALSE(llamar("existen", {{"rutas", {"a"}}}).ok);
  EXPECT_EQ(llamar("duraciones", {{"rutas", {"a", "b", "c"}}, {"token", 1u}}).texto, "[null,null,null]");
}

}  // namespace
