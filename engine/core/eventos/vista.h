// Live viewer frames: an image offered by any stage becomes a small JPEG in the project's viewer
// folder (rotating names vista-<k>, hoja-<k>, mosaico-<k>.jpg) announced by one "vista" event.
// Rate limits keep it cheap; the single-clip viewer follows one clip at a time. Best effort: a
// frame that cannot be encoded or written is dropped quietly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// (vista_carpeta.cpp: it needs no OpenCV, so the job frame can call it in any program.)
void preparar_vista(const std::filesystem::path& carpeta);
// The folder given to preparar_vista; nullopt while the viewer is off.
std::optional<std::filesystem::path> carpeta_vista();
// True when a viewer or sheet frame would be accepted now.
bool quiere_vista();
// Wall-clock time (ahora()) of the last frame `vista` accepted, 0.0 before the first; any thread.
double ultima_vista() noexcept;
// A viewer or sheet frame already scaled and encoded (JPEG bytes), taken as `vista` takes its
// image: the same gates, file names and event. Nothing when `jpeg` is empty.
void vista_jpeg(std::string_view jpeg, const herramientas::Json& campos = herramientas::Json::object());
// `ancho` x `alto` packed pixels (rows top first, no padding; three bytes each in `orden`, one
// for grey) as JPEG bytes at `calidad` (1..100); empty when they cannot be encoded.
// (jpeg.cpp, the library eventos_jpeg: libjpeg, no OpenCV.)
enum class Pixeles { rgb, bgr, gris };
std::string jpeg(const uint8_t* pixeles, int ancho, int alto, int calidad = CALIDAD_JPEG, Pixeles orden = Pixeles::rgb);
// JPEG bytes decoded to packed pixels in `orden`, with libjpeg's defaults (as OpenCV's reader
// decodes them); `ancho` and `alto` get the picture's size. Empty for bytes libjpeg cannot read,
// or a picture in four channels.
std::vector<uint8_t> pixeles_jpeg(std::string_view bytes, int& ancho, int& alto, Pixeles orden = Pixeles::rgb);
// (vista_carpeta.cpp, with the folder: what the frame writers share and needs no OpenCV.)
// The frame fields' check (std::invalid_argument), the file name a frame with `campos` takes now
// (marking its time as the last frame's), and the write of `bytes` into the viewer's folder as
// `nombre` with its "vista" event.
void _comprobar_campos(const herramientas::Json& campos);
std::string _ranura_vista(const herramientas::Json& campos);
void _guardar_y_emitir(std::string_view bytes, const std::string& nombre, const herramientas::Json& datos);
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
