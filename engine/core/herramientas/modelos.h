// Where a Whisper model named by the user is read from (the tools' model check and the speech
// recogniser share the rule).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace herramientas {

// `modelo` itself when it is written as a path (it holds a separator or starts with "."), else
// <runtime>/modelos/whisper-<modelo>, the runtime folder being $QUELMORA_BASE or, unset, the
// folder of the running program (where the application's runtime keeps the engine): a bare name
// is never looked up in the working folder. None for an empty name, or when neither folder is
// known.
std::optional<std::filesystem::path> carpeta_whisper(const std::string& modelo);

// The files a Whisper model folder must hold (config.json, model.safetensors, and tokenizer.json
// or vocab.json with merges.txt): the first one missing, or none when all are there.
std::optional<std::filesystem::path> falta_en_whisper(const std::filesystem::path& carpeta);

}  // namespace herramientas
