// Module `discursos`: the speech candidates of the table. It reads `speech_candidates.json` back
// with the defaults of a record that was written without the table's evidence, and holds the
// enrichment step that the plan builder's writer passes the candidates through; that step is
// registered by the table's speech layer, and while none is the writer leaves the records bare.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "herramientas/json.h"

namespace discursos {

namespace fs = std::filesystem;
using herramientas::Json;

inline constexpr const char* ARCHIVO = "speech_candidates.json";

struct Servicios {
  // (candidatos, fa, transcripts, data_folder, usados) -> the records with grupo, mic,
  // velandrapio, evidencia, potente, usado and inicio_abs added; may throw.
  std::function<Json(const Json& candidatos, const Json& fa, const Json& transcripts, const fs::path& data_folder,
                     const Json& usados)>
      enriquecer;
};
Servicios& servicios();

// Through the registered step; throws std::runtime_error when none is registered.
Json enriquecer(const Json& candidatos, const Json& fa, const Json& transcripts, const fs::path& data_folder,
                const Json& usados);

// None without the file; else one record per element of `candidates`: {grupo: its video_file,
// mic: "gris", evidencia: []} overlaid with the element's own keys. A file that is not JSON throws.
std::optional<Json> leer_candidatos(const fs::path& data_folder);

// The piece of `video_file` that enters the cut, {video_file, start, end, absolute_start}: the
// used span (start, end in seconds of the file), or the whole file by its analysis row's
// duration; `end` capped at that duration when known; `absolute_start` the row's
// recording_start_time + start, or null.
Json _tramo(const std::string& video_file, const Json& fa,
            const std::optional<std::pair<double, double>>& usado = std::nullopt);

}  // namespace discursos
