#include "medios/salto.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "plataforma/modulos.h"

namespace medios {

double salto_para(const std::string& video, double t, double limite_s) {
  const long long t_ms = std::max(0LL, std::llround(t * 1000.0));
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

}  // namespace medios
