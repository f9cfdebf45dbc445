/*
 * Splits each scene of one clip into consecutive pieces of the longest clip length, keeps a
 * remainder only if it is long enough, and turns every piece into a table row. The two functions
 * passed in supply the measurements: one profiles the stretch, the other turns that profile into
 * control ratios. A row starts inside the cut unless one of its ratios is above 1.
 */
#include "mesa/provisorios.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "filas/metraje.h"
#include "herramientas/numerico.h"
#include "hoja/hoja.h"

namespace mesa {

namespace {

// The number `v` named `clave`, where its record must hold it (`hay`).
double numero(bool hay, const Json& v, const char* clave) {
  if (!hay) throw std::out_of_range(std::string("falta ") + clave);
  if (!v.is_number()) throw std::invalid_argument(std::string(clave) + " no es un número");
  return v.get<double>();
}

// A number the cut's settings must hold.
double ajuste(const Json& skill, const char* clave) {
  return numero(skill.is_object() && skill.contains(clave), herramientas::miembro(skill, clave), clave);
}

}  // namespace

Json provisorios(const PerfilDeTramo& perfil, const std::string& video_file, const Json& escenas, const Json& skill,
                 const RazonesDe& razones) {
  const double lmax = ajuste(skill, "max_clip_duration");
  const double lmin = ajuste(skill, "min_clip_duration");
  // Checked before the division below, which needs a finite, nonzero length.
  if (lmax == 0) throw std::domain_error("max_clip_duration 0");
  if (!std::isfinite(lmax)) throw std::domain_error("max_clip_duration no finita");
  Json filas = Json::array();
  for (const Json& e : escenas) {
    const filas::Escena escena(e);
    const double a = numero(escena.tiene_inicio(), escena.inicio_guardado(), filas::kInicioEscena);
    const double b = numero(escena.tiene_fin(), escena.fin_guardado(), filas::kFinEscena);
    // The addend keeps a scene of exactly k pieces from losing its last one to rounding. A count
    // that is not finite, or past any list, cannot become an integer.
    const double cuantas = std::trunc((b - a) / lmax + 0.000000001);
    if (!std::isfinite(cuantas) || std::abs(cuantas) > 1e15) throw std::domain_error("escena no finita o sin fin");
    // With a longest length of 5 and a shortest of 2, a scene from 0 to 12 gives 2 full pieces and
    // keeps 10 to 12. One ending at 11 loses its last second.
    const long long n = static_cast<long long>(cuantas);
    std::vector<std::pair<double, double>> piezas;
    // Bounds are multiplied out from the scene start, not summed piece by piece, so rounding does
    // not build up.
    for (long long k = 0; k < n; ++k) piezas.emplace_back(a + k * lmax, a + (k + 1) * lmax);
    const double resto_desde = a + n * lmax;
    if (b - resto_desde >= lmin - 0.000000001) piezas.emplace_back(resto_desde, b);
    const Json motion = e.contains("motion_score") ? e["motion_score"] : Json();
    for (const auto& [i, f] : piezas) {
      Json r = razones(perfil(i, f), video_file, motion);
      // There is no interest score yet, so this replaces any `exi` returned with exactly 1, which
      // passes the test below.
      r["exi"] = 1.0;
      bool dentro = true;
      for (const char* g : {"mov", "foc", "luz", "exi"}) {
        const Json& v = r.contains(g) ? r[g] : Json();
        // A missing or null ratio does not exclude the piece; only a number above 1 does.
        if (v.is_number() && v.get<double>() > 1.0) dentro = false;
      }
      // The id uses the unrounded bounds, while `i` and `f` are stored to three places.
      filas.push_back(Json{{"id", hoja::clave(video_file, i, f)},
                           {"i", herramientas::redondear(i, 3)},
                           {"f", herramientas::redondear(f, 3)},
                           {"e", dentro},
                           {"o", nullptr},
                           {"h", false},
                           {"prot", false},
                           {"g", nullptr},
                           {"mot", nullptr},
                           {"ex", nullptr},
                           {"r", r},
                           {"corto", false},
                           {"exento", false},
                           {"sc", nullptr},
                           {"m", nullptr},
                           {"provisorio", true}});
    }
  }
  return filas;
}

}  // namespace mesa
