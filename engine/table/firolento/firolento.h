// Module `firolento`: the speeches the user marked by hand, kept in `firolento.json` of the
// project folder ({version 1, discursos: [{id, ts, piezas: [{video_file, por, regla, hueco_s,
// antes}]}]}). It finds the files of one camera that continue a chosen video (the chains), marks
// videos with their chains, sets records to an exact state for undo and redo, and places the
// marked pieces whole into the plan builder's rows with the other cameras as angles. Reads
// footage_analysis.json, transcripts.json, velandra.json, speech_overrides.json and, for videos
// still being analysed, provisorios.json and cola_meta.json. Only `guardar` writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace firolento {

namespace fs = std::filesystem;
using herramientas::Json;

inline constexpr const char* ARCHIVO = "firolento.json";
// Chains: the largest gap and overlap between consecutive files, the voice window at each side
// of a cut, and the largest gap the rule "pegado" joins without voice.
inline constexpr double HUECO_MAX_S = 8.0;
inline constexpr double TOL_ATRAS_S = 1.5;
inline constexpr double VENTANA_VOZ_S = 15.0;
inline constexpr double HUECO_PEGADO_S = 1.5;
// Angles: the least overlap with a marked piece and the least audio confidence over it.
inline constexpr double SOLAPE_ANGULO_S = 5.0;
inline constexpr double CONFIANZA_ANGULO = 0.5;

// `firolento.json` exists but cannot be read as a whole; carries its full path. Never rewritten then.
class Ilegible : public std::runtime_error {
 public:
  explicit Ilegible(const std::string& ruta) : std::runtime_error(ruta) {}
};
// A path that is not a video of the project (or a malformed change); carries it.
class Invalido : public std::invalid_argument {
 public:
  explicit Invalido(const std::string& que) : std::invalid_argument(que) {}
};
// A project video the analysis has not finished, or "footage_analysis.json" when there is none.
class SinAnalizar : public std::invalid_argument {
 public:
  explicit SinAnalizar(const std::string& que) : std::invalid_argument(que) {}
};

// ---- The records file

// The valid records in file order; an unreadable file calls `avisar("discursos_ilegibles")` and
// reads as empty. Never waits for a writer.
Json leer(const fs::path& d, const std::function<void(const std::string& codigo)>& avisar = {});
// Elements of `discursos` that are not valid records; 1 for an unreadable file, 0 without one.
long long rotos(const fs::path& d);
// The `video_file` of every piece of every record.
std::set<std::string> archivos(const Json& lista);
// The `discursos` array as it stands ([] without a file). Throws Ilegible.
Json _crudo(const fs::path& d);
// The valid records of `_crudo`, in file order. Throws Ilegible.
Json _cargar(const fs::path& d);
// An object with a non-empty text `id` and a non-empty `piezas` of objects with a non-empty text
// `video_file`.
bool _valido(const Json& r);
// Writes {version 1, discursos: lista + the broken elements of the file as it is now}; returns
// `lista`. Throws Ilegible (writing nothing) when the current file cannot be read.
Json guardar(const fs::path& d, const Json& lista);

// ---- Chains of one camera's files

// The day's voice evidence {cam: {video: [phrase starts]}, mic: [day times, ascending],
// cubre: [[start, end] of each listening recorder]} from transcripts.json and velandra.json.
// A malformed segment or card raises.
Json voz_del_dia(const fs::path& d, const Json& fa);
// Verdict on the window [ini, fin] of the day clock for file `vf` starting at `t0`: voice heard
// (true), a recorder listened throughout and heard none (false), or nothing known.
std::optional<bool> _voz(const Json& voz, const std::string& vf, double t0, double ini, double fin);

// What the joining rule sees of one operation.
struct Evidencia {
  const Json& fa;
  const Json& voz;
  const std::set<std::string>& negados;
};
// Whether `b` continues `a` (the earlier file); `nuevo` is the file being taken in. {regla,
// hueco_s} or nothing.
std::optional<Json> une(const Evidencia& e, const std::string& a, const std::string& b, const std::string& nuevo);
// The chain of `video_file` in recording order: earlier pieces, the chosen one, later pieces.
Json vecinos(const std::string& video_file, const Json& fa, const Json& voz,
             const std::set<std::string>& negados = {});

// ---- Marking, undo and redo

// The clock that mints record ids and stamps: milliseconds since the Unix epoch. Tests replace it.
std::function<std::int64_t()>& reloj_ms();

struct Contexto {
  Json fa;                        // footage_analysis.json
  std::set<std::string> negados;  // videos the user said are not speeches
};
// Throws SinAnalizar("footage_analysis.json") without an analysis; other read failures pass.
Contexto _contexto(const fs::path& d);
// Nothing when `v` is a video row of `fa`; else SinAnalizar (in provisorios.json or cola_meta.json
// of `d`) or Invalido, carrying `v`.
void _es_video(const Json& fa, const Json& v, const std::optional<fs::path>& d = std::nullopt);
// The JSON object of file `p`, or nothing on any failure.
std::optional<Json> _json(const fs::path& p);
// The pieces sorted stably by (recording start or 0, path order).
Json _orden(const Json& fa, const Json& piezas);

struct Marcado {
  Json lista = Json::array();      // every record after the call
  Json cambiados = Json::array();  // ids created, grown or absorbed, in the order first touched
  Json sumados = Json::array();    // {id, video_file, regla, hueco_s} of each piece added alone
};
// Marks each video with its chain; records the chain touches are joined. Writes once, and only
// when something changed, under the update lock of the file.
Marcado marcar(const fs::path& d, const std::vector<std::string>& videos);
// Sets each change {id, piezas} exactly, in order; an empty `piezas` deletes. Returns the records
// as saved. Writes once, under the update lock of the file.
Json poner(const fs::path& d, const Json& cambios);

// Video file -> (the piece next to which it was joined, or none; its `antes`).
using Vecindad = std::map<std::string, std::pair<std::optional<std::string>, bool>>;
Vecindad _vecinos_de(const Json& piezas);
// New pieces with `antes` on those before the chosen one, and the gap of every continuing piece
// whose neighbour changed measured again on the clocks.
Json _rehuecos(const Json& fa, const Json& piezas, const Vecindad& antes_de);

// ---- The plan

using Filas = std::vector<std::pair<Json, Json>>;  // (clip record, segment record)
using AvisoPieza = std::function<void(const std::string& codigo, const Json& campos)>;
// (reference, its start, target, its start, length) -> {confianza, ...}.
using Medir = std::function<Json(const std::string& ref, double ref_ini, const std::string& tgt, double tgt_ini,
                                 double dur_s)>;
struct Aplicado {
  Filas filas;
  std::set<std::string> angulos;
  Json sin_angulo = Json::array();  // [{video_file, sync_confianza}]
};
// Each usable piece whole as one speech row (its other rows and discards gone), then, with
// `medir`, the other cameras' files over the overlap where the audio agrees. `descartes` changes
// in place; `filas` does not.
Aplicado aplicar(const Filas& filas, const Json& lista, const Json& fa, Json& descartes, const AvisoPieza& avisar,
                 const Medir& medir = {});

}  // namespace firolento
