// The `velandra` program: the module's command line.
#include <iostream>
#include <string>
#include <vector>

#include "plataforma/interrupcion.h"
#include "velandra/procesar_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return velandra::_cli(args, std::cout, std::cerr);
  } catch (const plataforma::Interrupcion&) {
    // Status 130 keeps an interruption apart from the 1 that other standard exceptions give once
    // their message has gone to the error stream.
    return 130;
  } catch (const std::exception& e) {
    std::cerr << "velandra: " << e.what() << '\n';
    return 1;
  }
}
