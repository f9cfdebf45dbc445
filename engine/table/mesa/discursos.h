// The speeches of the candidate table: one row per group of angles of the detected candidates and
// one per hand-marked speech, their angles in the cut, the user's linked audio, the summary of the
// measured microphone folder and the lanes the viewer plays. `con_discursos` puts them in a set of
// the table's services; the table itself links none of the modules they read.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "mesa/servicios.h"

namespace mesa {

// Speech row id of the previous table -> the shot ids its angles listed.
using AngulosAntes = std::map<std::string, std::set<std::string>>;

// The speech rows, detected groups and hand-marked speeches, by `inicio` (stable). A broken
// speech_candidates.json reads as none, with one log line. `fa` null: read from the folder.
Json _discursos(const std::filesystem::path& d, const Indice& idx, const Json& plan, const Json& fa, const Servicios& s);

// (angle entries {ids, a, dentro, metodo, confianza}, seconds without camera audio) of a speech
// of files `vfs`: the clips stacked on them, then the left-out angles (another angle the audio did
// not confirm, or one the user removed that `antes` listed).
std::pair<Json, double> _angulos(const Json& plan, const std::vector<std::string>& vfs, const Indice& idx,
                                 const std::set<std::string>& antes);
// The same with the plan's listed discards already gathered (proyecto::descartes_listados), so
// that one build gathers them once for all its speeches.
std::pair<Json, double> _angulos(const Json& plan, const std::vector<const Json*>& listados,
                                 const std::vector<std::string>& vfs, const Indice& idx,
                                 const std::set<std::string>& antes);

// One row per record of firolento.json, in record order.
Json _manuales(const std::filesystem::path& d, const Indice& idx, const Json& plan, const Json& fa,
               const AngulosAntes& antes, const Servicios& s);

// The links on the table, the whole-clip shots of linked clips outside V1 that got a microphone,
// and the linked clips whose microphone is placed; those files turn green in `discursos`.
Enlazados _enlazados(const std::filesystem::path& d, const Indice& idx, Json& discursos, const Json& plan,
                     const Json& fa, const Servicios& s);

// {carpeta, n, aparatos} of velandra.json (any version), or null.
Json _mic(const std::filesystem::path& d);

// The lanes {a, i, f, ruta, o} of the microphone pieces the cut places under green files.
Json _microfonos(const Json& plan, const Indice& idx, const Json& discursos, const Json& extra, const Json& suyos);

// Fills the discursos, enlazados, microfonos and mic slots of `s` (each only when empty).
void con_discursos(Servicios& s);

}  // namespace mesa
