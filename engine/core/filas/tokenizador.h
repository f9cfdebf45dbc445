// A speech model's tokenizer.json: the keys that share their text with the rows' keys.
#pragma once

namespace filas::tokenizador {

// The model's kind (`BPE`).
inline constexpr const char kTipo[] = "type";

}  // namespace filas::tokenizador
