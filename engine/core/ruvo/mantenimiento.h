// The maintenance commands: `diagnostico` (the machine for a folder), `informe` (the support
// report), `estado`, `detener` (a job left running after the application quit), `licencias`
// (the notices file) and the contract test job `_espera`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "herramientas/json.h"
#include "plataforma/texto.h"

namespace ruvo {

namespace fs = std::filesystem;

inline constexpr const char* ARCHIVO_LICENCIAS = "THIRD_PARTY_NOTICES.txt";
inline constexpr std::size_t INFORME_ESTADO_CARACTERES = 20000;

// Folder of the engine's own program file (links resolved).
fs::path carpeta_del_motor();

// {ffmpeg, rf_detr, disco_libre_gb, ram_gb, nucleos, plataforma, ffmpeg_propia, whisper,
// carpeta_whisper} for `carpeta`
// (its disk, or its parent's when it does not exist).
herramientas::Json _diagnostico(const fs::path& carpeta);

// The support report for `carpeta` (none: machine and engine only).
std::string texto_informe(const std::optional<fs::path>& carpeta);

// The notices file: beside the engine's folder, else under $QUELMORA_BASE/licencias.
std::optional<fs::path> archivo_licencias();
std::optional<fs::path> buscar_licencias(const fs::path& carpeta_motor, const std::optional<fs::path>& quelmora_base);

// Bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
using plataforma::utf8_con_reemplazo;
// The first `n` code points of a UTF-8 text.
using plataforma::primeros_caracteres;

}  // namespace ruvo
