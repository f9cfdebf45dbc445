// Timeline XML export for the editing host (XMEML version 5): the module's fixed tables, the
// escape of variable text, frame counts and the <rate> element. Everything here is constant
// and pure; nothing reads or writes a file.
#pragma once

#include <array>
#include <concepts>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lurdeco {

// Frame rate assumed when a file's own rate cannot be read; default rate of s2f and rate_block.
inline constexpr int FPS = 30;

struct Preset {
  int ancho;
  int alto;
  const char* etiqueta;
};
// Sequence size presets under the text keys "1" to "5", in key order; "1" is the default.
extern const std::vector<std::pair<std::string, Preset>> SEQUENCE_PRESETS;
// The preset of `clave` (compared as text), or nullptr.
const Preset* preset(std::string_view clave);

// Factory names of the host's 16 label positions, in position order.
extern const std::array<const char*, 16> NOMBRES_PREMIERE;
// The application's colour and the default label name of cameras A to J.
extern const std::array<const char*, 10> COLORES_APP;
extern const std::array<const char*, 10> CAMERA_LABEL_COLORS;
inline constexpr const char* COLOR_DISCURSO = "#F2D600";
inline constexpr const char* SPEECH_LABEL_COLOR = "Yellow";
inline constexpr int CROMA_MIN_GRIS = 15;

// Sequence names by slot: 0 selected, 1 rejected, 2 added, 3 full, 4 my changes, 5 unused.
using NombresSecuencias = std::array<const char*, 6>;
const NombresSecuencias& NOMBRES(std::string_view idioma);  // "en", else the Spanish row

struct NombresCarpetas {
  const char* videos;
  const char* microfonos;
  const char* usados;
  const char* sin_usar;
  const char* musica;
  const char* secuencias;
};
const NombresCarpetas& CARPETAS(std::string_view idioma);  // "en", else the Spanish row

// Spanish soundbite words and their English form.
extern const std::map<std::string, std::string, std::less<>> EN;

// Rotation tag sizes each target editor applies itself ("premiere26", "premiere", "resolve").
// Throws std::out_of_range for any other name.
const std::set<int>& MARCAS_APLICADAS(std::string_view editor);

// Text safe as element content and as attribute value: & > < " ' become entities (the
// ampersand first, so entities are escaped again); characters XML 1.0 forbids (controls other
// than tab, LF and CR, U+FFFE, U+FFFF) and bytes that are not UTF-8 become U+FFFD.
// A number becomes its decimal text first (a real in its shortest form, "2.5", "3.0").
std::string _x(std::string_view texto);
template <std::integral T>
std::string _x(T numero) {
  return std::to_string(numero);
}
std::string _x(double numero);

// `s` unchanged unless `idioma` is "en": then each " + "-separated part found in EN is replaced.
std::string traducir(std::string_view s, std::string_view idioma);

// Nearest integer, an exact half to the even neighbour. Throws std::invalid_argument when `x`
// is not finite.
long long redondear_par(double x);

// Whole frames of `secs` at `fps` (product rounded half to even). Throws std::invalid_argument
// when the product is not finite.
long long s2f(double secs, double fps = FPS);

// How the host counts a frame rate: the <rate> element (timebase, NTSC flag) and the rate at
// which frames are counted, which is the timebase, or timebase*1000/1001 with the flag.
//  - within 0.01 of a whole N: N, no flag;
//  - else within 0.01 of N*1000/1001: N with the flag;
//  - else a rate whose double is one of those: the doubled rate (12.5 counts at 25);
//  - else the nearer of round(fps) and its NTSC rate.
struct Velocidad {
  long long timebase;
  bool ntsc;
  double cuenta;
};
Velocidad velocidad(double fps);
// The counting rate of `fps` (velocidad(fps).cuenta).
double velocidad_xml(double fps);
// "<rate><timebase>T</timebase><ntsc>TRUE|FALSE</ntsc></rate>" of velocidad(fps), one line.
std::string rate_block(double fps = FPS);

// `x` rounded to `decimales` places: the double nearest the correctly rounded decimal.
double redondear(double x, int decimales);

// Shortest decimal text that reads back to `x`, with at least one digit after the point.
std::string decimal(double x);

}  // namespace lurdeco
