/*
 * Answers window questions about one video file from its measured profile. The picker fetches the
 * profile of the asked span, then lists settled runs, trims the dirty ends or looks for a better
 * window. The selector wraps a copy of that picker for the segment builder and turns no answer
 * into an empty list. Drone spans take another path, from motion samples. The picker keeps a bare
 * pointer to the Ensamblado, which must outlive its copies.
 */
#include "tramonte/refine.h"

#include "filas/plan.h"
#include "herramientas/json.h"

namespace tramonte {

using herramientas::miembro;

std::optional<std::vector<quibrano::Tramo>> Picker::operator()(double start, double end, std::optional<double> dur,
                                                               ModoPick modo) const {
  const quibrano::PerfilPtr prof = ens->window_profile(video, start, end);
  if (!prof || prof->empty()) return std::nullopt;
  if (modo == ModoPick::tramos) return quibrano::clean_runs(*prof, start, end, dur.value_or(0.0));
  if (modo == ModoPick::recorte || !dur) return std::vector<quibrano::Tramo>{quibrano::clean_span(*prof, start, end)};
  // The dirt of the opening dur seconds is the bar: at 1.0 or less nothing is offered, and a
  // picked window must come out strictly lower, so a tie gives none.
  const double base = quibrano::window_dirt(*prof, start, start, *dur);
  if (base <= 1.0) return std::nullopt;
  const auto w = quibrano::pick_window(Json{{filas::kDesde, start}, {filas::kHasta, end}}, *prof, *dur, true);
  if (!w) return std::nullopt;
  if (quibrano::window_dirt(*prof, start, w->first, *dur) < base) return std::vector<quibrano::Tramo>{*w};
  return std::nullopt;
}

Picker _window_picker(const std::string& video_path, const Ensamblado& ens) { return Picker{video_path, &ens}; }

trimming::SelectorVentana selector(const Picker& p) {
  return [p](double s, double e, double dur, trimming::ModoVentana modo) -> std::vector<trimming::Span> {
    const auto r = p(s, e, dur, modo == trimming::ModoVentana::tramos ? ModoPick::tramos : ModoPick::ventana);
    return r ? *r : std::vector<trimming::Span>{};
  };
}

std::vector<quibrano::Tramo> _tramos_drone(const std::string& video_path, const Json& scene, const Ensamblado& ens) {
  const filas::Escena escena(scene);
  const double a = escena.inicio().value_or(0.0);
  const double b = escena.fin().value_or(a);
  const MuestrasDrone m = ens.muestras_drone(video_path, a, b);
  return quibrano::tramos_movimiento(m.muestras, m.paso, m.t0);
}

}  // namespace tramonte
