// The per-project technical log: everything the engine and its children write on descriptors 1
// and 2 is copied, byte for byte, into <proyecto>/registros/<stamp>-<comando>.log (created with its
// first byte) while it still reaches the shell's standard error. The folder is pruned before each
// new log: recent files within a budget of count, age and bytes, and always the logs support needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ruvo {

namespace fs = std::filesystem;

inline constexpr int REGISTROS_RECIENTES = 30;
inline constexpr int REGISTROS_DIAS = 14;
inline constexpr int REGISTROS_MAX = 40;
inline constexpr std::int64_t REGISTROS_BYTES = 5242880;
inline constexpr int INFORME_REGISTROS = 2;
inline constexpr std::int64_t INFORME_BYTES = 120000;

// Opens the project log for `comando` when `dir` names a folder holding proyecto.json (nothing
// otherwise, and nothing is created). Pruning failures are ignored; failing to create
// `registros`, the pipe or the descriptor copies throws.
void _registro(const std::optional<std::string>& dir, const std::string& comando);

// <proyecto>/registros/<stamp>-<comando>: the log's path without ".log", once a log is open.
std::optional<fs::path> registro_base();

// Prunes the folder `carpeta` (registros/). Throws std::filesystem::filesystem_error when the
// folder cannot be listed.
void _podar_registros(const fs::path& carpeta);

// The command word a log or timing file name carries.
std::string comando_de_registro(const std::string& nombre);

// Lets what is already written on descriptors 1 and 2 reach the log: returns as soon as the pipe
// is empty with the copier between chunks, or closed, and at most 2 s after it started. Does
// nothing without a log. Run at exit and before the frame ends the process itself.
void vaciar_registro() noexcept;

}  // namespace ruvo
