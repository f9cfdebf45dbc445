/*
 * Parses the arguments and then answers one request: help, the catalogue or an interpreted list,
 * in that order of precedence. linea_idiomas classifies each word with parece_opcion and resolves
 * it through buscar, both reading the same option table, and gathers switches, values and stray
 * words before it prints a result. Results go to `salida` with status 0; a rejected command line
 * goes through fallar to `error` with status 2. The functions here keep no state between calls.
 */
#include "idiomas/linea.h"

#include <map>
#include <optional>
#include <string_view>

#include "herramientas/json.h"
#include "idiomas/catalogo.h"
#include "idiomas/listas.h"

namespace idiomas {

namespace {

constexpr const char* kPrograma = "idiomas";
constexpr const char* kDescripcion = "Catálogo de idiomas del evento";

struct Opcion {
  const char* nombre;     // long form
  const char* valor;      // value name, nullptr for a switch
  const char* ayuda;
};

// Declared once: parsing, usage and help read this table.
const Opcion kOpciones[] = {
    {"--help", nullptr, "mostrar esta ayuda y salir"},
    {"--ui", "UI", "Idioma de la aplicación"},
    {"--catalogo", nullptr, "Lista para mostrar"},
    {"--interpretar", "TEXTO", "Lo que escribió el usuario"},
};

// The loop skips --help because the fixed "[-h]" already stands for it. Switches show no value
// name, so the line begins "usage: idiomas [-h] [--ui UI] [--catalogo]".
std::string uso() {
  std::string s = "usage: ";
  s += kPrograma;
  s += " [-h]";
  for (const Opcion& o : kOpciones) {
    if (std::string_view(o.nombre) == "--help") continue;
    s += std::string(" [") + o.nombre + (o.valor ? std::string(" ") + o.valor : "") + "]";
  }
  return s + "\n";
}

std::string ayuda() {
  std::string s = uso() + "\n" + kDescripcion + "\n\noptions:\n";
  for (const Opcion& o : kOpciones) {
    std::string izquierda = std::string_view(o.nombre) == "--help" ? "-h, --help" : o.nombre;
    if (o.valor) izquierda += std::string(" ") + o.valor;
    // Lines up the help texts: "--interpretar TEXTO" has 19 characters and gets 2 blanks, exactly
    // 21, while "--ui UI" is padded from 7. A longer entry would keep its 2 blanks and push its
    // own text out of the column.
    izquierda.resize(std::max<size_t>(izquierda.size() + 2, 21), ' ');
    s += "  " + izquierda + o.ayuda + "\n";
  }
  return s;
}

int fallar(std::ostream& error, const std::string& mensaje) {
  error << uso() << kPrograma << ": error: " << mensaje << "\n" << std::flush;
  return 2;
}

// The option named by `palabra` (full name or an unambiguous prefix of one).
const Opcion* buscar(std::string_view palabra, std::string& problema) {
  // "-h" has no entry of its own, so --help must stay first in the table.
  if (palabra == "-h") return &kOpciones[0];
  std::vector<const Opcion*> candidatas;
  for (const Opcion& o : kOpciones) {
    if (palabra == o.nombre) return &o;
    // The size test keeps out "--", which begins each name in the table and has to stay free to
    // mark the end of the options. "--interp" passes it and finds one candidate.
    if (palabra.size() > 2 && std::string_view(o.nombre).rfind(palabra, 0) == 0) candidatas.push_back(&o);
  }
  if (candidatas.size() == 1) return candidatas.front();
  if (candidatas.size() > 1) {
    problema = "ambiguous option: " + std::string(palabra) + " could match";
    for (size_t i = 0; i < candidatas.size(); ++i) problema += (i ? ", " : " ") + std::string(candidatas[i]->nombre);
  }
  // Null has two meanings, told apart by `problema`: filled in for an ambiguous prefix, untouched
  // for an unknown word.
  return nullptr;
}

// Whether `s` is read as an option word, the way the usual parsers decide: a known option (also
// before "=" or as an unambiguous prefix) is one; otherwise "-" alone, negative numbers and texts
// holding a blank are values, and anything else starting with "-" is an (unknown) option.
bool parece_opcion(std::string_view s) {
  if (s.size() < 2 || s.front() != '-') return false;
  std::string problema;
  if (buscar(s.substr(0, s.find('=')), problema) != nullptr || !problema.empty()) return true;
  // Comes after the test for known names, so "--ui=a b" is still an option while "-a b" is a
  // value.
  if (s.find(' ') != std::string_view::npos) return false;
  bool digito = false, punto = false;
  for (char c : s.substr(1)) {
    if (c >= '0' && c <= '9') {
      digito = true;
    } else if (c == '.' && !punto) {
      punto = true;
    } else {
      return true;
    }
  }
  // "-1" and "-.5" get here with a digit and are values; "-." has none and counts as an option.
  // "-1.2.3" has already returned true at its second point.
  return !digito;
}

}  // namespace

int linea_idiomas(const std::vector<std::string>& args, std::ostream& salida, std::ostream& error) {
  std::map<std::string, std::string> valores;
  bool catalogo_pedido = false;
  bool ayuda_pedida = false;
  std::vector<std::string> sobrantes;
  bool solo_posicionales = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--" each word is positional, and since no positional is accepted, it is rejected with
    // the other strays.
    if (solo_posicionales || !parece_opcion(a)) {
      sobrantes.push_back(a);
      continue;
    }
    if (a == "--") {
      solo_posicionales = true;
      continue;
    }
    const size_t igual = a.find('=');
    const std::string palabra = a.substr(0, igual);
    std::string problema;
    const Opcion* o = a.rfind("--", 0) == 0 ? buscar(palabra, problema) : buscar(a, problema);
    if (o == nullptr) {
      if (!problema.empty()) return fallar(error, problema);
      sobrantes.push_back(a);
      continue;
    }
    const std::string nombre = o->nombre;
    if (o->valor == nullptr) {
      if (igual != std::string::npos && a.rfind("--", 0) == 0)
        return fallar(error, "argument " + nombre + ": ignored explicit argument '" + a.substr(igual + 1) + "'");
      if (nombre == "--help") ayuda_pedida = true;
      if (nombre == "--catalogo") catalogo_pedido = true;
      // Help ends the scan, so later words go unexamined; a faulty option before it has already
      // returned its error.
      if (ayuda_pedida) break;
      continue;
    }
    if (igual != std::string::npos && a.rfind("--", 0) == 0) {
      // Splits at the first "=", so the value may be empty or hold further "=" signs. A repeated
      // option keeps its last value.
      valores[nombre] = a.substr(igual + 1);
    } else if (i + 1 < args.size() && !parece_opcion(args[i + 1])) {
      // Moves `i` past the value, or the loop would read it again as a word of its own.
      valores[nombre] = args[++i];
    } else {
      return fallar(error, "argument " + nombre + ": expected one argument");
    }
  }
  if (ayuda_pedida) {
    salida << ayuda() << std::flush;
    return 0;
  }
  // Strays wait for the end of the scan, so a faulty option or a help request takes precedence
  // over them even when it comes later.
  if (!sobrantes.empty()) {
    std::string lista;
    for (const std::string& s : sobrantes) lista += (lista.empty() ? "" : " ") + s;
    return fallar(error, "unrecognized arguments: " + lista);
  }

  const std::string ui = valores.count("--ui") ? valores["--ui"] : UI_POR_DEFECTO;
  using herramientas::Json;
  if (catalogo_pedido) {
    Json lista = Json::array();
    for (const auto& [codigo, nombre] : catalogo(ui)) lista.push_back(Json::array({codigo, nombre}));
    salida << herramientas::volcar(Json{{"catalogo", lista}}, herramientas::kFormaUtf8) << "\n" << std::flush;
    return 0;
  }
  if (valores.count("--interpretar")) {
    const ListaInterpretada r = interpretar(valores["--interpretar"], ui);
    Json nombres = Json::array();
    // Runs parallel to r.codigos: the name at position k belongs to the code at position k.
    for (const std::string& c : r.codigos) nombres.push_back(nombre(c, ui));
    Json respuesta = Json::object();
    respuesta["codigos"] = r.codigos;
    respuesta["nombres"] = nombres;
    respuesta["raros"] = r.raros;
    salida << herramientas::volcar(respuesta, herramientas::kFormaUtf8) << "\n" << std::flush;
    return 0;
  }
  // Reached when nothing was requested, for instance with --ui alone: the help is the normal
  // output, but the status is that of a rejected line.
  salida << ayuda() << std::flush;
  return 2;
}

}  // namespace idiomas
