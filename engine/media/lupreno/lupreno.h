// Speech preview copies: a small MP4 (360 px high, AAC sound) of a speech-candidate video in the
// project's "lupreno" folder, so the user can hear the candidate in the web player. Also the
// constant rate factor that every H.264 copy of the engine hands to plataforma::codificador_h264.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace lupreno {

inline constexpr int ALTO = 360;
inline constexpr int CRF = 30;

// Encoder arguments of every preview, asked once.
const std::vector<std::string>& CODIFICADOR();

// lupreno/<stem>-<8 hex digits of the source path>.mp4 in `data_folder`: two cameras that both
// number their clips C0001 get two copies. Touches no file.
std::filesystem::path ruta_proxy(const std::filesystem::path& data_folder, const std::string& video_file);

// Encodes the copy of `video_file` and moves it over `destino`. False when ffmpeg failed (nothing
// of this run is left). A missing ffmpeg, a folder that cannot be made or a failed rename throw.
bool generar(const std::string& video_file, const std::filesystem::path& destino, int alto = ALTO);

// Makes the missing copies of a candidate list, one at a time, in list order; one line per
// candidate on `salida`. Returns how many it made.
int generar_todas(const std::filesystem::path& data_folder, const herramientas::Json& candidatos, std::ostream& salida);

// The stand-alone command `lupreno <carpeta de datos>`; returns the exit status.
int principal(int argc, char** argv, std::ostream& salida, std::ostream& error);

}  // namespace lupreno
