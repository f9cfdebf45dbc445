#include "ajustes_base/ajustes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

// Folders no source of ours lives in.
bool ajena(const fs::path& carpeta) {
  const std::string n = carpeta.filename().string();
  return n == "node_modules" || n == "build" || n == "dist" || n.starts_with(".");
}

// Every file under the tree's places of code whose name `tomar` accepts, by path relative to the
// tree.
template <class Tomar>
std::map<std::string, std::string> archivos(Tomar tomar) {
  std::map<std::string, std::string> r;
  for (const char* raiz : {"engine", "app", "tests", "bench", "scripts"}) {
    for (auto it = fs::recursive_directory_iterator(kFuentes / raiz); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && ajena(it->path())) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && tomar(it->path())) r[fs::relative(it->path(), kFuentes).string()] = leer(it->path());
    }
  }
  return r;
}

// Every C++ source of the engine, the application, their tests and the benchmarks.
std::map<std::string, std::string> fuentes() {
  return archivos([](const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".h"; });
}

// Everything else that runs and may read a variable: the application's JavaScript, the tests'
// Python helpers, the shell scripts and the Makefile.
std::map<std::string, std::string> guiones() {
  auto r = archivos([](const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".js" || e == ".mjs" || e == ".py" || e == ".sh";
  });
  r["Makefile"] = leer(kFuentes / "Makefile");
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

// A switch's default names its reading; each reading on the texts that tell them apart.
TEST(Ajustes, UnInterruptorSeLeeSegunSuValorPorDefecto) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> valor;
    bool esperado;
  };
  const std::vector<Caso> casos = {
      {"RUVO_AV", std::nullopt, true},  {"RUVO_AV", "0", false},      {"RUVO_AV", "no", true},
      {"RUVO_AV", "", true},            {"RUVO_RAPIDA", std::nullopt, true}, {"RUVO_RAPIDA", "0", false},
      {"RUVO_RAPIDA", "yes", false},    {"RUVO_RAPIDA", "", false},   {"RUVO_DEBUG", std::nullopt, false},
      {"RUVO_DEBUG", "1", true},        {"RUVO_DEBUG", "true", false}, {"RUVO_DEBUG", " 1", false},
      {"RUVO_PLANOS_CORTOS", "11", false}, {"RUVO_PLANOS_CORTOS", "", false}, {"RUVO_PLANOS_CORTOS", "1", true},
      {"RUVO_PELBRANO", std::nullopt, false}, {"RUVO_PELBRANO", "1", true}, {"RUVO_PELBRANO", "yes", false},
      {"RUVO_DEBUG_CORTES", std::nullopt, false}, {"RUVO_DEBUG_CORTES", "", false},
      {"RUVO_DEBUG_CORTES", "0", true}, {"RUVO_DEBUG_CORTES", "x", true},
  };
  for (const Caso& c : casos) {
    Entorno e;
    e.poner(c.nombre, c.valor);
    EXPECT_EQ(interruptor(c.nombre), c.esperado) << c.nombre << "=" << c.valor.value_or("(unset)");
  }
  const std::set<std::string_view> lecturas = {"on", "off", "1", "0", "unset"};
  for (const Ajuste& a : AJUSTES())
    if (a.tipo == "switch") { EXPECT_TRUE(lecturas.count(a.defecto)) << a.nombre << ": " << a.defecto; }
}

TEST(Ajustes, UnEnteroUnNumeroYUnaRutaDanSuValorOElDeLaTabla) {
  Entorno e;
  const std::vector<std::pair<std::optional<std::string>, std::optional<long long>>> enteros = {
      {std::nullopt, 2}, {"", 2}, {" 5 ", 5}, {"1_000", 1000}, {"-3", -3}};
  for (const auto& [v, n] : enteros) {
    e.poner("RUVO_CARAS_HILOS", v);
    EXPECT_EQ(entero("RUVO_CARAS_HILOS"), n) << v.value_or("(unset)");
  }
  // A default the caller works out is none.
  for (const std::optional<std::string>& v : {std::optional<std::string>(), std::optional<std::string>("")}) {
    e.poner("RUVO_WORKERS", v);
    EXPECT_EQ(entero("RUVO_WORKERS"), std::nullopt);
  }
  e.poner("RUVO_ESCENAS_UMBRAL", std::nullopt);
  EXPECT_EQ(numero("RUVO_ESCENAS_UMBRAL"), 45.0);
  e.poner("RUVO_ESCENAS_UMBRAL", " 30.5\t");
  EXPECT_EQ(numero("RUVO_ESCENAS_UMBRAL"), 30.5);
  e.poner("RUVO_PRUEBA_VISTA_S", std::nullopt);
  EXPECT_EQ(numero("RUVO_PRUEBA_VISTA_S"), std::nullopt);
  e.poner("RUVO_FFMPEG_DIR", std::nullopt);
  EXPECT_EQ(ruta("RUVO_FFMPEG_DIR"), std::nullopt);
  e.poner("RUVO_FFMPEG_DIR", "");
  EXPECT_EQ(ruta("RUVO_FFMPEG_DIR"), std::nullopt);
  e.poner("RUVO_FFMPEG_DIR", "rel/bin");
  EXPECT_EQ(ruta("RUVO_FFMPEG_DIR"), fs::path("rel/bin"));  // relative, as written
  // A text stands as written, an empty one too; unset, the table's default unless that is "unset".
  const std::vector<std::tuple<const char*, std::optional<std::string>, std::optional<std::string>>> textos = {
      {"RUVO_MOMENTOS", std::nullopt, "2"},   {"RUVO_MOMENTOS", "", ""},          {"RUVO_MOMENTOS", " 1 ", " 1 "},
      {"RUVO_DETR_DEVICE", std::nullopt, "cpu"}, {"RUVO_CONTACTO", std::nullopt, std::nullopt},
      {"RUVO_CONTACTO", "", ""}};
  for (const auto& [nombre, v, esperado] : textos) {
    e.poner(nombre, v);
    EXPECT_EQ(texto(nombre), esperado) << nombre << "=" << v.value_or("(unset)");
  }
  // Every default that is a number is what the reader gives when the variable is unset.
  for (const Ajuste& a : AJUSTES()) {
    if (a.tipo != "integer" && a.tipo != "number") continue;
    SCOPED_TRACE(std::string(a.nombre));
    e.poner(std::string(a.nombre), std::nullopt);
    const bool cifra = a.defecto.find_first_not_of("0123456789.") == std::string_view::npos;
    if (a.tipo == "integer") { EXPECT_EQ(entero(a.nombre).has_value(), cifra); }
    if (a.tipo == "number") { EXPECT_EQ(numero(a.nombre).has_value(), cifra); }
  }
}

// A text that does not read as the type is an error that names the variable and the text.
TEST(Ajustes, UnValorQueNoSeLeeEsUnErrorQueLoNombra) {
  Entorno e;
  for (const std::string v : {"abc", "3.5", "12abc", "_1", " "}) {
    e.poner("RUVO_CARAS_ESPERA", v);
    try {
      entero("RUVO_CARAS_ESPERA");
      ADD_FAILURE() << v;
    } catch (const AjusteInvalido& x) {
      EXPECT_NE(std::string(x.what()).find("RUVO_CARAS_ESPERA=\"" + v + "\""), std::string::npos) << x.what();
    }
  }
  for (const std::string v : {"3O", "mucho", "1e999", "."}) {
    e.poner("RUVO_ESCENAS_UMBRAL", v);
    EXPECT_THROW(numero("RUVO_ESCENAS_UMBRAL"), std::invalid_argument) << v;
  }
}

// A name missing from the table, or read with another type than the table's, is a fault.
TEST(Ajustes, UnNombreFueraDeLaTablaOLeidoConOtroTipoEsUnFallo) {
  const std::string suelto = std::string("RUVO_") + "SIN_FILA";
  EXPECT_THROW(interruptor(suelto), std::logic_error);
  EXPECT_THROW(entero("PRUEBA_AJUSTE_PROPIO"), std::logic_error);
  EXPECT_THROW(interruptor("RUVO_WORKERS"), std::logic_error);
  EXPECT_THROW(entero("RUVO_AV"), std::logic_error);
  EXPECT_THROW(numero("RUVO_CARAS_HILOS"), std::logic_error);
  EXPECT_THROW(entero("RUVO_ESCENAS_UMBRAL"), std::logic_error);
  EXPECT_THROW(ruta("RUVO_MOMENTOS"), std::logic_error);
  EXPECT_THROW(texto("RUVO_RFDETR"), std::logic_error);
  EXPECT_THROW(interruptor("RUVO_RFDETR"), std::logic_error);
}

// An engine variable in a script: JavaScript and Python spell theirs as quoted texts (either
// quote) or `process.env.NAME`; the shell and make read theirs as `$NAME`, `${NAME}` or
// `$(NAME)`. The name is in the first group that matched of three.
const std::regex& de_guion() {
  static const std::regex r(
      R"re(["']((?:RUVO|QUELMORA)_[A-Z0-9_]*[A-Z0-9])["']|process\.env\.((?:RUVO|QUELMORA)_[A-Z0-9_]*[A-Z0-9])|\$[{(]?((?:RUVO|QUELMORA)_[A-Z0-9_]*[A-Z0-9]))re");
  return r;
}

// Every engine variable the sources spell, as a whole string literal, is a row of the table, and
// every row is spelled somewhere outside the table itself: the table is the code's list, neither
// more nor less.
TEST(Ajustes, LaTablaEsLaListaDeLasVariablesQueElCodigoNombra) {
  // Spelled only to show that the engine does not read it.
  const std::set<std::string> no_leidas = {"RUVO_CRITERIO_DURACION_APRENDIDA"};
  const std::regex literal(R"re("((?:RUVO|QUELMORA)_[A-Z0-9_]*[A-Z0-9])")re");
  const std::set<std::string> tabla = nombres_tabla();
  std::set<std::string> nombradas;
  std::map<std::string, std::set<std::string>> por_lugar;  // first folder of the path -> names
  const auto nombrada = [&](const std::string& n, const std::string& ruta) {
    nombradas.insert(n);
    por_lugar[ruta.substr(0, ruta.find('/'))].insert(n);
    if (!no_leidas.count(n)) {
      EXPECT_TRUE(tabla.count(n)) << n << " (" << ruta << ") is missing from ajustes_base/ajustes.cpp";
    }
  };
  for (const auto& [ruta, texto] : fuentes()) {
    if (ruta == "engine/core/ajustes_base/ajustes.cpp") continue;  // the table itself
    for (std::sregex_iterator it(texto.begin(), texto.end(), literal), fin; it != fin; ++it) nombrada((*it)[1].str(), ruta);
  }
  const std::regex& en_guion = de_guion();
  for (const auto& [ruta, texto] : guiones()) {
    for (std::sregex_iterator it(texto.begin(), texto.end(), en_guion), fin; it != fin; ++it) {
      for (int g = 1; g <= 3; ++g)
        if ((*it)[g].matched) nombrada((*it)[g].str(), ruta);
    }
  }
  for (const std::string& n : tabla) EXPECT_TRUE(nombradas.count(n)) << n << " is in the table but the code never names it";
  // The scan reaches the application and the scripts, not only the engine.
  for (const char* lugar : {"engine", "app", "scripts", "bench"}) EXPECT_FALSE(por_lugar[lugar].empty()) << lugar;
}

// The script scan's own reading, on lines of each kind it must see and must not. `@` stands for
// the prefix, so these names are not spelled here as the engine's.
TEST(Ajustes, LasVariablesDeUnGuionSeVenEnCadaForma) {
  struct Caso {
    std::string linea, esperado, prefijo;
  };
  const std::vector<Caso> casos = {
      {"const v = process.env.@A1;", "@A1", "RUVO_"},
      {"os.environ.get('@B')", "@B", "QUELMORA_"},
      {"env[\"@C\"]", "@C", "RUVO_"},
      {"if [ -n \"${@D:-}\" ]; then", "@D", "QUELMORA_"},
      {"echo $@E/x", "@E", "RUVO_"},
      {"\t$(@F) build", "@F", "RUVO_"},
      {"X@G and @ alone", "", "RUVO_"},
  };
  const auto con = [](std::string t, const std::string& prefijo) {
    for (size_t i; (i = t.find('@')) != std::string::npos;) t.replace(i, 1, prefijo);
    return t;
  };
  for (const Caso& c : casos) {
    const std::string linea = con(c.linea, c.prefijo);
    SCOPED_TRACE(linea);
    std::smatch m;
    std::string visto;
    if (std::regex_search(linea, m, de_guion()))
      for (int g = 1; g <= 3; ++g)
        if (m[g].matched) visto = m[g].str();
    EXPECT_EQ(visto, con(c.esperado, c.prefijo));
  }
}

// Nothing reads an engine variable past the accessor. The engine's own sources call getenv only
// for the system's variables; tests and benchmarks also keep and restore variables by a name
// they are handed (their environment guards).
TEST(Ajustes, NadaLeeUnaVariableDelMotorSinElAccesor) {
  const std::set<std::string> del_sistema = {"HOME", "TMPDIR", "PATH", "TZ", "XDG_DATA_HOME", "OMP_NUM_THREADS"};
  const std::regex llamada(R"re(getenv\s*\(\s*("([^"]*)")?)re");
  for (const auto& [ruta, texto] : fuentes()) {
    if (ruta == "engine/core/ajustes_base/ajustes.cpp") continue;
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
  const std::string abre = "<!-- ajustes: engine/core/ajustes_base/ajustes.cpp -->\n", cierra = "<!-- /ajustes -->";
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
