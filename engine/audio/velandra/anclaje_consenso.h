// The coarse decision of where a recorder file starts, from the start proposals of the anchoring
// methods ("texto", "envolvente", "clips", "gcc", "dispositivo"): anchored only when two different
// methods agree, or on the correlation votes of camera clips, or on many clips found inside the
// file; otherwise the best single guess, marked doubtful.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"

namespace velandra {

// One proposal: the file's start epoch (nullopt: the method gave none), the method, its weight.
struct Candidato {
  std::optional<double> epoch;
  std::string metodo;
  double peso = 1.0;
  bool operator==(const Candidato&) const = default;
};
using Candidatos = std::vector<Candidato>;

// Path → value, in insertion order (the order decides ties).
template <class T>
using PorRuta = std::vector<std::pair<std::string, T>>;

template <class T>
const T* en(const PorRuta<T>& m, const std::string& clave) {
  for (const auto& [k, v] : m)
    if (k == clave) return &v;
  return nullptr;
}
template <class T>
T& poner(PorRuta<T>& m, const std::string& clave) {
  for (auto& [k, v] : m)
    if (k == clave) return v;
  m.emplace_back(clave, T{});
  return m.back().second;
}

// A method's agreement tolerance: the larger of `tol_s` and its entry in TOLERANCIAS.
double _tol(const std::string& metodo, double tol_s);

// The consensus record {epoch, estado, metodos, motivo}: estado "anclado", "dudoso" or
// "sin_anclar" (epoch null, motivo "ningún método dio resultado"). A new record on every call.
herramientas::Json consenso_grueso(const Candidatos& candidatos, double tol_s = TOL_CONSENSO_S);

}  // namespace velandra
