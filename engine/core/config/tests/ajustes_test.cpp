#include "config/ajustes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "entorno.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using prueba::Entorno;

const fs::path kFuentes = RUVO_SOURCE_DIR;

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every C++ source of the engine, its tests and its benchmarks, by path relative to the tree.
std::map<std::string, std::string> fuentes() {
  std::map<std::string, std::string> r;
  for (const char* raiz : {"engine", "tests", "bench"}) {
    for (const auto& e : fs::recursive_directory_iterator(kFuentes / raiz)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) r[fs::relative(e.path(), kFuentes).string()] = leer(e.path());
    }
  }
  return r;
}

bool es_prueba(const std::string& ruta) {
  return ruta.rfind("tests/", 0) == 0 || ruta.find("/tests/") != std::string::npos || ruta.find("/bench/") != std::string::npos ||
         ruta.rfind("bench/", 0) == 0;
}

std::set<std::string> nombres_tabla() {
  std::set<std::string> r;
  for (const Ajuste& a : AJUSTES()) r.insert(std::string(a.nombre));
  return r;
}

TEST(Ajustes, CadaFilaTieneSusCuatroDatosSinRomperLaTabla) {
  const std::set<std::string_view> tipos = {"switch", "integer", "number", "text", "path"};
  for (const Ajuste& a : AJUSTES()) {
    SCOPED_TRACE(std::string(a.nombre));
    EXPECT_TRUE(a.nombre.starts_with("RUVO_") || a.nombre.starts_with("QUELMORA_"));
    EXPECT_TRUE(tipos.count(a.tipo));
    EXPECT_FALSE(a.defecto.empty());
    EXPECT_FALSE(a.significado.empty());
    for (std::string_view campo : {a.tipo, a.defecto, a.significado}) EXPECT_EQ(campo.find('|'), std::string_view::npos);
    ASSERT_EQ(buscar_ajuste(a.nombre), &a);
  }
  EXPECT_EQ(buscar_ajuste("RUVO_"), nullptr);
  EXPECT_EQ(buscar_ajuste(std::string("RUVO_WORKERS") + "X"), nullptr);
}

// The accessor is the environment as it is now: unset, empty and any text pass as they stand.
TEST(Ajustes, ElAccesorDaElTextoDelEntornoEnCadaLlamada) {
  Entorno e;
  e.poner("RUVO_WORKERS", std::nullopt);
  EXPECT_EQ(ajuste("RUVO_WORKERS"), nullptr);
  for (const std::string v : {"", "3", " 3 ", "x"}) {
    e.poner("RUVO_WORKERS", v);
    ASSERT_NE(ajuste("RUVO_WORKERS"), nullptr);
    EXPECT_EQ(std::string(ajuste("RUVO_WORKERS")), v);
  }
  // A name of the engine's own missing from the table is a fault; a test's own name passes.
  const std::string suelto = std::string("RUVO_") + "SIN_FILA";
  EXPECT_THROW(ajuste(suelto.c_str()), std::logic_error);
  EXPECT_THROW(ajuste((std::string("QUELMORA_") + "SIN_FILA").c_str()), std::logic_error);
  e.poner("PRUEBA_AJUSTE_PROPIO", "7");
  EXPECT_STREQ(ajuste("PRUEBA_AJUSTE_PROPIO"), "7");
}

// Every engine variable the sources spell, as a whole string literal, is a row of the table, and
// every row is spelled somewhere: the table is the code's list, neither more nor less.
TEST(Ajustes, LaTablaEsLaListaDeLasVariablesQueElCodigoNombra) {
  // Spelled only to show that the engine does not read it.
  const std::set<std::string> no_leidas = {"RUVO_CRITERIO_DURACION_APRENDIDA"};
  const std::regex literal(R"re("((?:RUVO|QUELMORA)_[A-Z0-9_]*[A-Z0-9])")re");
  const std::set<std::string> tabla = nombres_tabla();
  std::set<std::string> nombradas;
  for (const auto& [ruta, texto] : fuentes()) {
    for (std::sregex_iterator it(texto.begin(), texto.end(), literal), fin; it != fin; ++it) {
      const std::string n = (*it)[1].str();
      nombradas.insert(n);
      if (!no_leidas.count(n)) {
        EXPECT_TRUE(tabla.count(n)) << n << " (" << ruta << ") is missing from config/ajustes.cpp";
      }
    }
  }
  // The scripts read theirs as shell variables.
  const std::regex de_shell(R"(\$\{?((?:RUVO|QUELMORA)_[A-Z0-9_]*[A-Z0-9]))");
  for (const auto& e : fs::directory_iterator(kFuentes / "scripts")) {
    const std::string texto = leer(e.path());
    for (std::sregex_iterator it(texto.begin(), texto.end(), de_shell), fin; it != fin; ++it) {
      nombradas.insert((*it)[1].str());
      EXPECT_TRUE(tabla.count((*it)[1].str())) << (*it)[1].str() << " (" << e.path() << ")";
    }
  }
  for (const std::string& n : tabla) EXPECT_TRUE(nombradas.count(n)) << n << " is in the table but the code never names it";
}

// Nothing reads an engine variable past the accessor. The engine's own sources call getenv only
// for the system's variables; tests and benchmarks also keep and restore variables by a name
// they are handed (their environment guards).
TEST(Ajustes, NadaLeeUnaVariableDelMotorSinElAccesor) {
  const std::set<std::string> del_sistema = {"HOME", "TMPDIR", "PATH", "TZ", "XDG_DATA_HOME", "OMP_NUM_THREADS"};
  const std::regex llamada(R"re(getenv\s*\(\s*("([^"]*)")?)re");
  for (const auto& [ruta, texto] : fuentes()) {
    if (ruta == "engine/core/config/ajustes.cpp") continue;
    for (std::sregex_iterator it(texto.begin(), texto.end(), llamada), fin; it != fin; ++it) {
      const bool literal = (*it)[1].matched;
      const std::string n = (*it)[2].str();
      SCOPED_TRACE(ruta + ": getenv(" + (literal ? n : "…") + ")");
      EXPECT_FALSE(literal && (n.rfind("RUVO_", 0) == 0 || n.rfind("QUELMORA_", 0) == 0)) << "use config::ajuste";
      if (!es_prueba(ruta)) {
        EXPECT_TRUE(literal && del_sistema.count(n));
      }
    }
  }
}

// README.md's settings section, as the table gives it.
std::string seccion_esperada() {
  const std::pair<UsoAjuste, const char*> grupos[] = {
      {UsoAjuste::motor, "Engine"},
      {UsoAjuste::interno, "Between the engine's own processes"},
      {UsoAjuste::prueba, "Tests"},
      {UsoAjuste::banco, "Benchmarks"}};
  std::string r;
  for (const auto& [uso, titulo] : grupos) r += std::string("\n### ") + titulo + "\n\n" + tabla_ajustes(uso);
  return r + "\n";
}

TEST(Ajustes, LaSeccionDelReadmeEsLaTabla) {
  const std::string readme = leer(kFuentes / "README.md");
  const std::string abre = "<!-- ajustes: engine/core/config/ajustes.cpp -->\n", cierra = "<!-- /ajustes -->";
  const size_t a = readme.find(abre), b = readme.find(cierra);
  ASSERT_NE(a, std::string::npos) << "README.md has no settings section";
  ASSERT_NE(b, std::string::npos);
  ASSERT_LT(a, b);
  const std::string esperada = seccion_esperada();
  EXPECT_EQ(readme.substr(a + abre.size(), b - a - abre.size()), esperada)
      << "README.md's settings section, as the table gives it:\n" << abre << esperada << cierra;
}

TEST(Ajustes, LaTablaDeUnUsoTieneSoloSusFilas) {
  const std::string t = tabla_ajustes(UsoAjuste::interno);
  EXPECT_EQ(t,
            "| Variable | Type | Default | Meaning |\n|---|---|---|---|\n"
            "| `RUVO_TRABAJADOR_OCULTO` | switch | unset | Set by the engine in its worker processes; never set it by hand. |\n");
}

}  // namespace
}  // namespace config
