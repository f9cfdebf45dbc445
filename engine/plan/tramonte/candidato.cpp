/*
 * Turns one scene of the pool into either a clip record or a discard record that says why it was
 * refused. The scene's fields are first read into one working struct, then it passes a quality,
 * motion and length filter, a score test, and a step that picks its cut points. That step has
 * separate paths for photos, long speech, short takes kept whole, drone movement and trimmed
 * highlights. A refusal at any stage ends the work with one discard and a null clip; a scene that
 * gets through returns an empty discard array with its clip. The steps run in a fixed order,
 * because the cut step decides the speech flag's input and fills the segments that the final
 * record takes over.
 */
#include "tramonte/candidato.h"

#include <algorithm>
#include <cmath>

#include "config/tablas.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "ostrival/calidad_destacados.h"
#include "tramonte/campos.h"
#include "tramonte/gates.h"
#include "tramonte/refine.h"
#include "tramonte/tramonte.h"
#include "trimming/trimming.h"

namespace tramonte {

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

// Times are rounded to three decimals as they enter a record, so the comparisons before that use
// the unrounded values.
double r3(double x) { return redondear(x, 3); }

// The first `n` characters of a UTF-8 text.
std::string utf8_prefijo(const std::string& s, std::size_t n) {
  std::size_t i = 0, k = 0;
  while (i < s.size() && k < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence, and a stray byte counts as one character so
    // the loop still advances. With "añb" and n = 2, i goes 0, 1, 3 and the result is the three
    // bytes of "añ".
    i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    ++k;
  }
  // A sequence truncated at the end of the text can push i past the size, hence the min.
  return s.substr(0, std::min(i, s.size()));
}

// The speech test of the run on a text of the scene.
bool prueba_habla(const ValoresCandidato& v, const std::string& video, const Json& escena, const std::string& texto) {
  const Ensamblado& e = *v.ens;
  // The callables of the assembly are optional: without a speech test no scene counts as speech,
  // and without txt the text is used as it came.
  if (!e.is_speech_scene) return false;
  const std::string t = e.txt ? e.txt(video, texto) : texto;
  // A file with no numeric voice value passes an empty optional, and one with no microphone entry
  // passes a null Json, so the test can tell "not measured" from a measured zero.
  std::optional<double> voz;
  const Json& fv = miembro(v.file_voice, video);
  if (fv.is_number()) voz = fv.get<double>();
  Json mic;
  if (const std::string* m = v.estado->con_mic.buscar(video)) mic = *m;
  return e.is_speech_scene(escena, t, voz, mic);
}

// The score is written as an explicit null, so the key exists even though these segments are not
// ranked.
Json seg(double a, double b, const char* razon) {
  Json s = Json::object();
  const filas::TramoEditable t(s);
  t.fijar_extremos(r3(a), r3(b));
  s["score"] = nullptr;
  t.fijar_motivo(razon);
  return s;
}

}  // namespace

// The first match wins: speech_reject for a narrative type on a file that is not demoted, then the
// base of the file's camera group, then mr_base. Unlike umbral_movimiento, it reads only the base
// tables and ignores motion_reject and motion_reject_grupo.
double lim_escena(const ValoresCandidato& v, const std::string& video, const std::string& tipo) {
  if (v.narrative_ex.count(tipo) && !v.demoted.count(video)) return v.speech_reject;
  auto g = v.cam_grupo.find(video);
  if (g != v.cam_grupo.end()) {
    auto b = v.motion_reject_base.find(g->second);
    if (b != v.motion_reject_base.end()) return b->second;
  }
  return v.mr_base;
}

namespace {

// One scene of the pool as the scorer reads it; the text of its range is asked once.
struct EscenaCandidata {
  // Keeps references to the run's values and to the item's video and scene, so both arguments must
  // outlive this object. The transcript is copied, with an empty object standing in for an absent
  // one.
  EscenaCandidata(const ValoresCandidato& v_, const Triple& item)
      : v(v_), video(item.video), scene(item.escena), transcript(item.transcript ? *item.transcript : Json::object()) {
    const filas::Escena e(scene);
    section_type = e.tipo().value_or("detail");
    is_demoted = v.demoted.count(video) != 0;
    // Depends on is_demoted, set just above: a demoted file loses the narrative treatment whatever
    // its scene type.
    is_narrative = v.narrative_ex.count(section_type) && !is_demoted;
    quality = e.calidad().value_or("good");
    motion = num(scene, "motion_score", 0.0);
    raw_dur = e.duracion().value_or(0);
    start_time = e.inicio().value_or(0);
    tiene_fin = e.fin().has_value();
    // Falls back on the raw length, not the default one. A video scene at 10 with neither end nor
    // duration gets end_raw 10 for the discard records, while fin_o(duration) gives 15 for the
    // cut.
    end_raw = tiene_fin ? *e.fin() : start_time + raw_dur;
    scene_index = e.indice().value_or(0);
    is_photo = verdadero(miembro(scene, "is_photo"));
    // Only the cut uses this default. raw_dur stays 0, so the length filter still sees a scene
    // without a duration as having none.
    duration = raw_dur != 0 ? raw_dur : (is_photo ? 4.0 : 5.0);
  }

  // Fills the cache on first use, which is why it is not const and why descarte_calidad takes a
  // mutable scene. Callers skip it for photos.
  const std::string& texto() {
    if (!texto_rango) texto_rango = get_transcript_for_time(transcript, start_time, filas::Escena(scene).fin().value_or(0));
    return *texto_rango;
  }
  // The scene's end, or its start plus `largo` when it has none.
  double fin_o(double largo) const { return tiene_fin ? *filas::Escena(scene).fin() : start_time + largo; }

  const ValoresCandidato& v;
  const std::string& video;
  const Json& scene;
  const Json transcript;
  std::string section_type, quality;
  bool is_demoted = false, is_narrative = false, tiene_fin = false, is_photo = false;
  double motion = 0, raw_dur = 0, start_time = 0, end_raw = 0, duration = 0;
  long long scene_index = 0;
  std::optional<std::string> texto_rango;
};

// Where the scene is cut from the source and its segments; `keep_full` for a long speech.
struct Delimitacion {
  double in_point = 0, out_point = 0;
  Json segments = Json::array();
  bool keep_full = false;
};

Json solo(Json d) {
  Json a = Json::array();
  a.push_back(std::move(d));
  return a;
}

// The motion threshold of the scene: speech_reject for a narrative one, else the camera group's,
// raised to the base threshold on files that carry speech.
double umbral_movimiento(const EscenaCandidata& s) {
  // A group without an entry in motion_reject_grupo keeps the general motion_reject, and one
  // without a base keeps mr_base. The max only ever raises the limit: a group threshold of 30 with
  // a base of 40 becomes 40 on a file in habla, and a threshold of 50 stays 50.
  const ValoresCandidato& v = s.v;
  if (s.is_narrative) return v.speech_reject;
  std::string grupo;
  bool con_grupo = false;
  if (auto g = v.cam_grupo.find(s.video); g != v.cam_grupo.end()) {
    grupo = g->second;
    con_grupo = true;
  }
  double thresh = v.motion_reject;
  if (con_grupo)
    if (auto it = v.motion_reject_grupo.find(grupo); it != v.motion_reject_grupo.end()) thresh = it->second;
  if (v.estado->habla.count(s.video)) {
    double base = v.mr_base;
    if (con_grupo)
      if (auto it = v.motion_reject_base.find(grupo); it != v.motion_reject_base.end()) base = it->second;
    thresh = std::max(thresh, base);
  }
  return thresh;
}

// The discard of a scene that fails the pre-filter: its quality, its motion or its length.
Json descarte_calidad(EscenaCandidata& s, double thresh, double minimo, bool movido) {
  const bool en_descarte = config::QUALITY_DISCARD().count(s.quality) != 0;
  Json d = Json::object();
  filas::TramoEditable(d).fijar_video(s.video);
  filas::TramoEditable(d).fijar_indice_escena(s.scene_index);
  filas::TramoEditable(d).fijar_seccion(s.section_type);
  filas::TramoEditable(d).fijar_motivo("quality_or_motion");
  filas::TramoEditable(d).fijar_extremos(r3(s.start_time), r3(s.end_raw));
  d["motion"] = redondear(s.motion, 1);
  filas::TramoEditable(d).fijar_calidad(s.quality);
  const Json& dur = filas::Escena(s.scene).duracion_guardada();
  filas::TramoEditable(d).fijar_duracion_guardada(dur.is_number() ? dur : Json(0));
  // Motion is given as the excess only when the quality alone would not have discarded the scene.
  // A scene both shaky and short reports its motion and not its length, since the duration branch
  // below requires !movido.
  if (movido && !en_descarte) d["exceso"] = _exceso("movimiento", s.motion, thresh, "mayor");
  if (s.quality == "blurry") {
    d["falla"] = _exceso("nitidez", num(s.scene, "blur_score", 0), ostrival::BLUR_THRESHOLD_REJECT, "menor");
  } else if (!movido && s.quality != "too_dark" && s.quality != "overexposed" && s.quality != "error" &&
             s.quality != "no_frames") {
    d["falla"] = _exceso("duracion", s.raw_dur, minimo, "menor");
  }
  // Only a scene refused for its length alone is scored, so the text lookup and the scoring are
  // not spent on the others.
  if (!movido && !en_descarte)
    d["score"] = s.v.ens->score_scene_quad(s.scene, s.is_photo ? std::string() : s.texto(), s.section_type).first;
  return d;
}

// A score under the minimum is kept for speech at the speech minimum.
bool exento_de_puntaje(const EscenaCandidata& s, double clip_score, const std::string& transcript_text) {
  // Called only for scores under min_score. With min_score 50 and min_score_habla 30, a speech
  // scene scoring 40 is kept and one scoring 20 is dropped. A confirmed file is exempt even when
  // demoted; the speech test comes last and runs only if the cheaper checks have not settled it.
  const ValoresCandidato& v = s.v;
  return clip_score >= v.min_score_habla &&
         (s.is_narrative || v.confirmed.count(s.video) ||
          (!s.is_demoted && !s.is_photo && prueba_habla(v, s.video, s.scene, transcript_text)));
}

Json descarte_puntaje(const EscenaCandidata& s, double clip_score) {
  Json d = Json::object();
  filas::TramoEditable(d).fijar_video(s.video);
  filas::TramoEditable(d).fijar_indice_escena(s.scene_index);
  filas::TramoEditable(d).fijar_seccion(s.section_type);
  filas::TramoEditable(d).fijar_motivo("low_score");
  d["score"] = clip_score;
  d["falla"] = _exceso("puntaje", clip_score, s.v.min_score, "menor");
  filas::TramoEditable(d).fijar_extremos(r3(s.start_time), r3(s.end_raw));
  d["motion"] = redondear(s.motion, 1);
  filas::TramoEditable(d).fijar_calidad(s.quality);
  const Json& dur = filas::Escena(s.scene).duracion_guardada();
  filas::TramoEditable(d).fijar_duracion_guardada(dur.is_number() ? dur : Json(0));
  return d;
}

// A long speech: from the scene's start to the end of the file's last scene.
void toda_la_habla(const EscenaCandidata& s, Delimitacion& t) {
  t.in_point = s.start_time;
  double fin_archivo = 0;
  const Json& escenas = filas::de_tabla(*s.v.footage_analysis, s.video).escenas();
  if (escenas.is_array())
    for (const Json& e : escenas) fin_archivo = std::max(fin_archivo, filas::Escena(e).fin().value_or(0));
  const double fin_escena = filas::Escena(s.scene).fin().value_or(0);
  // The file's end wins only when it lies beyond the scene's own end. A scene from 12 to 20 in a
  // file whose last scene ends at 95 is cut from 12 to 95; with no end known anywhere, the scene's
  // length or its default decides.
  t.out_point = fin_archivo > fin_escena ? fin_archivo : (s.tiene_fin ? fin_escena : t.in_point + s.duration);
  t.segments.push_back(seg(t.in_point, t.out_point, "full_speech"));
  // Read back from the segment so that the clip's limits carry the same rounding as the segment's.
  t.in_point = filas::Tramo(t.segments.front()).desde_exigido();
  t.out_point = filas::Tramo(t.segments.back()).hasta_exigido();
}

// A short take kept whole, unless its measured window fails (its discard in `discards`, false).
bool toma_entera(const EscenaCandidata& s, Delimitacion& t, Json& discards) {
  t.in_point = s.start_time;
  t.out_point = s.fin_o(s.duration);
  const quibrano::PerfilPtr p = s.v.ens->window_profile(s.video, t.in_point, t.out_point);
  // The profile pointer is handed over as it comes, and a result from the gate means refusal; its
  // reason and excess are copied into the discard.
  if (auto m = _gate_medida(*s.v.estado, p.get(), {false, s.video, false})) {
    Json d = Json::object();
    filas::TramoEditable(d).fijar_video(s.video);
    filas::TramoEditable(d).fijar_indice_escena(s.scene_index);
    filas::TramoEditable(d).fijar_seccion(s.section_type);
    filas::TramoEditable(d).fijar_motivo("ventana_mala");
    d["detail"] = m->razon;
    d["exceso"] = m->exceso;
    filas::TramoEditable(d).fijar_extremos(t.in_point, t.out_point);
    filas::TramoEditable(d).fijar_duracion(t.out_point - t.in_point);
    discards.push_back(std::move(d));
    return false;
  }
  Json g = seg(t.in_point, t.out_point, "toma corta entera");
  // Only takes marked in the pool carry this flag. A take kept whole because its file is short
  // arrives here too, but goes without it.
  if (verdadero(miembro(s.scene, "_toma_entera"))) g["entera"] = true;
  t.segments.push_back(std::move(g));
  return true;
}

// The drone's moving stretches of a camera that films nobody, else the trimmed highlights of
// the scene (its in and out points when it has none).
void tramos_de_la_escena(const EscenaCandidata& s, double minimo, const Json& tr, Delimitacion& t) {
  const ValoresCandidato& v = s.v;
  const Ensamblado& e = *v.ens;
  // Stays empty for files outside sin_gente, which sends them to the highlight trimming below; so
  // does a drone file in which no moving stretch is found.
  std::vector<quibrano::Tramo> drone;
  if (v.estado->sin_gente.count(s.video)) drone = _tramos_drone(s.video, s.scene, e);
  if (!drone.empty()) {
    for (const auto& [a, b] : drone) {
      Json g = Json::object();
      const filas::TramoEditable d(g);
      d.fijar_extremos(a, b);
      g["score"] = nullptr;
      d.fijar_motivo("movimiento del drone");
      d.fijar_dron();
      t.segments.push_back(std::move(g));
    }
    // The clip runs from the start of the first segment to the end of the last, so the stretches
    // must be in time order.
    t.in_point = filas::Tramo(t.segments.front()).desde_exigido();
    t.out_point = filas::Tramo(t.segments.back()).hasta_exigido();
    return;
  }
  const double raw_start = s.start_time;
  const double raw_end = s.fin_o(s.duration);
  const Json& mx = miembro(v.skill, "max_clip_duration");
  // A run whose skill gives no numeric maximum uses the trimming library's default.
  const double longest = mx.is_number() ? mx.get<double>() : trimming::DEFAULT_SKILL()["max_clip_duration"].get<double>();
  trimming::OpcionesSegmentos o;
  o.min_dur = minimo;
  o.max_seg_dur = longest;
  // A demoted file is trimmed as a plain detail, so its original type does not influence the
  // segments.
  o.scene_type = s.is_demoted ? std::string("detail") : filas::Escena(s.scene).tipo().value_or("");
  o.window_picker = selector(_window_picker(s.video, e));
  o.reacciones = miembro(miembro(*v.footage_analysis, s.video), "audio_events");
  t.segments = trimming::get_clip_segments(s.scene, raw_start, raw_end, o);
  if (!t.segments.empty()) {
    t.in_point = filas::Tramo(t.segments.front()).desde_exigido();
    t.out_point = filas::Tramo(t.segments.back()).hasta_exigido();
  } else {
    // With no highlights the clip still gets exactly one segment, so later steps find something to
    // cut. A null transcript is replaced by an empty object for this call.
    const auto [a, b] = trimming::compute_in_out_points(s.scene, tr.is_null() ? Json::object() : tr,
                                                        s.is_demoted ? "detail" : s.section_type, v.skill);
    t.in_point = a;
    t.out_point = b;
    t.segments.push_back(seg(a, b, "no_highlights_fallback"));
  }
}

// The scene's in and out points and segments; false when its window fails (the discard is in
// `discards`).
bool delimitar(const EscenaCandidata& s, double minimo, const std::string& transcript_text, Delimitacion& t,
               Json& discards) {
  const ValoresCandidato& v = s.v;
  // Photos leave before the speech and window checks, keeping the scene's own limits whatever
  // segments come back.
  if (s.is_photo) {
    t.in_point = s.start_time;
    t.out_point = s.tiene_fin ? *filas::Escena(s.scene).fin() : t.in_point + s.duration;
    trimming::OpcionesSegmentos o;
    o.min_dur = minimo;
    o.scene_type = filas::Escena(s.scene).tipo().value_or("");
    t.segments = trimming::get_clip_segments(s.scene, t.in_point, t.out_point, o);
    return true;
  }
  const Json& tr = miembro(*v.transcripts, s.video);
  const Json& segs_tr = miembro(tr, "segments");
  const bool sin_segmentos = !(segs_tr.is_array() && !segs_tr.empty());
  // A confirmed file is taken as long speech outright only when its transcript has no segments;
  // when it has some, the speech test on this scene's text must agree. Demoted files are never
  // long speech.
  const bool is_long_speech = s.is_narrative || (!s.is_demoted && ((v.confirmed.count(s.video) && sin_segmentos) ||
                                                                   prueba_habla(v, s.video, s.scene, transcript_text)));
  t.keep_full = is_long_speech;
  const double* fdur = v.estado->file_dur.buscar(s.video);
  const double file_dur = fdur ? *fdur : 0.0;

  // Speech is tested before the short take, so a marked take that is speech runs on to the file's
  // end and does not go through the window gate.
  if (is_long_speech) {
    toda_la_habla(s, t);
  } else if (verdadero(miembro(s.scene, "_toma_entera")) ||
             (file_dur != 0.0 && file_dur <= _min_dur_de(*v.estado, s.video, v.min_dur))) {
    return toma_entera(s, t, discards);
  } else {
    tramos_de_la_escena(s, minimo, tr, t);
  }
  return true;
}

// Whether the clip is speech: by the speech test when the transcription ran, else by its type,
// stillness, faces and length.
bool es_habla(const EscenaCandidata& s, bool keep_full, const std::string& transcript_text) {
  // With a transcription, a narrative scene can be kept in full and still not be flagged as
  // speech, if its file is not confirmed and its text fails the test. Without one, a scene of
  // motion 12 with one face and 60 seconds counts as speech unless it is dance or detail; at 30
  // seconds only the "speech" type does.
  const ValoresCandidato& v = s.v;
  if (s.is_photo || s.is_demoted) return false;
  if (v.transcription_ran)
    return (v.confirmed.count(s.video) && keep_full) || prueba_habla(v, s.video, s.scene, transcript_text);
  return s.section_type == "speech" || (s.section_type != "dance" && s.section_type != "detail" && s.motion < 20 &&
                                        num(s.scene, "face_count", 0) >= 1 && s.raw_dur >= 45);
}

// The 23-key clip record.
Json registro_clip(const EscenaCandidata& s, Delimitacion& t, double clip_score, const Json& breakdown,
                   const std::string& transcript_text, bool is_speech) {
  const Json& scene = s.scene;
  const Ensamblado& e = *s.v.ens;
  Json c = Json::object();
  filas::TramoEditable(c).fijar_video(s.video);
  filas::TramoEditable(c).fijar_indice_escena(s.scene_index);
  c["scene_start"] = r3(s.start_time);
  c["scene_end"] = r3(s.fin_o(s.duration));
  filas::TramoEditable(c).fijar_tipo_escena(s.section_type);
  c["is_photo"] = s.is_photo;
  filas::TramoEditable(c).fijar_recorrido(r3(t.in_point), r3(t.out_point), r3(t.out_point - t.in_point));
  // Moves the segments out, so t must not be read for them afterwards.
  c["segments"] = std::move(t.segments);
  filas::TramoEditable(c).fijar_motivo(e.build_clip_reason ? e.build_clip_reason(scene, breakdown, transcript_text) : std::string());
  c["score"] = clip_score;
  c["score_breakdown"] = breakdown;
  // The scene is const, so the key may be indexed only after miembro has shown that it exists with
  // the right type.
  c["blur_score"] = miembro(scene, "blur_score").is_number() ? scene["blur_score"] : Json(0);
  c["motion_score"] = redondear(s.motion, 1);
  c["face_count"] = static_cast<long long>(num(scene, "face_count", 0));
  filas::TramoEditable(c).fijar_calidad(s.quality);
  c["stable_segments"] = miembro(scene, "stable_segments").is_array() ? scene["stable_segments"] : Json::array();
  // Cut by characters and not by bytes, so an accented letter at the limit is not split.
  c["transcript_excerpt"] = utf8_prefijo(transcript_text, 120);
  const Json& giro = filas::Escena(scene).rotacion_guardada();
  filas::TramoEditable(c).fijar_rotacion(giro.is_number() ? giro : Json(0));
  c["clip_width"] = static_cast<long long>(num(scene, "clip_width", 1920));
  c["clip_height"] = static_cast<long long>(num(scene, "clip_height", 1080));
  c["is_speech"] = is_speech;
  return c;
}

}  // namespace

// The clip is null exactly when the first element holds a discard.
std::pair<Json, Json> _candidato(const ValoresCandidato& v, const Triple& item) {
  EscenaCandidata s(v, item);
  const double thresh = umbral_movimiento(s);

  // A dark speech counts as good.
  if (s.quality == "too_dark" && v.discurso_oscuro && !s.is_demoted &&
      (v.confirmed.count(s.video) || prueba_habla(v, s.video, s.scene, s.texto())))
    s.quality = "good";

  // Pre-filter.
  const double minimo = _ctx_min_dur(*v.estado, s.video, v.min_dur);
  // Both tests are strict: motion equal to the threshold and a length equal to the minimum pass.
  // The quality change above must come first, because the filter, the discard and the clip record
  // all read the quality it leaves.
  const bool movido = s.motion > thresh;
  const bool corto = s.raw_dur < minimo;
  if (_descarta_calidad(s.quality, movido || corto)) return {solo(descarte_calidad(s, thresh, minimo, movido)), Json()};

  const std::string transcript_text = s.is_photo ? std::string() : s.texto();
  const auto [clip_score, breakdown] = v.ens->score_scene_quad(s.scene, transcript_text, s.section_type);
  if (clip_score < v.min_score && !exento_de_puntaje(s, clip_score, transcript_text))
    return {solo(descarte_puntaje(s, clip_score)), Json()};

  Delimitacion t;
  Json discards = Json::array();
  if (!delimitar(s, minimo, transcript_text, t, discards)) return {discards, Json()};
  const bool is_speech = es_habla(s, t.keep_full, transcript_text);
  return {discards, registro_clip(s, t, clip_score, breakdown, transcript_text, is_speech)};
}

}  // namespace tramonte
