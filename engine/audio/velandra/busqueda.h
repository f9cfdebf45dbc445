// The clock-free search of camera clips through a whole recorder file: each clip is reduced to
// its centre (at most MAX_CLIP_GCC_S), and every centre of a batch is correlated with fully
// whitened GCC over the file chunk by chunk (one decode and one transform per chunk), keeping
// each clip's sharpest peak. A peak is a candidate only; its caller confirms it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velandra/ajustes.h"
#include "velandra/senal.h"

namespace velandra {

struct Centro {
  double ini = 0.0;  // clip second where the centre starts
  Muestras x;
};
// The middle MAX_CLIP_GCC_S of the clip (the whole clip when shorter); nullopt without audio or
// under one second.
std::optional<Centro> centro_gcc(std::optional<Vista> a, int fs = SR_GCC);

struct Hallazgo {
  double pos_s = 0.0;    // file second of clip second 0 (negative: the clip began before the file)
  double nitidez = 0.0;
};
struct EstadoBusqueda {
  bool completo = false;  // every chunk up to the file's end was searched for every clip
};
using Centros = std::vector<std::pair<std::string, std::optional<Centro>>>;

// Clips (keyed as the caller names them, searched in this order) found in `ruta` of `largo`
// seconds. `seguir` returning false stops before the next chunk or clip. Throws
// std::invalid_argument when `trozo_s` is not positive.
std::map<std::string, Hallazgo> buscar_en_archivo(const std::filesystem::path& ruta, const Centros& centros,
                                                  double largo, int fs = SR_GCC, double trozo_s = TROZO_BUSCAR_S,
                                                  const std::function<bool()>& seguir = {},
                                                  EstadoBusqueda* estado = nullptr);

}  // namespace velandra
