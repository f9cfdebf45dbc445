// The media index medios.json of a project folder: {version 1, archivos: path -> entry}, each
// entry with clave, proxy, onda, tec, fallo, directo. Reading never fails (anything wrong reads as
// an empty index); only the holder of medios.lock writes. Also the questions the rest of the
// engine asks of it: light-viewer test, played directly, which videos carry audio.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace medios {

using herramientas::Json;

// Truthiness of a stored value: null, false, 0, "" and empty containers are false.
bool verdad(const Json& v);

// path -> entry (an ordered object), every entry with exactly the six fields.
Json leer(const std::filesystem::path& data_folder);
// Writes the whole index atomically, one line, non-ASCII kept. An entry that is not an object
// throws std::invalid_argument before anything is written; write failures reach the caller.
void guardar_indice(const std::filesystem::path& data_folder, const Json& indice);

// A fresh entry for file key `k`.
Json entrada_nueva(const std::string& k);

// The viewer can play the source itself (switch RUVO_PROXY_LIVIANO on and the record fits).
bool liviano(const Json& tec, long long giro = 0);
// The index marks `ruta` as played from the source file.
bool directo(const std::filesystem::path& data_folder, const std::string& ruta);
// Paths whose measured record carries audio (canales not 0; null counts as audio).
std::set<std::string> con_audio(const std::filesystem::path& data_folder);
// Paths known or found to carry no audio; the paths of `pedir` that the index has not measured
// are probed now (8 at a time), without writing the index. A probe error reaches the caller.
std::set<std::string> sin_audio(const std::filesystem::path& data_folder, const std::vector<std::string>& pedir = {});

}  // namespace medios
