// Filter texts that make ffmpeg's shrinking match OpenCV's linear resize of the full frame, and
// the raw probe of a footage file (coded size, codec, audio, pixel format; no rotation applied).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "herramientas/json.h"

namespace pasada {

// True when `f` lies within 1e-9 of an integer.
bool _entero(double f);

// Filter chain that turns a w x h BGR (or gray) picture into what cv::resize(INTER_LINEAR)
// gives at dw x dh: exact for integer factors, an area halving plus neighbour pick otherwise.
std::string achicar_como_cv2(int w, int h, int dw, int dh);

// Filter chain of the detector frame, run on the decoded YUV picture; ends in ",format=bgr24".
std::string _detector_yuv(int w, int h, int dw, int dh);
// The same frame from a bgr24 picture: its area step gives planar RGB, the very values its
// packed output would hold, so the neighbour pick after it unpacks nothing.
std::string _detector_bgr(int w, int h, int dw, int dh);

struct DimsCrudas {
  int ancho = 0;
  int alto = 0;
  std::string codec;
  bool audio = false;
  std::string pix_fmt;
  // The picture's range and matrix as the probe names them ("tv", "bt709", ...); empty where it
  // gives none.
  std::string color_range, color_space;
  // Where the first video stream starts against the file's start, in seconds (0 where the probe
  // gives neither): the first picture's time in a copy encoded from the file.
  double inicio = 0;
  // N of the first video stream's time base 1/N; 0 where the probe gives none or another form.
  long long base = 0;
  // The video stream's bit rate in bit/s, the file's where the stream gives none; 0 where neither.
  double bits_s = 0;
  // The container's names as the probe gives them ("mov,mp4,m4a,3gp,3g2,mj2", "mpegts"); empty
  // where it gives none.
  std::string contenedor;
};

// A full probe answer (`-show_streams -show_format` JSON) of a file, shared with the engine's other
// readers of it, or nullopt.
using SondaCompartida = std::function<std::optional<herramientas::Json>(const std::string& ruta)>;

// ffprobe of the first video stream (15 s limit); nullopt on any failure or without video. The
// answer comes from `compartida` when given and it gives one.
std::optional<DimsCrudas> dims_crudas(const std::string& video_file, const SondaCompartida& compartida = {});

}  // namespace pasada
