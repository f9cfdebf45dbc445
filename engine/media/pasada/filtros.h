// Filter texts that make ffmpeg's shrinking match OpenCV's linear resize of the full frame, and
// the raw probe of a footage file (coded size, codec, audio, pixel format; no rotation applied).
#pragma once

#include <optional>
#include <string>

namespace pasada {

// True when `f` lies within 1e-9 of an integer.
bool _entero(double f);

// Filter chain that turns a w x h BGR (or gray) picture into what cv::resize(INTER_LINEAR)
// gives at dw x dh: exact for integer factors, an area halving plus neighbour pick otherwise.
std::string achicar_como_cv2(int w, int h, int dw, int dh);

// Filter chain of the detector frame, run on the decoded YUV picture; ends in ",format=bgr24".
std::string _detector_yuv(int w, int h, int dw, int dh);

struct DimsCrudas {
  int ancho = 0;
  int alto = 0;
  std::string codec;
  bool audio = false;
  std::string pix_fmt;
};

// ffprobe of the first video stream (15 s limit); nullopt on any failure or without video.
std::optional<DimsCrudas> _dims_crudas(const std::string& video_file);

}  // namespace pasada
