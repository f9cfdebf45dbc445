// Module `pelbrano`: the transcripts the engine judges speeches by. Two switches, both off by
// default: the microphone switch (RUVO_VOZ_DEL_MICROFONO) lets what an anchored voice recorder
// heard during a camera file stand for that take's words when it heard more than the camera; the
// chain switch (RUVO_PELBRANO) judges consecutive files of one camera that continue each other as
// one take. `preparar` refills the four chain maps in place at every call; they are process-wide,
// read by the plan builder's speech tests after its own call returned.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace pelbrano {

namespace fs = std::filesystem;
using herramientas::Json;

// Video path -> the chain's words, voice seconds, joined transcript, first file. Never replaced
// by other objects: `preparar` empties and refills these.
Json& TEXTO();
Json& VOZ();
Json& TR();
Json& GRUPO();

// What the chains need of the hand-marked speech layer, given by the caller. Empty: no chain forms.
struct Vecinos {
  // The day's voice evidence of folder `d` and analysis `fa`.
  std::function<Json(const fs::path& d, const Json& fa)> voz_del_dia;
  // The pieces (records with `video_file`, in recording order) of the chain that starts at `vf`.
  std::function<Json(const std::string& vf, const Json& fa, const Json& voz, const std::set<std::string>& negados)>
      vecinos;
};

// The transcripts to judge by: `transcripts` itself with the microphone switch off, else a map of
// this module (valid until the next call) with the microphone transcripts stored over the camera
// ones; `transcripts` is not changed. Refills the chain maps, with the chains `v` finds.
const Json& preparar(const Vecinos& v, const fs::path& d, const Json& fa, const Json& transcripts);
// Chains of at least two files found by `v`, in the order of their starting files.
std::vector<std::vector<std::string>> _cadenas(const Vecinos& v, const fs::path& d, const Json& fa);
// Camera path -> transcript of the recorder's words, for the files where a recorder heard more.
Json _mic_por_archivo(const fs::path& d, const Json& fa, const Json& transcripts);

}  // namespace pelbrano
