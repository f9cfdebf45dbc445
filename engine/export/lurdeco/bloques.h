// Speech blocks of the main sequence (a V1 shot with the angles stacked above it) and the camera
// audio that makes each block sound whole where neither a microphone nor camera audio plays.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/microfonos.h"

namespace lurdeco {

// One shot of the main sequence as the project writer laid it.
struct Plano {
  long long ci = 0;                       // "seq-v<ci>" / "seq-a<ci>"
  long long i = 0;                        // "masterclip-<i>", "file-<i>"
  int track = 0;                          // 0 on V1, 1.. for angles on V2..
  std::string vf;                         // video file
  std::optional<std::string> ref;         // an angle's V1 video file
  long long tl_start = 0, tl_end = 0;     // sequence frames, end exclusive
  long long in_f = 0, dur_f = 0;          // source frames of the used part
  std::string nombre;                     // already escaped
  std::string etiqueta;                   // label text, inserted unchanged
  bool mudo = false;
  bool voz = false;
  double bloque = 0;                      // a V1 head's block length (only its truth counts)
  std::vector<std::string>* pista_v = nullptr;  // clip items of the shot's video track
  size_t lugar = 0;                       // 1-based place in pista_v
};

struct Bloque {
  const Plano* cabeza;
  std::vector<const Plano*> angulos;
};

std::vector<Bloque> _bloques(const std::vector<Plano>& planos);
// Parts of [a, b) no range of `cubierto` touches, in time order.
Rangos _sin_cubrir(long long a, long long b, Rangos cubierto);
// Seconds from the shot's start where the sounding recorder pieces of `r` leave more than
// MAX_HUECO_S uncovered.
std::vector<std::pair<double, double>> _huecos_sin_microfono(const Json& r, double dur_s);

// What the filling reads and edits of the project writer's lists.
struct ContextoRelleno {
  const std::map<long long, Rangos>& cubierto;  // a head's microphone ranges
  const std::map<long long, Rangos>& a1_de;     // a shot's own camera audio on A1
  std::set<long long>& enlazado;                // shots whose video item has its audio link
  std::vector<std::string>& seq_audio;          // A1 clip items
  double seq_fps;
  std::string seq_rb;
  const std::optional<std::set<std::string>>& con_audio;
};

// Lays camera audio over every stretch of a block longer than MAX_HUECO_S that nothing covers;
// true when anything was added. Throws std::logic_error when a shot's video item lacks its file
// reference (its link could only be one-sided).
bool _rellenar_bloques(const std::vector<Bloque>& bloques, ContextoRelleno& ctx);

}  // namespace lurdeco
