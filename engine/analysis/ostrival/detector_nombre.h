// The person detector as its users take it, kept without the detector's library: its interface,
// its detections and a clip's orientation result, the exact frame reader the orientation may read
// through, the name of the detector in use (the one the loaded detector gives, else the one the
// configuration asks for) and the process's one loaded detector (orientacion_detector.h loads it).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "herramientas/json.h"

namespace ostrival {

inline constexpr int PERSON_CLASS_ID = 1;
// Version of the orientation decision, stored with each row's result.
inline constexpr int ROTATION_V = 5;

struct Deteccion {
  int clase = PERSON_CLASS_ID;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // pixels of the image given
  double confianza = 0;
};

// The person detector. `nombre` is recorded with every result it produces, so one detector's
// results are never taken for another's.
class DetectorPersonas {
 public:
  virtual ~DetectorPersonas() = default;
  virtual std::string nombre() const = 0;
  // Detections of confidence >= `umbral` on an 8-bit RGB image.
  virtual std::vector<Deteccion> predecir(const cv::Mat& rgb, double umbral) = 0;
  // The same on a 640 px view of a clip (the people stage's frames); by default predecir.
  virtual std::vector<Deteccion> predecir_vista(const cv::Mat& rgb, double umbral) { return predecir(rgb, umbral); }
  // Optional speed-up before the first prediction; may throw (the detector is then used as is).
  virtual void preparar() {}
  // predecir may run in several threads at once, each call on one thread, with the result of a
  // lone call.
  virtual bool concurrente() const { return false; }
  // The detections of each image, each what predecir gives it alone. By default one predecir per
  // image: in turn, or at once on one thread each when the detector is concurrent.
  virtual std::vector<std::vector<Deteccion>> predecir_varios(const std::vector<cv::Mat>& rgbs, double umbral);
};

// Result of one clip: the rotation correction, the middle frame's score per orientation ("0", "90",
// "-90", "180"; empty when no decision was made) and the detector that made it.
struct Orientacion {
  int rotacion = 0;
  herramientas::Json scores = herramientas::Json::object();
  std::string detector;
  std::optional<int> rot_flag;  // the stored rotation, when it was read on the way
};

// An exact frame reader of one clip: the BGR frame at a frame number, numbered and decoded as
// OpenCV's capture gives it reading forward, nullopt when it cannot give that frame.
using LectorCuadros = std::function<std::optional<cv::Mat>(long long numero)>;
// Opens such a reader on a clip whose rate OpenCV's capture reports as `fps`; throws, or gives an
// empty function, for a file it does not read exactly (a stored turn among them).
using AbrirLectorExacto = std::function<LectorCuadros(const std::filesystem::path& ruta, double fps)>;
// One of the analysis' services (servicios.h), from the module that has the exact reader; none:
// every frame through the capture.

// A person detector as its users take it: called when first needed (so a path that needs none
// loads none); it may throw when the detector cannot be loaded. The program's is get_detr_model.
using ObtenerDetector = std::function<std::shared_ptr<DetectorPersonas>()>;

// The detector `obtener` gives; an empty getter (no detector was handed in) throws
// std::invalid_argument saying so.
std::shared_ptr<DetectorPersonas> pedir_detector(const ObtenerDetector& obtener);

// Name of the detector the configuration asks for: "rfdetr" when RUVO_RFDETR names weights,
// else "hog"; once a detector is loaded, that detector's name.
std::string nombre_detector_actual();

namespace detail {
// The loaded detector: one per process, as its weights are loaded once (orientacion_detector.h
// loads it). Loading it takes `cerrojo`; `detector` is read and written
// with std::atomic_load / std::atomic_store.
struct RanuraDetector {
  std::mutex cerrojo;
  std::shared_ptr<DetectorPersonas> detector;
};
RanuraDetector& ranura_detector();
}  // namespace detail

}  // namespace ostrival
