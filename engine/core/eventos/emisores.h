// The simple emitters of the event contract: detail text, camera, table, clip, notice, warning,
// result, and `fin`, which writes the last line of the run and closes the channel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "herramientas/json.h"

namespace eventos {

// The five clip states, in their order of declaration.
inline constexpr const char* ESTADOS_CLIP[] = {"cola", "analizando", "provisorio", "listo", "falta"};

// Sets the detail text carried by the next "progreso" (when not empty) and by every "latido".
void detalle(std::string texto);
std::string detalle_actual();

void camara(std::string_view nombre, long long hecho, long long total);
void mesa(long long rev);
// Throws std::invalid_argument("estado de clip inválido: <estado>") for a state outside the five.
void clip(long long a, std::string_view estado, std::optional<double> pct = std::nullopt);
// "aviso" with codigo first, then `campos` in their order.
void aviso(std::string_view codigo, const herramientas::Json& campos = herramientas::Json::object());
// The catalogue message of `codigo` (std::out_of_range when it is not in the catalogue).
void advertencia(std::string_view codigo, std::optional<std::string> archivo = std::nullopt);
void resultado(const herramientas::Json& campos = herramientas::Json::object());
// Writes "fin" and makes the channel inactive under one hold of the lock; nothing after it.
void fin(std::string_view estado);
// The fields of the `fin` event of `estado`, as `fin` writes them.
herramientas::Json campos_fin(std::string_view estado);

}  // namespace eventos
