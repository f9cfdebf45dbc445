// The application's questions about a project, each a thin call into the module that answers it
// and one `resultado`: a light playable copy of one video (`vista-previa`), the trust report and
// its page (`confianza`), everything transcribed (`dicho`), the scrub frames of one clip
// (`cuadros`), the candidate table, published again first when it is stale (`mesa`), the contact
// sheet of the cut (`hoja`). None takes the project lock.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "confianza/confianza.h"
#include "cuadros/cuadros.h"
#include "dicho/dicho.h"
#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "filas/mesa.h"
#include "filas/ordenes.h"
#include "herramientas/json.h"
#include "hoja/planos.h"
#include "lupreno/lupreno.h"
#include "mesa/mesa.h"
#include "plataforma/archivos.h"
#include "plataforma/soltar.h"
#include "plataforma/subproceso.h"
#include "proyecto/camaras.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "ruvo/a_mitad.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/marco.h"

namespace ruvo {

namespace {

// The video a query names: an existing regular file, else `archivo_ilegible` naming it.
std::string video_legible(const Opciones& o, const char* opcion) {
  const std::string archivo = o.texto(opcion).value_or("");
  std::error_code ec;
  if (archivo.empty() || !fs::is_regular_file(archivo, ec))
    throw eventos::ErrorMotor("archivo_ilegible", {{"archivo", archivo}});
  return archivo;
}

void cmd_vista_previa(const Opciones& o) {
  const fs::path d = _proyecto(o);
  // Only an existing regular file reaches the encoder, and by its absolute path.
  const std::string archivo = video_legible(o, "archivo");
  std::error_code ec;
  const fs::path copia = lupreno::ruta_proxy(d, archivo);
  if (!fs::exists(copia, ec) && !lupreno::generar(fs::absolute(archivo).string(), copia))
    throw eventos::ErrorMotor("archivo_ilegible", {{"archivo", archivo}});
  eventos::resultado({{"archivo", archivo}, {"vista_previa", copia.string()}});
}

// The manifest's interface language, "es" without one.
std::string idioma_del_proyecto(const fs::path& d) {
  const Json m = proyecto::leer(d);
  return m.is_object() && m.contains("interfaz") && m["interfaz"].is_string() ? m["interfaz"].get<std::string>() : "es";
}

void cmd_confianza(const Opciones& o) {
  const fs::path d = _proyecto(o);
  confianza::Servicios informe_s;  // the owners' own discard and pin rules
  informe_s.archivos_a_mano = servicios_del_proyecto().archivos_a_mano;
  Json informe = confianza::generar(d, {}, informe_s);
  const bool abrir = o.interruptor("abrir");
  if ((o.interruptor("guardar") || abrir) && informe.value("sin_corte", false) != true) {
    const std::string idioma = o.texto("idioma").value_or(idioma_del_proyecto(d));
    const fs::path pagina = confianza::guardar(d, informe, idioma);
    if (abrir) {
      plataforma::OpcionesProceso op;
      op.capturar_salida = false;  // its prints go to standard error, never to the events
      op.nuevo_grupo = true;       // not ended with the engine's group
      plataforma::soltar(plataforma::Proceso::lanzar({"xdg-open", pagina.string()}, op));
    }
    informe["archivo"] = pagina.string();
  }
  eventos::resultado(informe);
}

void cmd_dicho(const Opciones& o) { eventos::resultado(dicho::generar(_proyecto(o))); }

// The scrub frames of one clip, nearest `--centro` first, each chunk announced as it completes.
void cmd_cuadros(const Opciones& o) {
  const fs::path d = _proyecto(o);
  const std::string video = video_legible(o, filas::ordenes::kVideo);
  const Json r = cuadros::generar(d, video, o.entero("giro").value_or(0), o.numero("centro").value_or(0.0),
                                  [](const std::string& tipo, const Json& campos) { eventos::emitir(tipo, campos); });
  eventos::resultado(r);
}

// The chosen shots in cut order and the listed discards, each with its thumbnail when it exists;
// an empty list without a valid cut.
void cmd_hoja(const Opciones& o) {
  const fs::path d = _proyecto(o);
  const auto ce = proyecto::camaras_y_enteros(d, servicios_del_proyecto().archivos_a_mano);
  eventos::resultado(Json{{"planos", hoja::planos(d, ce.nombres, ce.enteros)}});
}

// Whether the published table must be published again before it is served.
bool mesa_vieja(const fs::path& d, const Json& m) {
  if (!m.is_object()) return true;
  if (!m.contains("version") || m["version"] != mesa::VERSION) return true;
  if (!m.contains("esquema") || m["esquema"] != mesa::ESQUEMA) return true;
  std::error_code ec, ec2;
  const fs::path plan = d / "edit_plan.json";
  const auto t_plan = fs::last_write_time(plan, ec);
  const auto t_mesa = fs::last_write_time(d / mesa::ARCHIVO, ec2);
  if (!ec && (ec2 || t_plan > t_mesa)) return true;
  const Json& archivos = filas::mesa::archivos(m);
  if (!archivos.is_array()) return false;
  for (const Json& a : archivos) {
    if (!a.is_object() || !a.contains("ruta") || !a["ruta"].is_string()) continue;
    const bool existe = fs::exists(a["ruta"].get<std::string>(), ec);
    const bool falta = filas::mesa::Entrada(a).estado_guardado() == "falta";
    if (falta == existe) return true;
  }
  return false;
}

void cmd_mesa(const Opciones& o) {
  const fs::path d = _proyecto(o);
  // The table stands on the analysis: a damaged one is told as the state tells it.
  proyecto::leer_analisis(d);
  const fs::path f = d / mesa::ARCHIVO;
  Json m = mesa::json_de(f);
  if (mesa_vieja(d, m)) {
    mesa::publicar(d, servicios_de_la_mesa());
    m = herramientas::cargar(plataforma::leer_texto(f));
  }
  eventos::resultado(m);
}

Opcion proyecto() { return {.nombre = "--proyecto", .requerida = true}; }
Opcion interruptor(const char* nombre, const char* ayuda = "") {
  return {.nombre = nombre, .valor = Valor::interruptor, .ayuda = ayuda};
}

std::vector<Comando> comandos_consultas() {
  return {
      {.palabra = "vista-previa",
       .opciones = {proyecto(), {.nombre = "--archivo", .requerida = true}},
       .manejador = cmd_vista_previa},
      {.palabra = "confianza",
       .opciones = {proyecto(), interruptor("--guardar"), interruptor("--abrir", "guarda y abre el HTML"),
                    {.nombre = "--idioma", .elecciones = {"es", "en"}}},
       .manejador = cmd_confianza},
      {.palabra = "dicho", .opciones = {proyecto()}, .manejador = cmd_dicho},
      {.palabra = "cuadros",
       .opciones = {proyecto(),
                    {.nombre = "--video", .requerida = true},
                    {.nombre = "--giro", .valor = Valor::entero, .defecto = 0},
                    {.nombre = "--centro", .valor = Valor::numero, .defecto = 0.0}},
       .manejador = cmd_cuadros},
      {.palabra = "mesa", .opciones = {proyecto()}, .manejador = cmd_mesa},
      {.palabra = "hoja", .opciones = {proyecto()}, .manejador = cmd_hoja},
  };
}

}  // namespace

RUVO_AREA(comandos_consultas);

}  // namespace ruvo
