// Module `solo`: cameras and microphone audio made of loose dropped files. Per folder it holds
// the set of chosen files, and every listing of a camera or audio folder passes through it, so a
// loose-file source never yields the rest of its folder (subfolders included). Both the cameras'
// chosen files and the recorder folder's are values read from the manifest (or a command's list)
// and handed to whoever lists those folders. Nothing is written to disk.
#pragma once

#include <filesystem>
#include <map>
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

// The loose-file cameras of one project: per resolved camera folder, its chosen files (resolved
// path texts). Empty: no camera is made of loose files.
struct CamarasSueltas {
  std::map<fs::path, std::unordered_set<std::string>> carpetas;
  bool empty() const { return carpetas.empty(); }
};

// The loose-file cameras of a manifest-shaped camera list: every camera whose `archivos` is a
// non-empty list; two cameras of one folder add their files together. Throws
// std::invalid_argument when `camaras` is not a list of objects, a camera with files has no
// usable `carpeta` or a file entry is not a text.
CamarasSueltas camaras_sueltas(const Json& camaras);

// The entries of `archivos` (the listing of `carpeta`, in the caller's order and form) whose
// resolved path is chosen in a camera folder of `camaras` that is `carpeta` or lies above it;
// `archivos` unchanged when no such folder covers `carpeta`.
std::vector<fs::path> filtrar(const CamarasSueltas& camaras, const fs::path& carpeta, const std::vector<fs::path>& archivos);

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
