#include "tramonte/candidato.h"

#include <algorithm>
#include <cmath>

#include "config/tablas.h"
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

double r3(double x) { return redondear(x, 3); }

// The first `n` characters of a UTF-8 text.
std::string utf8_prefijo(const std::string& s, std::size_t n) {
  std::size_t i = 0, k = 0;
  while (i < s.size() && k < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    ++k;
  }
  return s.substr(0, std::min(i, s.size()));
}

// The speech test of the run on a text of the scene.
bool prueba_habla(const ValoresCandidato& v, const std::string& video, const Json& escena, const std::string& texto) {
  const Ensamblado& e = *v.ens;
  if (!e.is_speech_scene) return false;
  const std::string t = e.txt ? e.txt(video, texto) : texto;
  std::optional<double> voz;
  const Json& fv = miembro(v.file_voice, video);
  if (fv.is_number()) voz = fv.get<double>();
  Json mic;
  if (const std::string* m = v.estado->con_mic.buscar(video)) mic = *m;
  return e.is_speech_scene(escena, t, voz, mic);
}

Json seg(double a, double b, const char* razon) {
  return Json{{"start", r3(a)}, {"end", r3(b)}, {"score", nullptr}, {"reason", razon}};
}

}  // namespace

double lim_escena(const ValoresCandidato& v, const std::string& video, const std::string& tipo) {
  if (v.narrative_ex.count(tipo) && !v.demoted.count(video)) return v.speech_reject;
  auto g = v.cam_grupo.find(video);
  if (g != v.cam_grupo.end()) {
    auto b = v.motion_reject_base.find(g->second);
    if (b != v.motion_reject_base.end()) return b->second;
  }
  return v.mr_base;
}

std::pair<Json, Json> _candidato(const ValoresCandidato& v, const Triple& item) {
  const std::string& video = item.video;
  const Json& scene = item.escena;
  const Json& transcript = item.transcript ? *item.transcript : Json::object();
  const EstadoCorrida& st = *v.estado;
  Json discards = Json::array();

  const std::string section_type = txt_de(scene, "scene_type", "detail");
  const bool is_demoted = v.demoted.count(video) != 0;
  const bool is_narrative = v.narrative_ex.count(section_type) && !is_demoted;
  std::string quality = txt_de(scene, "quality", "good");
  const double motion = num(scene, "motion_score", 0.0);
  const double raw_dur = num(scene, "duration", 0);
  const double start_time = num(scene, "start_time", 0);
  const bool tiene_fin = miembro(scene, "end_time").is_number();
  const double end_raw = tiene_fin ? scene["end_time"].get<double>() : start_time + raw_dur;
  const long long scene_index = static_cast<long long>(num(scene, "scene_index", 0));
  const bool is_photo = verdadero(miembro(scene, "is_photo"));

  // Motion threshold.
  double thresh;
  std::string grupo;
  bool con_grupo = false;
  if (auto g = v.cam_grupo.find(video); g != v.cam_grupo.end()) {
    grupo = g->second;
    con_grupo = true;
  }
  if (is_narrative) {
    thresh = v.speech_reject;
  } else {
    thresh = v.motion_reject;
    if (con_grupo)
      if (auto it = v.motion_reject_grupo.find(grupo); it != v.motion_reject_grupo.end()) thresh = it->second;
    if (st.habla.count(video)) {
      double base = v.mr_base;
      if (con_grupo)
        if (auto it = v.motion_reject_base.find(grupo); it != v.motion_reject_base.end()) base = it->second;
      thresh = std::max(thresh, base);
    }
  }

  // The text of the scene's range, asked once.
  std::optional<std::string> texto_rango;
  auto texto = [&]() -> const std::string& {
    if (!texto_rango) texto_rango = get_transcript_for_time(transcript, start_time, num(scene, "end_time", 0));
    return *texto_rango;
  };

  // A dark speech counts as good.
  if (quality == "too_dark" && v.discurso_oscuro && !is_demoted &&
      (v.confirmed.count(video) || prueba_habla(v, video, scene, texto())))
    quality = "good";

  // Pre-filter.
  const double minimo = _ctx_min_dur(st, video, v.min_dur);
  const bool movido = motion > thresh;
  const bool corto = raw_dur < minimo;
  if (_descarta_calidad(quality, movido || corto)) {
    const bool en_descarte = config::QUALITY_DISCARD().count(quality) != 0;
    Json d = Json::object();
    d["video_file"] = video;
    d["scene_index"] = scene_index;
    d["section"] = section_type;
    d["reason"] = "quality_or_motion";
    d["start"] = r3(start_time);
    d["end"] = r3(end_raw);
    d["motion"] = redondear(motion, 1);
    d["quality"] = quality;
    d["duration"] = miembro(scene, "duration").is_number() ? scene["duration"] : Json(0);
    if (movido && !en_descarte) d["exceso"] = _exceso("movimiento", motion, thresh, "mayor");
    if (quality == "blurry") {
      d["falla"] = _exceso("nitidez", num(scene, "blur_score", 0), ostrival::BLUR_THRESHOLD_REJECT, "menor");
    } else if (!movido && quality != "too_dark" && quality != "overexposed" && quality != "error" && quality != "no_frames") {
      d["falla"] = _exceso("duracion", raw_dur, minimo, "menor");
    }
    if (!movido && !en_descarte)
      d["score"] = v.ens->score_scene_quad(scene, is_photo ? std::string() : texto(), section_type).first;
    discards.push_back(std::move(d));
    return {discards, Json()};
  }

  const std::string transcript_text = is_photo ? std::string() : texto();
  const auto [clip_score, breakdown] = v.ens->score_scene_quad(scene, transcript_text, section_type);

  if (clip_score < v.min_score) {
    const bool exento =
        clip_score >= v.min_score_habla &&
        (is_narrative || v.confirmed.count(video) || (!is_demoted && !is_photo && prueba_habla(v, video, scene, transcript_text)));
    if (!exento) {
      Json d = Json::object();
      d["video_file"] = video;
      d["scene_index"] = scene_index;
      d["section"] = section_type;
      d["reason"] = "low_score";
      d["score"] = clip_score;
      d["falla"] = _exceso("puntaje", clip_score, v.min_score, "menor");
      d["start"] = r3(start_time);
      d["end"] = r3(end_raw);
      d["motion"] = redondear(motion, 1);
      d["quality"] = quality;
      d["duration"] = miembro(scene, "duration").is_number() ? scene["duration"] : Json(0);
      discards.push_back(std::move(d));
      return {discards, Json()};
    }
  }

  const double duration = raw_dur != 0 ? raw_dur : (is_photo ? 4.0 : 5.0);
  double in_point = 0, out_point = 0;
  Json segments = Json::array();
  bool keep_full = false;
  const Ensamblado& e = *v.ens;

  auto ventana_mala = [&](const Motivo& m, double a, double b) {
    Json d = Json::object();
    d["video_file"] = video;
    d["scene_index"] = scene_index;
    d["section"] = section_type;
    d["reason"] = "ventana_mala";
    d["detail"] = m.razon;
    d["exceso"] = m.exceso;
    d["start"] = a;
    d["end"] = b;
    d["duration"] = b - a;
    discards.push_back(std::move(d));
  };

  if (is_photo) {
    in_point = start_time;
    out_point = tiene_fin ? scene["end_time"].get<double>() : in_point + duration;
    trimming::OpcionesSegmentos o;
    o.min_dur = minimo;
    o.scene_type = txt_de(scene, "scene_type", "");
    segments = trimming::get_clip_segments(scene, in_point, out_point, o);
  } else {
    const Json& tr = miembro(*v.transcripts, video);
    const Json& segs_tr = miembro(tr, "segments");
    const bool sin_segmentos = !(segs_tr.is_array() && !segs_tr.empty());
    const bool is_long_speech =
        is_narrative || (!is_demoted && ((v.confirmed.count(video) && sin_segmentos) || prueba_habla(v, video, scene, transcript_text)));
    keep_full = is_long_speech;
    const double* fdur = st.file_dur.buscar(video);
    const double file_dur = fdur ? *fdur : 0.0;

    if (is_long_speech) {
      in_point = start_time;
      double fin_archivo = 0;
      const Json& escenas = miembro(miembro(*v.footage_analysis, video), "scenes");
      if (escenas.is_array())
        for (const Json& s : escenas) fin_archivo = std::max(fin_archivo, num(s, "end_time", 0));
      const double fin_escena = num(scene, "end_time", 0);
      out_point = fin_archivo > fin_escena ? fin_archivo : (tiene_fin ? fin_escena : in_point + duration);
      segments.push_back(seg(in_point, out_point, "full_speech"));
      in_point = segments.front()["start"].get<double>();
      out_point = segments.back()["end"].get<double>();
    } else if (verdadero(miembro(scene, "_toma_entera")) || (file_dur != 0.0 && file_dur <= _min_dur_de(st, video, v.min_dur))) {
      in_point = start_time;
      out_point = tiene_fin ? scene["end_time"].get<double>() : in_point + duration;
      const quibrano::PerfilPtr p = e.window_profile(video, in_point, out_point);
      if (auto m = _gate_medida(st, p.get(), {false, video, false})) {
        ventana_mala(*m, in_point, out_point);
        return {discards, Json()};
      }
      Json s = seg(in_point, out_point, "toma corta entera");
      if (verdadero(miembro(scene, "_toma_entera"))) s["entera"] = true;
      segments.push_back(std::move(s));
    } else {
      std::vector<quibrano::Tramo> drone;
      if (st.sin_gente.count(video)) drone = _tramos_drone(video, scene, e);
      if (!drone.empty()) {
        for (const auto& [a, b] : drone)
          segments.push_back(Json{{"start", a}, {"end", b}, {"score", nullptr}, {"reason", "movimiento del drone"}, {"drone", true}});
        in_point = segments.front()["start"].get<double>();
        out_point = segments.back()["end"].get<double>();
      } else {
        const double raw_start = start_time;
        const double raw_end = tiene_fin ? scene["end_time"].get<double>() : raw_start + duration;
        const Json& mx = miembro(v.skill, "max_clip_duration");
        const double longest = mx.is_number() ? mx.get<double>() : trimming::DEFAULT_SKILL()["max_clip_duration"].get<double>();
        trimming::OpcionesSegmentos o;
        o.min_dur = minimo;
        o.max_seg_dur = longest;
        o.scene_type = is_demoted ? std::string("detail") : txt_de(scene, "scene_type", "");
        o.window_picker = selector(_window_picker(video, e));
        o.reacciones = miembro(miembro(*v.footage_analysis, video), "audio_events");
        segments = trimming::get_clip_segments(scene, raw_start, raw_end, o);
        if (!segments.empty()) {
          in_point = segments.front()["start"].get<double>();
          out_point = segments.back()["end"].get<double>();
        } else {
          const auto [a, b] = trimming::compute_in_out_points(scene, tr.is_null() ? Json::object() : tr,
                                                              is_demoted ? "detail" : section_type, v.skill);
          in_point = a;
          out_point = b;
          segments.push_back(seg(a, b, "no_highlights_fallback"));
        }
      }
    }
  }

  // is_speech.
  bool is_speech;
  if (is_photo || is_demoted) is_speech = false;
  else if (v.transcription_ran) is_speech = (v.confirmed.count(video) && keep_full) || prueba_habla(v, video, scene, transcript_text);
  else
    is_speech = section_type == "speech" ||
                (section_type != "dance" && section_type != "detail" && motion < 20 && num(scene, "face_count", 0) >= 1 &&
                 raw_dur >= 45);

  Json c = Json::object();
  c["video_file"] = video;
  c["scene_index"] = scene_index;
  c["scene_start"] = r3(start_time);
  c["scene_end"] = r3(tiene_fin ? scene["end_time"].get<double>() : start_time + duration);
  c["scene_type"] = section_type;
  c["is_photo"] = is_photo;
  c["in_point"] = r3(in_point);
  c["out_point"] = r3(out_point);
  c["estimated_duration"] = r3(out_point - in_point);
  c["segments"] = std::move(segments);
  c["reason"] = e.build_clip_reason ? e.build_clip_reason(scene, breakdown, transcript_text) : std::string();
  c["score"] = clip_score;
  c["score_breakdown"] = breakdown;
  c["blur_score"] = miembro(scene, "blur_score").is_number() ? scene["blur_score"] : Json(0);
  c["motion_score"] = redondear(motion, 1);
  c["face_count"] = static_cast<long long>(num(scene, "face_count", 0));
  c["quality"] = quality;
  c["stable_segments"] = miembro(scene, "stable_segments").is_array() ? scene["stable_segments"] : Json::array();
  c["transcript_excerpt"] = utf8_prefijo(transcript_text, 120);
  c["video_rotation"] = miembro(scene, "video_rotation").is_number() ? scene["video_rotation"] : Json(0);
  c["clip_width"] = static_cast<long long>(num(scene, "clip_width", 1920));
  c["clip_height"] = static_cast<long long>(num(scene, "clip_height", 1080));
  c["is_speech"] = is_speech;
  return {discards, c};
}

}  // namespace tramonte
