// Module `discursos`: the speech candidates of the table. It completes the candidates before the
// plan builder writes `speech_candidates.json` (angle group, microphone of the group and of the
// file, measured evidence, strongest stretch, used stretch, absolute start), reads them back with
// the defaults of a record written without that step, and turns the user's decisions into the
// state of a group of angles. The grouping and the chain map belong to the plan builder, which
// hands them here as function values (it links this module, not the other way round).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/archivos.h"

namespace discursos {

namespace fs = std::filesystem;
using herramientas::Json;

inline constexpr const char* ARCHIVO = proyecto::ARCHIVO_DISCURSOS;

// Toast phrases and calls to raise glasses, always searched together, toasts first.
inline constexpr std::array<std::string_view, 3> FRASES_BRINDIS = {"un brindis", "salud", "por los novios"};
inline constexpr std::array<std::string_view, 3> FRASES_LLAMADO = {"levanten las copas", "raise your glasses",
                                                                   "cheers"};
inline constexpr int MAX_EVIDENCIA = 4;

using Tramo = std::pair<double, double>;

// What the plan builder hands in: its grouping and the chain map of its run.
struct Servicios {
  // Same-moment groups of clip records, each group's lead first. Empty: nothing is grouped.
  std::function<std::vector<std::vector<Json*>>(const std::vector<Json*>& clips)> agrupar;
  // The chain map of this run (path -> the chain's first file). Empty: no chains.
  std::function<Json()> cadenas;
};

// The records with grupo, mic, velandrapio, evidencia, potente, usado and inicio_abs added, the
// angle groups by `servicios`. `usados`: {video path: [start, end]} or null.
Json enriquecer(const Json& candidatos, const Json& fa, const Json& transcripts, const fs::path& data_folder,
                const Json& usados = nullptr, const Servicios& servicios = {});

// None without the file; else one record per element of `candidates`: {grupo: its video_file,
// mic: "gris", evidencia: []} overlaid with the element's own keys. A file that is not JSON throws.
std::optional<Json> leer_candidatos(const fs::path& data_folder);

// The `files` map of speech_overrides.json in `data_folder` (path -> the user's answer); {}
// without the file, and {} with a warning line when it cannot be read or is no object of answers.
Json leer_decisiones(const fs::path& data_folder);

// "si" when every file is decided true, "no" when every one is false (only JSON booleans
// decide), else "sugerido" when `strong`, else "dudoso".
std::string estado_grupo(const std::vector<std::string>& archivos, const Json& overrides, bool strong);

// "verde" when every used piece of `archivos` is covered whole by one placeable recording or a
// chain of one track; "ambar" when some recording, placeable or approximate, falls on a piece;
// else "gris" (also for no files).
std::string mic_de(const std::vector<std::string>& archivos, const Json& fa, const Json& fichas,
                 const Json& usados = nullptr);

// {path: group key} in the order of `archivos` (repeats once): the lead of its same-moment group
// (`servicios.agrupar`), through the chain map's first file (`servicios.cadenas`) when the chain
// switch joined it.
Json _grupos(const std::vector<std::string>& archivos, const Json& fa, const Servicios& servicios = {});

// Whether one of `frases` occurs in `texto` as whole words (case-sensitive; callers lower-case).
bool _tiene(std::string_view texto, std::span<const std::string_view> frases);

// {que, t} of applause, laughter and toasts, each at its first time (1 decimal), by time.
Json _evidencia(const Json& tr, const Json& eventos);

// The window of the speech [ini, fin] with most reactions, toasts, laughter and words: at least
// POTENTE.min_s (none for a shorter speech), grown forward while each next second scores up to
// POTENTE.max_s, never past `fin`; ends rounded to 1 decimal.
std::optional<Tramo> tramo_potente(const Json& tr, const Json& eventos, double ini, double fin);

}  // namespace discursos
