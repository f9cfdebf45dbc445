// Loose-file cameras: a camera made of files the user dropped one by one lists only those files,
// never the rest of its folder. The registry is filled from the project manifest's cameras when a
// project is read (the program hands `registrar_solo` to the project's services at start-up).
#pragma once

#include <filesystem>
#include <vector>

#include "herramientas/json.h"

namespace ostrival {

// Replaces the registry with `lista`: entries {carpeta, archivos}; an entry without files (or with
// an unusable field) registers nothing. Paths are resolved (absolute, links followed).
void registrar_solo(const herramientas::Json& lista);
// Forgets every registered camera.
void olvidar_solo();

// `archivos` itself when no registered folder equals or contains `carpeta`; else the items of
// `archivos`, in order, whose resolved path is among the files of those folders.
std::vector<std::filesystem::path> filtrar_solo(const std::filesystem::path& carpeta,
                                                const std::vector<std::filesystem::path>& archivos);

}  // namespace ostrival
