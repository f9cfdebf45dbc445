// Where a Whisper model named by the user is read from (the tools' model check and the speech
// recogniser share the rule).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace herramientas {

// `modelo` itself when it is written as a path (it holds a separator or starts with "."), else
// $QUELMORA_BASE/modelos/whisper-<modelo>: a bare name is never looked up in the working folder.
// None for an empty name, or a bare name without QUELMORA_BASE.
std::optional<std::filesystem::path> carpeta_whisper(const std::string& modelo);

}  // namespace herramientas
