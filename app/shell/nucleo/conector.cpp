/*
 * Runs the installer agent on the packaged connector and records success as a marker file named
 * after the version. install_connector looks for that marker first, so a success is not repeated
 * for the same version, while a failed attempt leaves no marker and a later call tries again.
 * conector_instalado just searches for such names.
 */
#include "nucleo/conector.h"

#include <fstream>

#include "nucleo/contexto.h"
#include "nucleo/lineas.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

namespace quelmora {

namespace fs = std::filesystem;

void install_connector(const LugaresConector& l) {
  if (!l.recursos || !l.datos) return;
  const fs::path paquete = *l.recursos / "conector" / "ruvo-conector.ccx";
  const fs::path marca = *l.datos / (std::string("conector-") + VERSION);
  std::error_code ec;
  if (fs::exists(marca, ec)) return;
  if (!fs::exists(paquete, ec)) return;
  if (!l.agente || !fs::exists(*l.agente, ec)) return;
  plataforma::OpcionesProceso o;
  o.capturar_salida = true;
  o.capturar_error = true;
  int codigo;
  try {
    codigo = plataforma::ejecutar({l.agente->string(), "--install", paquete.string()}, o).codigo;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return;  // the agent could not start
  }
  if (codigo != 0) return;
  fs::create_directories(*l.datos, ec);
  // Creating the file is enough, since its existence is what gets tested; it comes last so that
  // only exit code 0 leads here.
  std::ofstream(marca, std::ios::binary);
}

bool conector_instalado(const std::optional<fs::path>& datos) {
  if (!datos) return false;
  std::error_code ec;
  fs::directory_iterator it(*datos, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (utf8_con_reemplazo(it->path().filename().string()).starts_with("conector-")) return true;
  }
  return false;
}

}  // namespace quelmora
