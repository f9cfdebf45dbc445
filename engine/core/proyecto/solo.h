// Module `solo`: cameras and microphone audio made of loose dropped files. Per folder it holds
// the set of chosen files, and every listing of a camera or audio folder passes through it, so a
// loose-file source never yields the rest of its folder (subfolders included). The cameras are a
// registry per process, filled from the manifest by each engine process; the recorder folder's
// chosen files are a value read from the manifest and handed to whoever lists that folder.
// Nothing is written to disk.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "herramientas/json.h"

namespace solo {

using herramientas::Json;
namespace fs = std::filesystem;

// Absolute, links followed, "." and ".." removed; a part that does not exist stays as written.
// Never fails.
fs::path resolver(const fs::path& ruta);

// The set of resolved path texts of a file list (a JSON list of texts). Throws
// std::invalid_argument for an entry that is not a text.
std::unordered_set<std::string> _lista(const Json& archivos);

// Registers every camera of a manifest-shaped list whose `archivos` is a non-empty list; the
// folder's set is replaced whole. Throws std::invalid_argument when `camaras` is not a list of
// objects or a camera with files has no usable `carpeta` (earlier cameras stay registered).
void registrar(const Json& camaras);
// Empties the camera registry.
void olvidar();

// The entries of `archivos` (the listing of `carpeta`, in the caller's order and form) whose
// resolved path is registered for `carpeta` or a registered folder above it; `archivos`
// unchanged when no registered folder covers `carpeta`.
std::vector<fs::path> filtrar(const fs::path& carpeta, const std::vector<fs::path>& archivos);
std::vector<std::string> filtrar(const fs::path& carpeta, const std::vector<std::string>& archivos);

// The files chosen in one loose-file folder. No folder: nothing chosen, every file counts.
struct Elegidos {
  fs::path carpeta;                          // resolved
  std::unordered_set<std::string> archivos;  // resolved path texts
};

// The manifest's recorder folder (`audio`) with its chosen files (`audio_archivos`); empty when
// either is absent or empty. Throws std::invalid_argument for a list that is not one of texts.
Elegidos audio_elegido(const Json& manifiesto);

// The entries of `archivos` (the listing of `carpeta`, in the caller's order and form) whose
// resolved path is in `elegidos`, when its folder is `carpeta` or a folder above it; `archivos`
// unchanged otherwise.
std::vector<fs::path> filtrar(const Elegidos& elegidos, const fs::path& carpeta, const std::vector<fs::path>& archivos);

}  // namespace solo
