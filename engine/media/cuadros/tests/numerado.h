// The scrub images of numbered clips (media/numerado.h): the images of a chunk file and how far
// each lies from its instant.
#pragma once

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/numerado.h"

namespace cuadros_prueba {

// The images of a JPEG stream file, split at every FF D8 FF.
inline std::vector<std::string> partir(const std::string& s) {
  static const std::string inicio("\xFF\xD8\xFF", 3);
  std::vector<std::string> r;
  for (auto p = s.find(inicio); p != std::string::npos;) {
    const auto q = s.find(inicio, p + 3);
    r.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    p = q;
  }
  return r;
}

// The scrub images of the announced chunks (`cuadros` events: archivo, desde, hasta) at scrub rate
// `fps`: how many there are, and those farther than `tolerancia` from their instant
// (desde + i) / fps, described.
struct Revision {
  long long imagenes = 0;
  std::vector<std::string> lejos;
};
inline Revision revisar(const std::vector<herramientas::Json>& tramos, double fps, const std::vector<double>& instantes,
                        double tolerancia) {
  Revision r;
  for (const auto& c : tramos) {
    const long long desde = c["desde"], hasta = c["hasta"];
    std::ifstream in(c["archivo"].get<std::string>(), std::ios::binary);
    const auto imagenes = partir({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    if (static_cast<long long>(imagenes.size()) != hasta - desde)
      r.lejos.push_back("chunk from frame " + std::to_string(desde) + ": " + std::to_string(imagenes.size()) +
                        " images, announced " + std::to_string(hasta - desde));
    for (std::size_t i = 0; i < imagenes.size(); ++i, ++r.imagenes) {
      const double e =
          medios_prueba::desvio(instantes, imagenes[i], static_cast<double>(desde + static_cast<long long>(i)) / fps);
      if (std::abs(e) > tolerancia)
        r.lejos.push_back("chunk from frame " + std::to_string(desde) + ", image " + std::to_string(i) + ": " +
                          std::to_string(std::lround(e * 1000)) + " ms off");
    }
  }
  return r;
}

}  // namespace cuadros_prueba
