// Split measurement of long clips: each clip's grid measured as stretches of whole batches in
// several worker processes at once, each stretch starting with the hardware decision the whole
// pass would have there, and stitched after proving that every seam's border thumbnails match;
// a seam that does not match costs the split, and the clip is measured whole here.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "curvas/medir.h"
#include "plataforma/trabajadores.h"

namespace curvas {

inline constexpr int TANDAS_TRAMO = 8;

// A border comparison failed for the clip.
class Distinto : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stretch of a clip as a worker measures it: the process's own decision for the clip set to
// `vt` (removed when none) first; the piece with the decision after it.
struct Tramo {
  Pieza pieza;
  std::optional<bool> vt;
};
Tramo _tramo(const std::string& video_file, const std::vector<int>& idx, double fps, int desde, int hasta,
             std::optional<bool> vt, const VistaPersonas& vista = std::nullopt);

// What a stretch task receives.
struct PedidoTramo {
  std::string video_file;
  std::vector<int> idx;
  double fps = 30.0;
  int desde = 0, hasta = 0;
  std::optional<bool> vt;
};
PedidoTramo leer_pedido_tramo(const std::string& carga);

std::string codificar_tramo(const Tramo& t);
Tramo decodificar_tramo(const std::string& bytes);

// Measures `videos` split across `ex` (n processes) and hands every clip, in the order of
// `videos`, to `entregar` with its curve or none. The pool's time-out (EsperaVencida) or a broken
// pool ends the call with that error, the clips already handed over staying handed over.
// `tarea`: the pool task that measures a stretch (TAREA_TRAMO unless a test fakes it); `vista`:
// the person views of a clip measured here again whole.
void _medir_repartidas(plataforma::Piscina& ex, const std::vector<std::string>& videos, double paso, int n,
                       double limite, std::optional<bool> solo,
                       const std::function<void(const std::string&, const std::optional<Curva>&)>& entregar,
                       const std::string& tarea, const VistaPersonas& vista = std::nullopt);

}  // namespace curvas
