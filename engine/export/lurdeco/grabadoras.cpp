/*
 * Binds the recorder module's folder readers and its replacement planner to the three callbacks
 * the exporter calls, turning each result into plain JSON so that the exporter needs none of that
 * module's types.
 */
#include "lurdeco/grabadoras.h"

#include "enlaces/aplicar.h"
#include "filas/grabadora.h"
#include "lurdeco/linea.h"
#include "velandra/reemplazos.h"
#include "velandra/reemplazos_voz.h"
#include "velandra/resultados.h"
#include "velandra/sin_modelo.h"

namespace lurdeco {

ServiciosMicrofonos microfonos_de_grabadoras() {
  ServiciosMicrofonos m;
  m.registros = [](const std::filesystem::path& carpeta) {
    const Json fichas = velandra::leer_velandra(carpeta);
    Json guardado;
    return Json(enlaces::con_enlaces(fichas, carpeta, guardado));
  };
  m.reemplazos = [](const Json& timeline, const Json& registros, const std::filesystem::path& carpeta) {
    // Records that are not a filled object, or a timeline that is not a list, give an empty map
    // before the planner runs or the folder is read for it.
    if (!registros.is_object() || registros.empty() || !timeline.is_array()) return Json::object();
    return velandra::plan_como_json(
        velandra::reemplazos_de_audio(timeline, registros, true, velandra::voz_sin_musica(carpeta)));
  };
  m.sin_modelo = [](const std::filesystem::path& carpeta) {
    Json r = Json::array();
    if (const auto sin = velandra::leer_sin_modelo(carpeta))
      for (const auto& a : sin->archivos) r.push_back({{"ruta", a.ruta}, {filas::kDuracionGrabacion, a.duracion_s}});
    return r;
  };
  return m;
}

}  // namespace lurdeco
