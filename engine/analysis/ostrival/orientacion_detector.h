// Orientation of a video clip: the person detector scores a few frames in each of the four
// orientations and a turn is accepted only when it scores clearly better than the picture as read.
// Also the one process-wide person detector the programs hand to the engine's users (with no
// RF-DETR weights configured, OpenCV's HOG people detector); the detector's interface and the
// orientation result are in detector_nombre.h. Reads the clip; writes nothing.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "config/video.h"
#include "herramientas/json.h"
#include "ostrival/detector_nombre.h"

namespace ostrival {

inline constexpr double MIN_SCORE_ORIENTACION = 3.0;
inline constexpr double UMBRAL_DETECCION = 0.3;
// Orientation keys in table (and tie-break) order.
inline constexpr std::array<int, 4> ROTATIONS{0, 90, -90, 180};

// OpenCV's HOG people detector (default SVM): only persons, confidence = 1 / (1 + e^(-3 (w - 2.2)))
// of the SVM margin w, through hog_en_orden, so its boxes and their order do not depend on OpenCV's
// thread pool; calls may run concurrently. predecir scans a frame brought to a short side of 480
// (a long side of at most 960); predecir_vista scans a view as it is, only shrunk to a long side
// of 960 or enlarged until the 64 x 128 window fits.
std::unique_ptr<DetectorPersonas> detector_hog();

// OpenCV's HOG multi-scale detection (the scale pyramid, grouping at `umbral_grupo` and clipping of
// HOGDescriptor::detectMultiScale without mean-shift) with the windows of every scale joined in
// ascending scale order: the result of that detection with a pool of one thread, whatever the pool
// (the scales are spread over it, one scale per task; a call made while the pool is busy with
// another runs on its own thread).
void hog_en_orden(const cv::HOGDescriptor& hog, const cv::Mat& img, std::vector<cv::Rect>& cajas,
                  std::vector<double>& margenes, double umbral_acierto, cv::Size paso, cv::Size relleno,
                  double escala, int umbral_grupo);

// hog_en_orden of several images at once: every (image, scale) pair is one work item, the largest
// scales first, spread over at most `hilos` threads of this process (OpenCV's pool is not used, so
// a pool busy elsewhere does not make the images wait on each other). Each image's boxes and
// margins are those hog_en_orden gives it.
void hog_en_orden_varios(const cv::HOGDescriptor& hog, const std::vector<cv::Mat>& imgs,
                         std::vector<std::vector<cv::Rect>>& cajas, std::vector<std::vector<double>>& margenes,
                         double umbral_acierto, cv::Size paso, cv::Size relleno, double escala, int umbral_grupo,
                         int hilos);

// Builder of the RF-DETR detector (weights file, device, intra-operation threads of its runtime).
using FabricaDetector = std::function<std::unique_ptr<DetectorPersonas>(
    const std::string& pesos, const std::string& dispositivo, int hilos)>;
// The RF-DETR network (LibTorch) is a module of its own, loaded the first time its weights are
// asked for; it exports its builder as this entry, of this type.
using FirmaFabricaRfdetr = std::unique_ptr<DetectorPersonas>(const std::string& pesos, const std::string& dispositivo,
                                                             int hilos);
inline constexpr const char* kModuloRfdetr = "detector_rfdetr";
inline constexpr const char* kEntradaFabricaRfdetr = "detector_rfdetr_fabrica";
// The RF-DETR module's builder, the module loaded now. Throws plataforma::ModuloAusente.
FabricaDetector fabrica_rfdetr();

// The detector the configuration asks for, new and prepared: OpenCV's HOG people detector, or
// with RUVO_RFDETR naming a weights file, `rfdetr` on it (RUVO_DETR_DEVICE, "cpu" when unset;
// config::hilos(2) threads). Throws when the weights are missing or the builder fails.
std::shared_ptr<DetectorPersonas> cargar_detector(const std::function<FabricaDetector()>& rfdetr);

// The shared detector: loaded on first use (cargar_detector with the RF-DETR module's builder),
// then always the same instance. A failed load throws and the next call tries again.
std::shared_ptr<DetectorPersonas> get_detr_model();
// The model check's detector loader (herramientas::CargadoresModelos): the shared detector,
// loaded now when it is not yet.
void cargar_detector_compartido();

// The frames detect_clip_orientation reads: the frame at a fraction of a clip of `frame_count`
// frames, the one OpenCV's capture numbers so reading forward (config::leer_cuadro), turned as
// players show it. Files the exact reader `exacto` takes are read by it (it need not decode every
// frame on the way from the key frame); the others, and any frame it cannot give, by the capture,
// opened the first time it is needed. The file counts as open when the capture opens it (its
// properties are read once per file version by the whole process).
class CuadrosDeClip {
 public:
  CuadrosDeClip(const std::filesystem::path& ruta, long long frame_count, AbrirLectorExacto exacto);
  CuadrosDeClip(const CuadrosDeClip&) = delete;
  CuadrosDeClip& operator=(const CuadrosDeClip&) = delete;
  bool abierto() const;
  // The frame at `frac` of the clip, nullopt when unreadable.
  std::optional<cv::Mat> cuadro_en(double frac);
  // The rotation stored in the container (read once, when first needed).
  int marca();
  std::optional<int> marca_leida() const { return marca_; }
  // Frames the exact reader gave so far.
  int exactos() const { return exactos_; }
  // Whether the capture was opened.
  bool con_captura() const { return cap_.isOpened(); }

 private:
  bool captura();
  // A new capture of the clip, its automatic turn off where it can be; not opened when the file
  // does not open.
  config::Video abrir_captura() const;

  std::filesystem::path ruta_;
  long long frame_count_;
  double fps_ = 0.0;
  bool abierto_ = false;
  bool giro_apagable_ = false;
  config::Video cap_;
  bool cap_probada_ = false;
  int giro_lector_ = 0;
  std::optional<int> marca_;
  AbrirLectorExacto abrir_exacto_;
  LectorCuadros exacto_;
  int exactos_ = 0;
};

// Never fails for problems of the file, the reader or the detector: those answer (0, {}). `exacto`:
// the exact frame reader, or none; `detector` is asked for once the middle frame was read.
Orientacion detect_clip_orientation(const std::filesystem::path& filepath, long long frame_count,
                                    const AbrirLectorExacto& exacto, const ObtenerDetector& detector);

// The decision itself over any frame source: `cuadro_en(frac)` reads the frame at that fraction of
// the clip (nullopt when unreadable), `marca()` is the rotation stored in the container.
Orientacion decidir_orientacion(const std::function<std::optional<cv::Mat>(double)>& cuadro_en,
                                const std::function<int()>& marca, const std::filesystem::path& filepath,
                                long long frame_count, const ObtenerDetector& detector);

// The turn (an orientation key, clockwise positive) with which players show a clip whose container
// stores the display rotation `rotacion` (counter-clockwise degrees, as ffprobe reports it); 0 for
// anything that is not a multiple of a quarter turn.
int giro_de_pantalla(int rotacion);

// `img` turned by an orientation key (a copy for 0).
cv::Mat girar(const cv::Mat& img, int giro);

}  // namespace ostrival
