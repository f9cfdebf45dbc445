// Settings of the media index: file names, waveform step and pack, viewer-copy size and rate,
// the rotation filters and the disk budget of the viewer copies.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace medios {

inline constexpr int VERSION = 1;
inline constexpr double PASO_ONDA = 0.1;             // seconds per waveform level
inline constexpr const char* INDICE = "medios.json";
inline constexpr const char* CERROJO = "medios.lock";
inline constexpr double MB_POR_HORA = 750.0;         // MB of viewer copy per hour of video
inline constexpr int ALTO_PROXY = 540;               // largest short side of a viewer copy
inline constexpr double CLAVE_CADA_S = 0.5;          // forced key frame interval
inline constexpr const char* BITRATE = "1500k";
inline constexpr std::int64_t COMPACTAR_DESDE = 1048576;
inline constexpr double COMPACTAR_PARTE = 0.3;

// Rotation correction in degrees -> transpose filter text; the contact sheet uses the same table.
const std::map<int, std::string>& GIRO();

}  // namespace medios
