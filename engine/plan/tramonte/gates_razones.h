// The control ratios of shots and discards (how far a fragment stands from each control group's
// limit at the Recommended preset), the profile of a span found without opening its video, the
// ratio pass over a finished plan, and the nothing-lost bookkeeping: interval subtraction, the
// short spans left after joining and the stretches of scenes that nothing covers.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "tramonte/gates.h"
#include "quibrano/tablas_perfil.h"
#include "tramonte/estado.h"
#include "tramonte/servicios_calidad.h"

namespace tramonte {


// {mov, foc, luz, exi} of a profile (nullptr or empty: no profile), a scene motion and a score
// (none: not given), against the Recommended limits; `st` gives the base minimum score (nullptr:
// trimming's MIN_SCORE), `servicios` the file's limits (nullptr: the factory limits).
Json razones(const Perfil* prof, const std::string& video_file, std::optional<double> motion_escena,
              std::optional<double> score, std::optional<double> lim_escena = std::nullopt,
              const EstadoCorrida* st = nullptr, const ServiciosCalidad* servicios = nullptr);

// The profile of a span from the window caches or the stored curves (the build-from-curves mode's,
// else `S.perfil_guardado`), never from the video and never stored; nullptr when there is none.
// `carpeta` holds curvas.npz (used when the fast-mode folder is not set). `fina`: the windows
// measured exactly (nullptr: read from the cache now).
PerfilPtr _perfil_sin_video(const ServiciosCalidad& S, const std::string& video_file, double start, double end,
                            const std::optional<std::string>& carpeta = std::nullopt,
                            const std::set<quibrano::ClaveVentana>* fina = nullptr);

// The scene motion limit of a file and a section, or none.
using LimEscena = std::function<std::optional<double>(const std::string& video_file, const std::string& seccion)>;

// The Recommended limit of the comparison recorded in discard `x`'s `exceso`.
double _limite_rec(const ServiciosCalidad& S, const Json& x, const std::string& video_file, const Perfil* prof,
                   const LimEscena& lim_escena);

// Adds `r`, `prot` and `rs` to every shot and `r`, `prot`, `corto` to every listed discard of
// `plan`, and removes `r_ventana` (kept only on unlisted "limite_por_clip" discards).
void _agregar_razones(const ServiciosCalidad& S, Json& plan, const Json& footage_analysis,
                      const std::set<std::string>& enteros, const EstadoCorrida& st, const LimEscena& lim_escena = {},
                      const std::optional<std::string>& carpeta = std::nullopt);

// What is left of [a, b] once every span of `cortes` is removed; pieces of 1e-06 s or less go.
std::vector<Span> _restar(double a, double b, const std::vector<Span>& cortes);

// Keeps in clip `c` the segments at least `md` long and returns one "corto_tras_unir" record per
// shorter one, in segment order.
Json _cortos_tras_unir(Json& c, double md);

// A cut row as the bookkeeping reads it.
struct FilaPlano {
  const Json* clip;
  const Json* seg;
};

// Takes what the cut plays out of `all_discards` (row records of the controls aside: a shot
// rejected, rescued or taken whole is never both in the cut and a discard), then appends a "fuera_de_tramo" or
// "separado_del_plano" record for every stretch of a scene at least `min_hueco` long that neither
// the cut nor a discard covers (files of `sin_cobertura` and photos aside).
void _fuera_de_tramo(const Json& footage_analysis, const std::vector<FilaPlano>& filas, Json& all_discards,
                     const Json& sin_cobertura, double min_hueco = 0.5);

}  // namespace tramonte
