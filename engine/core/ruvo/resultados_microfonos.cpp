// Hands the candidate table the stored recorder results and their queries (velandra), once at
// start-up (each only where nothing else registered one): the table's microphone notices then
// read the project's velandra.json.
#include "mesa/servicios.h"
#include "velandra/consultas.h"
#include "velandra/resultados.h"

namespace ruvo {

namespace {

bool instalar_resultados_microfonos() {
  auto& s = mesa::servicios();
  if (!s.velandra_leer) s.velandra_leer = [](const std::filesystem::path& d) { return velandra::leer_velandra(d); };
  if (!s.velandra_para_reemplazar) s.velandra_para_reemplazar = [](const herramientas::Json& f) { return velandra::para_reemplazar(f); };
  if (!s.velandra_clips_sincronizados)
    s.velandra_clips_sincronizados = [](const herramientas::Json& f) { return velandra::clips_sincronizados(f); };
  if (!s.velandra_version_medida)
    s.velandra_version_medida = [](const std::filesystem::path& d) { return velandra::_version_medida(d); };
  if (!s.velandra_por_posicion) s.velandra_por_posicion = [](const herramientas::Json& f) { return velandra::por_posicion(f); };
  if (!s.velandra_codigo_revisar) s.velandra_codigo_revisar = [](const herramientas::Json& f) { return velandra::codigo_revisar(f); };
  return true;
}

[[maybe_unused]] const bool instaladas = instalar_resultados_microfonos();

}  // namespace

}  // namespace ruvo
