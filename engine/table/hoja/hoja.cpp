/*
 * Hashes path and times into a repeatable key.
 */
#include "hoja/hoja.h"

#include <cstdio>

#include "herramientas/sha1.h"

namespace hoja {

std::string clave(const std::string& video_path, double start, double end) {
  char b[96];
  // Starts 1.001 and 1.004 both print as 1.00, giving the same key.
  std::snprintf(b, sizeof b, "|%.2f|%.2f", start, end);
  return herramientas::sha1_hex(video_path + b).substr(0, 16);
}

}  // namespace hoja
