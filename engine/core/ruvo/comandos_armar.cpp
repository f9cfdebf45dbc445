// `armar`: the cut. Inside the long-job frame it runs the plan builder in this process and thread
// with its options taken from the manifest, then publishes the candidate table and answers
// with where the timeline XML is and how many shots the plan holds. A cut that left no XML of its
// own (no shot, no exporter, a failed export) still keeps its plan and table, and ends in error.
#include <signal.h>

#include <exception>
#include <filesystem>
#include <iostream>

#include "config/interruptores.h"
#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "filas/mesa.h"
#include "filas/plan.h"
#include "herramientas/json.h"
#include "plataforma/interrupcion.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "proyecto/material.h"
#include "proyecto/mantenimiento.h"
#include "ruvo/a_mitad.h"
#include "ruvo/armar.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/marco.h"
#include "ruvo/reemplazables.h"
#include "tramonte/tramonte.h"
#include "vista/vista.h"

namespace ruvo {

namespace fs = std::filesystem;
using herramientas::Json;
using herramientas::verdadero;

namespace {

void registro(const std::string& texto) { std::cerr << texto << std::endl; }

bool con_defecto(const Json& p, const char* clave, bool defecto) {
  return p.is_object() && p.contains(clave) ? verdadero(p[clave]) : defecto;
}

std::string texto_o(const Json& p, const char* clave, const char* defecto) {
  return p.is_object() && p.contains(clave) && p[clave].is_string() ? p[clave].get<std::string>() : defecto;
}

}  // namespace

bool _rapido_valido(const Json& p, bool rapido) { return rapido && con_defecto(p, "armado_ok", false); }

std::vector<std::string> _sin_armar(const fs::path& d, const Json& p, bool rapido, const tramonte::Perfiles& pf) {
  const std::vector<std::string> ambas = {"curvas", "gente"};
  try {
    if (!config::armado_curvas() || _rapido_valido(p, rapido)) return ambas;
    const auto fa = proyecto::objeto_analizado(d, "footage_analysis.json");
    if (!fa) return ambas;
    const auto& faltan = pf.faltan_v2;
    if (!faltan) return ambas;  // no curve measurement in this engine: nothing is measured before the cut
    if (faltan(d, *fa, config::personas_analisis()).empty()) return ambas;
    if (config::personas_analisis()) return {};
    return {"gente"};
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    registro(std::string("no se pudo ver si faltan curvas: ") + e.what());
    return ambas;
  }
}

tramonte::OpcionesArmado _opciones_armar(const fs::path& d, const Json& p, bool rapido) {
  tramonte::OpcionesArmado o;
  o.data_folder = d.string();
  o.style = _estilo();
  o.sequence = texto_o(p, "secuencia", "1920x1080");
  o.interfaz = texto_o(p, "interfaz", "es");
  o.escalar = con_defecto(p, "escalar", false);
  o.audio_camara = con_defecto(p, "audio_camara", false);
  o.rapido = rapido;
  o.no_speech = !con_defecto(p, "transcribir", true) || !con_defecto(p, "discursos", true);
  return o;
}

std::string _estilo() {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  const fs::path base = ec ? fs::current_path() : exe.parent_path().parent_path();
  return fs::absolute(base / "mi-estilo.txt").string();
}

namespace {

// What a paused or cancelled cut keeps for the next one, as the interruption unwinds the build:
// the measured profiles and person boxes, and no temporary person-view folders left behind.
void _guardar_y_salir(const tramonte::Perfiles& pf) {
  for (const auto* paso : {&pf.save_profile_cache, &pf.pb_save, &pf.borrar_temporales}) {
    try {
      if (*paso) (*paso)();
    } catch (...) {
    }
  }
}

// The table out through the project upkeep's publisher, then one clip event per file.
void publicar_mesa(const fs::path& d) {
  const auto publicar = servicios_de_mantenimiento().mesa_publicar;
  if (!publicar) {
    registro("  [Mesa] sin tabla de candidatos en este motor: no se publica");
    return;
  }
  publicar(d);
  const Json mesa = herramientas::leer_json(d / "mesa.json");
  const Json& archivos = filas::mesa::archivos(mesa);
  if (!archivos.is_array()) return;
  long long a = 0;
  for (const Json& e : archivos) eventos::clip(a++, filas::mesa::Entrada(e).estado_texto().value_or(""));
}

// The analysis against what the camera folders hold now: one notice naming the clips gone, the
// camera folders gone and the videos not analysed yet, with what mends them. The cut is built
// from the clips that are there all the same.
void avisar_material(const fs::path& d, const Json& p) {
  try {
    const proyecto::Material m = proyecto::material(p, proyecto::leer_analisis(d));
    if (m.sin_cambios()) return;
    const Json campos = proyecto::aviso_material(m, p);
    registro("  [Material] " + campos["mensaje"]["es"].get<std::string>() + " " + campos["accion"]["es"].get<std::string>());
    eventos::aviso("material_cambiado", campos);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    registro(std::string("no se pudo comparar el análisis con las carpetas: ") + e.what());
  }
}

}  // namespace

void armar_con(const Opciones& o, const tramonte::ServiciosCorte& servicios) {
  const fs::path d = _proyecto(o);
  reemplazables(d, {"edit_plan.json", "timeline.xml", "mesa.json"});  // the files the cut replaces
  if (auto i = o.texto("interfaz")) proyecto::anotar(d, Json{{"interfaz", *i}});
  const Json p = proyecto::leer(d);
  const bool pedido = o.interruptor("rapido");
  if (pedido) ::signal(SIGHUP, SIG_IGN);
  const std::vector<std::string> sin = _sin_armar(d, p, pedido, servicios.perfiles);

  auto _f = [&] {
    const bool rapido = _rapido_valido(p, pedido);
    if (pedido && !rapido) eventos::aviso("armado_completo");
    avisar_material(d, p);
    const tramonte::OpcionesArmado opciones = _opciones_armar(d, p, rapido);
    proyecto::anotar(d, Json{{"armado_ok", false}});
    tramonte::Resultado r;
    try {
      // The plan and XML are written whole past the point of no return; a pause after them stops
      // the rest at its next step, and the cut written stays.
      r = tramonte::armar(opciones, servicios, _sin_vuelta, _de_vuelta);
    } catch (const plataforma::Interrupcion&) {
      _guardar_y_salir(servicios.perfiles);
      throw;
    }
    const Json plan = herramientas::leer_json(d / "edit_plan.json");
    if (!plan.is_object()) throw std::runtime_error("edit_plan.json no es un objeto JSON");
    proyecto::anotar(d, Json{{"armado_ok", true}});
    publicar_mesa(d);
    if (r.corte_vacio) throw eventos::ErrorMotor("sin_corte");
    if (!r.xml) throw eventos::ErrorMotor("interno", {{"detalle", r.sin_xml}});
    const Json& tl = filas::linea_guardada(plan);
    _sin_vuelta();  // the answer goes out only with a job that ends "ok"
    eventos::resultado(Json{{"xml", (d / "timeline.xml").string()}, {"planos", tl.is_array() ? tl.size() : 0}});
    // The table waits on a quick rebuild: it is not held for the live view.
    if (!rapido) vista::entregar();
  };
  _correr_largo("armar", d, _f, sin, pedido);
}

namespace {

void cmd_armar(const Opciones& o) { armar_con(o, servicios_del_armado()); }

}  // namespace

// In the module ruvo_armar; its descriptor is in comandos_en_modulos.cpp.
RUVO_MANEJADOR("armar", cmd_armar);

}  // namespace ruvo
