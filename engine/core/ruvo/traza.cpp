/*
 * Turns an exception into a text report, outermost failure first: each level is rethrown to learn
 * its type and message.
 */
#include "ruvo/traza.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace ruvo {

std::string nombre_de_tipo(const std::type_info& t) {
  int estado = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> n(abi::__cxa_demangle(t.name(), nullptr, nullptr, &estado), std::free);
  return estado == 0 && n ? n.get() : t.name();
}

std::string traza(std::exception_ptr fallo) {
  std::string r;
  for (int nivel = 0; fallo && nivel < 8; ++nivel) {
    std::exception_ptr siguiente;
    if (nivel > 0) r += "\ncausado por: ";
    try {
      std::rethrow_exception(fallo);
    } catch (const std::exception& e) {
      r += nombre_de_tipo(typeid(e)) + ": " + e.what();
      // Only failures that also derive from std::nested_exception, as std::throw_with_nested makes
      // them, lead further; otherwise siguiente stays null and the loop ends.
      if (auto* n = dynamic_cast<const std::nested_exception*>(&e)) siguiente = n->nested_ptr();
    } catch (...) {
      r += "excepción desconocida";
    }
    fallo = siguiente;
  }
  return r;
}

void registrar_fallo(const std::string& titulo, std::exception_ptr fallo) noexcept {
  try {
    std::cerr << "ERROR: " << titulo << "\n" << traza(fallo) << std::endl;
  } catch (...) {
  }
}

}  // namespace ruvo
