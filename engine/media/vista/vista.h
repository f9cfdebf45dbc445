// The live view while the cut is built: the frame of the shot being decided (or of an instant in
// which people were found), fetched on a thread of its own, one at a time and at most one every
// CADA_S seconds, and handed to the event contract's viewer. The requester never waits: a request
// while a fetch runs, or too soon after the last accepted frame, is dropped.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "herramientas/json.h"

namespace vista {

inline constexpr double CADA_S = 1.5;
// At a job's good end: how long a fetch under way may still take, and how long the last frame
// handed over stays in the viewer's folder (a good end clears it) for the application to load.
inline constexpr double ENTREGA_S = 2.0;
inline constexpr double PERMANENCIA_S = 1.0;

// A fetch is under way.
bool _ocupado() noexcept;

// The builder's curve mode as the live view reads it: the project folder the builder decides from
// stored curves of (none or empty: off) and whether a file has its curve there. A file with one is
// shown from what the media index plays in its place. Empty members: no file has a curve.
struct Curvas {
  std::function<std::optional<std::string>()> carpeta;
  std::function<bool(const std::string& video_file)> con_curva;
};

// Asks for the frame of `video_file` at `t` seconds; `datos` are the requester's fields, passed
// on to the `vista` event after `archivo`, `ruta`, `rot` and `t`. Returns at once.
void plano(const std::string& video_file, double t, const herramientas::Json& datos = herramientas::Json::object(),
           const Curvas& curvas = {});

// What to read in place of `video_file` while the builder decides it from the curves of
// `carpeta`: the file itself when the media index plays it directly, else its viewer copy when one
// exists; none otherwise (and without a folder).
std::optional<std::filesystem::path> _proxy(const std::string& video_file, const std::optional<std::string>& carpeta);

// What the live view asks of its surroundings; an empty member uses the engine's own. Tests
// replace them.
struct Servicios {
  std::function<double()> reloj;                              // eventos::ahora
  std::function<bool()> activo;                               // eventos::activo
  std::function<double()> ultima_vista;                       // eventos::ultima_vista
  std::function<void()> al_buscar;                            // first thing on the fetch thread
};
Servicios& _servicios();

// A single binary PPM picture (P6, maxval 255) as ffmpeg writes it: its size and where its packed
// RGB pixels start in `bytes`. None when the header is malformed or the pixels are not exactly
// width x height x 3 bytes.
struct Ppm {
  int ancho = 0;
  int alto = 0;
  size_t inicio = 0;
};
std::optional<Ppm> _ppm(std::string_view bytes);

// Before a job's good end: a fetch under way hands its frame over (waiting up to ENTREGA_S), and
// the last frame handed over has been there PERMANENCIA_S when this returns, so the application
// loads it before the folder is cleared. Returns at once when no frame is recent.
void entregar();

// Waits up to `limite_s` for a fetch under way to end; true when none is left.
bool _esperar(double limite_s);

}  // namespace vista
