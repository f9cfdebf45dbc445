// `crear`: a new project from the choices of the new-project screen. Writes `proyecto.json`, the
// key phrases `frases_clave.json` (with --frases) and the day manifest `dias.json` (when one is
// given), in that order, and answers with the new manifest. Every option is checked before the
// first file is written.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "proyecto/comun.h"
#include "proyecto/manifiesto.h"
#include "ruvo/comandos.h"
#include "ruvo/grabadora.h"
#include "ruvo/sueltos.h"
#include "velandra/frases.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;

inline constexpr const char* ARCHIVO_DIAS = "dias.json";

using Pares = std::vector<std::pair<std::string, std::string>>;

// "NOMBRE=CARPETA" split at the first "="; the folder keeps any further "=".
Pares pares_de_camaras(const std::vector<std::string>& valores) {
  Pares r;
  for (const auto& v : valores) {
    // "A=/x/b=c" gives the name "A" and the folder "/x/b=c". "A=" passes here with an empty
    // folder, which exigir_carpetas refuses later because an empty path is not a directory.
    const size_t igual = v.find('=');
    if (igual == std::string::npos) throw std::invalid_argument("--camara sin \"=\" (NOMBRE=CARPETA): " + v);
    r.emplace_back(v.substr(0, igual), v.substr(igual + 1));
  }
  return r;
}

// Malformed JSON and a failed read both become invalid_argument with the path in the text, so the
// user sees which option and which file to correct.
Json leer_dias(const std::string& ruta) {
  try {
    return herramientas::leer_json(ruta);
  } catch (const herramientas::ErrorJson& e) {
    throw std::invalid_argument("--dias: " + ruta + " no es JSON: " + e.what());
  } catch (const std::system_error& e) {
    throw std::invalid_argument("--dias: no se pudo leer " + ruta + ": " + e.code().message());
  }
}

// `opcion` serves only the message: it names the option whose text did not parse.
Json leer_json_de_opcion(const std::string& texto, const std::string& opcion) {
  try {
    return herramientas::cargar(texto);
  } catch (const herramientas::ErrorJson& e) {
    throw std::invalid_argument(opcion + " no es JSON: " + e.what());
  }
}

// The chosen microphone files as full paths; empty for an empty list.
std::vector<std::string> archivos_de_audio_elegidos(const std::string& texto, const std::optional<std::string>& audio) {
  const Json lista = _completas(audio, leer_json_de_opcion(texto, "--audio-archivos"));
  // The shape is checked on what _completas returns, after it has worked on the parsed value with
  // the audio folder.
  if (!lista.is_array()) throw std::invalid_argument("--audio-archivos no es una lista JSON [archivos]");
  std::vector<std::string> r;
  for (const auto& a : lista) {
    // One bad entry refuses the whole list. The type test comes first because get<std::string>()
    // throws on a value that is not a string.
    if (!a.is_string() || a.get<std::string>().empty())
      throw std::invalid_argument("--audio-archivos: una entrada no es una ruta");
    r.push_back(a.get<std::string>());
  }
  return r;
}

// Camera folders that are not there: the project would start with a camera without footage.
void exigir_carpetas(const Pares& camaras) {
  // The loop goes through all the cameras before throwing, so one error names each missing folder
  // instead of only the first.
  Json faltan = Json::array();
  for (const auto& [_, carpeta] : camaras) {
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as missing instead of
    // raising a filesystem error of its own.
    if (!fs::is_directory(carpeta, ec)) faltan.push_back(carpeta);
  }
  if (!faltan.empty()) throw eventos::ErrorMotor("disco_desconectado", {{"carpetas", faltan}});
}

// An option given as empty text counts as not given. cmd_crear uses this for --dias, --solo and
// --audio-archivos.
bool dado(const std::optional<std::string>& v) { return v && !v->empty(); }

// Fills one OpcionesCrear from the options, refusing bad input as it goes, then writes and
// answers. A new option that can be refused belongs above the call to proyecto::crear, or its
// refusal would leave a half-made project behind.
void cmd_crear(const Opciones& o) {
  const fs::path dir = *o.texto("proyecto");
  const Pares camaras = pares_de_camaras(o.lista("camara"));

  proyecto::OpcionesCrear oc;
  if (const auto dias = o.texto("dias"); dado(dias)) oc.dias = leer_dias(*dias);

  oc.precision = o.texto("precision").value_or("normal");
  // The accepted names are the keys of PASOS, so a precision added there is accepted here without
  // a change.
  if (!proyecto::PASOS().contains(oc.precision)) throw eventos::ErrorMotor("precision_invalida");

  // The map is parsed into a local value and moved into the options only once comprobar_sueltos
  // has returned, so `oc.solo` never holds an unchecked map.
  if (const auto solo = o.texto("solo"); dado(solo)) {
    Json mapa;
    try {
      mapa = _solo(solo);
    } catch (const herramientas::ErrorJson& e) {
      throw std::invalid_argument(std::string("--solo no es JSON: ") + e.what());
    }
    comprobar_sueltos(mapa, "--solo");
    oc.solo = std::move(mapa);
  }
  // This must be set before the next step: the picked files are completed against this folder.
  oc.audio = o.texto("audio");
  if (const auto elegidos = o.texto("audio_archivos"); dado(elegidos))
    oc.audio_archivos = archivos_de_audio_elegidos(*elegidos, oc.audio);
  exigir_carpetas(camaras);

  // These fallbacks repeat the `.defecto` values declared in comandos_crear, as the precision
  // above does. Change both places together.
  oc.idioma = o.texto("idioma").value_or("es");
  oc.secuencia = o.texto("secuencia").value_or("auto");
  // The "sin_" switches are negative, so leaving them out means true: without --sin-escalar,
  // `escalar` is true. The plain switches further down are false when left out.
  oc.escalar = !o.interruptor("sin_escalar");
  oc.editor = o.texto("editor").value_or("premiere");
  oc.transcribir = !o.interruptor("sin_transcribir");
  oc.discursos = !o.interruptor("sin_discursos");
  oc.previa = o.interruptor("previa");
  oc.foco_personas = o.interruptor("foco_personas");
  oc.audio_camara = o.interruptor("audio_camara");

  // The manifest is written first and kept in `p`, but it is answered only after the phrases and
  // the days are stored, so a `resultado` means that each write has finished.
  const Json p = proyecto::crear(dir, *o.texto("nombre"), camaras, oc);
  // Only presence is tested here, not dado: an empty --frases still goes through _partir_frases
  // and is stored, while leaving the option out writes no phrases file.
  if (const auto frases = o.texto("frases")) velandra::guardar_frases_clave(dir, _partir_frases(*frases));
  // `oc.dias` keeps its initial value when --dias is absent or empty; proyecto::verdad decides
  // whether there is anything to write.
  if (proyecto::verdad(oc.dias)) herramientas::escribir_json(dir / ARCHIVO_DIAS, oc.dias, herramientas::kFormaIndent2Utf8);
  eventos::resultado(p);
}

Opcion texto(const char* nombre, const char* ayuda = "") { return {.nombre = nombre, .ayuda = ayuda}; }
Opcion interruptor(const char* nombre, const char* ayuda = "") {
  return {.nombre = nombre, .valor = Valor::interruptor, .ayuda = ayuda};
}

// cmd_crear dereferences --proyecto and --nombre without a test, so both must stay `.requerida`.
// The handler reads the names without the leading dashes and with underscores inside:
// --audio-archivos is read as "audio_archivos".
std::vector<Comando> comandos_crear() {
  return {{.palabra = "crear",
           .opciones = {{.nombre = "--proyecto", .requerida = true},
                        {.nombre = "--nombre", .requerida = true},
                        {.nombre = "--camara", .requerida = true, .repetible = true, .ayuda = "NOMBRE=CARPETA"},
                        texto("--dias"),
                        {.nombre = "--idioma", .defecto = "es"},
                        {.nombre = "--secuencia", .defecto = "auto"},
                        interruptor("--sin-escalar", "clips de otro tamaño quedan al 100% en la secuencia"),
                        {.nombre = "--editor", .defecto = "premiere"},
                        interruptor("--sin-transcribir"),
                        interruptor("--sin-discursos", "no hay discursos: no se buscan ni se protegen"),
                        interruptor("--foco-personas", "mide el foco sobre las personas: más preciso, tarda más"),
                        interruptor("--audio-camara",
                                    "los planos que no son discurso llevan su audio de cámara, apagado y enlazado"),
                        texto("--solo", "JSON {carpeta: [archivos]}: cámaras de archivos sueltos (se lee sólo eso)"),
                        texto("--audio-archivos", "JSON [archivos]: de la carpeta de audio se leen sólo esos"),
                        texto("--audio", "carpeta con el audio de micrófonos (solapa, consola, grabadora)"),
                        texto("--frases", "frases a buscar para los fragmentos útiles, separadas por comas"),
                        {.nombre = "--precision", .defecto = "normal", .ayuda = "rapida|normal|fina: paso de las curvas"},
                        interruptor("--previa")},
           .manejador = cmd_crear}};
}

}  // namespace

RUVO_AREA(comandos_crear);

}  // namespace ruvo
