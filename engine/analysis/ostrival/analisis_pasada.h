// The single read's resume store under `pasada_parcial/` of the output folder: per clip (keyed by
// the SHA-1 of its path text) one .npz archive with its change stamp, its curve ("c_" entries)
// and its quality series ("s_" entries), and a copy of its 640 px views with their rotation mark.
// Saved right after the clip's read, loaded when the clip's scenes come from the scene cache,
// deleted when the analysis is complete. Nothing here ever fails the analysis: a failure is one
// "  [Pasada] " line and the clip is measured again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "herramientas/npz.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/escenas_pasada.h"

namespace ostrival {

// Views are copied only with at least this many bytes free on the output folder's volume.
inline constexpr std::uintmax_t LIBRE_PARA_VISTAS = 2000000000;

// pasada_parcial/<sha1 of vp>.npz in the output folder; creates nothing.
fs::path _pasada_ruta(const fs::path& output_dir, const std::string& vp);
// Free bytes of the volume of a folder (empty: statvfs's).
using EspacioLibre = std::function<std::uintmax_t(const fs::path& carpeta)>;
// Stores the clip's usable curve (ok and confiar) and its series, then its views (those only with
// LIBRE_PARA_VISTAS bytes free, as `libre` counts them).
void _pasada_guardar(const fs::path& output_dir, const std::string& vp, const EspacioLibre& libre = {});
// Puts the stored curve (rebuilt by `rehacer`, the curve module's; without it the curve is
// measured again) and series back when the clip's stamp still matches.
void _pasada_cargar(const fs::path& output_dir, const std::string& vp, const DeVolcadoCurva& rehacer);
// Copies the stored views of `videos` into `carpeta`/<view folder of the loaded curve's rotation>.
void _pasada_vistas(const fs::path& output_dir, const std::vector<std::string>& videos, const fs::path& carpeta);
// Deletes the store's files (`medido`) and/or folders (`vistas`), then the store's folder when it
// is empty. A file that cannot be deleted throws.
void _pasada_borrar(const fs::path& output_dir, bool vistas = true, bool medido = true);

// The series as named arrays: fps (<f8), blur, brillo (<f8), caras (<i4; caras_sel when some
// frames were not counted, -1 there), mov (<f4, n x K+1).
herramientas::npz::Entradas volcado_serie(const SerieCalidad& s);
// And back; a missing or malformed entry throws.
SerieCalidad serie_de_volcado(const herramientas::npz::Entradas& e);


// Fills the resume slots of `p` with this store.
void piezas_pasada(Piezas& p);

}  // namespace ostrival
