// Dropouts of a recorder file (audio it lost or wrote twice) and what they do to its corrected
// copy: the dropout list gathered from the clips measured by stretches, the sample form the copy
// streams through (silence put back for a loss, a repeat removed, carried across blocks), and
// where an instant of the recorder file or a confirmed clip lands in the copy. All pure: no files
// read, nothing thrown for absent optional fields.
#pragma once

#include <deque>
#include <span>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"

namespace velandra {

using herramientas::Json;

// One dropout in samples of the recorder file: at sample `j`, `n` samples lost (> 0) or
// repeated (< 0).
struct SaltoMuestras {
  long long j = 0;
  long long n = 0;
  bool operator==(const SaltoMuestras&) const = default;
};
// The dropouts still to apply to one copy, front first; `_con_saltos` pops what it applies.
using SaltosPendientes = std::deque<SaltoMuestras>;
// Carried between blocks: samples of a repeat still to remove at the next block's start.
struct EstadoSaltos {
  long long saltar = 0;
};

// The sample form of a dropout list [[t, d], …] at `sr`: sorted by t then d, each [t·sr, d·sr]
// rounded half to even. Absent, null or malformed entries give nothing.
SaltosPendientes saltos_en_muestras(const Json& saltos, int sr);

// One block of the recorder file (first sample at index `i0`) as it goes into the copy. Called
// per block in stream order, then once with an empty block.
std::vector<float> _con_saltos(std::span<const float> x, long long i0, SaltosPendientes& saltos_m,
                               EstadoSaltos& estado);
std::vector<double> _con_saltos(std::span<const double> x, long long i0, SaltosPendientes& saltos_m,
                                EstadoSaltos& estado);

// The same into `salida` (cleared first, its storage kept): the streaming copy reuses one buffer.
void _con_saltos(std::span<const double> x, long long i0, SaltosPendientes& saltos_m, EstadoSaltos& estado,
                 std::vector<double>& salida);
void _con_saltos(std::span<const float> x, long long i0, SaltosPendientes& saltos_m, EstadoSaltos& estado,
                 std::vector<float>& salida);

// The copy's time scale of a record: `factor_copia`, 1.0 when absent, null or 0.
double factor_copia_de(const Json& ficha);
// Second of the corrected copy where second `t` of the recorder file plays (an instant inside a
// removed repeat stays at the cut's edge).
double segundo_en_copia(const Json& ficha, double t);
// Sum of d over the dropouts [t, d] with t ≤ `t_orig`, no edge rule and no time scale.
double corrido_por_saltos(const Json& saltos, double t_orig);

// The recorder file's dropout list from its clip measurements (`por_clip`): consecutive stretches
// of confirmed clips, one entry per group within TOL_MISMO_SALTO_S, [t to 4 places, d to 6].
Json saltos_del_archivo(const Json& por_clip);
// Clip path → second of the corrected copy where the confirmed clip's second 0 falls.
Json posiciones_en_copia(const Json& ficha);

}  // namespace velandra
