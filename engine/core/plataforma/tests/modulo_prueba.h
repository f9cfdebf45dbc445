// The entries of the small module the loader's tests load (libplataforma_modulo_prueba.so).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace modulo_prueba {

inline constexpr const char* kModulo = "plataforma_modulo_prueba";

using FirmaSumar = int(int a, int b);
// Throws std::invalid_argument naming `motivo`.
using FirmaFallar = void(const std::string& motivo);
// How many times the module's installer has run in this process.
using FirmaInstalaciones = int();
// A model loader: a new text holding the folder's name; throws std::runtime_error("roto") when
// the folder holds a file named so.
using FirmaCargarModelo = std::shared_ptr<std::string>(const std::filesystem::path& carpeta);

}  // namespace modulo_prueba
