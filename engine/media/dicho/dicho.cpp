/*
 * Builds one JSON record of a project's transcribed phrases from its manifest, camera transcripts
 * and recorder file. generar loads the three files with leer, then lets camaras and microfonos
 * append to the same two arrays, sources and phrases. A phrase names its source by position in the
 * sources array, so a source is pushed just before its phrases and never moved. A file that cannot
 * be read only marks the record incomplete, while parsed content of the wrong shape throws
 * ErrorForma.
 */
#include "dicho/dicho.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "filas/grabadora.h"
#include "filas/segmentos.h"
#include "plataforma/archivos.h"
#include "plataforma/errores.h"
#include "plataforma/texto.h"

namespace dicho {

using herramientas::Json;

namespace {

using herramientas::miembro;
using plataforma::utf8_valido;

// Decodes one UTF-8 code point at `i`; returns its length (1 for a stray byte).
std::size_t punto(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A
  // sequence that would run past the end falls back to one byte, so the loop below never reads
  // outside the text.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) n = 1;
  if (n == 1) {
    cp = b;
    return 1;
  }
  // The mask keeps the lead byte's payload bits. For C3 A9, n is 2 and the mask 0x1F: 0x03 shifted
  // by six, joined with 0x29, gives U+00E9.
  cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

bool es_blanco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Counts code points, not bytes. punto returns at least 1, so the loop ends on malformed bytes
// too.
std::size_t largo_caracteres(std::string_view s) {
  std::size_t n = 0;
  char32_t cp;
  for (std::size_t i = 0; i < s.size(); i += punto(s, i, cp)) ++n;
  return n;
}

// The text of a segment value, or "" when missing or null.
std::string texto_de(const Json& v) {
  if (v.is_null()) return {};
  if (!v.is_string()) throw ErrorForma("texto no es una cadena");
  return recortar(v.get_ref<const std::string&>());
}

// A score that counts as 0 when missing or null.
double puntaje(const Json& v) { return v.is_null() ? 0.0 : numero(v); }

// Returns a reference, so the empty list must be static. Values that count as false become an
// empty list; others that are no array throw.
const Json& lista(const Json& v) {
  static const Json vacia = Json::array();
  if (!herramientas::verdadero(v)) return vacia;
  if (!v.is_array()) throw ErrorForma("se esperaba una lista");
  return v;
}

Json frase(std::size_t indice, double ini, double fin, std::string texto, bool dudosa) {
  return Json::array({indice, r(ini), r(fin), std::move(texto), dudosa});
}

// Texts are collected before the source is added, so a video with only blank text takes no index
// and yields no phrases.
void camaras(const Json& tr, Json& fuentes, Json& frases) {
  if (!tr.is_object()) return;
  for (const auto& [ruta, registro] : tr.items()) {
    if (!registro.is_null() && !registro.is_object() && herramientas::verdadero(registro)) throw ErrorForma("registro de video no es un objeto");
    std::vector<std::pair<const Json*, std::string>> segmentos;
    for (const auto& s : lista(miembro(registro, "segments"))) {
      if (!s.is_object()) throw ErrorForma("segmento no es un objeto");
      std::string texto = texto_de(miembro(s, "text"));
      if (!texto.empty()) segmentos.emplace_back(&s, std::move(texto));
    }
    if (segmentos.empty()) continue;
    const std::size_t indice = fuentes.size();
    fuentes.push_back(Json{{"k", "cam"}, {"ruta", ruta}, {"n", nombre(ruta)}, {"idioma", miembro(registro, "language")}});
    for (auto& [s, texto] : segmentos) {
      const filas::segmentos::Segmento seg(*s);
      if (!seg.tiene_inicio() || !seg.tiene_fin()) throw ErrorForma("segmento sin start o end");
      const double fin = numero(seg.fin_guardado());
      const double ini = inicio(numero(seg.inicio_guardado()), fin, texto);
      // Missing scores count as 0, which passes both strict comparisons: a segment without scores
      // is not doubtful.
      const bool dudosa = puntaje(miembro(*s, "no_speech_prob")) > SIN_VOZ || puntaje(miembro(*s, "avg_logprob")) < LOGPROB;
      frases.push_back(frase(indice, ini, fin, std::move(texto), dudosa));
    }
  }
}

// Keeps a clip only when its entry is ok and has a position; the position is copied as stored,
// without a number check.
Json clips_de(const Json& sincronia) {
  Json clips = Json::array();
  const Json& por_clip = filas::Medida(sincronia).por_clip();
  if (!por_clip.is_object()) return clips;
  for (const auto& [clip, v] : por_clip.items()) {
    const Json& pos = filas::Medida(v).posicion_guardada();
    if (herramientas::verdadero(miembro(v, "ok")) && !pos.is_null()) clips.push_back(Json::array({clip, pos}));
  }
  return clips;
}

// An unreadable version returns quietly: no microphone is listed, and generar does not mark the
// record incomplete for it.
void microfonos(const Json& ap, Json& fuentes, Json& frases) {
  if (!ap.is_object() || !version_leible(miembro(ap, "version"))) return;
  const Json& archivos = filas::archivos(ap);
  if (!archivos.is_object()) return;
  for (const auto& [ruta, e] : archivos.items()) {
    std::vector<std::pair<const Json*, std::string>> piezas;
    for (const auto& s : lista(miembro(e, "segmentos"))) {
      if (!s.is_array() || s.size() != 2) throw ErrorForma("pieza no es un par");
      // Blank pieces stay in the list: position k must keep matching claridad[k], and a blank
      // piece's start can still end the phrase before it.
      piezas.emplace_back(&s[0], texto_de(s[1]));
    }
    const filas::Grabadora ficha(e);
    // These skips come after the pieces were read, so a malformed piece throws even in a recorder
    // that would not be listed.
    if (ficha.clase() != "voz") continue;
    if (ficha.es_duplicado()) continue;
    if (std::none_of(piezas.begin(), piezas.end(), [](const auto& p) { return !p.second.empty(); })) continue;

    const std::size_t indice = fuentes.size();
    const Json& sincronia = ficha.sincronia_guardada();
    const Json& epoch = ficha.epoca_guardada();
    const bool ubicado = ficha.estado_anclaje() == "anclado";
    fuentes.push_back(Json{{"k", "mic"},
                           {"ruta", ruta},
                           {"n", nombre(ruta)},
                           {"idioma", miembro(e, "idioma")},
                           {"clips", clips_de(sincronia)},
                           {filas::kEpoca, epoch},
                           {"ubicado", ubicado}});

    const Json& claridad = lista(miembro(e, "claridad"));
    for (std::size_t k = 0; k < piezas.size(); ++k) {
      std::string& texto = piezas[k].second;
      if (texto.empty()) continue;
      const double comienzo = numero(*piezas[k].first);
      if (k < claridad.size()) {
        const Json& c = claridad[k];
        if (!c.is_array() || c.size() < 2) throw ErrorForma("claridad mal formada");
        const double fin = numero(c[1]);
        const bool dudosa = c.size() > 2 && !c[2].is_null() && numero(c[2]) < LOGPROB;
        // For a three-letter text from 110 to 140, the expected 2.3 s doubled is less than 30, so
        // the start moves to 137.7.
        const double ini = inicio(comienzo, fin, texto);
        frases.push_back(frase(indice, ini, fin, std::move(texto), dudosa));
      } else {
        // Without a clarity entry the phrase lasts until the next piece starts, or for its
        // expected duration if it is the last. The start stays as stored and the phrase is not
        // doubtful.
        const double fin = k + 1 < piezas.size() ? numero(*piezas[k + 1].first) : comienzo + esperada(texto);
        frases.push_back(frase(indice, comienzo, fin, std::move(texto), false));
      }
    }
  }
}

}  // namespace

std::pair<Json, bool> leer(const std::filesystem::path& p, std::uint64_t tope) {
  std::string texto;
  try {
    // A FIFO is never waited on, a device never read without end.
    texto = plataforma::leer_bytes(p, tope);
  } catch (const std::system_error& e) {
    // Absence is a normal state and reads as ok; any other read error does not.
    return {Json(), plataforma::no_existe(e)};
  }
  if (!utf8_valido(texto)) return {Json(), false};
  try {
    return {herramientas::cargar(texto), true};
  } catch (const std::exception&) {
    return {Json(), false};
  }
}

// The type must be integer: 3.0 or "3" is not readable. Comparing as long long keeps a larger
// number from being narrowed into a match.
bool version_leible(const Json& version) {
  if (!version.is_number_integer()) return false;
  const auto v = version.get<long long>();
  return std::find(LEIBLES.begin(), LEIBLES.end(), v) != LEIBLES.end();
}

double numero(const Json& x) {
  if (x.is_boolean()) return x.get<bool>() ? 1.0 : 0.0;
  if (x.is_number()) return x.get<double>();
  if (x.is_string()) {
    const std::string t = recortar(x.get_ref<const std::string&>());
    if (!t.empty()) {
      char* fin = nullptr;
      errno = 0;
      const double v = std::strtod(t.c_str(), &fin);
      // The whole trimmed text must be consumed: "41.5" is accepted, "12 s" throws.
      if (fin == t.c_str() + t.size()) return v;
    }
    throw ErrorForma("no es un número: '" + x.get_ref<const std::string&>() + "'");
  }
  throw ErrorForma("no es un número");
}

double r(const Json& x) {
  const double v = numero(x);
  if (!std::isfinite(v)) return v;
  // Fixed notation with 3 decimals rounds the exact binary value, halves to even.
  char buf[400];
  // The largest double has 309 integer digits, so sign, point and three decimals fit in the
  // buffer. Reading the digits back gives the double nearest the decimal: 2.0625 becomes "2.062",
  // then 2.062.
  auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  if (ec != std::errc()) return v;
  double salida = 0;
  std::from_chars(buf, fin, salida);
  return salida;
}

std::string nombre(std::string_view ruta) {
  const auto pos = ruta.find_last_of("/\\");
  return std::string(pos == std::string_view::npos ? ruta : ruta.substr(pos + 1));
}

double esperada(std::string_view texto) {
  return static_cast<double>(largo_caracteres(texto)) / CARACTERES_POR_S + MARGEN_S;
}

// Thirty characters take an expected 5 s. A 15 s segment from 10 to 25 exceeds twice that, so it
// starts at 20. Exactly twice keeps the start, as does an end before the start.
double inicio(double inicio, double fin, std::string_view texto) {
  const double e = esperada(texto);
  return fin - inicio > VECES * e ? fin - e : inicio;
}

std::string recortar(std::string_view s) {
  std::size_t a = 0, b = s.size();
  char32_t cp;
  while (a < b) {
    const std::size_t n = punto(s, a, cp);
    if (!es_blanco(cp)) break;
    a += n;
  }
  while (b > a) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that a multi-byte blank
    // is decoded whole.
    std::size_t i = b - 1;
    while (i > a && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    punto(s, i, cp);
    if (!es_blanco(cp)) break;
    b = i;
  }
  return std::string(s.substr(a, b - a));
}

Json generar(const std::filesystem::path& d) {
  const auto [p, ok_p] = leer(d / "proyecto.json", plataforma::kTopeManifiesto);
  const auto [tr, ok_t] = leer(d / "transcripts.json");
  const auto [ap, ok_a] = leer(d / proyecto::ARCHIVO_VELANDRA);
  // A null here means missing or unreadable, which is tolerated; a parsed manifest of another type
  // is an error.
  if (!p.is_null() && !p.is_object()) throw ErrorForma("proyecto.json no es un objeto");

  Json fuentes = Json::array();
  Json frases = Json::array();
  camaras(tr, fuentes, frases);
  // Must be taken between the two calls, while the array holds cameras alone.
  const std::size_t con_texto = fuentes.size();
  microfonos(ap, fuentes, frases);

  const Json& transcribir = miembro(p, "transcribir");
  // Only an explicit false turns transcription off; a missing key counts as on.
  const bool transcribe = !(transcribir.is_boolean() && !transcribir.get<bool>());
  std::error_code ec;
  const bool hay_transcripts = std::filesystem::exists(d / "transcripts.json", ec);

  Json salida = Json::object();
  salida["version"] = VERSION;
  salida["camaras"] = transcribe && hay_transcripts ? "si" : "no";
  salida["videos_con_texto"] = con_texto;
  salida["videos_transcritos"] = tr.is_object() ? tr.size() : 0;
  salida["fuentes"] = std::move(fuentes);
  salida["frases"] = std::move(frases);
  // Added last and only on failure, so a complete record has no such key.
  if (!(ok_p && ok_t && ok_a)) salida["incompleto"] = true;
  return salida;
}

}  // namespace dicho
