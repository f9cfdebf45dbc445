// Clips for the frame-reading tests: the shared generator's videos, and files derived from them
// by one ffmpeg remux or encode (other containers, time bases, starts, frame rates), cached
// beside them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "media/generador.h"

namespace quibrano_prueba {

namespace fs = std::filesystem;

// 3 s 320×180 at 25 fps, H.264 (B-frames in a pyramid, key frame every 25).
medios_prueba::Video base_h264();
fs::path clip(const medios_prueba::Video& v);

// `origen` passed through `ffmpeg -i origen <argumentos> <salida>` into the cache, once.
fs::path derivado(const fs::path& origen, const std::vector<std::string>& argumentos, const std::string& ext);
// A file encoded by `ffmpeg <argumentos> <salida>` into the cache, once.
fs::path codificado(const std::vector<std::string>& argumentos, const std::string& ext);

// What a fresh OpenCV capture gives: frame position set, one read, turned the way the display
// matrix shows the picture (`giro`: clockwise quarter turns as `ROT_OPS` degrees) then by the
// rotation table. Empty image where the read fails.
std::vector<cv::Mat> referencia(const std::string& video, const std::vector<long long>& indices, int giro = 0);

// What a fresh OpenCV capture gives reading forward from its first frame, without a seek: the
// frames at the non-decreasing `indices`, turned by the rotation table; the list ends where the
// file does. The reference where the capture's own seek lands anywhere (MPEG-TS).
std::vector<cv::Mat> referencia_adelante(const std::string& video, const std::vector<long long>& indices);

// A camcorder's take as MP4: `segundos` of moving picture at 29.97 fps, with the encoder's own
// key-frame interval (one every 250 frames: at 0 and 250 in 10 s) and B-frames.
fs::path toma_mp4(int segundos = 10);
// The same stream remuxed to MPEG-TS by the generator (".mts"): its times start past 1.4 s.
fs::path toma_mts(int segundos = 10);

// True when both lists have the same length and equal images byte for byte.
bool iguales(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b, std::string* donde = nullptr);

// OpenCV's frame rate of a file.
double fps_opencv(const std::string& video);

// An empty folder `quibrano_<prefijo>_<nombre>_<pid>` in the system's temporary folder (emptied
// when it is there already).
fs::path carpeta_vacia(const std::string& prefijo, const std::string& nombre);
// The whole text of a file ("" when it cannot be read).
std::string leer_texto(const fs::path& p);

}  // namespace quibrano_prueba
