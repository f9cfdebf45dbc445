// The table document mesa.json and its entries (rows, pins, decisions and speeches), as typed
// views: the keys that share their text with the rows' keys, and what a missing state means.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "filas/metraje.h"

namespace filas::mesa {

// The table's files.
inline constexpr const char kArchivos[] = "archivos";
// A row's, a pin's or a decision's state.
inline constexpr const char kEstado[] = "estado";

// The table's files as stored (null when missing).
inline const Json& archivos(const Json& mesa) { return herramientas::miembro(mesa, kArchivos); }
// The table's files where they must be there: the JSON out_of_range error when missing, its
// type_error when the table is not an object.
inline const Json& archivos_exigidos(const Json& mesa) { return mesa.at(kArchivos); }
inline void fijar_archivos(Json& mesa, Json archivos) { mesa[kArchivos] = std::move(archivos); }

// One entry of the table: a row, a pin, a decision or a speech. `J` is `const Json` (read) or
// `Json` (read and write).
template <class J>
class EntradaDe {
 public:
  explicit EntradaDe(J& entrada) : j_(&entrada) {}
  J& json() const { return *j_; }

  // The state as stored (null when missing).
  const Json& estado_guardado() const { return herramientas::miembro(*j_, kEstado); }
  // The state when it is a text; nullopt otherwise.
  std::optional<std::string> estado_texto() const { return detalle::texto(*j_, kEstado); }
  // The state of an entry that may name none: "dentro" when missing or null, empty when it is
  // not a text.
  std::string estado() const {
    const Json& e = estado_guardado();
    return e.is_null() ? std::string("dentro") : estado_texto().value_or("");
  }
  // Whether the entry holds a state at all (a null one included).
  bool tiene_estado() const { return j_->is_object() && j_->contains(kEstado); }
  // The rows a speech gathers (their numbers), as stored (null when missing).
  const Json& archivos_guardados() const { return herramientas::miembro(*j_, kArchivos); }

  // Setters that store the value as given: a member the entry lacks goes last, one it has keeps
  // its place.
  void fijar_estado(const Json& e) const requires(!std::is_const_v<J>) { (*j_)[kEstado] = e; }
  void fijar_archivos(Json a) const requires(!std::is_const_v<J>) { (*j_)[kArchivos] = std::move(a); }

 private:
  J* j_;
};
using Entrada = EntradaDe<const Json>;
using EntradaEditable = EntradaDe<Json>;

}  // namespace filas::mesa
