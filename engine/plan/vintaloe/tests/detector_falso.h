// A person detector for the tests: records every image it is given and answers fixed boxes.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ostrival/orientacion_detector.h"

namespace vintaloe::prueba {

struct DetectorFalso : ostrival::DetectorPersonas {
  std::string nombre_ = "falso";
  std::vector<cv::Mat> imagenes;
  std::vector<double> umbrales;
  std::function<std::vector<ostrival::Deteccion>(const cv::Mat&)> responder;
  int fallar_en = -1;  // throws on this call (0-based)

  std::string nombre() const override { return nombre_; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double umbral) override {
    if (static_cast<int>(imagenes.size()) == fallar_en) throw std::runtime_error("detector roto");
    imagenes.push_back(rgb.clone());
    umbrales.push_back(umbral);
    if (responder) return responder(rgb);
    // A centred person filling the frame, and a dog.
    return {{ostrival::PERSON_CLASS_ID, rgb.cols * 0.3, 0, rgb.cols * 0.7, double(rgb.rows), 0.9},
            {18, 0, 0, 10, 10, 0.9}};
  }
};

// A fresh fake and the detector argument that hands it out.
struct ConDetector {
  std::shared_ptr<DetectorFalso> d = std::make_shared<DetectorFalso>();
  ostrival::ObtenerDetector obtener() const {
    return [d = d] { return std::shared_ptr<ostrival::DetectorPersonas>(d); };
  }
};

}  // namespace vintaloe::prueba
