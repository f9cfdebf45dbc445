// Event context and camera groups for the plan builder: every file's context (itself and its
// neighbours in event time within its camera group) with the motion level of that neighbourhood,
// the minimum shot length, shake and light thresholds adapted to it, the camera groups by model
// and folder movement with each group's motion threshold, and the groups that film nobody as a
// rule. Pure functions of the analysis rows (footage_analysis.json as loaded); reads no file.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contexto/modelo.h"
#include "herramientas/json.h"

namespace contexto {

using herramientas::Json;

// Files taken on each side of a file in event time.
inline constexpr int VECINOS = 3;
// Motion level above which a context is lively, and at which the shortening is complete.
inline constexpr double MOVIDO_DESDE = 11.0;
inline constexpr double MOVIDO_HASTA = 20.0;
// Hard cap of the light threshold.
inline constexpr double TOPE_LUZ = 67.5;
// Folders of one model stay in one group while their motion is at most this times the calmest's.
inline constexpr double PROPORCION_MONTAJE = 1.25;
// A group is without people below this share of scenes with people; the person detector's answers
// count only when it measured at least this share of the group's scenes.
inline constexpr double SIN_GENTE_HASTA = 0.25;
inline constexpr double COBERTURA_RFDETR = 0.8;

// Hard cap per threshold key.
const std::map<std::string, double>& TOPES();
// The shorter minimum shot length in lively contexts: RUVO_PLANOS_CORTOS is exactly "1" when the
// engine starts. Read once.
extern const bool MIN_DUR_ADAPTATIVO;

// A map from file path to a value that keeps the order of insertion and finds a path at once.
template <class V>
class Mapa {
 public:
  using Entrada = std::pair<std::string, V>;
  void poner(const std::string& clave, V valor) {
    auto [it, nueva] = indice_.try_emplace(clave, entradas_.size());
    if (nueva) {
      entradas_.emplace_back(clave, std::move(valor));
    } else {
      entradas_[it->second].second = std::move(valor);
    }
  }
  const V* buscar(const std::string& clave) const {
    auto it = indice_.find(clave);
    return it == indice_.end() ? nullptr : &entradas_[it->second].second;
  }
  // The value of `clave`; std::out_of_range when the map lacks it.
  const V& at(const std::string& clave) const { return entradas_[indice_.at(clave)].second; }
  bool contains(const std::string& clave) const { return indice_.contains(clave); }
  std::size_t size() const { return entradas_.size(); }
  bool empty() const { return entradas_.empty(); }
  auto begin() const { return entradas_.begin(); }
  auto end() const { return entradas_.end(); }

 private:
  std::vector<Entrada> entradas_;
  std::unordered_map<std::string, std::size_t> indice_;
};

// File path -> camera group label ("<model>#<n>"); videos first in row order, then the photos.
using Grupos = Mapa<std::string>;
// File path -> context id.
using Contextos = Mapa<int>;

// --- Contexts and motion level ---

// The value at position min(n-1, floor(q*(n-1))) of the sorted values (no interpolation); 0.0
// for none.
double pct(std::vector<double> vals, double q = 0.75);
// Every file's context id: files sorted by (camera group, timed files by time then path, untimed
// files by path), consecutive ids within a group, 2*VECINOS+1 ids skipped between groups.
Contextos group_files(const Json& footage_analysis);
// The context ids of `grupos` from g-VECINOS to g+VECINOS, ascending.
std::vector<int> vecindario(const Contextos& grupos, int g);
// Per context id: the p75 of the scene motion scores of the files in its neighbourhood.
std::map<int, double> group_motion(const Json& footage_analysis, const Contextos& grupos);

// --- Thresholds by context ---

// Minimum shot length: the base, or in a lively context (with MIN_DUR_ADAPTATIVO) down to 1.0 s
// at MOVIDO_HASTA, rounded to two decimals.
double min_dur(double base, double motion_p75);
// Shake threshold per key of TOPES: the neighbourhood's p75 between the base and the cap.
Json thresholds(double shake_p75, const Json& clipint);
// Light threshold: in a lively context with the "luz" criterion on, the p75 between the base and
// TOPE_LUZ; else the base.
double luz(double bright_p75, double motion_p75, double base);

// --- Camera groups ---

// The camera group of every row, photos included (a photo takes the nearest video's in time).
Grupos grupos_camara(const Json& footage_analysis);
// The median (the mean of the middle pair for an even count); 0.0 for none.
double _mediana(std::vector<double> vals);
// Per group label: the larger of `motion_reject` and `rel` times the upper middle scene motion.
// std::out_of_range when a row has no group.
std::map<std::string, double> umbral_movimiento(const Json& footage_analysis, const Grupos& grupos,
                                                double motion_reject, double rel);

// What the person detector says of a stretch of a clip: true (someone prominent), false (measured,
// nobody), nullopt (not measured). Only a lookup of stored measurements.
using PersonaMedida = std::function<std::optional<bool>(const std::string& video, double a, double b)>;

// The camera groups whose scenes show people in less than SIN_GENTE_HASTA of them; `fuente` gets
// "rfdetr" or "haar" per group (which evidence decided). std::out_of_range when a row has no group.
std::set<std::string> grupos_sin_gente(const Json& footage_analysis, const Grupos& grupos,
                                       const PersonaMedida& persona = nullptr,
                                       std::map<std::string, std::string>* fuente = nullptr);

}  // namespace contexto
