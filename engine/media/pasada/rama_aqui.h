// A branch graph whose first step is made here in the scaler's own integer steps, the rest by the
// graph: where that step is the scaler's slowest part of the branch and this process can make it
// byte for byte.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;

namespace pasada {

class Grafo;

// One graph "[in]...[<sumidero>]" for pictures of one size, format, range and matrix. Its first
// step is made here where it is
//   - "format=bgr24,format=gray": the bgr24 picture by the scaler, its gray here (gris_de_bgr);
//   - "scale=iw/2:ih/2:flags=area" on an 8-bit 4:2:0 picture of sides multiple of 4: each plane
//     halved here (media_2x2);
// and the rest by the graph from that picture. The split is taken only where, on pictures of noise
// and of extreme values in that format and with those tags, it gives the whole graph's bytes;
// elsewhere the whole graph runs. Runs on one thread at a time.
class RamaAqui {
 public:
  enum class Paso { ninguno, gris, mitad };

  // The graph for pictures like `primero`. Throws ErrorGrafo where the text makes no graph.
  RamaAqui(const std::string& texto, const AVFrame& primero, const std::string& sumidero = "s");
  ~RamaAqui();
  RamaAqui(const RamaAqui&) = delete;
  RamaAqui& operator=(const RamaAqui&) = delete;

  // Whether it takes `crudo`: the first picture's size, format, range and matrix.
  bool toma(const AVFrame& crudo) const noexcept;
  // The sink's frame, fresh and continuous. Throws ErrorGrafo for a picture it does not take, or
  // where a graph fails.
  cv::Mat filtrar(const AVFrame& crudo);
  // The step made here; ninguno where the whole graph runs.
  Paso paso() const noexcept { return paso_; }

 private:
  // The split graph: `resto` the graph after the step ("" where the gray is the frame).
  RamaAqui(const AVFrame& primero, Paso paso, const std::string& resto, const std::string& sumidero);
  void partir(const std::string& resto, const std::string& sumidero);
  std::shared_ptr<AVFrame> mitad(const AVFrame& crudo);

  int ancho_, alto_;
  int formato_;
  AVColorRange rango_;
  AVColorSpace espacio_;
  Paso paso_ = Paso::ninguno;
  std::unique_ptr<Grafo> entero_;   // the whole graph, where not split
  std::unique_ptr<Grafo> a_bgr_;    // "format=bgr24", before the gray made here
  std::unique_ptr<Grafo> resto_;    // after the step; none where the gray is the frame
  AVColorRange rango_gris_ = AVCOL_RANGE_UNSPECIFIED;  // the tags the whole graph's gray carries
  AVColorSpace espacio_gris_ = AVCOL_SPC_UNSPECIFIED;
  std::shared_ptr<AVFrame> hecho_;  // the picture made here, handed to `resto_`
};

}  // namespace pasada
