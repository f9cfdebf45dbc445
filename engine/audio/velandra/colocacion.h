// Whether a camera clip's voice sits at a given place of recorder audio: the unique-peak window
// check, the short-clip confirmation and its shifted-edge guard, the voice onsets and their
// delay, the backup confirmation, and the four placement rules built on them (strict, inherited,
// short, by sound). Positions are seconds of `pro` from its first sample at which clip second 0
// falls. Everything is pure: a refusal is nullopt or false, and an error or an interruption of a
// decode passes to the caller.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/senal.h"

namespace velandra {

// The measurements the rules stand on. An empty member means the module's own function; tests
// put a spy in place to show where a measurement must not run.
struct Medidores {
  std::function<herramientas::Json(Vista cam, Vista pro, double off0, int fs, std::optional<double> tol_env)> medir_clip;
  std::function<double(Vista a, Vista b, int fs, double max_tau)> retardo_onsets;
  std::function<double(Vista a, Vista b, int fs, double max_tau)> retardo_por_envolvente;
};

// Back-to-back windows of `ventana_s` each searched ±2·`busqueda_s` in a stretch `busqueda_s`
// wider on each side: enough sharp windows, and most of them rival-free at the expected place.
bool picos_unicos(Vista cam, Vista pro, double off, int fs = FS, double ventana_s = VENTANA_UNICA_S,
                  double busqueda_s = 0.5);

// The place of a short clip within ±HEREDADO_RADIO_S of `h`, confirmed by the whole clip,
// half-overlapping 1 s windows, three bands and a ±ANCHO_CORTO_S uniqueness search.
std::optional<double> confirmar_corto(Vista cam, Vista pro, double h, int fs = FS);
// True when the windows off `pos` sit together at one edge of the clip, shifted alike.
bool borde_corrido(Vista cam, Vista pro, double pos, int fs = FS);

// Rises of the band log-envelopes, summed over BANDAS_ONSET, at fs / max(1, fs / sr) per second,
// mean removed; empty when `a` is shorter than (paso_ms + 1) blocks.
std::vector<double> _onsets(Vista a, int fs = FS, int sr = 1000, int paso_ms = 10);
// Delay of `b` against `a` from their onset curves within ±`max_tau` (at least one step), with
// parabolic refinement; +lim / sr when either curve is empty or silent.
double retardo_onsets(Vista a, Vista b, int fs = FS, double max_tau = 0.5, int sr = 1000);
// Index of the peak `i` of `v` refined by the parabola through its two neighbours (none at an end
// or on a flat top).
double _pico_fino(std::span<const double> v, std::size_t i);

// Window starts of the backup band check: 5 s back to back from a 10 s clip, else 2 s or 1 s
// half-overlapping; at most MAX_VENTANAS_RESPALDO, evenly chosen, first and last kept.
std::vector<std::size_t> _inicios_respaldo(std::size_t largo, int fs = FS);

// Band windows, whole-clip onset or envelope delay, and the whole-clip place all agree with `pos`.
bool respaldo(Vista cam, Vista pro, double pos, int fs = FS, const Medidores& medidores = {});

// medir_clip near `h` when the clip is 10 s or longer (accepted when closed in one piece within
// HEREDADO_RADIO_S and unique), otherwise or failing that the short confirmation up to 20 s.
std::optional<double> regla_estricta(Vista cam, Vista pro, double h, int fs = FS,
                                     std::optional<double> tol_env = std::nullopt, const Medidores& medidores = {});
// The strict rule on a stretch of `ruta` read around file second `h`; answers file seconds.
std::optional<double> _confirmar_heredado(Vista cam, const std::filesystem::path& ruta, double h, int fs = FS,
                                          std::optional<double> tol_env = std::nullopt,
                                          const Medidores& medidores = {});
// Clips of 2 … 60 s: the best place within ±BUSQUEDA_CLIP_S of `off0`, short-confirmed and free
// of a shifted edge. `pro` must reach LEER_CORTO_S before `off0` and after the clip's end.
std::optional<double> regla_corta(Vista cam, Vista pro, double off0, int fs = FS);
// The strict rule at a peak `h` of the whole-file search, kept only with a complete backup.
std::optional<double> confirmar_por_sonido(Vista cam, Vista pro, double h, int fs = FS,
                                           std::optional<double> tol_env = std::nullopt,
                                           const Medidores& medidores = {});

}  // namespace velandra
