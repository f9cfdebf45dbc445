// Recorder audio of the main sequence: one track per recording lane, one clip item per shot and
// option (the chosen one sounding, the others placed switched off), stretched over the shot's
// speech block, each shot's video item and its microphone pieces in one link group.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/audio.h"

namespace lurdeco {

using herramientas::Json;

// One shot of video track 1 with recorder audio.
struct ItemMicro {
  Json r;               // the shot's microphone piece record
  long long tl_start;   // sequence frames of the shot
  long long tl_end;
  long long antes;      // frames the shot's speech block starts before it (0: heads no block)
  long long despues;    // frames the block ends after it
  long long ci;         // the shot number: its video item is "seq-v<ci>"
  long long o;          // 1-based place of that item on video track 1
};

// Where one piece plays: file frames ini..out at sequence frames start..end.
struct Tramo {
  std::string fid;
  long long file_frames;
  long long ini, out, start, end;
  bool operator==(const Tramo&) const = default;
};

using Rangos = std::vector<std::pair<long long, long long>>;

struct PistaVelandra {
  std::string texto;                           // the <track> elements
  std::map<long long, std::string> enlaces;    // shot -> link text of its group
  std::map<long long, Rangos> cubierto;        // shot -> ranges its chosen recording covers
};

// The microphone tracks of `items`; registers their files in `reg` in track and piece order.
// Throws std::invalid_argument for a record without `archivo` or `inicio_en_archivo`, or with a
// field of the wrong kind.
PistaVelandra _pista_velandra(const std::vector<ItemMicro>& items, double seq_fps, const std::string& seq_rb,
                              RegistroAudio& reg);
// The span of record `r` in a shot. A file of known length cuts an out point past its end.
Tramo _tramo_velandra(const Json& r, long long tl_start, long long tl_end, long long antes, long long despues,
                      RegistroAudio& reg, double seq_fps);
// The clip item "velandra-<n>".
std::string _pieza_velandra(long long n, const Json& r, const Tramo& tramo, bool suena, const std::string& seq_rb,
                            const std::string& enlace = "");
// The Audio Levels filter of a fixed gain in dB, or "" when `db` is not set (none or 0).
std::string _nivel_xml(std::optional<double> db);

}  // namespace lurdeco
