// Typed language lists ("español, hebreo") turned into catalogue codes, with every unrecognised
// part returned instead of guessed; and the choice between the language the recogniser detected
// and the languages the user declared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "idiomas/catalogo.h"

namespace idiomas {

// Comma, semicolon, slash, line feed, tab and vertical bar.
inline constexpr std::string_view SEPARADORES = ",;/\n\t|";
inline constexpr double CONFIANZA_PARA_IGNORAR_LA_LISTA = 0.85;

struct ListaInterpretada {
  std::vector<std::string> codigos;  // each once, in order first met
  std::vector<std::string> raros;    // unrecognised parts as typed (trimmed), repeats kept
};

ListaInterpretada interpretar(std::optional<std::string_view> texto, std::string_view ui = UI_POR_DEFECTO);

struct Eleccion {
  std::string codigo;
  std::string razon;  // "detectado", "detectado con confianza 0.90" or "de tu lista"
};

using Probabilidades = std::vector<std::pair<std::string, double>>;

Eleccion elegir_idioma(const std::string& detectado, std::optional<double> probabilidad,
                       const std::optional<Probabilidades>& todas, const std::vector<std::string>& permitidos = {},
                       double vara = CONFIANZA_PARA_IGNORAR_LA_LISTA);

}  // namespace idiomas
