// Module `rechazos`: the labels of the cut's discards. For a discard record of the plan's
// `discard_log` it gives the group the user sees, a phrase (Spanish or English) saying how far it
// was from its limit, that distance and the folder it is filed in ("rechazados" or "sin_usar").
// Constant tables and pure functions; it reads and writes no file and decides nothing of the cut.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "herramientas/json.h"

namespace rechazos {

using herramientas::Json;

// Largest distance (fraction of the limit) that still counts as close.
inline constexpr double CERCA = 0.25;
// Detail of a stretch without a readable measurement; also the title of that case.
inline constexpr std::string_view NO_MEDIDO = "no se pudo medir el tramo";

// A label: the group the user sees and the Spanish title of its phrase.
struct Clase {
  std::string grupo;
  std::string titulo;
  bool operator==(const Clase&) const = default;
};

// Reasons always filed under "sin_usar".
const std::set<std::string>& SIN_USAR();
// Label by the `detail` of a failed window, by the `quality` of a scene-quality failure, by any
// other `reason`.
const std::map<std::string, Clase>& DETALLE();
const std::map<std::string, Clase>& CLASES_CALIDAD();
const std::map<std::string, Clase>& REASON();
// English title of each Spanish title.
const std::map<std::string, std::string>& TITULOS_EN();
// Language -> measure -> the verb before the amount of a passed maximum.
const std::map<std::string, std::map<std::string, std::string>>& VERBO();
// Language -> template key -> template. The keys 2 and 3 are integers.
using ClaveT = std::variant<int, std::string>;
const std::map<std::string, std::map<ClaveT, std::string>>& TEXTOS_MOTIVOS();

// The comparison that left the discard out: `exceso` when present and not empty, else `falla`;
// null for a false "too short" or with neither.
Json medida(const Json& d);
// No `exceso`, and a `falla` on "duracion" whose value is not under its limit.
bool _corto_falso(const Json& d);
Clase _clase(const Json& d);
std::string grupo(const Json& d);
// How far past its limit, as a fraction of it (0.18 = 18 %); none without a usable comparison
// (no limit, a zero limit, no value, or a value or limit that is not a finite number).
std::optional<double> distancia(const Json& d);
// "rechazados" or "sin_usar".
std::string carpeta(const Json& d);
// Sort key: measured first by rising distance, then unmeasured; then file and start (0 when it
// is no finite number).
using Orden = std::tuple<bool, double, std::string, double>;
Orden orden(const Json& d);
// A number written for a phrase: one decimal at most (half to even), shortest form, decimal
// comma for "es".
std::string _num(double v, const std::string& idioma = "es");
// The phrase: the title alone without a distance, else "title: amount". A language without
// tables takes the Spanish ones.
std::string frase(const Json& d, const std::string& idioma = "es");
// {grupo, motivo, valor, limite, distancia, frase, carpeta}, in this order.
Json rotulo(const Json& d);

}  // namespace rechazos
