// Image files at any path (bytes moved with our own file calls, OpenCV encodes and decodes in
// memory, its codecs loaded from the module plataforma_codecs at the first use), cascade classifiers, the sum of differences of two pictures and the variance of a
// picture's Laplacian, the path sort key and the H.264 encoder arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace plataforma {

// cv::imencode and cv::imdecode, from the module plataforma_codecs, loaded by the first call.
// Throw as they do, and plataforma::ModuloAusente when the module cannot be loaded.
bool codificar_imagen(const std::string& ext, const cv::Mat& img, std::vector<unsigned char>& bytes,
                      const std::vector<int>& opciones = {});
cv::Mat decodificar_imagen(const std::vector<unsigned char>& bytes, int flags);

// The module's entry.
struct TablaCodecs {
  bool (*codificar)(const std::string& ext, const cv::Mat& img, std::vector<unsigned char>& bytes,
                    const std::vector<int>& opciones);
  cv::Mat (*decodificar)(const std::vector<unsigned char>& bytes, int flags);
};
using FirmaTablaCodecs = const TablaCodecs*();

// Writes the encoded picture `bytes` as the file `ruta`; false when it cannot be written (nothing
// is left behind).
bool escribir_bytes_imagen(const std::filesystem::path& ruta, std::string_view bytes);
// Writes `img` in the format named by the extension of `ruta`; `opciones` are pairs
// (cv::IMWRITE_* flag, value). False when the file cannot be written (nothing is left behind).
// An extension that names no format throws cv::Exception.
bool escribir_imagen(const std::filesystem::path& ruta, const cv::Mat& img,
                     const std::vector<int>& opciones = {});
// The image as 8-bit BGR with 3 channels; nullopt for a missing, unreadable or undecodable file.
std::optional<cv::Mat> leer_imagen(const std::filesystem::path& ruta);
// An OpenCV XML or YAML file opened for reading from its bytes; nullopt when it cannot be read or
// parsed.
std::optional<cv::FileStorage> almacen_cv(const std::filesystem::path& ruta);
// A cascade classifier loaded from an OpenCV XML file; nullopt when it cannot be loaded.
std::optional<cv::CascadeClassifier> cascada(const std::filesystem::path& ruta);

// Sum of |a - b| over every byte of two 8-bit pictures of the same size and channel count: the
// same value as cv::norm(a, b, cv::NORM_L1), sixteen bytes at a time. Throws
// std::invalid_argument for pictures of other depths or of different sizes or types.
double suma_diferencias(const cv::Mat& a, const cv::Mat& b);

// Variance of the Laplacian (3 x 3, reflected border) of the picture's first channel: the same
// value as cv::Laplacian to 64 bits followed by cv::meanStdDev. An 8-bit picture's Laplacian is a
// whole number within 1020 of zero, so its sums are exact integers: for a gray one they are taken
// here in one pass, for others from OpenCV's Laplacian in 16 bits.
double varianza_laplaciano(const cv::Mat& img);

// Sort key of a path: orders the same material alike on every system (byte order of UTF-8).
std::string orden_ruta(const std::filesystem::path& ruta);

// ffmpeg arguments for the H.264 viewer copies: encoder first, then its rate or quality control
// (x264: constant quality at the "veryfast" preset).
std::vector<std::string> codificador_h264(const std::string& bitrate, int crf);
// The same for the viewer copies the analysis and the media run make of whole clips: with x264 its
// cheapest preset (the copy's encoding is then a small share of the pass beside a camera file's
// decoding) and `bitrate` as a cap over every second.
std::vector<std::string> codificador_copia(const std::string& bitrate, int crf);

}  // namespace plataforma
