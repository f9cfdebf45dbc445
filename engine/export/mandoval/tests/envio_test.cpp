// The send to Resolve from its first check to the pruning: nothing written without Resolve, an
// order without sequences refused after its folder, and a whole send with a replaced order.
#include <regex>

#include <gtest/gtest.h>

#include "corte.h"
#include "eventos/error_motor.h"
#include "falsos.h"
#include "mandoval/mandoval.h"

namespace {

using namespace mandoval;
using mandoval_prueba::FfprobeFalso;
using mandoval_prueba::leer;
using prueba::Entorno;

// Gives the code of the ErrorMotor that `f` throws, or "" when it returns normally, so a call that
// wrongly succeeds fails the comparison. Other exception types pass through to the test.
std::string codigo(const std::function<void()>& f) {
  try {
    f();
  } catch (const eventos::ErrorMotor& e) {
    return e.codigo();
  }
  return "";
}

// Redirects the order and support folders into a temporary one. `c` must stay declared before
// `dir` and `sop`, whose initialisers build their paths from it.
class Envio : public ::testing::Test {
 protected:
  FfprobeFalso ff;
  prueba::Carpeta c{"mandoval-envio"};
  Entorno dir{"RUVO_RESOLVE_DIR", (c / "pedidos").string()};
  Entorno sop{"RUVO_RESOLVE_SOPORTE", (c / "soporte").string()};
  const long long ahora = 1'800'000'000;
  Envio() {
    ff.sonda("{}");
    fs::create_directories(c / "Resolve.app");
    fs::create_directories(c / "proyecto");
  }
};

TEST_F(Envio, SinResolveNoEscribeNada) {
  mandoval_prueba::Corte corte;
  Entorno app("RUVO_RESOLVE_APP", nullptr);
  EXPECT_EQ(codigo([&] { enviar(corte.xml, id_pedido(), "Q", "", "es", c / "proyecto", ahora); }), "resolve_no_instalado");
  // The fixture only names these two folders and never creates them, so their absence shows the
  // send stopped before writing.
  EXPECT_FALSE(fs::exists(c / "pedidos"));
  EXPECT_FALSE(fs::exists(c / "soporte"));
}

TEST_F(Envio, SinSecuenciasSinCorte) {
  Entorno app("RUVO_RESOLVE_APP", (c / "Resolve.app").string());
  c.escribir("vacio.xml", "<?xml version=\"1.0\"?>\n<xmeml version=\"5\"><project><children><bin><name>V</name>"
                          "</bin></children></project></xmeml>");
  const std::string pid = id_pedido();
  EXPECT_EQ(codigo([&] { enviar(c / "vacio.xml", pid, "Q", "", "es", c / "proyecto", ahora); }), "sin_corte");
  // The order's folder exists but the support folder and the note do not, which places the refusal
  // between them.
  EXPECT_TRUE(fs::is_directory(c / "pedidos" / pid));
  EXPECT_FALSE(fs::exists(c / "soporte"));
  EXPECT_FALSE(fs::exists(c / "pedidos" / "pedido.json"));
}

TEST_F(Envio, EnvioCompleto) {
  Entorno app("RUVO_RESOLVE_APP", (c / "Resolve.app").string());
  mandoval_prueba::Corte corte;
  // A recent order of another project, never imported; and eleven older order folders.
  fs::create_directories(c / "pedidos");
  anotar_pedido(c / "pedidos", "viejo", "Quelmora · Otra", c.ruta(), ahora - 3600);
  // Folder times come from the file clock, not from `ahora`. Adding `i` minutes gives each folder
  // a distinct age, with 0 the oldest.
  const auto antes = fs::file_time_type::clock::now() - std::chrono::hours(10);
  for (int i = 0; i < 11; ++i) {
    char n[40];
    // Pads to 32 hex digits, the shape `id_pedido` is checked for below: 10 becomes 31 zeros and
    // an "a".
    std::snprintf(n, sizeof n, "%032x", i);
    fs::create_directories(c / "pedidos" / n);
    fs::last_write_time(c / "pedidos" / n, antes + std::chrono::minutes(i));
  }
  const std::string pid = id_pedido();
  EXPECT_TRUE(std::regex_match(pid, std::regex("[0-9a-f]{32}")));
  const std::string nombre = nombre_carpeta("Boda: Ana/Luis", false);
  EXPECT_EQ(nombre, "Quelmora · Boda- Ana-Luis");
  EXPECT_EQ(nombre_carpeta("X", true), "Quelmora · X · sumados");

  const auto e = enviar(corte.xml, pid, nombre, corte.secuencias.front(), "es", c / "proyecto", ahora);
  EXPECT_EQ(e.reemplazado, "Quelmora · Otra");
  EXPECT_EQ(e.secuencias, corte.secuencias);
  EXPECT_EQ(e.script, c / "soporte" / "Fusion" / "Scripts" / "Utility" / "Quelmora.lua");
  EXPECT_EQ(leer(e.script), script_lua(e.pedido));
  EXPECT_EQ(e.pedido["carpeta"], nombre);
  const Json nota = herramientas::leer_json(c / "pedidos" / "pedido.json");
  // The note stores the project's canonical path, so the expected value must be resolved too in
  // case the temporary folder is reached through a link.
  EXPECT_EQ(nota, (Json{{"id", pid}, {"nombre", nombre}, {"proyecto", fs::canonical(c / "proyecto").string()},
                        {"creado", ahora}}));
  size_t pedidos = 0;
  // Counts directories only, leaving out `pedido.json`. Eleven old folders plus the new one make
  // 12, so two were pruned.
  for (const auto& x : fs::directory_iterator(c / "pedidos")) pedidos += x.is_directory();
  EXPECT_EQ(pedidos, 10u);
  EXPECT_TRUE(fs::exists(c / "pedidos" / pid / "01.xml"));

  // The same project again: no replaced order; the marks name it imported: none either.
  const auto f = enviar(corte.xml, id_pedido(), nombre, "", "es", c / "proyecto", ahora + 10);
  EXPECT_EQ(f.reemplazado, std::nullopt);
  // `nota` was read before the second send, so its id is still `pid`.
  c.escribir("soporte/Fusion/Profiles/Default/Fusion.prefs", "Importados = \"" + nota["id"].get<std::string>() + "@X;\"");
  // Names another project again, which would count as replaced as in the first send; only the
  // import mark for `pid` prevents it.
  anotar_pedido(c / "pedidos", pid, nombre, c.ruta(), ahora);
  EXPECT_EQ(enviar(corte.xml, id_pedido(), nombre, "", "es", c / "proyecto", ahora + 20).reemplazado, std::nullopt);
}

}  // namespace
