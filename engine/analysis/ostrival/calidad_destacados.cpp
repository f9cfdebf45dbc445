/*
 * Derives steady stretches and camera-handling zones from a scene's motion timeline with plain
 * thresholds, and packs these rules as the default operations of a run. Both scans take the
 * samples in the order given and rely on ascending times. A caller's own operations pass through
 * destacados(), which fills the gaps, so each member can then be called without a check.
 */
#include "ostrival/calidad_destacados.h"

#include <algorithm>

#include "filas/segmentos.h"
#include "ostrival/analisis_archivos.h"

namespace ostrival {

// A run opens at the first sample at or under the threshold and closes at the first one above it,
// whose time becomes its end. Runs shorter than MIN_STABLE_DURATION are dropped: calm from 3.0 s
// until a sample of 40 at 5.0 s lasts 2.0 s and gives nothing.
Json extract_stable_segments(const LineaMovimiento& motion, double start_sec, double end_sec) {
  Json r = Json::array();
  bool abierto = false;
  double inicio = 0, suma = 0;
  long long n = 0;
  auto cerrar = [&](double fin_t, bool al_final) {
    const double largo = (al_final ? end_sec : fin_t) - inicio;
    if (largo >= MIN_STABLE_DURATION) {
      // The length is tested before the ends are clipped to the scene. n is at least 1 here, since
      // the sample that opens a run is also counted.
      r.push_back({{filas::segmentos::kInicio, redondear(std::max(start_sec, inicio), 3)},
                   {filas::segmentos::kFin, redondear(al_final ? end_sec : std::min(end_sec, fin_t), 3)},
                   {"avg_motion", redondear(suma / static_cast<double>(n), 1)}});
    }
    abierto = false;
  };
  for (const auto& [t, m] : motion) {
    if (m <= STABLE_FRAME_THRESHOLD) {
      if (!abierto) {
        abierto = true;
        inicio = t;
        suma = 0;
        n = 0;
      }
      suma += m;
      ++n;
    } else if (abierto) {
      cerrar(t, false);
    }
  }
  if (abierto) cerrar(end_sec, true);
  return r;
}

// Looks for jumps between neighbouring samples, from below LOW to above HIGH or back, and puts the
// wide guard on the shaky side. Motion 5 at 10.0 s and 70 at 10.3 s gives the zone 9.5 to 11.8 s.
Zonas detect_camera_handling_zones(const LineaMovimiento& motion) {
  Zonas z;
  for (size_t i = 1; i < motion.size(); ++i) {
    const auto [t0, m0] = motion[i - 1];
    const auto [t1, m1] = motion[i];
    if (t1 - t0 > 0.6) continue;
    if (m0 < CAMERA_HANDLING_LOW && m1 > CAMERA_HANDLING_HIGH) z.push_back({t0 - 0.5, t1 + CAMERA_HANDLING_GUARD});
    else if (m0 > CAMERA_HANDLING_HIGH && m1 < CAMERA_HANDLING_LOW) z.push_back({t0 - CAMERA_HANDLING_GUARD, t1 + 0.5});
  }
  // The merge compares only with the last zone kept, so the zones must come in order of start.
  // Zones that touch are joined too.
  std::sort(z.begin(), z.end());
  Zonas juntas;
  for (const auto& x : z) {
    if (!juntas.empty() && x.first <= juntas.back().second) juntas.back().second = std::max(juntas.back().second, x.second);
    else juntas.push_back(x);
  }
  return juntas;
}

Destacados destacados_por_defecto() {
  Destacados d;
  d.segmentos_estables = extract_stable_segments;
  d.zonas_manejo = detect_camera_handling_zones;
  d.regiones = [](const std::vector<MuestraCuadro>&, double, double, const Zonas&, const Json&, Json*) {
    return Json::array();
  };
  return d;
}

Destacados destacados(Destacados d) {
  const Destacados base = destacados_por_defecto();
  if (!d.segmentos_estables) d.segmentos_estables = base.segmentos_estables;
  if (!d.zonas_manejo) d.zonas_manejo = base.zonas_manejo;
  if (!d.regiones) d.regiones = base.regiones;
  return d;
}

}  // namespace ostrival
