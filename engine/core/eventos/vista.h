// Live viewer frames: an image offered by any stage becomes a small JPEG in the project's viewer
// folder (rotating names vista-<k>, hoja-<k>, mosaico-<k>.jpg) announced by one "vista" event.
// Rate limits keep it cheap; the single-clip viewer follows one clip at a time. Best effort: a
// frame that cannot be encoded or written is dropped quietly.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "herramientas/json.h"

namespace eventos {

inline constexpr double VISTA_CADA_S = 0.25;
inline constexpr double MOSAICO_CADA_S = 0.25;
inline constexpr double MOSAICO_POR_CLIP_S = 2.0;
inline constexpr double SILENCIO_SEGUIDO_S = 1.0;
inline constexpr int LADO_VISTA = 720;
inline constexpr int LADO_MOSAICO = 360;
inline constexpr int CALIDAD_JPEG = 80;

// Switches the viewer on with `carpeta` (created with its parents; a failure reaches the caller).
// (vista_carpeta.cpp: it needs no image library, so the job frame can call it in any program.)
void preparar_vista(const std::filesystem::path& carpeta);
// The folder given to preparar_vista; nullopt while the viewer is off.
std::optional<std::filesystem::path> carpeta_vista();
// True when a viewer or sheet frame would be accepted now.
bool quiere_vista();
// Wall-clock time (ahora()) of the last frame `vista` accepted, 0.0 before the first; any thread.
double _ultima_vista() noexcept;
// Whether clip `clave` may feed the single-clip viewer now; takes or keeps it for that clip.
bool seguir(const std::string& clave);
// A viewer frame, or a sheet frame when `campos` holds "calidad" or "decision". `girar` is the
// correction in degrees; `aspecto` the real width / height when the image is squashed (0 = none).
// Caller fields named "etapa", "imagen" or "n" throw std::invalid_argument.
void vista(const cv::Mat& imagen, int girar = 0, std::optional<double> aspecto = std::nullopt,
           const herramientas::Json& campos = herramientas::Json::object());
bool quiere_mosaico(const std::string& clave);
void vista_mosaico(const cv::Mat& imagen, const std::string& clave, int girar = 0,
                   std::optional<double> aspecto = std::nullopt,
                   const herramientas::Json& campos = herramientas::Json::object());

// Normalised boxes [x1, y1, x2, y2, ...] found before the correction `girar`, brought onto the
// turned frame (four numbers rounded to 4 decimals, the rest untouched). Without a mapping the
// boxes come back unchanged.
herramientas::Json girar_cajas(const herramientas::Json& cajas, int girar);

// The scaled and turned frame as it is written (empty when it has no size); for tests.
cv::Mat preparar_cuadro(const cv::Mat& imagen, int girar, std::optional<double> aspecto, int lado);

}  // namespace eventos
