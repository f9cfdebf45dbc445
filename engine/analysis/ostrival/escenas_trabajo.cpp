/*
 * Measures one scene and turns the result into a JSON record. The boundary's fields are read
 * first, then the clip's series stored by phase 1 is fetched and handed to the frame measure. A
 * failed measure still yields a record, so one bad scene does not stop the others.
 */
#include "ostrival/escenas_trabajo.h"

#include "ostrival/calidad_escena.h"
#include "ostrival/escenas_video.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

namespace {

Json registro(const MedidaEscena& m) {
  return {{"blur_score", m.blur_score},           {filas::kCalidad, m.quality},
          {"motion_score", m.motion_score},       {"face_count", m.face_count},
          {"stable_segments", m.stable_segments}, {"highlight_regions", m.highlight_regions}};
}

}  // namespace

Json registro_muy_corta() {
  MedidaEscena m;
  m.quality = "too_short";
  return registro(m);
}

std::tuple<std::string, long long, Json> analyze_one_scene(const std::string& vp_str, const Json& escena,
                                                           const Json& audio_events, const Destacados& destacados) {
  const double start_sec = escena.at("start_sec").get<double>();
  const double end_sec = escena.at("end_sec").get<double>();
  const double duration = filas::Escena(escena).duracion_exigida();
  const long long scene_index = filas::Escena(escena).indice_exigido();
  // Checked after the required fields, so an incomplete boundary throws even when short. A scene
  // of exactly 0.5 s is measured.
  if (duration < DURACION_MINIMA_ESCENA) return {vp_str, scene_index, registro_muy_corta()};

  Json serie_hl = Json::array();
  MedidaEscena m;
  // Holding the shared pointer keeps the series alive while `o.serie` points into it, even if
  // another thread forgets it meanwhile.
  const std::shared_ptr<const SerieCalidad> serie = serie_de(vp_str);
  try {
    OpcionesEscena o;
    o.audio_events = audio_events;
    o.serie = serie.get();
    o.serie_hl = &serie_hl;
    o.destacados = destacados;
    m = analyze_scene_frames(vp_str, start_sec, end_sec, o);
  } catch (const std::exception&) {
    // An interruption must leave here instead of being recorded as a failed measure.
    plataforma::relanzar_interrupcion();
    m = MedidaEscena{};
  }
  Json r = registro(m);
  if (!m.highlight_regions.empty() && !serie_hl.empty()) r["highlight_series"] = serie_hl;
  return {vp_str, scene_index, r};
}

}  // namespace ostrival
