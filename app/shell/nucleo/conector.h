// The editing host's connector: installed by the host's installer agent from the package in the
// resources, once per application version; a marker file "conector-<version>" in the
// application data folder records each success. On Linux there is no agent unless one is named.
#pragma once

#include <filesystem>
#include <optional>

namespace quelmora {

struct LugaresConector {
  std::optional<std::filesystem::path> recursos;
  std::optional<std::filesystem::path> datos;                 // the application data folder
  std::optional<std::filesystem::path> agente;                // the installer agent, when there is one
};

// One attempt; silent on every failure.
void install_connector(const LugaresConector& l);

// Whether a marker of any version is in the data folder.
bool conector_instalado(const std::optional<std::filesystem::path>& datos);

}  // namespace quelmora
