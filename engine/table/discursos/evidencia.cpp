// The measured signs of a high moment in a speech file, and its strongest stretch.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <unicode/unistr.h>

#include "config/tablas.h"
#include "discursos/discursos.h"
#include "filas/segmentos.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"
#include "nodurel/nodurel.h"
#include "velandra/ajustes.h"

namespace discursos {

using herramientas::miembro;

namespace {

double decima(double x) { return herramientas::redondear(x, 1); }

constexpr long long PUNTO = 1000000;   // a point of the strong stretch, in its whole units
constexpr double FUERZA_MAX = 1e6;     // beyond it a strength is not a reaction's (and would overflow)

// A number, or 0 when missing, null or 0.
double o_cero(const Json& v) { return v.is_null() ? 0.0 : v.get<double>(); }

const Json& lista(const Json& v, const char* que) {
  // Static, because the function returns a reference that must outlive the call; for a list the
  // reference is to the argument, which the caller has to keep alive.
  static const Json vacia = Json::array();
  if (v.is_null()) return vacia;
  if (!v.is_array()) throw std::invalid_argument(std::string(que) + " que no es una lista");
  return v;
}

std::string texto_bajo(const Json& seg) {
  const Json& t = miembro(seg, "text");
  // Lower-cased because _tiene compares case-sensitively; a missing or non-string text reads as
  // empty.
  return t.is_string() ? idiomas::minusculas(t.get<std::string>()) : std::string();
}

bool tiene_risa(std::string_view t) { return _tiene(t, velandra::MARCAS_DE_RISA); }
bool tiene_brindis(std::string_view t) { return _tiene(t, FRASES_BRINDIS) || _tiene(t, FRASES_LLAMADO); }

}  // namespace

bool _tiene(std::string_view texto, std::span<const std::string_view> frases) {
  // Both sides are converted to UTF-16 for the whole-word search, so "salud" is not found inside
  // "saludos".
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
  for (std::string_view f : frases) {
    const icu::UnicodeString uf = icu::UnicodeString::fromUTF8(icu::StringPiece(f.data(), static_cast<int32_t>(f.size())));
    if (idiomas::apariciones_enteras(u, uf) > 0) return true;
  }
  return false;
}

Json _evidencia(const Json& tr, const Json& eventos) {
  std::vector<std::pair<std::string, double>> visto;
  // Keeps the smallest time per kind, so neither events nor segments need to arrive sorted.
  auto entrar = [&](const char* que, double t) {
    for (auto& [k, v] : visto)
      if (k == que) {
        v = std::min(v, t);
        return;
      }
    visto.emplace_back(que, t);
  };
  for (const Json& e : lista(eventos, "eventos"))
    if (miembro(e, "kind") == "aplauso") entrar("aplausos", decima(filas::segmentos::Segmento(e).inicio_exigido()));
  for (const Json& s : lista(miembro(tr, "segments"), "segmentos")) {
    if (!s.is_object()) throw std::invalid_argument("segmento que no es un registro");
    // The start is read before the text is examined, so it is required even of a segment that
    // holds no mark.
    const double t = decima(filas::segmentos::Segmento(s).inicio_exigido());
    const std::string txt = texto_bajo(s);
    if (tiene_risa(txt)) entrar("risas", t);
    if (tiene_brindis(txt)) entrar("brindis", t);
  }
  // Stable, so at equal times the order of entry holds: applause at 12.0 stays before laughter at
  // 12.0.
  std::stable_sort(visto.begin(), visto.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  Json r = Json::array();
  for (const auto& [k, t] : visto) {
    // Only three kinds are entered above, so the limit starts to cut once there are more than
    // four.
    if (r.size() >= static_cast<std::size_t>(MAX_EVIDENCIA)) break;
    r.push_back({{"que", k}, {"t", t}});
  }
  return r;
}

std::optional<Tramo> tramo_potente(const Json& tr, const Json& eventos, double ini, double fin) {
  const double lo = config::POTENTE().at("min_s").get<double>();
  const double hi = config::POTENTE().at("max_s").get<double>();
  if (fin - ini < lo) return std::nullopt;
  // One slot per second begun: a run of 29.5 s gives 30 slots. As the length is at least `lo`, the
  // first window of trunc(lo) slots always fits.
  const auto n = static_cast<long long>(std::trunc(fin - ini)) + 1;
  Json segs = Json::array();
  for (const Json& s : lista(miembro(tr, "segments"), "segmentos")) {
    if (!s.is_object()) throw std::invalid_argument("segmento que no es un registro");
    // Works on copies in which a null start or end becomes 0, so the required reads further down
    // find a number.
    Json x = s;
    const filas::segmentos::SegmentoEditable seg(x);
    seg.fijar_inicio(o_cero(filas::segmentos::Segmento(s).inicio_guardado()));
    seg.fijar_fin(o_cero(filas::segmentos::Segmento(s).fin_guardado()));
    segs.push_back(std::move(x));
  }
  // Points in millionths, whole numbers, so that windows holding the same points tie exactly: a
  // strength to the millionth, a mark 1, a word a tenth.
  std::vector<long long> pts(static_cast<std::size_t>(n), 0);
  auto sumar = [&](double x, long long v) {
    // Truncation goes toward zero, so a time less than one second before `ini` falls into slot 0;
    // earlier ones and those past the last slot are dropped.
    const auto i = static_cast<long long>(std::trunc(x - ini));
    if (i >= 0 && i < n) pts[static_cast<std::size_t>(i)] += v;
  };
  for (const Json& e : lista(eventos, "eventos")) {
    if (!e.is_object()) throw std::invalid_argument("evento que no es un registro");
    double t = o_cero(miembro(e, "peak_t"));
    // A peak that is missing or 0 is replaced by the start of the event.
    if (t == 0.0) t = o_cero(filas::segmentos::Segmento(e).inicio_guardado());
    const double fuerza = o_cero(miembro(e, "strength"));
    // Written as a negated comparison so that NaN is refused too; the bound keeps the product
    // below at 1e12 or less, well within a long long.
    if (!(std::abs(fuerza) <= FUERZA_MAX)) throw std::invalid_argument("fuerza de reacción fuera de rango");
    sumar(t, std::llround(fuerza * PUNTO));
  }
  for (const Json& s : segs) {
    const std::string txt = texto_bajo(s);
    // A segment with both laughter and a toast still adds a single point, in the second where it
    // starts.
    if (tiene_risa(txt) || tiene_brindis(txt)) sumar(filas::segmentos::Segmento(s).inicio_exigido(), PUNTO);
  }
  // The words of every segment overlapping each second: a segment's words are counted once and
  // given whole to each second it overlaps (what words_in_range gives for that second).
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const Json& s : segs) {
    // The infinite range takes in the whole segment, so its words are counted once and not again
    // for each second.
    const long long w = nodurel::words_in_range({{"segments", Json::array({s})}}, -inf, inf).cuantas;
    if (w == 0) continue;
    const filas::segmentos::Segmento seg(s);
    const double a = seg.inicio_exigido(), b = seg.fin_exigido();
    // The range is widened by a slot on each side against rounding, and the overlap test decides.
    // With ini 10 and a segment from 13 to 15.5, slots 2 to 7 are tried and 3, 4 and 5 pass; three
    // words add 300000 to each. A segment outside the run gives an empty range.
    const long long desde = std::max(0LL, static_cast<long long>(std::floor(a - ini)) - 1);
    const long long hasta = std::min(n - 1, static_cast<long long>(std::ceil(b - ini)) + 1);
    for (long long i = desde; i <= hasta; ++i) {
      const double s0 = ini + static_cast<double>(i), s1 = ini + static_cast<double>(i) + 1;
      if (a < s1 && b > s0) pts[static_cast<std::size_t>(i)] += w * (PUNTO / 10);
    }
  }
  const auto w = static_cast<long long>(std::trunc(lo));
  long long a = 0;
  long long suma = 0;
  for (long long k = 0; k < w; ++k) suma += pts[static_cast<std::size_t>(k)];
  long long mejor = suma;
  for (long long s = 1; s + w <= n; ++s) {
    // Moves the window one second by adding the slot that enters and subtracting the one that
    // leaves; whole numbers keep the running sum free of drift.
    suma += pts[static_cast<std::size_t>(s + w - 1)] - pts[static_cast<std::size_t>(s - 1)];
    // Strictly greater, so the earliest of several equal windows wins.
    if (suma > mejor) {
      mejor = suma;
      a = s;
    }
  }
  // From here only the end moves, and it stops at the first second without points, at `hi` or at
  // the last slot.
  long long b = a + w;
  while (static_cast<double>(b - a) < hi && b < n && pts[static_cast<std::size_t>(b)] > 0) ++b;
  // The last slot can reach past the speech: with ini 10.0 and fin 39.5, b = 30 would mean 40.0,
  // and the minimum brings it back to 39.5.
  return Tramo{decima(ini + static_cast<double>(a)), decima(std::min(ini + static_cast<double>(b), fin))};
}

}  // namespace discursos
