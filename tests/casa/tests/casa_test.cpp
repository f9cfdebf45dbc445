// The house rules of the tree's C++ and of the application's JavaScript: no function or
// component over 150 lines; in C++ no module reaching into another module's `_` names (those are
// a module's own, for itself and its tests), and no production launch of ffmpeg or ffprobe by its
// bare name.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "casa/fuentes.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaximo = 150;

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::set<std::string> kCpp = {".cpp", ".h", ".cc", ".hpp"};
const std::set<std::string> kJs = {".js", ".jsx", ".mjs"};

// Every file of the tree with one of the extensions: the engine, the application (the
// interface's code, tests, benchmarks and scripts), the tests' helpers, the benchmarks and the
// scripts' programs; never the build, the interface's packages or generated files.
std::vector<fs::path> fuentes(const fs::path& raiz, const std::set<std::string>& extensiones = kCpp) {
  std::vector<fs::path> r;
  for (const char* area : {"engine", "app", "tests", "bench", "scripts"}) {
    if (!fs::is_directory(raiz / area)) continue;
    fs::recursive_directory_iterator it(raiz / area), fin;
    for (; it != fin; ++it) {
      const std::string nombre = it->path().filename().string();
      if (it->is_directory() && (nombre == "node_modules" || nombre == "build" || nombre[0] == '.')) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && extensiones.count(it->path().extension().string())) r.push_back(it->path());
    }
  }
  std::sort(r.begin(), r.end());
  return r;
}

// What the length rule finds over the tree at `raiz`, C++ and JavaScript alike: one line per
// function over the limit, "file:line: name tiene N líneas"; `vistas` counts the functions read.
std::vector<std::string> funciones_largas(const fs::path& raiz, std::size_t* vistas_cpp = nullptr,
                                          std::size_t* vistas_js = nullptr) {
  std::vector<std::string> r;
  for (const bool js : {false, true}) {
    for (const fs::path& p : fuentes(raiz, js ? kJs : kCpp)) {
      const std::string texto = leer(p);
      for (const auto& f : js ? casa::funciones_js(texto) : casa::funciones(texto)) {
        if (std::size_t* n = js ? vistas_js : vistas_cpp) ++*n;
        if (f.lineas > kMaximo)
          r.push_back(fs::relative(p, raiz).string() + ":" + std::to_string(f.linea) + ": " + f.nombre + " tiene " +
                      std::to_string(f.lineas) + " líneas");
      }
    }
  }
  return r;
}

std::string lineas(int desde, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += "  x" + std::to_string(desde + i) + "();\n";
  return r;
}

std::vector<std::pair<std::string, int>> largos(const std::string& fuente) {
  std::vector<std::pair<std::string, int>> r;
  for (const auto& f : casa::funciones(fuente)) r.emplace_back(f.nombre, f.lineas);
  return r;
}

using Largos = std::vector<std::pair<std::string, int>>;

TEST(Funciones, CuentaDesdeLaFirmaHastaSuLlave) {
  const std::string f = "namespace a {\nnamespace {\nint f(int x,\n      int y) {\n" + lineas(0, 10) + "}\n}  // namespace\n}\n";
  EXPECT_EQ(largos(f), (Largos{{"f", 13}}));
}

// What stands inside a function belongs to it; braces in texts and comments are nobody's.
TEST(Funciones, LoDeDentroNoEsOtraFuncion) {
  const std::string f = "void Clase::metodo() const {\n"
                        "  auto l = [](int a) { return a; };\n"
                        "  struct Local { int g() { return 1; } };\n"
                        "  const char* s = \"}}}{\";  // }\n"
                        "  const char* r = R\"x(\n}\n)\n)x\";\n"
                        "  /* { */ char c = '{'; int n = 1'000;\n"
                        "  if (n) { for (;;) { break; } }\n"
                        "}\n"
                        "#define ABRE {\n"
                        "TEST(Suite, Nombre) {\n" +
                        lineas(0, 3) + "}\n";
  EXPECT_EQ(largos(f), (Largos{{"Clase::metodo", 11}, {"TEST", 5}}));
}

// Members of classes, constructors with braces in their initializers, operators and templates;
// data with braces (tables, initializers) is not a function.
TEST(Funciones, ClasesConstructoresYDatos) {
  const std::string f = "template <typename T, typename = int>\n"
                        "struct S : public Base {\n"
                        " public:\n"
                        "  S(int x) : a_(x), b_{x, 2}, c_{} {\n" +
                        lineas(0, 4) +
                        "  }\n"
                        "  S& operator=(const S& o) { return *this; }\n"
                        "  bool operator()(int) const {\n    return true;\n  }\n"
                        "  int a_{0};\n"
                        "  std::vector<int> b_{1, 2};\n"
                        "};\n"
                        "const std::map<int, int> kTabla = {\n  {1, 2},\n  {3, 4},\n};\n"
                        "auto suelta = [](int a) {\n  return a;\n};\n"
                        "enum class E : int { a, b };\n"
                        "extern \"C\" {\nint c_f(void) {\n  return 0;\n}\n}\n";
  EXPECT_EQ(largos(f), (Largos{{"S", 6}, {"operator", 1}, {"operator", 3}, {"c_f", 3}}));
}

// Braces within a head (a default argument, a member's initializer after parameters that hold
// parentheses of their own) are the head's: the body after them is the function, whole. A lambda
// handed to a declaration (a task's registration) is measured as that declaration.
TEST(Funciones, LasLlavesDeLaCabezaSonDeLaCabeza) {
  const std::vector<std::pair<std::string, Largos>> casos = {
      {"inline Medida correr(const std::vector<std::string>& argv,\n"
       "                     const std::string& salida = {}) {\n" + lineas(0, 4) + "}\n",
       {{"correr", 7}}},
      {"void poner(const fs::path& ruta, std::uint64_t bytes = std::uint64_t{8} << 30, Opciones o = {.n = 2}) {\n" +
           lineas(0, 3) + "}\n",
       {{"poner", 5}}},
      {"class Tarea {\n"
       " public:\n"
       "  Tarea(std::function<void(int)> hacer, int n) : hacer_{std::move(hacer)}, n_{n} {\n" + lineas(0, 3) + "  }\n"
       "  std::function<void(int)> hacer_;\n"
       "  int n_;\n"
       "};\n",
       {{"Tarea", 5}}},
      {"std::function<int(int)> sumador(int base) {\n  return [base](int x) { return base + x; };\n}\n",
       {{"sumador", 3}}},
      {"__attribute__((target(\"avx2\"))) void fila(const std::uint8_t* a, int n) {\n" + lineas(0, 2) + "}\n",
       {{"fila", 4}}},
      {"plataforma::RegistroTarea g_tarea(\"medir\", [](const std::string& carga) mutable -> std::string {\n" +
           lineas(0, 3) + "}, Opciones{});\n",
       {{"g_tarea", 5}}},
  };
  for (const auto& [fuente, esperado] : casos) EXPECT_EQ(largos(fuente), esperado) << fuente;
}

std::vector<std::pair<std::string, int>> largos_js(const std::string& fuente) {
  std::vector<std::pair<std::string, int>> r;
  for (const auto& f : casa::funciones_js(fuente)) r.emplace_back(f.nombre, f.lineas);
  return r;
}

// JavaScript: declarations, arrow functions (with a block or one parenthesized expression),
// methods of classes and object literals, and a test's body, each from its head to its close;
// what stands inside a function is its own, and a block, a class, data or a group of tests is no
// function.
TEST(FuncionesJs, CadaUnaDesdeSuCabezaHastaSuCierre) {
  const std::vector<std::pair<std::string, Largos>> casos = {
      {"import x from './x.js';\n// a comment\nexport function f(a,\n  b) {\n" + lineas(0, 3) + "}\n", {{"f", 6}}},
      {"export default async function Pantalla({ t }) {\n  const g = () => {\n    return 1;\n  };\n  function h() {}\n"
       "  return <div onClick={() => { g(); }}>{t.x}</div>;\n}\n",
       {{"Pantalla", 7}}},
      {"const Fila = ({ a }) => (\n  <li>\n    {a}\n  </li>\n);\nconst uno = (x) => x + 1;\n", {{"Fila", 5}}},
      {"export const usar = async (m) => {\n" + lineas(0, 2) + "};\nconst T = { n: 1, b: [1, 2] };\n", {{"usar", 4}}},
      {"class Cola extends Base {\n  static crear(a) {\n    return 1;\n  }\n  get largo() { return 0; }\n  async *correr() {\n  }\n}\n",
       {{"crear", 3}, {"largo", 1}, {"correr", 2}}},
      {"export const textos = {\n  titulo: 'T',\n  pend: (n) => `${n} {`,\n  cuerpo(n) {\n    return n;\n  },\n  f: function (a) {\n  },\n};\n",
       {{"cuerpo", 3}, {"f", 2}}},
      {"if (typeof window !== 'undefined') {\n  window.x = 1;\n}\nfor (const a of b) {\n  c(a);\n}\ntry {\n  d();\n} catch (e) {\n}\n", {}},
      {"test(\"el banco\", { timeout: 9 }, async () => {\n" + lineas(0, 3) + "});\nfor (const c of casos) {\n  test(c, () => {\n  });\n}\n",
       {{"test", 5}, {"test", 2}}},
      {"juntas(\"la mesa\", 3, () => {\n  test(\"a\", async () => {\n  });\n  const f = () => {\n  };\n});\n"
       "describe(\"b\", () => {\n  it(\"c\", () => {\n    x();\n  });\n});\n",
       {{"test", 2}, {"f", 2}, {"it", 3}}},
      {"createRoot(document.body).render(<App a={() => 1} />);\nfunction App() {\n  return null;\n}\n", {{"App", 3}}},
  };
  for (const auto& [fuente, esperado] : casos) EXPECT_EQ(largos_js(fuente), esperado) << fuente;
}

// Braces and parentheses in strings, templates, comments, regular expressions and JSX text are
// nobody's; a template's `${...}` and JSX's `{...}` are code.
TEST(FuncionesJs, LoQueNoEsCodigoNoCuenta) {
  const std::string f = "function a() {\n"
                        "  const s = \"}{)\" + '}\\'(' + `}${ { k: '}' }.k }{`;\n"
                        "  const r = /[}/]\\}(/g.test(s) ? 1 / 2 : (x) / 3; // }\n"
                        "  /* { */\n"
                        "  return (\n"
                        "    <p title=\"{(\" data-a='}'>\n"
                        "      don't { s } (here) http://x.y/}\n"
                        "      <b>{r}</b><br/><>}</>\n"
                        "    </p>\n"
                        "  );\n"
                        "}\n"
                        "const b = (n) => n < 2 && n > 0 ? <i>{'{'}</i> : null;\n"
                        "function c() {\n  return 1;\n}\n";
  EXPECT_EQ(largos_js(f), (Largos{{"a", 11}, {"c", 3}}));
  const std::string t = casa::limpiar_js(f);
  EXPECT_EQ(std::count(t.begin(), t.end(), '{'), std::count(t.begin(), t.end(), '}'));
  EXPECT_EQ(std::count(t.begin(), t.end(), '('), std::count(t.begin(), t.end(), ')'));
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), std::count(f.begin(), f.end(), '\n'));
  EXPECT_EQ(t.find("don't"), std::string::npos);
  EXPECT_NE(t.find("k:"), std::string::npos);
}

// The rule over a tree of files: a component of 151 lines in the interface fails it, one of 150
// and one in the interface's packages do not.
TEST(FuncionesJs, ElLimiteAlcanzaALaInterfaz) {
  const prueba::Carpeta carpeta("casa-js");
  const fs::path& raiz = carpeta.ruta();
  auto poner = [&](const std::string& rel, const std::string& texto) {
    fs::create_directories((raiz / rel).parent_path());
    std::ofstream(raiz / rel) << texto;
  };
  auto componente = [](const std::string& nombre, int n) {
    std::string r = "export function " + nombre + "({ t }) {\n  const [a, setA] = useState(0);\n  return (\n    <div>\n";
    for (int i = 0; i < n - 7; ++i) r += "      <p onClick={() => setA(" + std::to_string(i) + ")}>{t.x}</p>\n";
    return r + "    </div>\n  );\n}\n";
  };
  poner("app/ui/src/pantallas/plantada.jsx", "// A screen.\nimport React from 'react';\n\n" + componente("Plantada", 151));
  poner("app/ui/mesa/justa.js", componente("Justa", 150));
  poner("app/ui/node_modules/react/index.js", componente("Ajena", 400));
  poner("engine/core/x/x.cpp", "int f() {\n  return 1;\n}\n");
  EXPECT_EQ(funciones_largas(raiz), std::vector<std::string>{"app/ui/src/pantallas/plantada.jsx:4: Plantada tiene 151 líneas"});
}

TEST(NombresPrivados, SoloLosDeOtroModuloCuentan) {
  const std::set<std::string> modulos = {"sincro", "relojes", "ostrival"};
  const std::string f = "#include \"sync/sync.h\"\n"
                        "namespace relojes {\n"
                        "// sincro::_comentado()\n"
                        "auto a = sincro::_envolvente_tramo(r);\n"
                        "auto b = relojes::_propio(); auto c = std::_Exit; auto d = \"ostrival::_texto\";\n"
                        "auto e = ::sincro::_otro(); auto f = afuera::sincro::_anidado();\n"
                        "}\n";
  const auto r = casa::nombres_privados(f, modulos);
  std::vector<std::tuple<std::string, std::string, int>> vistos;
  for (const auto& l : r) vistos.emplace_back(l.modulo, l.nombre, l.linea);
  EXPECT_EQ(vistos, (std::vector<std::tuple<std::string, std::string, int>>{{"sincro", "_envolvente_tramo", 4},
                                                                           {"relojes", "_propio", 5},
                                                                           {"sincro", "_otro", 6}}));
}

TEST(NombresPrivados, ElModuloDeCadaArchivo) {
  for (const auto& [ruta, modulo] : std::vector<std::pair<std::string, std::string>>{
           {"engine/analysis/relojes/audio.cpp", "relojes"},
           {"engine/analysis/relojes/tests/audio_test.cpp", "relojes"},
           {"engine/audio/sync/sync.cpp", "sincro"},
           {"engine/core/ajustes_base/ajustes.cpp", "config"},
           {"engine/music/grunelo/bench/local.cpp", "grunelo"},
           {"scripts/zumbrate/zumbrate.cpp", "zumbrate"},
           {"bench/armar_bench.cpp", ""},
           {"tests/prueba/banco.h", ""},
       })
    EXPECT_EQ(casa::modulo_de(ruta), modulo) << ruta;
}

// An argument vector that opens with the bare tool name is caught wherever it is spelled; the tool
// found through the lookup, a list of the tools' names, a comment and a text are not launches.
TEST(ProgramasSueltos, UnVectorQueEmpiezaPorElNombreDesnudo) {
  const std::vector<std::pair<std::string, std::vector<int>>> casos = {
      {"auto r = plataforma::ejecutar({\"ffmpeg\", \"-y\", \"-i\", x}, op);\n", {1}},
      {"const std::vector<std::string> argv = {\"ffprobe\", \"-v\", \"quiet\"};\n", {1}},
      {"std::vector<std::string> c{\"ffmpeg\"};\nauto p = std::vector<std::string>{ \"ffprobe.exe\" , \"-h\"};\n", {1, 2}},
      {"auto r = plataforma::ejecutar(\n    {\"ffprobe\", \"-v\", \"quiet\",\n     \"-show_format\"}, o);\n", {2}},
      {"auto p = lanzar(op, {\"ffmpeg\", \"-i\", x});\nreturn {\"ffmpeg\", \"-version\"};\n", {1, 2}},
      {"auto r = plataforma::ejecutar({herramientas::ruta(\"ffmpeg\"), \"-y\"}, op);\n", {}},
      {"for (const char* nombre : {\"ffmpeg\", \"ffprobe\"}) buscar(nombre);\n", {}},
      {"// plataforma::ejecutar({\"ffmpeg\", \"-y\"});\n/* argv = {\"ffprobe\"} */\n", {}},
      {"const char* s = \"ejecutar({\\\"ffmpeg\\\", x})\";\nr[\"ffmpeg\"] = true;\n", {}},
      {"auto a = ejecutar({\"ffmpegx\", \"-y\"});\nauto b = ejecutar({\"yt-dlp\", \"-U\"});\n", {}},
  };
  for (const auto& [fuente, lineas] : casos) EXPECT_EQ(casa::programas_sueltos(fuente), lineas) << fuente;
}

TEST(Casa, NingunaFuncionPasaDeCientoCincuentaLineas) {
  std::size_t cpp = 0, js = 0;
  EXPECT_EQ(funciones_largas(RUVO_SOURCE_DIR, &cpp, &js), std::vector<std::string>{});
  EXPECT_GT(cpp, 10000u);  // the walk saw the tree
  EXPECT_GT(js, 1000u);    // and the interface
}

// What is wrong with the pairs `abre` `cierra` of a cleaned text: "" when they balance.
std::string desparejo(const std::string& t, char abre, char cierra) {
  long abiertas = 0, menor = 0;
  for (const char c : t) {
    if (c == abre) ++abiertas;
    if (c == cierra) menor = std::min(menor, --abiertas);
  }
  if (abiertas == 0 && menor == 0) return "";
  return std::to_string(abiertas) + " " + abre + " abiertas al final, " + std::to_string(-menor) + " " + cierra + " de más";
}

// The reading above holds only where it kept count of every file's braces: a literal, comment,
// preprocessor branch, regular expression or JSX text it misread would leave them unbalanced (in
// JavaScript its parentheses too) and its functions measured wrong.
TEST(Casa, CadaArchivoSeLeeConSusLlavesEnOrden) {
  const fs::path raiz = RUVO_SOURCE_DIR;
  for (const fs::path& p : fuentes(raiz))
    EXPECT_EQ(desparejo(casa::limpiar(leer(p)), '{', '}'), "") << fs::relative(p, raiz).string();
  for (const fs::path& p : fuentes(raiz, kJs)) {
    const std::string t = casa::limpiar_js(leer(p));
    EXPECT_EQ(desparejo(t, '{', '}') + desparejo(t, '(', ')'), "") << fs::relative(p, raiz).string();
  }
}

TEST(Casa, NingunModuloUsaLosNombresPrivadosDeOtro) {
  const fs::path raiz = RUVO_SOURCE_DIR;
  const std::set<std::string> modulos = casa::modulos_del_arbol(raiz);
  ASSERT_TRUE(modulos.count("sincro") && modulos.count("tramonte") && modulos.count("config"));
  for (const fs::path& p : fuentes(raiz)) {
    const fs::path rel = fs::relative(p, raiz);
    const std::string propio = casa::modulo_de(rel);
    for (const auto& l : casa::nombres_privados(leer(p), modulos))
      EXPECT_EQ(l.modulo, propio) << rel.string() << ":" << l.linea << ": " << l.modulo << "::" << l.nombre;
  }
}

// The engine and the application find ffmpeg and ffprobe one way, the setting's folder first
// (herramientas::ruta); tests, their fakes and the benchmarks may start the system's own.
TEST(Casa, NingunaFuenteDelProductoLanzaFfmpegPorSuNombreDesnudo) {
  const fs::path raiz = RUVO_SOURCE_DIR;
  std::size_t vistas = 0;
  for (const fs::path& p : fuentes(raiz)) {
    const fs::path rel = fs::relative(p, raiz);
    const std::string area = rel.begin()->string();
    if (area != "engine" && area != "app") continue;
    if (std::any_of(rel.begin(), rel.end(), [](const fs::path& c) { return c == "tests" || c == "bench"; })) continue;
    ++vistas;
    for (const int linea : casa::programas_sueltos(leer(p)))
      ADD_FAILURE() << rel.string() << ":" << linea << ": lanza ffmpeg o ffprobe sin herramientas::ruta";
  }
  EXPECT_GT(vistas, 500u);  // the walk saw the product's sources
}

}  // namespace
