/*
 * Finds the turn that makes the people in a clip stand upright, by running a person detector on
 * sampled frames in four orientations and comparing the scores. The frame reader undoes the stored
 * rotation where it can, the decision object scores and votes, and the deciding function asks for
 * further frames when one is not enough. The detector is HOG or RF-DETR, loaded once into a shared
 * slot. HOG scans image pyramids in parallel, with one result slot per scale joined in scale
 * order, so thread timing does not alter the answer. A failed decision falls back to no turn.
 */
#include "ostrival/orientacion_detector.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "ajustes_base/ajustes.h"
#include "config/potencia.h"
#include "config/video.h"
#include "eventos/vista.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "ostrival/camaras_mantenimiento.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/hog_piramide.h"
#include "ostrival/hog_ventanas.h"
#include "ostrival/orientacion_consenso.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "plataforma/repartir.h"
#include "relojes/metadatos.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

using herramientas::redondear;

std::string dos_decimales(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", x);
  return b;
}

// Work at a size where people of a small or a large frame fit the 64 x 128 window: the image the
// HOG runs on and its factor against the one given.
std::pair<cv::Mat, double> a_tamano_hog(const cv::Mat& rgb) {
  // The short side goes to 480 unless the long one would pass 960. A frame of 1920 x 1080 gets
  // 0.444 and becomes 853 x 480; one of 2000 x 500 would reach 1920, so it gets 0.48 and becomes
  // 960 x 240.
  const double corto = std::min(rgb.cols, rgb.rows), largo = std::max(rgb.cols, rgb.rows);
  double f = 480.0 / corto;
  if (largo * f > 960.0) f = 960.0 / largo;
  cv::Mat img;
  // At factor 1 the result shares its pixels with the caller's image instead of copying them.
  if (std::abs(f - 1.0) < 1e-9) img = rgb;
  else cv::resize(rgb, img, cv::Size(), f, f, f < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  return {img, f};
}

// A view as it is, shrunk to a long side of 960 or enlarged until the window fits: the image the
// HOG runs on and its factor against the one given.
std::pair<cv::Mat, double> vista_hog(const cv::Mat& rgb) {
  // Fitting the window outweighs the limit of 960. A view of 1920 x 1080 gets 0.5, while one of 40
  // x 100 gets the largest of 1, 1.28 and 1.6 and becomes 64 x 160.
  const double f = std::max({std::min(1.0, 960.0 / std::max(rgb.cols, rgb.rows)), 128.0 / rgb.rows, 64.0 / rgb.cols});
  cv::Mat img;
  if (std::abs(f - 1.0) < 1e-9) img = rgb;
  else cv::resize(rgb, img, cv::Size(), f, f, f < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  return {img, f};
}

std::vector<Deteccion> detecciones_hog(const std::vector<cv::Rect>& cajas, const std::vector<double>& margenes,
                                       double f, double umbral) {
  std::vector<Deteccion> r;
  for (size_t i = 0; i < cajas.size(); ++i) {
    const double w = i < margenes.size() ? margenes[i] : 0.0;
    // The SVM margin as a confidence: 0.5 at a margin of 2.2, where the people of a clear frame
    // begin; the stripes, bars and textures of a picture without people stay below about 2.0,
    // under the detection threshold or well short of an orientation's minimum score together.
    const double conf = 1.0 / (1.0 + std::exp(-3.0 * (w - 2.2)));
    if (conf < umbral) continue;
    const cv::Rect& c = cajas[i];
    // Dividing by the factor returns to the caller's pixels: with 0.5, a box from 100 to 164
    // becomes 200 to 328.
    r.push_back({PERSON_CLASS_ID, c.x / f, c.y / f, (c.x + c.width) / f, (c.y + c.height) / f, conf});
  }
  return r;
}

// The HOG detector without weights to load. Both single-image calls differ just in how they size
// the picture before the common scan; the call for several images sizes each one like `predecir`
// and shares all their scales among one set of threads.
class DetectorHog final : public DetectorPersonas {
 public:
  std::string nombre() const override { return "hog"; }
  // Calls may overlap because each keeps its results in local variables and the descriptor is
  // const after construction.
  bool concurrente() const override { return true; }
  std::vector<Deteccion> predecir(const cv::Mat& rgb, double umbral) override {
    if (rgb.empty()) return {};
    const auto [img, f] = a_tamano_hog(rgb);
    return escanear(img, f, umbral);
  }
  std::vector<Deteccion> predecir_vista(const cv::Mat& rgb, double umbral) override {
    if (rgb.empty()) return {};
    const auto [img, f] = vista_hog(rgb);
    return escanear(img, f, umbral);
  }
  std::vector<std::vector<Deteccion>> predecir_varios(const std::vector<cv::Mat>& rgbs, double umbral) override {
    std::vector<cv::Mat> imgs(rgbs.size());
    std::vector<double> fs(rgbs.size(), 1.0);
    // Empty images keep their place with no boxes, so answer i still belongs to image i.
    for (std::size_t i = 0; i < rgbs.size(); ++i)
      if (!rgbs[i].empty()) std::tie(imgs[i], fs[i]) = a_tamano_hog(rgbs[i]);
    std::vector<std::vector<cv::Rect>> cajas;
    std::vector<std::vector<double>> margenes;
    hog_en_orden_varios(hog_, imgs, cajas, margenes, 0, cv::Size(8, 8), cv::Size(16, 16), 1.05, 2,
                        std::max(4, config::nucleos()));
    std::vector<std::vector<Deteccion>> r(rgbs.size());
    for (std::size_t i = 0; i < rgbs.size(); ++i)
      if (!rgbs[i].empty()) r[i] = detecciones_hog(cajas[i], margenes[i], fs[i], umbral);
    return r;
  }

 private:
  // The window scan of a picture already at its scan size (`f` maps it back to the caller's).
  std::vector<Deteccion> escanear(const cv::Mat& img, double f, double umbral) const {
    std::vector<cv::Rect> cajas;
    std::vector<double> margenes;
    // The scan threshold is 0, so every window with a positive enough margin reaches the grouping;
    // the caller's threshold applies later, to the confidence.
    hog_en_orden(hog_, img, cajas, margenes, 0, cv::Size(8, 8), cv::Size(16, 16), 1.05, 2);
    return detecciones_hog(cajas, margenes, f, umbral);
  }

  // The descriptor is filled inside the initializer so that the member itself can be const and
  // read from several threads.
  const cv::HOGDescriptor hog_ = [] {
    cv::HOGDescriptor h;
    h.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    return h;
  }();
};

std::shared_ptr<DetectorPersonas> cargado() {
  // Pairs with the atomic store in `get_detr_model`, so the slot can be read without taking its
  // mutex.
  return std::atomic_load(&detail::ranura_detector().detector);
}

// One decision call: its frames, detector and person boxes.
class Decision {
 public:
  Decision(DetectorPersonas& det, const std::function<std::optional<cv::Mat>(double)>& cuadro_en)
      : det_(det), cuadro_en_(cuadro_en) {}

  std::optional<cv::Mat> _frame_at(double frac) { return cuadro_en_(frac); }

  double puntaje(const cv::Mat& f, std::optional<int> giro) {
    cv::Mat rgb;
    // Frames arrive in OpenCV's BGR order and the detector takes RGB.
    cv::cvtColor(f, rgb, cv::COLOR_BGR2RGB);
    return puntaje(det_.predecir(rgb, UMBRAL_DETECCION), rgb, giro);
  }

  // Every detection adds its confidence, and a person box taller than wide adds it twice more. At
  // confidence 0.8 an upright person gives 2.4 and a lying one 0.8, which is what separates the
  // orientations. With `giro` given, the person boxes are also kept as fractions of the turned
  // image.
  double puntaje(const std::vector<Deteccion>& dets, const cv::Mat& rgb, std::optional<int> giro) {
    double s = 0.0;
    Json cajas = Json::array();
    for (const auto& d : dets) {
      s += d.confianza;
      if (d.clase != PERSON_CLASS_ID) continue;
      if (d.y2 - d.y1 > d.x2 - d.x1) s += 2 * d.confianza;
      if (giro) {
        const double w = rgb.cols, h = rgb.rows;
        cajas.push_back({redondear(d.x1 / w, 4), redondear(d.y1 / h, 4), redondear(d.x2 / w, 4),
                         redondear(d.y2 / h, 4), redondear(d.confianza, 2)});
      }
    }
    if (giro) personas_[*giro] = std::move(cajas);
    return s;
  }

  // The four orientations of `f`, measured by one call of the detector.
  std::map<int, double> puntajes(const cv::Mat& f, bool medio) {
    std::vector<cv::Mat> rgbs;
    for (int g : ROTATIONS) {
      cv::Mat rgb;
      cv::cvtColor(g == 0 ? f : girar(f, g), rgb, cv::COLOR_BGR2RGB);
      rgbs.push_back(std::move(rgb));
    }
    const auto dets = det_.predecir_varios(rgbs, UMBRAL_DETECCION);
    // The loop below pairs answers with images by index, so a detector returning another number
    // must fail here.
    if (dets.size() != rgbs.size()) throw std::runtime_error("el detector no dio una respuesta por imagen");
    std::map<int, double> sc;
    // Boxes are kept for the middle frame alone; the other frames contribute just scores.
    for (std::size_t i = 0; i < ROTATIONS.size(); ++i)
      sc[ROTATIONS[i]] = puntaje(dets[i], rgbs[i], medio ? std::optional<int>(ROTATIONS[i]) : std::nullopt);
    return sc;
  }

  std::pair<int, std::map<int, double>> _vote(const cv::Mat& f, bool medio) {
    auto sc = puntajes(f, medio);
    // The comparison is strict, so among equal scores the first one in ROTATIONS stays.
    int b = ROTATIONS[0];
    for (int g : ROTATIONS)
      if (sc[g] > sc[b]) b = g;
    int voto = 0;
    // A turn must reach the minimum score and also clearly beat upright: with 2.0 at 0 degrees it
    // needs 3.5. If upright itself is best, the vote is 0.
    if (sc[b] >= MIN_SCORE_ORIENTACION && sc[b] >= 1.5 * sc[0] + 0.5) voto = b;
    return {voto, sc};
  }

  Json personas_de(int giro) const {
    auto it = personas_.find(giro);
    return it == personas_.end() ? Json::array() : it->second;
  }

 private:
  DetectorPersonas& det_;
  // A reference, not a copy: the caller's function has to outlive this object.
  const std::function<std::optional<cv::Mat>(double)>& cuadro_en_;
  std::map<int, Json> personas_;
};

}  // namespace

namespace {

// The pyramid: scale 1, then each one `escala` times the last, down to the window's size.
std::vector<double> escalas_hog(const cv::HOGDescriptor& hog, cv::Size tam, double escala) {
  // The scale is stored before the size is tested, so there is at least one level when `nlevels`
  // is positive, and the first one smaller than the window is included. Padding can still make
  // room there: 60 x 120 with 16 on each side spans 92 x 152. A factor of 1 or less would not
  // shrink the picture, so it ends after one level.
  std::vector<double> escalas;
  double s = 1.0;
  for (int l = 0; l < hog.nlevels; ++l) {
    escalas.push_back(s);
    if (cvRound(tam.width / s) < hog.winSize.width || cvRound(tam.height / s) < hog.winSize.height || escala <= 1)
      break;
    s *= escala;
  }
  return escalas;
}

// The windows of one scale `e` of `img`, appended to `cajas` and `margenes`.
void escala_hog(const cv::HOGDescriptor& hog, const cv::Mat& img, double e, double umbral_acierto, cv::Size paso,
                cv::Size relleno, std::vector<cv::Rect>& cajas, std::vector<double>& margenes) {
  cv::Mat menor;
  const cv::Size t(cvRound(img.cols / e), cvRound(img.rows / e));
  // An unchanged size, as at scale 1, uses the picture directly and skips the resize.
  if (t == img.size())
    menor = img;
  else
    redimensionar_exacto(img, menor, t);
  std::vector<cv::Point> puntos;
  std::vector<double> pesos;
  detectar_hog(hog, menor, puntos, pesos, umbral_acierto, paso, relleno);
  // Hits are mapped back by the scale: at 2.0 a 64 x 128 window covers 128 x 256 of the image.
  // Padding can put its corner outside the image, which is trimmed when the scales are joined.
  const cv::Size ventana(cvRound(hog.winSize.width * e), cvRound(hog.winSize.height * e));
  for (std::size_t j = 0; j < puntos.size(); ++j) {
    cajas.emplace_back(cvRound(puntos[j].x * e), cvRound(puntos[j].y * e), ventana.width, ventana.height);
    margenes.push_back(j < pesos.size() ? pesos[j] : 0.0);
  }
}

// The scales' windows joined in scale order, grouped, and cut to the image (those left empty go).
void juntar_hog(const cv::HOGDescriptor& hog, cv::Size tam, std::vector<std::vector<cv::Rect>>& cajas_de,
                std::vector<std::vector<double>>& margenes_de, int umbral_grupo, std::vector<cv::Rect>& cajas,
                std::vector<double>& margenes) {
  cajas.clear();
  margenes.clear();
  for (std::size_t i = 0; i < cajas_de.size(); ++i) {
    cajas.insert(cajas.end(), cajas_de[i].begin(), cajas_de[i].end());
    margenes.insert(margenes.end(), margenes_de[i].begin(), margenes_de[i].end());
  }
  // Grouping rewrites boxes and margins together and runs before the cut, so that windows are
  // compared at their full size, not by what is left at the border.
  hog.groupRectangles(cajas, margenes, umbral_grupo, 0.2);
  const cv::Rect todo(0, 0, tam.width, tam.height);
  std::size_t k = 0;
  for (std::size_t i = 0; i < cajas.size(); ++i) {
    const cv::Rect r = todo & cajas[i];
    if (r.area() <= 0) continue;
    // Compacts in place: k never passes i, so no box still to be read is overwritten, and each
    // margin moves along with its box.
    cajas[k] = r;
    margenes[k] = margenes[i];
    ++k;
  }
  cajas.resize(k);
  margenes.resize(k);
}

}  // namespace

void hog_en_orden(const cv::HOGDescriptor& hog, const cv::Mat& img, std::vector<cv::Rect>& cajas,
                  std::vector<double>& margenes, double umbral_acierto, cv::Size paso, cv::Size relleno,
                  double escala, int umbral_grupo) {
  cajas.clear();
  margenes.clear();
  if (img.empty()) return;
  const std::vector<double> escalas = escalas_hog(hog, img.size(), escala);
  // An empty step means the descriptor's own block stride, settled once for all scales.
  if (paso == cv::Size()) paso = hog.blockStride;
  // Each scale's windows into its own slot, the scales spread over OpenCV's pool; joined in scale
  // order, so the pool's size and timing change nothing.
  const int n = static_cast<int>(escalas.size());
  // The outer vectors have their full size before the threads start, so each thread fills its own
  // elements and none moves.
  std::vector<std::vector<cv::Rect>> cajas_de(n);
  std::vector<std::vector<double>> margenes_de(n);
  cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& r) {
    for (int i = r.start; i < r.end; ++i)
      escala_hog(hog, img, escalas[static_cast<std::size_t>(i)], umbral_acierto, paso, relleno, cajas_de[i],
                 margenes_de[i]);
  });
  juntar_hog(hog, img.size(), cajas_de, margenes_de, umbral_grupo, cajas, margenes);
}

// Gives each image the result that `hog_en_orden` would, but spreads the scales of all images over
// one set of threads. The output lists have one entry per image, in the same order.
void hog_en_orden_varios(const cv::HOGDescriptor& hog, const std::vector<cv::Mat>& imgs,
                         std::vector<std::vector<cv::Rect>>& cajas, std::vector<std::vector<double>>& margenes,
                         double umbral_acierto, cv::Size paso, cv::Size relleno, double escala, int umbral_grupo,
                         int hilos) {
  const std::size_t n = imgs.size();
  cajas.assign(n, {});
  margenes.assign(n, {});
  if (paso == cv::Size()) paso = hog.blockStride;
  std::vector<std::vector<double>> escalas(n);
  std::vector<std::vector<std::vector<cv::Rect>>> cajas_de(n);
  std::vector<std::vector<std::vector<double>>> margenes_de(n);
  std::size_t niveles = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An empty image has no levels, so it adds no work and its output stays empty.
    if (imgs[i].empty()) continue;
    escalas[i] = escalas_hog(hog, imgs[i].size(), escala);
    cajas_de[i].resize(escalas[i].size());
    margenes_de[i].resize(escalas[i].size());
    niveles = std::max(niveles, escalas[i].size());
  }
  // Items level by level, the images in turn within a level: the largest windows' work first.
  std::vector<std::pair<std::size_t, std::size_t>> items;
  // Images with 3 and 2 levels give the pairs (0,0), (1,0), (0,1), (1,1), (0,2), each as image and
  // level.
  for (std::size_t l = 0; l < niveles; ++l)
    for (std::size_t i = 0; i < n; ++i)
      if (l < escalas[i].size()) items.emplace_back(i, l);
  plataforma::repartir(items.size(), hilos, [&](std::size_t k) {
    const auto [i, l] = items[k];
    escala_hog(hog, imgs[i], escalas[i][l], umbral_acierto, paso, relleno, cajas_de[i][l], margenes_de[i][l]);
  });
  // Joining reads all of an image's levels, so it has to wait until the shared work has finished.
  for (std::size_t i = 0; i < n; ++i)
    if (!imgs[i].empty()) juntar_hog(hog, imgs[i].size(), cajas_de[i], margenes_de[i], umbral_grupo, cajas[i], margenes[i]);
}

// The default for detectors without a batch of their own. One that does not allow overlapping
// calls gets the images one after another; otherwise there can be a thread per image, each writing
// its own entry.
std::vector<std::vector<Deteccion>> DetectorPersonas::predecir_varios(const std::vector<cv::Mat>& rgbs, double umbral) {
  std::vector<std::vector<Deteccion>> r(rgbs.size());
  if (!concurrente()) {
    for (std::size_t i = 0; i < rgbs.size(); ++i) r[i] = predecir(rgbs[i], umbral);
    return r;
  }
  plataforma::repartir(rgbs.size(), static_cast<int>(rgbs.size()),
                       [&](std::size_t i) { r[i] = predecir(rgbs[i], umbral); });
  return r;
}

// Positive angles turn clockwise. Angles other than 90, -90 and 180 give a copy, so the result
// does not share pixels with the input.
cv::Mat girar(const cv::Mat& img, int giro) {
  cv::Mat r;
  switch (giro) {
    case 90: cv::rotate(img, r, cv::ROTATE_90_CLOCKWISE); break;
    case -90: cv::rotate(img, r, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case 180: cv::rotate(img, r, cv::ROTATE_180); break;
    default: r = img.clone();
  }
  return r;
}

std::unique_ptr<DetectorPersonas> detector_hog() {
  return std::make_unique<DetectorHog>();
}

FabricaDetector fabrica_rfdetr() {
  return plataforma::entrada<FirmaFabricaRfdetr>(kModuloRfdetr, kEntradaFabricaRfdetr);
}

// The configured weights path chooses the detector: empty means HOG. Once a path is set, a missing
// file, a missing factory or a null result throws instead of falling back to HOG, so a run does
// not silently use another detector than the one asked for.
std::shared_ptr<DetectorPersonas> cargar_detector(const std::function<FabricaDetector()>& rfdetr) {
  std::shared_ptr<DetectorPersonas> nuevo;
  const std::string pesos = config::ruta("RUVO_RFDETR").value_or("").string();
  if (pesos.empty()) {
    nuevo = detector_hog();
  } else {
    std::string dispositivo = config::texto("RUVO_DETR_DEVICE").value_or("");
    // An empty setting counts as unset and also means the CPU.
    if (dispositivo.empty()) dispositivo = "cpu";
    std::error_code ec;
    if (!fs::is_regular_file(pesos, ec)) throw std::runtime_error("no se encuentran los pesos de RF-DETR: " + pesos);
    const FabricaDetector fabrica = rfdetr ? rfdetr() : FabricaDetector{};
    if (!fabrica) throw std::runtime_error("RF-DETR no está disponible en este motor (RUVO_RFDETR=" + pesos + ")");
    nuevo = fabrica(pesos, dispositivo, config::hilos(2));
    if (!nuevo) throw std::runtime_error("RF-DETR no se pudo crear");
  }
  try {
    // Preparation is optional: if it fails, the message is logged and the detector is returned as
    // created.
    nuevo->preparar();
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    depurar_camaras(std::string("RF-DETR sin optimizar (") + e.what() + ")");
  }
  return nuevo;
}

// The slot is checked without the lock and again under it, since another thread may have loaded
// the detector during the wait. If loading throws, the slot stays empty and the next call tries
// again.
std::shared_ptr<DetectorPersonas> get_detr_model() {
  if (auto m = cargado()) return m;
  detail::RanuraDetector& r = detail::ranura_detector();
  std::lock_guard<std::mutex> g(r.cerrojo);
  if (auto m = cargado()) return m;
  std::shared_ptr<DetectorPersonas> nuevo = cargar_detector(fabrica_rfdetr);
  std::atomic_store(&r.detector, nuevo);
  return nuevo;
}

void cargar_detector_compartido() { get_detr_model(); }

Orientacion decidir_orientacion(const std::function<std::optional<cv::Mat>(double)>& cuadro_en,
                                const std::function<int()>& marca, const fs::path& filepath,
                                long long frame_count, const ObtenerDetector& detector) {
  const std::string nombre = filepath.filename().string();
  Orientacion out;
  try {
    auto medio = cuadro_en(0.5);
    // Without a middle frame nothing can be decided, and the detector is not even requested.
    if (!medio) return out;
    auto det = pedir_detector(detector);
    out.detector = det->nombre();
    Decision d(*det, cuadro_en);
    auto [chosen, scores] = d._vote(*medio, true);

    bool alguno = false;
    for (const auto& [g, s] : scores) alguno = alguno || s > 0;
    // More frames are asked for when the middle one votes upright with some detection, or votes
    // for a turn in a clip that carries a stored mark. A turn without a mark stands on the middle
    // frame alone, and so does 0 without detections. The mark is read just when the first vote is
    // not 0.
    if ((chosen == 0 && alguno) || (chosen != 0 && marca() != 0)) {
      std::vector<int> votos{chosen};
      for (double frac : {0.25, 0.75}) {
        auto f = d._frame_at(frac);
        if (f) votos.push_back(d._vote(*f, false).first);
        int ceros = 0;
        for (int v : votos) ceros += v == 0;
        // Two votes for 0 already make a majority of the three possible, so the last frame need
        // not be read.
        if (ceros >= 2) break;
      }
      // The most frequent vote (first met among equals); fewer than two agreeing votes give 0.
      int mejor = votos[0], veces = 0;
      for (int v : votos) {
        int n = 0;
        for (int w : votos) n += w == v;
        if (n > veces) {
          mejor = v;
          veces = n;
        }
      }
      // Votes of 90, 0 and -90 have no pair and give 0; 90 and 90 with one frame unreadable give
      // 90.
      chosen = veces >= 2 ? mejor : 0;
    }
    // Upside down gets an extra check, even after a majority: one other frame that clearly favours
    // upright cancels it. With 4.0 at 180 degrees, upright needs at least 6.5 and the minimum
    // score.
    if (chosen == 180) {
      for (double frac : {0.25, 0.75}) {
        auto f = d._frame_at(frac);
        if (!f) continue;
        auto sc = d.puntajes(*f, false);
        if (sc[0] >= MIN_SCORE_ORIENTACION && sc[0] >= 1.5 * sc[180] + 0.5) {
          chosen = 0;
          break;
        }
      }
    }
    if (eventos::quiere_vista()) {
      Json campos = Json::object();
      campos["archivo"] = nombre;
      campos["ruta"] = filepath.string();
      campos["rot"] = chosen;
      // The middle frame's time at a nominal 25 frames per second: 1000 frames give 20.0.
      campos["t"] = redondear(static_cast<double>(frame_count) * 0.5 / 25.0, 1);
      // These boxes belong to the middle frame, which is also the picture sent, so they match it
      // even when other frames decided the turn.
      campos["personas"] = d.personas_de(chosen);
      campos["giro"] = chosen;
      eventos::vista(*medio, chosen, std::nullopt, campos);
    }
    consola_camaras("    [Orientation] " + nombre + ": 0°=" + dos_decimales(scores[0]) + " +90=" +
                    dos_decimales(scores[90]) + " -90=" + dos_decimales(scores[-90]) + " 180°=" +
                    dos_decimales(scores[180]) + " → " + std::to_string(chosen) + "°");
    out.rotacion = chosen;
    out.scores = Json::object();
    // The scores reported are the middle frame's, also when the later votes changed the rotation.
    for (int g : ROTATIONS) out.scores[std::to_string(g)] = redondear(scores[g], 2);
    return out;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    consola_camaras("    [Orientation] detection failed (" + std::string(e.what()) + "), defaulting to 0°");
    // Empty scores keep this clip out of the per-camera consensus, which skips records without
    // them. The detector's name survives if it was obtained before the failure.
    return Orientacion{0, Json::object(), out.detector};
  }
}

// If the video's properties cannot be read, the object stays closed and gives no frames. The exact
// reader's factory is just stored here; it is called when the first frame is requested.
CuadrosDeClip::CuadrosDeClip(const fs::path& ruta, long long frame_count, AbrirLectorExacto exacto)
    : ruta_(ruta), frame_count_(frame_count) {
  std::optional<config::PropiedadesVideo> p;
  try {
    p = config::propiedades_video(ruta);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
  if (!p) return;
  abierto_ = true;
  fps_ = p->fps;
  giro_apagable_ = p->giro_apagable;
  // Frames as ffmpeg and the editing hosts show them: the stored rotation is applied here, in the
  // display matrix's sense, because this OpenCV's own automatic turn goes the other way for
  // quarter turns.
  if (giro_apagable_)
    giro_lector_ = giro_de_pantalla(marca());
  else
    depurar_camaras("ostrival: el lector no deja apagar su giro automático: " + ruta.string());
  abrir_exacto_ = std::move(exacto);
}

bool CuadrosDeClip::abierto() const {
  return abierto_;
}

// Also used for the fresh captures that `leer_cuadro` may ask for, so those too come with the
// automatic turn off, the same as the first one. A failure gives a closed capture.
config::Video CuadrosDeClip::abrir_captura() const {
  config::Video cap;
  try {
    cap = config::abrir_video(relojes::ruta_para_ffmpeg(ruta_));
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return config::Video();
  }
  if (cap.isOpened() && giro_apagable_) cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 0);
  return cap;
}

bool CuadrosDeClip::captura() {
  // Opening is tried once: after a failure later calls answer false without trying again.
  if (cap_probada_) return cap_.isOpened();
  cap_probada_ = true;
  cap_ = abrir_captura();
  return cap_.isOpened();
}

int CuadrosDeClip::marca() {
  // Reading the mark can start a probe process, so its answer is kept, 0 included.
  if (!marca_) marca_ = rotacion_contenedor(ruta_);
  return *marca_;
}

std::optional<cv::Mat> CuadrosDeClip::cuadro_en(double frac) {
  if (!abierto_) return std::nullopt;
  // The fraction is cut down to a whole frame: 101 frames at 0.5 give index 50.
  const long long idx = static_cast<long long>(static_cast<double>(frame_count_) * frac);
  // Within the clip, the exact reader first; from its first refusal or miss on, the capture.
  if (abrir_exacto_ && idx >= 0 && idx < frame_count_) {
    try {
      // The reader is opened once and kept for the following frames.
      if (!exacto_) exacto_ = abrir_exacto_(ruta_, fps_);
      if (exacto_) {
        if (auto f = exacto_(idx); f && !f->empty()) {
          ++exactos_;
          return giro_lector_ ? girar(*f, giro_lector_) : *f;
        }
      }
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
    }
    // Both are cleared after an empty answer or an exception, so later frames go straight to the
    // capture. An index outside the clip does not reach this point and leaves the reader
    // available.
    abrir_exacto_ = nullptr;
    exacto_ = nullptr;
  }
  if (!captura()) return std::nullopt;
  cv::Mat f;
  try {
    // Where the capture's seek lands past the frame (MPEG-TS), a fresh one reads forward to it.
    if (!config::leer_cuadro(cap_, idx, f, [this] { return abrir_captura(); })) return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  return giro_lector_ ? girar(f, giro_lector_) : f;
}

Orientacion detect_clip_orientation(const fs::path& filepath, long long frame_count, const AbrirLectorExacto& exacto,
                                    const ObtenerDetector& detector) {
  CuadrosDeClip cuadros(filepath, frame_count, exacto);
  if (!cuadros.abierto()) return {};
  // The lambdas refer to the local frame source, which lives until the decision has returned.
  Orientacion r = decidir_orientacion([&](double frac) { return cuadros.cuadro_en(frac); },
                                      [&] { return cuadros.marca(); }, filepath, frame_count, detector);
  // Read after the decision because the mark may be looked up during it.
  r.rot_flag = cuadros.marca_leida();
  return r;
}

// The angle is first brought into 0 to 359, so -90 becomes 270 and yields 90, while 450 becomes 90
// and yields -90. Angles that are not quarter turns give 0.
int giro_de_pantalla(int rotacion) {
  const int r = ((rotacion % 360) + 360) % 360;
  if (r == 90) return -90;
  if (r == 270) return 90;
  if (r == 180) return 180;
  return 0;
}

}  // namespace ostrival

// The orientation upkeep's entries (camaras_mantenimiento.h): outside a run every frame is read
// through the capture.
RUVO_ENTRADA(ostrival::FirmaOrientarClip, ostrival_orientar_clip)
ostrival::Orientacion ostrival_orientar_clip(const std::filesystem::path& video, long long cuadros,
                                             const ostrival::ObtenerDetector& detector) {
  // The empty factory means no exact reader, so `cuadro_en` goes directly to the capture.
  return ostrival::detect_clip_orientation(video, cuadros, {}, detector);
}

RUVO_ENTRADA(ostrival::FirmaDetectorConcurrente, ostrival_detector_concurrente)
bool ostrival_detector_concurrente(const ostrival::ObtenerDetector& detector) {
  return ostrival::pedir_detector(detector)->concurrente();
}

RUVO_ENTRADA(ostrival::FirmaDetectorCompartido, ostrival_detector_compartido)
std::shared_ptr<ostrival::DetectorPersonas> ostrival_detector_compartido() {
  // Hands out the instance held in the shared slot, loading it on first use, so the caller and the
  // analysis do not each load a detector.
  return ostrival::get_detr_model();
}
