// The report of a failure on standard error (the technical log): its type, its message and the
// failures nested in it, as the engine's own traceback.
#pragma once

#include <exception>
#include <string>
#include <typeinfo>

namespace ruvo {

// The readable name of a type ("std::out_of_range").
std::string nombre_de_tipo(const std::type_info& t);

// "<type>: <message>" of the failure, then one "causado por" line per nested failure.
std::string traza(std::exception_ptr fallo);

// Writes `titulo` and the failure's report to standard error.
void registrar_fallo(const std::string& titulo, std::exception_ptr fallo) noexcept;

}  // namespace ruvo
