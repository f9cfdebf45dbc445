// Read-only questions of the set-up screens about audio and file kinds: `frases` (the key
// phrases in force and the suggestions), `contar-audio` (what a recorder folder holds and how
// long measuring it takes) and `extensiones` (what counts as video, photo and recorder audio,
// and which folders the engine skips). None takes a lock or writes a file.
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "eventos/emisores.h"
#include "filas/ordenes.h"
#include "herramientas/json.h"
#include "proyecto/metraje.h"
#include "proyecto/revision_carpetas.h"
#include "ruvo/comandos.h"
#include "velandra/carpeta.h"
#include "velandra/frases.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;

Json lista_json(const auto& textos) {
  Json r = Json::array();
  for (const auto& t : textos) r.push_back(t);
  return r;
}

void cmd_frases(const Opciones& o) {
  const auto carpeta = o.texto("proyecto");
  const bool con_proyecto = carpeta && !carpeta->empty();
  std::error_code ec;
  const bool propias = con_proyecto && fs::exists(fs::path(*carpeta) / velandra::ARCHIVO_FRASES, ec);
  const auto frases = con_proyecto ? velandra::leer_frases_clave(*carpeta) : velandra::frases_por_defecto();
  eventos::resultado({{"frases", lista_json(frases)}, {"propias", propias}, {"sugeridas", lista_json(velandra::frases_sugeridas())}});
}

void cmd_contar_audio(const Opciones& o) {
  const fs::path carpeta = *o.texto("carpeta");
  const std::vector<fs::path> archivos = velandra::archivos_de_audio(carpeta);
  double segundos = 0.0;
  Json ejemplos = Json::array();
  std::set<std::string> aparatos;
  for (const auto& a : archivos) {
    segundos += proyecto::duracion_archivo(a);
    if (ejemplos.size() < 4) ejemplos.push_back(a.filename().string());
    aparatos.insert(a.parent_path().filename().string());
  }
  proyecto::OpcionesEstimar oe;
  oe.transcribir = false;
  oe.discursos = false;
  oe.minutos_mic = segundos / 60.0;
  // [min, max] whole seconds, the same range the inspection's estimate gives.
  const Json estimado = proyecto::estimar(Json::array(), proyecto::nucleos_logicos(), oe);
  eventos::resultado({{"n", static_cast<long long>(archivos.size())},
                      {"ejemplos", ejemplos},
                      {"aparatos", lista_json(aparatos)},
                      {"estimado_s", estimado.at("microfonos_s")}});
}

void cmd_extensiones(const Opciones&) {
  // The finder's sets are ordered by character code already.
  eventos::resultado({{filas::ordenes::kVideo, lista_json(proyecto::VIDEO_EXTENSIONS())},
                      {"foto", lista_json(proyecto::IMAGE_EXTENSIONS())},
                      {"audio", lista_json(velandra::EXTENSIONES())},
                      {"salida", proyecto::CARPETA_SALIDA},
                      {"carpetas_programa", lista_json(velandra::CARPETAS_DEL_PROGRAMA())},
                      {"carpetas_ajenas", lista_json(proyecto::CARPETAS_AJENAS())}});
}

std::vector<Comando> comandos_consultas_audio() {
  return {{.palabra = "frases", .opciones = {{.nombre = "--proyecto"}}, .manejador = cmd_frases},
          {.palabra = "contar-audio", .opciones = {{.nombre = "--carpeta", .requerida = true}}, .manejador = cmd_contar_audio},
          {.palabra = "extensiones", .manejador = cmd_extensiones}};
}

}  // namespace

RUVO_AREA(comandos_consultas_audio);

}  // namespace ruvo
