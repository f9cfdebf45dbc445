// Project upkeep commands: `descartar` (cancel a project, handing back its creation options),
// `duplicar` (a copy for trials), `camaras` (the final camera list), `espacio` (disk use) and
// `liberar` ("Liberar espacio"). The work is done by module `proyecto`; these handlers take the
// project lock, translate the copy's refusals into catalogue errors and emit the result.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "herramientas/json.h"
#include "medios/corrida.h"
#include "proyecto/bloqueo.h"
#include "proyecto/descartar.h"
#include "proyecto/discos.h"
#include "proyecto/duplicar.h"
#include "proyecto/editar_camaras.h"
#include "proyecto/espacio.h"
#include "proyecto/estado.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/resumen.h"
#include "proyecto/servicios.h"
#include "ruvo/a_mitad.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/sueltos.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;
using Pares = std::vector<std::pair<std::string, std::string>>;

// "NOMBRE=CARPETA" split at the first "=".
Pares pares_de_camaras(const std::vector<std::string>& valores) {
  Pares r;
  for (const auto& v : valores) {
    // Only the first "=" separates, so "A=/x=y" gives the name "A" and the folder "/x=y". An empty
    // name or folder passes through here unchecked, and repeated names stay as separate pairs in
    // the order given.
    const size_t igual = v.find('=');
    if (igual == std::string::npos) throw std::invalid_argument("--camara sin \"=\" (NOMBRE=CARPETA): " + v);
    r.emplace_back(v.substr(0, igual), v.substr(igual + 1));
  }
  return r;
}

void cmd_descartar(const Opciones& o) {
  // The discard holds the project lock itself from start to end.
  eventos::resultado(proyecto::descartar(_proyecto(o)));
}

// Locks the source project, copies it, and turns two failures of the copy into catalogue errors:
// lack of space and a destination already taken. Anything else leaves unchanged.
void cmd_duplicar(const Opciones& o) {
  const fs::path d = _proyecto(o);
  const std::string destino = o.texto("destino").value_or("");
  // Declared outside the try, so the lock object outlives the catch blocks, which still read `d`,
  // and the sending of the result.
  proyecto::Bloqueo bloqueo(d);
  bloqueo.entrar();
  Json copia;
  try {
    copia = proyecto::duplicar(d, destino, o.texto("nombre").value_or(""));
  } catch (const proyecto::SinEspacio& e) {
    const fs::path padre = fs::path(proyecto::texto_normal(destino)).parent_path();
    // A bare name such as "copia" has an empty parent path, so the disk looked at is that of the
    // working directory.
    const fs::path carpeta = padre.empty() ? fs::path(".") : padre;
    Json datos = Json::object();
    // 1073741824 is 2^30: a need of 3221225472 bytes is handed over as 3.0.
    datos["necesario_gb"] = proyecto::necesario_gb(e.necesario() / 1073741824.0);
    const Json disco = proyecto::datos_disco(carpeta, proyecto::montaje(carpeta) == proyecto::montaje(d));
    // Merged after `necesario_gb`, so a disk field of that same name would replace it.
    for (const auto& [k, v] : disco.items()) datos[k] = v;
    throw eventos::ErrorMotor("sin_espacio", datos);
  } catch (const fs::filesystem_error& e) {
    // Both tests are needed: the same error code raised for a path inside the copy does not mean
    // the destination was taken, and is rethrown. The comparison uses the normalised path, while
    // the error reports the text as typed.
    if (e.code() == std::errc::file_exists && e.path1() == fs::path(proyecto::texto_normal(destino)))
      throw eventos::ErrorMotor("proyecto_existe", {{"destino", destino}});
    throw;
  }
  eventos::resultado(copia);
}

// Edits the camera list under the lock, then answers with the project's state. The inner block
// ends the lock object's life before that state is read.
void cmd_camaras(const Opciones& o) {
  const fs::path d = _proyecto(o);
  {
    proyecto::Bloqueo bloqueo(d);
    bloqueo.entrar();
    // Parsed before the edit, so a malformed pair throws with the project's cameras untouched.
    const Pares camaras = pares_de_camaras(o.lista("camara"));
    // Null stands for no loose-file map: an absent option, an empty text and "{}" all reach the
    // edit as null.
    Json mapa = nullptr;
    if (const auto texto = o.texto("solo"); texto && !texto->empty()) {
      try {
        mapa = _solo(texto);
      } catch (const herramientas::ErrorJson& e) {
        throw std::invalid_argument(std::string("--solo no es JSON: ") + e.what());
      }
      // Runs before the emptiness test, so an empty value of another shape, such as "[]", is
      // checked too.
      comprobar_sueltos(mapa, "--solo");
      if (mapa.empty()) mapa = nullptr;
    }
    proyecto::editar_camaras(d, camaras, o.lista("entera"), mapa);
  }
  eventos::resultado(proyecto::estado(d, servicios_del_proyecto()));
}

void cmd_espacio(const Opciones& o) { eventos::resultado(proyecto::espacio(_proyecto(o), servicios_del_proyecto())); }

void cmd_liberar(const Opciones& o) {
  const fs::path d = _proyecto(o);
  proyecto::Bloqueo bloqueo(d);
  bloqueo.entrar();
  eventos::resultado(proyecto::liberar(d, servicios_de_mantenimiento(), servicios_del_proyecto(), o.interruptor("huerfanos")));
}

Opcion proyecto_requerido() { return {.nombre = "--proyecto", .requerida = true}; }

// Ties each word to its handler. Handlers ask for options without the dashes ("--destino" is read
// as "destino"), so a renamed option must change in both places.
std::vector<Comando> comandos_proyecto_upkeep() {
  return {
      {.palabra = "descartar", .opciones = {proyecto_requerido()}, .manejador = cmd_descartar},
      {.palabra = "espacio", .opciones = {proyecto_requerido()}, .manejador = cmd_espacio},
      {.palabra = "liberar",
       .opciones = {proyecto_requerido(),
                    {.nombre = "--huerfanos",
                     .valor = Valor::interruptor,
                     .ayuda = "también el audio corregido que ningún micrófono del proyecto usa"}},
       .manejador = cmd_liberar},
      {.palabra = "duplicar",
       .opciones = {proyecto_requerido(), {.nombre = "--destino", .requerida = true}, {.nombre = "--nombre", .requerida = true}},
       .manejador = cmd_duplicar},
      {.palabra = "camaras",
       .opciones = {proyecto_requerido(),
                    {.nombre = "--camara", .requerida = true, .repetible = true, .ayuda = "NOMBRE=CARPETA (la lista final)"},
                    {.nombre = "--entera", .repetible = true, .ayuda = "CARPETA que vuelve entera: deja de leer sólo sus archivos sueltos"},
                    {.nombre = "--solo", .ayuda = "JSON {carpeta: [archivos]}: cámaras de archivos sueltos (se lee sólo eso)"}},
       .manejador = cmd_camaras},
  };
}

}  // namespace

RUVO_AREA(comandos_proyecto_upkeep);

}  // namespace ruvo
