/*
 * Takes one video from probe to scene list, and stores by path the quality series that the
 * per-scene tasks look up later. The probe's frame count and duration decide whether the clip goes
 * on; orientation must then be settled before the pass, because the pass reads the rotation from
 * `meta`. The pass may run several times until a read is complete, and its cuts become boundaries
 * with a relative position and a type. When the scene read fails, the clip normally still gets one
 * boundary covering its whole length. The series map is shared between threads under one mutex.
 */
#include "ostrival/escenas_video.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>

#include <opencv2/videoio.hpp>


#include "config/video.h"
#include "filas/plan.h"
#include "eventos/emisores.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/clasificacion_escenas.h"
#include "ostrival/escenas_pasada.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

namespace {

struct Estado {
  std::mutex m;
  std::map<std::string, std::shared_ptr<const SerieCalidad>> series;
};

Estado& estado() {
  // Never freed, so threads still running at exit do not find the mutex or the map destroyed.
  static auto* e = new Estado;
  return *e;
}

std::string minusculas(std::string s) {
  // Only ASCII letters change; the bytes of accented UTF-8 characters pass through untouched.
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Json limite(long long i, double s, double e, double dur, double pos, const std::string& tipo, const std::string& tc0,
            const std::string& tc1) {
  return {{filas::kIndiceEscena, i},   {"start_sec", s},     {"end_sec", e},          {filas::kDuracion, dur},
          {"pos_ratio", pos},   {filas::kTipoEscena, tipo}, {"timecode_start", tc0}, {"timecode_end", tc1}};
}

}  // namespace

Orientador orientador_por_defecto() {
  Orientador o;
  o.detectar = [](const fs::path&, long long) { return std::make_pair(0, Json::object()); };
  o.rotacion_contenedor = [](const fs::path&) { return 0; };
  o.leer_tags = [](const fs::path&) { return std::optional<Json>{}; };
  o.modelo_camara = [](const Json&) { return std::string(); };
  o.version = 0;
  return o;
}

void guardar_serie(const std::string& ruta, std::shared_ptr<const SerieCalidad> serie) {
  std::lock_guard lk(estado().m);
  estado().series[ruta] = std::move(serie);
}

std::shared_ptr<const SerieCalidad> serie_de(const std::string& ruta) {
  std::lock_guard lk(estado().m);
  // A clip without a stored series gives null, and `find` avoids creating an empty entry for it.
  auto it = estado().series.find(ruta);
  return it == estado().series.end() ? nullptr : it->second;
}

void olvidar_serie(const std::string& ruta) {
  std::lock_guard lk(estado().m);
  // Only the map's reference goes; a task that already holds the series can finish with it.
  estado().series.erase(ruta);
}

void olvidar_series() {
  std::lock_guard lk(estado().m);
  estado().series.clear();
}

std::string fin_sin_cortes(double T) {
  const long long h = static_cast<long long>(std::floor(T / 3600));
  const long long m = static_cast<long long>(std::floor(std::fmod(T, 3600) / 60));
  char b[64];
  // The width 6 counts the point and the three decimals, so 5.5 seconds print as 05.500.
  std::snprintf(b, sizeof b, "%02lld:%02lld:%06.3f", h, m, std::fmod(T, 60));
  return b;
}

DeteccionVideo detect_scenes_and_metadata(const fs::path& video_path, Orientador ori, const VozDeFondo& voz_de_fondo) {
  {
    const Orientador base = orientador_por_defecto();
    // Each member is defaulted separately, so a caller may supply only some of them; `ori` is a
    // copy and the caller's object stays as it was.
    if (!ori.detectar) ori.detectar = base.detectar;
    if (!ori.rotacion_contenedor) ori.rotacion_contenedor = base.rotacion_contenedor;
    if (!ori.leer_tags) ori.leer_tags = base.leer_tags;
    if (!ori.modelo_camara) ori.modelo_camara = base.modelo_camara;
  }
  DeteccionVideo out;
  out.ruta = video_path.string();
  const std::string& vp_str = out.ruta;
  const std::string nombre = video_path.filename().string();
  Json& meta = out.meta;
  meta = Json::object();
  tprint("  [Detecting] " + nombre + "\u2026");

  // Container probe.
  try {
    // FFmpeg only, as every reader: the other back ends probe USB cameras for a file it cannot read.
    if (const auto p = config::propiedades_video(vp_str)) {
      const double f = p->fps;
      const double fc = p->cuadros;
      // A container that reports no frame rate counts as 25 fps, which also avoids dividing by
      // zero: 250 frames then last 10 s.
      const double fps = f != 0 ? f : 25.0;
      filas::MetadatosEditables(meta).fijar_fps(f != 0 ? Json(f) : Json(25));
      meta["frame_count"] = static_cast<long long>(fc);
      meta["width"] = static_cast<long long>(p->ancho);
      meta["height"] = static_cast<long long>(p->alto);
      filas::MetadatosEditables(meta).fijar_duracion(fps > 0 ? fc / fps : 0.0);
    }
  } catch (const std::exception& e) {
    // Interruptions and exhausted resources are passed on first; what remains is recorded as this
    // clip's own error.
    plataforma::relanzar_interrupcion();
    plataforma::relanzar_agotado();
    meta["error"] = e.what();
  }

  const long long frame_count = meta.contains("frame_count") ? meta["frame_count"].get<long long>() : 0;
  const double T = filas::Metadatos(meta).duracion().value_or(0.0);
  // A failed probe also ends here, since it left no frame count or duration. The clip returns
  // without scenes, and orientation and the pass are never tried.
  if (frame_count == 0 || T <= 0) {
    meta["ilegible"] = true;
    tprint("    [ILEGIBLE] " + nombre + ": no se puede leer como video (copia incompleta o archivo dañado)");
    return out;
  }

  // The pass's child starts before the orientation is known, as for an upright clip (nearly every
  // clip): its start (a 4K key frame decodes on one of its threads) runs beside the orientation's
  // reads. A clip found turned has it thrown away and started again.
  const int rot_flag = ori.rotacion_contenedor(video_path);
  std::unique_ptr<pasada::LecturaChica> adelantada;
  {
    // The early read works from a copy with rotation 0, so `meta` does not carry a rotation before
    // it is detected.
    Json derecho = meta;
    filas::MetadatosEditables(derecho).fijar_rotacion(0);
    derecho["rot_flag"] = rot_flag;
    try {
      adelantada = abrir_lectura_unica(video_path, derecho, std::nullopt);
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();  // the pass starts it again and says why it failed
    }
  }
  const auto [rotacion, scores] = ori.detectar(video_path, frame_count);
  // The early read was opened for rotation 0 and cannot serve a turned clip. With a null pointer
  // the pass opens its own read with the detected rotation.
  if (rotacion != 0) adelantada.reset();
  filas::MetadatosEditables(meta).fijar_rotacion(rotacion);
  meta["rot_scores"] = scores.is_object() ? scores : Json::object();
  meta["rot_propio"] = rotacion;
  meta["rot_flag"] = rot_flag;
  meta["rotation_v"] = ori.version;
  // Bytes to units of 1048576 with two decimals: 1572864 bytes give 1.5.
  meta["file_size_mb"] = redondear(static_cast<double>(fs::file_size(video_path)) / 1048576.0, 2);
  if (const auto tags = ori.leer_tags(video_path)) meta["modelo_camara"] = ori.modelo_camara(*tags);

  const std::string filename_lower = minusculas(nombre);
  Json& scenes = out.escenas;
  scenes = Json::array();
  try {
    std::optional<pasada::Decodificacion> hw;
    bool unica = true;
    // Started before the pass so that voice detection can run beside the read; its result is
    // collected only after the loop.
    EsperaVoz voz = voz_de_fondo ? voz_de_fondo(video_path, meta) : EsperaVoz{};
    ResultadoPasada r;
    // Each short read moves to the next reader: from hardware to software, and from software to
    // OpenCV. A hardware read that stops short twice thus makes three turns, and the third leaves
    // `r.unica` null, which ends the loop.
    while (true) {
      // Releases the previous attempt's reader before the next one starts; assigning the new
      // result directly would keep both alive during the whole pass.
      r = ResultadoPasada{};
      // The early read is used up by the first turn. Later turns pass null, so the pass opens a
      // new read with the current `hw` and `unica`.
      r = pasada_de_escenas(video_path, meta, hw, unica, std::move(adelantada));
      if (!r.unica || !r.unica->incompleta) break;
      pasada::LecturaChica& lc = *r.unica;
      const bool por_hw = lc.hw != pasada::Decodificacion::software;
      std::string linea = "    [Lectura] " + nombre + ": la lectura entregó " + std::to_string(lc.frame_number()) + " de " +
                          std::to_string(frame_count) + " cuadros";
      if (!lc.error.empty()) linea += " (" + lc.error + ")";
      // Under a bounded address space a decode that stops short is memory that ran out: the
      // other reader would stop short too and say nothing, leaving a clip of fewer scenes.
      if (!por_hw && plataforma::tope_espacio()) {
        tprint(linea);
        // The viewer copy is ended before leaving or retrying, while its reader still exists.
        lc.terminar_proxy();
        throw plataforma::SinMemoria("lectura incompleta con el espacio acotado: " + nombre);
      }
      linea += std::string("; de nuevo por ") + (por_hw ? "software" : "OpenCV");
      tprint(linea);
      lc.terminar_proxy();
      if (por_hw) hw = pasada::Decodificacion::software;
      else unica = false;
    }
    const bool completa = !r.unica || !r.unica->incompleta;
    if (r.unica && r.unica->proxy) meta["proxy_hecho"] = r.unica->terminar_proxy();
    if (r.pasada && r.pasada->ok) {
      // Waits for the voice flags. They are stored with the curve, so they must be set before it
      // is published to other stages.
      r.pasada->voz = voz ? voz() : std::nullopt;
      guardar_curva(vp_str, r.pasada);
    }
    // An empty series is not stored, so the scene tasks get null instead of a series without
    // values.
    if (r.serie && !r.serie->blur.empty() && completa) guardar_serie(vp_str, r.serie);

    double total_dur = 0;
    // Positions are relative to the summed scene lengths, not to the container's duration, which
    // may differ from what was read.
    for (const auto& [s, e] : r.scene_list) total_dur += e.segundos() - s.segundos();
    double acumulado = 0;
    const bool una = r.scene_list.size() == 1;
    for (size_t i = 0; i < r.scene_list.size(); ++i) {
      const auto& [s, e] = r.scene_list[i];
      const double s_sec = s.segundos(), e_sec = e.segundos(), dur = e_sec - s_sec;
      // The position is where the scene starts: lengths of 4, 6 and 10 s give 0, 0.2 and 0.5.
      const double pos = total_dur > 0 ? acumulado / total_dur : 0.0;
      scenes.push_back(limite(static_cast<long long>(i), s_sec, e_sec, dur, pos, classify_scene(dur, pos, filename_lower, una),
                              texto_tiempo(s), texto_tiempo(e)));
      acumulado += dur;
    }
    // Without any cut the whole clip is one scene, placed at the middle position 0.5 and
    // classified as a single scene.
    if (scenes.empty())
      scenes.push_back(limite(0, 0.0, T, T, 0.5, classify_scene(T, 0.5, filename_lower, true), "00:00:00.000", fin_sin_cortes(T)));
    tprint("  [Detecting] " + nombre + ": " + std::to_string(scenes.size()) + " escenas encontradas");
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    plataforma::relanzar_agotado();  // memory or a thread that ran out is the run's failure, never an unreadable file
    const std::string err = e.what();
    // Under a bounded address space the decoder that runs short of memory says so as bad data or a
    // bad argument; the clip opened and was measured above, so its read failing is the bound's.
    if (plataforma::tope_espacio()) {
      tprint("  [Detecting] " + nombre + ": " + err);
      throw plataforma::SinMemoria("lectura fallida con el espacio acotado: " + nombre + ": " + err);
    }
    tprint("  [Detecting] WARNING " + nombre + ": " + err);
    // A failure to send the warning must not prevent the fallback boundary below from being built.
    try {
      eventos::advertencia("archivo_ilegible", nombre);
    } catch (const std::exception&) {
    }
    meta["sin_escenas"] = true;
    Json b = limite(0, 0.0, T, T, 0.5, classify_scene(T, 0.5, filename_lower, true), "00:00:00.000", "unknown");
    b["error"] = err;
    // Replaces the whole list, so boundaries added before the failure do not remain beside the
    // fallback.
    scenes = Json::array({b});
  }
  return out;
}

}  // namespace ostrival
