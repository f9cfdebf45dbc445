/*
 * Places a clip inside a long audio file in two passes. A coarse pass at the search rate lists
 * candidate seconds, and a fine pass at the measurement rate reads only a stretch of audio around
 * each one and accepts or rejects it. The verdict depends on how many separate places survive:
 * exactly one is a success, none or several is a refusal with a reason. Audio goes through a
 * replaceable reader, which the search also hands to the confirmation step.
 */
#include "enlaces/buscar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "enlaces/ondas.h"
#include "filas/grabadora.h"
#include "herramientas/numerico.h"
#include "velandra/clip.h"

namespace enlaces {

namespace fs = std::filesystem;
using herramientas::Json;
using velandra::Vista;

namespace {

inline constexpr double SILENCIO_RMS = 0.0003;

double rms(Vista x) {
  if (x.empty()) return 0.0;
  double q = 0.0;
  for (float f : x) q += static_cast<double>(f) * f;
  return std::sqrt(q / static_cast<double>(x.size()));
}

Json sin_audio() { return Json{{"ok", false}, {"motivo", "sin_audio"}, {"sugerida", nullptr}}; }

}  // namespace

bool _unicos(Vista cam, Vista pro, double off, int fs) {
  const auto w = static_cast<std::size_t>(velandra::VENTANA_UNICA_S * fs);
  const auto m = static_cast<long long>(fs / 2);
  if (w == 0) return false;
  // Start half a second before the expected place, so a window can peak up to 0.5 s either side.
  // With fs 16000 and off 2.0, base is 32000 - 8000 = 24000.
  const long long base = herramientas::redondear_entero(off * fs) - m;
  const std::size_t largo = w + 2 * static_cast<std::size_t>(m);
  int n = 0, ok = 0;
  for (std::size_t k = 0; k + w <= cam.size(); k += w) {
    const Vista a = cam.subspan(k, w);
    const long long j = base + static_cast<long long>(k);
    // Near the file's start base can be negative: off 0.2 at 16000 gives -4800, so windows are
    // skipped until k reaches 4800.
    if (j < 0 || static_cast<std::size_t>(j) >= pro.size()) continue;
    const Vista b = pro.subspan(static_cast<std::size_t>(j), std::min(largo, pro.size() - static_cast<std::size_t>(j)));
    // A stretch cut short by the end of the audio, or a silent window, counts neither for nor
    // against.
    if (b.size() < largo || rms(a) <= SILENCIO_RMS) continue;
    const velandra::Correlacion c = velandra::gcc_phat_unico(a, b, fs, 1.0);
    if (c.nitidez >= velandra::MIN_NITIDEZ) {
      ++n;
      if (c.rival <= velandra::MAX_SEGUNDO_PICO) ++ok;
    }
  }
  // The share is taken over sharp windows only, and the minimum count keeps a few lucky ones from
  // deciding.
  return n >= velandra::MIN_VENTANAS && ok >= velandra::MIN_ACUERDO_CLIP * n;
}

std::optional<double> confirmar(Vista cam, const fs::path& audio, double h, double cuadro_s, int fs,
                                const velandra::Medidores& medidores, const Lector& leer) {
  const double m = velandra::BUSQUEDA_CLIP_S + velandra::BUSQUEDA_S + velandra::HEREDADO_RADIO_S;
  // Positions measured in the excerpt are relative to base, so h - base goes in and base is added
  // back to results. With m = 10 and h = 4, base is clamped to 0 and the clip is expected at 4.
  const double base = std::max(0.0, h - m);
  const double largo = static_cast<double>(cam.size()) / fs + 2.0 * m;
  const auto pro = leer ? leer(audio, base, largo, fs) : velandra::pcm(audio, base, largo, fs);
  if (!pro) return std::nullopt;
  const auto corto = [&]() -> std::optional<double> {
    const auto p = velandra::confirmar_corto(cam, *pro, h - base, fs);
    if (!p) return std::nullopt;
    return base + *p;
  };
  const double L = static_cast<double>(cam.size());
  if (L < velandra::MIN_CLIP_PROPIO_S * fs) return corto();
  const Json r = medidores.medir_clip ? medidores.medir_clip(cam, *pro, h - base, fs, cuadro_s)
                                      : velandra::medir_clip(cam, *pro, h - base, fs, cuadro_s);
  const Json& ok = herramientas::miembro(r, "ok");
  const Json& tramos = herramientas::miembro(r, "tramos");
  const Json& pos = filas::Medida(r).posicion_guardada();
  // A result split into pieces has no single offset for the whole clip, so it is not accepted
  // here.
  if (ok.is_boolean() && ok.get<bool>() && (tramos.is_null() || (tramos.is_array() && tramos.empty())) &&
      pos.is_number()) {
    const double p = pos.get<double>();
    if (std::abs(base + p - h) <= velandra::HEREDADO_RADIO_S &&
        (velandra::picos_unicos(cam, *pro, p, fs) || (L > velandra::ANCHO_CORTO_S * fs && _unicos(cam, *pro, p, fs))))
      return base + p;
  }
  if (L <= velandra::ANCHO_CORTO_S * fs) return corto();
  return std::nullopt;
}

Json buscar(const fs::path& clip, const fs::path& audio, double cuadro_s, const Fuentes& fuentes) {
  const auto leer = [&](const fs::path& ruta, double ini, std::optional<double> dur, int fs) {
    return fuentes.leer ? fuentes.leer(ruta, ini, dur, fs) : velandra::pcm(ruta, ini, dur, fs);
  };
  const double dur = fuentes.duracion ? fuentes.duracion(audio) : duracion_audio(audio);
  const auto cam4 = leer(clip, 0.0, std::nullopt, SR_BUSQUEDA);
  // Written as a negation so that a NaN duration is refused too.
  if (!cam4 || !(dur > 0.0)) return sin_audio();
  if (rms(*cam4) <= SILENCIO_RMS) return sin_audio();

  std::vector<Lugar> cands;
  for (const Lugar& l : lugares_en_archivo(*cam4, audio, dur, SR_BUSQUEDA, leer))
    if (l.nitidez >= velandra::MIN_NITIDEZ && l.rival < MAX_SEG_CANDIDATO) cands.push_back(l);
  // Lowest rival first, so the cut keeps the most distinct places; ties stay in search order.
  std::stable_sort(cands.begin(), cands.end(), [](const Lugar& a, const Lugar& b) { return a.rival < b.rival; });
  if (cands.size() > MAX_CANDIDATOS) cands.resize(MAX_CANDIDATOS);
  // Taken before confirming, so a refusal can still offer the best candidate.
  const Json sugerida = cands.empty() ? Json(nullptr) : Json(herramientas::redondear(cands.front().pos_s, 6));

  const auto cam = leer(clip, 0.0, std::nullopt, velandra::FS);
  std::vector<double> hallados;
  const auto hallado = [&](double h) {
    return std::any_of(hallados.begin(), hallados.end(),
                       [&](double q) { return std::abs(h - q) <= velandra::HEREDADO_RADIO_S; });
  };
  for (const Lugar& c : cands) {
    if (!cam) break;
    // Until something is confirmed, weaker candidates get their chance; afterwards only distinct
    // ones may contest the place.
    if (!hallados.empty() && c.rival > MAX_RIVAL) continue;
    if (hallado(c.pos_s)) continue;
    const auto p = fuentes.confirmar ? fuentes.confirmar(*cam, audio, c.pos_s, cuadro_s)
                                     : confirmar(*cam, audio, c.pos_s, cuadro_s, velandra::FS, {}, leer);
    // A side peak of one block (a late echo) that confirms where a place already stands is that
    // place again, not a second one.
    if (p && !hallado(*p)) hallados.push_back(*p);
  }
  if (hallados.size() == 1) return Json{{"ok", true}, {filas::kPosicion, herramientas::redondear(hallados.front(), 6)}};
  return Json{{"ok", false}, {"motivo", hallados.empty() ? "no_esta" : "varios_lugares"}, {"sugerida", sugerida}};
}

}  // namespace enlaces
