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

}  // namespace

Json sincronia_por_ventanas(const std::string& ref_path, double ref_ini, const std::string& tgt_path, double tgt_ini,
                            double dur_s, double busqueda_s) {
  const int fs = velandra::FS;
  const double w = VENTANA_ANGULO_S;
  const auto n = static_cast<long long>(
      std::min(static_cast<double>(MAX_VENTANAS_ANGULO), std::floor(std::max(0.0, dur_s) / w)));
  if (n < velandra::MIN_VENTANAS) return resultado(0.0, 0.0, "audio_ventanas", 0, 0);

  const double tgt_desde = std::max(0.0, tgt_ini - busqueda_s);
  // Both stretches decoded at once.
  std::optional<velandra::Muestras> a, b;
  plataforma::repartir(2, config::trabajadores(), [&](std::size_t i) {
    if (i == 0) a = velandra::pcm(ref_path, ref_ini, dur_s, fs);
    else b = velandra::pcm(tgt_path, tgt_desde, dur_s + 2.0 * busqueda_s, fs);
  });
  if (!a || !b) return resultado(0.0, 0.0, "sin_audio", 0, 0);

  const double corte = busqueda_s - (tgt_ini - tgt_desde);
  const auto largo_x = static_cast<long long>(w * fs);
  const auto largo_y = static_cast<long long>((w + 2.0 * busqueda_s) * fs);
  // The windows are measured side by side; their votes are kept in window order.
  std::vector<std::optional<double>> voto(static_cast<std::size_t>(n));
  plataforma::repartir(voto.size(), config::trabajadores(), [&](std::size_t k) {
    const auto i = static_cast<long long>(k);
    const double s = i == n - 1 ? dur_s - w : (dur_s - w) * static_cast<double>(i) / static_cast<double>(n - 1);
    const auto x0 = static_cast<long long>(s * fs);
    const velandra::Vista x = trozo(*a, x0, static_cast<long long>((s + w) * fs) - x0);
    const auto j = static_cast<long long>((s - corte) * fs);
    const velandra::Vista y = j >= 0 ? trozo(*b, j, largo_y) : velandra::Vista{};
    if (static_cast<long long>(x.size()) < largo_x || static_cast<long long>(y.size()) < largo_y ||
        rms(x) <= 0.0003)
      return;
    const velandra::Correlacion c = velandra::gcc_phat_unico(x, y, fs, 2.0 * busqueda_s);
    if (c.nitidez >= velandra::MIN_NITIDEZ && c.rival <= velandra::MAX_SEGUNDO_PICO) voto[k] = c.retardo_s - busqueda_s;
  });
  std::vector<double> votos;
  for (const auto& v : voto)
    if (v) votos.push_back(*v);
  const auto k = static_cast<long long>(votos.size());
  if (k < velandra::MIN_VENTANAS) return resultado(0.0, 0.0, "audio_ventanas", 0, k);
  const double med = herramientas::mediana(votos);
  const auto juntas = static_cast<long long>(
      std::count_if(votos.begin(), votos.end(), [&](double v) { return std::abs(v - med) <= velandra::CUADRO_S; }));
  const bool aceptada =
      static_cast<double>(juntas) >= velandra::MIN_ACUERDO_CLIP * static_cast<double>(k) && std::abs(med) < busqueda_s;
  if (!aceptada) return resultado(0.0, 0.0, "audio_ventanas", juntas, k);
  return resultado(med, static_cast<double>(juntas) / static_cast<double>(k), "audio_ventanas", juntas, k);
}

}  // namespace sincro
