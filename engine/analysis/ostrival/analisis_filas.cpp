// The analysis rows of footage_analysis.json: one per video of this run (19 members) and one per
// kept photo (11 members), each with its scene entries and stamp.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "filas/plan.h"
#include "filas/metraje.h"
#include "herramientas/archivos.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/analisis_recetas.h"
#include "sellos/sellos.h"
#include "ostrival/analisis_run.h"
#include "ostrival/tiempos_inicio.h"
#include "ostrival/tiempos_metadatos.h"

namespace ostrival {

namespace {

// Builds the time from whole seconds plus microseconds, and leaves the fraction out when it is
// zero: a count ending in 000250 microseconds gives ".000250" before "+00:00", and an exact second
// gives no fraction at all.
std::string ahora_iso_utc() {
  const auto t = std::chrono::system_clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  std::time_t s = static_cast<std::time_t>(us / 1000000);
  const long long frac = us % 1000000;
  std::tm tm{};
  ::gmtime_r(&s, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string r = b;
  if (frac != 0) {
    char f[16];
    std::snprintf(f, sizeof f, ".%06lld", frac);
    r += f;
  }
  return r + "+00:00";
}

// Throws when the file's status cannot be read, so no row is made for a file that vanished during
// the run.
struct stat estado_de(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0)
    throw fs::filesystem_error("stat", p, std::error_code(errno, std::generic_category()));
  return st;
}

// Joins both parts into one number: 1700000000 s and 500000000 ns give 1700000000.5.
double mtime(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::string numero(const Json& x) { return herramientas::volcar(x); }

// A null or a text under the key gives the default too, not only a missing key.
double num(const Json& o, const char* k, double defecto) {
  return o.contains(k) && o[k].is_number() ? o[k].get<double>() : defecto;
}

}  // namespace

// Joins a scene's cut data with its quality record. An empty record is valid input: the scene then
// gets zero scores, empty lists and the label "error". The setters of `v` write into `e`, which is
// why both styles of assignment can be mixed here.
Json entrada_escena(const Json& escena, const Json& calidad) {
  Json e = Json::object();
  const filas::EscenaEditable v(e);
  v.fijar_indice(filas::Escena(escena).indice_guardado_o_cero());
  v.fijar_inicio(redondear(num(escena, "start_sec", 0.0), 3));
  v.fijar_fin(redondear(num(escena, "end_sec", 0.0), 3));
  v.fijar_duracion(redondear(filas::Escena(escena).duracion().value_or(0.0), 3));
  // A missing timecode is stored as null, so the member is present in every entry.
  e["timecode_start"] = escena.value("timecode_start", Json(nullptr));
  e["timecode_end"] = escena.value("timecode_end", Json(nullptr));
  v.fijar_tipo(filas::Escena(escena).tipo_guardado());
  e["position_ratio"] = redondear(num(escena, "pos_ratio", 0.0), 3);
  e["blur_score"] = calidad.contains("blur_score") ? calidad["blur_score"] : Json(0.0);
  const filas::Escena q(calidad);
  v.fijar_calidad(q.tiene_calidad() ? q.calidad_guardada() : Json("error"));
  e["motion_score"] = calidad.contains("motion_score") ? calidad["motion_score"] : Json(0.0);
  e["face_count"] = calidad.contains("face_count") ? calidad["face_count"] : Json(0);
  e["stable_segments"] = calidad.contains("stable_segments") ? calidad["stable_segments"] : Json::array();
  e["highlight_regions"] = calidad.contains("highlight_regions") ? calidad["highlight_regions"] : Json::array();
  if (calidad.contains("highlight_series")) {
    const Json& s = calidad["highlight_series"];
    // Unlike the members above, this one is written only when it holds something; a null or an
    // empty series leaves the key out.
    if (!s.is_null() && !((s.is_array() || s.is_object() || s.is_string()) && s.empty())) e["highlight_series"] = s;
  }
  e["is_photo"] = false;
  if (escena.contains("error")) e["error"] = escena["error"];
  return e;
}

// Builds the whole row of one video from the run's maps, the quality records and the file itself.
// It changes no shared table; the caller inserts the result.
Json fila_video(const Corrida& c, const std::string& ruta, const Json& escenas) {
  Json lista = escenas.is_array() ? escenas : Json::array();
  std::vector<Json> ordenadas(lista.begin(), lista.end());
  // Scenes are put in index order whatever order the reader gave them; those with equal indexes
  // keep their incoming order.
  std::stable_sort(ordenadas.begin(), ordenadas.end(), [](const Json& a, const Json& b) {
    return filas::Escena(a).indice_exigido_o_cero() < filas::Escena(b).indice_exigido_o_cero();
  });
  const auto& calidad = _save_state().calidad;
  Json scenes = Json::array();
  for (const auto& esc : ordenadas) {
    Json q = Json::object();
    if (calidad) {
      // The key is the path text with the scene index, so the path must be spelled exactly as when
      // the quality was stored. Without a match `q` stays empty and the entry takes its defaults.
      auto it = calidad->find({ruta, filas::Escena(esc).indice_exigido_o_cero()});
      if (it != calidad->end()) q = it->second;
    }
    scenes.push_back(entrada_escena(esc, q));
  }
  const fs::path p(ruta);
  // One status read supplies both the modification time and the size for the stamp, so the two
  // describe the same state of the file.
  const struct stat st = estado_de(p);
  const double m = mtime(st);
  const std::string cam = c.camera_id_map.contains(ruta) ? c.camera_id_map[ruta].get<std::string>() : filas::kCamaraSinNombre;
  const Json tm = _extract_recording_start_time(p, m, c.opciones.assume_tz);
  const double offset = c.cam_offsets_dict.contains(cam) ? c.cam_offsets_dict[cam].get<double>() : 0.0;
  const Json ts = tm.contains("timestamp") ? tm["timestamp"] : Json(nullptr);

  std::vector<std::string> datos;
  const Json& cache = _save_state().cache_escenas ? *_save_state().cache_escenas : Json::object();
  // "lectura" goes into the stamp only if the cached scenes were made with this run's reading
  // recipe; a clip with no cache entry or another recipe goes without it.
  if (cache.contains(ruta) && cache[ruta].is_object() && cache[ruta].contains("receta") &&
      cache[ruta]["receta"] == c.recetas.value("lectura", Json(nullptr)))
    datos.push_back("lectura");
  if (c.audio_map.contains(ruta)) datos.push_back("audio");

  Json f = Json::object();
  const filas::MetrajeEditable fila(f);
  fila.fijar_nombre(p.filename().string());
  fila.fijar_ruta(ruta);
  fila.fijar_tipo(filas::kTipoVideo);
  fila.fijar_analizada_en(ahora_iso_utc());
  fila.fijar_mtime(m);
  fila.fijar_camara(cam);
  fila.fijar_inicio_crudo(ts);
  // The corrected start is the raw one minus the camera's offset: 1000.0 with an offset of 2.5
  // gives 997.5. The raw value and the offset are stored as well, and without a numeric timestamp
  // there is no start.
  fila.fijar_inicio(ts.is_number() ? std::optional<double>(ts.get<double>() - offset) : std::nullopt);
  fila.fijar_fuente_hora(tm.value("source", Json("mtime")));
  f["time_source_raw"] = tm.value("raw", Json(""));
  fila.fijar_desfase(offset);
  f["time_warnings"] = tm.value("warnings", Json::array());
  fila.fijar_hora_meta(hora_por_metadatos(p, tm.value("tags", Json::object())));
  // False leaves the row open for the speech stage and for the discard rule that looks for
  // unusable videos.
  f["transcribed"] = false;
  fila.fijar_metadata(c.meta_map.contains(ruta) ? c.meta_map[ruta] : Json::object());
  f["audio_events"] = c.audio_map.contains(ruta) ? c.audio_map[ruta] : Json::array();
  fila.fijar_escenas(scenes);
  f["scene_count"] = scenes.size();
  f["sello"] = sellos::fila(c.recetas, static_cast<long long>(st.st_size), datos);
  return f;
}

// Writes the video rows first and the photo rows second, each followed by a write of the full
// table, so the videos are already on disk when photo measuring begins.
void fase_filas(Corrida& c) {
  if (!c.scene_map.empty()) {
    for (const auto& [ruta, escenas] : c.scene_map.items()) {
      Json fila = fila_video(c, ruta, escenas);
      // Taken after the row is built, so the file and metadata reads do not hold up a save on
      // pause; only the insertion happens under the lock.
      std::lock_guard lk(_save_state().cerrojo);
      c.fa()[ruta] = std::move(fila);
    }
    tprint("  → Análisis completo");
    tprint("");
    // Must come before the partial quality is dropped: if this write throws, the measurements are
    // still in memory and any partial file is still on disk.
    _flush_json(c.fa(), c.analysis_path);
    {
      std::lock_guard lk(_save_state().cerrojo);
      _save_state().calidad.reset();
    }
    std::error_code ec;
    fs::remove(c.output_dir / ARCHIVO_CALIDAD_PARCIAL, ec);
    // Removing a file that does not exist sets no error, so a run that never wrote partial quality
    // passes here; only a real failure throws.
    if (ec) throw fs::filesystem_error("remove", c.output_dir / ARCHIVO_CALIDAD_PARCIAL, ec);
    // True when there is no such operation or when it reports nothing pending. It is passed on as
    // the `vistas` argument, so that is false while background people work remains.
    const bool sin_fondo = !c.servicios.piezas.personas_pendientes || !c.servicios.piezas.personas_pendientes();
    if (c.servicios.piezas.pasada_borrar) c.servicios.piezas.pasada_borrar(c.output_dir, true, sin_fondo);
  }

  if (c.images.empty()) return;
  tprint("Photos — Quality Analysis");
  tprint(std::string(50, '-'));
  if (!c.servicios.piezas.analizar_foto) {
    etapa_salteada("Fotos", "sin medición de fotos en este motor");
    return;
  }
  long long descartadas = 0;
  for (const auto& foto : c.images) {
    auto [entrada, meta] = c.servicios.piezas.analizar_foto(foto);
    // A photo without a label counts as "error" and is therefore discarded below.
    const std::string q = filas::Escena(entrada).calidad_exigida_o("error");
    const std::string blur = numero(entrada.value("blur_score", Json(0.0)));
    std::string linea = "  Photo: " + foto.filename().string();
    if (q == "blurry" || q == "too_dark" || q == "error") {
      tprint(linea + " → SKIPPED (" + q + ", blur=" + blur + ")");
      ++descartadas;
      // A discarded photo gets no row in this pass, only its console line and its place in the
      // count.
      continue;
    }
    const long long caras = entrada.value("face_count", 0LL);
    tprint(linea + " → " + q + " (blur=" + blur + (caras > 0 ? ", faces=" + std::to_string(caras) : "") + ")");
    const struct stat st = estado_de(foto);
    const std::string ruta = foto.string();
    Json f = Json::object();
    const filas::MetrajeEditable fila(f);
    fila.fijar_nombre(foto.filename().string());
    fila.fijar_ruta(ruta);
    fila.fijar_tipo(filas::kFoto);
    fila.fijar_analizada_en(ahora_iso_utc());
    fila.fijar_mtime(mtime(st));
    fila.fijar_camara_guardada(c.camera_id_map.contains(ruta) ? c.camera_id_map[ruta] : Json(filas::kCamaraSinNombre));
    // A photo's start is its file's modification time, with no camera offset applied.
    fila.fijar_inicio(mtime(st));
    fila.fijar_metadata(meta);
    fila.fijar_escenas(Json::array({entrada}));
    f["scene_count"] = 1;
    f["sello"] = sellos::fila(c.recetas, static_cast<long long>(st.st_size), {"lectura"});
    // Held until the end of the iteration, which is just this insertion; measuring the photo was
    // done without it.
    std::lock_guard lk(_save_state().cerrojo);
    c.fa()[ruta] = std::move(f);
  }
  if (descartadas > 0) tprint("  Discarded " + std::to_string(descartadas) + " blurry/dark photo(s)");
  // Runs even if every photo was discarded, and in a run without videos it is the only write of
  // the table in this phase.
  _flush_json(c.fa(), c.analysis_path);
}

}  // namespace ostrival
