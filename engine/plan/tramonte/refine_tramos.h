// Refinements of one shot against its measured windows: trimming the dirty ends, splitting at an
// inner jerk, growing while the added material stays clean, rescuing a jolted segment elsewhere in
// its free range, and how prominent the largest person of a span is. None changes the segment:
// each answers the new bounds, or none when the shot stays as it is.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "tramonte/servicios_calidad.h"

namespace tramonte {

// The upper median: element n div 2 of the sorted values (0.0 for none).
double mediana_alta(std::vector<double> v);

// (new start, new end) without the settling start and the closing whip, or none.
std::optional<Span> _trim_edges(const ServiciosCalidad& S, const std::string& video_path, const Json& seg, double min_dur);
// Two or more pieces between the inner jerks, at least VISIBLE_CUT_GAP apart, or none.
std::optional<std::vector<Span>> _split_jerks(const ServiciosCalidad& S, const std::string& video_path, const Json& seg, double min_dur);

// The shot grown inside [lo, hi] while each added piece passes the gate, or none.
std::optional<Span> _extend_useful(const ServiciosCalidad& S, const std::string& video_path, const Json& seg, double lo, double hi);
// A new window for a jolted segment inside [lo, hi] and whether it passed only the physical gate.
std::optional<std::pair<Span, bool>> _rewindow(const ServiciosCalidad& S, const std::string& video_path, const Json& seg, double min_dur, double lo,
                                               double hi, bool lax_shorten = true);

// The instants at which a person is looked for on a span (5 with the persons criterion, else 3).
std::vector<double> _tiempos_persona(const Json& seg);
// The best featured-person score over those instants; a failed lookup counts as nobody.
double _person_prominence(const ServiciosCalidad& S, const std::string& video_path, const Json& seg);

}  // namespace tramonte
