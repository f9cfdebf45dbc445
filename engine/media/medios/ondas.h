// Waveforms: the level bytes of a video's audio (one byte per 0.1 s of its timeline) and the
// project's append-only waveform pack ondas/ondas-<gen>.u8, whose slices the index names as
// "ondas/ondas-<gen>.u8#<desde>-<largo>". Appends are serialised inside the process by one lock
// and across processes by an exclusive flock on the pack file, so offsets are always exact.
// Migration and compaction run only under medios.lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace medios {

// The waveform of the video at `ruta`, or nullopt when it has none (no audio, a tool missing or
// failing, nothing left after aligning to the first video frame). An interruption passes on.
std::optional<std::string> onda(const std::string& ruta);
// The levels of 16-bit samples already aligned to the video (800 samples per byte).
std::string niveles(const std::vector<std::int16_t>& muestras);
// 8 kHz samples shifted to the video's start: `ini` > 0 drops, < 0 pads with silence.
std::vector<std::int16_t> alinear(std::vector<std::int16_t> muestras, double ini);

// Generation of a pack file name "ondas-<digits>.u8", else nullopt.
std::optional<long long> _gen_ondas(const std::string& nombre);
// File name of the current pack in `carpeta` (highest generation above 0; generation 1 when none).
std::string _paquete_ondas(const std::filesystem::path& carpeta);
// Appends `datos` to the pack and returns the offset they were written at.
std::int64_t _agregar_ondas(const std::filesystem::path& carpeta, const std::string& paquete, const std::string& datos);

// Stores one waveform and returns its pack reference. `k` (the file key) is not used.
std::string guardar_onda(const std::filesystem::path& data_folder, const std::string& k, const std::string& datos);
// The reference (or a loose file path) can be read from disk.
bool onda_lista(const std::filesystem::path& data_folder, const herramientas::Json& ref);
// Moves loose waveforms of the old layout into the pack; returns how many were counted.
int migrar_ondas(const std::filesystem::path& data_folder, const std::function<bool()>& vivo = [] { return true; });
// Writes the next pack generation when too much of the current one is unnamed, rewriting the
// references in `idx` (not saved here).
void _compactar_ondas(const std::filesystem::path& d, herramientas::Json& idx);

}  // namespace medios
