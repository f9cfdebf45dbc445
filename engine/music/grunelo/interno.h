// What the ticked and the local runs share: the plan read, the scores over the active slots,
// the candidate's score fields and the locked merge of the candidates file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "grunelo/grunelo.h"

namespace grunelo {

// edit_plan.json of the folder, or an empty timeline when it is missing.
Json leer_plan(const fs::path& data_dir);

// The best active slot's total and parts (the earlier slot on a tie) and every active slot's total.
struct Ajuste {
  double total = 0.0;
  Json parts;
  Json slot_fit;
};
Ajuste ajuste_por_slots(const Json& analysis, const std::vector<std::string>& activos, const Json& profiles,
                        bool is_reference, const std::vector<Json>& refs);

// `score`, `score_parts`, `slot_fit`, `bpm`, `duration` and a non-empty `clap_emb` set on `c`
// (an existing key keeps its place).
void completar(Json& c, const Ajuste& a, double bonus, const Json& analysis);

// Under the file's lock: the new candidates, then the stored ones `conservar` keeps whose id is
// not new, best score first (stable), written as music_candidates.json; the document.
Json escribir_candidatas(const fs::path& data_dir, const Json& brief, double necesaria, const Json& nuevas,
                         const std::function<bool(const Json&)>& conservar);

}  // namespace grunelo
