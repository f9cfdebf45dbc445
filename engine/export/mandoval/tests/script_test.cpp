// The menu script: the Lua literal, the script's text and installation, the imported marks, and
// the import code run under a Lua 5.1 interpreter against a fake Resolve (when one is installed).
#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "corte.h"
#include "falsos.h"
#include "herramientas/herramientas.h"
#include "mandoval/mandoval.h"
#include "plataforma/subproceso.h"

namespace {

using namespace mandoval;
using mandoval_prueba::FfprobeFalso;
using mandoval_prueba::leer;

// Renders each value with _lua and compares the whole string, spaces included. The expected texts
// fix the rules: 1920 stays an integer while 25.0 keeps its decimal part, arrays and objects both
// become tables, and a tab, NUL or 0x01 byte becomes a three-digit decimal escape. Three digits
// matter because Lua reads up to three, so a shorter escape would swallow a digit that follows it.
TEST(Lua, Literales) {
  struct Caso {
    Json v;
    std::string esperado;
  };
  // The keys cover both spellings: a_1 and _Z9 can stand bare, b-c is no identifier and end is a
  // reserved word, so those two need brackets and quotes. The expected text also keeps insertion
  // order, where a byte-sorted map would put _Z9 first.
  Json mapa = Json::object();
  mapa["a_1"] = 1;
  mapa["b-c"] = "x";
  mapa["end"] = true;
  mapa["_Z9"] = Json::array();
  const std::vector<Caso> casos = {
      {mapa, "{ a_1 = 1, [\"b-c\"] = \"x\", [\"end\"] = true, _Z9 = {  } }"},
      {Json::array(), "{  }"},
      {Json::object(), "{  }"},
      {true, "true"},
      {25.0, "25.0"},
      {23.976, "23.976"},
      {1e300, "1e+300"},
      {1920, "1920"},
      {-3, "-3"},
      {"q\"b\\l\nt\tr\r\x01ñ]]", "\"q\\\"b\\\\l\\nt\\009r\\r\\001ñ]]\""},
      {std::string("a\0b", 3), "\"a\\000b\""},
      {Json::array({1, "x", Json::array({false})}), "{ 1, \"x\", { false } }"},
  };
  for (const Caso& c : casos) EXPECT_EQ(_lua(c.v), c.esperado) << c.v.dump();
  // Null throws instead of becoming nil: a Lua table cannot hold nil, so the entry would vanish
  // silently. The next check wants the same for a null inside an array.
  EXPECT_THROW(_lua(Json(nullptr)), std::invalid_argument);
  EXPECT_THROW(_lua(Json::array({Json(nullptr)})), std::invalid_argument);
}

TEST(Lua, CodigoDeImportacionSoloLua51) {
  // Strings and comments out, then no forbidden library, loader, goto or 5.3 operator is left.
  std::string codigo = IMPORTAR_LUA();
  // Strings go before comments: a -- inside a literal would otherwise pass for a comment, and the
  // code after it on that line would escape the search.
  codigo = std::regex_replace(codigo, std::regex(R"("(\\.|[^"\\])*")"), "\"\"");
  codigo = std::regex_replace(codigo, std::regex(R"(--[^\n]*)"), "");
  // Whole words are matched, so io does not fire inside a longer name. For the same reason load
  // would not catch loadfile, and each has its own entry.
  for (const char* palabra : {"io", "os", "require", "loadfile", "dofile", "loadstring", "load", "goto", "debug"})
    EXPECT_FALSE(std::regex_search(codigo, std::regex(std::string("\\b") + palabra + "\\b"))) << palabra;
  // Long brackets are barred too, since the first pattern strips only double-quoted strings.
  for (const char* op : {"<<", ">>", "//", "&", "|", "[["}) EXPECT_EQ(codigo.find(op), std::string::npos) << op;
  // A ~ followed by = is Lua's inequality and stays allowed.
  EXPECT_FALSE(std::regex_search(codigo, std::regex("~[^=]"))) << "bitwise not or xor";
  EXPECT_TRUE(IMPORTAR_LUA().starts_with("local LLAVE = \"Global.Quelmora.Importados\"\nlocal CLAVE = \"QuelmoraPedido\"\n"));
}

TEST(Lua, TextoDelScript) {
  const Json m = {{"v", 1}, {"id", "x"}};
  // The order becomes the local PEDIDO, and it has to be declared ahead of the import code, which
  // starts at LLAVE, to be in scope there.
  const std::string s = script_lua(m);
  EXPECT_TRUE(s.starts_with("-- Quelmora para DaVinci Resolve (conector v1).\n"
                            "-- Importa el último corte que mandaste desde Quelmora, con sus carpetas. Quelmora reescribe este\n"
                            "-- archivo en cada envío: no hace falta tocarlo.\n"
                            "local PEDIDO = { v = 1, id = \"x\" }\n\nlocal LLAVE"));
  EXPECT_TRUE(s.ends_with("\n"));
}

// Points the support folder at a temporary directory, so instalar and importados work on files the
// test controls. Members are built in declaration order and sop reads c, so c must stay above it.
class Soporte : public ::testing::Test {
 protected:
  prueba::Carpeta c{"mandoval-soporte"};
  prueba::Entorno sop{"RUVO_RESOLVE_SOPORTE", c.ruta().string()};
};

TEST_F(Soporte, InstalarSoloCuandoCambia) {
  const Json m = {{"id", "a"}};
  const fs::path p = instalar(m);
  EXPECT_EQ(p, c / "Fusion" / "Scripts" / "Utility" / "Quelmora.lua");
  EXPECT_EQ(leer(p), script_lua(m));
  // Backdated by an hour so that a rewrite shows in the time stamp even where the file system's
  // clock is coarse.
  const auto viejo = fs::last_write_time(p) - std::chrono::hours(1);
  fs::last_write_time(p, viejo);
  EXPECT_EQ(instalar(m), p);
  EXPECT_EQ(fs::last_write_time(p), viejo) << "an unchanged script is left alone";
  // Another id changes the script's text, so the file is written again and gets a new time. No
  // .tmp file may remain beside it.
  instalar({{"id", "b"}});
  EXPECT_NE(fs::last_write_time(p), viejo);
  EXPECT_EQ(leer(p), script_lua({{"id", "b"}}));
  EXPECT_FALSE(fs::exists(p.string() + ".tmp"));
}

TEST_F(Soporte, MarcasImportadas) {
  EXPECT_EQ(importados(), "");
  // A preferences file that has the Quelmora table but not the Importados key reads the same as no
  // file at all.
  c.escribir("Fusion/Profiles/Default/Fusion.prefs", "{ Global = { Quelmora = { Otra = 1 } } }");
  EXPECT_EQ(importados(), "");
  c.escribir("Fusion/Profiles/Viejo/Fusion.prefs", "Importados = \"viejo@P;\"");
  // The value sits on the line after the equals sign, with extra blanks, so the reader must accept
  // whitespace and newlines around it.
  c.escribir("Fusion/Profiles/Nuevo/Fusion.prefs", "{ Quelmora = { Importados  =\n \"abc@Mi proyecto;def@X;\" } }");
  const auto t = fs::last_write_time(c / "Fusion/Profiles/Nuevo/Fusion.prefs");
  // Three writes in a row could share a time stamp, so the ages are set by hand: Nuevo is newest,
  // Default one hour older, Viejo two. The marks come from Nuevo alone and are not merged with
  // Viejo's.
  fs::last_write_time(c / "Fusion/Profiles/Viejo/Fusion.prefs", t - std::chrono::hours(2));
  fs::last_write_time(c / "Fusion/Profiles/Default/Fusion.prefs", t - std::chrono::hours(1));
  EXPECT_EQ(importados(), "abc@Mi proyecto;def@X;");
}

// ---- the import code under a Lua 5.1 interpreter ----

std::optional<std::string> interprete() {
  // The first name found wins, so luajit, which runs the 5.1 language, is preferred to lua5.1.
  for (const char* n : {"luajit", "lua5.1"})
    if (auto p = herramientas::binario(n)) return p;
  return std::nullopt;
}

// A record of an order as the package writes it, from a cut written by the timeline writer.
const Json& pedido_real() {
  // Built once, on first use, and shared by the tests below. The fake ffprobe and the cut are
  // locals of the lambda and are gone when it returns, so tests work from the returned record
  // alone and copy it before changing a field.
  static const Json m = [] {
    FfprobeFalso ff;
    ff.sonda("{}");
    mandoval_prueba::Corte corte;
    corte.analisis();
    const fs::path destino = prueba::carpeta("mandoval-pedido") / "0123456789abcdef0123456789abcdef";
    return paquete(corte.xml, destino, "0123456789abcdef0123456789abcdef", "Quelmora · Boda", corte.secuencias.front());
  }();
  return m;
}

class Importar : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, which is why correr can dereference lua_ without
  // checking it.
  void SetUp() override {
    lua_ = interprete();
    if (!lua_) GTEST_SKIP() << "no Lua 5.1 interpreter (luajit) installed";
  }
  // Runs the script of `m` against the fake described by `descripcion` (a Lua table literal).
  Json correr(const Json& m, const Json& descripcion, int clics = 1, bool borrar_prefs = false) {
    // Each run writes the script and a case file, hands both paths to correr.lua and parses the
    // JSON it prints as the final state. The case goes through _lua as well, so a null anywhere in
    // descripcion throws before the interpreter starts.
    c_.escribir("Quelmora.lua", script_lua(m));
    c_.escribir("caso.lua", "return { descripcion = " + _lua(descripcion) + ", clics = " + std::to_string(clics) +
                                ", borrar_prefs = " + (borrar_prefs ? "true" : "false") + " }\n");
    const auto r = plataforma::ejecutar({*lua_, std::string(MANDOVAL_LUA_DIR) + "/correr.lua",
                                         (c_ / "Quelmora.lua").string(), (c_ / "caso.lua").string()},
                                        {.capturar_salida = true, .capturar_error = true, .limite_s = 60});
    // EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value; the error output is attached to explain the failure.
    EXPECT_EQ(r.codigo, 0) << r.error;
    return herramientas::cargar(r.salida);
  }
  // Filters the call log by function name and flattens the arguments into one string. An entry
  // [que, "a", false, -1] becomes "a|false|-1": strings go in bare, other values as JSON, and a
  // call without arguments gives an empty string.
  static std::vector<std::string> llamadas(const Json& e, const std::string& que) {
    std::vector<std::string> v;
    for (const Json& l : e["llamadas"])
      if (l[0] == que) {
        std::string s;
        for (size_t i = 1; i < l.size(); ++i) s += (i > 1 ? "|" : "") + (l[i].is_string() ? l[i].get<std::string>() : l[i].dump());
        v.push_back(s);
      }
    return v;
  }
  std::optional<std::string> lua_;
  prueba::Carpeta c_{"mandoval-lua"};
};

Json proyecto_vacio() { return {{"proyecto", {{"nombre", "Mi proyecto"}}}}; }

TEST_F(Importar, ImportacionCompleta) {
  const Json& m = pedido_real();
  const Json e = correr(m, proyecto_vacio());
  // One ImportMedia per node that has files, depth first.
  size_t con_archivos = 0;
  // Takes a list of nodes and descends into carpetas even when a node has no files of its own,
  // since its subfolders may have some.
  std::function<void(const Json&)> contar = [&](const Json& n) {
    for (const Json& x : n) {
      if (!x["archivos"].empty()) ++con_archivos;
      contar(x["carpetas"]);
    }
  };
  contar(m["carpetas"]);
  EXPECT_EQ(llamadas(e, "ImportMedia").size(), con_archivos);
  EXPECT_EQ(llamadas(e, "SetSetting").front(), "timelineFrameRate|" + m["fps"].get<std::string>());
  // The Media Pool mirrors the order's tree under the order's root folder.
  const Json& raiz = e["carpetas"]["sub"][0];
  EXPECT_EQ(raiz["nombre"], "Quelmora · Boda");
  // Compares one node with one folder and then their children by position, so order counts as well
  // as content. The size assertions stop this level before an index could run past the end.
  std::function<void(const Json&, const Json&)> igual = [&](const Json& nodo, const Json& carpeta) {
    EXPECT_EQ(carpeta["nombre"], nodo["nombre"]);
    ASSERT_EQ(carpeta["clips"].size(), nodo["archivos"].size());
    for (size_t i = 0; i < nodo["archivos"].size(); ++i) {
      const Json& a = nodo["archivos"][i];
      EXPECT_EQ(carpeta["clips"][i]["ruta"], a["ruta"]);
      // The state reports false for a colour or timecode that was not set, so a field missing from
      // the order must match false.
      EXPECT_EQ(carpeta["clips"][i]["color"], a.contains("color") ? a["color"] : Json(false));
      EXPECT_EQ(carpeta["clips"][i]["tc"], a.contains("tc") ? a["tc"] : Json(false));
    }
    ASSERT_EQ(carpeta["sub"].size(), nodo["carpetas"].size());
    for (size_t i = 0; i < nodo["carpetas"].size(); ++i) igual(nodo["carpetas"][i], carpeta["sub"][i]);
  };
  ASSERT_EQ(raiz["sub"].size(), m["carpetas"].size());
  for (size_t i = 0; i < m["carpetas"].size(); ++i) igual(m["carpetas"][i], raiz["sub"][i]);
  // Timelines without their source clips, marked; the one to open opened; saved; the mark stored.
  for (const std::string& l : llamadas(e, "ImportTimelineFromFile")) EXPECT_NE(l.find("|false|"), std::string::npos) << l;
  for (const Json& l : e["lineas"]) EXPECT_EQ(l["meta"], m["id"]);
  EXPECT_EQ(e["actual"], m["abrir"]);
  EXPECT_EQ(e["pagina"], "edit");
  EXPECT_EQ(e["guardados"], 1);
  EXPECT_EQ(e["prefs"], m["id"].get<std::string>() + "@Mi proyecto;");
}

TEST_F(Importar, SegundoClicNoImporta) {
  const Json& m = pedido_real();
  // The second click must be recognised in two ways: by the stored preferences, or, once those are
  // erased, by the mark on the timelines. Equal counts of import calls and timelines show that it
  // added nothing.
  for (bool borrar : {false, true}) {
    const Json e = correr(m, proyecto_vacio(), 2, borrar);
    EXPECT_EQ(llamadas(e, "ImportTimelineFromFile").size(), m["carpetas"].empty() ? 0u : e["lineas"].size());
    EXPECT_EQ(e["carpetas"]["sub"].size(), 1u) << (borrar ? "by the timelines' mark" : "by the preferences");
  }
}

TEST_F(Importar, VelocidadDistintaUnAvisoPorMasClics) {
  Json m = pedido_real();
  m["fps"] = "29.97";
  // The project already has a timeline, and both readings say 25, one as a string and one as a
  // number, so both forms must be understood.
  Json d = {{"proyecto", {{"nombre", "P"}, {"ajustes", {{"timelineFrameRate", "25"}}},
                          {"lineas", {{{"nombre", "Otra"}, {"ajustes", {{"timelineFrameRate", 25}}}}}}}}};
  // Three clicks leave one folder, whose name is the warning itself, and no media or mark.
  const Json e = correr(m, d, 3);
  ASSERT_EQ(e["carpetas"]["sub"].size(), 1u);
  EXPECT_EQ(e["carpetas"]["sub"][0]["nombre"],
            "Quelmora no creó nada. Tu proyecto está a 25 y el corte a 29,97 sin drop frame. Usa un proyecto nuevo.");
  EXPECT_TRUE(llamadas(e, "ImportMedia").empty());
  EXPECT_EQ(e["prefs"], false);
  // Readings that disagree (project 25, first timeline 24) block nothing.
  d["proyecto"]["lineas"][0]["ajustes"]["timelineFrameRate"] = "24";
  const Json f = correr(m, d);
  EXPECT_FALSE(llamadas(f, "ImportMedia").empty());
}

TEST_F(Importar, NombresLibresYAjusteRechazado) {
  Json m = pedido_real();
  const std::string primera = m["abrir"];
  // The plain name and its v2 are taken for both the timeline and the root folder, so each must
  // move on to v3. The new folder is at index 2, after the two existing ones.
  Json d = {{"proyecto", {{"nombre", "P"}, {"lineas", {{{"nombre", primera}}, {{"nombre", primera + " v2"}}}}}},
            {"carpetas", {"Quelmora · Boda", "Quelmora · Boda v2"}}};
  // Giving the existing timeline the order's rate keeps the speed check from stopping the import.
  d["proyecto"]["lineas"][0]["ajustes"] = {{"timelineFrameRate", m["fps"]}};
  const Json e = correr(m, d);
  std::vector<std::string> nombres;
  for (const Json& l : e["lineas"]) nombres.push_back(l["nombre"]);
  EXPECT_NE(std::find(nombres.begin(), nombres.end(), primera + " v3"), nombres.end());
  EXPECT_EQ(e["carpetas"]["sub"][2]["nombre"], "Quelmora · Boda v3");
  // An empty project whose SetSetting refuses: SetSettings with the one key.
  Json r = proyecto_vacio();
  r["rechaza"] = true;
  const Json f = correr(m, r);
  EXPECT_EQ(llamadas(f, "SetSettings").front(), "timelineFrameRate|" + m["fps"].get<std::string>());
  EXPECT_FALSE(llamadas(f, "ImportMedia").empty()) << "the reading back shows the order's rate";
}

TEST_F(Importar, SinFuentesReintentaYCorteDeMarcas) {
  const Json& m = pedido_real();
  Json d = proyecto_vacio();
  d["sin_fuentes"] = true;
  // The new mark goes in front and the whole is cut to 4000 characters. A 32-character id plus
  // "@Mi proyecto;" makes 45, so 3990 old ones would give 4035 and the last 35 are dropped.
  d["prefs"] = std::string(3990, 'x');
  const Json e = correr(m, d);
  const auto imp = llamadas(e, "ImportTimelineFromFile");
  // Every timeline is tried twice, and the second call is the one that passes true.
  ASSERT_EQ(imp.size(), 2 * e["lineas"].size());
  EXPECT_NE(imp[1].find("|true|-1"), std::string::npos) << imp[1];
  const std::string prefs = e["prefs"];
  EXPECT_EQ(prefs.size(), 4000u);
  EXPECT_TRUE(prefs.starts_with(m["id"].get<std::string>() + "@Mi proyecto;xxx"));
}

TEST_F(Importar, NombresHostiles) {
  Json m = pedido_real();
  // The length of 16 is explicit because the text holds a NUL, where a plain literal would end.
  // Quote, backslash, newline and closing brackets must all survive the trip through Lua and back.
  const std::string raro = std::string("a\"b\\c\nd\0e]]f end", 16);
  m["carpeta"] = raro;
  m["carpetas"][0]["nombre"] = raro;
  m["carpetas"][0]["lineas"] = {{{"nombre", raro}, {"xml", "/x/" + raro + ".xml"}}};
  m["carpetas"][0]["archivos"] = {{{"ruta", "/v/" + raro}, {"color", "Blue"}}};
  // The timeline to open is named by abrir, so it has to change together with the name in lineas.
  m["abrir"] = raro;
  Json end = Json::object();
  // A reserved word as key breaks the script's syntax unless it is written in brackets.
  end["end"] = raro;
  m["aviso"]["extra"] = end;
  const Json e = correr(m, proyecto_vacio());
  EXPECT_EQ(e["carpetas"]["sub"][0]["nombre"], raro);
  EXPECT_EQ(e["carpetas"]["sub"][0]["sub"][0]["nombre"], raro);
  EXPECT_EQ(e["carpetas"]["sub"][0]["sub"][0]["clips"][0]["ruta"], "/v/" + raro);
  EXPECT_EQ(e["actual"], raro);
}

}  // namespace
