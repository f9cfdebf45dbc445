// The user's colour labels in the saved Premiere project, brought back as review marks: each label
// index means one thing here (bad, trim the edges, too short), is matched to an analysed video file
// and appended once to `clip_labels.json` in the output folder. Reads the project and
// footage_analysis.json; writes only clip_labels.json, atomically, and never over one it cannot read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "marnepo/grafo.h"
#include "marnepo/marnepo.h"

namespace tisbrande {

namespace fs = std::filesystem;

using marnepo::TICKS;
inline constexpr int AZUL_DEFAULT = 1;
inline constexpr int AMARILLO_PROG = 15;
inline const std::map<int, std::string> SIGNIFICADO = {{9, "bad"}, {11, "trim_edges"}, {14, "too_short"}};
inline const std::map<int, std::string> OTRAS = {{0, "fusionar"}};
inline constexpr const char* ARCHIVO = "clip_labels.json";
inline constexpr const char* PREFIJO = "BE.Prefs.LabelColors.";

struct Marca {
  std::string nombre;
  int indice = 0;
  double start = 0.0, end = 0.0;
  bool operator==(const Marca&) const = default;
};

// The project's object index; the graph reader builds it once, in document order.
inline const auto& _resolver(const marnepo::Grafo& g) { return g.byid; }

// The labelled video clips of the project, any index but 1 and 15, in document order. A clip whose
// points are not a span (not finite numbers, a negative start, an end not after its start or past
// any recording) is left out with a line on the console; the others are kept.
std::vector<Marca> leer_marcas(const fs::path& prproj, const marnepo::Limites& limites = {});

// Reads the marks of `prproj` (none: the saved project `find_project` gives) into clip_labels.json;
// the number of entries added. An unreadable clip_labels.json throws proyecto_danado and is left
// as it is.
long long importar_marcas(const fs::path& data_folder, const std::optional<fs::path>& prproj = std::nullopt);

}  // namespace tisbrande
