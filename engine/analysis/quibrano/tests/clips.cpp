/*
 * Makes the test clips through the shared generator's ffmpeg helpers and reads reference frames
 * from them with OpenCV. One reference seeks in a new capture for each index, the other reads
 * forward through a single one. Both switch off OpenCV's own rotation and finish with
 * `straighten`, so frames compared with them by `iguales` must be turned the same way.
 */
#include "clips.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "prueba/carpeta.h"
#include "quibrano/muestreo.h"
#include "quibrano/rotacion.h"

namespace quibrano_prueba {

medios_prueba::Video base_h264() {
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.ancho = 320;
  v.alto = 180;
  v.fps = "25";
  v.gop = 25;
  return v;
}

fs::path clip(const medios_prueba::Video& v) { return medios_prueba::video(v); }

fs::path derivado(const fs::path& origen, const std::vector<std::string>& argumentos, const std::string& ext) {
  // The `file:` prefix keeps ffmpeg from reading a colon in the path as a protocol name.
  std::vector<std::string> a = {"-i", "file:" + fs::absolute(origen).string()};
  a.insert(a.end(), argumentos.begin(), argumentos.end());
  return medios_prueba::por_ffmpeg(a, ext);
}

fs::path codificado(const std::vector<std::string>& argumentos, const std::string& ext) {
  return medios_prueba::por_ffmpeg(argumentos, ext);
}

std::vector<cv::Mat> referencia(const std::string& video, const std::vector<long long>& indices, int giro) {
  std::vector<cv::Mat> r;
  for (long long i : indices) {
    // Opened again for each index, so that no read depends on where an earlier seek left the
    // decoder.
    config::Video cap(video, cv::CAP_FFMPEG);
    cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 0);
    cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(i));
    cv::Mat f;
    // A failed read keeps its place as an empty image, so positions in the result still match
    // `indices`.
    if (!cap.read(f)) f.release();
    if (!f.empty()) {
      if (auto op = quibrano::ROT_OPS(giro)) cv::rotate(f, f, *op);
      f = quibrano::straighten(video, f);
    }
    r.push_back(f);
  }
  return r;
}

std::vector<cv::Mat> referencia_adelante(const std::string& video, const std::vector<long long>& indices) {
  std::vector<cv::Mat> r;
  config::Video cap(video, cv::CAP_FFMPEG);
  cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 0);
  long long actual = 0;  // the number of the frame the next read gives
  for (long long i : indices) {
    // Reading frame i leaves `actual` at i + 1. For indices 3, 3 the second finds 4, and as a
    // forward reader cannot go back, the stored image is repeated.
    if (!r.empty() && actual == i + 1) {  // the same frame again
      r.push_back(r.back());
      continue;
    }
    while (actual < i && cap.grab()) ++actual;
    // A new Mat for each frame: with a shared one, the next read could overwrite pixels already in
    // the list.
    cv::Mat f;
    if (actual < i || !cap.read(f) || f.empty()) break;
    ++actual;
    r.push_back(quibrano::straighten(video, f));
  }
  return r;
}

fs::path toma_mp4(int segundos) {
  return codificado({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30000/1001:d=" + std::to_string(segundos), "-c:v",
                     "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"},
                    "mp4");
}

fs::path toma_mts(int segundos) { return medios_prueba::como_mts(toma_mp4(segundos)); }

bool iguales(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b, std::string* donde) {
  if (a.size() != b.size()) {
    if (donde) *donde = "largo " + std::to_string(a.size()) + " != " + std::to_string(b.size());
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // Two empty images, that is two failed reads, count as equal.
    const bool ok = a[i].size() == b[i].size() && a[i].type() == b[i].type() &&
                    (a[i].empty() || cv::norm(a[i], b[i], cv::NORM_INF) == 0);
    if (!ok) {
      if (donde) {
        // The sum over all channels is divided by the number of pixels; -1 marks images whose size
        // or type differ, where no difference can be computed.
        double d = (a[i].size() == b[i].size() && a[i].type() == b[i].type()) ? cv::norm(a[i], b[i], cv::NORM_L1) / a[i].total() : -1;
        *donde = "posición " + std::to_string(i) + " (diferencia media " + std::to_string(d) + ")";
      }
      return false;
    }
  }
  return true;
}

double fps_opencv(const std::string& video) {
  config::Video cap(video, cv::CAP_FFMPEG);
  return cap.get(cv::CAP_PROP_FPS);
}

fs::path carpeta_vacia(const std::string& prefijo, const std::string& nombre) {
  const fs::path d = prueba::carpeta("quibrano");
  // Emptied first, so files left from before cannot be loaded by a test.
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::string leer_texto(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace quibrano_prueba
