/*
 * Estimates at what epoch each recorder file began by matching it against camera material whose
 * time is known. anclar_todos gathers clip times and camera transcripts from the footage rows,
 * then gives each voice file to the text, envelope, clip and correlation tests. Each test works
 * out the same thing, the known time of the matched material minus its position inside the
 * recorder file, and a passing test adds a candidate with its method name and weight. The
 * candidates of all files then go together to anclar_con_dispositivo, and camera corrections and
 * vote positions are attached to what it returns.
 */
#include "velandra/anclaje.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "config/potencia.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "filas/segmentos.h"
#include "herramientas/numerico.h"
#include "plataforma/repartir.h"
#include "velandra/consultas.h"
#include "velandra/dispositivos.h"
#include "velandra/registro.h"

// Sort key of a path (plataforma, declared beside its image functions).
namespace plataforma {
std::string orden_ruta(const std::filesystem::path& ruta);
}

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;
using herramientas::miembro;

// ---- normalised correlation

std::vector<double> ncc_normalizada(std::span<const double> x, std::span<const double> y) {
  // The result holds one correlation from -1 to 1 per offset of y inside x, so 10 values of x and
  // 8 of y give 3. A template under 8 values or longer than x gives an empty vector, which the
  // callers test for before taking a maximum.
  const std::size_t m = y.size(), n = x.size();
  if (m < 8 || n < m) return {};
  const std::size_t k = n - m + 1;
  const double my = herramientas::media(y);
  std::vector<double> y0(m);
  double sy2 = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    // With the mean taken out, y0 sums to zero, so the mean of each window of x cancels in the
    // numerator and x needs no centring of its own.
    y0[j] = y[j] - my;
    sy2 += y0[j] * y0[j];
  }
  const double sy = std::sqrt(sy2);
  // A flat template has no shape to match; it still gets k zeros, so a usable size is told apart
  // from an unusable one.
  if (sy < 1e-12) return std::vector<double>(k, 0.0);

  // The length is taken from n + m so that the circular product does not wrap into the k offsets
  // read below.
  const std::size_t L = herramientas::potencia_de_dos(n + m);
  herramientas::Espectro X = herramientas::rfft(x, L);
  const herramientas::Espectro Y = herramientas::rfft(std::span<const double>(y0), L);
  // The conjugate makes this a correlation, not a convolution: num[i] becomes the sum of x[i + j]
  // * y0[j].
  for (std::size_t i = 0; i < X.size(); ++i) X[i] *= std::conj(Y[i]);
  const herramientas::Reales num = herramientas::irfft(std::move(X), L);

  // Running sums with a leading zero: the sum of a window is one subtraction, whatever its length.
  std::vector<double> c1(n + 1, 0.0), c2(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    c1[i + 1] = c1[i] + x[i];
    c2[i + 1] = c2[i] + x[i] * x[i];
  }
  std::vector<double> r(k);
  const double md = static_cast<double>(m);
  for (std::size_t i = 0; i < k; ++i) {
    const double s1 = c1[i + m] - c1[i];
    const double s2 = c2[i + m] - c2[i];
    // s2 - s1 * s1 / m is the window's sum of squared deviations. Four 1s and four 3s give s1 =
    // 16, s2 = 40 and 40 - 256 / 8 = 8. Rounding can push a flat window slightly below zero, which
    // the max keeps out of the square root.
    const double den = std::sqrt(std::max(s2 - s1 * s1 / md, 0.0)) * sy;
    r[i] = den > 1e-12 ? num[i] / den : 0.0;
  }
  return r;
}

std::pair<std::vector<double>, double> tramo_con_mas_forma(std::span<const double> env, double dur_s, int sr) {
  const std::size_t N = env.size();
  const auto m = static_cast<std::size_t>(std::max(0.0, dur_s * sr));
  // An envelope no longer than the wanted stretch is used whole, with no shift.
  if (N <= m) return {std::vector<double>(env.begin(), env.end()), 0.0};
  // Some 400 starts are tried, not every one: an hour at 50 values per second has 180000 values
  // and moves 450, or 9 s, at a time. The result is therefore the best of those starts.
  const std::size_t p = std::max<std::size_t>(1, N / 400);
  std::size_t mejor = 0;
  double mejor_s = -1.0;
  for (std::size_t i = 0; i < N - m; i += p) {
    const double s = herramientas::desviacion(env.subspan(i, m));
    // Shape is measured by the standard deviation. Starting from -1 lets a completely flat first
    // window win, and the strict comparison keeps the earliest of equals.
    if (s > mejor_s) {
      mejor_s = s;
      mejor = i;
    }
  }
  // The second value is how many seconds into the envelope the stretch begins; a caller must
  // subtract it to get back to the start of the file.
  return {std::vector<double>(env.begin() + mejor, env.begin() + mejor + m), static_cast<double>(mejor) / sr};
}

namespace {

// The floor of 1e-5 puts silence at -100 dB instead of minus infinity.
double db(double a) { return 20.0 * std::log10(std::max(a, 1e-5)); }

// Gives the first of equal maxima. The vector must not be empty, since callers index with the
// result.
std::size_t indice_max(std::span<const double> v) {
  return static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

}  // namespace

// Looks for the most varied stretch of the recorder's level curve inside the day's curve, both in
// dB. The best match has to be high in itself (min_ncc) and clearly above matches elsewhere in the
// day (min_margen).
AnclaEnvolvente anclar_por_envolvente(std::span<const double> env_pro, std::span<const double> env_evento,
                                      double t_evento, int sr, double min_ncc, double min_margen,
                                      const Islas& islas) {
  double suma = 0.0;
  std::size_t grabados = 0;
  for (double a : env_evento)
    if (a > 0.0) {
      suma += db(a);
      ++grabados;
    }
  if (grabados == 0) return {};
  const double media_db = suma / static_cast<double>(grabados);
  std::vector<double> dia(env_evento.size());
  // A zero in the day's envelope counts as nothing recorded and takes the mean level. With
  // recorded levels of -20 and -40 dB a gap reads -30, not -100, so its edges do not form a large
  // step that would dominate the correlation.
  for (std::size_t i = 0; i < dia.size(); ++i) dia[i] = env_evento[i] > 0.0 ? db(env_evento[i]) : media_db;

  std::vector<double> pro(env_pro.size());
  for (std::size_t i = 0; i < pro.size(); ++i) pro[i] = db(env_pro[i]);
  const auto [plantilla, desplazo] = tramo_con_mas_forma(pro, PLANTILLA_S, sr);
  const std::vector<double> v = ncc_normalizada(dia, plantilla);
  if (v.empty()) return {};

  const std::size_t i = indice_max(v);
  // Offsets less than 120 s from the peak are left out of the comparison, because a slightly
  // shifted match also correlates well and would hide how distinct the peak is.
  const auto lejos = static_cast<std::ptrdiff_t>(120) * sr;
  const auto ii = static_cast<std::ptrdiff_t>(i);
  double mejor_lejos = 0.0;
  bool hay = false;
  for (std::ptrdiff_t j = 0; j < std::max<std::ptrdiff_t>(0, ii - lejos); ++j) {
    // The first value seen replaces the initial 0, so that the maximum of all-negative
    // correlations stays negative.
    mejor_lejos = hay ? std::max(mejor_lejos, v[static_cast<std::size_t>(j)]) : v[static_cast<std::size_t>(j)];
    hay = true;
  }
  for (std::ptrdiff_t j = ii + lejos; j < static_cast<std::ptrdiff_t>(v.size()); ++j) {
    mejor_lejos = hay ? std::max(mejor_lejos, v[static_cast<std::size_t>(j)]) : v[static_cast<std::size_t>(j)];
    hay = true;
  }
  if (!hay) mejor_lejos = 0.0;
  AnclaEnvolvente r;
  // A peak of 0.6 against a far rival of 0.4 gives 1.5. With no far offsets, or a rival at or
  // below zero, the margin is infinite and min_ncc decides.
  r.margen = mejor_lejos > 1e-9 ? v[i] / mejor_lejos : std::numeric_limits<double>::infinity();
  // The match dates the template, not the file, hence the subtraction. If the index comes back as
  // 5000 at 50 per second, t_evento is 1000 and the template starts 30 s into the file, the epoch
  // is 1000 + 100 - 30 = 1070.
  r.epoch = t_evento +
            static_cast<double>(_indice_denso(islas, static_cast<std::int64_t>(i),
                                              static_cast<std::int64_t>(plantilla.size()))) / sr -
            desplazo;
  r.ncc = v[i];
  r.ok = v[i] >= min_ncc && r.margen >= min_margen;
  return r;
}

// ---- camera clips inside the file

namespace {

// The first largest group of values within `tol` of one of them (indices ascending).
template <class F>
std::vector<std::size_t> grupo_mayor(std::size_t n, F distancia_ok) {
  // Each value is tried as the centre, and the first largest group wins. Distance is measured from
  // the centre, so members may lie up to twice the tolerance apart: for 0, 4 and 8 with a
  // tolerance of 5, the centre 4 gathers all three.
  std::vector<std::size_t> mejor;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::size_t> g;
    for (std::size_t j = 0; j < n; ++j)
      if (distancia_ok(i, j)) g.push_back(j);
    if (g.size() > mejor.size()) mejor = std::move(g);
  }
  return mejor;
}

}  // namespace

// The search runs the other way round from anclar_por_envolvente: the part of the day's envelope
// that a camera clip covers is looked for inside the recorder file, and each clip found votes for
// a start time.
AnclaClips anclar_por_clips(std::span<const double> env_pro, std::span<const double> env_dia, double t0_dia,
                            const std::vector<ClipDia>& clips, int sr, const Islas& islas) {
  struct Sel {
    double t, d;
  };
  std::vector<Sel> sel;
  for (const ClipDia& c : clips) {
    if (!c.t || !c.d) continue;  // a clip the analysis could not date or measure
    // A clip has to be shorter than the recorder file, since it is slid along it as the template.
    if (*c.d >= MIN_CLIP_ANCLA_S && *c.d * sr < static_cast<double>(env_pro.size())) sel.push_back({*c.t, *c.d});
  }
  // The longest clips are kept. The sort is stable, so clips of equal length stay in the caller's
  // order, and that order decides which of them pass the cut.
  std::stable_sort(sel.begin(), sel.end(), [](const Sel& a, const Sel& b) { return a.d > b.d; });
  if (sel.size() > static_cast<std::size_t>(MAX_CLIPS_ANCLA)) sel.resize(MAX_CLIPS_ANCLA);

  std::vector<double> votos;
  for (const Sel& c : sel) {
    const double pos = (c.t - t0_dia) * sr;
    if (!(pos > -1.0)) continue;  // truncation toward zero: under one sample before still gives 0
    const auto i0 = static_cast<std::int64_t>(pos);
    const std::vector<double> tramo = _tramo_denso(env_dia, islas, i0, static_cast<std::int64_t>(c.d * sr));
    const std::vector<double> v = ncc_normalizada(env_pro, tramo);
    if (v.empty()) continue;
    const std::size_t k = indice_max(v);
    // A clip dated 500 and found at index 1500, at 50 per second, lies 30 s into the file and
    // votes for 470.
    if (v[k] >= MIN_NCC_CLIP) votos.push_back(c.t - static_cast<double>(k) / sr);
  }
  if (votos.empty()) return {};
  const auto g = grupo_mayor(votos.size(), [&](std::size_t i, std::size_t j) {
    return std::abs(votos[j] - votos[i]) <= TOL_CLIPS_S;
  });
  std::vector<double> vg;
  for (std::size_t j : g) vg.push_back(votos[j]);
  AnclaClips r;
  r.epoch = herramientas::mediana(vg);
  r.votos = static_cast<int>(vg.size());
  r.de = static_cast<int>(votos.size());
  // Besides the minimum count, at least half of the votes must agree: 4 of 8 meets that share, 4
  // of 9 does not.
  r.ok = r.votos >= MIN_CLIPS_ANCLA && r.votos >= 0.5 * r.de;
  return r;
}

// ---- shared transcript phrases

std::map<Ngrama, std::vector<double>> _ngramas(const std::vector<Segmento>& segmentos, int n) {
  std::map<Ngrama, std::vector<double>> r;
  const auto nn = static_cast<std::size_t>(std::max(0, n));
  for (const auto& [inicio, texto] : segmentos) {
    const std::vector<std::string> w = _tokens(texto);
    for (const auto& v : _ventanas(w, nn)) {
      const std::set<std::string> distintas(v.begin(), v.end());
      // Phrases that repeat a word are dropped, as fillers said over and over would match in many
      // places. The time stored is the start of the segment, not of the phrase, and a phrase said
      // twice keeps both times.
      if (distintas.size() == nn) r[Ngrama(v.begin(), v.end())].push_back(inicio);
    }
  }
  return r;
}

std::vector<AnclaTexto> anclar_por_texto(const std::vector<Segmento>& segmentos_pro,
                                         const PorRuta<std::vector<Segmento>>& transcripciones,
                                         const std::map<std::string, double>& tiempos, int n, int min_coherentes,
                                         double tol_s) {
  const auto ngr = _ngramas(segmentos_pro, n);
  std::vector<AnclaTexto> r;
  if (ngr.empty()) return r;
  const auto nn = static_cast<std::size_t>(std::max(0, n));
  for (const auto& [clip, segs] : transcripciones) {
    const auto t = tiempos.find(clip);
    if (t == tiempos.end() || segs.empty()) continue;
    std::vector<std::pair<double, const Ngrama*>> pares;
    for (const auto& [inicio, texto] : segs) {
      const std::vector<std::string> w = _tokens(texto);
      for (const auto& v : _ventanas(w, nn)) {
        const auto it = ngr.find(Ngrama(v.begin(), v.end()));
        if (it == ngr.end()) continue;
        // Every occurrence is paired with every other, so 2 in the recorder and 3 in the clip give
        // 6 pairs; the right ones agree and the rest scatter. A clip at 1000 with the phrase at
        // 20, against 50 in the recorder, implies a start of 970. The pointer identifies the
        // phrase and stays valid because ngr is not changed.
        for (double tp : it->second) pares.emplace_back(t->second + inicio - tp, &it->first);
      }
    }
    // There cannot be more distinct phrases than pairs, so too few pairs settle the matter early.
    if (pares.size() < static_cast<std::size_t>(std::max(0, min_coherentes))) continue;
    std::vector<double> off;
    off.reserve(pares.size());
    for (const auto& p : pares) off.push_back(p.first);
    // The median of all pairs picks the centre; a second median, over the pairs close to it, gives
    // the final value.
    const double med = herramientas::mediana(off);
    std::set<const Ngrama*> distintas;
    std::vector<double> cerca;
    for (const auto& [o, g] : pares)
      if (std::abs(o - med) <= tol_s) {
        distintas.insert(g);
        cerca.push_back(o);
      }
    // Distinct phrases are counted, not pairs, so a phrase repeated many times still counts once.
    const int coherentes = static_cast<int>(distintas.size());
    if (coherentes < min_coherentes) continue;
    r.push_back({herramientas::mediana(cerca), coherentes, clip});
  }
  // Best supported clips come first, which matters because anclar_todos takes the leading three.
  std::stable_sort(r.begin(), r.end(), [](const AnclaTexto& a, const AnclaTexto& b) { return a.coherentes > b.coherentes; });
  return r;
}

// ---- correlation votes of camera clips

std::vector<std::size_t> _grupo(std::span<const double> valores, double tol) {
  return grupo_mayor(valores.size(), [&](std::size_t i, std::size_t j) { return std::abs(valores[j] - valores[i]) <= tol; });
}

AnclaGcc anclar_por_gcc(const Muestras* pro, const std::map<std::string, ClipGcc>& clips, const CargarClip& cargar,
                        int fs) {
  // Less than one second of recorder audio is not worth correlating and returns the default
  // result.
  if (!pro || pro->size() < static_cast<std::size_t>(fs)) return {};
  const Vista b(*pro);
  // Sized for the whole file plus the longest clip piece, so that one spectrum of the file, B,
  // serves every clip.
  const std::size_t n = herramientas::potencia_de_dos(b.size() + static_cast<std::size_t>(MAX_CLIP_GCC_S * fs));
  const herramientas::Reales suave = suavizar_bordes(b, fs);
  const herramientas::Espectro B = herramientas::rfft(std::span<const double>(suave.data(), suave.size()), n);
  const bool corto = static_cast<double>(b.size()) <= MAX_ARCHIVO_UNICO_S * fs;

  struct Usable {
    double dur;
    std::string ruta, orden;
    double t0, confianza;
  };
  std::map<std::string, std::vector<Usable>> por_camara;  // camera keys in character order
  for (const auto& [ruta, c] : clips) {  // clip paths in ascending order
    if (!c.t0 || !c.dur || *c.dur == 0.0 || *c.dur < MIN_CLIP_ANCLA_S) continue;
    por_camara[c.camara].push_back({*c.dur, ruta, plataforma::orden_ruta(ruta), *c.t0, c.confianza});
  }

  struct Voto {
    double epoch;
    std::string camara;
    double confianza, nitidez;
  };
  std::vector<Voto> votos;
  AnclaGcc r;
  const std::size_t tope = static_cast<std::size_t>(corto ? MAX_CLIPS_ANCLA : MAX_CLIPS_GCC);
  // Each camera's clips are tried in turn until its votes suffice; the cameras side by side, their
  // votes joined in camera order.
  struct DeCamara {
    std::string camara;
    std::vector<Usable>* lista;
    std::vector<Json> posiciones;
    std::vector<Voto> votos;
  };
  std::vector<DeCamara> por_hilo;
  // The pointers lead into por_camara, which must not change while the tasks run.
  for (auto& [camara, lista] : por_camara) por_hilo.push_back({camara, &lista, {}, {}});
  // Each task writes to its own DeCamara, so the votes need no lock. `cargar` is shared between
  // the tasks and has to bear simultaneous calls.
  plataforma::repartir(por_hilo.size(), config::trabajadores(GB_POR_CLIP), [&](std::size_t c) {
    DeCamara& d = por_hilo[c];
    std::vector<Usable>& lista = *d.lista;
    // Longest clips first, with the path key settling ties, so the clips tried under the cap do
    // not depend on chance.
    std::stable_sort(lista.begin(), lista.end(), [](const Usable& x, const Usable& y) {
      if (x.dur != y.dur) return x.dur > y.dur;
      return x.orden < y.orden;
    });
    std::vector<double> mios;
    for (std::size_t k = 0; k < lista.size() && k < tope; ++k) {
      const Usable& u = lista[k];
      const Pcm audio = cargar(u.ruta);
      if (!audio || audio->size() < static_cast<std::size_t>(fs)) continue;
      const double segundos = static_cast<double>(audio->size()) / fs;
      // The piece comes from the middle of the clip: one 40 s over the limit starts 20 s in.
      // Shorter clips are taken whole.
      const double ini = std::max(0.0, (segundos - MAX_CLIP_GCC_S) / 2.0);
      const auto desde = std::min(audio->size(), static_cast<std::size_t>(ini * fs));
      const auto hasta = std::min(audio->size(), static_cast<std::size_t>((ini + MAX_CLIP_GCC_S) * fs));
      const Vista trozo(audio->data() + desde, hasta - desde);
      const auto [pos_trozo, nitidez] = ubicar(trozo, b, fs, BANDA_GCC, 1.0, B);
      if (nitidez < MIN_NITIDEZ_VOTO) continue;
      // Moves the position from the piece back to the clip's start, and may go negative. A piece
      // cut 20 s into a clip and found 15 s into the recorder gives -5: the clip, dated 1000,
      // began first, and the vote is 1005.
      const double pos = pos_trozo - ini;
      d.posiciones.push_back(Json::array({u.ruta, herramientas::redondear(pos, 6), herramientas::redondear(nitidez, 2)}));
      mios.push_back(u.t0 - pos);
      d.votos.push_back({u.t0 - pos, d.camara, u.confianza, nitidez});
      // For a short file, one sharp match from a clip whose time has full confidence is enough to
      // stop trying this camera.
      if (corto && nitidez >= MIN_NITIDEZ_UNICO && u.confianza >= 1.0) break;
      if (_grupo(mios, TOL_CONSENSO_S).size() >= static_cast<std::size_t>(VOTOS_SUFICIENTES)) break;
    }
  });
  // Joining by camera, not by finishing time, keeps vote order, and with it the tie-breaks below,
  // the same from run to run.
  for (DeCamara& d : por_hilo) {
    for (Json& p : d.posiciones) r.posiciones.push_back(std::move(p));
    for (Voto& v : d.votos) votos.push_back(std::move(v));
  }
  if (votos.empty()) return {};

  auto grupo_de = [&](std::size_t i) {
    std::vector<std::size_t> g;
    for (std::size_t j = 0; j < votos.size(); ++j)
      if (std::abs(votos[j].epoch - votos[i].epoch) <= TOL_CONSENSO_S) g.push_back(j);
    return g;
  };
  auto peso = [&](const std::vector<std::size_t>& g) {
    double s = 0.0;
    for (std::size_t j : g) s += votos[j].confianza;
    // Weight is the summed confidence, then the number of votes: 1.0 + 0.5 ties with three votes
    // of 0.5, and the three win. Rounding keeps tiny addition errors from breaking such a tie.
    return std::pair<double, std::size_t>{herramientas::redondear(s, 6), g.size()};
  };
  std::optional<std::size_t> fuerte;
  if (corto)
    for (std::size_t i = 0; i < votos.size(); ++i) {
      if (votos[i].nitidez < MIN_NITIDEZ_UNICO) continue;
      // Confidence is compared before sharpness, so a vote at 0.9 beats a sharper one at 0.8.
      if (!fuerte || std::pair{votos[i].confianza, votos[i].nitidez} >
                         std::pair{votos[*fuerte].confianza, votos[*fuerte].nitidez})
        fuerte = i;
    }
  std::vector<std::size_t> mejor;
  if (fuerte) {
    mejor = grupo_de(*fuerte);
  } else {
    std::pair<double, std::size_t> mejor_peso{0.0, 0};
    for (std::size_t i = 0; i < votos.size(); ++i) {
      auto g = grupo_de(i);
      const auto p = peso(g);
      // The strict comparison leaves the earliest group in place when weights are equal.
      if (mejor.empty() || p > mejor_peso) {
        mejor_peso = p;
        mejor = std::move(g);
      }
    }
  }
  std::vector<double> ep;
  std::set<std::string> en_mejor;
  for (std::size_t j : mejor) {
    ep.push_back(votos[j].epoch);
    en_mejor.insert(votos[j].camara);
  }
  r.epoch = herramientas::mediana(ep);
  r.votos = static_cast<int>(mejor.size());
  r.de = static_cast<int>(votos.size());
  // A short file with one sharp enough vote passes even when nothing else agrees with it.
  r.ok = r.votos >= MIN_VOTOS_GCC || fuerte.has_value();

  std::set<std::string> camaras;
  for (const Voto& v : votos) camaras.insert(v.camara);
  for (const std::string& cam : camaras) {
    // A camera with no vote in the winning group may still agree with itself, which points to a
    // shifted clock. If the epoch is 1000 and its own votes centre on 1003.5, the correction is
    // -3.5, to be added to its times.
    if (en_mejor.count(cam)) continue;
    std::vector<double> suyos;
    for (const Voto& v : votos)
      if (v.camara == cam) suyos.push_back(v.epoch);
    const auto g = _grupo(suyos, TOL_CONSENSO_S);
    if (g.size() < static_cast<std::size_t>(MIN_VOTOS_GCC)) continue;
    std::vector<double> cg;
    for (std::size_t j : g) cg.push_back(suyos[j]);
    r.correccion_camaras[cam] = herramientas::redondear(*r.epoch - herramientas::mediana(cg), 3);
  }
  return r;
}

// ---- the driver

std::string clave_camara(const Json& id) {
  // Null and booleans are spelled as Python prints them. All clips without a camera share the key
  // "None" and so are handled as one camera.
  if (id.is_null()) return "None";
  if (id.is_string()) return id.get<std::string>();
  if (id.is_boolean()) return id.get<bool>() ? "True" : "False";
  return herramientas::volcar(id);
}

bool es_entrevista(double solape, double duracion) {
  // Either condition suffices: enough overlap for the length, or a file short enough to count
  // whatever its overlap.
  const double minimo = FRACCION_ENTREVISTA * duracion;
  if (solape >= minimo) return true;
  return duracion <= MAX_ARCHIVO_UNICO_S;
}

namespace {

// A number, or a text holding one.
std::optional<double> numero(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* fin = nullptr;
    const double x = std::strtod(s.c_str(), &fin);
    // The whole text must be a number: "12.5" passes, "12.5s" and an empty text do not.
    if (!s.empty() && fin && *fin == '\0') return x;
  }
  return std::nullopt;
}

std::string texto_de(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return herramientas::volcar(v);
}

// The recorder file's segments as the transcription gave them: pairs [start, text].
std::vector<Segmento> segmentos_del_archivo(const Json& segs) {
  std::vector<Segmento> r;
  // Null means no segments, but a malformed list or entry throws, and anclar_todos does not catch
  // it. Camera transcripts are treated more leniently there: a segment with a bad start is logged
  // and skipped.
  if (segs.is_null()) return r;
  if (!segs.is_array()) throw std::invalid_argument("segmentos no es una lista");
  for (const Json& s : segs) {
    if (!s.is_array() || s.size() != 2) throw std::invalid_argument("segmento mal formado: " + herramientas::volcar(s));
    const auto t = numero(s[0]);
    if (!t) throw std::invalid_argument("segmento con un inicio que no es un número: " + herramientas::volcar(s));
    r.emplace_back(*t, texto_de(s[1]));
  }
  return r;
}

std::optional<double> mtime_de(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

bool es_voz(const Json& ficha) {
  return filas::Grabadora(ficha).clase() == CLASE_VOZ;
}

}  // namespace

// Changes `fichas` as well as returning the result: each voice file that can be read from disk
// gets its segments and clarity. Without a transcriber those segments are empty and no text
// candidate arises, while the audio tests still run.
Json anclar_todos(Json& fichas, const Json& footage, const Json& transcripts, Transcriptor* transcribir,
                  const std::vector<double>& env_dia, double t0_dia, int sr, const Avance& avance, const Islas& islas) {
  std::map<std::string, double> tiempos;
  std::vector<ClipDia> clips;
  PorRuta<std::vector<Segmento>> texto_cam;
  std::map<std::string, ClipGcc> por_gcc;
  // In path order: the clips' order breaks the ties of the clip anchoring's choice.
  for (const auto& [r, fila] : filas_por_ruta(footage)) {
    const std::string& ruta = *r;
    const filas::Metraje m(*fila);
    const std::optional<double> t = m.inicio();
    // A start of exactly 0 counts as unknown here, so that file's transcript cannot date anything.
    if (t && *t != 0.0) tiempos[ruta] = *t;
    // Rows that are not video can still anchor through their transcript, but take no part in the
    // clip and correlation tests.
    if (!m.es_video()) continue;
    ClipGcc g;
    g.t0 = t;
    g.dur = m.duracion();
    g.camara = clave_camara(m.camara_guardada());
    // A missing confidence counts as full, which lets such a clip settle a short file by itself.
    g.confianza = m.confianza_sync().value_or(1.0);
    clips.push_back({g.t0, g.dur});
    por_gcc[ruta] = g;
  }
  if (transcripts.is_object())
    for (const auto& [ruta, tr] : transcripts.items()) {
      const Json& segs = miembro(tr, "segments");
      if (!segs.is_array() || segs.empty()) continue;
      std::vector<Segmento> v;
      for (const Json& s : segs) {
        const Json& ini = filas::segmentos::Segmento(s).inicio_guardado();
        // A segment without a start is taken to begin at 0; one whose start is present but not
        // numeric is dropped.
        const auto t = ini.is_null() ? std::optional<double>(0.0) : numero(ini);
        if (!t) {
          log_debug("segmento de " + ruta + " sin un inicio numérico: " + herramientas::volcar(s));
          continue;
        }
        v.emplace_back(*t, texto_de(miembro(s, "text")));
      }
      texto_cam.emplace_back(ruta, std::move(v));
    }

  std::map<std::string, double> duraciones;
  PorRuta<double> mtimes;
  PorRuta<std::string> aparatos;
  PorRuta<Candidatos> candidatos;
  PorRuta<std::map<std::string, double>> correcciones;
  PorRuta<Json> posiciones;
  CacheCamaras cache_gcc;

  // The whole voice files go to the batch transcription at once, longest first.
  bool paralelo = false;
  if (transcribir && transcribir->tiene_precalcular()) {
    std::vector<std::pair<double, Llamada>> voz;
    for (const auto& [ruta, f] : fichas.items()) {
      if (!es_voz(f)) continue;
      Llamada l;
      l.ruta = ruta;
      l.con_segmentos = true;
      const Json& idioma = miembro(f, "idioma");
      if (idioma.is_string()) l.idioma = idioma.get<std::string>();
      // Files of unknown length count as 0 and go last.
      voz.emplace_back(filas::Grabadora(f).duracion().value_or(0.0), std::move(l));
    }
    std::stable_sort(voz.begin(), voz.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Llamada> llamadas;
    for (auto& [d, l] : voz) llamadas.push_back(std::move(l));
    // When this returns true, the loop below makes no progress calls of its own.
    paralelo = transcribir->precalcular(llamadas, avance);
  }

  const std::size_t total = fichas.size();
  std::size_t i = 0;
  for (auto& [ruta, f] : fichas.items()) {
    // Taken before any `continue`, so progress also advances over the files that are passed by.
    const std::size_t pos_i = i++;
    const bool voz = es_voz(f);
    const std::string nombre = fs::path(ruta).filename().string();
    if (!paralelo && avance && voz) avance(static_cast<double>(pos_i) / static_cast<double>(total), nombre);
    duraciones[ruta] = filas::Grabadora(f).duracion().value_or(0.0);
    const auto mt = mtime_de(ruta);
    // A file whose time cannot be read keeps its duration but gets no candidate entry.
    if (!mt) continue;
    mtimes.emplace_back(ruta, *mt);
    aparatos.emplace_back(ruta, fs::path(ruta).parent_path().filename().string());
    // The entry is made before the voice test, so files without voice also reach
    // anclar_con_dispositivo, with an empty list. Nothing else may be added to `candidatos` while
    // this reference is in use.
    Candidatos& cands = poner(candidatos, ruta);
    if (!voz) continue;

    Llamada l;
    l.ruta = ruta;
    l.con_segmentos = true;
    const Json& idioma = miembro(f, "idioma");
    if (idioma.is_string()) l.idioma = idioma.get<std::string>();
    Json t = transcribir ? transcribir->transcribir(l) : Json();
    if (!t.is_object()) t = Json::object();
    const std::vector<Segmento> segs = segmentos_del_archivo(miembro(t, "segmentos"));
    Json redondos = Json::array();
    // The stored copy is rounded to milliseconds; the anchoring below uses the unrounded times.
    for (const auto& [s, txt] : segs) redondos.push_back(Json::array({herramientas::redondear(s, 3), txt}));
    f["segmentos"] = std::move(redondos);
    f["claridad"] = _claridad(t);

    const auto por_texto = anclar_por_texto(segs, texto_cam, tiempos);
    for (std::size_t k = 0; k < por_texto.size() && k < 3; ++k)
      cands.push_back({por_texto[k].fino, "texto", static_cast<double>(por_texto[k].coherentes)});

    // The sample rate follows from the envelope's: 50 values per second times 320 samples is 16000
    // Hz.
    if (const auto a = pcm(ruta, 0.0, std::nullopt, sr * MUESTRAS_HUELLA)) {
      if (const auto env = _envolvente(*a, sr)) {
        const AnclaEnvolvente e = anclar_por_envolvente(*env, env_dia, t0_dia, sr, MIN_NCC_EVENTO,
                                                        MIN_MARGEN_EVENTO, islas);
        // The envelope yields one match and no votes to count, so it carries a fixed weight of 8
        // beside the counts of the other tests.
        if (e.ok) cands.push_back({e.epoch, "envolvente", 8.0});
        const AnclaClips c = anclar_por_clips(*env, env_dia, t0_dia, clips, sr, islas);
        if (c.ok) cands.push_back({c.epoch, "clips", static_cast<double>(c.votos)});
      }
    }

    const std::optional<Muestras> a4 = pcm(ruta, 0.0, std::nullopt, SR_GCC);
    const AnclaGcc g = anclar_por_gcc(a4 ? &*a4 : nullptr, por_gcc,
                                      [&](const std::string& clip) { return pcm_de_camara(clip, SR_GCC, &cache_gcc); });
    // Positions are kept even when the test fails, and are attached at the end.
    posiciones.emplace_back(ruta, g.posiciones);
    if (g.ok) {
      cands.push_back({g.epoch, "gcc", static_cast<double>(g.votos)});
      correcciones.emplace_back(ruta, g.correccion_camaras);
    }
    aviso("  " + nombre + ": " + std::to_string(cands.size()) + " pista(s) de dónde va");
  }

  Json resultado = anclar_con_dispositivo(candidatos, aparatos, inicios_locales(duraciones, mtimes), duraciones);
  for (const auto& [ruta, c] : correcciones) {
    if (c.empty() || !resultado.contains(ruta)) continue;
    Json& r = resultado[ruta];
    const Json& m = filas::Medida(r).metodos();
    // The corrections are relative to the correlation's epoch, so they are kept where "gcc" is
    // among the methods behind the final result.
    if (std::find(m.begin(), m.end(), Json("gcc")) == m.end()) continue;
    Json cc = Json::object();
    for (const auto& [cam, v] : c) cc[cam] = v;
    filas::MedidaEditable(r).fijar_correccion_camaras(cc);
  }
  // Unlike the corrections, the vote positions go to every file in the result that has them,
  // whichever method placed it.
  for (const auto& [ruta, p] : posiciones)
    if (!p.empty() && resultado.contains(ruta)) resultado[ruta]["votos_gcc"] = p;
  return resultado;
}

}  // namespace velandra
