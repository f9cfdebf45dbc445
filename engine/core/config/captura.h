// The entry of the module config_captura: OpenCV's video reader behind plain functions, so that
// only that module links OpenCV's video library.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace config {

struct TablaCaptura {
  void* (*abrir)(const std::string& ruta, int api);  // never null; opened or not
  void (*cerrar)(void* cap);
  bool (*abierta)(const void* cap);
  double (*leer_propiedad)(const void* cap, int propiedad);
  bool (*fijar)(void* cap, int propiedad, double valor);
  bool (*tomar)(void* cap);
  bool (*leer)(void* cap, cv::OutputArray cuadro);
  void (*soltar)(void* cap);
};

using FirmaTablaCaptura = const TablaCaptura*();

}  // namespace config
