// The trust report of one project: what the engine measured, with what margin and what is worth a
// look. `generar` reads what the analysis and the cut left in the project folder, through the
// readers of the modules that wrote each file, and builds one record whose every text is in
// Spanish and English; `guardar` writes that record as the self-contained ASCII page
// informe-confianza.html (the only file this module writes). No state survives between reports.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/servicios.h"

namespace confianza {

using herramientas::Json;
namespace fs = std::filesystem;

// ---- Constants ----
inline constexpr int VERSION = 1;
inline constexpr const char* ARCHIVO = "informe-confianza.html";
inline constexpr int TOL_MS = 40;             // agreement quoted by `mediciones`
inline constexpr int LIMITE_RESIDUO_MS = 5;   // residual limit quoted by `residuo`
// The near-miss fraction of the table's folder rule, counted by the left-out section and quoted
// by `casiLimite`.
extern const double CERCA;
// The audio match that stacking angles needs (the plan builder's threshold), quoted by
// `coincidencia`.
extern const double MIN_APILADO;
// The page's stylesheet.
extern const std::string CSS;

// ---- What the report asks of the table layers (discard folder and distance, the pins) ----
// An empty member takes the owners' own rules: the discard labels' (`rechazos`) and the pins'
// tolerant read (`rescates::leer`). Tests hand in stand-ins.
struct Servicios {
  // rechazos.carpeta: "rechazados" or "sin_usar".
  std::function<std::string(const Json& registro)> carpeta;
  // rechazos.distancia: the fraction by which the record missed its limit, or nullopt.
  std::function<std::optional<double>(const Json& registro)> distancia;
  // rescates.leer: the valid pins of rescates.json, in file order (a list).
  std::function<Json(const fs::path& d)> rescates_leer;
  // The video files of the hand-marked speeches, whole in the cut (firolento). Empty: none.
  proyecto::ArchivosAMano archivos_a_mano;
};

// ---- The record ----
// When "now" is and in which zone it is written (empty: the clock and the system zone).
struct Reloj {
  std::optional<std::chrono::system_clock::time_point> ahora;
  std::string zona;  // a tz database name; empty: the system's
};

// The report record, or {"version": 1, "sin_corte": true} without a valid cut; the left-out
// section by the rules of `servicios`. Throws the
// manifest reader's ErrorMotor; any other failure of a neighbour or of a section propagates.
Json generar(const fs::path& d, const Reloj& reloj = {}, const Servicios& servicios = {});
// Renders `inf` (a full record) in `idioma` and writes it atomically as d/ARCHIVO; returns that
// path. An unknown language throws std::out_of_range before anything is written.
fs::path guardar(const fs::path& d, const Json& inf, const std::string& idioma);
// The page as Unicode text.
std::string html_de(const Json& inf, const std::string& idioma = "es");
// Every code point above 127 as one decimal character reference.
std::string a_ascii(const std::string& texto);

// ---- Rows and files ----
// {estado, texto[, detalle][, a]}: detalle and a only when non-empty.
Json _fila(const std::string& estado, const Json& texto, const Json& detalle = nullptr, const Json& a = nullptr);
// Joins the non-empty bilingual texts per language with one blank; null when none is left.
Json _unir(const std::vector<Json>& ds);
// The parsed file, of whatever type; `defecto` when it cannot be read or is not JSON.
Json _json(const fs::path& p, const Json& defecto = nullptr);

// ---- Sections (rows, figures) ----
using Seccion = std::pair<Json, Json>;
void _camaras(const fs::path& d, const Json& p, const Json& sinc, Json& filas_por_seccion, Json& datos);
Seccion _angulos(const Json& plan);
// `fichas`: the recorder records already read by velandra::leer_velandra (else read here).
Seccion _microfonos(const fs::path& d, const Json& p, const Json& plan, const Json& fa, const Json* fichas = nullptr);
Seccion _discursos(const Json& mesa);
Seccion _afuera(const fs::path& d, const Json& plan, const Json& res, const Servicios& servicios = {});
Seccion _transcripcion(const Json& p, const Json& tr, const Json& fa);
// (rows, number of review items).
std::pair<Json, long long> _revisar(const Json& mesa);

// ---- Texts ----
// "{'es', 'en'} de un texto: `clave` puede ser 'grupo.sub'." A template is called with
// `args` (a wrong count throws std::invalid_argument); a fixed text, a list or a group is given
// as it stands (a template inside a returned group shows as null). A missing key throws
// std::out_of_range.
Json _t(const std::string& clave, const std::vector<Json>& args = {});
// One language's template called directly (the builders that write a value per language).
std::string _t_idioma(const std::string& idioma, const std::string& clave, const std::vector<Json>& args = {});
// The top-level keys of one catalogue, in order, and the parameter count of each template
// (-1 for a fixed text, a group or a list); the members of a group likewise.
std::vector<std::pair<std::string, int>> _claves(const std::string& idioma, const std::string& grupo = "");
// The Spanish catalogue has the member `clave` in the group `grupo`.
bool _tiene(const std::string& grupo, const std::string& clave);
// The fixed list `limites` of one language.
const std::vector<std::string>& _limites(const std::string& idioma);
// Name tables: month (0-based), language code, reason group; an unknown code gives the code.
const std::string& _mes(const std::string& idioma, int i);
std::string _idioma_nombre(const std::string& idioma, const std::string& codigo);
std::string _grupo_nombre(const std::string& idioma, const std::string& codigo);

// The last component of a path split at "/" and "\".
std::string _nombre(const Json& ruta);
// "A" for 0, ..., "Z" for 25, then "AA", "AB", ...
std::string _letra(long long i);
// Fixed point with `n` decimals on the exact double, ties to even; "," for "." when `coma`.
// "nan" and "inf" without a sign. A non-number throws std::invalid_argument.
std::string _d(const Json& x, int n, bool coma);
// "1 h 2 min", "2 min 5 s", "0 s": whole seconds, halves to even; null, 0 and non-finite are 0.
std::string _dur(const Json& s);
// "n uno" when n equals 1, else "n varios".
std::string _pl(const Json& n, const std::string& uno, const std::string& varios);
// uno when n equals 1, else varios.
std::string _v(const Json& n, const std::string& uno, const std::string& varios);
// "5 de marzo de 2024" / "March 5, 2024" from the first ten characters of `iso`; `iso` itself
// (or "") when they are no date. A language without month names throws std::out_of_range.
std::string _fecha(const Json& iso, const std::string& idioma);
// A value's plain text form (a text unchanged, a count in digits).
std::string _plano(const Json& v);

}  // namespace confianza
