// A second writer of one project's pack: appends `n` small JPEG-shaped thumbnails under keys
// "<prefijo><i>" and closes. Usage: hoja_ayudante <project folder> <prefijo> <n>
#include <cstdio>
#include <string>

#include "hoja/paquete.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  hoja::Paquete p(argv[1]);
  const int n = std::stoi(argv[3]);
  for (int i = 0; i < n; ++i) {
    const std::string k = std::string(argv[2]) + std::to_string(i);
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    jpeg += std::string(200 + i % 50, static_cast<char>('a' + i % 26)) + k;
    jpeg += "\xFF\xD9";
    p.agregar(k, jpeg);
  }
  p.cerrar();
  return 0;
}
