/*
 * Decides from stored scene data which videos skip speech transcription and marks their rows in
 * place. One acceptable scene is enough to keep a video, and rows that already hold a
 * transcription value are left alone.
 */
#include "ostrival/transcripcion_omitir.h"

#include <set>
#include <stdexcept>
#include <string>

#include "filas/plan.h"
#include "config/tablas.h"
#include "ostrival/analisis_estado.h"

namespace ostrival {

namespace {

// Truthiness in the Python manner: null, false, 0, "" and empty containers all mean not yet
// transcribed.
bool falso(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_string()) return v.get<std::string>().empty();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}

}  // namespace

void _mark_unusable_videos(Json& footage_analysis, std::optional<bool> discurso_oscuro) {
  std::set<std::string> descartable = config::QUALITY_DISCARD();
  const bool oscuro = discurso_oscuro.value_or(config::CRITERIO().value("discurso_oscuro", true));
  // Erased from a local copy, so the configured set is untouched. A dark scene can still be
  // discarded for its motion.
  if (oscuro) descartable.erase("too_dark");
  long long marked = 0;
  for (auto& [ruta, fila] : footage_analysis.items()) {
    if (!fila.is_object()) throw std::invalid_argument("fila de análisis no válida: " + ruta);
    const filas::Metraje m(fila);
    if (!m.es_video()) continue;
    if (fila.contains("transcribed") && !falso(fila["transcribed"])) continue;
    const Json escenas = m.tiene_escenas() ? m.escenas_guardadas() : Json::array();
    if (!escenas.is_array()) throw std::invalid_argument("escenas no válidas: " + ruta);
    // Without this, a video with no scenes would leave todas true and be marked on no evidence.
    if (escenas.empty()) continue;
    bool todas = true;
    for (const auto& e : escenas) {
      if (!e.is_object()) throw std::invalid_argument("escena no válida: " + ruta);
      const std::string q = filas::Escena(e).calidad().value_or("");
      const double mov = e.contains("motion_score") && !e["motion_score"].is_null() ? e["motion_score"].get<double>() : 0.0;
      // A scene of acceptable quality keeps the video at motion 64.9 but not at 65.0; missing
      // motion counts as 0.
      if (!descartable.count(q) && mov < MOVIMIENTO_SIN_DISCURSO) {
        todas = false;
        break;
      }
    }
    if (todas) {
      fila["transcribed"] = "skipped_low_quality";
      ++marked;
    }
  }
  if (marked > 0) tprint("[transcription] " + std::to_string(marked) + " video(s) 100% descartables — Whisper omitido");
}

}  // namespace ostrival
