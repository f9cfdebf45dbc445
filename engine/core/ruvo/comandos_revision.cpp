// `inspeccionar`: what the folders dropped on the new-project screen hold (videos, minutes, the
// first video's camera and format, or what is wrong with a folder) and how long their analysis
// would take. Reads only; the loose-file lists it is given narrow this inspection alone.
#include <stdexcept>
#include <string>

#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "filas/manifiesto.h"
#include "herramientas/json.h"
#include "proyecto/revision_carpetas.h"
#include "proyecto/solo.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/sueltos.h"

namespace ruvo {

namespace {

void cmd_inspeccionar(const Opciones& o) {
  eventos::etapa("inspeccionar", "leyendo");
  Json mapa;
  try {
    mapa = _solo(o.texto("solo"));
  } catch (const herramientas::ErrorJson& e) {
    throw std::invalid_argument(std::string("--solo no es JSON: ") + e.what());
  }
  comprobar_sueltos(mapa, "--solo");
  Json lista = Json::array();
  for (const auto& [carpeta, archivos] : mapa.items()) lista.push_back({{"carpeta", carpeta}, {filas::manifiesto::kArchivos, archivos}});

  const Json r = proyecto::inspeccionar(o.lista("carpetas"), solo::camaras_sueltas(lista), servicios_del_proyecto(), [](int hechas, int total) {
    eventos::progreso(hechas, total, "carpetas");
  });
  eventos::resultado(r);
}

std::vector<Comando> comandos_inspeccionar() {
  return {{.palabra = "inspeccionar",
           .opciones = {{.nombre = "carpetas", .requerida = true, .repetible = true},
                        {.nombre = "--solo", .ayuda = "JSON {carpeta: [archivos]}: cámaras de archivos sueltos"}},
           .manejador = cmd_inspeccionar}};
}

}  // namespace

RUVO_AREA(comandos_inspeccionar);

}  // namespace ruvo
