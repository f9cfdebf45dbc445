/*
 * Assembles the default operations that the analysis run calls through its services. Simple
 * versions written here (one scene per clip from ffprobe data, a discard rule by label and motion,
 * the viewer phrase, the folder's step) are stored first; the scene, pass, table, people and curve
 * modules are then handed the same object. Most operations are lambdas that look up settings or
 * services when they are called, not when the set is built. The two predicates at the end tell
 * whether a given service set can run the curve stage and the background people stage.
 */
#include "ostrival/analisis_estado.h"

#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "contexto/modelo.h"
#include "eventos/emisores.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/sonda.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "herramientas/sondeo.h"
#include "kastovin/sesiones.h"
#include "ostrival/analisis_pasada.h"
#include "ostrival/camaras_modelo.h"
#include "ostrival/curvas_etapa.h"
#include "ostrival/escenas_piezas.h"
#include "ostrival/escenas_registro.h"
#include "ostrival/escenas_video.h"
#include "ostrival/mesa_cola.h"
#include "ostrival/orientacion_consenso.h"
#include "ostrival/orientacion_detector.h"
#include "ostrival/personas_etapa.h"
#include "ostrival/personas_voz.h"
#include "ostrival/servicios.h"
#include "ostrival/tiempos_inicio.h"
#include "ostrival/tiempos_relojes.h"
#include "ostrival/transcripcion_clip.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"

namespace ostrival {

namespace {

// Three decimals are milliseconds for a duration, and turn a rate such as 30000/1001 into 29.97.
double redondear_3(double x) { return herramientas::redondear(x, 3); }

// Number of code points of a UTF-8 text cut to `n` code points.
std::string cortar_puntos(const std::string& s, size_t n) {
  size_t puntos = 0, i = 0;
  while (i < s.size()) {
    if (puntos == n) return s.substr(0, i);
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence, and a byte that is no valid lead counts as
    // one, so the loop always advances. Cutting "ñandú" to 2 points steps over 2 bytes and then 1,
    // and returns the 3 bytes of "ña". A text of n points or fewer comes back whole.
    size_t largo = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i += largo;
    ++puntos;
  }
  return s;
}

std::string recortar(const std::string& s) {
  const char* blancos = " \t\n\r\f\v";
  const auto a = s.find_first_not_of(blancos);
  // A text of blanks alone has no first character to keep; returning here keeps npos out of the
  // substr arithmetic below.
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(blancos);
  return s.substr(a, b - a + 1);
}

// The discard rule of unusable videos: every scene discardable by label or by motion.
void marcar_inservibles_basico(Json& fa) {
  std::set<std::string> descarte = config::QUALITY_DISCARD();
  // The set is a local copy, so the erase lasts for this call only. With the criterion on, a dark
  // scene no longer counts as discardable by its label, though it still can by its motion.
  if (config::criterio("discurso_oscuro")) descarte.erase("too_dark");
  long long marcados = 0;
  for (auto& [ruta, fila] : fa.items()) {
    if (!fila.is_object() || filas::Metraje(fila).tipo_exigido_o_vacio() != filas::kTipoVideo) continue;
    const Json& t = fila.contains("transcribed") ? fila["transcribed"] : Json(false);
    // Only rows whose mark is false, null or absent go on; any other value means that the speech
    // stage was already settled for that clip.
    if (!(t.is_boolean() && !t.get<bool>()) && !t.is_null()) continue;
    const Json& escenas = filas::Metraje(fila).escenas();
    // Without this test a clip with no scenes would leave `todas` true and be marked as unusable.
    if (!escenas.is_array() || escenas.empty()) continue;
    bool todas = true;
    for (const auto& e : escenas) {
      const std::string q = filas::Escena(e).calidad_exigida_o("");
      const double mov = e.contains("motion_score") && e["motion_score"].is_number() ? e["motion_score"].get<double>() : 0.0;
      // One scene with an accepted label and motion under 65 saves the clip. An accepted label
      // with motion 70 does not, and a missing motion score counts as 0.
      if (!descarte.count(q) && mov < 65.0) {
        todas = false;
        break;
      }
    }
    if (todas) {
      // The text is neither false nor null, so a later call passes over this row and does not
      // count it again.
      fila["transcribed"] = "skipped_low_quality";
      ++marcados;
    }
  }
  if (marcados > 0) tprint("[transcription] " + std::to_string(marcados) + " video(s) 100% descartables — Whisper omitido");
}

std::string timecode(double s) {
  // Rounding to whole milliseconds comes before the split, so carries reach every field: 59.9996 s
  // becomes 60000 ms and prints 00:01:00.000, never a seconds field of 60. Likewise 3725.5 s
  // prints 01:02:05.500.
  const long long ms = static_cast<long long>(std::llround(s * 1000));
  char b[32];
  std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return b;
}

// Without a scene-cut detector: one scene over the whole clip and the stream's metadata.
DeteccionVideo una_escena_por_clip(const std::string& ruta) {
  static std::once_flag aviso;
  // The reader runs once per clip, but the notice is given once per process, even when clips are
  // read from several threads.
  std::call_once(aviso, [] { etapa_salteada("Escenas", "sin detector de cortes de escena en este motor: una escena por clip"); });
  DeteccionVideo d;
  d.ruta = ruta;
  // Stays 0.0 if the probe fails before giving a duration; the clip then still gets its single
  // scene, from 0 to 0.
  double dur = 0.0;
  Json meta = Json::object();
  try {
    const auto r = herramientas::sondear({"-v", "error", "-print_format", "json", "-show_format", "-show_streams"}, ruta);
    if (r.vencido) throw std::runtime_error("ffprobe tardó más de 30 s: " + ruta);
    if (r.codigo != 0) throw std::runtime_error(r.error.empty() ? "ffprobe falló: " + ruta : r.error);
    const Json j = herramientas::cargar(r.salida);
    if (j.contains("format") && filas::sonda::tiene_duracion(j["format"]))
      dur = std::stod(filas::sonda::duracion_guardada(j["format"]).get<std::string>());
    for (const auto& st : j.value("streams", Json::array())) {
      // Only the first video stream is described; the break below ends the search there.
      if (st.value("codec_type", "") != filas::sonda::kVideo) continue;
      meta["width"] = st.value("width", 0);
      meta["height"] = st.value("height", 0);
      const std::string fr = st.value("avg_frame_rate", "0/1");
      const auto barra = fr.find('/');
      const double num = std::stod(fr.substr(0, barra));
      const double den = barra == std::string::npos ? 1.0 : std::stod(fr.substr(barra + 1));
      // The rate arrives as a fraction: "30000/1001" gives 29.97, and "0/0", or the default "0/1",
      // gives 0.0. A text without a bar is divided by 1.
      filas::MetadatosEditables(meta).fijar_fps(den > 0 ? redondear_3(num / den) : 0.0);
      meta["codec"] = st.value("codec_name", "");
      break;
    }
    filas::MetadatosEditables(meta).fijar_duracion(redondear_3(dur));
    filas::MetadatosEditables(meta).fijar_rotacion(rotacion_contenedor(ruta));
  } catch (const std::exception& e) {
    // Comes first in the handler so that an interruption it rethrows is not recorded as a read
    // error of the clip.
    plataforma::relanzar_interrupcion();
    meta["error"] = e.what();
  }
  d.meta = meta;
  d.escenas = Json::array({Json{{filas::kIndiceEscena, 0},
                                {"start_sec", 0.0},
                                {"end_sec", dur},
                                {filas::kDuracion, dur},
                                {"pos_ratio", 0.0},
                                {filas::kTipoEscena, "general"},
                                {"timecode_start", "00:00:00.000"},
                                {"timecode_end", timecode(dur)}}});
  return d;
}

// Orientation, stored rotation, tags and camera model from the camera files, for the scene reader;
// the orientation reads through the run's exact frame reader.
Orientador orientador_de_camaras() {
  Orientador o;
  o.detectar = [](const fs::path& v, long long cuadros) {
    // Taken at each call, since the set is built before a pass has its settings. The local shared
    // pointer keeps the services alive while the detection runs; with none, an empty reader and an
    // empty detector are passed.
    const auto servicios = ajustes_pasada().servicios;
    const Orientacion r =
        servicios ? detect_clip_orientation(v, cuadros, servicios->lector_exacto, servicios->detector)
                  : detect_clip_orientation(v, cuadros, AbrirLectorExacto{}, ObtenerDetector{});
    return std::make_pair(r.rotacion, r.scores);
  };
  o.rotacion_contenedor = [](const fs::path& v) { return rotacion_contenedor(v); };
  o.leer_tags = [](const fs::path& v) { return leer_tags(v); };
  o.modelo_camara = [](const Json& t) { return contexto::modelo_camara(t); };
  o.version = ROTATION_V;
  return o;
}

}  // namespace

Piezas piezas_por_defecto() {
  Piezas p;
  p.detectar = una_escena_por_clip;
  p.marcar_inservibles = marcar_inservibles_basico;
  // This threshold and the switch below are looked up at every call, so the set itself holds no
  // copy of either.
  p.umbral_escenas = [] { return *config::numero("RUVO_ESCENAS_UMBRAL"); };
  p.calidad_en_pasada = [] { return config::interruptor("RUVO_CALIDAD_PASADA"); };
  p.ultima_vista = [] { return std::optional<VistaUltima>{}; };
  p.frase_para_vista = [](const Json& t) {
    std::string mejor;
    size_t largo = 0;
    for (const auto& s : t.value("segments", Json::array())) {
      const std::string x = recortar(s.value("text", ""));
      size_t puntos = 0;
      for (unsigned char c : x) puntos += (c & 0xC0) != 0x80;
      // The strict comparison keeps the first of several equally long segments. Length is counted
      // in code points, by skipping UTF-8 continuation bytes, so accented letters do not make a
      // phrase look longer.
      if (puntos > largo) {
        largo = puntos;
        mejor = x;
      }
    }
    return cortar_puntos(mejor, 140);
  };
  p.tarea_transcribir = "ostrival.transcribir";
  p.inicio_transcribir = "ostrival.whisper";
  p.paso_carpeta = [](const fs::path& salida) {
    // Remains "normal" when the manifest cannot be read, is not an object or has no text under
    // "precision"; a read failure is swallowed on purpose of having this default.
    std::string precision = "normal";
    try {
      const Json m = herramientas::leer_json(salida / proyecto::ARCHIVO, plataforma::kTopeManifiesto);
      if (m.is_object() && m.contains("precision") && m["precision"].is_string()) precision = m["precision"];
    } catch (const std::exception&) {
    }
    const Json& pasos = proyecto::PASOS();
    // The step is sought under the chosen precision, then under "normal", and 1.0 is the last
    // resort, so an unknown precision name does not stop the run.
    if (pasos.contains(precision) && pasos[precision].is_number()) return pasos[precision].get<double>();
    return pasos.contains("normal") && pasos["normal"].is_number() ? pasos["normal"].get<double>() : 1.0;
  };
  p.sincronizar_relojes = [](Json& fa, const fs::path& salida, const ServiciosRelojes& servicios) {
    _sincronizar_relojes(fa, salida, servicios);
  };
  // Recording days; their lines go to the run's console, debug lines to its technical log.
  p.asignar_sesiones = [](Json& fa, const fs::path& salida, const Json& manifest, const kastovin::ServiciosSync& sync) {
    const kastovin::Registro registro = [](kastovin::Nivel n, const std::string& l) {
      n == kastovin::Nivel::debug ? log_debug(l) : tprint(l);
    };
    kastovin::asignar_sesiones(fa, salida, manifest, {sync, registro});
  };
  // These calls come after the assignments above, so a member that a module sets replaces the
  // default given here.
  piezas_escenas(p, orientador_de_camaras(), _voz_de_fondo);
  piezas_pasada(p);
  piezas_mesa(p);
  piezas_personas(p);
  piezas_curvas(p);
  return p;
}

// Having the stage is not enough: the curve store must also be able both to load a curve and to
// make sure that curves exist.
bool hay_etapa_curvas(const ServiciosAnalisis& s) {
  return s.piezas.etapa_curvas && s.curvas.almacen.cargar_curva && s.curvas.almacen.ensure_curvas;
}

// All five parts are required; a store that offers only some of its three operations counts as
// having no background stage.
bool hay_personas_de_fondo(const ServiciosAnalisis& s) {
  const AlmacenCurvas& a = s.curvas.almacen;
  return s.piezas.personas_de_fondo && s.curvas.detector_personas && a.carpeta_temporal && a.vista_sola &&
         a.pendientes_v2;
}

}  // namespace ostrival
