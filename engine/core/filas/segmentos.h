// A clip's timed segments (a transcript's segments, the heard events, the steady stretches and the
// highlights) and the transcripts' record of a file: the keys that share their text with the rows'
// keys, and a segment's bounds as a typed view.
#pragma once

#include <optional>
#include <type_traits>

#include "filas/metraje.h"

namespace filas::segmentos {

// Bounds of a segment, in seconds of its file.
inline constexpr const char kInicio[] = "start";
inline constexpr const char kFin[] = "end";
// Why a highlight was chosen.
inline constexpr const char kMotivo[] = "reason";
// The transcribed file's name and path.
inline constexpr const char kNombre[] = "filename";
inline constexpr const char kRuta[] = "path";

// One timed segment. `J` is `const Json` (read) or `Json` (read and write).
template <class J>
class SegmentoDe {
 public:
  explicit SegmentoDe(J& segmento) : j_(&segmento) {}
  J& json() const { return *j_; }

  // The bounds as stored (null when missing), for readers with their own rule for a missing or
  // malformed one.
  const Json& inicio_guardado() const { return herramientas::miembro(*j_, kInicio); }
  const Json& fin_guardado() const { return herramientas::miembro(*j_, kFin); }
  // The bounds; 0 when missing, null or not a number (a numeric text is not one).
  double inicio_o_cero() const { return herramientas::numero(inicio_guardado()).value_or(0.0); }
  double fin_o_cero() const { return herramientas::numero(fin_guardado()).value_or(0.0); }
  // Whether the segment holds the bound at all (a null one included).
  bool tiene_inicio() const { return j_->is_object() && j_->contains(kInicio); }
  bool tiene_fin() const { return j_->is_object() && j_->contains(kFin); }
  // The bounds where the segment must have them: a missing one throws the JSON out_of_range
  // error, one of another type (or a segment that is not an object) the JSON type error.
  double inicio_exigido() const { return j_->at(kInicio).template get<double>(); }
  double fin_exigido() const { return j_->at(kFin).template get<double>(); }

  // Setters that store the value as given: a bound the segment lacks goes last, one it has keeps
  // its place.
  void fijar_inicio(const Json& t) const requires(!std::is_const_v<J>) { (*j_)[kInicio] = t; }
  void fijar_fin(const Json& t) const requires(!std::is_const_v<J>) { (*j_)[kFin] = t; }

 private:
  J* j_;
};
using Segmento = SegmentoDe<const Json>;
using SegmentoEditable = SegmentoDe<Json>;

}  // namespace filas::segmentos
