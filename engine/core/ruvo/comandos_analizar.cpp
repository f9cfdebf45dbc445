// `analizar`: the long job that turns a created project into an analysed one. Inside the long-job
// frame it runs the footage analyser in this process and thread with its options taken from the
// manifest, with the media waveforms beside it and the viewer copies after it, then the
// stages that follow the analysis (microphones, people, focus, speeches), records the finished run
// in sellos.json and answers with the project state. A stage whose subsystem this engine does not
// have is logged and announced as skipped.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "config/interruptores.h"
#include "curvas/foco.h"
#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "eventos/tiempos.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "herramientas/modelos.h"
#include "herramientas/sondeo.h"
#include "medios/corrida.h"
#include "mesa/mesa.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_opciones.h"
#include "ostrival/analisis_run.h"
#include "ostrival/servicios.h"
#include "plataforma/interrupcion.h"
#include "proyecto/estado.h"
#include "proyecto/revision_carpetas.h"
#include "proyecto/manifiesto.h"
#include "proyecto/metraje.h"
#include "proyecto/solo.h"
#include "ruvo/a_mitad.h"
#include "ruvo/analizar.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/discursos.h"
#include "ruvo/marco.h"
#include "sellos/sellos.h"
#include "velandra/carpeta.h"
#include "velandra/consultas.h"
#include "velandra/procesar.h"
#include "velandra/sin_modelo.h"
#include "velandra/transcribir.h"
#include "velandra/voz_planos.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// A JSON value counts as present unless null, false, zero, empty text, array or object.
bool presente(const Json& p, const char* clave) {
  if (!p.is_object() || !p.contains(clave)) return false;
  const Json& v = p[clave];
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return true;
}

bool con_defecto(const Json& p, const char* clave, bool defecto) {
  if (!p.is_object() || !p.contains(clave)) return defecto;
  return presente(p, clave);
}

void registro(const std::string& texto) { std::cerr << texto << std::endl; }

// A background thread with a one-shot stop flag, timed under `nombre`.
class HiloMedios {
 public:
  HiloMedios(std::string nombre, std::function<void(const std::function<bool()>&)> trabajo)
      : nombre_(std::move(nombre)) {
    hilo_ = std::thread([this, trabajo = std::move(trabajo)] {
      const auto t0 = std::chrono::steady_clock::now();
      try {
        trabajo([this] { return !parar_.load(); });
      } catch (const std::exception& e) {
        registro("  [Medios] " + nombre_ + ": " + e.what());
      } catch (...) {
      }
      eventos::fondo(nombre_, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    });
  }
  ~HiloMedios() { terminar(); }
  void terminar() {
    parar_ = true;
    if (hilo_.joinable()) hilo_.join();
  }

 private:
  std::string nombre_;
  std::atomic<bool> parar_{false};
  std::thread hilo_;
};

std::vector<medios::VideoMedios> videos_de_medios(const fs::path& d) {
  std::vector<medios::VideoMedios> r;
  for (const auto& v : proyecto::videos_de_medios(d)) r.push_back({v.ruta, v.giro, v.hora});
  return r;
}

}  // namespace

std::vector<std::string> _etapas_salteadas(const Json& p) {
  std::vector<std::string> r;
  if (!con_defecto(p, "transcribir", true)) {
    r = {"transcripcion", "discursos"};
  } else if (!con_defecto(p, "discursos", true)) {
    r = {"discursos"};
  }
  if (!presente(p, "audio")) r.push_back("microfonos");
  return r;
}

ostrival::OpcionesAnalisis _opciones_analisis(const fs::path& d, const Json& p) {
  ostrival::OpcionesAnalisis o;
  if (presente(p, "dias")) {
    o.manifest = (d / "dias.json").string();
  } else if (p.contains("camaras") && p["camaras"].is_array()) {
    for (const auto& c : p["camaras"])
      if (c.is_object() && c.contains("carpeta") && c["carpeta"].is_string()) o.folders.push_back(c["carpeta"].get<std::string>());
  }
  o.output_dir = d.string();
  o.no_transcribe = !con_defecto(p, "transcribir", true);
  if (presente(p, "idioma") && p["idioma"].is_string()) o.idiomas = p["idioma"].get<std::string>();
  return o;
}

namespace {

// The speech model the recorder measurement listens with.
constexpr const char* kModeloGrabadora = "base";

// Closes a deferred microphone measurement with the clips that may be voice shots (nullopt:
// every clip). Empty: nothing is left to close.
using CierreMicros = std::function<void(const velandra::VozClips&)>;

// The measurement's failure: logged, then the notice with "<kind>: <message>" (300 characters).
void fallo_microfonos(const std::exception& e) {
  registro(std::string("falló el audio de micrófonos: ") + e.what());
  std::string detalle = herramientas::tipo_error(e) + ": " + e.what();
  std::size_t i = 0, n = 0;
  while (i < detalle.size() && n < 300) {
    const auto c = static_cast<unsigned char>(detalle[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++n;
  }
  eventos::aviso("microfonos_fallo", {{"detalle", detalle.substr(0, std::min(i, detalle.size()))}});
}

// A measurement that failed because the speech model did not load leaves every recording of the
// project's folder unplaced: they are recorded with the folder the model was looked for in, so
// the commands that run later still hand them to the editor with their reason. Any other failure
// leaves an earlier record as it was.
void anotar_sin_modelo(const fs::path& d, const Json& p, const std::string& carpeta, const std::exception& e) {
  if (!dynamic_cast<const velandra::ModeloNoCargado*>(&e)) return;
  velandra::SinModelo s;
  const auto voz = herramientas::carpeta_whisper(kModeloGrabadora);
  s.modelo = voz ? voz->string() : "";
  s.detalle = herramientas::tipo_error(e) + ": " + e.what();
  for (const fs::path& a : velandra::archivos_de_audio(carpeta, solo::audio_elegido(p))) {
    const auto wav = herramientas::leer_cabecera_wav(a);
    s.archivos.push_back({a.string(), wav ? wav->segundos : proyecto::duracion_archivo(a)});
  }
  try {
    velandra::guardar_sin_modelo(d, s);
  } catch (const std::exception& f) {
    plataforma::relanzar_interrupcion();
    registro(std::string("no se pudo anotar el audio de micrófonos sin colocar: ") + f.what());
  }
}

// The finished measurement's notice, from the stored results; a record of recordings left
// unplaced for want of the speech model no longer holds.
void microfonos_listos(const fs::path& d) {
  try {
    velandra::olvidar_sin_modelo(d);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    registro(std::string("no se pudo quitar la nota del audio sin colocar: ") + e.what());
  }
  const Json r = velandra::resumen(d);
  eventos::aviso("microfonos_listos", {{"sincronizados", r["sincronizados"].size()},
                                       {"revisar", r["revisar"].size()},
                                       {"soundbites", r["soundbites"]}});
}

// The microphone step: its stage, then the notice of a missing folder, or the measurement of the
// project's recorder folder (its speech model loaded through `modelo`), in one pass or (`diferir`)
// up to its close, which it returns.
CierreMicros medir_microfonos(const fs::path& d, const Json& p, bool diferir, const velandra::CargadorModelo& modelo) {
  eventos::etapa("analizar", "microfonos");
  const std::string carpeta = p["audio"].is_string() ? p["audio"].get<std::string>() : "";
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec)) {
    eventos::aviso("microfonos_no_esta", {{"carpeta", carpeta}});
    return {};
  }
  velandra::Cierre cerrar;
  try {
    // The model is read at the first recording that needs words, not for a folder already measured.
    std::shared_ptr<velandra::Transcriptor> t = velandra::nuevo_transcriptor(kModeloGrabadora, true, modelo);
    velandra::OpcionesGrabadora o;
    o.carpeta_audio = carpeta;
    o.carpeta_datos = d;
    o.transcribir = t.get();
    o.diferir = diferir;
    velandra::Corrida c = velandra::procesar(o, servicios_de_grabadora(), solo::audio_elegido(p));
    if (!diferir) {
      microfonos_listos(d);
      return {};
    }
    cerrar = [t, cierre = std::move(c.cerrar)](const velandra::VozClips& voz) { return cierre(voz); };
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    fallo_microfonos(e);
    anotar_sin_modelo(d, p, carpeta, e);
    return {};
  }
  return [d, p, carpeta, cerrar = std::move(cerrar)](const velandra::VozClips& voz) {
    try {
      cerrar(voz);
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      fallo_microfonos(e);
      anotar_sin_modelo(d, p, carpeta, e);
      return;
    }
    microfonos_listos(d);
  };
}

// Runs the held close once (it is forgotten first, so it never runs twice).
void cerrar_microfonos(CierreMicros& cierre, const velandra::VozClips& voz) {
  if (!cierre) return;
  CierreMicros c = std::move(cierre);
  cierre = {};
  c(voz);
}

// The days manifest decides which folders the analysis reads: one that cannot be read must stop the
// run before anything is touched, never let it fall back to another folder.
void comprobar_dias(const fs::path& d, const Json& p) {
  if (!presente(p, "dias")) return;
  const fs::path ruta = d / "dias.json";
  std::string motivo;
  try {
    const Json m = herramientas::leer_json(ruta);
    if (!m.is_object() || !m.contains("days") || !m["days"].is_array()) motivo = "sin la lista \"days\"";
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    motivo = e.what();
  }
  if (motivo.empty()) return;
  registro("  [manifest] no se puede leer " + ruta.string() + ": " + motivo);
  throw eventos::ErrorMotor("proyecto_danado", {{"archivo", "dias.json"}});
}

void _cola_temprana(const fs::path& d, const Json& p, const ostrival::ServiciosAnalisis& servicios) {
  // With recording days the analysis publishes the queue itself.
  if (presente(p, "dias") || !ostrival::hay_mesa(d)) return;
  const auto& pz = servicios.piezas;
  if (!pz.mesa_en_cola) {
    registro("  [Mesa] sin tabla de candidatos en este motor: no se publica la cola");
    return;
  }
  try {
    std::vector<std::string> videos;
    if (p.contains("camaras") && p["camaras"].is_array()) {
      const solo::CamarasSueltas sueltas = solo::camaras_sueltas(p["camaras"]);
      for (const auto& c : p["camaras"]) {
        if (!c.is_object() || !c.contains("carpeta") || !c["carpeta"].is_string()) continue;
        const fs::path carpeta = c["carpeta"].get<std::string>();
        std::error_code ec;
        if (!fs::is_directory(carpeta, ec)) continue;
        for (const auto& v : proyecto::get_video_files(carpeta, sueltas)) videos.push_back(v.string());
      }
    }
    Json ya = Json::object();
    const fs::path fa = d / "footage_analysis.json";
    if (fs::exists(fa)) ya = herramientas::leer_json(fa);
    pz.mesa_en_cola(d, videos, ya, servicios);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    registro(std::string("no se pudo publicar la mesa en cola: ") + e.what());
  }
}

void correr_analisis(const fs::path& d, const Json& p, const ostrival::ServiciosAnalisis& servicios,
                     const velandra::CargadorModelo& modelo_grabadora) {
  comprobar_dias(d, p);
  // A missing tool or data file ends the job here, before the project or its media are touched.
  ostrival::verificar_herramientas(servicios.cascada);
  proyecto::olvidar(d, "armado_ok");
  proyecto::olvidar(d, "visor_en_pausa");

  _cola_temprana(d, p, servicios);

  try {
    const Json pesos = proyecto::pesos_etapas(d, p, servicios_del_proyecto());
    if (pesos.is_object() && !pesos.empty()) {
      eventos::Pesos w;
      for (const auto& [id, s] : pesos.items()) w[id] = s.is_number() ? std::optional<double>(s.get<double>()) : std::nullopt;
      eventos::repesar("analizar", w);
    }
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    registro(std::string("sin estimación de etapas: ") + e.what());
  }

  const ostrival::OpcionesAnalisis opciones = _opciones_analisis(d, p);
  {
    HiloMedios ondas("medios_ondas", [d](const std::function<bool()>& seguir) {
      medios::ensure_medios(d, videos_de_medios(d), servicios_de_medios(), 1, seguir, {}, false);
    });
    ostrival::analizar(opciones, servicios, true);
  }

  const auto& pz = servicios.piezas;
  HiloMedios copias("medios_proxies", [d](const std::function<bool()>& seguir) {
    medios::ensure_medios(d, videos_de_medios(d), servicios_de_medios(), 2, seguir, {}, true);
  });
  CierreMicros micros;
  try {
    if (presente(p, "audio")) {
      const bool diferir = config::mic_solo_voz();
      micros = medir_microfonos(d, p, diferir, modelo_grabadora);
    }
    if (pz.personas_pendientes && pz.personas_pendientes()) {
      eventos::etapa("analizar", "personas");
      pz.esperar_personas([](long long h, long long t) { eventos::progreso(h, t, "cuadros"); }, false, true);
    }
    if (con_defecto(p, "foco_personas", false)) {
      eventos::etapa("analizar", "foco");
      try {
        const Json fa = herramientas::leer_json(d / "footage_analysis.json");
        curvas::ensure_foco(d.string(), fa, [](long long h, long long t) { eventos::progreso(h, t, "videos"); });
      } catch (const std::exception& e) {
        plataforma::relanzar_interrupcion();
        registro(std::string("  [Foco] ") + e.what());
        registro("no se pudo medir el foco en las personas; el corte se arma sin esa medida");
      }
    }
    const auto salteadas = _etapas_salteadas(p);
    if (std::find(salteadas.begin(), salteadas.end(), "discursos") == salteadas.end()) {
      eventos::etapa("analizar", "discursos");
      const auto n = static_cast<long long>(_buscar_discursos(d).size());
      try {
        mesa::publicar(d, servicios_de_la_mesa());
      } catch (const std::exception& e) {
        plataforma::relanzar_interrupcion();
        registro(std::string("no se pudo publicar la mesa con los discursos: ") + e.what());
      }
      if (n > 0) eventos::aviso("discursos_listos", {{"cantidad", n}});
    } else if (_candidatos_danados(d)) {
      // A candidates file an earlier run left that cannot be read is made again, speeches or not.
      _buscar_discursos(d);
    }
    // After the speech stage (or in its place): the microphones with the clips it found.
    if (micros) cerrar_microfonos(micros, velandra::clips_de_voz_con(d, true, servicios_del_proyecto().archivos_a_mano));
  } catch (const plataforma::Interrupcion&) {
    // The analysis keeps its save-on-pause for the rest of the job.
    ostrival::guardar_por_pausa();
    throw;
  } catch (...) {
    // The job ends by an error: the microphones are closed over every clip first.
    try {
      cerrar_microfonos(micros, std::nullopt);
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      registro(std::string("falló el cierre del audio de micrófonos: ") + e.what());
    }
    if (pz.esperar_personas) pz.esperar_personas({}, true, false);
    copias.terminar();
    throw;
  }
  copias.terminar();

  // A pause up to here leaves no finished run; past here the run is recorded and ends "ok".
  _sin_vuelta();
  sellos::corrida(d, _etapas_salteadas(p));  // the project's own skipped stages, not the ones this engine lacks
  eventos::resultado(proyecto::estado(d, servicios_del_proyecto()));
}

void cmd_analizar(const Opciones& o) { analizar_con(o, {}); }

}  // namespace

void analizar_con(const Opciones& o, const velandra::CargadorModelo& modelo_grabadora) {
  // Every stage spreads its work over threads of its own, and OpenCV's pool would only add its
  // waiting workers between their short calls: the analysis process calls OpenCV on the calling
  // thread. Set before any stage starts, as the pool may not change while a call runs.
  cv::setNumThreads(0);
  const fs::path d = _proyecto(o);
  const Json p = proyecto::leer(d);
  std::vector<std::string> sin = _etapas_salteadas(p);
  if (!config::personas_analisis()) sin.push_back("personas");
  if (!con_defecto(p, "foco_personas", false)) sin.push_back("foco");
  // Stages whose measuring this engine does not have are left out of the bar as well.
  const ostrival::ServiciosAnalisis servicios = servicios_del_analisis();
  if (!ostrival::hay_etapa_curvas(servicios)) sin.push_back("curvas");
  if (!servicios.reacciones.medir) sin.push_back("audio");
  _correr_largo("analizar", d, [&] { correr_analisis(d, p, servicios, modelo_grabadora); }, sin);
}

// In the module ruvo_analisis; its descriptor is in comandos_en_modulos.cpp.
RUVO_MANEJADOR("analizar", cmd_analizar);

}  // namespace ruvo
