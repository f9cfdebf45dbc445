// Clips whose every frame carries its own number, for telling which source frame a picture taken
// from them is: twelve bars, white where the number's bit is 1 (the lowest bit on the left), which
// survive scaling, grey conversion and JPEG. The same H.264 stream (B-frames, the key-frame
// interval asked) as MP4 or MOV from the media generator, remuxed into MPEG-TS by its como_mts.
// Header only: its users link OpenCV's image codecs.
#pragma once

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "media/generador.h"

namespace medios_prueba {

inline std::filesystem::path clip_numerado(double dur, const std::string& fps, int gop = 0,
                                           Contenedor contenedor = Contenedor::mp4) {
  Video v;
  v.duracion = dur;
  v.fps = fps;
  v.ancho = 192;
  v.alto = 48;
  v.patron = "color";
  v.color = "black";
  v.filtro = "geq=lum='255*mod(floor(N/pow(2,floor(X*12/W))),2)':cb=128:cr=128";
  v.gop = gop;
  v.contenedor = contenedor;
  return video(v);
}

// Numbered 30-s clips at 29.97 frames a second: one stream with a key frame every half second as
// MP4 and remuxed into MPEG-TS (times from past 1.4 s), and one with the encoder's 250-frame
// interval in MPEG-TS.
inline std::vector<std::filesystem::path> numerados_mp4_y_mts() {
  const std::filesystem::path mp4 = clip_numerado(30.0, "30000/1001", 15);
  return {mp4, como_mts(mp4), como_mts(clip_numerado(30.0, "30000/1001"))};
}

// The number a grey picture shows.
inline int numero_de(const cv::Mat& gris) {
  int n = 0;
  for (int k = 0; k < 12; ++k)
    if (gris.at<unsigned char>(gris.rows / 2, (2 * k + 1) * gris.cols / 24) > 128) n |= 1 << k;
  return n;
}

// The number a JPEG shows; -1 when it does not decode.
inline int numero_de(const std::string& jpeg) {
  const cv::Mat img =
      cv::imdecode(cv::Mat(1, static_cast<int>(jpeg.size()), CV_8UC1, const_cast<char*>(jpeg.data())), cv::IMREAD_GRAYSCALE);
  return img.empty() ? -1 : numero_de(img);
}

// Frame j's instant in seconds from the clip's start, the start that "-ss" counts from (the
// format's start time), as ffprobe decodes the clip.
inline std::vector<double> instantes(const std::filesystem::path& clip) {
  const std::string inicio = valor(clip, "format=start_time");
  const double cero = inicio.empty() || inicio == "N/A" ? 0.0 : std::stod(inicio);
  std::vector<double> r;
  std::istringstream in(sondear(clip, {"-select_streams", "v", "-show_entries", "frame=best_effort_timestamp_time", "-of", "csv=p=0"}));
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) r.push_back(std::stod(l) - cero);
  return r;
}

// How far the frame numbered `n` lies from `t`, in seconds (a large value for a number that is no
// frame of the clip).
inline double desvio(const std::vector<double>& instantes, int n, double t) {
  if (n < 0 || n >= static_cast<int>(instantes.size())) return 1e9;
  return instantes[static_cast<std::size_t>(n)] - t;
}
// The same for the frame a JPEG shows.
inline double desvio(const std::vector<double>& instantes, const std::string& jpeg, double t) {
  return desvio(instantes, numero_de(jpeg), t);
}

}  // namespace medios_prueba
