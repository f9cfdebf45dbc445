// Module `discursos`: the speech candidates of the table. It reads `speech_candidates.json` back
// with the defaults of a record that was written without the table's evidence, and holds the
// enrichment step that the plan builder's writer passes the candidates through; that step is
// registered by the table's speech layer, and while none is the writer leaves the records bare.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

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

}  // namespace discursos
