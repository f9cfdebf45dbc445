// The stage plan of a long command: the fixed stage table ETAPAS, this run's plan (what is left
// out, estimated seconds per stage), its announcement as "etapas" and the "etapa" event that marks
// each stage start. The current stage's place in the plan feeds the progress fraction.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eventos {

struct Etapa {
  std::string id;
  double peso;  // share in the table; seconds in a plan sized by estimates
  std::string es;
  std::string en;
};

// Command word -> its stages, in order.
const std::vector<std::pair<std::string, std::vector<Etapa>>>& ETAPAS();

// Estimated seconds per stage id; nullopt, 0 or a negative value count as no estimate.
using Pesos = std::map<std::string, std::optional<double>>;

// Declares the stages this run of `comando` will do and announces them; raises the global
// fraction to `piso`. A command without stages only clears the timing record and applies `piso`.
void configurar(std::string_view comando, const std::vector<std::string>& sin = {}, double piso = 0.0,
                const std::optional<Pesos>& pesos = std::nullopt);

// Announces the plan again with new estimates, only before the first stage of the run started.
void repesar(std::string_view comando, const std::optional<Pesos>& pesos);

// Marks the start of stage `id` of `comando`. A command that is neither planned nor in ETAPAS
// (while no plan exists) throws std::out_of_range.
void etapa(std::string_view comando, std::string_view id);

// The run's global fraction done, 0 to 1.
double global();
// The current stage id, nullopt before the first stage.
std::optional<std::string> etapa_actual();
// Share of the run before the current stage, and the current stage's share.
std::pair<double, double> base_y_peso();
// The plan announced for `comando` in this run, nullopt when none.
std::optional<std::vector<Etapa>> plan(std::string_view comando);

}  // namespace eventos
