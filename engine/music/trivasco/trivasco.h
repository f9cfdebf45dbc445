// The music version of the cut: the approved songs of `music_selection.json` placed on the edit
// plan. A directed planner (registered by an upper module) may rebuild the music stretches;
// otherwise the cut keeps its shots, each slot gets a song whose chorus meets its best shot, the
// clip ends move onto the song's beats or phrases, songs repeat from their chorus where they are
// short, and the music ducks under speech.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/registro.h"

namespace trivasco {

namespace fs = std::filesystem;
using herramientas::Json;

// The module's log channel (the director's failure).
herramientas::CanalRegistro& registro();

// The approved candidate records of `data_folder`, in selection order; nullopt when the
// selection or the candidates file is missing, unreadable, or nothing approved is left.
std::optional<Json> load_selection(const fs::path& data_folder);

// Slot name -> candidate record ("emotional" before "party"), or nullopt when no pair of
// different ids exists. `durs` holds the seconds of "party" and "emotional".
std::optional<Json> assign_slots(const Json& approved, const Json& durs);

// The start of the most confident "chorus" section, nullopt without one.
std::optional<double> best_chorus_start(const Json& analysis);

// The song position that plays at the slot's start: the chorus on the climax, then a shift of
// up to 2 s bringing the music out near a phrase start.
double _pick_song_in(const Json& analysis, double climax_offset, double slot_dur, double out_target);

// Grid points on the snapping clock and their tolerance.
using Rejilla = std::pair<std::vector<double>, double>;

// The grid of one slot: beats inside a chorus or in the party slot, phrases elsewhere.
struct snap_for {
  Json _a;           // the slot song's analysis
  double _o = 0.0;   // clock position where the song plays its in-point
  double _si = 0.0;  // the in-point, song seconds
  std::string _slot;
  Rejilla operator()(double t) const;
  // Each list's grid, made on its first use (the bound values do not change).
  mutable std::optional<std::vector<double>> beats_, phrases_;
};

// Moves each non-speech clip's end onto the nearest grid point it can reach: within tolerance,
// never below `min_dur`, never past the source's known end when lengthening (the nearest point
// out of reach gives way to the next closest); the number of ends moved.
int _snap_timeline(std::span<Json> clips, const std::function<Rejilla(double)>& grid, double min_dur,
                   const std::unordered_map<std::string, double>& max_ends);

// A song entry, in the classic key order (song_out after the timeline span) or the directed one.
Json song_entry(const std::string& slot, const Json& candidate, const Json& bpm, const Json& song_duration,
                 double song_in, double song_out, double timeline_start, double timeline_end, bool dirigida);

// The plan's `music` section: classic ("beat_synced") or directed. `at` is the crossfade's middle
// (classic with two entries only).
Json music_section(bool dirigida, Json songs, Json duck_ranges, long long snapped, long long total,
                    std::optional<double> at);

// The directed planner: a story plan with `timeline` and `music`, or null for none.
using Director = std::function<Json(const Json& edit_plan, const fs::path& data_folder)>;

// (shots placed, slots planned) of one music block of a story plan's report: a block that kept its
// stretched plan counts that plan's slots (`stretched_slots`), else its first plan's (`n_slots`).
std::pair<long long, long long> slots_of_block(const Json& block);
// The same summed over the music blocks of a story plan's report.
std::pair<long long, long long> _slots_filled(const Json& story_plan);
// Why a story plan is too thin to stand for the cut ("solo 7/64 slots llenos (mínimo 50%)"):
// it fills under half the slots it planned. None when it fills enough or plans no slot.
std::optional<std::string> plan_corto(const Json& story_plan);

// The music version of `edit_plan`: null when nothing is approved or the plan has no clips; a new
// plan from the director when it fills at least half its slots; otherwise the classic result of
// the whole cut built on a copy (`edit_plan` unchanged), its `music` saying in `directed_rejected`
// why a director's plan was set aside. An empty `director` counts as one that failed.
Json ensure_music(const Json& edit_plan, const fs::path& data_folder, const Director& director);

}  // namespace trivasco
