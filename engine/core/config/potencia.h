// Power level, cores, threads and worker counts; the memory available now and the memory-pressure
// level; the choice of speech back end. The level comes from QUELMORA_POTENCIA, read at every call;
// the machine's facts come from `sistema()` (config/sistema.h). The only state is a 5-second cache
// of the memory reading.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ajustes_base/ajustes.h"

namespace config {

// "toda", "equilibrada" or "liviana": QUELMORA_POTENCIA when it names a level exactly, else "toda".
std::string potencia();
// Logical processors, 4 when the system cannot tell.
int nucleos();
// The engine's core cap: none at "toda", else max(1, cores / divisor of the level).
std::optional<int> tope_nucleos();
// `defecto` at full power, 1 at any reduced level.
int hilos(int defecto);
// ffmpeg input options limiting the decoder: empty at full power, else "-threads", "1"; under a
// bounded address space the filter graph's threads too ("-filter_threads", "1"), at any level.
std::vector<std::string> hilos_ffmpeg();
// Threads of the CPU speech back end: 0 (its own default) at full power, else min(4, cap).
int hilos_whisper();
// Once at engine start, before numeric libraries load: at a reduced level sets the OMP/VECLIB/
// OPENBLAS/MKL thread variables to "1" unless present and lowers the priority; a refusal is ignored.
void aplicar_potencia();
// Worker processes or threads to start (at least 1). RUVO_WORKERS set to a positive integer fixes
// the count; unset, empty, 0 or negative size automatically. Throws std::invalid_argument when
// RUVO_WORKERS is not an integer.
int trabajadores(double gb_por_proceso = 0.0, int reserva = 1);
// GB the system can hand out now, or none; a reading is reused for 5 seconds.
std::optional<double> memoria_disponible_gb();
// Forgets the cached memory reading.
void olvidar_memoria_disponible();
// Memory-pressure level (1 normal, 2 warning, 4 critical); 1 when it cannot be read.
int _presion();

// Speech back end: "fw" (Whisper on LibTorch), or "mlx" when asked by RUVO_WHISPER=mlx and usable.
// When asked for but unusable, writes the fall-back warning to standard error and gives "fw".
std::string whisper_motor();
// RUVO_WHISPER_MLX_MODELO when it names a folder with "config.json" and a "weights.*" entry.
std::optional<std::string> modelo_mlx();
// RUVO_WHISPER_MLX_PROCESOS, at least 1 (1 when unset). Throws std::invalid_argument when not an integer.
int procesos_whisper_mlx();

}  // namespace config
