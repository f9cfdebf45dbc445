// The measuring of one song, step by step: decode, onset envelope, beats and tempo, the
// per-second curves, tempo stability, the sections and the phrase marks (every eighth beat,
// counted afresh from each section start).
#pragma once

#include <filesystem>
#include <vector>

#include "brelondo/brelondo.h"
#include "brelondo/senal.h"

namespace brelondo {

// The whole measuring of the song at `ruta`.
Medida medir(const std::filesystem::path& ruta);
// The same from decoded samples at 22050 Hz (for generated signals).
Medida medir_muestras(const std::vector<float>& y);

// Per-second means of a frame-wise array spread evenly over `duration` seconds, scaled so the
// largest is 1 (an all-zero curve stays zero), 4 decimals: max(1, ⌊duration⌋) values.
std::vector<double> _per_second_curve(const std::vector<double>& vals, double duration);

// Share of frames whose local tempo is within 8 % of the median (or of its half or double),
// 3 decimals; a median of 0 counts as 1.
double tempo_stability(const std::vector<double>& tempos);

// Phrase marks: from each section start s (the next start, or `duration`, as its end e), every
// eighth beat from the beat nearest s that lies in [s, e); 3 decimals, ascending, once each.
std::vector<double> phrase_marks(const std::vector<double>& beats, const std::vector<double>& starts, double duration);

// Index of the beat nearest `t` (the earlier on a tie); 0 without beats.
std::size_t beat_mas_cercano(const std::vector<double>& beats, double t);

// Sections asked of the segmentation: ⌊duration / 25⌋ within 4 … 12.
int n_sections(double duration);

// The section step on the song's power spectrogram and its log-mel frames: boundaries on the
// beat grid, their energy and chroma, the labels. Empty when there are fewer than
// n_sections + 1 beats.
Json secciones(const senal::Matriz& potencia, const senal::Matriz& mel_db, const std::vector<double>& beats,
               const std::vector<double>& energy_curve, double duration);

// The boundaries of the section step: 0.0, the segment starts moved to their nearest beat and
// kept 4.0 s or more after the last kept one, then `duration`.
std::vector<double> bounds_t(const std::vector<std::size_t>& frames_inicio, const std::vector<double>& beats,
                             double duration);

// Each section's mean of the energy curve over its whole seconds (at least one); a section that
// starts in the final partial second takes the curve's last entry.
std::vector<double> sec_energy(const std::vector<double>& bounds, const std::vector<double>& energy_curve);

// The labelled section records of `bounds_t` (n + 1 times) with their energies and chroma.
Json _label_sections(const std::vector<double>& bounds_t, const std::vector<double>& sec_energy,
                     const std::vector<std::vector<double>>& sec_chroma, double duration);

}  // namespace brelondo
