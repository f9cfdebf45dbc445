/*
 * Measures a clip and derives from that what a scrub run needs before it extracts anything.
 * `_medir` runs ffprobe and hands its text to `_leer_medida`; the duration and source rate it
 * returns go to `fps_para`, whose result in turn becomes part of the name `carpeta` builds.
 * `con_imagen` bounds the instants worth asking for, and `_contar` tells how many frames a chunk's
 * bytes hold. No state is kept between calls.
 */
#include "cuadros/cuadros.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "filas/sonda.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "herramientas/sha1.h"
#include "plataforma/espacio.h"
#include "plataforma/subproceso.h"
#include "proyecto/archivos.h"

namespace cuadros {

namespace fs = std::filesystem;

namespace {

// A real number, the whole text (an optional "+" first); nullopt for anything else and for
// infinities and NaN.
std::optional<double> real(std::string_view s) {
  // `from_chars` accepts a minus sign but no leading plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Medida _leer_medida(std::string_view salida) {
  // Keys of the stream's section are read as "stream.<key>"; those of the format's section, or of
  // no section, as they stand.
  std::map<std::string, std::string, std::less<>> claves;
  std::string seccion;
  std::size_t i = 0;
  while (i < salida.size()) {
    while (i < salida.size() && blanco(salida[i])) ++i;
    std::size_t j = i;
    while (j < salida.size() && !blanco(salida[j])) ++j;
    const std::string_view pieza = salida.substr(i, j - i);
    if (pieza == "[STREAM]") seccion = "stream.";
    else if (pieza.starts_with("[")) seccion.clear();
    else if (const auto igual = pieza.find('='); igual != std::string_view::npos)
      claves[seccion + std::string(pieza.substr(0, igual))] = std::string(pieza.substr(igual + 1));
    i = j;
  }
  // A value that is not a number, such as "N/A", counts as absent.
  const auto valor = [&](std::string_view k) -> std::optional<double> {
    const auto it = claves.find(k);
    return it == claves.end() ? std::nullopt : real(it->second);
  };
  Medida m;
  auto fr = claves.find("stream.avg_frame_rate");
  if (fr == claves.end()) fr = claves.find("avg_frame_rate");
  const std::string_view tasa = fr == claves.end() ? std::string_view("0/1") : std::string_view(fr->second);
  const auto barra = tasa.find('/');
  const auto num = real(tasa.substr(0, barra));
  const auto den = barra == std::string_view::npos ? std::optional<double>(1.0) : real(tasa.substr(barra + 1));
  // "30000/1001" gives about 29.97; "0/0" leaves the rate at 0, unknown.
  if (num && den && *den != 0.0 && std::isfinite(*num / *den)) m.fps = *num / *den;
  m.duracion = valor(filas::sonda::kDuracion).value_or(0.0);
  // The picture's end from the clip's start (the format's start time, where "-ss" counts from).
  if (const auto largo = valor("stream.duration"); largo && *largo > 0.0) {
    std::string inicio_flujo = "stream.";
    inicio_flujo += filas::sonda::kInicio;
    // Stream start 1.48, format start 1.40 and length 10 give an end of 10.08 s.
    const double fin = valor(inicio_flujo).value_or(0.0) - valor(filas::sonda::kInicio).value_or(0.0) + *largo;
    if (fin > 0.0) m.fin = fin;
  }
  return m;
}

Medida _medir(const std::string& video, double limite_s) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  op.limite_s = limite_s;
  // The absolute path keeps a file name that begins with "-" from being read as an option.
  const auto r = plataforma::ejecutar({herramientas::ruta("ffprobe"), "-v", "error", "-select_streams", "v:0",
                                       "-show_entries", "stream=avg_frame_rate,start_time,duration:format=start_time,duration",
                                       fs::absolute(fs::path(video)).string()},
                                      op);
  // A probe past its limit leaves the duration at 0, on which `generar` returns an empty object.
  if (r.vencido) return {};
  // An ffprobe that ran out of memory has not measured the clip.
  if (plataforma::hijo_sin_memoria(r.codigo, r.error)) throw plataforma::SinMemoria("ffprobe sin memoria: " + r.error);
  return _leer_medida(r.salida);
}

// 10 s at 25 fps with no known end gives 9.98. A very short clip can give a negative value, which
// `generar` raises to 0.
double Medida::con_imagen() const {
  const double hasta = fin > 0.0 ? std::min(duracion, fin) : duracion;
  return hasta - (fps > 0.0 ? 0.5 / fps : 0.0);
}

double fps_para(double dur, double fps_src) {
  const double fuente = fps_src == 0.0 ? 24.0 : fps_src;
  // 100 s gives 15 fps; 600 s would give 2.5 and is raised to 4. A source slower than 4 fps still
  // keeps its own rate, by the minimum below.
  const double por_duracion = std::max(MAX_CUADROS / std::max(dur, 1.0), 4.0);
  const double r = std::min({24.0, fuente, por_duracion});
  // Rounding down keeps the rate from exceeding the source's.
  return std::floor(r * 1000.0) / 1000.0;
}

fs::path carpeta(const fs::path& d, const std::string& video, double fps, long long giro) {
  // The path is hashed as given, so two spellings of one file get two folders.
  const std::string clave = herramientas::sha1_hex(video + "|" + std::to_string(giro)).substr(0, 16);
  return d / proyecto::CARPETA_MINIATURAS / "cuadros" / (clave + "-" + std::to_string(herramientas::redondear_entero(fps * 100.0)));
}

long long _contar(std::string_view bytes) {
  // JPEG puts a zero byte after an FF inside compressed data, so this sequence does not occur
  // there.
  static constexpr std::string_view inicio("\xFF\xD8\xFF", 3);
  long long n = 0;
  for (auto p = bytes.find(inicio); p != std::string_view::npos; p = bytes.find(inicio, p + inicio.size())) ++n;
  return n;
}

}  // namespace cuadros
