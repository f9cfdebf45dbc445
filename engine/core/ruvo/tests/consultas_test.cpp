// The query commands on projects made by `crear` (and cut by `analizar` and `armar` where the
// trust page needs a cut): the light copy made once and never left half-made, the trust page saved
// in the project's language and opened by the system's opener, the transcript list, and the
// candidate table served as it is or published again by each of its staleness tests alone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "cuadros/cuadros.h"
#include "cuadros/tests/clip_largo.h"
#include "dicho/dicho.h"
#include "herramientas/json.h"
#include "lupreno/lupreno.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "hoja/planos.h"
#include "proyecto/camaras.h"
#include "proyecto_prueba.h"
#include "ruvo/arranque.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::correr;
using namespace std::chrono_literals;

class Consultas : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(prueba_motor::proyecto_de_un_clip(c_.ruta(), "proyecto", "N"), p()); }
  std::string p() const { return (c_ / "proyecto").string(); }
  fs::path d() const { return c_ / "proyecto"; }
  std::string clip() const { return (c_ / "Camproyecto" / "A001.mp4").string(); }
  Carpeta c_;
};

TEST_F(Consultas, LaVistaPreviaSeHaceUnaVezYNuncaQuedaAMedias) {
  const auto a = correr({"vista-previa", "--proyecto", p(), "--archivo", clip()});
  ASSERT_EQ(a.codigo, 0) << a.error;
  const fs::path copia = lupreno::ruta_proxy(d(), clip());
  EXPECT_EQ(a.resultado()["archivo"], clip());
  EXPECT_EQ(a.resultado()["vista_previa"], copia.string());
  ASSERT_TRUE(fs::is_regular_file(copia));
  // A second call serves the copy without making it again.
  prueba_motor::escribir(copia, "ya hecha");
  const auto b = correr({"vista-previa", "--proyecto", p(), "--archivo", clip()});
  EXPECT_EQ(b.resultado()["vista_previa"], copia.string());
  EXPECT_EQ(prueba_motor::leer(copia), "ya hecha");

  // A file that is no video, a folder and a missing path: refused, no copy left behind.
  prueba_motor::escribir(c_ / "Camproyecto" / "roto.mp4", "esto no es un video");
  for (const fs::path& malo : {c_ / "Camproyecto" / "roto.mp4", c_ / "Camproyecto", c_ / "Camproyecto" / "no.mp4"}) {
    SCOPED_TRACE(malo.string());
    const auto r = correr({"vista-previa", "--proyecto", p(), "--archivo", malo.string()});
    Json e = r.de_tipo("error").at(0);
    EXPECT_EQ(e["codigo"], "archivo_ilegible");
    EXPECT_EQ(e["archivo"], malo.string());
    EXPECT_FALSE(fs::exists(lupreno::ruta_proxy(d(), malo.string())));
  }
}

TEST_F(Consultas, ElInformeDeConfianzaSeGuardaYSeAbre) {
  // Without a cut: the report says so and nothing is written.
  auto r = correr({"confianza", "--proyecto", p(), "--guardar"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.resultado()["sin_corte"], true);
  EXPECT_FALSE(r.resultado().contains("archivo"));
  EXPECT_FALSE(fs::exists(d() / "informe-confianza.html"));

  ASSERT_EQ(correr({"analizar", "--proyecto", p()}).codigo, 0);
  const auto a = correr({"armar", "--proyecto", p()});
  ASSERT_EQ(a.codigo, 0) << a.error;
  r = correr({"confianza", "--proyecto", p(), "--guardar"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  ASSERT_NE(r.resultado()["sin_corte"], true) << r.resultado().dump();
  const fs::path pagina = d() / "informe-confianza.html";
  EXPECT_EQ(r.resultado()["archivo"], pagina.string());
  EXPECT_NE(prueba_motor::leer(pagina).find("<html lang=\"es\">"), std::string::npos);

  // --abrir alone saves the page (in the language asked) and hands it to the opener.
  fs::remove(pagina);
  Carpeta bin;
  const fs::path marca = bin / "abierto";
  // The mark appears whole (written aside, then renamed): the wait below sees it only once written.
  prueba_motor::escribir(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + marca.string() + ".tmp' && mv '" +
                                               marca.string() + ".tmp' '" + marca.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const std::string path = bin.ruta().string() + ":" + std::getenv("PATH");
  r = correr({"confianza", "--proyecto", p(), "--abrir", "--idioma", "en"}, {{"PATH", path}});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_NE(prueba_motor::leer(pagina).find("<html lang=\"en\">"), std::string::npos);
  for (int i = 0; i < 100 && !fs::exists(marca); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(prueba_motor::leer(marca), pagina.string());
}

TEST_F(Consultas, DichoDaLaListaDelModulo) {
  const auto r = correr({"dicho", "--proyecto", p()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  Json campos = r.resultado();
  campos.erase("v");
  campos.erase("tipo");
  EXPECT_EQ(campos, dicho::generar(d()));
}

TEST_F(Consultas, LaHojaListaElCorteConSusMiniaturas) {
  // Without a cut: an empty list.
  auto r = correr({"hoja", "--proyecto", p()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.resultado()["planos"], Json::array());

  ASSERT_EQ(correr({"analizar", "--proyecto", p()}).codigo, 0);
  ASSERT_EQ(correr({"armar", "--proyecto", p()}).codigo, 0);
  ASSERT_EQ(correr({"miniaturas", "--proyecto", p()}).codigo, 0);
  r = correr({"hoja", "--proyecto", p()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  Json campos = r.resultado();
  campos.erase("v");
  campos.erase("tipo");
  const auto ce = proyecto::camaras_y_enteros(d(), ruvo::servicios_del_proyecto().archivos_a_mano);
  EXPECT_EQ(campos, (Json{{"planos", hoja::planos(d(), ce.nombres, ce.enteros)}}));
  ASSERT_FALSE(campos["planos"].empty());
  for (const Json& x : campos["planos"]) EXPECT_FALSE(x["miniatura"].is_null()) << x.dump();
}

// Each staleness test alone publishes the table again; a current one is served with its `rev`.
TEST_F(Consultas, LaMesaSePublicaSoloCuandoEstaVieja) {
  const fs::path f = d() / "mesa.json", plan = d() / "edit_plan.json";
  auto r = correr({"mesa", "--proyecto", p()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  ASSERT_EQ(r.de_tipo("mesa").size(), 1u);
  const Json original = herramientas::leer_json(f);

  struct Caso {
    std::string nombre;
    std::function<void()> preparar;
    bool publica;
  };
  const auto con = [&](const char* k, Json v) {
    return [&f, &original, k, v] {
      Json m = original;
      m[k] = v;
      prueba_motor::escribir(f, m.dump());
    };
  };
  const auto plan_a = [&](std::chrono::nanoseconds delta) {
    return [&f, &plan, delta] {
      prueba_motor::escribir(plan, "{}");
      fs::last_write_time(plan, fs::last_write_time(f) + delta);
    };
  };
  const std::vector<Caso> casos = {
      {"al dia", [] {}, false},
      {"sin archivo", [&] { fs::remove(f); }, true},
      {"no es JSON", [&] { prueba_motor::escribir(f, "{ roto"); }, true},
      {"una lista", [&] { prueba_motor::escribir(f, "[]"); }, true},
      {"version 1", con("version", 1), true},
      {"esquema 2", con("esquema", 2), true},
      {"plan un nanosegundo despues", plan_a(std::chrono::nanoseconds(1)), true},
      {"plan a la misma hora", plan_a(std::chrono::nanoseconds(0)), false},
      {"falta pero esta", con("archivos", Json::array({{{"ruta", clip()}, {"estado", "falta"}}})), true},
      {"esta pero falta", con("archivos", Json::array({{{"ruta", clip() + ".no"}, {"estado", "ok"}}})), true},
      {"esta y esta", con("archivos", Json::array({{{"ruta", clip()}, {"estado", "ok"}}})), false},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    fs::remove(plan);
    prueba_motor::escribir(f, original.dump());
    k.preparar();
    const std::string antes = fs::exists(f) ? prueba_motor::leer(f) : "";
    r = correr({"mesa", "--proyecto", p()});
    ASSERT_EQ(r.codigo, 0) << r.error;
    Json campos = r.resultado();
    campos.erase("v");
    campos.erase("tipo");
    EXPECT_EQ(campos, herramientas::leer_json(f));
    if (k.publica) {
      ASSERT_EQ(r.de_tipo("mesa").size(), 1u);
      EXPECT_EQ(r.de_tipo("mesa")[0]["rev"], campos["rev"]);
      EXPECT_EQ(campos["archivos"], Json::array());
    } else {
      EXPECT_TRUE(r.de_tipo("mesa").empty());
      EXPECT_EQ(prueba_motor::leer(f), antes);
      EXPECT_EQ(campos["rev"], original["rev"]);
    }
  }
}

// The `/proc` command lines of running processes that mention `texto`.
std::vector<std::string> procesos_con(const std::string& texto) {
  std::vector<std::string> r;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
    std::ifstream in(it->path() / "cmdline", std::ios::binary);
    std::string linea((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (linea.find(texto) != std::string::npos) r.push_back(linea);
  }
  return r;
}

TEST_F(Consultas, LosCuadrosDeUnClipLleganPorTramosYLuegoElResultado) {
  // Without --giro and --centro: no rotation.
  const auto r = correr({"cuadros", "--proyecto", p(), "--video", clip()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const fs::path out = cuadros::carpeta(d(), clip(), 24.0, 0);
  Json campos = r.resultado();
  EXPECT_EQ(campos["carpeta"], out.string());
  EXPECT_EQ(campos["fps"], 24.0);
  EXPECT_EQ(campos["total"], 72);
  const auto tramos = r.de_tipo("cuadros");
  ASSERT_EQ(tramos.size(), 1u);
  EXPECT_EQ(tramos[0]["archivo"], (out / "tramo-0.mjpeg").string());
  EXPECT_EQ(tramos[0]["desde"], 0);
  EXPECT_EQ(tramos[0]["hasta"], 72);
  EXPECT_TRUE(fs::is_regular_file(out / "tramo-0.mjpeg"));
  // the chunk and its progress come before the result, which ends the job
  std::vector<std::string> tipos;
  for (const Json& e : r.eventos) tipos.push_back(e["tipo"]);
  const auto i_cuadros = std::find(tipos.begin(), tipos.end(), "cuadros") - tipos.begin();
  const auto i_resultado = std::find(tipos.begin(), tipos.end(), "resultado") - tipos.begin();
  EXPECT_LT(i_cuadros, i_resultado);
  EXPECT_EQ(r.de_tipo("progreso").back()["etapa"], "cuadros");
  EXPECT_EQ(r.eventos.back()["estado"], "ok");

  // Only an existing regular file is measured: nothing made for anything else.
  prueba_motor::escribir(c_ / "no-es-video.txt", "texto");
  for (const fs::path& malo : {c_ / "Camproyecto", c_ / "no.mp4"}) {
    SCOPED_TRACE(malo.string());
    const auto m = correr({"cuadros", "--proyecto", p(), "--video", malo.string()});
    EXPECT_EQ(m.de_tipo("error").at(0)["codigo"], "archivo_ilegible");
    EXPECT_EQ(m.de_tipo("error").at(0)["archivo"], malo.string());
  }
  // A file that is no video: an empty result, nothing made.
  const auto vacio = correr({"cuadros", "--proyecto", p(), "--video", (c_ / "no-es-video.txt").string()});
  ASSERT_EQ(vacio.codigo, 0) << vacio.error;
  Json sin = vacio.resultado();
  sin.erase("v");
  sin.erase("tipo");
  EXPECT_EQ(sin, Json::object());
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Consultas, CancelarLosCuadrosNoDejaNingunFfmpeg) {
  const std::string largo = cuadros_prueba::clip_largo().string();
  prueba_motor::Motor m({"cuadros", "--proyecto", p(), "--video", largo, "--centro", "300"});
  ASSERT_TRUE(m.esperar("cuadros")) << m.error();
  m.escribir("cancelar\n");
  EXPECT_EQ(m.terminar(), 130) << m.error();
  const auto e = m.eventos();
  EXPECT_EQ(e.back()["tipo"], "fin");
  EXPECT_EQ(e.back()["estado"], "cancelado");
  EXPECT_TRUE(m.de_tipo("resultado").empty());
  const fs::path out = cuadros::carpeta(d(), largo, 4.0, 0);
  EXPECT_TRUE(procesos_con(out.string()).empty());
  for (const auto& x : fs::directory_iterator(out)) EXPECT_EQ(x.path().filename().string().rfind(".t", 0), std::string::npos);
}

}  // namespace
