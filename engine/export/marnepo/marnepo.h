// The user's saved Premiere project read back before each cut: the newest saved project that
// mentions the footage (`find_project`), the clips of its video tracks (`_sequence_tracks`), and the
// edit log `marnepo.jsonl` with its state `marnepo_state.json` (`ensure_marnepo`). Projects are only
// read; `marnepo.jsonl` is only appended to, by `anexar_lineas`, the one appender of the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "marnepo/grafo.h"

namespace marnepo {

namespace fs = std::filesystem;
using herramientas::Json;

// Host time units per second.
inline constexpr double TICKS = 254016000000.0;
// An edge within this distance of the proposed one is unchanged.
inline constexpr double SAME = 0.15;
// A change of length beyond this makes a moved edge a lengthening or a shortening.
inline constexpr double MOVED = 0.3;
// Candidates examined by the search, newest first.
inline constexpr std::size_t CANDIDATOS = 6;

inline constexpr const char* LOG = "marnepo.jsonl";
inline constexpr const char* ESTADO = "marnepo_state.json";

// One clip of a video track: its name in the host and its in and out in its source, in seconds.
struct Item {
  std::string nombre;
  double in = 0.0, out = 0.0;
  bool operator==(const Item&) const = default;
};
using Pista = std::vector<Item>;

// The newest project file (name ending ".prproj") saved strictly after `despues` under the footage
// folder or its parent that mentions the footage folder's name; none when there is none. The
// footage folder is the first camera folder of the manifest when `data_folder` holds one, else
// the parent of `data_folder`. A candidate that cannot be read is skipped; one that inflates past
// a bound of `limites` is skipped with a line and remembered in marnepo_state.json by path, size
// and modification time, so later searches skip it unopened while it stays as it is.
std::optional<fs::path> find_project(const fs::path& data_folder, double despues = 0.0, const Limites& limites = {});

// The clip list of every `VideoClipTrack` of the project, in document order; a track without
// clips is an empty list. Unreadable, not XML, past a bound or a point that is not a finite
// number: throws.
std::vector<Pista> _sequence_tracks(const fs::path& prproj, const Limites& limites = {});

// The host's clip name reduced to what names a file: up to " [", trimmed, in lower case.
std::string base_de_nombre(const std::string& nombre);
// The two lower-case forms a file answers to: its name, and its name without the last extension.
std::pair<std::string, std::string> formas_de_archivo(const std::string& video_file);
// Whether the host clip `nombre` is taken from `video_file`.
bool mismo_archivo(const std::string& nombre, const std::string& video_file);

// One shot of the plan's timeline; the numbers as the plan holds them, for the log.
struct Toma {
  std::string video_file;
  Json start, end;
  double inicio() const { return start.get<double>(); }
  double fin() const { return end.get<double>(); }
};

double _overlap(double a0, double a1, double b0, double b1);
// The cut's first video track and the one above it; both empty when no track meets the plan.
std::pair<Pista, Pista> _pick_tracks(const std::vector<Pista>& tracks, const std::vector<Toma>& plan);
// One event per plan shot in plan order, then the V1 clips no shot explains.
std::vector<Json> diff(const std::vector<Toma>& plan, const Pista& v1, const Pista& v2);

// Logs what the user did to the previous cut, once per saved state of the project; the number of
// events appended (0: nothing new). Errors reach the caller.
long long ensure_marnepo(const fs::path& data_folder);

// Appends `lineas` to the log at `ruta` (created when missing) as one write of whole lines, under
// an exclusive lock of the log; a write that stops short gets a line end (or, when even that
// fails, the next writer puts one first) and throws, so every other line stands alone.
void anexar_lineas(const fs::path& ruta, const std::vector<Json>& lineas);

// Under the update lock of marnepo_state.json at `estado`: its object (an empty one when it is
// missing or cannot be read) edited by `cambiar` and written back whole.
void _cambiar_estado(const fs::path& estado, const std::function<void(Json&)>& cambiar);

// A file's modification time in seconds since the epoch, with fractions.
double hora_de_archivo(const fs::path& ruta);

// The clock of the log's `ts`; empty: the system clock.
using Reloj = std::function<std::chrono::system_clock::time_point()>;
void usar_reloj(Reloj reloj);

}  // namespace marnepo
