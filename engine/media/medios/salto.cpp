#include "medios/salto.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "herramientas/numerico.h"
#include "plataforma/modulos.h"

namespace medios {

double salto_para(const std::string& video, double t, double limite_s) {
  const long long t_ms = std::max(0LL, std::llround(t * 1000.0));
  // A FIFO or a device is never opened here, where a blocked open sees no limit: the seek ffmpeg
  // makes anyway, in a child that has its own.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(video, ec)) return static_cast<double>(t_ms) / 1000.0;
  FirmaSalto* mirar = nullptr;
  try {
    mirar = plataforma::entrada<FirmaSalto>("medios_salto", "medios_salto_para");
  } catch (const plataforma::ModuloAusente&) {
    return static_cast<double>(t_ms) / 1000.0;
  }
  // The path ffmpeg is given, read as a file whatever its name holds.
  const std::string ruta = "file:" + std::filesystem::absolute(video).string();
  return static_cast<double>(mirar(ruta, t_ms, limite_s)) / 1000.0;
}

Salto salto_de(double t, double salto) {
  Salto s;
  s.t_ms = std::max(0LL, std::llround(t * 1000.0));
  s.desde_ms = std::min(s.t_ms, std::max(0LL, std::llround(salto * 1000.0)));
  return s;
}

std::string segundos_ms(long long ms) {
  char b[32];
  std::snprintf(b, sizeof b, "%lld.%03lld", ms / 1000, ms % 1000);
  return b;
}

std::vector<std::string> entrada_desde(double t, double salto, const std::string& entrada, int decimales) {
  const Salto s = salto_de(t, salto);
  if (s.resto_ms() == 0) return {"-ss", herramientas::fijo(std::max(0.0, t), decimales), "-i", entrada};
  // Decoded from the earlier seek, the frames before the instant are dropped on the way out.
  return {"-ss", segundos_ms(s.desde_ms), "-i", entrada, "-ss", segundos_ms(s.resto_ms())};
}

}  // namespace medios
