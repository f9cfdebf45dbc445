// The per-run state of the plan builder: one record made fresh for every build and handed to the
// gate, speech and assembly steps that read it. Default-constructed it is the state before any
// build. Its maps keep the order in which the analysis lists the files.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/aperturas.h"
#include "herramientas/json.h"
#include "trimming/trimming.h"

namespace tramonte {

// A map that answers in the order its keys were first put in.
template <class V>
class MapaOrden {
 public:
  void poner(const std::string& clave, V valor) {
    auto it = indice_.find(clave);
    if (it != indice_.end()) {
      items_[it->second].second = std::move(valor);
      return;
    }
    indice_.emplace(clave, items_.size());
    items_.emplace_back(clave, std::move(valor));
  }
  const V* buscar(const std::string& clave) const {
    auto it = indice_.find(clave);
    return it == indice_.end() ? nullptr : &items_[it->second].second;
  }
  bool contiene(const std::string& clave) const { return indice_.count(clave) != 0; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void limpiar() {
    items_.clear();
    indice_.clear();
  }
  const std::vector<std::pair<std::string, V>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, V>> items_;
  std::unordered_map<std::string, std::size_t> indice_;
};

struct EstadoCorrida {
  MapaOrden<double> file_motion;           // file -> median motion of its measured windows
  MapaOrden<long long> ctx_grupo;          // file -> context id
  std::unordered_map<long long, herramientas::Json> ctx_umbral;  // context id -> {level1_max_shake, level1_max_bright_std}
  std::unordered_map<long long, double> ctx_mindur;              // context id -> minimum shot duration
  double shake_factor = 1.0;
  double fac_mov = 1.0, fac_foc = 1.0, fac_luz = 1.0;
  double fac_exi = 1.0;
  double min_dur_base = 0.0;
  double min_score_base = trimming::MIN_SCORE;
  std::set<std::string> sin_gente;         // files of cameras that film nobody
  bool continuidad = false;
  std::optional<double> tope_cont;
  std::set<std::string> habla;             // files that carry speech in this run
  MapaOrden<double> file_dur;              // file -> seconds
  MapaOrden<std::string> con_mic;          // file -> what its own microphone heard
  std::set<std::string> aplausos;          // files with a measured applause
  double mp = config::MP_SIN_MEDIR;        // megapixels of the run's largest frame
};

}  // namespace tramonte
