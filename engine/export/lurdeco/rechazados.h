// The Rejected and Unused review sequences: the discards of the plan laid back to back from
// frame 0, each named by its file and the reason it was left out, with its camera audio linked
// to its video. The reason, measure and limit of a discard come from the table decision layer
// through `Rechazos`, which the caller of the document builder passes in its options.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "herramientas/json.h"

namespace lurdeco {

using herramientas::Json;

// What the writer asks of the decision layer about one discard record.
struct Rechazos {
  using Orden = std::tuple<bool, double, std::string, double>;  // unmeasured, distance, file, start
  std::function<std::string(const Json&)> carpeta;              // "rechazados" or another sequence
  std::function<std::string(const Json&)> grupo;                // the Unused group name
  std::function<Orden(const Json&)> orden;
  std::function<std::string(const Json&, const std::string& idioma)> frase;
};
// The services of a caller without the decision layer (rechazos_de_rotulos of rotulos.h gives
// the layer's own): every discard goes to Rejected, by file and start, named by its `reason`.
Rechazos rechazos_basicos();

// The writer's record of one video file of the document.
struct Fuente {
  long long idx;   // "file-<idx>", "masterclip-<idx>"
  long long tope;  // length in sequence frames
  int clip_w = 1920, clip_h = 1080, rot = 0;
};

// What both review sequences read of one document, and its clip counter.
struct ContextoRej {
  const std::map<std::string, Fuente>& sources;
  double seq_fps;
  std::string seq_rb;
  std::string seq_fmt;
  int seq_w, seq_h;
  bool escalar;
  std::string idioma;
  const std::set<std::string>& sin_audio;
  const std::optional<std::set<std::string>>& con_audio;
  bool dibuja_rej;
  const Rechazos& rechazos;
  long long ri = 1;  // next clip number, shared by both sequences
};

// Lays `lista` from frame 0 into `destino` (video) and `destino_a` (audio); the total frames.
long long _items_rej(ContextoRej& ctx, const std::vector<Json>& lista, std::vector<std::string>& destino,
                     std::vector<std::string>& destino_a);
// The <sequence> of one review list, or "" when it is not drawn or has no items.
std::string _secuencia_rej(const ContextoRej& ctx, const std::string& nombre, const std::vector<std::string>& items,
                           long long dur, const std::vector<std::string>& audio);

struct SecuenciasRej {
  std::string texto;                        // Rejected then Unused
  std::vector<std::string> rechazados_v, rechazados_a, sin_usar_v, sin_usar_a;
};
// Splits the kept discards by their sequence, sorts each and lays both (Rejected first).
SecuenciasRej secuencias_rej(ContextoRej& ctx, const std::vector<Json>& validos, long long run);

}  // namespace lurdeco
