/*
 * Samples frames of a video range, runs the person detector on them, and wraps the presence pass
 * in a command-line program. `programa` checks the arguments and the folder, takes the project
 * lock where there is a project, and hands over to `ensure_speaker_presence`. The sampling is also
 * published as a module entry that forwards to `_sample_person_boxes`. There all frames are read
 * first and the capture is closed before detection starts.
 */
#include "vintaloe/vintaloe.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <mutex>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "config/tablas.h"
#include "config/video.h"
#include "herramientas/archivos.h"
#include "nodurel/nodurel.h"
#include "plataforma/modulos.h"
#include "proyecto/bloqueo.h"
#include "proyecto/manifiesto.h"

namespace vintaloe {

namespace fs = std::filesystem;

MuestraPersonas _sample_person_boxes(const std::string& video_path, double start, double end, long long n_frames,
                                     const ostrival::ObtenerDetector& obtener) {
  MuestraPersonas r;
  config::Video cap;
  {
    config::AperturasComo como("personas");
    cap = config::abrir_video(video_path);
  }
  if (!cap.isOpened()) return r;
  double fps = cap.get(cv::CAP_PROP_FPS);
  // A capture that reports no frame rate would turn every time into frame 0; with 25, second 10.25
  // becomes frame 256.
  if (fps == 0) fps = 25;
  int ancho = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_WIDTH));
  int alto = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_HEIGHT));
  const std::shared_ptr<ostrival::DetectorPersonas> detector = obtener();

  std::vector<cv::Mat> cuadros;
  // Where the capture's seek lands past a frame (MPEG-TS), a fresh capture reads forward up to it.
  const auto de_nuevo = [&] {
    config::AperturasComo como("personas");
    return config::abrir_video(video_path);
  };
  for (long long i : _indices_muestra(start, end, n_frames, fps)) {
    cv::Mat f;
    // A frame that cannot be read is skipped, so the result may hold fewer entries than
    // `n_frames`.
    if (config::leer_cuadro(cap, i, f, de_nuevo)) cuadros.push_back(std::move(f));
  }
  cap.release();
  // `cajas` stays absent here, which differs from a list of empty lists: that one means frames
  // were read and no person was found.
  if (cuadros.empty()) return r;
  // A capture may report the coded size while it delivers turned frames: boxes are measured in
  // the frame the detector gets.
  ancho = cuadros.front().cols;
  alto = cuadros.front().rows;

  std::vector<std::vector<CajaPersona>> cajas;
  for (const cv::Mat& f : cuadros) {
    cv::Mat rgb;
    // OpenCV delivers frames as BGR, while the detector is given RGB.
    cv::cvtColor(f, rgb, cv::COLOR_BGR2RGB);
    const double umbral = config::SPEAKER().at("detr_threshold").get<double>();
    std::vector<CajaPersona> esta;
    // A frame without persons still adds its empty list below, which keeps one entry per frame
    // read.
    for (const ostrival::Deteccion& d : detector->predecir(rgb, umbral))
      if (d.clase == PERSON_CLASS_ID) esta.push_back({d.x1, d.y1, d.x2, d.y2});
    cajas.push_back(std::move(esta));
  }
  r.cajas = std::move(cajas);
  r.ancho = ancho;
  r.alto = alto;
  r.detector = detector->nombre();
  return r;
}

// Help returns as soon as it is met, before later arguments are looked at. The other complaints
// wait until the loop ends, and a missing folder is reported before unknown arguments.
int programa(int argc, char** argv, const ostrival::ObtenerDetector& detector) {
  const std::string uso = "usage: vintaloe [-h] [--force] ai_dir";
  std::optional<std::string> ai_dir;
  bool force = false;
  std::vector<std::string> sobran;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << uso << "\n\nCompute speaker_presence for speech-candidate scenes\n\n"
                << "positional arguments:\n  ai_dir      folder containing footage_analysis.json + transcripts.json\n\n"
                << "options:\n  -h, --help  show this help message and exit\n  --force     recompute cached scores\n";
      return 0;
    }
    if (a == "--force") force = true;
    else if (a.size() > 1 && a[0] == '-') sobran.push_back(a);
    else if (!ai_dir) ai_dir = a;
    else sobran.push_back(a);
  }
  if (!ai_dir) {
    std::cerr << uso << "\nvintaloe: error: the following arguments are required: ai_dir\n";
    return 2;
  }
  if (!sobran.empty()) {
    std::string lista;
    for (const auto& s : sobran) lista += (lista.empty() ? "" : " ") + s;
    std::cerr << uso << "\nvintaloe: error: unrecognized arguments: " << lista << "\n";
    return 2;
  }
  const fs::path dir(*ai_dir);
  if (!fs::exists(dir / "footage_analysis.json")) {
    linea("ERROR: footage_analysis.json not found \u2014 run ostrival first");
    return 1;
  }
  try {
    // In a project folder the pass is one more job: it never runs beside another writer.
    std::optional<proyecto::Bloqueo> bloqueo;
    if (fs::exists(dir / proyecto::ARCHIVO)) {
      bloqueo.emplace(dir);
      try {
        bloqueo->entrar();
      } catch (const proyecto::Ocupado& o) {
        std::cerr << "vintaloe: the project is busy with another job (pid " << o.pid() << "); nothing written\n";
        return 3;
      }
    }
    ensure_speaker_presence(dir, detector, ostrival::nombre_detector_actual(), force);
  } catch (const std::exception& e) {
    std::cerr << "vintaloe: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vintaloe

// The entry sits outside the namespace, and its name must stay equal to the one the presence pass
// asks for; its parameters must match `FirmaMuestreo`.
RUVO_ENTRADA(vintaloe::FirmaMuestreo, vintaloe_muestrear_personas)
vintaloe::MuestraPersonas vintaloe_muestrear_personas(const std::string& video_path, double start, double end,
                                                      long long n_frames, const ostrival::ObtenerDetector& detector) {
  return vintaloe::_sample_person_boxes(video_path, start, end, n_frames, detector);
}
