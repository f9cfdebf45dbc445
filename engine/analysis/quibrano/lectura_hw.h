// Hardware decoding of clip windows (VideoToolbox on the Mac) under one fixed decision per file
// and process. This system has no hardware decoder: the default decoder declines at once, so the
// decision is false without opening the file and the window reader answers nothing. The decision
// logic (accepted formats, the probe of the first second, `RUVO_VT`) runs over the interface
// below, which a test can replace.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace quibrano {

// One element per requested index, in request order: a BGR frame (not turned), or an empty image
// when the window was only checked. Consecutive equal indices share one image.
using Ventana = std::vector<cv::Mat>;

// Decoder codec name -> pixel formats hardware reading accepts.
const std::map<std::string, std::set<std::string>>& VT_OK();

// The hardware decoder as the readers see it.
class DecodificadorHw {
 public:
  struct Flujo {
    std::string codec;    // decoder codec name
    std::string pix_fmt;  // pixel format name
    double fps = 0.0;     // average frame rate, 0 when absent
  };
  virtual ~DecodificadorHw() = default;
  // False: the machine has no such decoder; every file is refused without being opened.
  virtual bool disponible() const = 0;
  // The first video stream of `ruta`, opened without acceleration (counts one opening).
  virtual Flujo flujo(const std::string& ruta) = 0;
  // One window of non-decreasing `indices` numbered at `fps`, or nothing at any doubt. With
  // `convertir` false only checks that it can be read. Keeps no state between calls.
  virtual std::optional<Ventana> leer(const std::string& ruta, const std::vector<long long>& indices,
                                      double fps, bool convertir) = 0;
};

// Installs `d` as the process's hardware decoder; null restores the default (none here).
void fijar_decodificador_hw(std::shared_ptr<DecodificadorHw> d);

// The fixed decision for `ruta`, computed once per file and process.
bool vt_archivo(const std::string& ruta);
// The stored decision of `ruta`, if any, in the process's one table; other modules may store (a
// worker, the one its parent took) or remove one.
std::optional<bool> vt_archivo_guardado(const std::string& ruta);
void fijar_vt_archivo(const std::string& ruta, bool decision);
void quitar_vt_archivo(const std::string& ruta);

// One window through the hardware decoder; nothing at any doubt (an interruption passes).
std::optional<Ventana> _leer_vt(const std::string& ruta, const std::vector<long long>& indices, double fps,
                                bool convertir = true);
// Frames of `indices` (not turned), or nothing: `RUVO_VT` is "0", the list is empty, or the file
// is refused.
std::optional<Ventana> _sample_frames_vt(const std::string& ruta, const std::vector<long long>& indices,
                                         double fps);

}  // namespace quibrano
