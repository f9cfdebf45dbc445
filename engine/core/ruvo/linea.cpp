/*
 * Parses a command line against a table of commands and writes the usage and help texts from that
 * same table. The entry point picks the command by its first word, then a second pass fills one
 * JSON field per declared option: defaults first, then the words in order, then the checks that
 * need the whole line. A bad word throws an internal rejection, which the entry point turns into a
 * LineaTerminada with status 2 and the command's usage; help leaves the same way with status 0.
 * Callers read the result through typed getters that give an empty answer when a field is absent
 * or of another type.
 */
#include "ruvo/linea.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ruvo {

namespace {

// One shared null that absent fields refer to. It is allocated once and not freed, so the
// reference stays valid even while static objects are being destroyed at exit.
const Json& nulo() {
  static const Json* n = new Json(nullptr);
  return *n;
}

// The name alone decides: whatever does not start with two dashes is filled from loose words.
bool posicional(const Opcion& o) { return o.nombre.rfind("--", 0) != 0; }

// Placeholder shown for a value: the declared one, or else the field name in capitals, so
// "--max-horas" would show MAX_HORAS.
std::string muestra_de(const Opcion& o) {
  if (!o.muestra.empty()) return o.muestra;
  std::string m = campo_de(o.nombre);
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m;
}

std::string recortar(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

bool solo_digitos(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number written in decimal, with an optional sign and surrounding blanks.
std::optional<long long> leer_entero(std::string_view texto) {
  std::string s = recortar(texto);
  std::string_view d = s;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) d.remove_prefix(1);
  if (!solo_digitos(d)) return std::nullopt;
  // strtoll sets errno only on failure, so an old ERANGE must be cleared first. A number too big
  // for long long is rejected instead of being clamped to the limit.
  errno = 0;
  char* fin = nullptr;
  long long v = std::strtoll(s.c_str(), &fin, 10);
  if (errno == ERANGE || *fin != '\0') return std::nullopt;
  return v;
}

// A decimal number: digits with an optional point and exponent, or inf/infinity/nan.
std::optional<double> leer_numero(std::string_view texto) {
  // The form is checked by hand because strtod alone would also take hexadecimal and stop quietly
  // at trailing text. "5.", ".5" and "1e3" pass; "." has no digit and "1e" has no exponent digits,
  // so both fail.
  std::string s = recortar(texto);
  std::string_view d = s;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) d.remove_prefix(1);
  std::string m;
  for (char c : d) m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool forma = m == "inf" || m == "infinity" || m == "nan";
  if (!forma) {
    size_t i = 0, antes = 0, despues = 0;
    while (i < m.size() && std::isdigit(static_cast<unsigned char>(m[i]))) ++i, ++antes;
    if (i < m.size() && m[i] == '.') {
      ++i;
      while (i < m.size() && std::isdigit(static_cast<unsigned char>(m[i]))) ++i, ++despues;
    }
    forma = antes + despues > 0;
    if (forma && i < m.size() && m[i] == 'e') {
      ++i;
      if (i < m.size() && (m[i] == '+' || m[i] == '-')) ++i;
      size_t exp = 0;
      while (i < m.size() && std::isdigit(static_cast<unsigned char>(m[i]))) ++i, ++exp;
      forma = exp > 0;
    }
    forma = forma && i == m.size();
  }
  if (!forma) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

// A word that starts with "-" but reads as a negative number is a value, not an option.
bool parece_negativo(std::string_view s) {
  // "-5", "-1.5" and "-.5" count as values. "-5.", "-1e3" and "-inf" do not, so as option values
  // they have to be attached, as in "--nombre=-1e3".
  if (s.size() < 2 || s[0] != '-') return false;
  std::string_view r = s.substr(1);
  if (solo_digitos(r)) return true;
  const size_t punto = r.find('.');
  return punto != std::string_view::npos && solo_digitos(r.substr(punto + 1)) &&
         (punto == 0 || solo_digitos(r.substr(0, punto)));
}

// A rejection of the word's own command line; turned into LineaTerminada with the word's usage.
struct Rechazo {
  std::string mensaje;
};

[[noreturn]] void rechazar(std::string mensaje) { throw Rechazo{std::move(mensaje)}; }

// A lone "-" and an empty word are values; "--" does look like an option.
bool parece_opcion(std::string_view s) { return s.size() > 1 && s[0] == '-' && !parece_negativo(s); }

std::string nombre_tipo(Valor v) {
  switch (v) {
    case Valor::entero: return "un entero";
    case Valor::numero: return "un número";
    case Valor::auto_o_entero: return "auto o un entero";
    default: return "un texto";
  }
}

// Converts one word to the JSON type its option declares, or rejects it. With auto_o_entero the
// field holds either the string "auto" or an integer, so the reader has to check for both.
Json convertir(const Opcion& o, const std::string& texto) {
  Json v;
  switch (o.valor) {
    case Valor::entero: {
      auto n = leer_entero(texto);
      if (!n) rechazar("argumento " + o.nombre + ": se esperaba " + nombre_tipo(o.valor) + ": '" + texto + "'");
      v = *n;
      break;
    }
    case Valor::numero: {
      auto n = leer_numero(texto);
      if (!n) rechazar("argumento " + o.nombre + ": se esperaba " + nombre_tipo(o.valor) + ": '" + texto + "'");
      v = *n;
      break;
    }
    case Valor::auto_o_entero: {
      if (texto == "auto") {
        v = texto;
      } else {
        auto n = leer_entero(texto);
        if (!n) rechazar("argumento " + o.nombre + ": se esperaba " + nombre_tipo(o.valor) + ": '" + texto + "'");
        v = *n;
      }
      break;
    }
    default: v = texto;
  }
  // Choices are compared with the text as typed, not with the converted value: "05" does not match
  // a choice "5".
  if (!o.elecciones.empty() && std::find(o.elecciones.begin(), o.elecciones.end(), texto) == o.elecciones.end()) {
    std::string lista;
    for (const auto& e : o.elecciones) lista += (lista.empty() ? "'" : ", '") + e + "'";
    rechazar("argumento " + o.nombre + ": valor no válido: '" + texto + "' (elige entre " + lista + ")");
  }
  return v;
}

std::string uso_opcion(const Opcion& o) {
  if (posicional(o)) return o.repetible ? muestra_de(o) + " [" + muestra_de(o) + " ...]" : muestra_de(o);
  std::string s = o.nombre;
  if (o.valor != Valor::interruptor) s += " " + muestra_de(o);
  return s;
}

// Gives the first group that lists the option, or null. The pointer goes into the command's own
// table and lives as long as it does.
const Grupo* grupo_de(const Comando& c, const std::string& nombre) {
  for (const auto& g : c.grupos) {
    if (std::find(g.opciones.begin(), g.opciones.end(), nombre) != g.opciones.end()) return &g;
  }
  return nullptr;
}

// Declared here because analizar_linea calls it before its definition at the end of the file.
Opciones analizar_comando(const Comando& c, const std::vector<std::string>& args);

}  // namespace

// Makes the key under which a value is stored: "--sin-audio" becomes "sin_audio". Leading dashes
// go first, or they would turn into underscores too. Callers of the getters must pass this form.
std::string campo_de(std::string_view nombre) {
  std::string s(nombre);
  while (!s.empty() && s[0] == '-') s.erase(0, 1);
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

// The reference points into campos or at the shared null, so it should not be kept beyond the
// Opciones or a change to its fields.
const Json& Opciones::valor(std::string_view campo) const {
  auto it = campos.find(std::string(campo));
  return it == campos.end() ? nulo() : *it;
}

std::optional<std::string> Opciones::texto(std::string_view campo) const {
  const Json& v = valor(campo);
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// A field holding "auto", null or a fractional number gives nullopt, not an error.
std::optional<long long> Opciones::entero(std::string_view campo) const {
  const Json& v = valor(campo);
  if (v.is_number_integer()) return v.get<long long>();
  return std::nullopt;
}

// Integers are accepted as well, so a whole-number default can be read as a double.
std::optional<double> Opciones::numero(std::string_view campo) const {
  const Json& v = valor(campo);
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

bool Opciones::interruptor(std::string_view campo) const {
  const Json& v = valor(campo);
  return v.is_boolean() && v.get<bool>();
}

// Elements that are not strings are skipped, and a single value that is not an array gives an
// empty list.
std::vector<std::string> Opciones::lista(std::string_view campo) const {
  std::vector<std::string> r;
  const Json& v = valor(campo);
  if (v.is_array()) {
    for (const auto& e : v) {
      if (e.is_string()) r.push_back(e.get<std::string>());
    }
  }
  return r;
}

std::string uso_general(const std::vector<const Comando*>& comandos) {
  std::string palabras;
  for (const Comando* c : comandos) palabras += (palabras.empty() ? "" : ",") + c->palabra;
  return "usage: ruvo [-h] {" + palabras + "} ...\n";
}

// Options come first and positionals last, whatever their order in the table. A group is written
// once, where its first member appears: "(--a | --b)" if one is required, "[--a | --b]" if not.
std::string uso_de(const Comando& c) {
  std::string s = "usage: ruvo " + c.palabra + " [-h]";
  // Groups already written, each known by the name of its first option.
  std::vector<std::string> hechos;
  for (const auto& o : c.opciones) {
    if (posicional(o)) continue;
    if (const Grupo* g = grupo_de(c, o.nombre)) {
      if (std::find(hechos.begin(), hechos.end(), g->opciones.front()) != hechos.end()) continue;
      hechos.push_back(g->opciones.front());
      std::string partes;
      for (const auto& n : g->opciones) {
        for (const auto& m : c.opciones) {
          if (m.nombre == n) partes += (partes.empty() ? "" : " | ") + uso_opcion(m);
        }
      }
      s += g->requerido ? " (" + partes + ")" : " [" + partes + "]";
      continue;
    }
    s += o.requerida ? " " + uso_opcion(o) : " [" + uso_opcion(o) + "]";
  }
  for (const auto& o : c.opciones) {
    if (posicional(o)) s += " " + uso_opcion(o);
  }
  return s + "\n";
}

std::string ayuda_de(const Comando& c) {
  std::string s = uso_de(c);
  auto linea = [&](const std::string& izquierda, const std::string& ayuda) {
    std::string l = "  " + izquierda;
    if (!ayuda.empty()) {
      // Help texts start at column 24. "  -h, --help" has 12 characters and gets 12 blanks; a left
      // part of 24 or more puts its help on the next line.
      if (l.size() < 24) {
        l.resize(24, ' ');
      } else {
        l += "\n" + std::string(24, ' ');
      }
      l += ayuda;
    }
    s += l + "\n";
  };
  bool hay_posicionales = false;
  for (const auto& o : c.opciones) hay_posicionales |= posicional(o);
  if (hay_posicionales) {
    s += "\npositional arguments:\n";
    for (const auto& o : c.opciones) {
      if (posicional(o)) linea(muestra_de(o), o.ayuda);
    }
  }
  s += "\noptions:\n";
  linea("-h, --help", "muestra esta ayuda y termina");
  for (const auto& o : c.opciones) {
    if (!posicional(o)) linea(uso_opcion(o), o.ayuda);
  }
  return s;
}

// The word in args[0] selects the command. rechazo_general throws every time, which is what makes
// reading args[0] and dereferencing comando valid after the checks.
Opciones analizar_linea(const std::vector<std::string>& args, const std::vector<const Comando*>& comandos) {
  auto rechazo_general = [&](const std::string& mensaje) {
    throw LineaTerminada(2, uso_general(comandos) + "ruvo: error: " + mensaje + "\n");
  };
  if (args.empty()) rechazo_general("falta el comando");
  const std::string& palabra = args[0];
  if (palabra == "-h" || palabra == "--help") {
    std::string texto = uso_general(comandos) + "\ncomandos:\n";
    for (const Comando* c : comandos) texto += "  " + c->palabra + "\n";
    throw LineaTerminada(0, texto);
  }
  const Comando* comando = nullptr;
  for (const Comando* c : comandos) {
    if (c->palabra == palabra) comando = c;
  }
  if (!comando) rechazo_general("comando desconocido: '" + palabra + "'");
  const Comando& c = *comando;
  // Only Rechazo is caught here; the LineaTerminada thrown for a command's help passes through
  // with its status 0.
  try {
    return analizar_comando(c, args);
  } catch (const Rechazo& r) {
    throw LineaTerminada(2, uso_de(c) + "ruvo " + c.palabra + ": error: " + r.mensaje + "\n");
  }
}

namespace {

// The steps depend on their order: defaults, words, loose words, required options, required
// groups, and last the command's own check. The first problem found ends the parse.
Opciones analizar_comando(const Comando& c, const std::vector<std::string>& args) {
  Opciones r;
  r.comando = c.palabra;
  for (const auto& o : c.opciones) {
    // Every declared option gets a field, so a getter can tell a default from a given value only
    // by its content. Switches start at false and their defecto is not used.
    r.campos[campo_de(o.nombre)] = o.valor == Valor::interruptor ? Json(false) : o.defecto;
  }
  // One positional takes all the loose words; if several are declared, the last one does.
  const Opcion* pos = nullptr;
  for (const auto& o : c.opciones) {
    if (posicional(o)) pos = &o;
  }
  std::vector<std::string> vistas;  // options given, in order
  std::vector<std::string> sueltos;
  bool solo_posicionales = false;

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the first "--" is dropped. Every word after it is loose, even one starting with dashes
    // or a second "--".
    if (!solo_posicionales && a == "--") {
      solo_posicionales = true;
      continue;
    }
    if (solo_posicionales || !parece_opcion(a)) {
      if (!pos) rechazar("argumentos de más: " + a);
      sueltos.push_back(a);
      continue;
    }
    if (a == "-h") throw LineaTerminada(0, ayuda_de(c));
    if (a.rfind("--", 0) != 0) rechazar("opción desconocida: " + a);
    const size_t igual = a.find('=');
    const std::string nombre = a.substr(0, igual);
    std::optional<std::string> pegado;
    // The cut is at the first "=", so "--x=a=b" gives "a=b" and "--x=" gives an empty value, which
    // still counts as given.
    if (igual != std::string::npos) pegado = a.substr(igual + 1);

    // Exact name first, then a prefix that names only one option.
    std::vector<std::string> candidatos;
    if (nombre == "--help") candidatos.push_back("--help");
    for (const auto& o : c.opciones) {
      // An exact name replaces the candidates, so an option can be used even when its name is the
      // start of a longer one.
      if (!posicional(o) && o.nombre == nombre) candidatos = {o.nombre};
    }
    if (candidatos.empty()) {
      // The length check keeps a bare "--", as in "--=x", from matching every option as a prefix.
      if (std::string("--help").rfind(nombre, 0) == 0 && nombre.size() > 2) candidatos.push_back("--help");
      for (const auto& o : c.opciones) {
        if (!posicional(o) && o.nombre.rfind(nombre, 0) == 0 && nombre.size() > 2) candidatos.push_back(o.nombre);
      }
    }
    if (candidatos.empty()) rechazar("opción desconocida: " + a);
    if (candidatos.size() > 1) {
      std::string lista;
      for (const auto& n : candidatos) lista += (lista.empty() ? "" : ", ") + n;
      rechazar("opción ambigua: " + nombre + " puede ser " + lista);
    }
    if (candidatos[0] == "--help") throw LineaTerminada(0, ayuda_de(c));
    // The search succeeds because the candidate was copied from this same table.
    const Opcion& o = *std::find_if(c.opciones.begin(), c.opciones.end(), [&](const Opcion& x) { return x.nombre == candidatos[0]; });
    const std::string campo = campo_de(o.nombre);

    if (o.valor == Valor::interruptor) {
      if (pegado) rechazar("argumento " + o.nombre + ": no lleva valor");
      r.campos[campo] = true;
    } else {
      std::string texto;
      if (pegado) {
        texto = *pegado;
      } else {
        // The next word is taken as the value unless it looks like an option: "-5" is accepted,
        // "--" or "-abc" is not. ++i then keeps the loop from reading it again.
        if (i + 1 >= args.size() || parece_opcion(args[i + 1])) rechazar("argumento " + o.nombre + ": falta su valor");
        texto = args[++i];
      }
      Json v = convertir(o, texto);
      if (o.repetible) {
        // A default that is not an array is discarded at the first use; an array default is kept
        // and extended.
        if (!r.campos[campo].is_array()) r.campos[campo] = Json::array();
        r.campos[campo].push_back(std::move(v));
      } else {
        r.campos[campo] = std::move(v);
      }
    }
    // Each name is kept once, so repeating an option does not clash with itself in the group check
    // below.
    if (std::find(vistas.begin(), vistas.end(), o.nombre) == vistas.end()) vistas.push_back(o.nombre);
    if (const Grupo* g = grupo_de(c, o.nombre)) {
      for (const auto& otra : g->opciones) {
        if (otra != o.nombre && std::find(vistas.begin(), vistas.end(), otra) != vistas.end()) {
          rechazar("argumento " + o.nombre + ": no se puede usar junto con " + otra);
        }
      }
    }
  }

  // With no loose words and nothing required, the positional keeps its default.
  if (pos) {
    if (sueltos.empty() && pos->requerida) rechazar("faltan los argumentos: " + muestra_de(*pos));
    if (!sueltos.empty()) {
      if (!pos->repetible && sueltos.size() > 1) rechazar("argumentos de más: " + sueltos[1]);
      Json lista = Json::array();
      for (const auto& s : sueltos) lista.push_back(convertir(*pos, s));
      r.campos[campo_de(pos->nombre)] = pos->repetible ? lista : lista[0];
    }
  }
  // Being required is judged by what was typed, so a default does not satisfy it. All missing
  // names go into one message.
  std::string faltan;
  for (const auto& o : c.opciones) {
    if (!posicional(o) && o.requerida && std::find(vistas.begin(), vistas.end(), o.nombre) == vistas.end()) {
      faltan += (faltan.empty() ? "" : ", ") + o.nombre;
    }
  }
  if (!faltan.empty()) rechazar("faltan las opciones: " + faltan);
  for (const auto& g : c.grupos) {
    if (!g.requerido) continue;
    const bool alguna = std::any_of(g.opciones.begin(), g.opciones.end(), [&](const std::string& n) {
      return std::find(vistas.begin(), vistas.end(), n) != vistas.end();
    });
    if (!alguna) {
      std::string lista;
      for (const auto& n : g.opciones) lista += (lista.empty() ? "" : " ") + n;
      rechazar("hace falta una de las opciones: " + lista);
    }
  }
  // Runs last, so the command's check sees complete, converted fields; a message it returns
  // becomes a rejection like the others.
  if (c.comprobar) {
    if (auto mensaje = c.comprobar(r)) rechazar(*mensaje);
  }
  return r;
}

}  // namespace

}  // namespace ruvo
