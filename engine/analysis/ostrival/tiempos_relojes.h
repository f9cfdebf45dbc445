// The camera clock step at the end of an analysis: fills each video row's metadata time, has the
// clock correction work out one correction per camera (metadata times, shared audio, the user's
// hand corrections), writes the corrected start into every row, stores the clock files and the
// analysis, and republishes the candidate table when a clock moved. The clock correction's
// operations come in one struct the program builds (`servicios_relojes_con`, plus the table's
// publisher) and hands to the step with the analysis' services; without them the step reports that
// it is not available and leaves every row as it was.
// Reads relojes_usuario.json, sincronia.json, huellas_audio.npz (through the clock module);
// writes huellas_audio.npz, sincronia.json, relojes.json (clock module), footage_analysis.json.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "relojes/aplicar.h"
#include "relojes/relojes.h"

namespace ostrival {

// The clip's audio envelope, and the save of the envelopes measured (the clock module's cache).
using HuellaAudio = std::function<std::vector<float>(const std::string& ruta)>;
struct Huellas {
  HuellaAudio huella;
  std::function<void()> guardar;
};

// Operations of the clock correction. Defaults: `hora_por_metadatos` (built in), `leer_resultado`
// (sincronia.json, an empty map when missing or unreadable), `aplicar_relojes` (built in). The
// others have none: while one of them is missing the step is not available.
struct ServiciosRelojes {
  // The audio services the correction measures with; the clip envelopes measured ahead of the
  // step come from its `envolvente_clip` (none: nothing is measured ahead).
  relojes::Audio audio;
  std::function<herramientas::Json(const std::filesystem::path& ruta)> hora_por_metadatos;
  // {elegida: camera id or null, manual: camera id -> {corr, ref}}
  std::function<herramientas::Json(const std::filesystem::path& carpeta)> leer_usuario;
  std::function<Huellas(const std::filesystem::path& carpeta)> huellas;
  // Optional: measures ahead, on several threads, the envelopes `huellas` will be asked for and
  // has not stored (the video rows of `fa`), so its lookups find them measured.
  std::function<void(const herramientas::Json& fa, const std::filesystem::path& carpeta)> adelantar_huellas;
  std::function<herramientas::Json(const std::filesystem::path& carpeta)> leer_resultado;
  // -> {camara_hora, motivo, camaras: id -> {metodo, corr, confianza, revisar, secuencia, detalle}}
  std::function<herramientas::Json(const herramientas::Json& fa, const herramientas::Json& elegida,
                                   const herramientas::Json& manual, const herramientas::Json& previo,
                                   const HuellaAudio& huella)>
      sincronizar_camaras;
  std::function<int(herramientas::Json& fa, const herramientas::Json& r)> aplicar_relojes;
  std::function<void(const std::filesystem::path& carpeta, const herramientas::Json& r)> guardar_resultado;
  // Rebuilds the candidate table of the folder (mesa.publicar).
  std::function<void(const std::filesystem::path& carpeta)> publicar_mesa;
};
// The clock module's operations over the audio services `audio` (relojes::audio_real in the
// engine's analysis module and the stand-alone analyser, kept as `audio`), every member but
// `publicar_mesa`. An
// unreadable relojes_usuario.json is logged and the step goes on without the user's decisions
// (the file is never written here).
ServiciosRelojes servicios_relojes_con(relojes::Audio audio);
// The file keys whose envelopes huellas_audio.npz of `carpeta` holds; empty when it cannot be read.
std::set<std::string> envolventes_guardadas(const std::filesystem::path& carpeta);
// Measures the clip's envelope now, on this thread, with `medir` (the clock services' clip
// envelope), for the clock step's lookup to take (once), unless its file key is among `guardadas`
// or `medir` is empty. A pause leaves it to the lookup.
void adelantar_envolvente(const std::string& ruta, const std::set<std::string>& guardadas,
                          const relojes::FuenteEnvolvente& medir);

// Rows whose four clock fields changed (the clock module's).
using relojes::aplicar_relojes;

// The step, with the clock correction's operations `s`. Returns the clock result, or nullopt when
// the synchronisation failed or is not available (every row then keeps its four clock fields
// exactly as before).
std::optional<herramientas::Json> _sincronizar_relojes(herramientas::Json& fa, const std::filesystem::path& output_dir,
                                                       const ServiciosRelojes& s);

// "+2.50", "-1,234.57": sign, thousands commas, two decimals.
std::string con_signo_miles(double x);

}  // namespace ostrival
