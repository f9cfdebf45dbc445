// The two level curves of the manual alignment view (the clip's sound and the linked file's
// around the clip's place) and the duration of a media file as ffprobe gives it.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "herramientas/json.h"

namespace enlaces {

inline constexpr int SR_ONDA = 100;           // levels per second of both curves
inline constexpr double MARGEN_ONDA_S = 30.0;  // audio shown before the clip's start and after its end

// {sr, desde_s, cam, audio}: the level curve of the whole clip and that of the audio file from
// max(0, pos_s − MARGEN_ONDA_S) to pos_s + clip length + MARGEN_ONDA_S, both decoded at `fs`.
// Media that cannot be decoded gives an empty curve, never a failure.
herramientas::Json ondas(const std::filesystem::path& clip, const std::filesystem::path& audio, double pos_s,
                         int fs = 8000);

// One level 0…100 per whole window of fs / SR_ONDA samples: 0 at −60 dB or below, 100 at full
// scale, linear in dB, rounded half to even.
std::vector<int> _envolvente(std::span<const float> a, int fs);

// Seconds of `archivo` by ffprobe's format duration; 0.0 when it cannot be had (no prober, a
// time-out, an answer that is not a finite number).
// Each answer is kept in this process while the file keeps its size and time.
double duracion_audio(const std::filesystem::path& archivo);
// Forgets every answer kept (tests and benchmarks that stand for a new process).
void _olvidar_duraciones();

}  // namespace enlaces
