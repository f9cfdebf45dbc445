// Which placeable recordings fall under one piece of the timeline (a stretch of a camera clip in
// the cut), whether a recording's seconds count as covering the whole piece, and the lanes that
// cover it only with consecutive files played one after the other. Pure.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/usables.h"

namespace velandra {

using herramientas::Json;

// One recording under a piece: `cub` seconds covered (2 decimals, > 0), the recording's level,
// `p0` the second of `archivo` at the piece's first second (negative: the file starts at piece
// second −p0), the file that plays and the recorder file.
struct TramoCubierto {
  double cub = 0.0;
  double nivel = 0.0;
  double p0 = 0.0;
  std::string archivo;
  std::string ruta;
  bool operator==(const TramoCubierto&) const = default;
};

// One file's share of a chained lane: it plays at piece seconds [desde, hasta) from its second
// p0 + desde.
struct PiezaEncadenada {
  double desde = 0.0;
  double hasta = 0.0;
  double p0 = 0.0;
  std::string archivo;
  std::string ruta;
  bool operator==(const PiezaEncadenada&) const = default;
};

// A lane covering a piece with two or more consecutive files; the first five fields are those of
// its first piece (`nivel`: the lane's first recording), `cubierto` from the first piece's start
// to the last one's end.
struct PistaEncadenada {
  double cubierto = 0.0;
  double nivel = 0.0;
  double p0 = 0.0;
  std::string archivo;
  std::string ruta;
  std::vector<PiezaEncadenada> piezas;
  bool operator==(const PistaEncadenada&) const = default;
};

// The piece's duration (end capped by frame_count / fps, minus start; may be ≤ 0) and the
// recordings that cover part of it, in the order of `usables`. A clip in a recording's `propios`
// is placed there; otherwise by the recording's epoch when its `camaras` is nullopt or names the
// clip's stem, unless another clip of that stem was measured in the recording (then the name is
// another camera's take and the file position does not hold).
std::pair<double, std::vector<TramoCubierto>> cobertura(const Json& c, const std::vector<AudioUsable>& usables);

// Whether `cubierto` seconds of `dur` leave at most MAX_HUECO_S uncovered.
bool cubre(double dur, double cubierto);

// At most one chain per lane of `sirven` (lanes in order of first appearance): the lanes with no
// file covering alone whose files, from the piece's first MAX_HUECO_S, meet within TOL_UNION_S
// and together cover the piece.
std::vector<PistaEncadenada> encadenadas(double dur, const std::vector<TramoCubierto>& sirven);

// Whether the file position of `u` may place the clip `video_file` (stem `stem`): the rule above.
bool coloca_por_posicion(const AudioUsable& u, const std::string& video_file, const std::string& stem);

// The file name without extension of a path ("" for "").
std::string tallo(const std::string& ruta);

}  // namespace velandra
