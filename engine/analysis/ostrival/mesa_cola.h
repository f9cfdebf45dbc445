// The live candidate table as the analysis feeds it: the header-only facts of a queued video
// (`metadatos_rapidos`), the publication that never fails the analysis (`_publicar_mesa`) and the
// early table of queued videos (`_mesa_en_cola`, which keeps cola_meta.json).
//
// The table module provides the publisher and the provisional-row builder among the analysis'
// services (servicios.h). Without a publisher a publication only writes the analysis' own files
// (one log line per installed set); without a row builder every clip's rows are `[]`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/servicios.h"

namespace ostrival {

inline constexpr const char* ARCHIVO_PROVISORIOS = "provisorios.json";

// The rows of the run's builder `f`, or `[]` without one.
Json provisorios_mesa(const ProvisoriosMesa& f, const std::shared_ptr<CurvaPasada>& curva, const std::string& ruta,
                      const Json& escenas, const Json& skill);

// {duration_seconds, recording_start_time, mtime} from the container header only (nothing is
// decoded), or nullopt when the file cannot be opened or read, its status cannot be read or its
// duration is not positive. The recording start is the container's (else the first stream's)
// creation_time when it carries a UTC offset ("Z" counts as "+00:00"), else mtime - duration.
// Reentrant; never throws on a bad file.
std::optional<Json> metadatos_rapidos(const fs::path& v);

// Publishes the table of `o` through the run's publisher `publicar`, whose failure is thrown;
// without one it only logs (once in the process, until `olvidar_aviso_sin_publicador`).
void publicar_mesa_registrado(const fs::path& o, const PublicarMesa& publicar);
// Lets the next publication without a publisher log again.
void olvidar_aviso_sin_publicador();

// Publishes the table of `o`; a failure is logged ("  [Mesa] no se publicó (…)") and swallowed.
// Returns the time after the attempt.
double _publicar_mesa(const fs::path& o, const PublicarMesa& publicar);

// Lists every queued video in provisorios.json (keeping each one's rows), publishes, then reads
// the header facts of the videos not in `ya` whose cola_meta.json member is stale, on 4 threads,
// writing cola_meta.json and publishing at most every COLA_CADA seconds and once at the end,
// through `lector` (empty: `metadatos_rapidos`). Returns the time of the last publication attempt.
using LectorCabecera = std::function<std::optional<Json>(const fs::path&)>;
double _mesa_en_cola(const fs::path& output_dir, const std::vector<std::string>& videos, const PublicarMesa& publicar,
                     const Json& ya = Json::object(), const LectorCabecera& lector = {});

// Fills the live-table slots of `p`.
void piezas_mesa(Piezas& p);

}  // namespace ostrival
