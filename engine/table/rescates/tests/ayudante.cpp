// Second engine process of the pin tests.
//   sumar <carpeta> <video_file> <n> <desde>   pins n spans [desde + i, desde + i + 0.5]
#include <cstdlib>
#include <iostream>
#include <string>

#include "rescates/rescates.h"

int main(int argc, char** argv) {
  if (argc != 6 || std::string(argv[1]) != "sumar") return 2;
  try {
    const int n = std::atoi(argv[4]);
    const double desde = std::atof(argv[5]);
    for (int i = 0; i < n; ++i) rescates::sumar(argv[2], argv[3], desde + i, desde + i + 0.5);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
