// What this process has mapped, from /proc/self/maps: for tests that a library stays out of a run
// until something needs it.
#pragma once

#include <fstream>
#include <string>

namespace prueba {

// Whether a mapped file's path holds `trozo` (e.g. "/libopencv_").
inline bool mapeado(const std::string& trozo) {
  std::ifstream maps("/proc/self/maps");
  std::string linea;
  while (std::getline(maps, linea))
    if (linea.find(trozo) != std::string::npos) return true;
  return false;
}

// Whether a library of OpenCV is mapped.
inline bool opencv_cargado() { return mapeado("/libopencv_"); }

}  // namespace prueba
