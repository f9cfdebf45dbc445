// Clips whose every frame carries its own number, for telling which source frame an extracted
// image is: twelve bars, white where the number's bit is 1 (the lowest bit on the left), which
// survive scaling and JPEG. The same H.264 stream (B-frames, the key-frame interval asked) as MP4
// or MOV from the media generator, or remuxed into MPEG-TS (como_mts).
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cuadros/tests/clip_largo.h"
#include "herramientas/json.h"
#include "media/generador.h"

namespace cuadros_prueba {

inline std::filesystem::path clip_numerado(double dur, const std::string& fps, int gop = 0,
                                           medios_prueba::Contenedor contenedor = medios_prueba::Contenedor::mp4) {
  medios_prueba::Video v;
  v.duracion = dur;
  v.fps = fps;
  v.ancho = 192;
  v.alto = 48;
  v.patron = "color";
  v.color = "black";
  v.filtro = "geq=lum='255*mod(floor(N/pow(2,floor(X*12/W))),2)':cb=128:cr=128";
  v.gop = gop;
  v.contenedor = contenedor;
  return medios_prueba::video(v);
}

// The number a JPEG shows; -1 when it does not decode.
inline int numero_de(const std::string& jpeg) {
  const cv::Mat img =
      cv::imdecode(cv::Mat(1, static_cast<int>(jpeg.size()), CV_8UC1, const_cast<char*>(jpeg.data())), cv::IMREAD_GRAYSCALE);
  if (img.empty()) return -1;
  int n = 0;
  for (int k = 0; k < 12; ++k)
    if (img.at<unsigned char>(img.rows / 2, (2 * k + 1) * img.cols / 24) > 128) n |= 1 << k;
  return n;
}

// The images of a JPEG stream file, split at every FF D8 FF.
inline std::vector<std::string> partir(const std::string& s) {
  static const std::string inicio("\xFF\xD8\xFF", 3);
  std::vector<std::string> r;
  for (auto p = s.find(inicio); p != std::string::npos;) {
    const auto q = s.find(inicio, p + 3);
    r.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    p = q;
  }
  return r;
}

// Frame j's instant in seconds from the clip's start, the start that "-ss" counts from (the
// format's start time), as ffprobe decodes the clip.
inline std::vector<double> instantes(const std::filesystem::path& clip) {
  const std::string inicio = medios_prueba::valor(clip, "format=start_time");
  const double cero = inicio.empty() || inicio == "N/A" ? 0.0 : std::stod(inicio);
  std::vector<double> r;
  std::istringstream in(medios_prueba::sondear(
      clip, {"-select_streams", "v", "-show_entries", "frame=best_effort_timestamp_time", "-of", "csv=p=0"}));
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) r.push_back(std::stod(l) - cero);
  return r;
}

// How far the frame an image shows lies from `t`, in seconds (a large value for an image that
// shows no frame of the clip).
inline double desvio(const std::vector<double>& instantes, const std::string& jpeg, double t) {
  const int n = numero_de(jpeg);
  if (n < 0 || n >= static_cast<int>(instantes.size())) return 1e9;
  return instantes[static_cast<std::size_t>(n)] - t;
}

// The scrub images of the announced chunks (`cuadros` events: archivo, desde, hasta) at scrub rate
// `fps`: how many there are, and those farther than `tolerancia` from their instant
// (desde + i) / fps, described.
struct Revision {
  long long imagenes = 0;
  std::vector<std::string> lejos;
};
inline Revision revisar(const std::vector<herramientas::Json>& tramos, double fps, const std::vector<double>& instantes,
                        double tolerancia) {
  Revision r;
  for (const auto& c : tramos) {
    const long long desde = c["desde"], hasta = c["hasta"];
    std::ifstream in(c["archivo"].get<std::string>(), std::ios::binary);
    const auto imagenes = partir({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    if (static_cast<long long>(imagenes.size()) != hasta - desde)
      r.lejos.push_back("chunk from frame " + std::to_string(desde) + ": " + std::to_string(imagenes.size()) +
                        " images, announced " + std::to_string(hasta - desde));
    for (std::size_t i = 0; i < imagenes.size(); ++i, ++r.imagenes) {
      const double e = desvio(instantes, imagenes[i], static_cast<double>(desde + static_cast<long long>(i)) / fps);
      if (std::abs(e) > tolerancia)
        r.lejos.push_back("chunk from frame " + std::to_string(desde) + ", image " + std::to_string(i) + ": " +
                          std::to_string(std::lround(e * 1000)) + " ms off");
    }
  }
  return r;
}

}  // namespace cuadros_prueba
