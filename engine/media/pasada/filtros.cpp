/*
 * Builds ffmpeg scale chains as text from a source and a target size, and reads a footage file's
 * stream facts out of ffprobe's JSON. The chain functions are pure text builders that share one
 * closing step, a neighbour pick at the target size. A probe answer, whether handed in by the
 * caller or freshly run, goes through the same parser, so both routes give the same fields.
 * Failures and files without video come back as nullopt, while an interruption passes through.
 */
#include "pasada/filtros.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "filas/sonda.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "herramientas/sondeo.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

namespace pasada {

bool _entero(double f) { return std::fabs(f - std::nearbyint(f)) < 1e-9; }

namespace {
std::string s(long long v) { return std::to_string(v); }
std::string vecino(int dw, int dh) { return "scale=" + s(dw) + ":" + s(dh) + ":flags=neighbor"; }
}  // namespace

std::string achicar_como_cv2(int w, int h, int dw, int dh) {
  double fx = static_cast<double>(w) / dw;
  double fy = static_cast<double>(h) / dh;
  // A fractional factor gets the area halving only when the width is at least twice the target:
  // 1000 to 300 is halved to 500 first, 1000 to 600 goes straight to the pick.
  if (!_entero(fx) || !_entero(fy)) {
    return (w >= 2 * dw ? std::string("scale=iw/2:ih/2:flags=area,") : std::string()) + vecino(dw, dh);
  }
  long long ix = std::llround(fx), iy = std::llround(fy);
  // At a factor divisible by four, the linear sample falls between pixels 1 and 2 of each four,
  // but a plain halving pairs 0-1 and 2-3. Cropping one pixel per side shifts the pairs to 1-2,
  // and the pad restores the grid: 1920 is cropped to 1918, halved to 959 and padded to 960, ready
  // for a pick at 480.
  int px = ix % 4 == 0 ? 1 : 0;
  int py = iy % 4 == 0 ? 1 : 0;
  bool par_x = ix % 2 == 0, par_y = iy % 2 == 0;
  std::string r;
  auto anadir = [&r](const std::string& f) {
    if (!r.empty()) r += ",";
    r += f;
  };
  if (px || py) anadir("crop=iw-" + s(2 * px) + ":ih-" + s(2 * py) + ":" + s(px) + ":" + s(py));
  if (par_x || par_y)
    anadir(std::string("scale=") + (par_x ? "iw/2" : "iw") + ":" + (par_y ? "ih/2" : "ih") + ":flags=area");
  if (px || py) anadir("pad=iw+" + s(px) + ":ih+" + s(py) + ":" + s(px) + ":" + s(py));
  anadir(vecino(dw, dh));
  return r;
}

std::string _detector_yuv(int w, int h, int dw, int dh) {
  double fx = static_cast<double>(w) / dw;
  double fy = static_cast<double>(h) / dh;
  std::string r;
  if (!(_entero(fx) && _entero(fy)) && w >= 2 * dw) r = "scale=iw/2:ih/2:flags=area,";
  return r + vecino(dw, dh) + ",format=bgr24";
}

std::string _detector_bgr(int w, int h, int dw, int dh) {
  std::string r = _detector_yuv(w, h, dw, dh);
  const std::string area = "flags=area,";
  const std::size_t i = r.find(area);
  // The planar format goes right behind the halving; a chain without that step is left as it was.
  if (i != std::string::npos) r.insert(i + area.size(), "format=gbrp,");
  return r;
}

namespace {

std::optional<DimsCrudas> dims_de(const herramientas::Json& doc) {
  const auto& flujos = doc.at("streams");
  if (!flujos.is_array()) return std::nullopt;
  const herramientas::Json* video = nullptr;
  bool audio = false;
  for (const auto& f : flujos) {
    auto tipo = f.value("codec_type", std::string());
    // The first video stream wins, yet the loop runs on because an audio stream may come after it.
    if (tipo == filas::sonda::kVideo && !video) video = &f;
    if (tipo == "audio") audio = true;
  }
  if (!video) return std::nullopt;
  const auto& w = video->at("width");
  const auto& h = video->at("height");
  if (!w.is_number_integer() || !h.is_number_integer()) return std::nullopt;
  DimsCrudas d;
  d.ancho = w.get<int>();
  d.alto = h.get<int>();
  d.codec = video->value("codec_name", std::string());
  d.audio = audio;
  d.pix_fmt = video->value("pix_fmt", std::string());
  d.color_range = video->value("color_range", std::string());
  d.color_space = video->value("color_space", std::string());
  // A number ffprobe writes as text (member `k` of `j`), or none where it is missing or unreadable.
  const auto numero_texto = [](const herramientas::Json& j, const char* k) -> std::optional<double> {
    try {
      const auto t = j.is_object() ? j.value(k, std::string()) : std::string();
      return t.empty() ? std::nullopt : std::optional<double>(std::stod(t));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  const auto desde = numero_texto(*video, filas::sonda::kInicio);
  const auto archivo = doc.contains("format") ? numero_texto(doc.at("format"), filas::sonda::kInicio) : std::nullopt;
  // Both starts are needed, otherwise the field stays 0. A stream at 1.48 in a file starting at
  // 1.40 gives 0.08, and a stream that starts before its file is held at 0.
  if (desde && archivo) d.inicio = std::max(0.0, *desde - *archivo);
  const auto tasa = [&](const herramientas::Json& j) { return std::max(0.0, numero_texto(j, "bit_rate").value_or(0.0)); };
  d.bits_s = tasa(*video);
  if (d.bits_s <= 0 && doc.contains("format")) d.bits_s = tasa(doc.at("format"));
  if (doc.contains("format") && doc.at("format").is_object())
    d.contenedor = doc.at("format").value("format_name", std::string());
  const std::string base = video->value("time_base", std::string());
  // Only the form 1/N is taken: "1/90000" gives 90000, while "1001/30000" leaves 0.
  if (base.rfind("1/", 0) == 0) {
    try {
      d.base = std::max(0LL, std::stoll(base.substr(2)));
    } catch (const std::exception&) {
      d.base = 0;
    }
  }
  return d;
}

}  // namespace

std::optional<DimsCrudas> dims_crudas(const std::string& video_file, const SondaCompartida& compartida) {
  try {
    // A shared answer is final: if it shows no video, the result is nullopt and ffprobe is not
    // run.
    if (compartida)
      if (auto doc = compartida(video_file)) return dims_de(*doc);
    auto r = herramientas::sondear(
        {"-v", "error", "-show_entries",
         "stream=width,height,codec_name,codec_type,pix_fmt,color_range,color_space,start_time,time_base,bit_rate:"
         "format=start_time,bit_rate,format_name",
         "-of", "json"},
        video_file, 15.0);
    if (r.vencido || r.codigo != 0) return std::nullopt;
    return dims_de(herramientas::cargar(r.salida));
  } catch (const plataforma::Interrupcion&) {
    throw;  // a pause or cancel request unwinds; it is no probe failure
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pasada
