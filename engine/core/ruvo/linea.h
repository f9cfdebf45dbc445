// The engine's command line: each command word declares its options once (kind, default,
// required, repeatable, choices, help text) and that declaration drives the parser, the --help
// text and the error for a bad value. The parser gives the options record the handler receives.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "herramientas/json.h"

namespace ruvo {

using herramientas::Json;

enum class Valor { texto, entero, numero, interruptor, auto_o_entero };

struct Opcion {
  std::string nombre;          // "--proyecto"; a positional argument has no dashes ("carpetas")
  Valor valor = Valor::texto;
  Json defecto = nullptr;      // value when absent (switches: false)
  bool requerida = false;
  bool repetible = false;      // collects every occurrence (positional: one or more)
  std::vector<std::string> elecciones;  // allowed values, when limited
  std::string muestra;         // how the value is shown in help ("RUTA"); default: field in capitals
  std::string ayuda;
};

// Options of which at most one may be given; `requerido`: exactly one.
struct Grupo {
  std::vector<std::string> opciones;
  bool requerido = false;
};

// The parsed options record: the word and one field per option of the word.
struct Opciones {
  std::string comando;
  Json campos = Json::object();

  // The field's value; null when absent without default or when the word has no such option.
  const Json& valor(std::string_view campo) const;
  std::optional<std::string> texto(std::string_view campo) const;
  std::optional<long long> entero(std::string_view campo) const;
  std::optional<double> numero(std::string_view campo) const;
  bool interruptor(std::string_view campo) const;
  // A repeatable option's values; empty when it was not given.
  std::vector<std::string> lista(std::string_view campo) const;
};

using Manejador = std::function<void(const Opciones&)>;

// One command word: its options, groups, extra check after parsing, and its handler.
struct Comando {
  std::string palabra;
  std::vector<Opcion> opciones;
  std::vector<Grupo> grupos;
  Manejador manejador;
  // Consistency check after parsing: a message rejects the command line.
  std::function<std::optional<std::string>(const Opciones&)> comprobar;
};

// A command line that ends the process before the command: `estado` 2 for a rejection, 0 for a
// help request; `texto` goes to standard error.
class LineaTerminada : public std::exception {
 public:
  LineaTerminada(int estado, std::string texto) : estado_(estado), texto_(std::move(texto)) {}
  int estado() const noexcept { return estado_; }
  const std::string& texto() const noexcept { return texto_; }
  const char* what() const noexcept override { return texto_.c_str(); }

 private:
  int estado_;
  std::string texto_;
};

// Field name of an option: without leading dashes, "-" -> "_".
std::string campo_de(std::string_view nombre);

// Parses the arguments after the program name against `comandos` (listed in help in the order of
// `orden`). Throws LineaTerminada.
Opciones analizar_linea(const std::vector<std::string>& args, const std::vector<const Comando*>& comandos);

// Usage and help texts.
std::string uso_general(const std::vector<const Comando*>& comandos);
std::string uso_de(const Comando& c);
std::string ayuda_de(const Comando& c);

}  // namespace ruvo
