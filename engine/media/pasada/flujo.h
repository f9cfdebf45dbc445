// The scene-cut detector's video-stream interface: a forward frame source with its description,
// read one frame at a time.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

namespace pasada {

// A position or length in frames at a frame rate (the detector's timecode).
struct Tiempo {
  long long cuadros = 0;
  double fps = 0.0;
  double segundos() const noexcept { return fps > 0 ? static_cast<double>(cuadros) / fps : 0.0; }
  friend bool operator==(const Tiempo&, const Tiempo&) = default;
};

// Result of `read`: false at the end of the stream; `cuadro` empty when no decoding was asked.
struct ResultadoLectura {
  bool ok = false;
  cv::Mat cuadro;
  explicit operator bool() const noexcept { return ok; }
};

// A stream that cannot jump refuses `seek` with this error.
class NoSoportado : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FlujoVideo {
 public:
  virtual ~FlujoVideo() = default;
  virtual std::string backend_name() const = 0;
  virtual const std::string& path() const = 0;
  virtual std::string name() const = 0;
  virtual bool is_seekable() const = 0;
  virtual double frame_rate() const = 0;
  virtual Tiempo duration() const = 0;
  virtual std::pair<int, int> frame_size() const = 0;
  virtual double aspect_ratio() const = 0;
  virtual Tiempo position() const = 0;
  virtual double position_ms() const = 0;
  virtual long long frame_number() const = 0;
  virtual ResultadoLectura read(bool decode = true, bool advance = true) = 0;
  virtual void reset() = 0;
  virtual void seek(const Tiempo& destino) = 0;
};

}  // namespace pasada
