// The energy trace of the whole event day, built from the envelopes of every camera clip, kept by
// islands: stretches without any camera longer than the gap limit are cut down to that limit, and
// the island table lets every search address the trace as if it were dense. The trace is cached
// in velandra/trazo_islas.npz (an older dense trazo_dia.npz is still read, never written).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/senal.h"

namespace velandra {

// [c, d]: the island starts at index c of the island trace and at index d of the dense trace.
using Isla = std::array<std::int64_t, 2>;
using Islas = std::vector<Isla>;

// One camera clip: epoch of its first envelope frame and its envelope at the trace's rate.
struct Parte {
  double t = 0.0;
  std::vector<double> e;
};

// The trace by islands. Empty `env` (t0 0.0, islas [[0, 0]]): there is no day trace.
struct TrazoDia {
  std::vector<double> env;
  double t0 = 0.0;
  Islas islas{{0, 0}};
};

inline constexpr const char* ARCHIVO_TRAZO = "trazo_islas.npz";     // in CARPETA_SALIDA
inline constexpr const char* ARCHIVO_TRAZO_DENSO = "trazo_dia.npz";  // older dense cache, read only

// The trace by islands of `partes` at `sr` frames per second. Clips without frames are ignored;
// a trace over MAX_TRAZO_BYTES (8 bytes a sample) is not built: the line "el trazo del día
// ocuparía <n> MB: …" goes out and the empty trace is returned. Nothing bigger is allocated.
TrazoDia montar_dia(std::span<const Parte> partes, int sr, double hueco_max_s = HUECO_MAX_S);
// The dense trace of the same clips (no gap cut), with the same size limit.
std::pair<std::vector<double>, double> montar_evento(std::span<const Parte> partes, int sr);

// Dense index of the window of `m` samples starting at island-trace index `i`: the window goes
// with the island of its last sample. Throws std::logic_error when that sample lies before index
// 0 or the table is empty.
std::int64_t _indice_denso(const Islas& islas, std::int64_t i, std::int64_t m = 1);
// Dense samples i0 … i0 + n − 1 read through the island table: cut gaps and indices before 0 read
// as 0; shorter where the stretch runs past the dense end.
std::vector<double> _tramo_denso(std::span<const double> env, const Islas& islas, std::int64_t i0, std::int64_t n);

// RMS of each whole block of 320 samples (a tail under 320 is dropped); nullopt under 320
// samples. `sr` only names the rate of the result.
std::optional<std::vector<double>> _envolvente(std::span<const float> a, int sr = SR_HUELLA);

// Decoder of a clip's whole audio at `fs`: nullopt when nothing was decoded.
using DecodificadorClip = std::function<std::optional<Muestras>(const std::string& ruta, int fs)>;

// The day trace of `footage` (rows of type "video" with a non-zero `recording_start_time`): read
// from `cache` (then from trazo_dia.npz beside it) when one can be read, else built from every
// clip's audio at sr × 320 Hz and written to `cache` through a hidden temporary. An unreadable
// cache file is reported with the kind of its fault, deleted and rebuilt. An empty trace (no clip
// decoded, or over the size limit) is returned but never cached. `decodificar` empty: pcm. The
// clips are decoded side by side: `decodificar` is called from several threads at once.
TrazoDia envolvente_del_evento(const herramientas::Json& footage, int sr = SR_HUELLA,
                               const std::optional<std::filesystem::path>& cache = std::nullopt,
                               const DecodificadorClip& decodificar = {});

// The trace stored in an .npz cache file, strictly checked (members `env` <f8 (n,), `t0` <f8 (),
// optional `islas` <i8 (k, 2) holding a valid island table). Throws FalloTrazo.
struct FalloTrazo {
  std::string clase;    // BadZipFile, KeyError, EOFError, ValueError, PermissionError, OSError…
  std::string mensaje;
};
TrazoDia leer_trazo(const std::filesystem::path& ruta);
// Writes the trace as an uncompressed .npz (members env, t0, islas) at `ruta`.
void escribir_trazo(const std::filesystem::path& ruta, const TrazoDia& t);

}  // namespace velandra
