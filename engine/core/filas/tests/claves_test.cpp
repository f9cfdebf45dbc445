// The keys the filas headers declare are spelled there once: a production source (engine/ and
// app/, outside filas/, tests/ and bench/) that writes one of them as a string literal fails here,
// naming file, line and key. The files that still do are listed, key by key with their count, in
// claves_permitidas.txt beside this file; the list only shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kFuentes = RUVO_SOURCE_DIR;
const fs::path kFilas = kFuentes / "engine" / "core" / "filas";
const fs::path kLista = kFilas / "tests" / "claves_permitidas.txt";

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool de_palabra(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Literal {
  int linea;
  std::string texto;  // as written between the quotes, escapes not undone
};

// The string literals of a C++ source, with the line each starts on: comments are skipped, raw
// strings read whole, character literals and digit separators (1'000) told apart.
std::vector<Literal> literales(const std::string& s) {
  std::vector<Literal> r;
  const size_t n = s.size();
  int linea = 1;
  auto saltar = [&](size_t desde, size_t hasta) {
    for (size_t k = desde; k < hasta && k < n; ++k)
      if (s[k] == '\n') ++linea;
  };
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '\n') {
      ++linea;
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) i = n;
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t f = std::min(s.find("*/", i + 2), n);
      saltar(i, f);
      i = f + 2;
    } else if (c == '"' || c == '\'') {
      // The word just before: a raw prefix (R, u8R, LR…), a character prefix, or a number.
      size_t w = i;
      while (w > 0 && de_palabra(s[w - 1])) --w;
      const std::string antes = s.substr(w, i - w);
      if (c == '\'' && !antes.empty() && std::isdigit(static_cast<unsigned char>(antes[0]))) {
        ++i;  // a digit separator
        continue;
      }
      if (c == '"' && !antes.empty() && antes.back() == 'R' &&
          (antes == "R" || antes == "u8R" || antes == "uR" || antes == "UR" || antes == "LR")) {
        const size_t abre = s.find('(', i);
        const std::string cierre = ")" + s.substr(i + 1, abre - i - 1) + "\"";
        const size_t f = std::min(s.find(cierre, abre), n);
        r.push_back({linea, s.substr(abre + 1, f - abre - 1)});
        saltar(i, f);
        i = f + cierre.size();
        continue;
      }
      size_t j = i + 1;
      while (j < n && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      if (c == '"') r.push_back({linea, s.substr(i + 1, j - i - 1)});
      i = j + 1;
    } else {
      ++i;
    }
  }
  return r;
}

// Adds the keys one filas header declares (`inline constexpr const char kX[] = "…";`) to `r`, each
// with its constant's name inside `filas` (`kX`, or `sonda::kX` in `namespace filas::sonda`); a
// key the row views and another document share is named by the row views' constant.
void declaradas(const std::string& t, std::map<std::string, std::string>& r) {
  const std::regex decl(R"re(inline constexpr const char (k[A-Za-z0-9_]+)\[\] = "([^"\\]*)";)re");
  const std::regex espacio(R"re(namespace filas(::[A-Za-z0-9_:]+)? \{)re");
  std::string prefijo;
  auto ns = std::sregex_iterator(t.begin(), t.end(), espacio);
  for (auto it = std::sregex_iterator(t.begin(), t.end(), decl); it != std::sregex_iterator(); ++it) {
    for (; ns != std::sregex_iterator() && ns->position() < it->position(); ++ns)
      prefijo = (*ns)[1].matched ? (*ns)[1].str().substr(2) + "::" : "";
    const std::string nombre = prefijo + (*it)[1].str();
    auto [p, nueva] = r.emplace((*it)[2].str(), nombre);
    if (!nueva && prefijo.empty() && p->second.find("::") != std::string::npos) p->second = nombre;
  }
}

// The keys the filas headers declare, each with its constant's name.
std::map<std::string, std::string> claves() {
  std::vector<fs::path> cabeceras;
  for (const auto& e : fs::directory_iterator(kFilas))
    if (e.path().extension() == ".h") cabeceras.push_back(e.path());
  std::sort(cabeceras.begin(), cabeceras.end());
  std::map<std::string, std::string> r;
  for (const fs::path& c : cabeceras) declaradas(leer(c), r);
  return r;
}

// Folders no production source of ours lives in, or whose literals are free.
bool fuera(const fs::path& carpeta) {
  const std::string n = carpeta.filename().string();
  return n == "tests" || n == "bench" || n == "filas" || n == "node_modules" || n == "build" || n == "dist" ||
         n.starts_with(".");
}

// Key → file (relative to the tree) → lines where the file spells the key.
using Usos = std::map<std::string, std::map<std::string, std::vector<int>>>;

Usos usos(const std::map<std::string, std::string>& cl) {
  Usos r;
  for (const char* raiz : {"engine", "app"}) {
    for (auto it = fs::recursive_directory_iterator(kFuentes / raiz); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && fuera(it->path())) {
        it.disable_recursion_pending();
        continue;
      }
      const std::string e = it->path().extension().string();
      if (!it->is_regular_file() || (e != ".cpp" && e != ".h")) continue;
      const std::string rel = fs::relative(it->path(), kFuentes).generic_string();
      for (const Literal& l : literales(leer(it->path())))
        if (cl.contains(l.texto)) r[l.texto][rel].push_back(l.linea);
    }
  }
  return r;
}

// The checked-in list: key → file → count. Lines are `<key> <file> <count>`; `#` starts a comment.
std::map<std::string, std::map<std::string, int>> lista(std::vector<std::string>& errores) {
  std::map<std::string, std::map<std::string, int>> r;
  std::istringstream in(leer(kLista));
  std::string linea;
  int n = 0;
  while (std::getline(in, linea)) {
    ++n;
    if (linea.empty() || linea[0] == '#') continue;
    std::istringstream l(linea);
    std::string clave, archivo, sobra;
    int cuenta = -1;
    if (!(l >> clave >> archivo >> cuenta) || (l >> sobra) || cuenta <= 0 || r[clave].contains(archivo)) {
      errores.push_back(fs::relative(kLista, kFuentes).generic_string() + ":" + std::to_string(n) + ": not `<key> <file> <count>` (count > 0, once per key and file): " + linea);
      continue;
    }
    r[clave][archivo] = cuenta;
  }
  return r;
}

std::string lineas(const std::vector<int>& ls) {
  std::string r;
  for (int l : ls) r += (r.empty() ? "" : ", ") + std::to_string(l);
  return r;
}

TEST(Claves, ElLectorDeLiteralesSeparaComentariosYCaracteres) {
  struct Caso {
    const char* nombre;
    const char* fuente;
    std::vector<std::pair<int, std::string>> esperados;
  };
  const std::vector<Caso> casos = {
      {"simple", R"(f["camera_id"] = x;)", {{1, "camera_id"}}},
      {"comentario de línea", "// \"camera_id\"\nf[\"path\"];", {{2, "path"}}},
      {"comentario de bloque", "/* \"a\"\n\"b\" */ \"c\"", {{2, "c"}}},
      {"comilla escapada", R"("di \"x\"" "y")", {{1, R"(di \"x\")"}, {1, "y"}}},
      {"carácter comilla", R"(c == '"' ? "a" : 'b')", {{1, "a"}}},
      {"separador de dígitos", R"(1'000'000 + f("start"))", {{1, "start"}}},
      {"prefijo de carácter", R"(u'_' + "end")", {{1, "end"}}},
      {"cadena cruda", "R\"x(a\"b\n)\")x\" \"fin\"", {{1, "a\"b\n)\""}, {2, "fin"}}},
      {"comentario dentro de cadena", R"("a//b" "c")", {{1, "a//b"}, {1, "c"}}},
      {"identificador terminado en R", R"(MAYOR"x")", {{1, "x"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<std::pair<int, std::string>> vistos;
    for (const Literal& l : literales(c.fuente)) vistos.emplace_back(l.linea, l.texto);
    EXPECT_EQ(vistos, c.esperados);
  }
}

TEST(Claves, LasCabecerasDeclaranLasClaves) {
  const auto cl = claves();
  // The row keys the engine's files share, read from the headers themselves.
  for (const char* k : {"video_file", "camera_id", "recording_start_time", "por_clip", "scenes"})
    EXPECT_TRUE(cl.contains(k)) << k;
  // A key another document shares is named by the row views' constant.
  const std::vector<std::pair<std::string, std::string>> nombres = {
      {"start", "kDesde"}, {"duration", "kDuracion"}, {"estado", "kEstado"}, {"start_time", "kInicioEscena"},
      {"path", "kRuta"}};
  for (const auto& [clave, nombre] : nombres) EXPECT_EQ(cl.at(clave), nombre) << clave;
}

TEST(Claves, UnaClaveSeNombraPorSuEspacio) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> cabeceras;  // in reading order
    std::map<std::string, std::string> esperadas;
  };
  const std::string fila = "namespace filas {\ninline constexpr const char kRuta[] = \"path\";\n}\n";
  const std::string otro =
      "namespace filas::sonda {\ninline constexpr const char kRuta[] = \"path\";\n"
      "inline constexpr const char kInicio[] = \"start_time\";\n}  // namespace filas::sonda\n";
  const std::vector<Caso> casos = {
      {"de las filas", {fila}, {{"path", "kRuta"}}},
      {"de otro documento", {otro}, {{"path", "sonda::kRuta"}, {"start_time", "sonda::kInicio"}}},
      {"compartida, filas antes", {fila, otro}, {{"path", "kRuta"}, {"start_time", "sonda::kInicio"}}},
      {"compartida, filas después", {otro, fila}, {{"path", "kRuta"}, {"start_time", "sonda::kInicio"}}},
      {"dos espacios en una cabecera", {otro + fila}, {{"path", "kRuta"}, {"start_time", "sonda::kInicio"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::map<std::string, std::string> r;
    for (const std::string& t : c.cabeceras) declaradas(t, r);
    EXPECT_EQ(r, c.esperadas);
  }
}

// The ratchet: no file outside the list spells a key, no listed file spells it more often than
// its count, and no count is higher than what the file spells now.
TEST(Claves, NingunaFuenteDeletreaUnaClaveDeFilas) {
  const auto cl = claves();
  ASSERT_FALSE(cl.empty());
  std::vector<std::string> errores;
  const auto permitidos = lista(errores);
  const Usos u = usos(cl);
  const std::string lst = fs::relative(kLista, kFuentes).generic_string();
  std::vector<std::string> bajar;  // list lines to write in place of a higher count
  for (const auto& [clave, archivos] : u) {
    const auto p = permitidos.find(clave);
    for (const auto& [archivo, ls] : archivos) {
      const int deja = p == permitidos.end() || !p->second.contains(archivo) ? 0 : p->second.at(archivo);
      const int n = static_cast<int>(ls.size());
      if (n <= deja) continue;
      for (int l : ls)
        errores.push_back(archivo + ":" + std::to_string(l) + ": \"" + clave + "\" spelled (" + std::to_string(n) + " in the file, " +
                          std::to_string(deja) + " allowed); write it through filas::" + cl.at(clave) +
                          " and the filas views' accessors and setters");
    }
  }
  for (const auto& [clave, archivos] : permitidos) {
    for (const auto& [archivo, deja] : archivos) {
      int n = 0;
      if (auto a = u.find(clave); a != u.end())
        if (auto f = a->second.find(archivo); f != a->second.end()) n = static_cast<int>(f->second.size());
      if (n >= deja) continue;
      bajar.push_back(n == 0 ? "remove `" + clave + " " + archivo + " " + std::to_string(deja) + "`"
                             : "`" + clave + " " + archivo + " " + std::to_string(n) + "` (was " + std::to_string(deja) +
                                   ", lines " + lineas(u.at(clave).at(archivo)) + ")");
    }
  }
  std::string msg;
  for (const auto& e : errores) msg += e + "\n";
  if (!bajar.empty()) {
    msg += lst + " allows more than the files spell now; lower it (the list only shrinks):\n";
    for (const auto& b : bajar) msg += "  " + b + "\n";
  }
  EXPECT_TRUE(msg.empty()) << msg
                           << "The keys the filas headers declare are spelled there only. " << lst
                           << " lists, one `<key> <file> <count>` a line, the files that still spell one: a file not on it "
                              "may not spell any, a listed file no more often than its count. When code stops spelling a key, "
                              "lower its count (remove the line at 0); never add a line or raise a count.";
}

}  // namespace
