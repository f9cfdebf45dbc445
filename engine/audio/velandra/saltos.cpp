/*
 * Turns breaks in a recording into a list of time shifts and applies that list to samples and to
 * instants. saltos_del_archivo derives the list from clips measured in stretches,
 * saltos_en_muestras converts it to samples, and the `_con_saltos` overloads edit the stream block
 * by block. The pending queue and the skip count belong to the caller and carry the progress, so
 * one stream needs its own pair and its blocks in order. The remaining functions map seconds to
 * the corrected copy with the same list and a time factor.
 */
#include "velandra/saltos.h"

#include <algorithm>
#include <tuple>

#include "filas/grabadora.h"
#include "herramientas/numerico.h"
#include "velandra/consultas.h"

namespace velandra {

using herramientas::miembro;
using herramientas::redondear;
using herramientas::redondear_entero;
using herramientas::verdadero;

namespace {

// The [t, d] pairs of a dropout list that carry two numbers, in stored order.
std::vector<std::pair<double, double>> pares(const Json& saltos) {
  std::vector<std::pair<double, double>> r;
  if (!saltos.is_array()) return r;
  for (const Json& s : saltos)
    if (s.is_array() && s.size() >= 2 && s[0].is_number() && s[1].is_number())
      r.emplace_back(s[0].get<double>(), s[1].get<double>());
  return r;
}

// Builds the output of one block, relying on `pendientes` being sorted by `j`, since only its
// front is examined. With i0 = 100, ten samples and {103, 2}, it copies 3, adds 2 zeros and copies
// 7. With {103, -9} it copies 3, skips 7 and leaves 2 in `estado` for the next block.
template <typename T>
void aplicar(std::span<const T> x, long long i0, SaltosPendientes& pendientes, EstadoSaltos& estado,
             std::vector<T>& r) {
  r.clear();
  r.reserve(x.size());
  const long long largo = static_cast<long long>(x.size());
  long long k = 0;
  while (k < largo) {
    if (estado.saltar != 0) {
      const long long q = std::min(estado.saltar, largo - k);
      k += q;
      estado.saltar -= q;
      continue;
    }
    // An entry at or past the block's end stays queued for a later block.
    if (pendientes.empty() || pendientes.front().j >= i0 + largo) {
      r.insert(r.end(), x.begin() + k, x.end());
      break;
    }
    const SaltoMuestras s = pendientes.front();
    pendientes.pop_front();
    // An entry inside a repeat already removed is applied at the end of the cut, as `k` must not
    // move back. With i0 = 0, {10, -5} and {12, 3}, the silence goes in at sample 15.
    const long long q = std::max(k, s.j - i0);
    r.insert(r.end(), x.begin() + k, x.begin() + q);
    k = q;
    if (s.n > 0)
      r.insert(r.end(), static_cast<std::size_t>(s.n), T{0});
    else
      estado.saltar = -s.n;
  }
}

template <typename T>
std::vector<T> aplicar(std::span<const T> x, long long i0, SaltosPendientes& pendientes, EstadoSaltos& estado) {
  std::vector<T> r;
  aplicar(x, i0, pendientes, estado, r);
  return r;
}

}  // namespace

SaltosPendientes saltos_en_muestras(const Json& saltos, int sr) {
  auto p = pares(saltos);
  // Gives the order that `aplicar` depends on. At 48000 Hz the pair [0.5, -0.01] becomes {24000,
  // -480}.
  std::sort(p.begin(), p.end());
  SaltosPendientes r;
  for (const auto& [t, d] : p) r.push_back({redondear_entero(t * sr), redondear_entero(d * sr)});
  return r;
}

std::vector<float> _con_saltos(std::span<const float> x, long long i0, SaltosPendientes& saltos_m,
                               EstadoSaltos& estado) {
  return aplicar(x, i0, saltos_m, estado);
}

std::vector<double> _con_saltos(std::span<const double> x, long long i0, SaltosPendientes& saltos_m,
                                EstadoSaltos& estado) {
  return aplicar(x, i0, saltos_m, estado);
}

void _con_saltos(std::span<const double> x, long long i0, SaltosPendientes& saltos_m, EstadoSaltos& estado,
                 std::vector<double>& salida) {
  aplicar(x, i0, saltos_m, estado, salida);
}

void _con_saltos(std::span<const float> x, long long i0, SaltosPendientes& saltos_m, EstadoSaltos& estado,
                 std::vector<float>& salida) {
  aplicar(x, i0, saltos_m, estado, salida);
}

double factor_copia_de(const Json& ficha) {
  const Json& f = miembro(ficha, "factor_copia");
  if (!f.is_number()) return 1.0;
  const double v = f.get<double>();
  // Callers divide by this factor, so a stored 0 must not reach them.
  return v == 0.0 ? 1.0 : v;
}

double segundo_en_copia(const Json& ficha, double t) {
  double corrido = 0.0;
  for (const auto& [s, d] : pares(miembro(filas::Grabadora(ficha).sincronia(), "saltos")))
    if (s <= t) corrido += d >= 0 ? d : std::max(d, s - t);
  return (t + corrido) / factor_copia_de(ficha);
}

double corrido_por_saltos(const Json& saltos, double t_orig) {
  double r = 0.0;
  for (const auto& [t, d] : pares(saltos))
    if (t <= t_orig) r += d;
  return r;
}

namespace {

// [desde, hasta, pos_s] of one stretch; false when it is not three numbers.
bool tramo(const Json& x, double& desde, double& hasta, double& pos) {
  // Outputs are written only after all checks pass, so on false they keep what they had.
  if (!x.is_array() || x.size() < 3 || !x[0].is_number() || !x[1].is_number() || !x[2].is_number()) return false;
  desde = x[0].get<double>();
  hasta = x[1].get<double>();
  pos = x[2].get<double>();
  return true;
}

}  // namespace

Json saltos_del_archivo(const Json& por_clip) {
  std::vector<std::pair<double, double>> candidatos;
  if (por_clip.is_object()) {
    for (const auto& [_, e] : por_clip.items()) {
      if (!verdadero(miembro(e, "ok"))) continue;
      const Json& tramos = miembro(e, "tramos");
      if (!tramos.is_array()) continue;
      for (std::size_t i = 1; i < tramos.size(); ++i) {
        double xd, xh, xp, yd, yh, yp;
        if (!tramo(tramos[i - 1], xd, xh, xp) || !tramo(tramos[i], yd, yh, yp)) continue;
        // The break lies where the earlier stretch ends in the recording, and its size is the drop
        // in position. Stretches [0, 60, 100] and [60, 120, 99.8] give t = 160 and d = 0.2, a
        // loss.
        candidatos.emplace_back(xh + xp, xp - yp);
      }
    }
  }
  std::sort(candidatos.begin(), candidatos.end());
  Json r = Json::array();
  double ultimo = 0.0;
  for (const auto& [t, d] : candidatos) {
    // Measured from the last entry kept, not from the last one seen, so close neighbours do not
    // chain into one group. At 0, 0.8 and 1.6 tolerances the first and third stay.
    if (!r.empty() && !(t - ultimo > TOL_MISMO_SALTO_S)) continue;
    ultimo = redondear(t, 4);
    r.push_back(Json::array({ultimo, redondear(d, 6)}));
  }
  return r;
}

Json posiciones_en_copia(const Json& ficha) {
  Json r = Json::object();
  // The clips are the keys of one object, so each is new here: appended, not looked up.
  auto& miembros = static_cast<std::vector<std::pair<const std::string, Json>>&>(r.get_ref<Json::object_t&>());
  const Json& sincronia = filas::Grabadora(ficha).sincronia();
  const Json& saltos = miembro(sincronia, "saltos");
  const bool con_saltos = saltos.is_array() && !saltos.empty();
  const double factor = factor_copia_de(ficha);
  for (const auto& [clip, e] : filas::Grabadora(ficha).por_clip().items()) {
    if (!verdadero(miembro(e, "ok"))) continue;
    const Json& pos = filas::Medida(e).posicion_guardada();
    if (!pos.is_number()) continue;
    double p = pos.get<double>();
    if (con_saltos) {
      double desde = 0.0, hasta = 0.0, x = 0.0;
      const Json& tramos = miembro(e, "tramos");
      if (tramos.is_array() && !tramos.empty() && !tramo(tramos[0], desde, hasta, x)) desde = hasta = 0.0;
      // The shift is read at the middle of the first stretch, where the position was measured. For
      // p = 100 and a stretch 0 to 60, losses up to second 130 count.
      p += corrido_por_saltos(saltos, p + (desde + hasta) / 2);
    }
    miembros.emplace_back(clip, p / factor);
  }
  return r;
}

}  // namespace velandra
