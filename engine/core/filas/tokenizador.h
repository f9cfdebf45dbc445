// A speech model's tokenizer.json: the keys that share their text with the rows' keys.
#pragma once

#include <string>

#include "herramientas/json.h"

namespace filas::tokenizador {

// The model's kind (`BPE`).
inline constexpr const char kTipo[] = "type";

// The kind of the tokenizer's model object, `BPE` when missing; the JSON type_error when it is not
// a text (a null one included) or the model is not an object (as `value` does).
inline std::string tipo_modelo(const herramientas::Json& modelo) { return modelo.value(kTipo, std::string("BPE")); }

}  // namespace filas::tokenizador
