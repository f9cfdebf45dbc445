// The RF-DETR object detector on LibTorch: our own network over a published checkpoint
// (rf-detr-base.pth: the state dict under "model", the training arguments under "args"). Its
// sizes come from the checkpoint's tensors and, for what tensors do not fix, from the arguments.
// Registers itself as ostrival's RF-DETR builder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ostrival/orientacion_detector.h"

namespace rfdetr {

// Sizes of the network, as read from a checkpoint.
struct Forma {
  // Windowed DINOv2 encoder.
  long long ancho = 0, capas = 0, cabezas = 0, parche = 0, registros = 0, ventanas = 1, resolucion = 0;
  std::vector<long long> salidas;  // the encoder stages handed to the projector
  // Projector (one level) and decoder.
  long long bloques = 0, d = 0, capas_dec = 0, cabezas_sa = 0, cabezas_ca = 0, puntos = 0, consultas = 0, clases = 0;
  long long elegidas = 300;  // the best (query, class) pairs reported
  bool dos_etapas = false, reparam = false, refinado_liviano = false;
};

// One detection: class index of the head, score in [0, 1], box in pixels of the image given.
struct Caja {
  int clase = 0;
  double puntaje = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class Red {
 public:
  virtual ~Red() = default;
  virtual const Forma& forma() const = 0;
  // Detections of score >= `umbral` on an 8-bit RGB image, best first (at most `elegidas`).
  virtual std::vector<Caja> predict(const cv::Mat& rgb, double umbral) = 0;
};

// The network of `ruta` on `dispositivo` ("cpu"; any other device fails). Throws
// transcriptor::ErrorModelo ("FileNotFoundError", "ValueError" for a checkpoint that does not
// describe the network: a missing or misshapen tensor, a truncated file, a refused pickle).
std::unique_ptr<Red> cargar_red(const std::filesystem::path& ruta, const std::string& dispositivo = "cpu");

// The person detector over `cargar_red`: sets LibTorch's intra-operation threads to `hilos`.
// Its name is "rfdetr", the name ostrival gives the configured detector before it is loaded, so
// results stored before and after the load carry the same detector (the weights file itself is
// named by the people recipe's "modelo").
std::unique_ptr<ostrival::DetectorPersonas> detector_rfdetr(const std::string& pesos, const std::string& dispositivo,
                                                            int hilos);

}  // namespace rfdetr
