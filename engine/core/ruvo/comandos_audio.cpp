// The project's audio edits: `audio` (the recorder folder, its picked files and the key phrases,
// or the microphone audio removed) and `audio-camara` (camera audio on the shots that are not
// speeches). Both hold the project lock through their edit and answer with one result. `audio`
// writes `proyecto.json` and `frases_clave.json`, moves `velandra.json` into `respaldo/` when the
// audio is removed, re-saves it with new soundbites when the phrases change, and deletes
// `timeline.xml` when the audio key (folder, picked files, phrases in force) changed.
#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "eventos/emisores.h"
#include "filas/ordenes.h"
#include "herramientas/json.h"
#include "plataforma/archivos.h"
#include "proyecto/archivos.h"
#include "proyecto/bloqueo.h"
#include "proyecto/duplicar.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "ruvo/a_mitad.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/grabadora.h"
#include "ruvo/sueltos.h"
#include "velandra/frases.h"
#include "velandra/resultados.h"
#include "velandra/sin_modelo.h"
#include "velandra/soundbites.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;

inline constexpr const char* CARPETA_RESPALDO = "respaldo";
inline constexpr const char* TIMELINE = "timeline.xml";

// The manifest values and the phrases in force compared before and after the edit; an absent
// manifest key is none.
struct ClaveAudio {
  std::optional<Json> audio, archivos;
  std::vector<std::string> frases;
  bool operator==(const ClaveAudio&) const = default;
};

std::optional<Json> clave(const Json& p, const char* nombre) {
  if (!p.is_object() || !p.contains(nombre)) return std::nullopt;
  return p[nombre];
}

ClaveAudio clave_audio(const fs::path& d) {
  const Json p = proyecto::leer(d);
  return {clave(p, "audio"), clave(p, "audio_archivos"), velandra::leer_frases_clave(d)};
}

// `--archivos` parsed and completed against `--carpeta`: a list of full paths. Text that is not
// a JSON list of paths, or a relative name with no folder to complete it, is refused.
Json archivos_completos(const std::string& texto, const std::optional<std::string>& carpeta) {
  Json lista;
  try {
    lista = _completas(carpeta, herramientas::cargar(texto));
  } catch (const herramientas::ErrorJson& e) {
    throw std::invalid_argument(std::string("--archivos no es JSON: ") + e.what());
  }
  if (!lista.is_array()) throw std::invalid_argument("--archivos no es una lista JSON [archivos]");
  for (const auto& a : lista) {
    if (!a.is_string() || a.get<std::string>().empty())
      throw std::invalid_argument("--archivos: una entrada no es una ruta");
    if (!a.get<std::string>().starts_with("/"))
      throw std::invalid_argument("--archivos: " + a.get<std::string>() + " es relativo y no hay --carpeta");
  }
  return lista;
}

// The local time as "%Y%m%d-%H%M%S".
std::string sello_local() {
  const std::time_t s = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&s, &local);
  char b[32];
  return std::string(b, std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &local));
}

// `velandra.json` moved into `respaldo/` as "velandra.quitado.<stamp>.json", under the results
// file's update lock. A name already taken in the same second gets a counter before the stamp,
// so an earlier removed measurement is never overwritten.
void apartar_medicion(const fs::path& d) {
  velandra::con_cerrojo_resultados(d, [&] {
    const fs::path origen = d / proyecto::ARCHIVO_VELANDRA;
    std::error_code ec;
    if (!fs::exists(origen, ec)) {
      if (ec) throw fs::filesystem_error("no se pudo ver", origen, ec);
      return;
    }
    const fs::path carpeta = d / CARPETA_RESPALDO;
    fs::create_directory(carpeta);
    const std::string sello = sello_local();
    fs::path destino = carpeta / ("velandra.quitado." + sello + ".json");
    for (int n = 2; fs::exists(destino); ++n)
      destino = carpeta / ("velandra.quitado." + std::to_string(n) + "." + sello + ".json");
    plataforma::reemplazar(origen, destino);
  });
}

void quitar_audio(const fs::path& d) {
  proyecto::olvidar(d, "audio");
  proyecto::olvidar(d, "audio_archivos");
  apartar_medicion(d);
}

// The folder (normalised) and its picked files; an empty list reads the whole folder again, and
// so does another folder given without a list.
void poner_carpeta(const fs::path& d, const std::string& carpeta, const std::optional<Json>& archivos) {
  const std::string normal = proyecto::texto_normal(carpeta);
  const std::optional<Json> guardada = clave(proyecto::leer(d), "audio");
  const bool lista_vacia = archivos && archivos->empty();
  if (lista_vacia || (!archivos && (!guardada || *guardada != Json(normal)))) proyecto::olvidar(d, "audio_archivos");
  Json valores = {{"audio", normal}};
  if (archivos && !archivos->empty()) valores["audio_archivos"] = *archivos;
  proyecto::anotar(d, valores);
}

// The typed phrases stored; a stored measurement gets its soundbites again for them.
void poner_frases(const fs::path& d, const std::string& texto) {
  velandra::guardar_frases_clave(d, _partir_frases(texto));
  if (!velandra::leer_velandra(d).empty()) velandra::solo_soundbites(d, servicios_de_grabadora());
}

void borrar_corte(const fs::path& d) {
  std::error_code ec;
  fs::remove(d / TIMELINE, ec);
  if (ec) throw fs::filesystem_error("no se pudo borrar", d / TIMELINE, ec);
}

void cmd_audio(const Opciones& o) {
  const fs::path d = _proyecto(o);
  const auto carpeta = o.texto("carpeta");
  std::optional<Json> archivos;
  if (const auto texto = o.texto(filas::ordenes::kArchivos)) archivos = archivos_completos(*texto, carpeta);
  {
    proyecto::Bloqueo bloqueo(d);
    bloqueo.entrar();
    const ClaveAudio antes = clave_audio(d);
    if (o.interruptor("quitar")) {
      quitar_audio(d);
    } else if (carpeta && !carpeta->empty()) {
      poner_carpeta(d, *carpeta, archivos);
    }
    if (const auto frases = o.texto("frases")) poner_frases(d, *frases);
    const ClaveAudio ahora = clave_audio(d);
    if (ahora != antes) borrar_corte(d);
    // What an earlier measurement left unplaced was of the folder and files chosen then.
    if (ahora.audio != antes.audio || ahora.archivos != antes.archivos) velandra::olvidar_sin_modelo(d);
  }
  eventos::resultado(proyecto::estado(d, servicios_del_proyecto()));
}

void cmd_audio_camara(const Opciones& o) {
  const fs::path d = _proyecto(o);
  const bool con_audio = !o.interruptor("quitar");
  {
    proyecto::Bloqueo bloqueo(d);
    bloqueo.entrar();
    proyecto::anotar(d, Json{{"audio_camara", con_audio}});
  }
  eventos::resultado(Json{{"audio_camara", con_audio}});
}

Opcion proyecto_requerido() { return {.nombre = "--proyecto", .requerida = true}; }
Opcion texto(const char* nombre, const char* ayuda = "") { return {.nombre = nombre, .ayuda = ayuda}; }
Opcion interruptor(const char* nombre) { return {.nombre = nombre, .valor = Valor::interruptor}; }

std::vector<Comando> comandos_audio() {
  return {{.palabra = "audio-camara", .opciones = {proyecto_requerido(), interruptor("--quitar")}, .manejador = cmd_audio_camara},
          {.palabra = "audio",
           .opciones = {proyecto_requerido(), texto("--carpeta"), interruptor("--quitar"), texto("--frases"),
                        texto("--archivos", "JSON [archivos]: de la carpeta se leen sólo esos; [] la vuelve a leer entera")},
           .manejador = cmd_audio}};
}

}  // namespace

RUVO_AREA(comandos_audio);

}  // namespace ruvo
