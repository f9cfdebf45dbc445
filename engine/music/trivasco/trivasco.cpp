/*
 * Puts approved songs under an edit plan and moves its cuts onto their beats or phrases.
 * ensure_music loads the selection and first asks the director for a plan; if that fails, returns
 * nothing or fills under half its slots, clasico does the work. clasico splits the clips at one
 * point into an emotional and a party part, picks where each song comes in and snaps the cuts of
 * each part. Snapping changes clip lengths, so song ends, repeats and ducking ranges are worked
 * out afterwards from the edited clips. All edits are made on a copy, and a null result means
 * there is no music version.
 */
#include "trivasco/trivasco.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>
#include <system_error>

#include "brelondo/brelondo.h"
#include "config/tablas.h"
#include "filas/cancion.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"

namespace trivasco {

namespace {

using herramientas::miembro;
using herramientas::numero;
using herramientas::verdadero;

// Timeline order: the emotional part comes first, and clasico relies on that when it adds up where
// each slot starts.
constexpr const char* kSlots[] = {"emotional", "party"};

// Times are written to the millisecond.
double r3(double x) { return herramientas::redondear(x, 3); }

// Throws when the key is absent or not a number, so a gap in the configuration stops the stage and
// is not replaced by a default.
double musica(const char* clave) { return config::MUSIC().at(clave).get<double>(); }

// A number the stage cannot go on without: `v`, read from the member `clave` of `o`.
double requerido(std::optional<double> v, const char* clave, const Json& o) {
  if (!v) throw std::runtime_error(std::string("falta el número '") + clave + "' en " + o.dump());
  return *v;
}

double duracion_de(const Json& clip) { return requerido(filas::Tramo(clip).duracion(), filas::kDuracion, clip); }

double duracion_de_cancion(const Json& a) { return requerido(filas::cancion::duracion(a), filas::cancion::kDuracion, a); }

// Strings come out without the quotes dump() would add; any other value is shown as its JSON text.
std::string como_texto(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }


// A value for the slot in slot_fit wins, even if it is not a number and so counts as 0. The
// general score is used just when slot_fit has no entry for this slot.
double ajuste_de(const Json& rec, const std::string& slot) {
  const Json& fit = miembro(rec, "slot_fit");
  if (fit.is_object() && fit.contains(slot)) return numero(fit[slot]).value_or(0.0);
  return numero(miembro(rec, "score")).value_or(0.0);
}

bool es_habla(const Json& clip) { return verdadero(miembro(clip, "is_speech")); }

double suma(std::span<const Json> clips) {
  double s = 0.0;
  for (const auto& c : clips) s += duracion_de(c);
  return s;
}

// The length of each source the analysis measured (`metadata.duration_seconds` of its row), by
// video path; none when footage_analysis.json is missing or unreadable.
std::unordered_map<std::string, double> source_lengths(const fs::path& data_folder) {
  std::unordered_map<std::string, double> r;
  const fs::path p = data_folder / "footage_analysis.json";
  // With an error code exists() reports failure as false and does not throw, so a folder that
  // cannot be read also yields an empty map.
  std::error_code ec;
  if (!fs::exists(p, ec)) return r;
  Json fa;
  try {
    fa = herramientas::leer_json(p);
  } catch (const herramientas::ErrorJson&) {
    // Losing the lengths is not fatal: with an empty map clips are snapped without an upper limit.
    return r;
  } catch (const std::system_error&) {
    return r;
  }
  if (!fa.is_object()) return r;
  for (const auto& [ruta, fila] : fa.items()) {
    if (!fila.is_object()) continue;
    const auto d = filas::Metraje(fila).duracion();
    // A length of zero or infinity is left out, which means no limit for that source. Kept as a
    // limit, a zero would block every lengthening of its clips.
    if (d && *d > 0.0 && std::isfinite(*d)) r[ruta] = *d;
  }
  return r;
}

// Working song entry of the classic mode.
struct Entrada {
  // song_in and song_out are seconds within the song, ts and te seconds on the timeline. Between
  // the two ends both advance at the same rate, so te - ts equals song_out - song_in up to
  // rounding.
  std::string slot;
  // Points into the slot assignment held by clasico, so an entry must not outlive that call.
  const Json* cand = nullptr;
  // Kept as JSON so that the value reaches the output in the form the analysis gave it.
  Json bpm;
  double song_duration = 0.0;
  double song_in = 0.0, song_out = 0.0, ts = 0.0, te = 0.0;
  bool loop = false;
};

// The director's story plan, checked for the keys the music version takes; null for none.
Json plan_dirigido(const Json& edit_plan, const fs::path& data_folder, const Director& d) {
  // Calling an empty std::function would throw too, but with a message that says nothing useful;
  // this text ends up in the warning and on the console.
  if (!d) throw std::runtime_error("sin planificador dirigido en este motor");
  const Json story = d(edit_plan, data_folder);
  // A director that returns nothing has not failed: null sends the caller to the classic mode
  // without a warning.
  if (!verdadero(story)) return nullptr;
  if (!story.is_object() || !filas::tiene_linea(story) || !story.contains("music"))
    throw std::runtime_error("el plan dirigido no trae 'timeline' y 'music'");
  return story;
}

// The music version from a story plan: the edit plan with the plan's timeline and music.
Json con_plan(const Json& edit_plan, const Json& story) {
  // Starts from the edit plan, so its version and cut rules survive; other keys of the story, such
  // as its report, are dropped.
  Json r = edit_plan;
  filas::fijar_linea(r, filas::linea_guardada(story));
  r["music"] = story["music"];
  return r;
}

// Takes the plan by value because the clips are edited in place. Throws runtime_error when the
// songs cannot be paired or a needed number is missing.
Json clasico(Json plan, const Json& approved, const fs::path& data_folder) {
  Json& timeline = filas::linea_editable(plan);
  // The span, and the two parts cut from it below, look straight into the plan's array. Clips may
  // be changed through them, but adding or removing one would leave them dangling.
  std::span<Json> clips(timeline.get_ref<Json::array_t&>());
  const Json& fiesta = config::MUSIC().at("party_sections");
  const auto es_fiesta = [&](const Json& c) {
    const Json& s = filas::Tramo(c).seccion_guardada();
    return std::find(fiesta.begin(), fiesta.end(), s) != fiesta.end();
  };
  // How much of the cut each kind of section takes. assign_slots uses these lengths just when a
  // single song is approved.
  double d_fiesta = 0.0, d_emocion = 0.0;
  for (const auto& c : clips) (es_fiesta(c) ? d_fiesta : d_emocion) += duracion_de(c);
  const auto chosen = assign_slots(approved, Json{{"party", d_fiesta}, {"emotional", d_emocion}});
  if (!chosen) throw std::runtime_error("las canciones aprobadas son una sola repetida: ninguna pareja para los dos tramos");

  std::map<std::string, Json> analyses;
  for (const auto& [slot, cand] : chosen->items()) {
    if (!cand.contains("title")) throw std::runtime_error("la canción candidata no tiene 'title'");
    // endl flushes the line, so the user sees the song's name before its analysis starts.
    std::cout << "  [Música] " << slot << ": " << como_texto(cand["title"]) << std::endl;
    analyses[slot] = brelondo::analyze_track(cand.at("file").get<std::string>());
  }

  const std::size_t n = clips.size();
  // Index of the first party clip. Everything from there on belongs to the party part, including
  // later clips from other sections; n means there is no party part.
  std::size_t cross = n;
  for (std::size_t i = 0; i < n; ++i)
    if (es_fiesta(clips[i])) {
      cross = i;
      break;
    }
  // When one song was assigned, the split moves to one end and that song gets the whole cut,
  // whatever the sections are.
  if (!chosen->contains("emotional")) {
    cross = 0;
  } else if (!chosen->contains("party")) {
    cross = n;
  } else if (cross == n) {
    // Both songs are there but no clip is a party one. The emotional song plays until 5 s before
    // its length would be passed: a 40 s song gives 35, so with 10 s clips the fourth begins the
    // party part. If the whole cut fits, the split stays at n and the party song is not used.
    const double tope = duracion_de_cancion(analyses["emotional"]) - 5.0;
    double pos = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = duracion_de(clips[i]);
      if (pos + d > tope) {
        // The emotional part keeps at least one clip, even if the first alone is longer than the
        // cap.
        cross = std::max<std::size_t>(1, i);
        break;
      }
      pos += d;
    }
  }
  const std::map<std::string, std::span<Json>> parts = {{"emotional", clips.first(cross)}, {"party", clips.subspan(cross)}};

  const auto min_dur = numero(miembro(miembro(plan, "cut_rules"), "min_clip_duration_seconds")).value_or(2.0);
  const auto max_ends = source_lengths(data_folder);
  const double cf = musica("crossfade_s");
  std::vector<Entrada> songs;
  long long snapped = 0;
  double slot_start = 0.0;
  // True when both parts have clips and a song. Then the songs overlap by the crossfade, half of
  // it on each side of the split.
  const bool ambos = !parts.at("emotional").empty() && !parts.at("party").empty() && chosen->size() == 2;

  for (const std::string slot : kSlots) {
    const std::span<Json> part = parts.at(slot);
    if (part.empty() || !chosen->contains(slot)) {
      slot_start += suma(part);
      continue;
    }
    const Json& analysis = analyses[slot];
    double slot_len = suma(part);
    // The climax is the middle of the best-scored clip that is not speech, measured from the start
    // of the part. Starting from -1 lets a score of 0 count, and the strict comparison keeps the
    // first of equal clips. A part made of speech alone uses its midpoint.
    double pos = 0.0, climax = slot_len / 2.0, mejor = -1.0;
    for (const auto& c : part) {
      const double s = numero(miembro(c, "score")).value_or(0.0);
      const double d = duracion_de(c);
      if (s > mejor && !es_habla(c)) {
        mejor = s;
        climax = pos + d / 2.0;
      }
      pos += d;
    }
    // The song must have room for the part plus a crossfade, while the point to match with a
    // phrase is the end of the part itself.
    const double song_in = _pick_song_in(analysis, climax, slot_len + cf, slot_len);
    // The offset is 0 because _snap_timeline counts from the start of the part it is given, and
    // song_in is the song's time at that same start.
    snapped += _snap_timeline(part, snap_for{analysis, 0.0, song_in, slot}, min_dur, max_ends);
    // The length has to be summed again, since the cuts have just moved; the next slot starts
    // where this one now ends.
    slot_len = suma(part);
    // The party song enters half a crossfade early, but not before 0, which matters when the
    // emotional part is shorter than that half.
    const double inicio = (slot == "party" && ambos) ? std::max(0.0, slot_start - cf / 2.0) : slot_start;
    const double fin = slot_start + slot_len + ((slot == "emotional" && ambos) ? cf / 2.0 : 0.0);
    Entrada e;
    e.slot = slot;
    e.cand = &(*chosen)[slot];
    if (!e.cand->contains("id")) throw std::runtime_error("la canción candidata no tiene 'id'");
    if (!analysis.contains("bpm")) throw std::runtime_error("el análisis de la canción no tiene 'bpm'");
    e.bpm = analysis["bpm"];
    e.song_duration = duracion_de_cancion(analysis);
    // Coming in early on the timeline means coming in equally early in the song. With song_in 45,
    // a split at 30 and an entry at 29 it becomes 44, so the song is still at 45 at the split and
    // the beats stay under the cuts.
    e.song_in = std::max(0.0, r3(song_in - (slot_start - inicio)));
    e.ts = r3(inicio);
    e.te = r3(fin);
    songs.push_back(std::move(e));
    slot_start += slot_len;
  }
  const double total = slot_start;

  // Has to wait until both parts are snapped, because the total is known just then. An entry ends
  // at the earliest of its planned end, the end of the cut and the end of its song: a 30 s song
  // under a 100 s part stops at 30.
  for (auto& e : songs) {
    e.te = r3(std::min(e.te, total));
    const double span = std::min(e.te - e.ts, e.song_duration - e.song_in);
    e.te = r3(e.ts + span);
    e.song_out = r3(e.song_in + span);
  }

  std::vector<Entrada> con_repeticiones;
  for (std::size_t k = 0; k < songs.size(); ++k) {
    const Entrada& e = songs[k];
    con_repeticiones.push_back(e);
    // The first of two songs has to last until the next one's crossfade is over; the last has to
    // last until the end of the cut.
    const double fin_tramo = k + 1 < songs.size() ? songs[k + 1].ts + cf : total;
    const double bucle = best_chorus_start(analyses[e.slot]).value_or(0.0);
    // Follows the newest entry, so each repeat overlaps the one before it and not the original.
    Entrada previa = e;
    // A gap of 10 s or less is left as it is, and twelve repeats are the limit for one song.
    for (int guarda = 0; previa.te < fin_tramo - 10.0 && guarda < 12; ++guarda) {
      const double inicio = std::max(0.0, previa.te - cf);
      const double span = std::min(fin_tramo - inicio, e.song_duration - bucle);
      // A repeat no longer than the crossfade would end no later than the entry it overlaps, so it
      // would add nothing. A chorus at 28.5 in a 30 s song has 1.5 s left and stops here.
      if (span <= cf) break;
      Entrada r = e;
      r.loop = true;
      r.song_in = r3(bucle);
      r.song_out = r3(bucle + span);
      r.ts = r3(inicio);
      r.te = r3(inicio + span);
      con_repeticiones.push_back(r);
      previa = r;
    }
  }

  Json duck = Json::array();
  std::vector<std::pair<double, double>> rangos;
  double pos = 0.0;
  for (const auto& c : clips) {
    const double d = duracion_de(c);
    if (es_habla(c)) {
      // A pause under one second joins two speeches into one range, so the music does not come up
      // and go down again in between.
      if (!rangos.empty() && pos - rangos.back().second < 1.0)
        rangos.back().second = pos + d;
      else
        rangos.emplace_back(pos, pos + d);
    }
    pos += d;
  }
  for (const auto& [a, b] : rangos) duck.push_back(Json::array({r3(a), r3(b)}));

  Json lista = Json::array();
  for (const auto& e : con_repeticiones) {
    Json j = song_entry(e.slot, *e.cand, e.bpm, e.song_duration, e.song_in, e.song_out, e.ts, e.te, false);
    if (e.loop) j["loop"] = true;
    lista.push_back(std::move(j));
  }
  std::optional<double> at;
  // The crossfade has a single position just when there are exactly two entries: two songs, or one
  // song and one repeat. If the second starts at 29 with a crossfade of 2, the middle is 30.
  if (con_repeticiones.size() == 2) at = r3(con_repeticiones[1].ts + cf / 2.0);
  // Counted before the list is moved away in the next statement.
  const std::size_t entradas = lista.size();
  plan["music"] = music_section(false, std::move(lista), std::move(duck), snapped, static_cast<long long>(n), at);
  std::cout << "  [Música] " << snapped << "/" << n << " cortes ajustados al ritmo | " << entradas << " canción(es) | "
            << rangos.size() << " rango(s) de ducking" << std::endl;
  return plan;
}

}  // namespace

// Created on first use and never deleted, so it can still be used while other static objects are
// being destroyed.
herramientas::CanalRegistro& registro() {
  static auto* c = new herramientas::CanalRegistro("trivasco");
  return *c;
}

// Returns the candidate rows of the approved songs whose audio file exists, in order of approval.
// A missing file, an unreadable one or no usable song gives nullopt, which ensure_music takes as
// no music.
std::optional<Json> load_selection(const fs::path& data_folder) {
  const fs::path sel_p = data_folder / "music_selection.json";
  const fs::path cand_p = data_folder / "music_candidates.json";
  std::error_code ec;
  if (!fs::exists(sel_p, ec)) return std::nullopt;
  if (!fs::exists(cand_p, ec)) return std::nullopt;
  Json sel, cands;
  try {
    sel = herramientas::leer_json(sel_p);
    cands = herramientas::leer_json(cand_p);
  } catch (const std::exception& e) {
    // Comes before the error is judged, so that an interruption it rethrows is not reported as an
    // unreadable selection.
    plataforma::relanzar_interrupcion();
    const bool propio = dynamic_cast<const herramientas::ErrorJson*>(&e) || dynamic_cast<const std::system_error*>(&e);
    // Just JSON and file errors count as unreadable; anything else goes on to the caller.
    if (!propio) throw;
    std::cout << "  [Música] selección ilegible (" << e.what() << ") — se omite beat-sync" << std::endl;
    return std::nullopt;
  }
  if (!sel.is_object() || !cands.is_object()) throw std::runtime_error("music_selection.json o music_candidates.json no es un objeto");

  // Ids are compared by their JSON text, so the number 1 and the string "1" are different songs.
  // With a repeated id the last row wins. The pointers refer to `cands`, which must stay unchanged
  // while they are in use.
  std::map<std::string, const Json*> indice;
  for (const auto& rec : miembro(cands, "candidates")) indice[rec.at("id").dump()] = &rec;

  std::vector<std::string> ids;
  const Json& aprobadas = miembro(sel, "approved");
  // A list that is absent or empty falls back to the older-looking shape of one id under each
  // slot's name, read in the order of the configured slots.
  if (aprobadas.is_array() && !aprobadas.empty()) {
    for (const auto& id : aprobadas) ids.push_back(id.dump());
  } else {
    for (const auto& [slot, _] : config::MUSIC().at("slots").items())
      if (verdadero(miembro(sel, slot))) ids.push_back(sel[slot].dump());
  }
  Json r = Json::array();
  for (const auto& id : ids) {
    const auto it = indice.find(id);
    // Unknown ids and songs without their audio file are skipped silently. An id approved twice
    // adds its row twice.
    if (it == indice.end()) continue;
    const fs::path audio = it->second->at("file").get<std::string>();
    if (fs::exists(audio, ec)) r.push_back(*it->second);
  }
  if (r.empty()) return std::nullopt;
  return r;
}

// A single song goes to the slot with more footage, and to party when they are equal. With more
// songs every ordered pair is tried, and the best sum of emotional fit and party fit wins; other
// approved songs are then left unused.
std::optional<Json> assign_slots(const Json& approved, const Json& durs) {
  if (approved.size() == 1) {
    const bool fiesta = durs.at("party").get<double>() >= durs.at("emotional").get<double>();
    return Json{{fiesta ? "party" : "emotional", approved[0]}};
  }
  double mejor = -1.0;
  const Json* ea = nullptr;
  const Json* eb = nullptr;
  for (const auto& a : approved)
    for (const auto& b : approved) {
      // A song cannot fill both slots. If all approvals carry the same id no pair remains and the
      // result is nullopt.
      if (a.at("id") == b.at("id")) continue;
      const double s = ajuste_de(a, "emotional") + ajuste_de(b, "party");
      // The strict comparison keeps the first of equally good pairs, so the order of approval
      // decides ties.
      if (s > mejor) {
        mejor = s;
        ea = &a;
        eb = &b;
      }
    }
  if (!ea) return std::nullopt;
  return Json{{"emotional", *ea}, {"party", *eb}};
}

// Start of the chorus with the highest confidence, the earlier in the list on a tie. A chorus
// without a confidence counts as 0 but can still be chosen when there is no better one; nullopt
// means the song has no chorus.
std::optional<double> best_chorus_start(const Json& analysis) {
  const Json* mejor = nullptr;
  double conf = 0.0;
  for (const auto& s : miembro(analysis, "sections")) {
    if (s.at("label") != "chorus") continue;
    const double c = numero(miembro(s, "chorus_confidence")).value_or(0.0);
    if (!mejor || c > conf) {
      mejor = &s;
      conf = c;
    }
  }
  if (!mejor) return std::nullopt;
  return filas::cancion::inicio_exigido(*mejor);
}

// Chooses where the song comes in so that the chorus starts at the climax, then shifts it a little
// so that the part ends on a phrase. With a chorus at 30 and a climax at 15 it starts from 15; for
// a part of 40 s and a phrase at 56 it ends up at 16.
double _pick_song_in(const Json& analysis, double climax_offset, double slot_dur, double out_target) {
  const double duration = duracion_de_cancion(analysis);
  const auto chorus = best_chorus_start(analysis);
  double base = (chorus && climax_offset < *chorus) ? *chorus - climax_offset : 0.0;
  // Leaves enough song after the entry to cover the part, at the cost of the climax if need be. A
  // song shorter than the part starts at 0.
  base = std::min(base, std::max(0.0, duration - slot_dur));
  const Json& phrases = miembro(analysis, "phrases");
  if (!phrases.is_array() || phrases.empty() || out_target <= 0) return base;
  double best = base, best_dist = 4.0;
  // Tries half-second steps up to 2 s to either side. An entry must lie within the song and leave
  // room for the part, and its end must be less than 4 s from a phrase; otherwise the starting
  // value stays.
  for (int k = -4; k <= 4; ++k) {
    const double cand = base + k / 2.0;
    if (cand < 0 || cand + slot_dur > duration) continue;
    const double out_pt = cand + out_target;
    double dist = INFINITY;
    for (const auto& p : phrases) dist = std::min(dist, std::abs(out_pt - p.get<double>()));
    if (dist < best_dist) {
      best = cand;
      best_dist = dist;
    }
  }
  return r3(best);
}

// Gives the grid for a cut at clip time t according to the song's section there: beats in a chorus
// or in the party slot, phrases elsewhere, each with its own tolerance. A time outside all
// sections counts as verse.
Rejilla snap_for::operator()(double t) const {
  const double song_t = _si + (t - _o);
  std::string label = "verse";
  for (const auto& s : miembro(_a, "sections"))
    if (filas::cancion::inicio_exigido(s) <= song_t && song_t < filas::cancion::fin_exigido(s)) {
      label = s.at("label").get<std::string>();
      break;
    }
  const char* fuente = "phrases";
  double tol = musica("snap_tolerance_calm_s");
  if (label == "chorus") {
    fuente = "beats";
    tol = musica("snap_tolerance_chorus_s");
  } else if (_slot == "party") {
    fuente = "beats";
    tol = musica("snap_tolerance_s");
  }
  auto& hecha = fuente == std::string("beats") ? beats_ : phrases_;
  // Each grid is built once and reused for later cuts; that works because the analysis, the offset
  // and song_in do not change during the object's life.
  if (!hecha) {
    std::vector<double> g;
    for (const auto& b : _a.at(fuente)) {
      const double x = b.get<double>();
      // Points before the song comes in are dropped and the rest moved to clip time: with song_in
      // 1 and offset 0, a phrase at 9.5 lies at 8.5.
      if (x >= _si) g.push_back(r3(_o + (x - _si)));
    }
    hecha = std::move(g);
  }
  return {*hecha, tol};
}

// Walks the clips in order and moves each cut by changing the length of the clip before it. Later
// clips keep their length and shift along, so each cut is judged from where the earlier ones ended
// up. Returns how many cuts were placed on the grid, including those that were already there.
int _snap_timeline(std::span<Json> clips, const std::function<Rejilla(double)>& grid, double min_dur,
                   const std::unordered_map<std::string, double>& max_ends) {
  int snapped = 0;
  double pos = 0.0;
  for (auto& c : clips) {
    const double dur = duracion_de(c);
    double boundary = pos + dur;
    // A speech clip keeps its exact length, so no words are cut off; the next clip simply starts
    // where it ends.
    if (!es_habla(c)) {
      const auto [puntos, tol] = grid(boundary);
      if (!puntos.empty()) {
        const filas::TramoEditable tramo(c);
        const double end = requerido(tramo.hasta(), filas::kHasta, c);
        const auto it = max_ends.find(tramo.video_exigido());
        // The closest grid point the clip can reach (the earlier of two as close): within the
        // tolerance, not below the minimum, and not lengthened past its source's end. When the
        // nearest point is out of reach, the one on the boundary's other side may still be in.
        std::optional<double> elegido;
        for (double p : puntos) {
          const double delta = p - boundary;
          if (std::abs(delta) > tol || dur + delta < min_dur) continue;
          // The end as it is written: rounding it up must not take it past the source either.
          if (delta > 0 && it != max_ends.end() && r3(end + delta) > it->second) continue;
          if (!elegido || std::abs(delta) < std::abs(*elegido - boundary)) elegido = p;
        }
        if (elegido) {
          const double delta = *elegido - boundary;
          // The start is left alone, so end and duration change by the same amount.
          tramo.fijar_hasta_guardado(r3(end + delta));
          tramo.fijar_duracion(r3(dur + delta));
          // The position goes on from the grid point itself and not from the rounded duration, so
          // rounding does not build up from cut to cut.
          boundary = *elegido;
          ++snapped;
        }
      }
    }
    pos = boundary;
  }
  return snapped;
}

Json song_entry(const std::string& slot, const Json& candidate, const Json& bpm, const Json& song_duration,
                 double song_in, double song_out, double timeline_start, double timeline_end, bool dirigida) {
  Json e = {{"slot", slot},           {"id", candidate.at("id")},
            {"title", candidate.at("title")}, {"file", candidate.at("file")},
            {"bpm", bpm},             {"song_duration", song_duration},
            {"song_in", r3(song_in)}};
  // The branches differ in where song_out is inserted: before the timeline times in a directed
  // entry, after them in a classic one.
  if (dirigida) e["song_out"] = r3(song_out);
  e["timeline_start"] = r3(timeline_start);
  e["timeline_end"] = r3(timeline_end);
  if (!dirigida) e["song_out"] = r3(song_out);
  return e;
}

Json music_section(bool dirigida, Json songs, Json duck_ranges, long long snapped, long long total,
                    std::optional<double> at) {
  const double cf = musica("crossfade_s");
  Json crossfade = nullptr;
  // A directed plan with several songs gets a crossfade with a duration and no position. A classic
  // one needs exactly two entries and a position; in all other cases it stays null.
  if (dirigida && songs.size() > 1) {
    crossfade = Json::object();
    filas::cancion::fijar_duracion(crossfade, cf);
  }
  if (!dirigida && songs.size() == 2 && at) {
    crossfade = {{"at", *at}};
    filas::cancion::fijar_duracion(crossfade, cf);
  }
  Json m = {{"mode", dirigida ? "directed" : "beat_synced"}, {"songs", std::move(songs)}, {"crossfade", crossfade}};
  // Ducking ranges and their settings belong to the classic mode; a directed section gets an empty
  // list, whatever was passed in.
  m["duck_ranges"] = dirigida ? Json::array() : std::move(duck_ranges);
  if (!dirigida) {
    m["duck_db"] = musica("duck_db");
    m["duck_ramp_s"] = musica("duck_ramp_s");
  }
  m["fade_in_s"] = musica("fade_in_s");
  m["fade_out_s"] = musica("fade_out_s");
  m["snap_stats"] = {{"snapped", snapped}, {"total", total}};
  return m;
}

// Returns filled and planned slots, in that order. A count that is not a number is taken as 0.
std::pair<long long, long long> slots_of_block(const Json& block) {
  // A block that kept its stretched plan is measured against that plan's slots.
  const Json& estirados = miembro(block, "stretched_slots");
  return {static_cast<long long>(numero(miembro(block, "chosen")).value_or(0.0)),
          static_cast<long long>(numero(estirados.is_null() ? miembro(block, "n_slots") : estirados).value_or(0.0))};
}

// Adds up all blocks before judging, so a thin block can be made up for by a full one. A plan
// without a list of blocks gives 0 of 0.
std::pair<long long, long long> _slots_filled(const Json& story_plan) {
  long long llenos = 0, planeados = 0;
  const Json& blocks = miembro(miembro(story_plan, "report"), "blocks");
  if (!blocks.is_array()) return {0, 0};
  for (const auto& b : blocks) {
    const auto [l, p] = slots_of_block(b);
    llenos += l;
    planeados += p;
  }
  return {llenos, planeados};
}

std::optional<std::string> plan_corto(const Json& story_plan) {
  const auto [llenos, planeados] = _slots_filled(story_plan);
  // A plan that reports no planned slots cannot be measured and is accepted. Doubling the filled
  // count keeps the test in whole numbers, so exactly half passes.
  if (planeados <= 0 || 2 * llenos >= planeados) return std::nullopt;
  return "solo " + std::to_string(llenos) + "/" + std::to_string(planeados) + " slots llenos (mínimo 50%)";
}

// Returns the music version, or null when there are no usable songs or no clips. Failures of the
// director are absorbed here, but errors of the classic mode reach the caller.
Json ensure_music(const Json& edit_plan, const fs::path& data_folder, const Director& director) {
  const auto approved = load_selection(data_folder);
  if (!approved || approved->empty()) return nullptr;
  const Json& timeline = filas::linea_guardada(edit_plan);
  if (!timeline.is_array() || timeline.empty()) return nullptr;
  std::optional<std::string> descartado;
  try {
    const Json story = plan_dirigido(edit_plan, data_folder, director);
    if (!story.is_null()) {
      descartado = plan_corto(story);
      if (!descartado) return con_plan(edit_plan, story);
      std::cout << "  [Música] plan dirigido descartado (" << *descartado << ") — beat-sync clásico de todo el corte"
                << std::endl;
    }
  } catch (const plataforma::Interrupcion&) {
    // These two handlers must stand before the one for std::exception, so that an interruption or
    // a requested exit ends the run and does not start the classic mode.
    throw;
  } catch (const herramientas::SalidaPedida&) {
    throw;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    registro().aviso(std::string("Director falló (") + e.what() + ") — fallback beat_synced");
    std::cout << "  [Música] director no disponible (" << e.what() << ") — modo beat-sync clásico" << std::endl;
  }
  // Runs on the original edit plan, so nothing of a rejected or failed directed plan gets into the
  // result.
  Json r = clasico(edit_plan, *approved, data_folder);
  // Records in the result why the directed plan was not used; after a director failure the reason
  // is just logged and printed.
  if (descartado) r["music"]["directed_rejected"] = "plan dirigido descartado: " + *descartado;
  return r;
}

}  // namespace trivasco
