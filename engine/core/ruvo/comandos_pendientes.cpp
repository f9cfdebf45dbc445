// Command words whose subsystems are not built in this engine yet. Their options are declared
// here, once, so the command line is whole; each answers `comando_no_disponible` naming the word.
// To build a word, move its descriptor into your area file and give it its handler.
#include "ruvo/comandos.h"

namespace ruvo {

namespace {

Opcion proyecto(bool requerida = true) { return {.nombre = "--proyecto", .requerida = requerida}; }
Opcion texto(const char* nombre, const char* ayuda = "") { return {.nombre = nombre, .ayuda = ayuda}; }
Opcion interruptor(const char* nombre, const char* ayuda = "") {
  return {.nombre = nombre, .valor = Valor::interruptor, .ayuda = ayuda};
}
Opcion numero(const char* nombre) { return {.nombre = nombre, .valor = Valor::numero}; }
Opcion entero(const char* nombre) { return {.nombre = nombre, .valor = Valor::entero}; }

Comando solo_proyecto(const char* palabra, bool requerida = true) {
  return {.palabra = palabra, .opciones = {proyecto(requerida)}, .manejador = no_disponible};
}

const char* const kSolo = "JSON {carpeta: [archivos]}: cámaras de archivos sueltos (se lee sólo eso)";

std::vector<Comando> comandos_pendientes() {
  std::vector<Comando> r;
  for (const char* palabra : {"hoja", "mesa", "dicho"}) {
    r.push_back(solo_proyecto(palabra));
  }
  r.push_back({.palabra = "confianza",
               .opciones = {proyecto(), interruptor("--guardar"), interruptor("--abrir", "guarda y abre el HTML"),
                            {.nombre = "--idioma", .elecciones = {"es", "en"}}},
               .manejador = no_disponible});
  r.push_back({.palabra = "ajustes",
               .opciones = {proyecto(), texto("--preset"), numero("--mov"), numero("--nit"), numero("--foc"),
                            numero("--luz"), numero("--exi"), numero("--dur"), entero("--frag"), entero("--cont")},
               .manejador = no_disponible});
  r.push_back({.palabra = "rescatar",
               .opciones = {proyecto(),
                            {.nombre = "--video", .requerida = true},
                            {.nombre = "--inicio", .valor = Valor::numero, .requerida = true},
                            {.nombre = "--fin", .valor = Valor::numero, .requerida = true},
                            interruptor("--quitar")},
               .manejador = no_disponible});
  r.push_back({.palabra = "fijar",
               .opciones = {proyecto(),
                            {.nombre = "--cambios",
                             .requerida = true,
                             .ayuda = "JSON: [{\"id\"|(\"video_file\",\"start\",\"end\"), \"estado\": dentro|fuera|libre}]"}},
               .manejador = no_disponible});
  r.push_back({.palabra = "enlazar-audio",
               .opciones = {proyecto(), texto("--archivo", "audio elegido: se buscan en él los --clip"),
                            {.nombre = "--clip", .repetible = true, .muestra = "RUTA"},
                            {.nombre = "--poner", .muestra = "JSON", .ayuda = "[{clip, audio, pos_s, modo}] tal cual (a mano, rehacer)"},
                            {.nombre = "--quitar", .repetible = true, .muestra = "RUTA", .ayuda = "clip que deja de tener audio enlazado"},
                            {.nombre = "--ondas", .muestra = "JSON", .ayuda = "{clip, audio, pos_s}: las dos ondas para alinear a mano"}},
               .manejador = no_disponible});
  r.push_back({.palabra = "enviar",
               .opciones = {interruptor("--solo-sumados"), proyecto(), {.nombre = "--editor", .defecto = "premiere"},
                            texto("--secuencias"), texto("--fps"),
                            {.nombre = "--espera", .valor = Valor::numero, .defecto = 10, .ayuda = "segundos esperando que Premiere confirme"}},
               .manejador = no_disponible});
  r.push_back({.palabra = "abrir-resolve", .manejador = no_disponible});
  r.push_back({.palabra = "cuadros",
               .opciones = {proyecto(),
                            {.nombre = "--video", .requerida = true},
                            {.nombre = "--giro", .valor = Valor::entero, .defecto = 0},
                            {.nombre = "--centro", .valor = Valor::numero, .defecto = 0.0}},
               .manejador = no_disponible});
  r.push_back({.palabra = "vista-previa",
               .opciones = {proyecto(), {.nombre = "--archivo", .requerida = true}},
               .manejador = no_disponible});
  return r;
}

}  // namespace

RUVO_AREA(comandos_pendientes);

}  // namespace ruvo
