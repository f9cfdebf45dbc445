// Packed bgr24 pixels made luma and gray here, in the scaler's own integer steps, and the graph
// branch that starts with the bgr24 picture made gray, whose gray step is done that way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "pasada/bgr_avx2.h"

struct AVFrame;

namespace pasada {

class Grafo;

// A matrix's luma weights at 15 bits, scaled to the limited range's 219 levels.
struct PesosLuma {
  std::int16_t r, g, b;
};
inline constexpr PesosLuma kPesos601{kRY, kGY, kBY};

// The weights the scaler reads packed RGB with when the picture carries matrix `espacio` (an
// unknown or unsupported one is BT.601's).
PesosLuma pesos_luma(AVColorSpace espacio);

// Each of `n` bgr24 pixels' luma at 14 bits (limited range, the scaler's first step).
void luma14(const std::uint8_t* bgr, int n, std::int16_t* y, PesosLuma k = kPesos601);

// `n` bgr24 pixels as the scaler makes them full-range gray: luma at 14 bits, then 15 bits
// stretched from limited to full range, rounded to 8.
void gris_de_bgr(const std::uint8_t* bgr, int n, std::uint8_t* gris, PesosLuma k);

// One graph "[in]...[s]" for pictures of one size, format, range and matrix. One that starts with
// "format=bgr24,format=gray" has its bgr24 picture made by the scaler, its gray here
// (gris_de_bgr: the scaler's gray of packed pixels is its slowest step) and the rest by the graph
// from that gray. That split is taken only where, on pictures of noise and of extreme values in
// that format and with those tags, it gives the whole graph's bytes; elsewhere the whole graph
// runs. Runs on one thread at a time.
class RamaGris {
 public:
  // The graph for pictures like `primero`. Throws ErrorGrafo where the text makes no graph.
  RamaGris(const std::string& texto, const AVFrame& primero);
  ~RamaGris();
  RamaGris(const RamaGris&) = delete;
  RamaGris& operator=(const RamaGris&) = delete;

  // Whether it takes `crudo`: the first picture's size, format, range and matrix.
  bool toma(const AVFrame& crudo) const noexcept;
  // The first sink's frame, fresh and continuous. Throws ErrorGrafo for a picture it does not
  // take, or where a graph fails.
  cv::Mat filtrar(const AVFrame& crudo);
  // Whether the gray is made here.
  bool partida() const noexcept { return a_bgr_ != nullptr; }

 private:
  // The split graph, `resto` the graph after the gray step ("" where the gray is the frame).
  RamaGris(const AVFrame& primero, const std::string& resto);
  void partir(const std::string& resto);

  int ancho_, alto_;
  int formato_;
  AVColorRange rango_;
  AVColorSpace espacio_;
  std::unique_ptr<Grafo> entero_;   // the whole graph, where not split
  std::unique_ptr<Grafo> a_bgr_;    // "format=bgr24"
  std::unique_ptr<Grafo> resto_;    // from the gray on; none where the gray is the frame
  AVColorRange rango_gris_ = AVCOL_RANGE_UNSPECIFIED;  // the tags the whole graph's gray carries
  AVColorSpace espacio_gris_ = AVCOL_SPC_UNSPECIFIED;
  std::shared_ptr<AVFrame> gris_;   // the gray handed to `resto_`
};

}  // namespace pasada
