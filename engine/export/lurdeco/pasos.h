// Small steps of the project writer: the borders of the speech blocks, the A1 start key and the
// renumbering of links to A1 after it is sorted, the track wrapper, a file's frame in the Full
// sequence and the order of the camera bins.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lurdeco/bloques.h"

namespace lurdeco {

// ci of each block head -> (frames its angles start before it, frames they end after it).
std::map<long long, std::pair<long long, long long>> bordes(const std::vector<Bloque>& bloques);

// The integer after an item's first "<start>". Throws std::invalid_argument when there is none.
long long inicio_a1(std::string_view item);

// Sorts A1 by start (stable), then sets the clip index of every link to an A1 item "seq-a<digits>"
// in every item of A1, V1 and the further video tracks to that item's 1-based place (0 for an id
// not on A1).
void ordenar_a1(std::vector<std::string>& seq_audio, std::vector<std::string>& seq_video,
                std::map<int, std::vector<std::string>>& seq_video_extra);

// 16 blanks "<track>", the items one a line, 16 blanks "</track>".
std::string pista_xml(const std::vector<std::string>& items);
// The further video tracks by increasing number, one wrapper each, joined by line feeds.
std::string pistas_extra_xml(const std::map<int, std::vector<std::string>>& seq_video_extra);

// Frame of second `t` in a file of `tf` frames and `dur` seconds, held within the file.
long long cuadro(double t, long long tf, double dur, double seq_fps);

// Sort key of a camera id: its place in the project's order (the order's size when absent), then the id.
std::pair<size_t, std::string> clave_camara(const std::string& k, const std::vector<std::string>& orden_camaras);

}  // namespace lurdeco
