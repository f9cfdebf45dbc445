// The HOG gradient of a colour picture, one padded row at a time and laid out by column phase: what
// cv::HOGDescriptor::computeGradient gives for the row, bit for bit, made with eight-wide vectors
// and fused multiply-adds where OpenCV's own build takes them on this machine (its magnitudes and
// arc tangents), and as separate products and sums where it does not (the channels' magnitudes and
// the bins' shares).
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace ostrival {

class GradienteHog {
 public:
  // Whether the rows of `img` padded by `relleno` are made here: a picture of three 8-bit channels
  // whose padded row fits one block of OpenCV's polar conversion, on a machine where OpenCV runs
  // its AVX2 build. Otherwise OpenCV's computeGradient has to run.
  static bool disponible(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size relleno);

  // `img` is read, not copied: it must outlive the rows. Borders as OpenCV takes them: reflected
  // without the edge pixel, within the whole picture `img` is a part of. `fases`: the length of
  // each phase's run in the rows asked for, at least the padded width divided by eight, rounded up.
  // `bytes_en_vectores`: the table taken 64 columns at a time with byte permutations where the
  // processor has AVX-512 VBMI (the same values; false keeps the scalar table everywhere).
  GradienteHog(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size relleno, std::size_t fases,
               bool bytes_en_vectores = true);

  int columnas() const noexcept { return ancho_; }

  // Padded row `y` by column phase: column 8 * m + f at f * fases + m of `a0` and `a1` (its two
  // magnitude shares) and of `h0` (its first bin; the second is the next, the last wrapping to
  // zero). Each array holds 8 * fases + 8 values; those of columns past the row's end are zeros
  // (with the last bin as their first), and the last eight are scratch.
  void fila(int y, float* a0, float* a1, int* h0);

 private:
  // A picture row through the table, each channel by column phase (padded columns -1 to the width
  // at `en_tabla`); the rest zeros.
  struct Filas {
    int fila = 0;   // picture row, from the row `img` starts at
    long uso = -1;  // when last asked for; -1 empty
    std::vector<float> c[3];
  };
  const Filas& tabulada(int r);
  // Where padded column `x` (from -1) is in a tabulated row's channel.
  std::size_t en_tabla(int x) const noexcept {
    return static_cast<std::size_t>(x & 7) * paso_ + static_cast<std::size_t>((x >> 3) + 1);
  }

  const cv::Mat& img_;
  const int ancho_, relleno_y_;
  const std::size_t fases_, paso_;
  cv::Size entera_;
  cv::Point desde_;
  float tabla_[256];
  // The table's floats byte by byte (byte b of entry i at planos_[b][i]), for the permutations;
  // empty where the table is read value by value.
  std::vector<unsigned char> planos_;
  float escala_angulo_;
  int bins_;
  std::vector<int> xmap_;  // byte of each padded column's pixel in a row, from column -1
  std::vector<bool> seguidas_;  // by eight columns from column 0: whether their pixels are side by side
  // For the permutations, by block of 64 padded columns from column 0: where its pixels start from
  // the picture's row (before it in a part of a larger picture), or COPIADO where they are copied
  // to its place in `copias_` by the runs `tramos_`; and where each block is read for the row
  // being tabulated.
  static constexpr int COPIADO = std::numeric_limits<int>::min();
  struct Tramo {
    int destino, fuente, bytes;
  };
  std::vector<int> en_fila_;
  std::vector<Tramo> tramos_;
  std::vector<unsigned char> copias_;
  std::vector<const unsigned char*> fuentes_;
  Filas cache_[4];         // the rows least recently asked for go first
  long reloj_ = 0;
  std::vector<float> dx_, dy_, mag_, ang_;  // a row's passes, by column phase
};

}  // namespace ostrival
