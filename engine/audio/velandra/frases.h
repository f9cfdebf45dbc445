// The user's key phrases (`frases_clave.json` in the project folder) and the key moments of one
// recorder file: a key phrase said, laughter written in the transcript, a reaction of the
// audience heard by the reaction detector (reached through a registered hook).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"

namespace velandra {

const std::vector<std::string>& frases_por_defecto();
// FRASES_POR_DEFECTO followed by "mazal tov", "at mekudeshet li", "lejaim".
const std::vector<std::string>& frases_sugeridas();
const std::vector<std::string>& marcas_de_risa();

// The phrases in force for the project `carpeta_datos`: `por_defecto` without a phrase file, and
// also (with the warning "frases_clave.json ilegible: <error>") when it cannot be read or is not
// a JSON object; else the elements of its `frases` as texts (a string as it is, any other value
// in its JSON form), trimmed, empty ones dropped. A missing, null or empty `frases` gives none; a
// text is one phrase; any other value is unreadable. The file is never rewritten here.
std::vector<std::string> leer_frases_clave(const std::filesystem::path& carpeta_datos);
std::vector<std::string> leer_frases_clave(const std::filesystem::path& carpeta_datos,
                                           const std::vector<std::string>& por_defecto);

// Writes {"frases": [...]} (trimmed, empty ones dropped; indent 2, UTF-8 unescaped) atomically,
// creating the folder; returns the file's path.
std::filesystem::path guardar_frases_clave(const std::filesystem::path& carpeta_datos,
                                           const std::vector<std::string>& frases);

// The words of a text for comparison: NFD, non-spacing marks dropped, maximal runs of Unicode
// letters, numbers and "_", each lower-cased.
std::vector<std::string> _tokens(std::string_view texto);

// A transcript segment: start second within the file, text.
using Segmento = std::pair<double, std::string>;
// A moment: second within the file, what.
using Momento = std::pair<double, std::string>;

// Segments of a stored record's `segmentos` (pairs [start, text]); an element that is not such a
// pair throws std::invalid_argument.
std::vector<Segmento> segmentos_de_json(const herramientas::Json& segmentos);

// (segment start, phrase tokens joined by " ") for every phrase whose tokens occur as a run of
// whole words in a segment; sorted, no repeats.
std::vector<Momento> momentos_por_frase(const std::vector<Segmento>& segmentos, const std::vector<std::string>& frases);
// (segment start, "risa") where a token begins with a laughter mark; sorted, no repeats.
std::vector<Momento> momentos_por_risa(const std::vector<Segmento>& segmentos);

// One reaction event of the audience reaction detector: its start second and its kind.
struct Reaccion {
  std::optional<double> start;
  std::optional<std::string> kind;
};
// The detector: the events of a file's whole audio. May throw.
using DetectorReacciones = std::function<std::vector<Reaccion>(const std::string& ruta)>;

// (start, kind) of each event of `detector`, sorted, repeats kept ("reaccion" for an event
// without kind, 0.0 without start). Empty with no detector or when it fails (debug line
// "reacciones de <ruta>: <error>").
std::vector<Momento> momentos_por_reaccion(const std::filesystem::path& ruta, const DetectorReacciones& detector);

}  // namespace velandra
