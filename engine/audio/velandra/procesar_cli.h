// The `velandra` program's command line: measure a recorder folder for one project, or one side
// job on it (compare the last two measurements, store or show the key phrases, count a folder's
// audio files, redo only the key moments).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "velandra/soundbites.h"

namespace velandra {

class Transcriptor;

// Builds the transcriber of a speech model (loading it; a failure throws).
using FabricaTranscriptor = std::function<std::unique_ptr<Transcriptor>(const std::string& modelo)>;

// Runs the job `args` (without the program name) asks for and returns the exit status: 0 done,
// 1 the comparison found a file that got worse or a job failed, 2 nothing to do (usage errors
// included). JSON results go to `salida`, usage and failures to `error`; notices go through the
// module's "[audio]" lines. An empty `fabrica` loads the Whisper model of that name; `servicios`
// are the measurement's and the key moments' (see procesar).
int _cli(const std::vector<std::string>& args, std::ostream& salida, std::ostream& error,
         const FabricaTranscriptor& fabrica = {}, const ServiciosGrabadora& servicios = {});

}  // namespace velandra
