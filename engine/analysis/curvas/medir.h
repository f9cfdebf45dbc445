// Measuring a clip on its time grid: which frames the grid samples (`_indices`), the per-sample
// and pair measures on the 160-pixel gray thumbnail (`MedidasCuadros`), the batch reading of a piece
// (`_medir_tandas`), the assembly of a curve record (`_curva`) and the whole-clip measurement
// (`medir_curva`), plus the 640-pixel person views the reading can leave (`_guardar_vista`).
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "config/video.h"
#include "curvas/almacen.h"
#include "quibrano/movimiento_medida.h"

namespace curvas {

// The grid: frame numbers (k · paso) · fps rounded half to even while below the frame count, and
// the rate (30 when the file reports 0). (empty, 30) for a file that cannot be opened.
std::pair<std::vector<int>, double> _indices(const std::string& video_file, double paso);

// Signed log of the scale from thumbnail `a` to `b` (positive: the picture grows); 0.0 when it
// cannot be measured.
double _zoomlog(const cv::Mat& a, const cv::Mat& b);

// Per-thumbnail measures (the thumbnail is already small and gray).
double _nitidez(const cv::Mat& g);
double _quemado(const cv::Mat& g);
double _aplastado(const cv::Mat& g);
double _exposicion(const cv::Mat& g);

// The series of one reading, fed thumbnail by thumbnail in grid order. Each thumbnail's spectrum
// and tracker pyramid are made once, for every pair it is in.
class MedidasCuadros {
 public:
  // The last LAG of `cola` (oldest first) seed the pairs.
  explicit MedidasCuadros(const std::vector<cv::Mat>& cola = {});
  void agregar(const cv::Mat& g);
  // The last LAG thumbnails, oldest first: the seed of the reading that follows.
  std::vector<cv::Mat> cola() const;

  std::vector<std::pair<std::string, std::vector<double>>> m;  // the 11 series, in order
  long long n = 0;

 private:
  std::deque<quibrano::CuadroMov> cuadros_;
};

// The result of measuring one piece of a clip.
struct Pieza {
  std::vector<std::pair<std::string, std::vector<double>>> m;
  long long hechos = 0;
  bool cortado = false;
  std::vector<cv::Mat> entrada, salida;
};

// The person views of a reading: (folder, grid samples per view), or none.
using VistaPersonas = std::optional<std::pair<fs::path, int>>;

// Batches [desde, hasta) of the grid (desde a multiple of TANDA), measured as the whole pass
// measures them: the batch before `desde` is re-read to seed the pairs; with `vista`, their
// person views saved on the way. Opens its own capture.

Pieza _medir_tandas(const std::string& video_file, const std::vector<int>& idx, double fps, int desde, int hasta,
                    const VistaPersonas& vista = std::nullopt);
Pieza _medir_tandas_con(const std::string& video_file, const std::vector<int>& idx, double fps, int desde, int hasta,
                        config::Video& cap, const VistaPersonas& vista = std::nullopt);

// The VERSION 2 record of consecutive pieces, or none below 2 samples.
std::optional<Curva> _curva(const std::string& video_file, double paso, double fps, const std::vector<int>& idx,
                            const std::vector<Pieza>& partes);

// The whole clip, or none (grid or reading below 2 samples). Errors of the reading propagate.
std::optional<Curva> medir_curva(const std::string& video_file, double paso = PASO,
                                 const VistaPersonas& vista = std::nullopt);

// A view frame's file: `sub`/<k in 7 digits>.jpg.
fs::path ruta_vista(const fs::path& sub, long long k);
// A view frame written as JPEG (quality 95) and read back as 8-bit RGB, with libjpeg: the bytes
// and pixels OpenCV's codecs give, without loading them (a picture of another kind goes through
// them). The write is false when the file cannot be written; the read none for a file missing or
// that is no picture.
bool escribir_vista(const fs::path& p, const cv::Mat& img);
std::optional<cv::Mat> leer_vista(const fs::path& p);

// A straightened frame reduced so that its width before straightening is at most 640 px.
cv::Mat _a_640(const std::string& video_file, const cv::Mat& f);
// One view JPEG "<k in 7 digits>.jpg" in `sub`; a failed write marks `sub` and logs once.
void _vista_jpeg(const std::string& video_file, const fs::path& sub, long long k, const cv::Mat& img);
// The views of a batch of straightened frames starting at grid sample `desde` (none: no views).
void _guardar_vista(const std::string& video_file, const std::vector<cv::Mat>& frames, long long desde,
                    const VistaPersonas& vista);

}  // namespace curvas
