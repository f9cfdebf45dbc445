/*
 * Turns a span into frame numbers and hands them to three readers in turn; the first that answers
 * supplies the frames. The two leading readers may decline by returning no value, while the
 * capture loop takes whatever is left and may come back short. Each path ends in the same
 * straightening step, so callers get upright frames whichever reader served them.
 */
#include "quibrano/muestreo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/core.hpp>

#include "config/tablas.h"
#include "config/video.h"
#include "plataforma/interrupcion.h"
#include "quibrano/lector_av.h"
#include "quibrano/lectores.h"
#include "quibrano/lectura_hw.h"
#include "quibrano/rotacion.h"

namespace quibrano {
namespace {

std::vector<cv::Mat> derechos(const std::string& video, std::vector<cv::Mat> cuadros) {
  for (auto& c : cuadros) c = straighten(video, c);
  return cuadros;
}

// Without a turn the same image comes back, sharing its pixels; otherwise a new one is filled.
cv::Mat girar(const cv::Mat& img, int giro) {
  const auto op = ROT_OPS(giro);
  if (!op) return img;
  cv::Mat r;
  cv::rotate(img, r, *op);
  return r;
}

// OpenCV's capture: one seek, then forward grabs, converting only wanted frames. In a container
// without an index its seek lands anywhere: it reads forward from where it stands, or from the
// first frame of a fresh capture when that is past the first wanted frame, and never seeks.
std::vector<cv::Mat> por_opencv(const std::string& video, const std::vector<long long>& indices, double fps,
                                config::Video* dada) {
  config::Video propia;
  // Refers to the caller's capture when there is one; the local one is then never opened.
  config::Video& cap = dada ? *dada : propia;
  if (!dada) propia = config::abrir_video(video);
  std::vector<cv::Mat> out;
  int giro = cap.isOpened() ? preparar_captura(cap) : 0;
  // Number of the frame the next grab or read will deliver. Each branch below has to keep it in
  // step with the capture, or wrong frames are returned.
  long long actual = indices.front();
  long long salto = _salto_min(fps);
  if (contenedor_sin_indice(video)) {
    // No gap can exceed this, so the seek inside the loop is never taken.
    salto = std::numeric_limits<long long>::max();
    actual = cap.isOpened() ? std::llround(cap.get(cv::CAP_PROP_POS_FRAMES)) : 0;
    if (actual > indices.front()) {
      cap = config::abrir_video(video);
      giro = cap.isOpened() ? preparar_captura(cap) : 0;
      actual = 0;
    }
  } else {
    cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(indices.front()));
  }
  size_t i = 0;
  while (i < indices.size()) {
    plataforma::comprobar_interrupcion();  // the capture is released on the way out
    if (actual < indices[i]) {
      // With a limit of 50, going from 10 to 14 takes four grabs, while going from 10 to 100
      // seeks.
      if (indices[i] - actual > salto) {
        cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(indices[i]));
        actual = indices[i];
        continue;
      }
      if (!cap.grab()) break;
      ++actual;
    } else {
      cv::Mat f;
      if (!cap.read(f) || f.empty()) break;
      f = straighten(video, girar(f, giro));
      // A repeated number gets the same frame again: 3, 3, 5 decodes frame 3 once and pushes it
      // twice, with shared pixels. The numbers must not decrease, since one already passed would
      // never match and the loop would read on to the end of the file.
      while (i < indices.size() && indices[i] == actual) {
        out.push_back(f);
        ++i;
      }
      ++actual;
    }
  }
  if (!dada) propia.release();
  return out;
}

}  // namespace

int preparar_captura(config::Video& cap) {
  if (cap.get(cv::CAP_PROP_ORIENTATION_AUTO) != 0.0) cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 0);
  return giro_de_pantalla(static_cast<int>(std::lround(cap.get(cv::CAP_PROP_ORIENTATION_META))));
}

// The caller's capture matters only to the last reader; the first two work from the path.
std::vector<cv::Mat> frames_en_indices(const std::string& video_file, const std::vector<long long>& indices, double fps,
                                       config::Video* cap) {
  if (indices.empty()) return {};
  if (auto vt = _sample_frames_vt(video_file, indices, fps)) return derechos(video_file, std::move(*vt));
  if (auto av = _cuadros_av(video_file, indices, fps)) return derechos(video_file, std::move(*av));
  return por_opencv(video_file, indices, fps, cap);
}

// For 10 to 12.1 s with n = 3 the last time is 12.0, the step 1.0 and the times 10, 11 and 12,
// which at 30 fps gives 300, 330 and 360. A span under 0.1 s repeats the start's number n times; n
// of 0 or less gives none.
std::vector<long long> _indices_tramo(double start, double end, int n, double fps) {
  const double stop = std::max(start, end - 0.1);
  std::vector<double> tiempos;
  if (n == 1) {
    tiempos.push_back(start);
  } else if (n > 1) {
    const double paso = (stop - start) / (n - 1);
    for (int j = 0; j < n; ++j) tiempos.push_back(j * paso + start);
    // The multiplied step can miss the end by a rounding error, so the last time is set outright.
    tiempos.back() = stop;
  }
  std::vector<long long> indices;
  for (double t : tiempos) indices.push_back(static_cast<long long>(std::nearbyint(t * fps)));
  return indices;
}

std::vector<cv::Mat> sample_frames(const std::string& video_file, double start, double end,
                                   std::optional<int> max_frames) {
  const int n = (max_frames && *max_frames != 0) ? *max_frames : config::CLIPINT()["max_frames"].get<int>();
  double fps = 0.0;
  {
    config::Video cap = config::abrir_video(video_file);
    fps = cap.get(cv::CAP_PROP_FPS);
    cap.release();
  }
  // A capture that reports no frame rate is numbered as if at 30 fps.
  if (fps == 0.0) fps = 30.0;
  return frames_en_indices(video_file, _indices_tramo(start, end, n, fps), fps);
}

}  // namespace quibrano
