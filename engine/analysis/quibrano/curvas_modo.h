// Window profiles from the stored measurement curves: the interface the curve store implements
// (handed in by whoever switches a curve mode on), the two curve switches with their memos, and
// the per-thread fine pass that forces exact measurement.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "quibrano/cajas_personas.h"
#include "quibrano/medidas.h"
#include "quibrano/tablas_perfil.h"

namespace quibrano {

// One stored curve of a file; the profile code reads only its version.
class Curva {
 public:
  virtual ~Curva() = default;
  virtual int version() const = 0;
  // The persons the record holds; none when they were never measured.
  virtual std::optional<PersonasCurva> personas() const { return std::nullopt; }
};
using CurvaPtr = std::shared_ptr<const Curva>;

// Per-sample lists `sharp`, `exposure`, `quemado`, `aplastado`, `bright` and per-pair lists
// `dx`, `dy`, `motion`, `zoom` (signed log scale) of the version-6 formula.
using ListasV6 = std::map<std::string, std::vector<double>>;

// What window profiling uses of the curve store.
class AlmacenCurvas {
 public:
  virtual ~AlmacenCurvas() = default;
  // The stored curve of `video_file` in `carpeta`, or nullptr; never opens the video.
  virtual CurvaPtr cargar_curva(const std::string& carpeta, const std::string& video_file,
                                std::optional<double> paso) = 0;
  // The profile of the span from the curve; empty when the span holds no pair.
  virtual Perfil perfil_desde_curva(const Curva& c, double start, double end) = 0;
  virtual Perfil perfil_v6(double t0, double paso_par, const ListasV6& muestras, const ListasV6& pares) = 0;
  // Signed natural log of the scale from gray `a` to gray `b`.
  virtual double _zoomlog(const cv::Mat& a, const cv::Mat& b) = 0;
  virtual int LAG() const = 0;
};
// The two modes read their curves through one store: the one the last switch that turned a mode
// on was handed (nullptr keeps the one before); with both modes off, none.

// Fast mode: spans not cached come from the file's stored curve of `data_folder`, read through
// `almacen` (nullopt or empty: off). Empties the curve memos and resets the person index
// (`_pb_idx` slot).
void usar_curvas(const std::optional<std::string>& data_folder, std::shared_ptr<AlmacenCurvas> almacen = nullptr);
// Decide from version-2 curves of `data_folder`, read through `almacen` (nullopt or empty: off).
// Empties the curve memos and the person grids (`_pers_mem` slot).
void armado_desde_curvas(const std::optional<std::string>& data_folder,
                         std::shared_ptr<AlmacenCurvas> almacen = nullptr);
std::optional<std::string> curvas_dir();
std::optional<std::string> armado_dir();
// The stored curve of version 2 or later while deciding from curves outside a fine pass.
CurvaPtr curva_v2(const std::string& video_file);
// The profile of [start, end] from `c`, a curve the modes loaded, by the store they read through;
// std::runtime_error when they have none.
Perfil perfil_de_curva(const Curva& c, double start, double end);

// Inside it (this thread only) profiles are measured exactly and the spans recorded in
// `_wp_fina`; openings count as "pasada fina". Nests.
class PasadaFina {
 public:
  PasadaFina();
  ~PasadaFina();
  PasadaFina(const PasadaFina&) = delete;
  PasadaFina& operator=(const PasadaFina&) = delete;

 private:
  bool antes_;
  struct Aperturas;
  std::unique_ptr<Aperturas> aperturas_;
};
bool en_pasada_fina();

// The curve memos (shared with `window_profile`).
PerfilPtr wp_curva_cache_buscar(const ClaveVentana& k);
void _wp_curva_cache_guardar(const ClaveVentana& k, PerfilPtr p);
// The memoised curve of file key `fk` (nullptr stored too), loaded from `carpeta` through the
// modes' store on first ask; std::runtime_error when they have none.
CurvaPtr _curvas_mem_cargar(const std::string& fk, const std::string& carpeta, const std::string& video_file);


}  // namespace quibrano
