// Standing figures that OpenCV's HOG people detector finds: the figure itself, a picture of three,
// and a camcorder-like take of them lying. Header only; its users link OpenCV.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "media/generador.h"

namespace figuras_prueba {

// One standing figure `alto` pixels tall, its head centred on `cx` at row `top`.
inline void figura(cv::Mat& m, int cx, int top, int alto) {
  const double u = alto / 8.0;
  const cv::Scalar c(50, 40, 35);
  auto p = [&](double x, double y) { return cv::Point(static_cast<int>(cx + u * x), static_cast<int>(top + u * y)); };
  cv::ellipse(m, p(0, 0.5), cv::Size(static_cast<int>(u * 0.38), static_cast<int>(u * 0.5)), 0, 0, 360, c, -1);
  cv::rectangle(m, p(-0.15, 1), p(0.15, 1.3), c, -1);
  std::vector<cv::Point> torso{p(-0.95, 1.3), p(0.95, 1.3), p(0.7, 4.2), p(-0.7, 4.2)};
  cv::fillConvexPoly(m, torso, c);
  cv::line(m, p(-0.95, 1.5), p(-1.1, 4.3), c, static_cast<int>(u * 0.35));
  cv::line(m, p(0.95, 1.5), p(1.1, 4.3), c, static_cast<int>(u * 0.35));
  cv::line(m, p(-0.4, 4.1), p(-0.6, 7.8), c, static_cast<int>(u * 0.5));
  cv::line(m, p(0.4, 4.1), p(0.6, 7.8), c, static_cast<int>(u * 0.5));
}

// Three standing figures on a light ground, 640 x 360, softened as a lens would.
inline cv::Mat tres_figuras() {
  cv::Mat img(360, 640, CV_8UC3, cv::Scalar(230, 230, 230));
  for (int k = 0; k < 3; ++k) figura(img, 640 * (k + 1) / 4, 110, 140);
  cv::GaussianBlur(img, img, {5, 5}, 1.5);
  return img;
}

// A 5-s take at 29.97 frames a second with sound, turned a quarter clockwise when encoded (a
// quarter counter-clockwise puts it upright): three figures for 3 s, then colour bars. H.264 with
// the encoder's own key frames: the first and one at the cut.
inline std::filesystem::path toma_de_figuras_tumbadas() {
  const std::filesystem::path png = medios_prueba::carpeta_cache() / "figuras-tres.png";
  if (!std::filesystem::exists(png)) {
    const std::filesystem::path tmp = png.string() + "." + std::to_string(::getpid()) + ".png";
    cv::imwrite(tmp.string(), tres_figuras());
    std::filesystem::rename(tmp, png);
  }
  return medios_prueba::por_ffmpeg(
      {"-loop", "1", "-framerate", "30000/1001", "-t", "3", "-i", png.string(), "-f", "lavfi", "-i",
       "smptebars=s=640x360:r=30000/1001:d=2", "-f", "lavfi", "-i", "sine=frequency=440:d=5", "-filter_complex",
       "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]concat=n=2:v=1,transpose=1[v]", "-map", "[v]", "-map",
       "2:a", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"},
      "mp4");
}

}  // namespace figuras_prueba
