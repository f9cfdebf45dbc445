// Audio refinement of doubtful clips: each is compared by the loudness of its first minute with
// one certain clip (the anchor) of every session, and placed in or confirmed in the best match.
#include <unordered_map>

#include "kastovin/interno.h"

namespace kastovin {

using namespace interno;

namespace {

constexpr int TASA = 16000;
constexpr double VENTANA_S = 10.0;

}  // namespace

// Works in place on the entries of `assignments`: a clip with a good enough match gets a new
// session, confidence and signal, and the others stay uncertain for the caller to report. Without
// both sync services, or with fewer than two sessions to compare, nothing changes.
void _refine_with_audio(Asignaciones& assignments, const Clips& video_clips, const std::vector<std::string>& uncertain_clips,
                        const ServiciosSesiones& servicios) {
  const ServiciosSync& sync = servicios.sync;
  if (!sync.extract_audio || !sync.rms_correlate) {
    registrar(servicios.registro, Nivel::debug, "[session] sync unavailable \xe2\x80\x94 skipping audio refinement");
    return;
  }
  // Anchor of a session: its first certain clip, sessions in order of first appearance.
  std::vector<std::pair<long long, std::string>> anclas;
  for (const auto& [ruta, a] : assignments) {
    if (a.uncertain) continue;
    const long long s = a.session_index.get<long long>();
    bool tiene = false;
    for (const auto& [t, _] : anclas) tiene = tiene || t == s;
    if (!tiene) anclas.emplace_back(s, ruta);
  }
  if (anclas.size() < 2) return;

  auto sonido = [&](const std::string& ruta) {
    return sync.extract_audio({ruta}, static_cast<double>(AUDIO_SESSION_DETECT_DURATION_S), TASA);
  };
  // A session whose anchor gives no sound drops out of the comparison; the rest go on as long as
  // two remain. The list is complete before any clip is placed, so a clip placed below never
  // becomes an anchor and the order of the uncertain clips does not affect the matches.
  std::vector<std::pair<long long, Muestras>> sonidos;
  for (const auto& [s, ruta] : anclas) {
    auto m = sonido(ruta);
    if (m && !m->empty()) sonidos.emplace_back(s, std::move(*m));
  }
  if (sonidos.size() < 2) return;

  std::unordered_map<std::string, std::size_t> posicion;
  // Each uncertain clip must have an entry in `assignments`, or the `at` below throws.
  for (std::size_t i = 0; i < assignments.size(); ++i) posicion.emplace(assignments[i].first, i);
  for (const auto& ruta : uncertain_clips) {
    const auto m = sonido(ruta);
    if (!m || m->empty()) continue;
    std::optional<long long> mejor;
    // Starting at 0.0 with a strict comparison means a zero or negative score never wins, and a
    // tie keeps the session met first.
    double mejor_puntaje = 0.0;
    for (const auto& [s, ref] : sonidos) {
      const double puntaje = sync.rms_correlate(ref, *m, TASA, VENTANA_S).second;
      if (puntaje > mejor_puntaje) {
        mejor_puntaje = puntaje;
        mejor = s;
      }
    }
    if (!mejor || mejor_puntaje < SESSION_CONFIDENCE_WARN) continue;
    Asignacion& a = assignments[posicion.at(ruta)].second;
    // Read before the overwrite, so that a clip merely confirmed in its session is told apart from
    // one that moved; only a move is logged.
    const long long antes = a.session_index.get<long long>();
    a.session_index = *mejor;
    a.confidence = redondear(mejor_puntaje, 3);
    // Clearing the flag is what keeps detect_sessions from warning about this clip afterwards.
    a.uncertain = false;
    a.signals.push_back("audio(\xe2\x86\x92" + std::to_string(*mejor) + ",conf=" + dos_decimales(mejor_puntaje) + ")");
    if (antes != *mejor) {
      registrar(servicios.registro, Nivel::info, "[session] Audio refined " + nombre(ruta) + ": session_" + std::to_string(antes) +
                                 "\xe2\x86\x92session_" + std::to_string(*mejor) + " (conf=" + dos_decimales(mejor_puntaje) + ")");
    }
  }
}

}  // namespace kastovin
