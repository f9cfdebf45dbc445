// Content-aware scene cuts: consecutive frames are compared in HSV (mean absolute change of hue,
// saturation and value, optionally of edges), and a frame whose weighted change reaches the
// threshold starts a new scene once the current one is long enough. Also the OpenCV-backed frame
// stream the detector reads when the single read is not used, and the detector's timecode text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "config/video.h"
#include "pasada/flujo.h"

namespace ostrival {

using pasada::Tiempo;

// "HH:MM:SS.mmm" of a position (hours two digits or more, milliseconds rounded).
std::string texto_tiempo(const Tiempo& t);
// The same for a length in seconds.
std::string texto_segundos(double segundos);

struct OpcionesContenido {
  double threshold = 27.0;
  int min_scene_len = 15;  // frames
  double peso_hue = 1.0, peso_sat = 1.0, peso_lum = 1.0, peso_bordes = 0.0;
};

// Compares each frame with the previous one. Frames wider than `ANCHO_DETECTOR` are reduced
// first (linear interpolation, height in proportion), as the single read delivers them.
class DetectorContenido {
 public:
  static constexpr int ANCHO_DETECTOR = 256;
  explicit DetectorContenido(OpcionesContenido o = {}) : o_(o) {}
  // True when frame `n` (BGR, 8-bit) starts a new scene.
  bool procesar(long long n, const cv::Mat& bgr);
  // Weighted change of the last frame against its predecessor (0 for the first frame).
  double ultimo_puntaje() const noexcept { return puntaje_; }
  const OpcionesContenido& opciones() const noexcept { return o_; }

 private:
  OpcionesContenido o_;
  cv::Mat planos_previos_[3];  // the last frame's H, S and V
  cv::Mat bordes_previo_;
  long long ultimo_corte_ = -1;
  bool hay_primero_ = false;
  double puntaje_ = 0.0;
};

// (start, end) of one scene: end is the position just after its last frame.
using Escena = std::pair<Tiempo, Tiempo>;
// Called at each cut with the detector's frame at the cut and its frame number.
using AlCortar = std::function<void(const cv::Mat& cuadro, long long n)>;

struct ResultadoCortes {
  std::vector<long long> cortes;  // frame numbers of the cuts
  std::vector<Escena> escenas;    // empty when no cut was found
  long long cuadros = 0;          // frames read
};

// Reads `video` to its end through `read()` and cuts it. Checks for pause/cancel at every frame
// (plataforma::Interrupcion passes through). Stream failures propagate.
ResultadoCortes detectar_escenas(pasada::FlujoVideo& video, double threshold, const AlCortar& al_cortar = {});
// The scene list for cut frames over `total` frames at `fps`.
std::vector<Escena> lista_escenas(const std::vector<long long>& cortes, long long total, double fps);

// A frame stream over an OpenCV capture (the capture can be put in at creation).
class FlujoOpenCV : public pasada::FlujoVideo {
 public:
  // Opens `ruta` with the shared opener (config::abrir_video). Throws std::runtime_error when it
  // does not open.
  explicit FlujoOpenCV(const std::string& ruta);
  FlujoOpenCV(const std::string& ruta, config::Video captura);

  std::string backend_name() const override { return "opencv"; }
  const std::string& path() const override { return ruta_; }
  std::string name() const override;
  bool is_seekable() const override { return true; }
  double frame_rate() const override { return fps_; }
  Tiempo duration() const override { return {total_, fps_}; }
  std::pair<int, int> frame_size() const override { return {w_, h_}; }
  double aspect_ratio() const override { return 1.0; }
  Tiempo position() const override { return {n_ > 0 ? n_ - 1 : 0, fps_}; }
  double position_ms() const override { return fps_ > 0 && n_ > 0 ? (n_ - 1) * 1000.0 / fps_ : 0.0; }
  long long frame_number() const override { return n_; }
  pasada::ResultadoLectura read(bool decode = true, bool advance = true) override;
  void reset() override;
  void seek(const Tiempo& destino) override;

 private:
  void leer_propiedades();
  std::string ruta_;
  config::Video cap_;
  double fps_ = 25.0;
  long long total_ = 0;
  int w_ = 0, h_ = 0;
  long long n_ = 0;
};

// A stream that runs hooks on every delivered frame, in the order they were added, after the
// inner stream's own read; the frame is handed on untouched.
class FlujoConGanchos : public pasada::FlujoVideo {
 public:
  using Gancho = std::function<void(const pasada::ResultadoLectura&)>;
  explicit FlujoConGanchos(pasada::FlujoVideo& interior) : in_(interior) {}
  void agregar(Gancho g) { ganchos_.push_back(std::move(g)); }

  std::string backend_name() const override { return in_.backend_name(); }
  const std::string& path() const override { return in_.path(); }
  std::string name() const override { return in_.name(); }
  bool is_seekable() const override { return in_.is_seekable(); }
  double frame_rate() const override { return in_.frame_rate(); }
  Tiempo duration() const override { return in_.duration(); }
  std::pair<int, int> frame_size() const override { return in_.frame_size(); }
  double aspect_ratio() const override { return in_.aspect_ratio(); }
  Tiempo position() const override { return in_.position(); }
  double position_ms() const override { return in_.position_ms(); }
  long long frame_number() const override { return in_.frame_number(); }
  pasada::ResultadoLectura read(bool decode = true, bool advance = true) override;
  void reset() override { in_.reset(); }
  void seek(const Tiempo& destino) override { in_.seek(destino); }

 private:
  pasada::FlujoVideo& in_;
  std::vector<Gancho> ganchos_;
};

}  // namespace ostrival
