// The clip's curve measured on the frames of the analysis' scene read: one object per clip, fed
// every decoded frame in order, asked for its curve once the read has ended. With the single read
// (`confiar`) it takes the reader's thumbnail and view as they come; with an ordinary read it
// gives a curve only when every frame before the last grid frame carries the number its time
// gives back, so that the curve equals the one `medir_curva` measures.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "curvas/medir.h"
#include "ostrival/escenas_pasada.h"
#include "pasada/lectura_chica.h"

namespace curvas {

// Whether an ordinary read can stand for the whole-file measurement as far as the hardware
// decoder goes, and the decision that measurement would end with (none: undecided). This system
// has no hardware decoder: always (true, none).
std::pair<bool, std::optional<bool>> _vt_como_la_curva(const std::string& video_file, const std::vector<int>& idx,
                                                        double fps);

// The grid frames' measures are taken on a thread of the object's own, in the order of the
// frames, while the read goes on; `terminar`, `curva` and `volcado` wait for those handed in. A
// measure that fails is raised by the next `cuadro` or `terminar`.
class EnLaPasada : public ostrival::CurvaPasada {
 public:
  EnLaPasada(const std::string& video_file, double paso, int rotacion, bool confiar = false,
             const std::optional<fs::path>& personas = std::nullopt);
  ~EnLaPasada() override;

  void cuadro(const cv::Mat& frame, double position_ms, pasada::ImagenesLectura* imagenes) override;
  void terminar() override;
  // With a view folder: the first frame of every `cada`-th grid point, as `cuadro` asks for them.
  std::vector<long long> vistas() const override;
  // The curve of what was measured, or none (see the header comment; also when the clip's
  // rotation in the table is no longer the one the read used, or a measure failed).
  std::optional<Curva> curva() const;
  // Empty also when a measure failed.
  herramientas::npz::Entradas volcado() const override;
  // The object saved by `volcado` (no view folder, receives no frames), or null for another
  // version. A missing entry throws herramientas::npz::ErrorNpz.
  static std::shared_ptr<EnLaPasada> de_volcado(const std::string& video_file, const herramientas::npz::Entradas& z);

  std::string v;
  int cada = 1;
  double fps = 30.0;
  MedidasCuadros med;  // complete once `terminar` returns
  long long n = 0;
  std::optional<bool> vt;

 private:
  EnLaPasada();
  struct Medidor;
  // Waits for the measures handed in and ends the thread; the failure of one, if any.
  std::exception_ptr esperar() const;
  std::unique_ptr<Medidor> medidor_;
};

// The whole clip measured as the analysis' single read measures it: one read of the file
// (turned by its rotation in the table) feeding an EnLaPasada, so that a curve measured again
// gives the read's numbers. With `vista` the read's views are saved as the read saves them. None when the single read is off (pasada::activa), cannot be started for
// the file, ends early or leaves the curve short: the caller measures with `medir_curva` then.
// A pause or cancel passes.
std::optional<Curva> medir_en_lectura(const std::string& video_file, double paso = PASO,
                                      const VistaPersonas& vista = std::nullopt);

// What the engine's single reads ask (this one's and the analysis'): the raw probe from the file's
// one shared probe (medios::sondeo), and the frame reader's hardware decision, one per file and
// process (quibrano::vt_archivo).
pasada::ServiciosLectura servicios_de_lectura();

}  // namespace curvas
