// Words served by modules loaded on demand (arranque.cpp). Their descriptors are here, in the
// program, so the command line and the table are whole in every run; each handler loads its
// module when the word runs, and the module registers the real handler (RUVO_MANEJADOR).
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/potencia.h"
#include "medios/sonda.h"
#include "plataforma/interrupcion.h"
#include "proyecto/estado.h"
#include "ruvo/comandos.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;

// A first analysis probes every camera clip; the analysis module takes a while to load, so the
// probes start meanwhile and the analysis finds their answers (medios::sondeo keeps them).
void sondear_camaras(const fs::path& d) {
  try {
    std::error_code ec;
    if (fs::exists(d / "footage_analysis.json", ec)) return;  // a later run reads only what is new
    std::vector<std::string> rutas;
    for (const auto& v : proyecto::videos_de_medios(d)) rutas.push_back(v.ruta);
    medios::adelantar_sondeos(rutas, config::nucleos());
  } catch (...) {
    // the analysis probes by itself
  }
}

Manejador analizar() {
  return [cargar = en_modulo("ruvo_analisis")](const Opciones& o) {
    std::jthread sondeos;
    if (const auto d = o.texto("proyecto"); d && !plataforma::interrupcion_pendiente())
      sondeos = std::jthread([d = fs::path(*d)] { sondear_camaras(d); });
    cargar(o);
  };
}

std::optional<std::string> comprobar_reloj(const Opciones& o) {
  const bool hora = !o.valor("hora").is_null();
  const bool corr_o_libre = !o.valor("corr").is_null() || o.interruptor("libre");
  if (hora == corr_o_libre) return "--camara pide --corr o --libre; --hora va sola";
  return std::nullopt;
}

std::vector<Comando> comandos_en_modulos() {
  return {{.palabra = "analizar",
           .opciones = {{.nombre = "--proyecto", .requerida = true}},
           .manejador = analizar()},
          {.palabra = "armar",
           .opciones = {{.nombre = "--proyecto", .requerida = true},
                        {.nombre = "--rapido", .valor = Valor::interruptor, .ayuda = "rearmar sobre las curvas, sin leer el video"},
                        {.nombre = "--interfaz", .elecciones = {"es", "en"}, .ayuda = "idioma de la app: nombres en Premiere"}},
           .manejador = en_modulo("ruvo_armar")},
          // The clock command recomputes the clocks and the recording days (the analyser's pieces).
          {.palabra = "reloj",
           .opciones = {{.nombre = "--proyecto", .requerida = true},
                        {.nombre = "--hora", .valor = Valor::auto_o_entero, .ayuda = "índice de la cámara de hora, o auto"},
                        {.nombre = "--camara", .valor = Valor::entero},
                        {.nombre = "--corr", .valor = Valor::numero},
                        {.nombre = "--libre", .valor = Valor::interruptor}},
           .grupos = {{{"--hora", "--camara"}, true}, {{"--corr", "--libre"}, false}},
           .manejador = en_modulo("ruvo_analisis"),
           .comprobar = comprobar_reloj},
          // The send builds the timeline document (the video libraries) in its own module.
          {.palabra = "enviar",
           .opciones = {{.nombre = "--solo-sumados", .valor = Valor::interruptor},
                        {.nombre = "--proyecto", .requerida = true},
                        {.nombre = "--editor", .defecto = "premiere"},
                        {.nombre = "--secuencias"},
                        {.nombre = "--fps"},
                        {.nombre = "--espera", .valor = Valor::numero, .defecto = 10, .ayuda = "segundos esperando que Premiere confirme"}},
           .manejador = en_modulo("ruvo_envio")},
          {.palabra = "abrir-resolve", .manejador = en_modulo("ruvo_envio")}};
}

}  // namespace

RUVO_AREA(comandos_en_modulos);

}  // namespace ruvo
