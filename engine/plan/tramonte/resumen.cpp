// The console summary of a built plan, the "m:ss" form of seconds and the frame table of the
// analysis that the XML export reads instead of opening every video again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

#include "config/habilidad.h"
#include "filas/plan.h"
#include "herramientas/json.h"
#include "trimming/trimming.h"
#include "tramonte/tramonte.h"

namespace tramonte {

using herramientas::miembro;
using herramientas::volcar;

// Drops the fraction and has no hours field: 59.9 gives 0:59, 125.7 gives 2:05 and 3725 gives
// 62:05.
std::string format_duration(double seconds) {
  const long long t = static_cast<long long>(std::trunc(seconds));
  long long m = t / 60, s = t % 60;
  // The remainder of a negative number is negative in C++, so a minute is borrowed to keep the
  // seconds between 0 and 59: -5 becomes -1:55.
  if (s < 0) {
    s += 60;
    m -= 1;
  }
  char b[48];
  std::snprintf(b, sizeof b, "%lld:%02lld", m, s);
  return b;
}

// Maps a file's path to the pair [frame_count, fps]. A missing count is stored as null, so the
// file still has its entry and the pair keeps its two positions.
Json _info_archivos(const Json& footage_analysis) {
  Json r = Json::object();
  for (const auto& [ruta, fila] : footage_analysis.items()) {
    const Json& md = filas::Metraje(fila).metadata();
    const Json fc = md.is_object() && md.contains("frame_count") ? md["frame_count"] : Json();
    const Json fps = filas::Metraje(fila).fps_guardado();
    r[ruta] = Json::array({fc, fps});
  }
  return r;
}

namespace {

// Pads but does not cut, so a longer text pushes its column to the right. The width is in bytes,
// and an accented letter takes up more than one.
std::string izq(const std::string& s, std::size_t n) { return s.size() >= n ? s : s + std::string(n - s.size(), ' '); }
std::string rotulo(const std::string& s) { return izq(s, 15); }
// Gives strings without the quotes that the JSON dump would add; null comes out as a word.
std::string txt(const Json& v) { return v.is_string() ? v.get<std::string>() : volcar(v); }
// May return a reference to d itself. A temporary default therefore lasts only for the statement
// that prints it, and a result kept in a variable needs a named default such as vacio.
const Json& o_defecto(const Json& o, const char* k, const Json& d) {
  return o.is_object() && o.contains(k) && !o[k].is_null() ? o[k] : d;
}
double num(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }
std::string nombre_archivo(const std::string& p) { return fs::path(p).filename().string(); }

}  // namespace

// Gathers the whole text in a stream and writes it once at the end. Fields read with at are
// required, and a missing one throws before anything reaches the console; those read through
// o_defecto print their default instead.
void print_summary(const Json& plan) {
  const Json& md = filas::metadata_plan_exigida(plan);
  const Json vacio = Json::object();
  const Json& skill = o_defecto(plan, "skill", vacio);
  const Json& reglas = o_defecto(plan, "prioritization_rules", vacio);
  const Json cero = 0;
  std::ostringstream o;
  const std::string regla(60, '=');
  o << "\n" << regla << "\nCALDOVIA — EDIT PLAN SUMMARY\n" << regla << "\n";
  o << rotulo("Scoring:") << txt(md.at("scoring_model")) << "\n";
  o << rotulo("Source videos:") << txt(md.at("total_source_videos")) << "\n";
  o << rotulo("Source photos:") << txt(md.at("total_source_photos")) << "\n";
  // The scene count stands in when the plan's metadata has no total_clip_candidates.
  const Json& cand = md.contains("total_clip_candidates") ? md["total_clip_candidates"] : o_defecto(md, "total_source_scenes", cero);
  o << rotulo("Candidates:") << txt(cand) << " total → " << txt(o_defecto(md, "total_usable_candidates", cero)) << " usable, "
    << txt(o_defecto(md, "total_pre_filtered", cero)) << " pre-filtered\n";
  o << rotulo("Filters:") << "motion ≤ " << txt(o_defecto(reglas, "motion_score_reject", Json(trimming::MOTION_SCORE_REJECT)))
    << ", duration ≥ " << txt(o_defecto(skill, "min_clip_duration", Json(trimming::MIN_CLIP_DURATION))) << "s, score ≥ "
    << txt(o_defecto(skill, "min_score", Json(trimming::MIN_SCORE))) << "\n";
  o << rotulo("Max clip:") << txt(o_defecto(skill, "max_clip_duration", Json(config::MAX_CLIP_DURATION))) << "s (speech/ceremony up to "
    << txt(o_defecto(skill, "narrative_max_duration", Json(config::NARRATIVE_MAX_DURATION))) << "s)\n";
  o << rotulo("Selected:") << txt(md.at("total_selected_clips")) << " clips\n";
  char b[64];
  std::snprintf(b, sizeof b, "%.1f", num(md.at("estimated_total_duration_seconds")));
  o << rotulo("Duration:") << txt(md.at("estimated_total_duration_formatted")) << " (" << b << "s)\n";
  o << "\nSections:\n";
  // Holds pointers into plan, so sorting reorders the list and leaves the clips in their sections.
  std::vector<const Json*> clips;
  for (const Json& s : plan.at("sections")) {
    const filas::Seccion sec(s);
    o << "  [" << izq(txt(sec.seccion_exigida_guardada()), 12) << "] " << txt(sec.cuenta_clips_exigida_guardada()) << " clip(s), ~"
      << format_duration(num(sec.duracion_estimada_exigida_guardada()))
      << " (target: " << format_duration(num(sec.duracion_objetivo_exigida_guardada())) << ")\n";
    for (const Json& c : s.at("clips")) clips.push_back(&c);
  }
  // Highest score first, with ties in section order. A score that is not a number sorts as 0,
  // while a clip without the field throws.
  std::stable_sort(clips.begin(), clips.end(), [](const Json* a, const Json* b) { return num(a->at("score")) > num(b->at("score")); });
  o << "\nTop clips by score:\n";
  for (std::size_t i = 0; i < clips.size() && i < 7; ++i) {
    const Json& c = *clips[i];
    const Json& bd = o_defecto(c, "score_breakdown", vacio);
    const filas::Tramo t(c);
    o << "  [" << izq(txt(t.tipo_escena_exigido_guardado()), 12) << "] " << nombre_archivo(txt(t.video_exigido_guardado())) << " @ "
      << format_duration(num(t.entrada_exigida_guardada())) << "-" << format_duration(num(t.salida_exigida_guardada()))
      << " score=" << txt(c.at("score"))
      << "  (H=" << txt(o_defecto(bd, "hook", cero)) << " F=" << txt(o_defecto(bd, "flow", cero))
      << " V=" << txt(o_defecto(bd, "value", cero)) << " E=" << txt(o_defecto(bd, "engagement", cero)) << ")";
    const Json& fc = miembro(c, "face_count");
    if (herramientas::verdadero(fc)) o << " faces=" << txt(fc);
    // In the default rounding mode halves go to the even number, so 2.5 prints as 2 and 3.5 as 4.
    o << " motion=" << static_cast<long long>(std::nearbyint(num(o_defecto(c, "motion_score", cero))));
    const Json& segs = miembro(c, "segments");
    if (segs.is_array() && segs.size() > 1) o << " segs=" << segs.size();
    o << "\n";
    const std::string ex = txt(c.at("transcript_excerpt"));
    // The null test is needed because txt turns null into a non-empty word, which would be printed
    // as a quotation.
    if (!ex.empty() && !c.at("transcript_excerpt").is_null()) {
      // The first 70 characters, not bytes.
      std::size_t n = 0, k = 0;
      // The lead byte tells how long a UTF-8 character is: below 0x80 one byte, below 0xE0 two,
      // below 0xF0 three, else four. So an é, which starts with 0xC3, moves k by 2 and n by 1.
      while (k < ex.size() && n < 70) {
        const unsigned char ch = ex[k];
        k += ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
        ++n;
      }
      // A text cut in the middle of its last character can leave k past the end, hence the min.
      o << "    \"" << ex.substr(0, std::min(k, ex.size())) << "\"\n";
    }
    const Json& r = filas::Tramo(c).motivo_guardado();
    if (herramientas::verdadero(r)) o << "    reason: " << txt(r) << "\n";
  }
  const Json& log = filas::descartes(plan);
  if (log.is_array() && !log.empty()) {
    o << "\nDiscarded (" << log.size() << " total):\n";
    // A list instead of a map, to keep the order in which reasons first appear; the stable sort
    // below then leaves reasons with equal counts in that order.
    std::vector<std::pair<std::string, long long>> cuentas;
    for (const Json& d : log) {
      const std::string r = txt(filas::Tramo(d).motivo_exigido_guardado());
      auto it = std::find_if(cuentas.begin(), cuentas.end(), [&](const auto& p) { return p.first == r; });
      if (it == cuentas.end()) cuentas.emplace_back(r, 1); else ++it->second;
    }
    std::stable_sort(cuentas.begin(), cuentas.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [r, n] : cuentas) o << "  " << izq(r, 22) << " " << n << "\n";
  }
  std::cout << o.str() << std::flush;
}

}  // namespace tramonte
