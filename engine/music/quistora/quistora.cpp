/*
 * Turns the music clips of a story plan into a few measures and adds a Spanish fail text for a
 * measure outside its limit; a plan with no such text passes. evaluate drops the speech clips,
 * loads the clip profiles and song analyses, hands them to the measuring functions and compares
 * the results. Absent profiles or analyses leave a measure empty or at zero, while an absent
 * required plan field throws. check prints the verdict and maps it to 0 or 1, and programa turns
 * exceptions into 2. Handlers that absorb an exception call relanzar_interrupcion first, so a
 * pause or stop can still reach main.
 */
#include "quistora/quistora.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>

#include "brelondo/brelondo.h"
#include "config/tablas.h"
#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "holvendra/holvendra.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"
#include "quibrano/perfil_clip.h"
#include "trivasco/trivasco.h"

namespace quistora {

using herramientas::fijo;
using herramientas::miembro;
using herramientas::numero;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

const char* const kSinMusica = "sin clips musicales";

double num(const Json& o, const char* clave) { return o.at(clave).get<double>(); }

// "37.5%" as "38%": the share times 100, no places, ties to even.
std::string por_ciento(double x) { return fijo(x * 100.0, 0) + "%"; }

// Order is kept, so two music clips split by a speech clip become neighbours here. _on_beat_pct
// therefore works on the full timeline, where positions still add up.
Json clips_musicales(const Json& timeline) {
  Json r = Json::array();
  for (const auto& c : timeline)
    if (!verdadero(miembro(c, "is_speech"))) r.push_back(c);
  return r;
}

// A string comes back without quotes; other values come back as their JSON text, so 7 gives "7"
// and null gives "null".
std::string texto(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Profiles are optional: no file, broken JSON or a "profiles" that is no object all give an empty
// object, in which _profile_for finds nothing.
Json perfiles_de(const fs::path& folder) {
  const fs::path p = folder / "clip_profiles.json";
  std::error_code ec;
  if (!fs::exists(p, ec)) return Json::object();
  try {
    const Json d = herramientas::leer_json(p);
    const Json& perfiles = miembro(d, "profiles");
    // Copied out, because perfiles refers into d, which ends with this block.
    return perfiles.is_object() ? perfiles : Json::object();
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return Json::object();
  }
}

Analisis analisis_de(const Json& plan) {
  Analisis r;
  const Json& songs = miembro(miembro(plan, "music"), "songs");
  if (!songs.is_array()) return r;
  for (const auto& s : songs) {
    // Read outside the try: a song without "file" is a broken plan and ends the evaluation, while
    // a track that fails to analyse is just left out of the map.
    const std::string file = s.at("file").get<std::string>();
    // Several segments of one song share a single analysis.
    if (r.count(file)) continue;
    try {
      r.emplace(file, brelondo::analyze_track(file));
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
    }
  }
  return r;
}

}  // namespace

std::vector<double> _grid(const Json& analysis) {
  std::vector<double> beats;
  const Json& b = miembro(analysis, "beats");
  if (b.is_array())
    for (const auto& x : b) beats.push_back(x.get<double>());
  // Midpoints are taken between list neighbours, so the beats must be in order first; the second
  // sort then slots the midpoints in. Beats 0, 1, 2 give 0, 0.5, 1, 1.5, 2.
  std::sort(beats.begin(), beats.end());
  std::vector<double> g = beats;
  // Written as i + 1 < size because size - 1 would wrap around on an empty list.
  for (std::size_t i = 0; i + 1 < beats.size(); ++i) g.push_back((beats[i] + beats[i + 1]) / 2.0);
  std::sort(g.begin(), g.end());
  return g;
}

std::optional<double> _on_beat_pct(const Json& plan, const Analisis& analyses) {
  const Json& timeline = filas::linea_exigida(plan);
  const Json& songs = miembro(miembro(plan, "music"), "songs");
  long long medidos = 0, en_beat = 0;
  double pos = 0.0;
  for (std::size_t i = 0; i + 1 < timeline.size(); ++i) {
    // Added before any skip, so speech clips and unmeasured cuts still move the position of the
    // cuts after them. The last clip has no cut after it and is not visited.
    pos += filas::Tramo(timeline[i]).duracion_exigida();
    if (verdadero(miembro(timeline[i], "is_speech")) || verdadero(miembro(timeline[i + 1], "is_speech"))) continue;
    if (!songs.is_array()) continue;
    const Json* seg = nullptr;
    // Both bounds are strict: a cut exactly where a song starts or ends belongs to no song. Where
    // segments overlap, the first one listed wins.
    for (const auto& s : songs)
      if (num(s, "timeline_start") < pos && num(s, "timeline_end") > pos) {
        seg = &s;
        break;
      }
    if (!seg) continue;
    const auto a = analyses.find(seg->at("file").get<std::string>());
    // A song without an analysis leaves its cuts unmeasured; they do not count as off the beat.
    if (a == analyses.end()) continue;
    const std::vector<double> g = _grid(a->second);
    if (g.empty()) continue;
    // Timeline seconds become song seconds. With song_in 0.25 and timeline_start 0, a cut at 3.0
    // falls at 3.25 in the song, 0.25 from the grid points 3.0 and 3.5, so it is off the beat.
    const double t = num(*seg, "song_in") + (pos - num(*seg, "timeline_start"));
    ++medidos;
    double d = std::numeric_limits<double>::infinity();
    for (const double p : g) d = std::min(d, std::abs(t - p));
    if (d <= ON_BEAT_TOL) ++en_beat;
  }
  // Also keeps the division below from having a zero divisor.
  if (medidos == 0) return std::nullopt;
  return redondear(static_cast<double>(en_beat) / static_cast<double>(medidos), 3);
}

// Counts pairs, not clips: three uses of the same range give 3. Ranges 0-3 and 3-6 overlap by 0
// and do not count; 0-3 and 2.5-5 overlap by 0.5 and do.
long long _repeats(const Json& music_clips) {
  std::map<std::string, std::vector<std::pair<double, double>>> por_video;
  for (const auto& c : music_clips)
    por_video[texto(filas::Tramo(c).video_exigido_guardado())].emplace_back(filas::Tramo(c).desde_exigido(), filas::Tramo(c).hasta_exigido());
  long long n = 0;
  for (const auto& [_, tramos] : por_video)
    for (std::size_t i = 0; i < tramos.size(); ++i)
      for (std::size_t j = i + 1; j < tramos.size(); ++j)
        if (std::min(tramos[i].second, tramos[j].second) - std::max(tramos[i].first, tramos[j].first) > 0.1) ++n;
  return n;
}

// The result points into `profiles`, so that object must outlive it unchanged; nullptr means no
// profile covers the clip.
const Json* _profile_for(const Json& c, const Json& profiles) {
  const std::string video = texto(filas::Tramo(c).video_exigido_guardado());
  const double start = filas::Tramo(c).desde_exigido(), end = filas::Tramo(c).hasta_exigido();
  const std::string clave = quibrano::clave_clip(video, start, end);
  if (profiles.contains(clave)) return &profiles.at(clave);
  for (const auto& [_, p] : profiles.items()) {
    const filas::Tramo t(p);
    const Json& v = t.video_guardado();
    if (v.is_null() || texto(v) != video) continue;
    // The fallbacks make a record without a start or an end fail the range test below, instead of
    // appearing to cover the clip.
    const double ps = t.desde().value_or(1e9), pe = t.hasta().value_or(-1.0);
    // The 0.01 s slack absorbs rounding in stored times: a profile of 0-3 still holds a clip of
    // 0-3.005.
    if (ps <= start + 0.01 && pe >= end - 0.01) return &p;
  }
  return nullptr;
}

long long _window_violations(const Json& music_clips, const Json& profiles) {
  const double max_zoom = config::CLIPINT().at("max_zoom_rate").get<double>();
  const double max_shake = config::CLIPINT().at("max_shake").get<double>();
  long long n = 0;
  for (const auto& c : music_clips) {
    const Json* p = _profile_for(c, profiles);
    if (!p || p->empty()) continue;
    // Without a step the samples cannot be placed in time, so the clip adds nothing to the count;
    // the same goes for one with no profile or no zoom curve.
    const double step = numero(miembro(*p, "sample_step")).value_or(0.0);
    if (step == 0.0) continue;
    const Json& zoom = miembro(*p, "zoom");
    const Json& shake = miembro(*p, "shake_curve");
    if (!zoom.is_array()) continue;
    const std::size_t n_shake = shake.is_array() ? shake.size() : 0;
    const double start = filas::Tramo(c).desde_exigido(), end = filas::Tramo(c).hasta_exigido();
    for (std::size_t k = 0; k < zoom.size(); ++k) {
      // Sample k sits in the middle of its step, counted from the profile's start and not the
      // clip's, since a profile may span more than the clip. Start 3, step 0.5, k = 1 gives 3.75.
      const double t = filas::Tramo(*p).desde_exigido() + (static_cast<double>(k) + 0.5) * step;
      if (t < start || t > end) continue;
      // The shake curve may be shorter than the zoom curve or absent, hence the index test. One
      // sample over a limit settles the clip, so a clip counts once.
      if (zoom[k].get<double>() > max_zoom || (k < n_shake && shake[k].get<double>() > max_shake)) {
        ++n;
        break;
      }
    }
  }
  return n;
}

std::optional<double> _max_adjacent_sim(const Json& music_clips, const Json& profiles) {
  std::optional<double> mejor;
  for (std::size_t i = 0; i + 1 < music_clips.size(); ++i) {
    const Json* a = _profile_for(music_clips[i], profiles);
    const Json* b = _profile_for(music_clips[i + 1], profiles);
    if (!a || !b) continue;
    const Json& ea = miembro(*a, "embedding");
    const Json& eb = miembro(*b, "embedding");
    if (!ea.is_array() || !eb.is_array() || ea.empty() || eb.empty()) continue;
    const double s = holvendra::emb_sim(ea, eb);
    if (!mejor || s > *mejor) mejor = s;
  }
  // Rounded only after the maximum is found; evaluate then compares this rounded value, so 0.9304
  // passes a limit of 0.93.
  if (mejor) mejor = redondear(*mejor, 3);
  return mejor;
}

Json evaluate(const Json& plan, const fs::path& folder, const std::optional<fs::path>& plantilla) {
  const Json musicales = clips_musicales(filas::linea_exigida(plan));
  // Leaves before profiles, songs or template are read, and keeps the median and the short share
  // from working on an empty list. This verdict has just three keys.
  if (musicales.empty())
    return {{"pass", false}, {"fails", Json::array({kSinMusica})}, {"summary", kSinMusica}};
  const Json perfiles = perfiles_de(folder);
  const Analisis analisis = analisis_de(plan);

  std::vector<double> durs;
  for (const auto& c : musicales) durs.push_back(filas::Tramo(c).duracion_exigida());
  const double mediana = herramientas::mediana(durs);
  const double cortos = static_cast<double>(std::count_if(durs.begin(), durs.end(), [](double d) { return d < 2.0; })) /
                        static_cast<double>(durs.size());
  const auto beat = _on_beat_pct(plan, analisis);
  const long long repes = _repeats(musicales);
  Json limpios = Json::array(), cobertura = Json::array();
  // Clips marked coverage_fallback are measured apart: their violations reach fallback_dirty and
  // the summary but never add a fail.
  for (const auto& c : musicales) (verdadero(miembro(c, "coverage_fallback")) ? cobertura : limpios).push_back(c);
  const long long zoom = _window_violations(limpios, perfiles);
  const long long sucios = _window_violations(cobertura, perfiles);
  const auto adyacencia = _max_adjacent_sim(musicales, perfiles);

  const Json tpl = holvendra::load_template(plantilla);
  if (!tpl.contains("variety")) throw std::runtime_error("style_template.json sin 'variety'");
  const Json& variety = tpl.at("variety");
  // Kept as JSON so that the fail text can show the limit as the template has it, 0 or 0.0; 0.85
  // stands in when the key is absent.
  const Json limite = variety.contains("max_adjacent_sim") ? variety.at("max_adjacent_sim") : Json(0.85);
  // A stretched plan is allowed longer shots: the median may reach 3.0 and the short-shot rule is
  // off. Lengths 1.0, 2.8, 2.8 fail both rules unstretched and pass both stretched.
  const bool estirado = verdadero(miembro(miembro(plan, "report"), "stretched_blocks"));
  const double tope = estirado ? 3.0 : 2.5;

  Json fails = Json::array();
  // The unrounded median is tested, and both bounds are inclusive. The order of these checks is
  // the order of the texts in "fails".
  if (mediana < 0.8 || mediana > tope)
    fails.push_back("mediana " + fijo(mediana, 2) + "s fuera de [0.8, " + fijo(tope, 1) + "]");
  if (cortos < 0.5 && !estirado) fails.push_back("solo " + por_ciento(cortos) + " de planos <2s (mínimo 50%)");
  if (beat && *beat < ON_BEAT_MIN) fails.push_back("solo " + por_ciento(*beat) + " de cortes en beat (objetivo ≥90%)");
  if (repes != 0) fails.push_back(std::to_string(repes) + " repetición(es) de material");
  if (zoom != 0) fails.push_back(std::to_string(zoom) + " plano(s) con zoom/temblor en la ventana elegida");
  if (adyacencia && *adyacencia > limite.get<double>())
    fails.push_back("adyacencia máx " + fijo(*adyacencia, 2) + " > " + herramientas::volcar(limite));
  // A plan that leaves most of its beat slots empty no longer stands for the cut.
  if (const auto corto = trivasco::plan_corto(plan)) fails.push_back(*corto);

  // Measures that could not be taken are written as null, so the set of keys stays the same for
  // plans with music.
  Json r = {{"pass", fails.empty()},
            {"fails", fails},
            {"median_dur", redondear(mediana, 2)},
            {"pct_short", redondear(cortos, 2)},
            {"on_beat_pct", beat ? Json(*beat) : Json()},
            {"repeats", repes},
            {"zoom_violations", zoom},
            {"fallback_dirty", sucios},
            {"max_adjacent_sim", adyacencia ? Json(*adyacencia) : Json()}};
  std::string resumen = std::to_string(musicales.size()) + " planos · mediana " + fijo(mediana, 2) + "s · " +
                        (beat ? por_ciento(*beat) + " en beat" : std::string("beat s/d")) + " · " +
                        std::to_string(repes) + " repes · " + std::to_string(zoom) + " zoom";
  if (sucios != 0) resumen += " · ⚠ " + std::to_string(sucios) + " de cobertura mínima con material flojo";
  r["summary"] = resumen;
  return r;
}

int check(const fs::path& plan_path, const std::optional<fs::path>& data_folder) {
  const Json plan = herramientas::leer_json(plan_path);
  // An empty folder argument counts as none. A plan given by bare file name has an empty parent
  // path, which becomes "." so that profiles are sought in the current folder.
  const fs::path carpeta = data_folder && !data_folder->empty() ? *data_folder : plan_path.parent_path();
  const Json v = evaluate(plan, carpeta.empty() ? fs::path(".") : carpeta);
  std::cout << texto(v.at("summary")) << "\n";
  const Json& blocks = miembro(miembro(plan, "report"), "blocks");
  if (blocks.is_array())
    for (const auto& b : blocks) {
      // The slots the check measures the block by: those of the plan whose shots it kept.
      const auto [llenos, planeados] = trivasco::slots_of_block(b);
      // A block lacking one of these required keys throws here, after the summary is already
      // printed; programa then reports the error with status 2.
      std::cout << "  " << texto(b.at("slot")) << ": " << llenos << "/" << planeados << " · " << b.at("discarded").size()
                << " descartes · " << plataforma::primeros_caracteres(texto(b.at("song")), 50) << "\n";
    }
  const bool pasa = herramientas::es_verdad(v.at("pass"));
  if (pasa) {
    std::cout << "PASS\n";
  } else {
    std::string linea = "FAIL: ";
    bool primero = true;
    for (const auto& f : v.at("fails")) {
      linea += (primero ? "" : "; ") + texto(f);
      primero = false;
    }
    std::cout << linea << "\n";
  }
  std::cout.flush();
  return pasa ? 0 : 1;
}

// Status 2 keeps a bad command line or an error apart from 1, a plan that was checked and failed.
int programa(int argc, char** argv) {
  constexpr const char* kUso = "uso: quistora <story_plan.json> [carpeta_de_datos]\n";
  if (argc < 2) {
    std::cerr << kUso;
    return 2;
  }
  const std::string primero = argv[1];
  if (primero == "--help" || primero == "-h") {
    std::cout << kUso << "  El control de estilo de un plan guardado: PASS (0) o FAIL (1).\n";
    std::cout.flush();
    return 0;
  }
  try {
    return check(argv[1], argc >= 3 ? std::optional<fs::path>(argv[2]) : std::nullopt);
  } catch (const std::exception& e) {
    // Comes before the error report, so that an interruption is not turned into status 2 and main
    // can answer with 128 plus the signal.
    plataforma::relanzar_interrupcion();
    // Pushes out what check had already printed, so it comes before the error text.
    std::cout.flush();
    std::cerr << "quistora: " << e.what() << "\n";
    return 2;
  }
}

holvendra::Evaluador evaluador(std::optional<fs::path> plantilla) {
  // The path is moved into the closure, so the returned function owns its template path and may
  // outlive the caller's argument.
  return [plantilla = std::move(plantilla)](const Json& plan, const fs::path& d) { return evaluate(plan, d, plantilla); };
}

}  // namespace quistora
