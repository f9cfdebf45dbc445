// Warnings of the clip measures, on the engine's log under the logger name "quibrano".
#pragma once

#include <functional>
#include <string>

namespace quibrano {

void advertir(const std::string& texto);
// Where warnings go (tests); an empty function puts back the engine's log (standard error).
void _fijar_avisos(std::function<void(const std::string&)> destino);

}  // namespace quibrano
