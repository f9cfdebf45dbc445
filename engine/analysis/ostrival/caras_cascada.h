// Faces found by a Haar cascade of single-split trees (OpenCV's frontal-face cascade) with the
// same windows, sums and decisions as cv::CascadeClassifier::detectMultiScale, eight windows of a
// row at a time: the same faces, at a fraction of the cost. Read from the cascade's own file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace ostrival {

class CascadaHaar {
 public:
  // The cascade under `raiz` (the file's first node); nullopt for one this scan does not handle
  // (not a boosted Haar cascade of single-split trees, tilted features, a malformed node), which
  // OpenCV's own classifier then serves.
  static std::optional<CascadaHaar> leer(const cv::FileNode& raiz);

  // As detectMultiScale(gris, caras, escala, vecinos, 0, minimo) on an 8-bit grey picture: the
  // same rectangles, perhaps in another order (OpenCV's own order depends on its threads).
  std::vector<cv::Rect> detectar(const cv::Mat& gris, double escala, int vecinos, cv::Size minimo) const;

  // Every window that passes the cascade, before grouping, scale by scale and row by row.
  std::vector<cv::Rect> candidatos(const cv::Mat& gris, double escala, cv::Size minimo) const;

  struct Rectangulo {
    cv::Rect r;
    float peso = 0;
  };
  struct Rasgo {
    Rectangulo rect[3];
  };
  struct Tocon {
    int rasgo = 0;
    float umbral = 0, izquierda = 0, derecha = 0;
  };
  struct Etapa {
    int primero = 0, arboles = 0;
    float umbral = 0;
  };

 private:
  std::uint64_t id_ = 0;  // one per cascade read (its copies share it): keys the scan's offsets
  cv::Size ventana_;
  std::vector<Rasgo> rasgos_;
  std::vector<Tocon> tocones_;
  std::vector<Etapa> etapas_;
};

}  // namespace ostrival
