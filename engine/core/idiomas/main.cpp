// Program `idiomas`: the language catalogue's command line.
#include <iostream>
#include <string>
#include <vector>

#include "idiomas/linea.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return idiomas::linea_idiomas(args, std::cout, std::cerr);
}
