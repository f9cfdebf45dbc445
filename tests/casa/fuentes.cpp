#include "casa/fuentes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

namespace casa {

namespace {

bool de_nombre(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Blanks [i, j) of `t`, line breaks kept.
void blanquear(std::string& t, std::size_t i, std::size_t j) {
  for (; i < j && i < t.size(); ++i)
    if (t[i] != '\n') t[i] = ' ';
}

// Where the literal opening at `i` (a quote) ends, one past its closing quote.
std::size_t fin_literal(const std::string& t, std::size_t i) {
  const char q = t[i];
  for (std::size_t k = i + 1; k < t.size(); ++k) {
    if (t[k] == '\\') {
      ++k;
    } else if (t[k] == q || t[k] == '\n') {
      return k + 1;
    }
  }
  return t.size();
}

// A raw string's end: `i` is at the quote after R.
std::size_t fin_crudo(const std::string& t, std::size_t i) {
  const std::size_t abre = t.find('(', i);
  if (abre == std::string::npos) return t.size();
  const std::string cierre = ")" + t.substr(i + 1, abre - i - 1) + "\"";
  const std::size_t k = t.find(cierre, abre);
  return k == std::string::npos ? t.size() : k + cierre.size();
}

// Is the R before the quote at `i` a raw-string prefix (R, u8R, uR, UR, LR), not a name's end?
bool es_crudo(const std::string& t, std::size_t i) {
  if (i == 0 || t[i - 1] != 'R') return false;
  std::size_t k = i - 1;
  if (k >= 2 && t.compare(k - 2, 2, "u8") == 0) k -= 2;
  else if (k >= 1 && (t[k - 1] == 'u' || t[k - 1] == 'U' || t[k - 1] == 'L')) k -= 1;
  return k == 0 || !de_nombre(t[k - 1]);
}

// Is the apostrophe at `i` a digit separator (1'000'000, 0xFF'FF)?
bool es_separador(const std::string& t, std::size_t i) {
  if (i == 0 || i + 1 >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[i - 1])) ||
      !std::isxdigit(static_cast<unsigned char>(t[i + 1])))
    return false;
  std::size_t k = i;
  while (k > 0 && (de_nombre(t[k - 1]) || t[k - 1] == '\'' || t[k - 1] == '.')) --k;
  return std::isdigit(static_cast<unsigned char>(t[k]));
}

// Where the text's line breaks stand.
std::vector<std::size_t> saltos_de(const std::string& t) {
  std::vector<std::size_t> r;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n') r.push_back(i);
  return r;
}

// The line of offset `i`, from 1, given where the text's line breaks stand.
int linea_de(std::size_t i, const std::vector<std::size_t>& saltos) {
  return static_cast<int>(std::upper_bound(saltos.begin(), saltos.end(), i) - saltos.begin()) + 1;
}

std::string recortar(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Where the parenthesis opening at `abre` closes (the head's end when it does not).
std::size_t cierre_de(const std::string& h, std::size_t abre) {
  int n = 0;
  for (std::size_t k = abre; k < h.size(); ++k) {
    if (h[k] == '(') ++n;
    if (h[k] == ')' && --n == 0) return k;
  }
  return h.size();
}

// The head without a leading `template <...>` (angles balanced) and attributes, `[[...]]` or
// `__attribute__((...))`.
std::string sin_plantilla(std::string h) {
  for (;;) {
    h = recortar(h);
    if (h.rfind("__attribute__", 0) == 0 && h.find('(') != std::string::npos) {
      h = h.substr(std::min(cierre_de(h, h.find('(')) + 1, h.size()));
      continue;
    }
    if (h.rfind("template", 0) == 0 && !de_nombre(h.size() > 8 ? h[8] : ' ')) {
      std::size_t k = h.find('<');
      if (k == std::string::npos) return h;
      int n = 0;
      for (; k < h.size(); ++k) {
        if (h[k] == '<') ++n;
        if (h[k] == '>' && --n == 0) break;
      }
      h = h.substr(std::min(k + 1, h.size()));
    } else if (h.rfind("[[", 0) == 0) {
      const std::size_t k = h.find("]]");
      h = k == std::string::npos ? "" : h.substr(k + 2);
    } else {
      return h;
    }
  }
}

// Where the declaration a brace belongs to begins in its head: past any access label ("public:").
std::size_t tras_etiquetas(const std::string& h) {
  static const std::regex etiqueta(R"((public|private|protected)\s*:(?!:))");
  std::size_t r = 0;
  for (auto it = std::sregex_iterator(h.begin(), h.end(), etiqueta); it != std::sregex_iterator(); ++it)
    r = static_cast<std::size_t>(it->position(0) + it->length(0));
  return r;
}

// A brace opens a namespace's or a class's scope, a function's body, something within a head
// (a member's initializer, a default argument) or anything else (data, a block).
enum class Clase { contenedor, funcion, iniciador, otro };

struct Cabeza {
  Clase clase = Clase::otro;
  std::string nombre;
};

// Paren depth 0 positions of `c` in `h` (not `::`, `==`, `<=`, ...).
bool hay_en_nivel_cero(const std::string& h, char c, std::size_t hasta) {
  int n = 0;
  for (std::size_t k = 0; k < hasta && k < h.size(); ++k) {
    if (h[k] == '(' || h[k] == '[') ++n;
    if (h[k] == ')' || h[k] == ']') --n;
    if (n != 0 || h[k] != c) continue;
    const char a = k > 0 ? h[k - 1] : ' ', b = k + 1 < h.size() ? h[k + 1] : ' ';
    if (c == ':' && (a == ':' || b == ':')) continue;
    if (c == '=' && (a == '=' || a == '!' || a == '<' || a == '>' || b == '=')) continue;
    return true;
  }
  return false;
}

std::string nombre_antes_de(const std::string& h, std::size_t parentesis) {
  std::size_t b = parentesis;
  while (b > 0 && std::isspace(static_cast<unsigned char>(h[b - 1]))) --b;
  std::size_t a = b;
  while (a > 0 && (de_nombre(h[a - 1]) || h[a - 1] == ':' || h[a - 1] == '~')) --a;
  return h.substr(a, b - a);
}

// The parenthesis that opens the parameters: the first one outside a type's angles
// (`std::function<int(int)> f(`), or the first one of all where angles do not close.
std::size_t parametros(const std::string& h) {
  int parentesis = 0, angulos = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (h[k] == '(' && parentesis++ == 0 && angulos == 0) return k;
    if (h[k] == ')') --parentesis;
    if (parentesis == 0 && h[k] == '<') ++angulos;
    if (parentesis == 0 && h[k] == '>' && angulos > 0) --angulos;
  }
  return h.find('(');
}

// Does the head end where a lambda's body begins (`[..](..) mutable -> T`)?
bool antes_de_cuerpo_de_lambda(const std::string& h) {
  std::string t = recortar(h);
  const std::size_t flecha = t.rfind("->");
  if (flecha != std::string::npos && flecha > t.find_last_of(")]")) t = recortar(t.substr(0, flecha));
  static const std::regex especificador(R"(\s*\b(mutable|constexpr|consteval|noexcept|static)$)");
  while (std::regex_search(t, especificador)) t = std::regex_replace(t, especificador, "");
  if (!t.empty() && t.back() == ')') {
    int n = 0;
    std::size_t k = t.size();
    while (k > 0) {
      --k;
      if (t[k] == ')') ++n;
      if (t[k] == '(' && --n == 0) break;
    }
    t = recortar(t.substr(0, k));
  }
  return !t.empty() && t.back() == ']';
}

Cabeza clasificar(const std::string& cruda) {
  static const std::regex espacio_de_nombres(R"(\bnamespace\b|\bextern\s*")");
  static const std::regex agregado(R"(^(class|struct|union|enum)\b)");
  std::string h = sin_plantilla(cruda.substr(tras_etiquetas(cruda)));
  if (std::regex_search(h, espacio_de_nombres)) return {Clase::contenedor, ""};
  // Still within parentheses and no lambda's body: a default argument's braces (`= {}`, `T{8}`).
  if (std::count(h.begin(), h.end(), '(') > std::count(h.begin(), h.end(), ')') && !antes_de_cuerpo_de_lambda(h))
    return {Clase::iniciador, ""};
  // An operator's own symbols are not the head's.
  h = std::regex_replace(h, std::regex(R"(\boperator\s*(\(\)|[^\s(]+))"), "operator");
  const std::size_t par = parametros(h);
  if (std::regex_search(h, agregado) && par == std::string::npos) return {Clase::contenedor, ""};
  if (par == std::string::npos) return {Clase::otro, ""};
  if (hay_en_nivel_cero(h, '=', par)) return {Clase::otro, ""};  // a variable's initializer
  // Past the parameters, a lone colon begins a constructor's initializers: a brace right after a
  // member's name there initializes that member.
  const std::size_t cierra = cierre_de(h, par);
  if (cierra < h.size() && hay_en_nivel_cero(h.substr(cierra + 1), ':', std::string::npos)) {
    const std::string t = recortar(h);
    if (!t.empty() && (de_nombre(t.back()) || t.back() == '>')) return {Clase::iniciador, ""};
  }
  return {Clase::funcion, nombre_antes_de(h, par)};
}

struct Marco {
  Clase clase;
  std::string nombre;
  int linea;
};

}  // namespace

std::string limpiar(std::string_view fuente) {
  std::string t(fuente);
  bool inicio_de_linea = true;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '\n') {
      inicio_de_linea = true;
      ++i;
      continue;
    }
    if (inicio_de_linea && c == '#') {  // a preprocessor line and its continuations
      std::size_t j = i;
      while (j < t.size() && !(t[j] == '\n' && (j == 0 || t[j - 1] != '\\'))) ++j;
      blanquear(t, i, j);
      i = j;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) inicio_de_linea = false;
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      const std::size_t j = std::min(t.find('\n', i), t.size());
      blanquear(t, i, j);
      i = j;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      const std::size_t k = t.find("*/", i + 2);
      const std::size_t j = k == std::string::npos ? t.size() : k + 2;
      blanquear(t, i, j);
      i = j;
    } else if (c == '"' && es_crudo(t, i)) {
      const std::size_t j = fin_crudo(t, i);
      blanquear(t, i + 1, j - 1);
      i = j;
    } else if (c == '"' || (c == '\'' && !es_separador(t, i))) {
      const std::size_t j = fin_literal(t, i);
      blanquear(t, i + 1, j - 1);
      i = j;
    } else {
      ++i;
    }
  }
  return t;
}

std::vector<Funcion> funciones(std::string_view fuente) {
  const std::string t = limpiar(fuente);
  const std::vector<std::size_t> saltos = saltos_de(t);
  std::vector<Funcion> r;
  std::vector<Marco> pila;
  std::size_t cabeza = 0;  // where the declaration at container scope begins
  auto en_contenedor = [&] { return pila.empty() || pila.back().clase == Clase::contenedor; };
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '{') {
      if (!en_contenedor()) {  // a block, a lambda or an initializer inside something else
        pila.push_back({Clase::otro, "", 0});
        continue;
      }
      const std::string h = t.substr(cabeza, i - cabeza);
      const Cabeza k = clasificar(h);
      std::size_t primera = cabeza + tras_etiquetas(h);
      while (primera < i && std::isspace(static_cast<unsigned char>(t[primera]))) ++primera;
      pila.push_back({k.clase, k.nombre, linea_de(primera, saltos)});
      if (k.clase == Clase::contenedor) cabeza = i + 1;
    } else if (c == '}') {
      if (pila.empty()) continue;
      const Marco m = pila.back();
      pila.pop_back();
      if (m.clase == Clase::funcion) r.push_back({m.nombre, m.linea, linea_de(i, saltos) - m.linea + 1});
      if (m.clase != Clase::iniciador && en_contenedor()) cabeza = i + 1;
    } else if (c == ';' && en_contenedor()) {
      cabeza = i + 1;
    }
  }
  return r;
}

std::vector<Llamada> nombres_privados(std::string_view fuente, const std::set<std::string>& modulos) {
  const std::string t = limpiar(fuente);
  static const std::regex llamada(R"(\b([a-z][a-z0-9_]*)\s*::\s*(_[A-Za-z]\w*))");
  std::vector<Llamada> r;
  int linea = 1;
  std::size_t hasta = 0;
  for (auto it = std::sregex_iterator(t.begin(), t.end(), llamada); it != std::sregex_iterator(); ++it) {
    const std::size_t en = static_cast<std::size_t>(it->position(0));
    // A nested name (`a::b::_c`) is a's, not module b's; `::b::_c` is b's.
    if (en >= 2 && t[en - 1] == ':' && t[en - 2] == ':') {
      std::size_t k = en - 2;
      while (k > 0 && std::isspace(static_cast<unsigned char>(t[k - 1]))) --k;
      if (k > 0 && de_nombre(t[k - 1])) continue;
    }
    linea += static_cast<int>(std::count(t.begin() + static_cast<long>(hasta), t.begin() + static_cast<long>(en), '\n'));
    hasta = en;
    if (modulos.count((*it)[1])) r.push_back({(*it)[1], (*it)[2], linea});
  }
  return r;
}

std::vector<int> programas_sueltos(std::string_view fuente) {
  const std::string t = limpiar(fuente);
  const std::string original(fuente);
  // In the cleaned text a literal keeps its quotes and length, its insides blank.
  static const std::regex lista(R"([(=,>\w]\s*\{\s*")");
  static const std::regex nombre(R"re("(ffmpeg|ffprobe)(\.exe)?"\s*[,}])re");
  std::vector<int> r;
  for (auto it = std::sregex_iterator(t.begin(), t.end(), lista); it != std::sregex_iterator(); ++it) {
    const std::size_t comilla = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
    if (std::regex_search(original.begin() + static_cast<long>(comilla), original.end(), nombre,
                          std::regex_constants::match_continuous))
      r.push_back(1 + static_cast<int>(std::count(t.begin(), t.begin() + static_cast<long>(comilla), '\n')));
  }
  return r;
}

namespace {

// JavaScript: a byte of a name (any byte of a UTF-8 letter counts).
bool de_nombre_js(char c) { return de_nombre(c) || c == '$' || static_cast<unsigned char>(c) >= 0x80; }

// After these words an expression begins: a `/` opens a regular expression, a `<` a JSX element.
bool abre_expresion(const std::string& palabra) {
  static const std::set<std::string> palabras = {"return", "typeof", "instanceof", "in",   "of",     "new",
                                                 "delete", "void",   "throw",      "case", "do",     "else",
                                                 "yield",  "await",  "export",     "default", "extends"};
  return palabras.count(palabra) > 0;
}

// Walks a JavaScript text once, blanking what is not code.
class LectorJs {
 public:
  explicit LectorJs(std::string_view fuente) : t_(fuente) {}

  std::string limpio() {
    codigo(false);
    return t_;
  }

 private:
  std::string t_;
  std::size_t i_ = 0;

  char en(std::size_t k) const { return k < t_.size() ? t_[k] : '\0'; }
  void blanco(std::size_t k) {
    if (k < t_.size() && t_[k] != '\n') t_[k] = ' ';
  }

  // Code up to the brace that closes the one just passed (`hasta_llave`), or to the end.
  void codigo(bool hasta_llave) {
    int llaves = 0;
    bool expresion = true;  // what comes next begins an expression (not an operand's end)
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '/' && en(i_ + 1) == '/') {
        while (i_ < t_.size() && t_[i_] != '\n') blanco(i_++);
      } else if (c == '/' && en(i_ + 1) == '*') {
        const std::size_t fin = std::min(t_.find("*/", i_ + 2), t_.size() - 2) + 2;
        while (i_ < fin) blanco(i_++);
      } else if (c == '"' || c == '\'') {
        cadena(true);
        expresion = false;
      } else if (c == '`') {
        plantilla();
        expresion = false;
      } else if (c == '/' && expresion) {
        regex();
        expresion = false;
      } else if (c == '<' && expresion && (std::isalpha(static_cast<unsigned char>(en(i_ + 1))) || en(i_ + 1) == '>')) {
        jsx();
        expresion = false;
      } else if (de_nombre_js(c)) {
        const std::size_t a = i_;
        while (i_ < t_.size() && de_nombre_js(t_[i_])) ++i_;
        expresion = abre_expresion(t_.substr(a, i_ - a));
      } else {
        ++i_;
        if (c == '{') ++llaves;
        if (c == '}' && llaves-- == 0 && hasta_llave) return;
        if (!std::isspace(static_cast<unsigned char>(c))) expresion = c != ')' && c != ']' && c != '}';
      }
    }
  }

  // A string at its quote; JSX's attribute strings (`escapes` false) take a backslash as it is.
  void cadena(bool escapes) {
    const char q = t_[i_++];
    while (i_ < t_.size() && t_[i_] != q && !(escapes && t_[i_] == '\n')) {
      if (escapes && t_[i_] == '\\') blanco(i_++);
      blanco(i_++);
    }
    ++i_;
  }

  void plantilla() {
    ++i_;
    while (i_ < t_.size() && t_[i_] != '`') {
      if (t_[i_] == '\\') {
        blanco(i_++);
        blanco(i_++);
      } else if (t_[i_] == '$' && en(i_ + 1) == '{') {
        i_ += 2;
        codigo(true);
      } else {
        blanco(i_++);
      }
    }
    ++i_;
  }

  void regex() {
    ++i_;
    bool clase = false;
    while (i_ < t_.size() && t_[i_] != '\n' && (clase || t_[i_] != '/')) {
      if (t_[i_] == '\\') blanco(i_++);
      else if (t_[i_] == '[') clase = true;
      else if (t_[i_] == ']') clase = false;
      blanco(i_++);
    }
    ++i_;
    while (i_ < t_.size() && std::isalpha(static_cast<unsigned char>(t_[i_]))) ++i_;
  }

  // An element (or fragment) at its `<`: the attributes' strings and the text between tags are
  // blanked, the `{...}` within are code.
  void jsx() {
    ++i_;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '/' && en(i_ + 1) == '>') {
        i_ += 2;
        return;
      }
      if (c == '>') {
        ++i_;
        hijos();
        return;
      }
      if (c == '"' || c == '\'') {
        cadena(false);
      } else if (c == '{') {
        ++i_;
        codigo(true);
      } else {
        ++i_;
      }
    }
  }

  // An element's children, through its closing tag.
  void hijos() {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '{') {
        ++i_;
        codigo(true);
      } else if (c == '<' && en(i_ + 1) == '/') {
        while (i_ < t_.size() && t_[i_] != '>') ++i_;
        ++i_;
        return;
      } else if (c == '<') {
        jsx();
      } else {
        blanco(i_++);
      }
    }
  }
};

// The name a JavaScript head gives its function: the declared one (`function f`, `const f =`),
// a method's or key's, or the called function's (`test("...", () =>`).
std::string nombre_js(const std::string& h) {
  std::vector<std::string> fichas;
  for (std::size_t k = 0; k < h.size();) {
    if (std::isspace(static_cast<unsigned char>(h[k]))) {
      ++k;
    } else if (de_nombre_js(h[k])) {
      std::size_t a = k;
      while (k < h.size() && de_nombre_js(h[k])) ++k;
      fichas.push_back(h.substr(a, k - a));
    } else {
      fichas.push_back(std::string(1, h[k++]));
    }
  }
  static const std::set<std::string> modificadores = {"export", "default", "async", "static", "get", "set", "*"};
  std::size_t k = 0;
  auto nombre = [&](std::size_t j) { return j < fichas.size() && de_nombre_js(fichas[j][0]) ? fichas[j] : std::string(); };
  while (k + 1 < fichas.size() && modificadores.count(fichas[k]) && (fichas[k] == "*" || !nombre(k + 1).empty() || fichas[k + 1] == "*"))
    ++k;
  if (k >= fichas.size()) return "";
  if (fichas[k] == "function") return fichas.size() > k + 1 && fichas[k + 1] == "*" ? nombre(k + 2) : nombre(k + 1);
  if (fichas[k] == "const" || fichas[k] == "let" || fichas[k] == "var") return nombre(k + 1);
  std::string r = nombre(k);
  for (std::size_t j = k + 1; !r.empty() && j + 1 < fichas.size() && fichas[j] == "." && !nombre(j + 1).empty(); j += 2)
    r += "." + fichas[j + 1];
  return r;
}

bool termina_en(const std::string& s, std::string_view fin) {
  return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// Where a scope of the reading stands: a container (the module, a class, an object literal, a
// block) whose heads are followed, or a function's body, closed by `cierre`.
struct MarcoJs {
  bool funcion = false;
  char cierre = '}';
  std::string nombre;
  int linea = 0;
  std::size_t cabeza = 0;  // a container's: where the declaration now being read begins
  int anidado = 0;         // a container's open parentheses and brackets; a function's own pairs
};

}  // namespace

std::string limpiar_js(std::string_view fuente) { return LectorJs(fuente).limpio(); }

std::vector<Funcion> funciones_js(std::string_view fuente) {
  const std::string t = limpiar_js(fuente);
  const std::vector<std::size_t> saltos = saltos_de(t);
  std::vector<Funcion> r;
  std::vector<MarcoJs> pila(1);
  // A function begins at the head read since the container's last boundary.
  auto abrir = [&](std::size_t i, char cierre) {
    MarcoJs& c = pila.back();
    std::size_t primera = c.cabeza;
    while (primera < i && std::isspace(static_cast<unsigned char>(t[primera]))) ++primera;
    MarcoJs f;
    f.funcion = true;
    f.cierre = cierre;
    f.nombre = nombre_js(t.substr(primera, i - primera));
    f.linea = linea_de(primera, saltos);
    pila.push_back(f);
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    MarcoJs& m = pila.back();
    if (m.funcion) {
      const char abre = m.cierre == '}' ? '{' : '(';
      if (c == abre) ++m.anidado;
      if (c != m.cierre || m.anidado-- > 0) continue;
      r.push_back({m.nombre, m.linea, linea_de(i, saltos) - m.linea + 1});
      pila.pop_back();
      if (pila.back().anidado == 0) pila.back().cabeza = i + 1;
      continue;
    }
    const auto cabeza = [&] { return recortar(t.substr(m.cabeza, i - m.cabeza)); };
    if (c == '{') {
      const std::string h = cabeza();
      bool funcion = termina_en(h, "=>");
      if (!funcion && !h.empty() && h.back() == ')') {
        // `name(...) {` is a function or method; `if (...) {` and its kind are blocks.
        int n = 0;
        std::size_t k = h.size();
        while (k > 0) {
          --k;
          if (h[k] == ')') ++n;
          if (h[k] == '(' && --n == 0) break;
        }
        static const std::set<std::string> bloques = {"if", "for", "while", "switch", "catch", "with"};
        const std::string antes = nombre_antes_de(h, k);
        static const std::regex clase(R"(^(export\s+)?(default\s+)?class\b)");
        funcion = !bloques.count(antes) && !std::regex_search(h, clase);
      }
      // A group of tests (`describe`, and `juntas`, the browser tests' group run side by side) is
      // a scope like the module's: each test in it is measured on its own.
      static const std::set<std::string> grupos = {"describe", "juntas"};
      if (funcion && !grupos.count(nombre_js(h))) {
        abrir(i, '}');
      } else {
        MarcoJs dentro;
        dentro.cabeza = i + 1;
        pila.push_back(dentro);
      }
    } else if (c == '(' && termina_en(cabeza(), "=>")) {
      abrir(i, ')');  // an arrow function whose body is one expression in parentheses (JSX)
    } else if (c == '}') {
      if (pila.size() > 1) pila.pop_back();
      if (pila.back().anidado == 0) pila.back().cabeza = i + 1;
    } else if (c == '(' || c == '[') {
      ++m.anidado;
    } else if (c == ')' || c == ']') {
      --m.anidado;
    } else if ((c == ';' || c == ',') && m.anidado == 0) {
      m.cabeza = i + 1;
    }
  }
  return r;
}

std::string modulo_de(const fs::path& relativa) {
  static const std::map<std::string, std::string> otro_nombre = {{"sync", "sincro"}, {"ajustes_base", "config"}};
  std::vector<std::string> partes;
  for (const auto& p : relativa) partes.push_back(p.string());
  if (partes.size() < 4 || partes[0] != "engine") return partes.size() >= 3 && partes[0] == "scripts" ? partes[1] : "";
  auto it = otro_nombre.find(partes[2]);
  return it != otro_nombre.end() ? it->second : partes[2];
}

std::set<std::string> modulos_del_arbol(const fs::path& raiz) {
  std::set<std::string> r;
  for (const auto& area : fs::directory_iterator(raiz / "engine")) {
    if (!area.is_directory()) continue;
    for (const auto& m : fs::directory_iterator(area.path()))
      if (m.is_directory()) r.insert(modulo_de(fs::relative(m.path() / "x.cpp", raiz)));
  }
  r.erase("");
  return r;
}

}  // namespace casa
