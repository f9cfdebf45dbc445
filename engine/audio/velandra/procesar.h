// The microphone measurement of one recorder folder from start to the saved velandra.json:
// classification, the day anchoring, key moments, the fine sync with continuity, twins and
// clipping, the corrected copies. In one pass, or deferred: up to the sync against the clips
// already known to be voice shots, saved partial, closed later by `cerrar` with the clips the
// speech probe found.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "herramientas/json.h"
#include "proyecto/solo.h"
#include "velandra/por_clip.h"
#include "velandra/soundbites.h"

namespace velandra {

class Transcriptor;

using VozClips = std::optional<std::set<std::string>>;  // nullopt: every clip

// What a deferred run leaves for its close: called once with the clips that may now be voice
// shots, it measures what the first phase did not know, makes the copies, saves the final
// results and returns the records (the closing of stored results returns the number of pairs it
// measured).
using Cierre = std::function<herramientas::Json(const VozClips& voz)>;

struct Corrida {
  herramientas::Json fichas;  // recorder path → record
  Cierre cerrar;              // only in a deferred run
};

// What one run measures and how.
struct OpcionesGrabadora {
  std::filesystem::path carpeta_audio;  // the recorder folder
  std::filesystem::path carpeta_datos;  // the project data folder
  // The speech recognizer (wrapped in the transcription memo unless `rehacer`).
  Transcriptor* transcribir = nullptr;
  std::string modelo_nombre = "base";  // files the recognizer's answers in that memo
  bool rehacer = false;                // measure again what is already measured
  bool diferir = false;                // stop before the close (see Corrida::cerrar)
};

// The run over the folder's audio files narrowed to `archivos` (the manifest's chosen files;
// empty: every file). `servicios` are the program's: the key moments' reaction detector and the
// run's neighbours. Errors of the steps reach the caller.
Corrida procesar(const OpcionesGrabadora& opciones, const ServiciosGrabadora& servicios, const solo::Elegidos& archivos);

// The sync close of already anchored records: fine sync, continuity, twins, clipping (timed as
// the part "sincronia"), measured through `v` (complete: see con_reales). `copiar` works on a
// copy and leaves `fichas0` as it was.
herramientas::Json _cerrar_sincronia(const Vecinos& v, herramientas::Json& fichas0, const herramientas::Json& footage, const VozClips& solo,
                                     Memo* memo, bool copiar = true);

// Deletes the hidden leftovers ".*.tmp" directly inside `salida`: files and symbolic links only;
// a folder of that name, or one that cannot be removed, is a warning and the sweep goes on.
void barrer_temporales(const std::filesystem::path& salida);

}  // namespace velandra
