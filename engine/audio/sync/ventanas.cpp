#include "sync/ventanas.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "config/potencia.h"
#include "herramientas/numerico.h"
#include "plataforma/repartir.h"
#include "sync/sync.h"
#include "velandra/senal.h"

namespace sincro {

namespace {

Json resultado(double offset, double confianza, const char* metodo, long long juntas, long long votos) {
  Json r = Json::object();
  r["offset"] = herramientas::redondear(offset, 3);
  r["confianza"] = herramientas::redondear(confianza, 3);
  r["metodo"] = metodo;
  r["ventanas"] = Json::array({juntas, votos});
  return r;
}

double rms(velandra::Vista x) {
  if (x.empty()) return 0.0;
  double q = 0.0;
  for (float f : x) q += static_cast<double>(f) * f;
  return std::sqrt(q / static_cast<double>(x.size()));
}

// x[desde, desde + n) cut to what `x` holds.
velandra::Vista trozo(const velandra::Muestras& x, long long desde, long long n) {
  if (desde < 0 || desde >= static_cast<long long>(x.size())) return {};
  const auto d = static_cast<std::size_t>(desde);
  return velandra::Vista(x).subspan(d, std::min(x.size() - d, static_cast<std::size_t>(std::max(0LL, n))));
}

// Where the windows go: `n` windows of `largo` samples of the reference, the first from `desde`.
struct Reparto {
  long long n = 0, largo = 0, desde = 0, ultimo = 0;  // `ultimo`: the last window's first sample
};

// The windows of a reference of `na` samples against `nb` decoded samples of the target, which
// begin `margen` samples before the reference's first instant less the `corte` samples the start
// of the target file cut off. Windows lie only where the reference and each window's piece of the
// target widened by `margen` on both sides were decoded whole, so a clip that starts or ends with
// the stretch loses no window. 10 s windows, or shorter ones where fewer than
// VENTANAS_ANGULO_CORTO of them fit.
Reparto repartir_ventanas(long long na, long long nb, long long corte, long long margen, int fs) {
  Reparto r;
  r.desde = corte;
  const long long hasta = std::min(na, nb - 2 * margen + corte);
  const double util = static_cast<double>(hasta - r.desde) / fs;
  if (util <= 0.0) return r;
  const double w = std::clamp(util / VENTANAS_ANGULO_CORTO, VENTANA_ANGULO_MIN_S, VENTANA_ANGULO_S);
  r.largo = static_cast<long long>(w * fs);
  r.n = std::min(static_cast<long long>(MAX_VENTANAS_ANGULO), static_cast<long long>(std::floor(util / w + 1e-9)));
  r.ultimo = hasta - r.largo;
  return r;
}

}  // namespace

Json sincronia_por_ventanas(const std::string& ref_path, double ref_ini, const std::string& tgt_path, double tgt_ini,
                            double dur_s, double busqueda_s) {
  const int fs = velandra::FS;
  if (std::max(0.0, dur_s) < velandra::MIN_VENTANAS * VENTANA_ANGULO_MIN_S)
    return resultado(0.0, 0.0, "audio_ventanas", 0, 0);

  const double tgt_desde = std::max(0.0, tgt_ini - busqueda_s);
  // Both stretches decoded at once.
  std::optional<velandra::Muestras> a, b;
  plataforma::repartir(2, config::trabajadores(), [&](std::size_t i) {
    if (i == 0) a = velandra::pcm(ref_path, ref_ini, dur_s, fs);
    else b = velandra::pcm(tgt_path, tgt_desde, dur_s + 2.0 * busqueda_s, fs);
  });
  if (!a || !b) return resultado(0.0, 0.0, "sin_audio", 0, 0);

  // The part of the target's front margin that the start of its file cut off.
  const auto corte = static_cast<long long>(std::ceil((busqueda_s - (tgt_ini - tgt_desde)) * fs - 1e-6));
  const auto margen = static_cast<long long>(busqueda_s * fs);
  const Reparto v = repartir_ventanas(static_cast<long long>(a->size()), static_cast<long long>(b->size()), corte,
                                      margen, fs);
  if (v.n < velandra::MIN_VENTANAS) return resultado(0.0, 0.0, "audio_ventanas", 0, 0);
  const long long largo_y = v.largo + 2 * margen;
  // The windows are measured side by side; their votes are kept in window order.
  std::vector<std::optional<double>> voto(static_cast<std::size_t>(v.n));
  plataforma::repartir(voto.size(), config::trabajadores(), [&](std::size_t k) {
    const auto i = static_cast<long long>(k);
    const long long x0 = v.desde + (v.ultimo - v.desde) * i / (v.n - 1);
    const velandra::Vista x = trozo(*a, x0, v.largo);
    const velandra::Vista y = trozo(*b, x0 - corte, largo_y);
    if (static_cast<long long>(x.size()) < v.largo || static_cast<long long>(y.size()) < largo_y || rms(x) <= 0.0003)
      return;
    const velandra::Correlacion c = velandra::gcc_phat_unico(x, y, fs, 2.0 * busqueda_s);
    if (c.nitidez >= velandra::MIN_NITIDEZ && c.rival <= velandra::MAX_SEGUNDO_PICO) voto[k] = c.retardo_s - busqueda_s;
  });
  std::vector<double> votos;
  for (const auto& o : voto)
    if (o) votos.push_back(*o);
  const auto k = static_cast<long long>(votos.size());
  if (k < velandra::MIN_VENTANAS) return resultado(0.0, 0.0, "audio_ventanas", 0, k);
  const double med = herramientas::mediana(votos);
  const auto juntas = static_cast<long long>(
      std::count_if(votos.begin(), votos.end(), [&](double o) { return std::abs(o - med) <= velandra::CUADRO_S; }));
  const bool aceptada =
      static_cast<double>(juntas) >= velandra::MIN_ACUERDO_CLIP * static_cast<double>(k) && std::abs(med) < busqueda_s;
  if (!aceptada) return resultado(0.0, 0.0, "audio_ventanas", juntas, k);
  return resultado(med, static_cast<double>(juntas) / static_cast<double>(k), "audio_ventanas", juntas, k);
}

}  // namespace sincro
