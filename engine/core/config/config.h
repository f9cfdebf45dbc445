// Central configuration of the engine. It owns the tuning tables, the feature and criterion
// switches, the power level and every worker and thread count, the memory readings, the choice of
// speech back end, the shared video opener with its open counters, and the memory watchdog. It
// reads the environment and /proc (through `plataforma`); it writes no file.
//
// How the tables are reached (one form throughout):
//   - every upper-case mapping or list is a function returning `const herramientas::Json&`
//     (ordered JSON), built once on first use: `config::CLIPINT()["max_frames"]` is the integer 12,
//     `config::CLIPINT()["level1_continuidad_max_dur"]` is null, keys keep the table's order;
//   - `QUALITY_DISCARD()` is a set, `std::set<std::string>`;
//   - bare values are `inline constexpr` (`config::MOTION_REJECT_REL`, `config::RAM_RESERVADA_GB`);
//   - `CRITERIO()` and the data-folder paths inside `KNOWLEDGE()`, `TASTE()` and
//     `SUGERENCIA_DURACION()` are fixed on first use and stay fixed for the process.
#pragma once

#include "config/interruptores.h"
#include "config/potencia.h"
#include "config/sistema.h"
#include "config/tablas.h"
#include "config/video.h"
#include "config/vigia.h"
