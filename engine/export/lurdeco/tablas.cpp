/*
 * Holds the fixed tables and the conversions behind the timeline XML. Text passes through _x,
 * which decodes UTF-8 one character at a time and escapes or replaces it. Seconds become frames
 * through s2f and redondear_par. Both rate_block and velocidad_xml take their answer from
 * velocidad, so the written rate element and the rate used for counting agree.
 */
#include "lurdeco/tablas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "herramientas/json.h"
#include "herramientas/numerico.h"

namespace lurdeco {

const std::vector<std::pair<std::string, Preset>> SEQUENCE_PRESETS = {
    {"1", {1920, 1080, "16:9 HD Landscape"}},
    {"2", {1080, 1920, "9:16 HD Vertical"}},
    {"3", {1080, 1080, "1:1 Square"}},
    {"4", {3840, 2160, "16:9 4K Landscape"}},
    {"5", {2160, 3840, "9:16 4K Vertical"}},
};

const Preset* preset(std::string_view clave) {
  for (const auto& [k, p] : SEQUENCE_PRESETS) {
    // The pointer refers to an element of a constant table and stays valid while the program runs.
    if (k == clave) return &p;
  }
  return nullptr;
}

const std::array<const char*, 16> NOMBRES_PREMIERE = {
    "Violet", "Iris", "Caribbean", "Lavender", "Cerulean", "Forest", "Rose",  "Mango",
    "Purple", "Blue", "Teal",      "Magenta",  "Tan",      "Green",  "Brown", "Yellow"};

const std::array<const char*, 10> COLORES_APP = {"#5BB8F0", "#3D63D6", "#D45AB0", "#4F9E5E", "#A48CE8",
                                                 "#2FB8A8", "#EE94B9", "#7A52CC", "#A6C94A", "#E0625C"};
// Parallel to COLORES_APP: the same index in both belongs to the same camera, so entries must be
// moved together.
const std::array<const char*, 10> CAMERA_LABEL_COLORS = {"Cerulean",  "Blue", "Magenta", "Forest", "Lavender",
                                                         "Caribbean", "Rose", "Violet",  "Green",  "Purple"};

const NombresSecuencias& NOMBRES(std::string_view idioma) {
  // The static rows are built once, so callers may keep the returned reference.
  static const NombresSecuencias es = {"Seleccionados", "Rechazados", "Sumados", "Completa", "Mis cambios", "Sin usar"};
  static const NombresSecuencias en = {"Selects", "Rejected", "Added", "Full", "My changes", "Unused"};
  return idioma == "en" ? en : es;
}

const NombresCarpetas& CARPETAS(std::string_view idioma) {
  static const NombresCarpetas es = {"Videos", "Audio de micrófonos", "usados", "sin usar", "Música", "Secuencias"};
  static const NombresCarpetas en = {"Videos", "Microphone audio", "used", "unused", "Music", "Sequences"};
  return idioma == "en" ? en : es;
}

// std::less<> lets traducir look up a string_view without building a string.
const std::map<std::string, std::string, std::less<>> EN = {
    {"reaccion", "reaction"}, {"aplauso", "applause"}, {"risa", "laughter"}, {"momentos", "moments"}};

const std::set<int>& MARCAS_APLICADAS(std::string_view editor) {
  // An empty set is a valid answer, meaning the editor applies no rotation tag, and differs from
  // an unknown name, which throws.
  static const std::map<std::string, std::set<int>, std::less<>> tabla = {
      {"premiere26", {90}}, {"premiere", {}}, {"resolve", {90, 180}}};
  auto it = tabla.find(editor);
  if (it == tabla.end()) throw std::out_of_range("editor desconocido: " + std::string(editor));
  return it->second;
}

namespace {

constexpr std::string_view kReemplazo = "\xEF\xBF\xBD";  // U+FFFD

bool permitido_en_xml(char32_t c) {
  // Surrogates need no test here, because secuencia_utf8 has already refused them.
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  return c != 0xFFFE && c != 0xFFFF;
}

// Length of the well-formed UTF-8 sequence at `s[i]` and its code point, or 0 when the bytes
// there are no UTF-8.
size_t secuencia_utf8(std::string_view s, size_t i, char32_t& c) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = b(i);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t n;
  char32_t minimo;
  // The lead byte gives the length and the first bits of the code point. `minimo` is the smallest
  // value that needs that length. E2 82 AC starts with 2, becomes 130 and ends as 0x20AC.
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, minimo = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, minimo = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, minimo = 0x10000;
  } else {
    // A continuation byte, or a byte from F8 up, cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms, values past the Unicode range and surrogates. C0 AF would decode to
  // 0x2F, which is below 0x80 and so fails.
  if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string _x(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size() + 16);
  for (size_t i = 0; i < texto.size();) {
    char32_t c = 0;
    const size_t n = secuencia_utf8(texto, i, c);
    if (n == 0) {
      salida += kReemplazo;
      // Only one byte is skipped, so valid text right after a bad byte survives: the bytes 61 E9
      // 62 give "a", one U+FFFD and "b".
      ++i;
      continue;
    }
    switch (c) {
      case '&': salida += "&amp;"; break;
      case '>': salida += "&gt;"; break;
      case '<': salida += "&lt;"; break;
      case '"': salida += "&quot;"; break;
      case '\'': salida += "&apos;"; break;
      default:
        if (permitido_en_xml(c)) {
          salida.append(texto.substr(i, n));
        } else {
          salida += kReemplazo;
        }
    }
    i += n;
  }
  return salida;
}

std::string _x(double numero) { return _x(decimal(numero)); }

// Parts are matched whole and exactly, and unknown ones are kept: "risa + foo" becomes "laughter +
// foo". An empty text comes back empty.
std::string traducir(std::string_view s, std::string_view idioma) {
  if (idioma != "en") return std::string(s);
  constexpr std::string_view sep = " + ";
  std::string salida;
  size_t desde = 0;
  while (true) {
    const size_t hasta = s.find(sep, desde);
    const std::string_view parte = s.substr(desde, hasta == std::string_view::npos ? std::string_view::npos : hasta - desde);
    auto it = EN.find(parte);
    salida += it == EN.end() ? std::string(parte) : it->second;
    if (hasta == std::string_view::npos) break;
    salida += sep;
    desde = hasta + sep.size();
  }
  return salida;
}

long long redondear_par(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("no se puede redondear un valor no finito");
  return herramientas::redondear_entero(x);
}

// Halves go to the even frame: at 30 fps, 0.25 s is 7.5 and gives 8, while 0.75 s is 22.5 and
// gives 22.
long long s2f(double secs, double fps) { return redondear_par(secs * fps); }

namespace {

double ntsc_de(long long n) { return static_cast<double>(n) * 1000.0 / 1001.0; }

// Whole or NTSC rate within 0.01 of `fps`.
bool cercana(double fps, Velocidad& v) {
  const long long n = redondear_par(fps);
  // The whole rate is tried first because both can fit at low rates: 5 and its NTSC rate 4.995 are
  // only 0.005 apart. For 29.97 the whole 30 is 0.03 away, so the NTSC test below takes it.
  if (std::fabs(fps - static_cast<double>(n)) <= 0.01) {
    v = {n, false, static_cast<double>(n)};
    return true;
  }
  if (std::fabs(fps - ntsc_de(n)) < 0.01) {
    v = {n, true, ntsc_de(n)};
    return true;
  }
  return false;
}

}  // namespace

Velocidad velocidad(double fps) {
  Velocidad v{};
  // The doubled rate is tried only when the rate itself fits nothing. 12.5 rounds to 12 and
  // misses, then 25 matches and is used.
  if (cercana(fps, v) || cercana(fps * 2.0, v)) return v;
  const long long n = redondear_par(fps);
  // For rates near no standard one, the closer candidate wins. 24.6 lies 0.4 from 25 and about
  // 0.375 from 24.975, so it gets timebase 25 with the flag.
  if (std::fabs(fps - ntsc_de(n)) < std::fabs(fps - static_cast<double>(n))) return {n, true, ntsc_de(n)};
  return {n, false, static_cast<double>(n)};
}

double velocidad_xml(double fps) { return velocidad(fps).cuenta; }

std::string rate_block(double fps) {
  const Velocidad v = velocidad(fps);
  return "<rate><timebase>" + std::to_string(v.timebase) + "</timebase><ntsc>" + (v.ntsc ? "TRUE" : "FALSE") +
         "</ntsc></rate>";
}

double redondear(double x, int decimales) {
  // Printing rounds the exact binary value once, where multiplying by a power of ten would add an
  // error of its own: 2.675 is stored slightly low and gives 2.67 at two places. The largest
  // double prints 309 digits before the point, which the buffer holds with room for decimals.
  char b[400];
  std::snprintf(b, sizeof b, "%.*f", decimales, x);
  return std::strtod(b, nullptr);
}

std::string decimal(double x) { return herramientas::volcar(herramientas::Json(x)); }

}  // namespace lurdeco
