// The closing summary of an analysis run: files, scenes, highlight regions, the quality labels
// by count and the recording-time diagnostics.
#include <algorithm>

#include "ostrival/analisis_run.h"
#include "ostrival/tiempos_diagnostico.h"

#include "filas/plan.h"

namespace ostrival {

// Walks the rows once, adding up scenes, labels and highlights, then prints. The scene total comes
// from each row's scene_count, while the labels are counted from the scene lists, so the two can
// differ when a row has one without the other. Rows that are not objects add nothing to those sums
// but still count as processed files.
void resumen(const Json& footage_analysis, bool verbose) {
  const std::string regla(60, '=');
  tprint("");
  tprint(regla);
  tprint("ANALYSIS SUMMARY");
  tprint(regla);
  long long total = 0, destacados = 0;
  std::vector<std::pair<std::string, long long>> cuentas;
  for (const auto& [_, fila] : footage_analysis.items()) {
    if (!fila.is_object()) continue;
    if (fila.contains("scene_count") && fila["scene_count"].is_number()) total += fila["scene_count"].get<long long>();
    const Json& escenas = filas::Metraje(fila).escenas();
    if (!escenas.is_array()) continue;
    for (const auto& e : escenas) {
      const std::string q = filas::Escena(e).calidad().value_or("unknown");
      // A list searched in order, not a map, so labels keep the order they first appeared in; the
      // stable sort below then leaves equal counts in that order.
      auto it = std::find_if(cuentas.begin(), cuentas.end(), [&](const auto& c) { return c.first == q; });
      if (it == cuentas.end()) {
        cuentas.emplace_back(q, 1);
      } else {
        ++it->second;
      }
      if (e.is_object() && e.contains("highlight_regions") && e["highlight_regions"].is_array())
        destacados += static_cast<long long>(e["highlight_regions"].size());
    }
  }
  tprint("Files processed: " + std::to_string(footage_analysis.size()));
  tprint("Total scenes:    " + std::to_string(total));
  tprint("Highlight regions detected: " + std::to_string(destacados));
  tprint("");
  tprint("Quality breakdown:");
  std::stable_sort(cuentas.begin(), cuentas.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [q, n] : cuentas) tprint("  " + a_la_izquierda(q, 20) + " " + std::to_string(n));
  _print_timestamp_diagnostics(footage_analysis, verbose);
  tprint(regla);
  tprint("");
}

}  // namespace ostrival
