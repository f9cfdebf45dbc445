// The shared OpenCV video opener; it counts each opening with the counters of config/aperturas.h.
// OpenCV's video reading (and the hundreds of libraries it maps) lives in the module
// config_captura, loaded the first time a file is opened through it: a process that only asks a
// file's properties, or reads with our own libav readers, never maps it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>  // the capture's property and back-end numbers; nothing of it is linked

#include "config/aperturas.h"

namespace config {

struct TablaCaptura;

// A capture of OpenCV's video reader, with cv::VideoCapture's calls. One not opened (default, or
// whose file did not open) answers as OpenCV's does: not opened, properties 0, no frames. Throws
// plataforma::ModuloAusente when the reader's module cannot be loaded.
class Video {
 public:
  Video() = default;
  explicit Video(const std::string& ruta, int api = cv::CAP_ANY);
  Video(Video&& o) noexcept;
  Video& operator=(Video&& o) noexcept;
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;
  ~Video();

  bool isOpened() const;
  double get(int propiedad) const;
  bool set(int propiedad, double valor);
  bool grab();
  bool read(cv::OutputArray cuadro);
  void release();
  // The file it was opened on ("" for a default one).
  const std::string& ruta() const { return ruta_; }

 private:
  const TablaCaptura* t_ = nullptr;
  void* cap_ = nullptr;
  std::string ruta_;
};

// Counts one opening (under the thread's kind) and opens `ruta` with the FFmpeg back end. The
// capture comes back opened or not; the caller checks. (This OpenCV takes no per-capture thread
// count, so the capture runs with the library's own; our libav readers use `hilos_decodificador`.)
Video abrir_video(const std::filesystem::path& ruta);

// Reads into `cuadro` the frame `cap` shows at `t` seconds from the file's start (the nearest,
// as the capture's seek by time takes it). The capture's seek goes back to a key frame before its
// target, except before the file's second key frame on MPEG-TS, where it lands on that key frame,
// or past the end of a file with only one: a frame more than one frame past the instant, or none
// read in such a file while the instant lies within the capture's frame count, is read again
// forward from the start of a fresh capture that `de_nuevo` opens (prepared as `cap` was), up to
// the instant. False when no frame was read.
bool leer_en(Video& cap, double t, cv::Mat& cuadro, const std::function<Video()>& de_nuevo);
// The same of the frame numbered `n` (as the capture numbers them reading forward): at n over
// the capture's rate, or by the capture's seek to that number where it reports no rate.
bool leer_cuadro(Video& cap, long long n, cv::Mat& cuadro, const std::function<Video()>& de_nuevo);

// What a capture opened by abrir_video reports of a file's video, but for the frame count: the
// picture's own where the container gives the video stream's length, where the capture counts
// the whole file's (an MPEG-TS whose sound starts first: a frame more).
struct PropiedadesVideo {
  double fps = 0.0, cuadros = 0.0, ancho = 0.0, alto = 0.0;  // CAP_PROP_FPS, _FRAME_COUNT, _FRAME_WIDTH, _FRAME_HEIGHT
  bool giro_apagable = false;  // the capture lets its automatic turn be switched off (CAP_PROP_ORIENTATION_AUTO)
};
// Those of `ruta`, from one reading for each version of the file (the same path, size and
// modification time) in this process; none when the capture would not open, which is not kept.
// Each reading counts as one opening. Read with libav as the capture reads them, without loading
// the capture's module.
std::optional<PropiedadesVideo> propiedades_video(const std::filesystem::path& ruta);

}  // namespace config
