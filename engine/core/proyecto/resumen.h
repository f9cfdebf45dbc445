// The "Corte listo" summary of a finished cut: shots, length, runs per camera, where the whole
// speeches fall, what stayed out by reason (from the edit plan alone), and what the plan does not
// tell: material filmed, time taken, the table preset and the pins waiting to be sent. Only reads.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "herramientas/json.h"
#include "proyecto/mantenimiento.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

// {videos, fragmentos, afuera, hizo, planos, discursos_enteros, duracion_s, tramos,
// discursos_en, descartes, carpetas}. `camaras`: camera id -> name, or null. The discards' groups
// and folders come from `m.rechazos_grupo` and `m.rechazos_carpeta`.
Json resumen_corte(const Json& plan, const std::set<std::string>& enteros, const ServiciosMantenimiento& m,
                  const Json& camaras = nullptr);

// {videos, material_s, tiempo_s, hizo, ajuste, rescates, rescates_sin_enviar}. `estado` must
// already hold the `videos` and `hizo` of resumen_corte (Json::out_of_range otherwise), and `p`
// its `videos_total`. The saved controls and the pins come from the hooks of `m`.
Json resumen_proyecto(const fs::path& dir, const Json& p, const Json& analisis, const Json& estado,
                      const ServiciosMantenimiento& m);

}  // namespace proyecto
