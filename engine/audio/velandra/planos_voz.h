// Voice shots of the cut and their microphones at cut build: the never-measured voice shots
// measured against the recorder files that cover them, and the pieces of a hand-marked speech
// placed from a measured neighbour.
// Both rewrite velandra.json (under its update lock, merging what another writer stored
// meanwhile). The voice shots left with camera sound are in planos_sin_micro.h.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/encadenados.h"
#include "velandra/planos_sin_micro.h"
#include "velandra/por_clip.h"
#include "velandra/senal.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;

// A clip's start on the day (epoch seconds) and its length; either may be unknown.
using InicioYLargo = std::pair<std::optional<double>, std::optional<double>>;
using ClipsDelDia = std::map<std::string, InicioYLargo>;

// What these operations call of other stages and of the signal core, handed to each of them
// (replaceable for tests); the defaults are the real functions.
struct ServiciosPlanos {
  // clips_de_voz(carpeta_datos, con_habla).
  std::function<std::optional<std::set<std::string>>(const fs::path&, bool con_habla)> clips_de_voz;
  // clips_de_ficha(ficha, footage, todos) of the fine sync.
  std::function<ClipsDelDia(const Json& ficha, const Json& footage, const ClipsDelDia& todos)> clips_de;
  // _pasar_clips(fichas, footage, pares, largo, solo_clips) of the continuity step, changing
  // `fichas` in place.
  std::function<bool(Json& fichas, const Json& footage, const std::vector<Par>& pares,
                     const std::map<std::string, double>& largo, const std::set<std::string>& solo_clips)>
      pasar_clips;
  // The signal core: decoding, the per-clip measurement, the unique-peak test, the inherited rule.
  std::function<Pcm(const std::string& clip, int fs, CacheCamaras* cache)> pcm_de_camara;
  std::function<std::optional<Muestras>(const fs::path& ruta, double ini, std::optional<double> dur, int fs)> pcm;
  std::function<Json(Vista cam, Vista pro, double off0, int fs)> medir_clip;
  std::function<bool(Vista cam, Vista pro, double off, int fs)> picos_unicos;
  std::function<std::optional<double>(Vista cam, const fs::path& ruta, double h, std::optional<double> tol_env)>
      confirmar_heredado;
  // The corrected copies of `fichas` (recorded in them) into `salida`.
  std::function<void(Json& fichas, const fs::path& salida, const Json& todas)> preparar_copias;
};
ServiciosPlanos servicios_planos_por_defecto();

// Measures every voice shot never measured against an anchored recorder file that covers it
// (clips from `timeline` when given, else from the project's speech sets). The number of pairs
// measured; velandra.json is written only when it is above 0.
int completar_planos_de_voz(const fs::path& carpeta_datos, const std::optional<Json>& timeline = std::nullopt,
                            const ConVoz& con_voz = {},
                            const ServiciosPlanos& servicios = servicios_planos_por_defecto());

// A data folder's results file and footage_analysis.json, with the results' "archivos"; none when
// either cannot be read, the results' version is not one of LEIBLES or they hold no file.
struct DatosPlanos {
  Json doc, fa, fichas;
};
std::optional<DatosPlanos> leer_datos_planos(const fs::path& carpeta_datos);

// Places each unclosed piece of the hand-marked speeches `registros` from its measured neighbour
// in the same recorder file. The number of placements; velandra.json rewritten when anything
// changed (a placement or a remembered attempt).
int heredar_de_vecinos(const fs::path& carpeta_datos, const Json& registros,
                       const ServiciosPlanos& servicios = servicios_planos_por_defecto());

}  // namespace velandra
