// Thumbnail extraction and the thumbnail run: one frame from the middle of a shot, 360 px high
// and turned as the clip needs, made by ffmpeg in a temporary file of the system's temporary
// folder (OpenCV as the last resort), and the run that extracts the sheet's missing thumbnails
// a few at a time and appends each to the pack, in shooting order, as soon as it and those before
// it are done, with the version of its clip. Loaded on first use.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace hoja {

// The ffmpeg attempts of one shot: (instant, decoding options), in order.
struct Intento {
  double t;
  std::vector<std::string> decodificacion;
};
std::vector<Intento> intentos(double inicio, double fin);
// Test hook: offers the hardware attempt first as on machines that have it.
void _forzar_hardware(bool si);
// "scale=-2:360", then the turn of medios::GIRO() when `giro` has one.
std::string filtro(long long giro);
// The argument vector of one attempt: the first frame at or after `a.t`. `salto`: the seek the
// clip needs for it (medios::salto_para) when earlier than `a.t`; the frames between are dropped.
std::vector<std::string> comando(const std::string& ruta, const Intento& a, long long giro,
                                 const std::filesystem::path& salida, std::optional<double> salto = std::nullopt);

// The thumbnail's JPEG bytes, or nullopt. `limite_s` bounds the ffmpeg attempts together.
std::optional<std::string> _sacar(const herramientas::Json& item, double limite_s = 60.0);
std::optional<std::string> _sacar_en(const herramientas::Json& item, const std::filesystem::path& parcial,
                                     double limite_s = 60.0);
// The fallback: an upright frame, 360 px high, JPEG quality 82, written to `destino`; false for
// anything but a regular file.
bool _sacar_opencv(const herramientas::Json& item, const std::filesystem::path& destino);

// Events leave through this: type and fields in order.
using Emisor = std::function<void(const std::string& tipo, const herramientas::Json& campos)>;
// Extracts the items without `miniatura`, `hilos` at a time, at most `tope`; answers how many
// were appended. A pause drops the queued ones, stops the running ones, closes the writer and
// passes on.
long long _generar(const std::filesystem::path& d, const herramientas::Json& lista, const Emisor& ev, int hilos = 6,
                   std::optional<long long> tope = std::nullopt, double limite_s = 60.0);

}  // namespace hoja
