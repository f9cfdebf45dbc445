// The JSON the shell and the page exchange, in the engine's escape form: a byte of a name that is
// not UTF-8 travels as the lone surrogate escape \udcXX (U+DC00 + the byte) both ways, so a path
// with such bytes reaches the engine, and comes back to the page, byte for byte.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quelmora {

// The value of `texto`; a discarded value when it is not JSON.
nlohmann::json json_de_pagina(std::string_view texto);

// The text of `valor` for the page, its bytes that are not UTF-8 as \udcXX escapes.
std::string json_para_pagina(const nlohmann::json& valor);

}  // namespace quelmora
