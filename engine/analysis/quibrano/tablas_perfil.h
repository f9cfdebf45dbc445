// Identity of a video file in every clip-measure cache, the window key, and the process-wide
// profile table, fine set and changed flag (one lock over the three; records are shared, never
// copied, never changed).
#pragma once

#include <compare>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quibrano/medidas.h"

namespace quibrano {

// "<name>|<mtime s>|<size>|r<rotation>", or "<name>|r<rotation>" when the file cannot be stat-ed.
std::string wp_file_key(const std::string& video_file);

// (file key, start, end), both bounds rounded to 2 places when made by `clave_ventana`.
struct ClaveVentana {
  std::string archivo;
  double inicio = 0.0;
  double fin = 0.0;
  auto operator<=>(const ClaveVentana&) const = default;
};
ClaveVentana clave_ventana(const std::string& video_file, double start, double end);

// The profile table `_wp_cache`: nullptr when `k` is absent.
PerfilPtr wp_cache_buscar(const ClaveVentana& k);
// Stores `p` under `k` (a key already there keeps its place in the order); `medido` sets the
// changed flag `_wp_disk_dirty`.
void wp_cache_guardar(const ClaveVentana& k, PerfilPtr p, bool medido);
// Adds `k` to the fine set `_wp_fina`.
void _wp_fina_anotar(const ClaveVentana& k);
bool _wp_disk_dirty();

// Table entries in the order they entered, and the fine set, taken in one step.
struct InstantaneaPerfiles {
  std::vector<std::pair<ClaveVentana, PerfilPtr>> perfiles;
  std::set<ClaveVentana> fina;
};
InstantaneaPerfiles wp_instantanea();

// Back to the state at load (tests).
void wp_reiniciar();

}  // namespace quibrano
