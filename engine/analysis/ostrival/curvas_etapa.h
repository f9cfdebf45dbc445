// The curve stage of the analysis and its feed to the live candidate table: every clip's curve is
// measured (by the run's curve store) as soon as its scenes and rotation are known, and each
// arriving curve becomes the clip's provisional rows in provisorios.json, with `clip` events telling
// the table which clips are queued, being measured (with an estimate) or provisional.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/mesa_cola.h"

namespace ostrival {

// The background people stage's record, shared by the people thread and the waiter.
struct EstadoPersonas {
  std::mutex cerrojo;
  std::shared_ptr<DetectorPersonasFondo> fondo;
};
EstadoPersonas& PERSONAS();

// The feed of one stage call. Times come from the event clock (eventos::ahora).
class FeedMesa {
 public:
  // `publicar` and `provisorios`: the run's table publisher and provisional rows.
  FeedMesa(fs::path output_dir, bool con_mesa, std::vector<std::string> videos, Json escenas, Json metas,
           PublicarMesa publicar, ProvisoriosMesa provisorios);

  // Must be set before the measuring starts (the stage's steps 11 and 12).
  void por_medir(std::vector<std::string> faltan, int en_vuelo);
  void con_indices(std::map<std::string, long long> idx) { idx_ = std::move(idx); }

  void clip(const std::string& vp, const std::string& estado, std::optional<double> pct = std::nullopt);
  void publicar();
  void empezar(size_t k);
  void al_medir(const std::string& vp, const Curva& c);
  void al_faltar(long long n);

  double dur(const std::string& vp) const;
  double ritmo() const;
  const Json& prov() const { return prov_; }

 private:
  fs::path output_dir_;
  bool con_mesa_;
  std::vector<std::string> videos_;
  Json escenas_;
  Json metas_;
  PublicarMesa publicar_;
  ProvisoriosMesa provisorios_;
  std::vector<std::string> faltan_;
  size_t en_vuelo_ = 1;
  Json prov_ = Json::object();
  double ultimo_ = 0.0;
  std::map<std::string, long long> idx_;
  std::vector<std::pair<std::string, double>> inicio_;
  std::vector<std::pair<double, double>> hechos_;
};

// The stage: returns its clips in measuring order. Never fails because of the measurement or the
// table (one "  [Curvas] no disponibles" line); an error while preparing reaches the caller.
std::vector<std::string> _etapa_curvas(const fs::path& output_dir, const Json& footage_analysis, const Json& scene_map,
                                       const Json& meta_map, const ServiciosAnalisis& servicios);

// Fills `p.etapa_curvas`; it runs with the curve services of the run (hay_etapa_curvas).
void piezas_curvas(Piezas& p);

}  // namespace ostrival
