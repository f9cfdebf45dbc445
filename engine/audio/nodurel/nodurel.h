// Module `nodurel`: the speech helpers every speech decision rests on. Words and voice seconds of
// a file's transcript (one value of transcripts.json) in a time range, the Hebrew test, runs of
// continuous speech and voice blocks. Pure functions: they read the transcript and nothing else.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace nodurel {

using herramientas::Json;
using Span = std::pair<double, double>;

// Fewest words a text must have before its letters are judged Hebrew.
inline constexpr int HEBREO_MIN_PALABRAS = 5;

// At least HEBREO_MIN_PALABRAS words, and more than a fifth of its letters in U+0590..U+05FF.
bool is_hebrew_text(std::string_view text);

struct Palabras {
  long long cuantas = 0;
  std::string texto;  // the kept segments' texts, as stored, joined by one space
};
// Spoken segments with start < end_sec and end > start_sec.
Palabras words_in_range(const Json& transcript_data, double start_sec, double end_sec);

// Seconds of [start_sec, end_sec] covered by speech, overlaps counted once, rounded to 1 decimal.
double voice_seconds_in_range(const Json& transcript_data, double start_sec = 0.0,
                              double end_sec = std::numeric_limits<double>::infinity());

// Runs of speech whose pauses are at most `gap`, in order of start.
std::vector<Span> voice_runs(const Json& transcript_data, double gap = 1.5);
// The longest run (the earliest of equal ones), or none.
std::optional<Span> longest_run(const Json& transcript_data, double gap = 1.5);
// The texts of every segment that overlaps `run`, joined by one space and trimmed; "" without a run.
std::string run_text(const Json& transcript_data, const std::optional<Span>& run);

// Speech held together across pauses shorter than `cooldown_s`, widened by `margen_s` and kept in
// [0, fin_archivo]; with `min_palabras_por_s` > 0 slower blocks are dropped. Ends rounded to 3
// decimals. A spoken segment without start or end throws.
std::vector<Span> bloques_de_voz(const Json& transcript_data, double cooldown_s = 8.0, double margen_s = 1.0,
                                 std::optional<double> fin_archivo = std::nullopt, double min_palabras_por_s = 0.0);

}  // namespace nodurel
