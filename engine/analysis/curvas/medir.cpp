/*
 * Turns a clip into a curve record: grid positions become frame numbers, frames are read in
 * batches of TANDA and shrunk to gray thumbnails, and an accumulator turns those into series of
 * per-sample and pair measures. Pairs need earlier samples, so the accumulator keeps the last LAG
 * thumbnails, and a piece that starts mid-clip first re-reads part of the grid to fill them.
 * Consecutive pieces can therefore be joined end to end. The reading can also save reduced views,
 * and folders that refused a write are remembered process-wide under a mutex.
 */
#include "curvas/medir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "config/video.h"
#include "curvas/clave.h"
#include "eventos/vista.h"
#include "filas/curvas.h"
#include "medios/rotaciones.h"
#include "ostrival/escenas_pasada.h"
#include "plataforma/archivos.h"
#include "plataforma/espacio.h"
#include "plataforma/imagen.h"
#include "quibrano/gris.h"
#include "quibrano/muestreo.h"

namespace curvas {

namespace {

// The order is a contract: `agregar` writes m[0] to m[10] by position, relying on the three lists
// being joined in this sequence.
const std::vector<std::string>& nombres_series() {
  static const std::vector<std::string> n = [] {
    std::vector<std::string> r = POR_MUESTRA;
    r.insert(r.end(), ENTRE_1.begin(), ENTRE_1.end());
    r.insert(r.end(), ENTRE_LAG.begin(), ENTRE_LAG.end());
    return r;
  }();
  return n;
}

double fraccion(const cv::Mat& mascara) {
  return mascara.total() ? static_cast<double>(cv::countNonZero(mascara)) / static_cast<double>(mascara.total()) : 0.0;
}

// The view folders where a write failed (logged once per process).
struct Vista {
  std::mutex m;
  std::set<std::string> sin;
};
Vista& vista() {
  static Vista v;
  return v;
}

int rotacion_de(const std::string& video_file) {
  const auto r = medios::ROTATIONS();
  const auto it = r.find(video_file);
  return it == r.end() ? 0 : it->second;
}

}  // namespace

std::pair<std::vector<int>, double> _indices(const std::string& video_file, double paso) {
  const std::optional<config::PropiedadesVideo> p = config::propiedades_video(video_file);
  if (!p) return {{}, 30.0};
  double fps = p->fps;
  if (fps == 0.0) fps = 30.0;
  const long long total = static_cast<long long>(p->cuadros);
  std::vector<int> idx;
  // Each position is computed from k, not by adding steps, so rounding errors do not pile up. With
  // paso 0.1 and fps 25, k = 1 gives 2.5, rounded to frame 2, and k = 3 gives 7.5, rounded to 8.
  // `paso` must be positive for the loop to advance.
  for (long long k = 0;; ++k) {
    const double i = std::nearbyint((static_cast<double>(k) * paso) * fps);
    if (!(i < static_cast<double>(total))) break;
    idx.push_back(static_cast<int>(i));
  }
  return {idx, fps};
}

double _nitidez(const cv::Mat& g) { return plataforma::varianza_laplaciano(g); }
double _quemado(const cv::Mat& g) { return fraccion(g > 245); }
double _aplastado(const cv::Mat& g) { return fraccion(g < 10); }
double _exposicion(const cv::Mat& g) { return fraccion((g < 10) | (g > 245)); }

namespace {

// The scale of the partial affine fit from the corners `p0` of a thumbnail to where the tracker
// found them (`p1`, `estado`).
double zoom_de(const std::vector<cv::Point2f>& p0, const std::vector<cv::Point2f>& p1,
               const std::vector<unsigned char>& estado) {
  std::vector<cv::Point2f> q0, q1;
  for (std::size_t i = 0; i < estado.size(); ++i)
    if (estado[i] == 1) {
      q0.push_back(p0[i]);
      q1.push_back(p1[i]);
    }
  if (q0.size() < 12) return 0.0;
  cv::Mat M;
  {
    const auto turno = plataforma::turno_numerico();
    M = cv::estimateAffinePartial2D(q0, q1, cv::noArray(), cv::RANSAC);
  }
  if (M.empty()) return 0.0;
  // The first row of a partial fit is (s·cos, -s·sin), so its length is the scale s whatever the
  // rotation. A scale of 1.1 gives 0.095, and 1e-6 keeps the logarithm finite if s collapses to 0.
  const double s = std::hypot(M.at<double>(0, 0), M.at<double>(0, 1));
  return std::log(std::max(s, 1e-6));
}

// The tracker's window and levels: its defaults, with which the pyramids are built.
const cv::Size kVentanaLK(21, 21);
constexpr int kNivelesLK = 3;

// The zoom from the corners of `a` to where `seguir(p0, p1, estado, err)` tracks them.
template <class Seguir>
double zoom_de_esquinas(const cv::Mat& a, const Seguir& seguir) {
  // Corner search and fit are shared, and just the tracking call is passed in, so the image and
  // pyramid routes apply the same thresholds. Fewer than 12 corners give 0.0 without tracking.
  std::vector<cv::Point2f> p0;
  cv::goodFeaturesToTrack(a, p0, 200, 0.01, 8);
  if (p0.size() < 12) return 0.0;
  std::vector<cv::Point2f> p1;
  std::vector<unsigned char> estado;
  std::vector<float> err;
  seguir(p0, p1, estado, err);
  return zoom_de(p0, p1, estado);
}

}  // namespace

double _zoomlog(const cv::Mat& a, const cv::Mat& b) {
  return zoom_de_esquinas(a, [&](const auto& p0, auto& p1, auto& estado, auto& err) {
    cv::calcOpticalFlowPyrLK(a, b, p0, p1, estado, err, kVentanaLK, kNivelesLK);
  });
}

MedidasCuadros::MedidasCuadros(const std::vector<cv::Mat>& c) {
  for (const auto& n : nombres_series()) m.emplace_back(n, std::vector<double>{});
  const std::size_t desde = c.size() > LAG ? c.size() - LAG : 0;
  for (std::size_t i = desde; i < c.size(); ++i) cuadros_.emplace_back(c[i]);
  // Starting at the number of seeds lets the first `agregar` after LAG seeds yield both kinds of
  // pair. Without seeds, N samples (N at least LAG) give N - 1 neighbor pairs and N - LAG long
  // ones.
  n = static_cast<long long>(cuadros_.size());
}

std::vector<cv::Mat> MedidasCuadros::cola() const {
  std::vector<cv::Mat> r;
  for (const auto& c : cuadros_) r.push_back(c.gris);
  return r;
}

void MedidasCuadros::agregar(const cv::Mat& g) {
  // m's order: sharp quemado aplastado exposure bright dx1 dy1 dx4 dy4 motion4 zoom4.
  m[0].second.push_back(_nitidez(g));
  m[1].second.push_back(_quemado(g));
  m[2].second.push_back(_aplastado(g));
  m[3].second.push_back(_exposicion(g));
  m[4].second.push_back(cv::mean(g)[0]);
  // The caller may write its next frame into the same buffer: the queue keeps its own copy.
  quibrano::CuadroMov b(g.clone());
  // Pairs are taken before `b` joins the queue, so back() is still the previous sample and
  // front(), once `n` reaches LAG, is the one exactly LAG back. In an unseeded reading, entry j of
  // a long-pair series therefore joins samples j and j + LAG.
  if (n >= 1) {
    const cv::Point2d d = quibrano::correlacion_fase(cuadros_.back().espectro, b.espectro);
    m[5].second.push_back(d.x);
    m[6].second.push_back(d.y);
  }
  if (n >= LAG) {
    const quibrano::CuadroMov& a = cuadros_.front();
    const cv::Point2d d = quibrano::correlacion_fase(a.espectro, b.espectro);
    m[7].second.push_back(d.x);
    m[8].second.push_back(d.y);
    cv::Mat fa, fb, dif;
    a.gris.convertTo(fa, CV_32F);
    b.gris.convertTo(fb, CV_32F);
    cv::absdiff(fa, fb, dif);
    // Mean gray difference scaled so that 40 levels or more saturate at 1.0; a mean of 10 gives
    // 0.25.
    m[9].second.push_back(std::min(1.0, cv::mean(dif)[0] / 40.0));
    // _zoomlog(a, b), the tracker reading the two pyramids.
    m[10].second.push_back(zoom_de_esquinas(a.gris, [&](const auto& p0, auto& p1, auto& estado, auto& err) {
      cv::calcOpticalFlowPyrLK(a.piramide, b.piramide, p0, p1, estado, err, kVentanaLK, kNivelesLK);
    }));
  }
  cuadros_.push_back(std::move(b));
  while (cuadros_.size() > static_cast<std::size_t>(LAG)) cuadros_.pop_front();
  ++n;
}

namespace {
std::vector<long long> tanda(const std::vector<int>& idx, int t) {
  const std::size_t fin = std::min(idx.size(), static_cast<std::size_t>(t) + TANDA);
  return std::vector<long long>(idx.begin() + t, idx.begin() + static_cast<std::ptrdiff_t>(fin));
}
}  // namespace

Pieza _medir_tandas_con(const std::string& video_file, const std::vector<int>& idx, double fps, int desde, int hasta,
                        config::Video& cap, const VistaPersonas& vista) {
  std::vector<cv::Mat> previas;
  // The start is rounded down to a batch boundary, so the seeds come from the same requests as in
  // a pass from 0. At `desde` = 0 nothing is read; at 2·TANDA, with LAG no larger than TANDA,
  // reading begins at TANDA.
  for (int t = std::max(0, desde - LAG) / TANDA * TANDA; t < desde; t += TANDA)
    for (const cv::Mat& f : quibrano::frames_en_indices(video_file, tanda(idx, t), fps, &cap))
      previas.push_back(quibrano::gray_small(f));
  MedidasCuadros med(previas);
  Pieza r;
  r.entrada = med.cola();
  // `tanda` is clipped by the grid and not by `hasta`, so `hasta` has to be a batch boundary or
  // the grid's size; otherwise the last batch would run past it.
  for (int t = desde; t < hasta; t += TANDA) {
    const std::vector<long long> pedidos = tanda(idx, t);
    std::vector<cv::Mat> frames = quibrano::frames_en_indices(video_file, pedidos, fps, &cap);
    if (frames.empty()) {
      r.cortado = true;
      break;
    }
    if (vista) _guardar_vista(video_file, frames, t, vista);
    std::vector<cv::Mat> grises;
    grises.reserve(frames.size());
    for (const auto& f : frames) grises.push_back(quibrano::gray_small(f));
    frames.clear();
    for (const auto& g : grises) med.agregar(g);
    r.hechos += static_cast<long long>(grises.size());
    // A short batch is still measured and counted, but it ends the piece, since the samples after
    // it would no longer be contiguous.
    if (grises.size() < pedidos.size()) {
      r.cortado = true;
      break;
    }
  }
  r.m = std::move(med.m);
  r.salida = med.cola();
  return r;
}

Pieza _medir_tandas(const std::string& video_file, const std::vector<int>& idx, double fps, int desde, int hasta,
                    const VistaPersonas& vista) {
  config::Video cap = config::abrir_video(video_file);
  try {
    Pieza r = _medir_tandas_con(video_file, idx, fps, desde, hasta, cap, vista);
    cap.release();
    return r;
  } catch (...) {
    cap.release();
    throw;
  }
}

std::optional<Curva> _curva(const std::string& video_file, double paso, double fps, const std::vector<int>& idx,
                            const std::vector<Pieza>& partes) {
  long long n = 0;
  for (const auto& p : partes) n += p.hechos;
  if (n < 2 || partes.empty()) return std::nullopt;
  Curva c;
  c.emplace_back("version", Arreglo::escalar(std::int64_t{VERSION}));
  c.emplace_back("clave", Arreglo::texto(_clave_archivo(video_file)));
  c.emplace_back("paso", Arreglo::escalar(paso));
  c.emplace_back(filas::curvas::kFps, Arreglo::escalar(fps));
  const std::size_t k = std::min(idx.size(), static_cast<std::size_t>(n));
  c.emplace_back("idx", Arreglo::de(std::vector<std::int32_t>(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(k))));
  for (std::size_t s = 0; s < partes.front().m.size(); ++s) {
    const std::string& nombre = partes.front().m[s].first;
    // Pieces must come in grid order without gaps. A later piece already holds the pairs that
    // reach back into the one before, so plain joining works: 100 and 60 samples give 100 - LAG +
    // 60 long pairs, as one reading of 160 would.
    std::vector<double> v;
    for (const auto& p : partes)
      for (const auto& [nn, serie] : p.m)
        if (nn == nombre) v.insert(v.end(), serie.begin(), serie.end());
    c.emplace_back(nombre, Arreglo::de(v));
  }
  return _con_zoomlog(c);
}

std::optional<Curva> medir_curva(const std::string& video_file, double paso, const VistaPersonas& vista) {
  const auto [idx, fps] = _indices(video_file, paso);
  if (idx.size() < 2) return std::nullopt;
  const Pieza p = _medir_tandas(video_file, idx, fps, 0, static_cast<int>(idx.size()), vista);
  return _curva(video_file, paso, fps, idx, {p});
}

cv::Mat _a_640(const std::string& video_file, const cv::Mat& f) {
  const int rot = rotacion_de(video_file);
  // With a quarter turn, the width before straightening is the current row count: a 1080x1920
  // frame at 90 degrees is scaled by 640/1920 to 360x640. The cap of 1.0 keeps small frames from
  // being enlarged.
  const double escala = std::min(1.0, 640.0 / (rot % 180 != 0 ? f.rows : f.cols));
  cv::Mat r;
  cv::resize(f, r,
             cv::Size(static_cast<int>(std::nearbyint(f.cols * escala)), static_cast<int>(std::nearbyint(f.rows * escala))),
             0, 0, cv::INTER_AREA);
  return r;
}

fs::path ruta_vista(const fs::path& sub, long long k) {
  char nombre[32];
  std::snprintf(nombre, sizeof nombre, "%07lld.jpg", k);
  return sub / nombre;
}

bool escribir_vista(const fs::path& p, const cv::Mat& img) {
  constexpr int kCalidad = 95;
  // The direct route gets a bare pointer with width and height but no row stride, so rows must be
  // contiguous 8-bit BGR; other images go through the general writer.
  if (img.type() != CV_8UC3 || !img.isContinuous())
    return plataforma::escribir_imagen(p, img, {cv::IMWRITE_JPEG_QUALITY, kCalidad});
  // libjpeg as OpenCV's writer drives it (the same bytes), without mapping OpenCV's codecs.
  const std::string bytes = eventos::jpeg(img.data, img.cols, img.rows, kCalidad, eventos::Pixeles::bgr);
  return !bytes.empty() && plataforma::escribir_bytes_imagen(p, bytes);
}

std::optional<cv::Mat> leer_vista(const fs::path& p) {
  std::string bytes;
  try {
    bytes = plataforma::leer_bytes(p);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  int ancho = 0, alto = 0;
  std::vector<uint8_t> rgb = eventos::pixeles_jpeg(bytes, ancho, alto, eventos::Pixeles::rgb);
  // The Mat built here merely wraps `rgb`, which dies with this call, so `clone` gives the result
  // its own pixels.
  if (!rgb.empty()) return cv::Mat(alto, ancho, CV_8UC3, rgb.data()).clone();
  // Not a JPEG libjpeg reads: OpenCV's reader, as for any picture.
  const std::optional<cv::Mat> bgr = plataforma::leer_imagen(p);
  if (!bgr || bgr->empty()) return std::nullopt;
  cv::Mat r;
  cv::cvtColor(*bgr, r, cv::COLOR_BGR2RGB);
  return r;
}

void _vista_jpeg(const std::string& video_file, const fs::path& sub, long long k, const cv::Mat& img) {
  {
    std::lock_guard<std::mutex> l(vista().m);
    if (vista().sin.count(sub.string())) return;
  }
  fs::create_directories(sub);
  const fs::path p = ruta_vista(sub, k);
  if (escribir_vista(p, img)) return;
  // A failed write may leave a partial file behind. The error code form keeps a failed removal
  // from throwing.
  std::error_code ec;
  fs::remove(p, ec);
  bool primera = false;
  {
    std::lock_guard<std::mutex> l(vista().m);
    // Several threads can fail on the same folder together; `insert` reports true just to the
    // first, and that one logs.
    primera = vista().sin.insert(sub.string()).second;
  }
  if (primera)
    std::cout << "  [Personas] " << fs::path(video_file).filename().string()
              << ": no se pudo guardar la vista (¿disco lleno?); el armado mide esas personas" << std::endl;
}

void _guardar_vista(const std::string& video_file, const std::vector<cv::Mat>& frames, long long desde,
                    const VistaPersonas& v) {
  if (!v) return;
  const int cada = std::max(1, v->second);
  const fs::path sub = v->first / ostrival::carpeta_personas(video_file, rotacion_de(video_file));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The test uses the position in the whole grid, so the choice of views does not depend on
    // batch limits: with `cada` 5 and `desde` 48, the frames at i = 2 and 7 are saved as 50 and
    // 55.
    const long long k = desde + static_cast<long long>(i);
    if (k % cada == 0) _vista_jpeg(video_file, sub, k, _a_640(video_file, frames[i]));
  }
}

}  // namespace curvas
