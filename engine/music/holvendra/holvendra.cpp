/*
 * Builds the directed story plan: the timeline is grouped into speech and music blocks, each music
 * block gets cut slots laid on the beats of its song, clips fill those slots, and song segments
 * are placed under the finished cut. ensure_story_plan drives this, and director wraps it as a
 * callable. Blocks must be handled in order, since the running position of the cut decides where
 * in the song the next block starts. _song_t_en and _segments_for describe the same looping of a
 * song and have to agree. The remaining functions rate clips, compare embeddings and rank clips in
 * time.
 */
#include "holvendra/holvendra.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "brelondo/brelondo.h"
#include "config/tablas.h"
#include "filas/cancion.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "holvendra/comun.h"
#include "plataforma/interrupcion.h"
#include "quibrano/perfil_clip.h"
#include "trivasco/trivasco.h"

namespace holvendra {

using herramientas::miembro;
using herramientas::numero;
using herramientas::verdadero;

double numero_de(const Json& v, const char* clave, const Json& o) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string t = v.get<std::string>();
    std::size_t fin = 0;
    double x = 0.0;
    try {
      x = std::stod(t, &fin);
    } catch (const std::logic_error&) {
      // std::stod throws invalid_argument when there is no number and out_of_range when it does
      // not fit; both are logic_error, and fin = 0 sends both to the failure below.
      fin = 0;
    }
    // Only blanks may follow the number: "3.5 " passes and "3.5s" fails.
    if (fin > 0 && t.find_first_not_of(" \t\n", fin) == std::string::npos) return x;
  }
  throw std::runtime_error(std::string("falta el número '") + clave + "' en " + o.dump());
}

namespace {

double musica(const char* clave) { return config::MUSIC().at(clave).get<double>(); }

std::string como_texto(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

double suma_duraciones(const Json& clips) {
  double s = 0.0;
  for (const auto& c : clips) s += numero_de(filas::Tramo(c).duracion_guardada(), filas::kDuracion, c);
  return s;
}

}  // namespace

herramientas::CanalRegistro& registro() {
  // Allocated and not deleted, so the channel can still be used while other static objects are
  // destroyed at exit.
  static auto* c = new herramientas::CanalRegistro("holvendra");
  return *c;
}

fs::path _template_path(const std::optional<fs::path>& plantilla) {
  if (plantilla) return *plantilla;
  std::error_code ec;
  // The default template lies beside the running program, so the working directory does not
  // matter.
  const fs::path programa = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "/proc/self/exe");
  return programa.parent_path() / "style_template.json";
}

Json load_template(const std::optional<fs::path>& plantilla) {
  const Json t = herramientas::leer_json(_template_path(plantilla));
  if (!t.is_object()) throw std::runtime_error("style_template.json no es un objeto");
  // The missing names are gathered first, so one failure lists them all.
  std::string faltan;
  for (const char* k : {"phase_tags", "variety", "breather_tags", "shot_seconds"}) {
    if (t.contains(k)) continue;
    faltan += (faltan.empty() ? "'" : ", '") + std::string(k) + "'";
  }
  if (!faltan.empty()) throw std::runtime_error("style_template.json incompleto: faltan {" + faltan + "}");
  return t;
}

// A block is a run of neighbouring clips of one kind: music, music, speech, music gives three
// blocks. The order of the clips is kept, and only music blocks get a "slot", so callers must
// check the type before reading it.
Json build_skeleton(const Json& timeline) {
  std::set<std::string> fiesta;
  for (const auto& s : config::MUSIC().at("party_sections")) fiesta.insert(s.get<std::string>());
  Json blocks = Json::array();
  for (const auto& c : timeline) {
    const std::string tipo = verdadero(miembro(c, "is_speech")) ? "speech" : "music";
    if (!blocks.empty() && filas::cancion::tipo_guardado(blocks.back()) == tipo) {
      blocks.back()["clips"].push_back(c);
    } else {
      Json b = Json::object();
      filas::cancion::fijar_tipo(b, tipo);
      b["clips"] = Json::array({c});
      blocks.push_back(std::move(b));
    }
  }
  for (auto& b : blocks) {
    if (filas::cancion::tipo_guardado(b) != "music") continue;
    std::size_t n = 0;
    for (const auto& c : b["clips"]) {
      const Json& s = filas::Tramo(c).seccion_guardada();
      if (s.is_string() && fiesta.count(s.get<std::string>())) ++n;
    }
    // Party needs a strict majority: 2 party clips of 4 leave the block emotional, 3 of 4 make it
    // party.
    b["slot"] = 2 * n > b["clips"].size() ? "party" : "emotional";
  }
  return blocks;
}

// Picks the beat nearest to the target length within min..max, or nothing. `beats` must be
// ascending. With min 2, target 3, max 4 and beats 1, 2, 3 and 4 s ahead, the even counts leave 2
// and 4; both are 1 s off the target and the later one, 4, wins. Without prefer_even it would be
// 3.
std::optional<double> _next_cut(double song_t, const std::vector<double>& beats, const Json& regla, bool prefer_even) {
  const double lo = regla.at("min").get<double>(), hi = regla.at("max").get<double>();
  const double target = regla.at("target").get<double>();
  std::vector<std::pair<double, std::size_t>> cand;  // beat, beat count
  std::size_t cuenta = 0;
  for (const double b : beats) {
    // Beats too near to cut on are counted as well, so that even means an even number of beats
    // since song_t.
    if (b > song_t) ++cuenta;
    if (b - song_t >= lo && b - song_t <= hi) cand.emplace_back(b, cuenta);
  }
  if (!cand.empty()) {
    std::vector<std::pair<double, std::size_t>> pool;
    if (prefer_even)
      for (const auto& c : cand)
        if (c.second % 2 == 0) pool.push_back(c);
    if (pool.empty()) pool = cand;
    std::optional<double> mejor;
    for (const auto& [b, _] : pool) {
      if (!mejor) { mejor = b; continue; }
      const double d = std::abs((b - song_t) - target), dm = std::abs((*mejor - song_t) - target);
      if (d < dm || (d == dm && b - song_t > *mejor - song_t)) mejor = b;
    }
    return mejor;
  }
  // No beat lies in the window, so the first one at or past min is also past max. Half way to it
  // is tried: with 2..4, a beat 6 s ahead gives 3, while one 10 s ahead gives 5 and no cut.
  for (const double b : beats) {
    if (b - song_t < lo) continue;
    const double off = song_t + (b - song_t) / 2.0;
    if (off - song_t >= lo && off - song_t <= hi) return off;
    return std::nullopt;
  }
  return std::nullopt;
}

// Lays slots from the start of the block until at most the minimum clip length is left, which
// stays without a slot. Each length comes from the rule of the song section playing at that
// moment. `stretch` aims at the longest shot and drops the even-beat preference, so fewer clips
// can cover the same time.
Json plan_block_slots(const Json& song_analysis, double song_in, double block_dur, const Json& tpl, bool stretch) {
  const Json& shots = tpl.at("shot_seconds");
  Json sections = miembro(song_analysis, "sections");
  // A song without sections is treated as one verse over its whole length.
  if (!sections.is_array() || sections.empty()) {
    Json entera = Json::object();
    filas::cancion::fijar_extremos(entera, 0.0, filas::cancion::duracion_exigida_guardada(song_analysis));
    entera["label"] = "verse";
    sections = Json::array({entera});
  }
  std::vector<double> beats;
  if (miembro(song_analysis, "beats").is_array())
    for (const auto& b : song_analysis.at("beats")) beats.push_back(b.get<double>());
  // _next_cut stops at the first beat far enough ahead, so it needs them sorted.
  std::sort(beats.begin(), beats.end());
  const double minimo = musica("min_music_clip_s");
  Json slots = Json::array();
  double t = 0.0;
  while (t < block_dur - minimo) {
    const double song_t = song_in + t;
    std::string label = "verse";
    // A section includes its start but not its end, and the first match wins; a moment that none
    // covers stays a verse.
    for (const auto& s : sections)
      if (filas::cancion::inicio_exigido(s) <= song_t && song_t < filas::cancion::fin_exigido(s)) {
        label = s.at("label").get<std::string>();
        break;
      }
    const Json& verso = shots.at("verse");
    Json regla = shots.contains(label) ? shots.at(label) : verso;
    if (stretch) regla = {{"target", regla.at("max")}, {"min", regla.at("min")}, {"max", regla.at("max")}};
    std::vector<double> despues;
    // The margin drops the beat the last slot was cut on. Rounding in song_in + t could leave it a
    // hair ahead, where it would count as beat one and flip even and odd.
    for (const double b : beats)
      if (b > song_t + 0.000001) despues.push_back(b);
    const auto cut = _next_cut(song_t, despues, regla, !stretch);
    double largo = cut ? *cut - song_t : regla.at("target").get<double>();
    // More than `minimo` remains inside the loop, so raising to the minimum cannot pass the end of
    // the block. With 1.5 s left and a beat 3 s ahead the slot lasts 1.5 s.
    largo = std::max(std::min(largo, block_dur - t), minimo);
    // Only the stored values are rounded; `t` advances by the exact length, so errors do not add
    // up.
    slots.push_back({{"t", r3(t)}, {"dur", r3(largo)}, {filas::cancion::kSeccion, label}});
    t += largo;
  }
  return slots;
}

// Covers a region with one song, repeated from loop_in with an overlap of `cf`. For a 100 s song,
// cf 2, loop_in 40 and a region of 0 to 150: the first segment plays 0-100, and the second plays
// 40-92 of the song at 98-150.
Json _segments_for(double region_start, double region_end, const std::string& slot, const Json& cand, const Json& ana,
                   double loop_in, double cf) {
  const double duration = filas::cancion::duracion_exigida(ana);
  const Json bpm = miembro(ana, "bpm").is_null() ? Json() : ana.at("bpm");
  Json segs = Json::array();
  double s_in = 0.0, tl = region_start;
  while (tl < region_end - 0.25) {
    const double span = std::min(duration - s_in, region_end - tl);
    // After the segment that reaches the end, `tl` is still `cf` before it, and this stops a
    // further one made of overlap alone. It also ensures that each later segment moves `tl`
    // forward. The first is kept however short.
    if (span <= cf && !segs.empty()) break;
    Json e = trivasco::song_entry(slot, cand, bpm, filas::cancion::duracion_exigida_guardada(ana), s_in, s_in + span, tl, tl + span, true);
    if (!segs.empty()) e["loop"] = true;
    segs.push_back(std::move(e));
    tl += span - cf;
    s_in = loop_in;
  }
  return segs;
}

// Start and end go through numero_de, so a bound stored as the text "2.5" gives the same key as
// the number 2.5.
std::string clip_key(const Json& clip) {
  const filas::Tramo t(clip);
  return quibrano::clave_clip(como_texto(t.video_exigido_guardado()), numero_de(t.desde_guardado(), filas::kDesde, clip),
                              numero_de(t.hasta_guardado(), filas::kHasta, clip));
}

// Weighs half the best tag of the phase, 0.3 the peak of the motion curve and 0.2 the clip's own
// score. Relevance 0.8, peak 0.5 and score 0.6 give 0.4 + 0.15 + 0.12 = 0.67. Missing motion or
// score counts as 0.
double score_clip(const Json& clip, const Json& profile, const std::string& phase, const Json& tpl) {
  const Json& tags_fase = miembro(miembro(tpl, "phase_tags"), phase);
  const Json& tags = miembro(profile, "tags");
  double relevance = 0.0;
  if (tags_fase.is_array() && tags.is_object())
    for (const auto& t : tags_fase) {
      const std::string n = t.get<std::string>();
      if (tags.contains(n)) relevance = std::max(relevance, numero(tags.at(n)).value_or(0.0));
    }
  // Without "siglip" in the profile the tags are ignored and the relevance is a neutral 0.5, so
  // the clip is neither favoured nor ruled out.
  if (!verdadero(miembro(profile, "siglip"))) relevance = 0.5;
  double energy = 0.0;
  const Json& motion = miembro(profile, "motion");
  if (motion.is_array() && !motion.empty()) {
    energy = -INFINITY;
    for (const auto& m : motion) energy = std::max(energy, m.get<double>());
  }
  const double score = numero(miembro(clip, "score")).value_or(0.0);
  return 0.5 * relevance + 0.3 * energy + 0.2 * score;
}

// Cosine similarity. A missing or empty embedding gives 0, while different lengths are a failure;
// the small term in the divisor avoids dividing by zero for a null vector.
double emb_sim(const Json& a, const Json& b) {
  if (!a.is_array() || !b.is_array() || a.empty() || b.empty()) return 0.0;
  if (a.size() != b.size()) throw std::invalid_argument("embeddings de distinto largo");
  double dot = 0.0, na = 0.0, nb = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x = a[i].get<double>(), y = b[i].get<double>();
    dot += x * y;
    na += x * x;
    nb += y * y;
  }
  return dot / (std::sqrt(na) * std::sqrt(nb) + 1e-9);
}

// Maps each clip key to its place in time from 0 to 1: five clips get 0, 0.25, 0.5, 0.75 and 1,
// and a lone clip gets 0. If two clips share a key, the later place replaces the earlier one.
std::unordered_map<std::string, double> _chrono_rank(const Json& clips) {
  struct Fila {
    double dia, t;
    std::string clave;
  };
  std::vector<Fila> filas;
  for (const auto& c : clips) {
    const filas::Tramo t(c);
    const double abs = t.inicio_absoluto().value_or(0.0);
    // The session orders first. An absolute start of 0 is read as unknown, and the start within
    // the video is used instead.
    filas.push_back({numero(t.sesion_guardada()).value_or(0.0), abs != 0.0 ? abs : numero_de(t.desde_guardado(), filas::kDesde, c), clip_key(c)});
  }
  std::stable_sort(filas.begin(), filas.end(),
                   [](const Fila& x, const Fila& y) { return x.dia != y.dia ? x.dia < y.dia : x.t < y.t; });
  const double n = static_cast<double>(std::max<std::size_t>(1, filas.size() > 0 ? filas.size() - 1 : 0));
  std::unordered_map<std::string, double> r;
  for (std::size_t i = 0; i < filas.size(); ++i) r[filas[i].clave] = static_cast<double>(i) / n;
  return r;
}

// Gives the song's time at point `p` of the cut, matching _segments_for. With a 100 s song, cf 2
// and loop_in 40, the first pass lasts 98 s; at 120 s the loop is 22 s in, so the song is at 62.
// The period is kept at 1 s or more so that fmod never divides by zero.
double _song_t_en(double p, double region_start, double loop_in, double song_duration, double cf) {
  const double off = p - region_start, first = song_duration - cf;
  if (off < first) return off;
  const double period = std::max(1.0, song_duration - loop_in - cf);
  return loop_in + std::fmod(off - first, period);
}

namespace {

// A stretch of the cut under one song. It holds no end: it runs to the start of the next region,
// or to the end of the cut.
struct Region {
  std::string slot;
  double start = 0.0, loop_in = 0.0;
};

// The story plan's validation: the verdict stored and its line printed; any failure but a
// cancellation is a warning.
void validar(Json& plan, const fs::path& data_folder, const Evaluador& e) {
  try {
    if (!e) throw std::runtime_error("sin validador de estilo en este motor");
    Json v = e(plan, data_folder);
    // Stored before the line is built, so the verdict stays in the plan even if a member needed
    // for the line is missing.
    plan["report"]["quistora"] = v;
    std::string linea = "  [Director] métricas: ";
    if (verdadero(miembro(v, "pass"))) {
      linea += "PASS";
    } else {
      linea += "FAIL — ";
      bool primero = true;
      for (const auto& f : v.at("fails")) {
        linea += (primero ? "" : "; ") + como_texto(f);
        primero = false;
      }
    }
    linea += " (" + como_texto(v.at("summary")) + ")";
    std::cout << linea << std::endl;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const herramientas::SalidaPedida&) {
    throw;
  } catch (const std::exception& ex) {
    plataforma::relanzar_interrupcion();
    registro().aviso(std::string("quistora falló (") + ex.what() + ")");
  }
}

}  // namespace

// Returns null, with nothing written, when there is no approved selection or the timeline is
// empty. Other problems, such as an incomplete template or no song assignment, are thrown.
Json ensure_story_plan(const Json& edit_plan, const fs::path& data_folder, const ServiciosPlan& servicios,
                       bool force) {
  const auto approved = trivasco::load_selection(data_folder);
  const Json& timeline = filas::linea_guardada(edit_plan);
  if (!approved || !timeline.is_array() || timeline.empty()) return nullptr;
  const Json tpl = load_template(servicios.plantilla);
  const Json profiles = quibrano::ensure_clip_profiles(edit_plan, data_folder, servicios.personas, force);
  const Json blocks = build_skeleton(timeline);
  // Only the seconds of music blocks count towards the assignment of songs; speech is left out.
  Json durs = {{"party", 0.0}, {"emotional", 0.0}};
  for (const auto& b : blocks)
    if (filas::cancion::tipo_guardado(b) == "music") durs[b["slot"].get<std::string>()] = durs[b["slot"].get<std::string>()].get<double>() + suma_duraciones(b["clips"]);
  const auto chosen = trivasco::assign_slots(*approved, durs);
  if (!chosen) throw std::runtime_error("sin asignación de canciones a los slots");
  std::unordered_map<std::string, Json> analyses;
  for (const auto& [slot, cand] : chosen->items()) analyses[slot] = brelondo::analyze_track(cand.at("file").get<std::string>());
  const double cf = musica("crossfade_s");
  const bool dos = chosen->contains("party") && chosen->contains("emotional");

  auto _region = [&](const std::string& slot, double start) {
    return Region{slot, start, trivasco::best_chorus_start(analyses.at(slot)).value_or(0.0)};
  };
  // The cut opens with the emotional song whenever there is one, even if its first block is a
  // party block.
  std::vector<Region> regions{_region(chosen->contains("emotional") ? "emotional" : chosen->begin().key(), 0.0)};
  auto _song_t_at = [&](double p) {
    const Region& r = regions.back();
    return _song_t_en(p, r.start, r.loop_in, filas::cancion::duracion_exigida(analyses.at(r.slot)), cf);
  };

  double pos = 0.0;
  int stretched = 0;
  Json directed = Json::array(), report_blocks = Json::array();
  for (const auto& b : blocks) {
    if (filas::cancion::tipo_guardado(b) == "speech") {
      for (const auto& c : b["clips"]) directed.push_back(c);
      // Speech clips pass through whole, and their seconds still advance the position in the song,
      // which goes on beneath them.
      pos += suma_duraciones(b["clips"]);
      continue;
    }
    // The switch goes one way: after the first party block the party song stays to the end, so a
    // later emotional block is cut to it too. With a single song there is no switch.
    if (dos && b["slot"] == "party" && regions.back().slot != "party") regions.push_back(_region("party", pos));
    const std::string slot = regions.back().slot;
    const Json& ana = analyses.at(slot);
    const double block_dur = suma_duraciones(b["clips"]);
    const double song_t = _song_t_at(pos);
    const Json slots = plan_block_slots(ana, song_t, block_dur, tpl);
    auto [kept, discards] = fill_block_slots(b, profiles, slots, tpl);
    std::optional<std::size_t> estirados;  // the slots of the stretched plan, when it is kept
    // Too few clips for the slots: the block is planned again with longer shots, and that version
    // is taken only if its clips cover more seconds in total.
    if (kept.size() < slots.size()) {
      const Json slots2 = plan_block_slots(ana, song_t, block_dur, tpl, true);
      auto [kept2, discards2] = fill_block_slots(b, profiles, slots2, tpl);
      if (suma_duraciones(kept2) > suma_duraciones(kept)) {
        kept = std::move(kept2);
        discards = std::move(discards2);
        estirados = slots2.size();
        ++stretched;
      }
    }
    for (const auto& e : kept) directed.push_back(e);
    Json informe = {{"slot", b["slot"]},
                    {"song", chosen->at(slot).at("title")},
                    {"n_slots", slots.size()},
                    {"chosen", kept.size()},
                    {"discarded", discards}};
    if (estirados) informe["stretched_slots"] = *estirados;
    report_blocks.push_back(std::move(informe));
    // Advances by the seconds really kept, not by block_dur, so the next block is cut on the beats
    // that will sound there.
    pos += suma_duraciones(kept);
  }

  Json songs = Json::array();
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    const double fin = i + 1 < regions.size() ? regions[i + 1].start : pos;
    for (auto& s : _segments_for(r.start, fin, r.slot, chosen->at(r.slot), analyses.at(r.slot), r.loop_in, cf))
      songs.push_back(std::move(s));
  }
  // Read before `songs` is moved into the music section.
  const auto n_songs = songs.size();
  Json music = trivasco::music_section(true, std::move(songs), Json::array(), static_cast<long long>(directed.size()),
                                        static_cast<long long>(timeline.size()), std::nullopt);
  if (!tpl.contains("name")) throw std::runtime_error("style_template.json sin 'name'");
  Json plan = {{"version", 1}, {"mode", "directed"}, {filas::kLinea, directed}, {"music", music}};
  plan["report"] = {{"blocks", report_blocks}, {"template", tpl.at("name")}, {"stretched_blocks", stretched}};

  // The verdict goes into plan["report"], so this comes after the report is set and before the
  // file is written.
  validar(plan, data_folder, servicios.evaluador);
  herramientas::escribir_json(data_folder / "story_plan.json", plan, herramientas::kFormaIndent2Utf8);
  std::size_t descartes = 0;
  for (const auto& r : report_blocks) descartes += r["discarded"].size();
  std::cout << "  [Director] " << directed.size() << " clips en el corte (" << descartes << " descartados) | " << n_songs
            << " bloque(s) musical(es) | plantilla " << como_texto(tpl.at("name")) << std::endl;
  return plan;
}

trivasco::Director director(ServiciosPlan servicios) {
  // The services are moved into the callable, which owns them for as long as it lives.
  return [servicios = std::move(servicios)](const Json& plan, const fs::path& d) {
    return ensure_story_plan(plan, d, servicios);
  };
}

}  // namespace holvendra
