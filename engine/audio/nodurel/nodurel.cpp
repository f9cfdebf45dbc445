/*
 * Reduces a transcript's segments to intervals or joined text. Small readers take a missing text
 * as empty and a missing time as 0, and a segment whose text is blank does not count as speech.
 * The text functions keep the stored order of segments, while those that measure or join intervals
 * sort them first and then sweep once, so segments may come in any order. longest_run builds on
 * voice_runs, and bloques_de_voz has a sweep of its own that demands both times.
 */
#include "nodurel/nodurel.h"

#include <algorithm>
#include <tuple>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "filas/segmentos.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"

namespace nodurel {

namespace {

using herramientas::miembro;

const Json& segmentos(const Json& transcript) {
  // Static, so the reference returned for a missing or malformed list outlives the call.
  static const Json vacio = Json::array();
  const Json& s = miembro(transcript, "segments");
  return s.is_array() ? s : vacio;
}

double numero(const Json& seg, std::string_view clave) {
  const Json& v = miembro(seg, clave);
  // A segment without an end therefore ends at 0 and overlaps no range that starts at 0 or later.
  return v.is_null() ? 0.0 : v.get<double>();
}

std::string texto_de(const Json& seg) {
  const Json& t = miembro(seg, "text");
  return t.is_null() ? std::string() : t.get<std::string>();
}

bool con_texto(const Json& seg) { return !idiomas::recortar(texto_de(seg)).empty(); }

}  // namespace

bool is_hebrew_text(std::string_view text) {
  if (text.empty()) return false;
  if (idiomas::palabras(text).size() < static_cast<size_t>(HEBREO_MIN_PALABRAS)) return false;
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  long long letras = 0, hebreas = 0;
  // Walks code points, not UTF-16 units: a character outside the basic plane takes two units and
  // is still one letter.
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    if (u_isalpha(c)) {
      ++letras;
      if (c >= 0x0590 && c <= 0x05FF) ++hebreas;
    }
    i += U16_LENGTH(c);
  }
  // Five numbers pass the word test with no letters at all; without this the ratio would be 0/0.
  if (letras == 0) return false;
  return static_cast<double>(hebreas) / static_cast<double>(letras) > 0.2;
}

Palabras words_in_range(const Json& transcript_data, double start_sec, double end_sec) {
  Palabras r;
  bool primero = true;
  for (const Json& seg : segmentos(transcript_data)) {
    // Both comparisons are strict, so a segment that merely touches the range is left out: one
    // ending at 20 does not count for 20 … 30.
    if (!(numero(seg, filas::segmentos::kInicio) < end_sec && numero(seg, filas::segmentos::kFin) > start_sec && con_texto(seg))) continue;
    if (!primero) r.texto += ' ';
    r.texto += texto_de(seg);
    primero = false;
  }
  // Counted on the joined text; the space between segments keeps their outer words from fusing
  // into one.
  r.cuantas = static_cast<long long>(idiomas::palabras(r.texto).size());
  return r;
}

double voice_seconds_in_range(const Json& transcript_data, double start_sec, double end_sec) {
  std::vector<Span> spans;
  for (const Json& seg : segmentos(transcript_data)) {
    const double a = numero(seg, filas::segmentos::kInicio), b = numero(seg, filas::segmentos::kFin);
    if (con_texto(seg) && a < end_sec && b > start_sec) spans.emplace_back(std::max(a, start_sec), std::min(b, end_sec));
  }
  std::sort(spans.begin(), spans.end());
  double total = 0.0;
  std::optional<double> contado;
  for (const auto& [a, b] : spans) {
    // Segments that end before they start, and reversed ranges after the clipping, give negative
    // lengths and add nothing.
    if (b <= a) continue;
    // `contado` is the farthest second already counted. For 0 … 10 and 5 … 15 the first adds 10
    // and the second only 15 − 10 = 5.
    if (!contado || a > *contado) {
      total += b - a;
      contado = b;
    } else if (b > *contado) {
      total += b - *contado;
      contado = b;
    }
  }
  return herramientas::redondear(total, 1);
}

std::vector<Span> voice_runs(const Json& transcript_data, double gap) {
  std::vector<Span> pares;
  for (const Json& seg : segmentos(transcript_data))
    if (con_texto(seg)) pares.emplace_back(numero(seg, filas::segmentos::kInicio), numero(seg, filas::segmentos::kFin));
  std::sort(pares.begin(), pares.end());
  std::vector<Span> runs;
  std::optional<Span> abierto;
  for (const auto& [a, z] : pares) {
    // Overlapping segments give a negative pause and join too.
    if (abierto && a - abierto->second <= gap) {
      // A segment nested in the run ends earlier, and must not shorten it.
      abierto->second = std::max(abierto->second, z);
    } else {
      if (abierto) runs.push_back(*abierto);
      // A segment whose end precedes its start becomes a run of zero length at its start.
      abierto = Span{a, std::max(z, a)};
    }
  }
  if (abierto) runs.push_back(*abierto);
  return runs;
}

std::optional<Span> longest_run(const Json& transcript_data, double gap) {
  std::optional<Span> mejor;
  for (const Span& r : voice_runs(transcript_data, gap))
    if (!mejor || r.second - r.first > mejor->second - mejor->first) mejor = r;
  return mejor;
}

std::string run_text(const Json& transcript_data, const std::optional<Span>& run) {
  if (!run) return {};
  std::string r;
  bool primero = true;
  for (const Json& seg : segmentos(transcript_data)) {
    // Blank segments are not filtered here, so one inside the run leaves two spaces in a row.
    if (!(numero(seg, filas::segmentos::kInicio) < run->second && numero(seg, filas::segmentos::kFin) > run->first)) continue;
    if (!primero) r += ' ';
    r += texto_de(seg);
    primero = false;
  }
  return idiomas::recortar(r);
}

std::vector<Span> bloques_de_voz(const Json& transcript_data, double cooldown_s, double margen_s,
                                 std::optional<double> fin_archivo, double min_palabras_por_s) {
  std::vector<std::tuple<double, double, long long>> triples;
  for (const Json& seg : segmentos(transcript_data)) {
    if (!con_texto(seg)) continue;
    // Unlike numero, these do not turn a missing time into 0.
    triples.emplace_back(filas::segmentos::Segmento(seg).inicio_exigido(), filas::segmentos::Segmento(seg).fin_exigido(),
                         static_cast<long long>(idiomas::palabras(texto_de(seg)).size()));
  }
  if (triples.empty()) return {};
  std::sort(triples.begin(), triples.end());
  std::vector<std::tuple<double, double, long long>> crudos{triples.front()};
  for (size_t i = 1; i < triples.size(); ++i) {
    auto& [s, e, w] = crudos.back();
    const auto& [a, b, n] = triples[i];
    // Strict, unlike voice_runs: with a cooldown of 8, a pause of exactly 8 s opens a new block
    // and one of 7.9 s does not.
    if (a - e < cooldown_s) {
      e = std::max(e, b);
      w += n;
    } else {
      crudos.push_back(triples[i]);
    }
  }
  const double limite = fin_archivo.value_or(std::numeric_limits<double>::infinity());
  std::vector<Span> r;
  for (const auto& [s, e, w] : crudos) {
    // The rate is taken over the block with its inner pauses but before the margins: 12 words in
    // 10 s give 1.2. Testing e > s first avoids dividing by zero and drops blocks without length.
    if (min_palabras_por_s > 0 && !(e > s && static_cast<double>(w) / (e - s) >= min_palabras_por_s)) continue;
    // Widened blocks are not joined again, so neighbours may overlap by their margins.
    r.emplace_back(herramientas::redondear(std::max(0.0, s - margen_s), 3),
                   herramientas::redondear(std::min(limite, e + margen_s), 3));
  }
  return r;
}

}  // namespace nodurel
