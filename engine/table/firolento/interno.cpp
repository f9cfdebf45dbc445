/*
 * Looks up a clip's clock values in the analysis and wraps a writer's work in the lock on the
 * records file.
 */
#include "firolento/interno.h"

#include <exception>

#include "filas/metraje.h"
#include "proyecto/actualizar.h"

namespace firolento {

using herramientas::miembro;

std::optional<double> inicio(const Json& fa, const std::string& v) { return filas::de_tabla(fa, v).inicio(); }

double largo(const Json& fa, const std::string& v) { return filas::de_tabla(fa, v).duracion().value_or(0.0); }

void bajo_cerrojo(const fs::path& d, const std::function<void()>& obra) {
  // Tells a failure to take the lock, which becomes Ilegible, from an error of `obra`, which
  // passes unchanged.
  bool dentro = false;
  try {
    proyecto::con_cerrojo(d / ARCHIVO, [&] {
      dentro = true;
      obra();
    });
  } catch (const std::filesystem::filesystem_error&) {
    if (dentro) throw;
    std::throw_with_nested(Ilegible((d / ARCHIVO).string()));
  }
}

}  // namespace firolento
