#include "ostrival/caras_cascada.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

// The vector helpers are inlined into each build of the row scan, never called across the vector
// ABI's boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ostrival {
namespace {

// OpenCV lowers every stage's threshold by this much when it reads a cascade.
constexpr float kHolguraEtapa = 1e-5f;

// Eight windows of a row side by side, one per lane. Every lane repeats OpenCV's operations on
// one window in the same types and order, so every decision is that window's.
typedef int Enteros8 __attribute__((vector_size(32)));
typedef float Flotantes8 __attribute__((vector_size(32)));
typedef double Dobles4 __attribute__((vector_size(32)));
typedef double Dobles8 __attribute__((vector_size(64)));

// A stage's sums of eight windows, in two halves (so that they stay in registers).
struct Sumas8 {
  Dobles4 bajo = {}, alto = {};
  double operator[](int g) const { return g < 4 ? bajo[g] : alto[g - 4]; }
};

// One stump as the scan reads it, in the cascade's order: the offsets of a scale's integral picture
// that its feature reads (four corners of up to three rectangles), their weights, its threshold
// and its leaves. Kept with the stump, the features are read in turn rather than looked up.
struct Preparado {
  int ofs[3][4];
  float peso[3];
  float umbral, izquierda, derecha;
};

// The eight values from `p` on.
template <typename V, typename T>
[[gnu::always_inline]] inline V cargar(const T* p) {
  V a;
  std::memcpy(&a, p, sizeof a);
  return a;
}

// A rectangle's sum from its four corners, as OpenCV adds them.
[[gnu::always_inline]] inline Enteros8 suma(const int* p, const int* o) {
  return cargar<Enteros8>(p + o[0]) - cargar<Enteros8>(p + o[1]) - cargar<Enteros8>(p + o[2]) +
         cargar<Enteros8>(p + o[3]);
}

inline Flotantes8 todos(float v) {
  Flotantes8 r = {};
  return r + v;
}

// One stage's sum of leaves over the eight windows at `p`, into `tmp`.
[[gnu::always_inline]] inline void etapa(const int* p, const Preparado* t, int n, const Flotantes8& norma,
                                         Sumas8& tmp) {
  tmp = Sumas8{};
  for (int i = 0; i < n; ++i) {
    const Preparado& f = t[i];
    Flotantes8 v = f.peso[0] * __builtin_convertvector(suma(p, f.ofs[0]), Flotantes8) +
                   f.peso[1] * __builtin_convertvector(suma(p, f.ofs[1]), Flotantes8);
    if (f.peso[2] != 0.0f) v += f.peso[2] * __builtin_convertvector(suma(p, f.ofs[2]), Flotantes8);
    v = v * norma;
    const Flotantes8 hoja = v < f.umbral ? todos(f.izquierda) : todos(f.derecha);
    tmp.bajo += __builtin_convertvector(__builtin_shufflevector(hoja, hoja, 0, 1, 2, 3), Dobles4);
    tmp.alto += __builtin_convertvector(__builtin_shufflevector(hoja, hoja, 4, 5, 6, 7), Dobles4);
  }
}

// One row of windows laid out so that eight neighbouring windows read eight neighbouring values:
// the integral pictures themselves where windows step by one pixel; where they step by two, each
// row's even columns in one row and its odd columns in the next (a window's corner then falls in
// one or the other by the parity of its column).
struct Fila {
  const int* suma;          // the row's integral sums
  const double* cuadrados;  // and sums of squares, at the same offsets
  int normal[4];            // corners of the variance's rectangle
  double area;
  int ventanas;             // windows in the row, at x = 0, paso, 2 paso, ...
  int paso;                 // 1 or 2
  const Preparado* tocones;
  const CascadaHaar::Etapa* etapas;
  int n_etapas;
};

// The windows of one row that pass every stage, their x appended to `xs`. A window that fails the
// first stage makes OpenCV skip the next one; windows of too little contrast fail without
// skipping.
__attribute__((target_clones("avx2", "default"))) void fila(const Fila& f, std::vector<int>& xs) {
  bool saltar = false;
  for (int i0 = 0; i0 < f.ventanas; i0 += 8) {
    const int validos = std::min(8, f.ventanas - i0);
    const int* p = f.suma + i0;
    const double* q = f.cuadrados + i0;
    const Enteros8 vs = suma(p, f.normal);
    const Dobles8 vq = cargar<Dobles8>(q + f.normal[0]) - cargar<Dobles8>(q + f.normal[1]) -
                       cargar<Dobles8>(q + f.normal[2]) + cargar<Dobles8>(q + f.normal[3]);
    const Dobles8 vsd = __builtin_convertvector(vs, Dobles8);
    const Dobles8 nf = f.area * vq - vsd * vsd;
    Dobles8 raiz;
    for (int g = 0; g < 8; ++g) raiz[g] = std::sqrt(nf[g] > 0.0 ? nf[g] : 1.0);
    const Dobles8 uno = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    const Flotantes8 norma = __builtin_convertvector(uno / raiz, Flotantes8);
    const Dobles8 contraste = f.area * __builtin_convertvector(norma, Dobles8);
    bool vale[8], vivo[8];
    bool alguno = false;
    for (int g = 0; g < 8; ++g) {
      vale[g] = g < validos && nf[g] > 0.0 && contraste[g] < 1e-1;
      alguno = alguno || vale[g];
    }
    Sumas8 t0;
    if (alguno) etapa(p, f.tocones, f.etapas[0].arboles, norma, t0);
    for (int g = 0; g < 8; ++g) vivo[g] = false;
    for (int g = 0; g < validos; ++g) {
      if (saltar) {
        saltar = false;
        continue;
      }
      if (!vale[g]) continue;
      if (t0[g] < static_cast<double>(f.etapas[0].umbral)) {
        saltar = true;
        continue;
      }
      vivo[g] = true;
    }
    // Later stages go on for the eight while one lives: one window alone would cost as much.
    bool vivos = std::any_of(vivo, vivo + 8, [](bool v) { return v; });
    for (int e = 1; vivos && e < f.n_etapas; ++e) {
      Sumas8 t;
      etapa(p, f.tocones + f.etapas[e].primero, f.etapas[e].arboles, norma, t);
      vivos = false;
      for (int g = 0; g < 8; ++g) {
        vivo[g] = vivo[g] && !(t[g] < static_cast<double>(f.etapas[e].umbral));
        vivos = vivos || vivo[g];
      }
    }
    for (int g = 0; g < 8; ++g)
      if (vivo[g]) xs.push_back((i0 + g) * f.paso);
  }
}

}  // namespace

std::optional<CascadaHaar> CascadaHaar::leer(const cv::FileNode& raiz) {
  try {
    if (raiz.empty() || static_cast<std::string>(raiz["stageType"]) != "BOOST" ||
        static_cast<std::string>(raiz["featureType"]) != "HAAR")
      return std::nullopt;
    static std::atomic<std::uint64_t> leidas{0};
    CascadaHaar c;
    c.id_ = ++leidas;
    c.ventana_ = {static_cast<int>(raiz["width"]), static_cast<int>(raiz["height"])};
    if (c.ventana_.width <= 2 || c.ventana_.height <= 2) return std::nullopt;
    const cv::FileNode params = raiz["featureParams"];
    if (params.empty() || static_cast<int>(params["maxCatCount"]) != 0) return std::nullopt;

    const cv::FileNode etapas = raiz["stages"];
    if (etapas.empty() || etapas.size() == 0) return std::nullopt;
    for (auto it = etapas.begin(); it != etapas.end(); ++it) {
      const cv::FileNode e = *it;
      Etapa etapa;
      etapa.umbral = static_cast<float>(e["stageThreshold"]) - kHolguraEtapa;
      const cv::FileNode debiles = e["weakClassifiers"];
      if (debiles.empty() || debiles.size() == 0) return std::nullopt;
      etapa.primero = static_cast<int>(c.tocones_.size());
      etapa.arboles = static_cast<int>(debiles.size());
      for (auto jt = debiles.begin(); jt != debiles.end(); ++jt) {
        const cv::FileNode nodos = (*jt)["internalNodes"], hojas = (*jt)["leafValues"];
        // One split: left, right, feature, threshold; two leaves.
        if (nodos.size() != 4 || hojas.size() != 2) return std::nullopt;
        Tocon t;
        t.rasgo = static_cast<int>(nodos[2]);
        t.umbral = static_cast<float>(nodos[3]);
        t.izquierda = static_cast<float>(hojas[0]);
        t.derecha = static_cast<float>(hojas[1]);
        c.tocones_.push_back(t);
      }
      c.etapas_.push_back(etapa);
    }

    const cv::FileNode rasgos = raiz["features"];
    if (rasgos.empty() || rasgos.size() == 0) return std::nullopt;
    for (auto it = rasgos.begin(); it != rasgos.end(); ++it) {
      if (static_cast<int>((*it)["tilted"]) != 0) return std::nullopt;
      const cv::FileNode rects = (*it)["rects"];
      if (rects.size() == 0 || rects.size() > 3) return std::nullopt;
      Rasgo r;
      int i = 0;
      for (auto rt = rects.begin(); rt != rects.end(); ++rt, ++i) {
        if ((*rt).size() != 5) return std::nullopt;
        cv::FileNodeIterator v = (*rt).begin();
        v >> r.rect[i].r.x >> r.rect[i].r.y >> r.rect[i].r.width >> r.rect[i].r.height >> r.rect[i].peso;
        const cv::Rect& q = r.rect[i].r;
        if (q.x < 0 || q.y < 0 || q.width < 0 || q.height < 0 || q.x + q.width > c.ventana_.width ||
            q.y + q.height > c.ventana_.height)
          return std::nullopt;
      }
      c.rasgos_.push_back(r);
    }
    for (const Tocon& t : c.tocones_)
      if (t.rasgo < 0 || t.rasgo >= static_cast<int>(c.rasgos_.size())) return std::nullopt;
    return c;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

std::vector<cv::Rect> CascadaHaar::candidatos(const cv::Mat& imagen, double escala, cv::Size minimo) const {
  CV_Assert(escala > 1 && imagen.depth() == CV_8U);
  cv::Mat gris;
  if (imagen.channels() > 1) cv::cvtColor(imagen, gris, cv::COLOR_BGR2GRAY);
  else gris = imagen;
  const cv::Size tam = gris.size();
  std::vector<cv::Rect> r;
  if (tam.empty()) return r;

  std::vector<float> escalas;
  for (double factor = 1;; factor *= escala) {
    const cv::Size v(cvRound(ventana_.width * factor), cvRound(ventana_.height * factor));
    if (v.width > tam.width || v.height > tam.height) break;
    if (v.width < minimo.width || v.height < minimo.height) continue;
    escalas.push_back(static_cast<float>(factor));
  }

  const int W = ventana_.width, H = ventana_.height;
  const cv::Rect normal(1, 1, W - 2, H - 2);
  if (escalas.empty()) return r;
  // Every scale's pictures share the first (largest) one's row length, with room past each row for
  // the last eight windows' reads, so the features' offsets are worked out once for each layout.
  const int ancho0 = cvRound(tam.width / escalas[0]) + 1, alto0 = cvRound(tam.height / escalas[0]) + 1;
  thread_local cv::Mat chica, sumas, cuadrados, sumas2, cuadrados2;
  auto crear = [](cv::Mat& m, int filas, int columnas, int tipo) {
    const void* antes = m.data;
    m.create(filas, columnas, tipo);
    // Columns past a scale's values are only read for windows outside it, whose lanes are dropped.
    if (m.data != antes) m.setTo(0);
  };
  crear(sumas, alto0, ancho0 + 8, CV_32S);
  crear(cuadrados, alto0, ancho0 + 8, CV_64F);
  const int mitad0 = (ancho0 + 1) / 2 + 8;
  crear(sumas2, 2 * alto0, mitad0, CV_32S);
  crear(cuadrados2, 2 * alto0, mitad0, CV_64F);
  const int paso1 = static_cast<int>(sumas.step1()), paso2 = static_cast<int>(sumas2.step1());
  CV_Assert(paso1 == static_cast<int>(cuadrados.step1()) && paso2 == static_cast<int>(cuadrados2.step1()));
  // A corner (cx, cy) from a window's origin, in each layout.
  auto uno = [paso1](int cx, int cy) { return cx + paso1 * cy; };
  auto dos = [paso2](int cx, int cy) { return (cx >> 1) + paso2 * (2 * cy + (cx & 1)); };
  auto preparar = [&](auto ofs, std::vector<Preparado>& t, int* normal_ofs) {
    auto esquinas = [&](const cv::Rect& q, int* o) {
      o[0] = ofs(q.x, q.y);
      o[1] = ofs(q.x + q.width, q.y);
      o[2] = ofs(q.x, q.y + q.height);
      o[3] = ofs(q.x + q.width, q.y + q.height);
    };
    t.resize(tocones_.size());
    for (std::size_t i = 0; i < tocones_.size(); ++i) {
      const Tocon& d = tocones_[i];
      const Rasgo& r = rasgos_[static_cast<std::size_t>(d.rasgo)];
      for (int k = 0; k < 3; ++k) {
        esquinas(r.rect[k].r, t[i].ofs[k]);
        t[i].peso[k] = r.rect[k].peso;
      }
      t[i].umbral = d.umbral;
      t[i].izquierda = d.izquierda;
      t[i].derecha = d.derecha;
    }
    esquinas(normal, normal_ofs);
  };
  // The offsets depend only on the cascade and the two row lengths: a thread keeps the last ones.
  struct Preparados {
    std::uint64_t cascada = 0;
    int paso1 = 0, paso2 = 0;
    std::vector<Preparado> tocones1, tocones2;
    int normal1[4], normal2[4];
  };
  thread_local Preparados p;
  if (p.cascada != id_ || p.paso1 != paso1 || p.paso2 != paso2) {
    preparar(uno, p.tocones1, p.normal1);
    preparar(dos, p.tocones2, p.normal2);
    p.cascada = id_;
    p.paso1 = paso1;
    p.paso2 = paso2;
  }
  const std::vector<Preparado>&tocones1 = p.tocones1, &tocones2 = p.tocones2;
  const int *normal1 = p.normal1, *normal2 = p.normal2;

  // OpenCV splits each scale's rows into as many stripes as the first scale has started groups of
  // 32 window columns, all stripes of a scale one size; rows past the last stripe are not scanned.
  const int franjas = cvCeil((ancho0 - std::min(ancho0, W)) / 32.);
  std::vector<int> xs;
  for (const float sc : escalas) {
    const cv::Size sz(cvRound(tam.width / sc), cvRound(tam.height / sc));
    const cv::Size szi(sz.width + 1, sz.height + 1);
    const cv::Size trabajo(std::max(szi.width - W, 0), std::max(szi.height - H, 0));
    const int y_paso = sc >= 2 ? 1 : 2;
    const cv::Size v(cvRound(W * sc), cvRound(H * sc));
    const int franja = std::max((trabajo.height / y_paso + franjas - 1) / std::max(franjas, 1), 1) * y_paso;
    const int filas = std::min(franjas * franja, trabajo.height);
    if (trabajo.width == 0 || filas <= 0) continue;
    CV_Assert(szi.width <= ancho0 && szi.height <= alto0);
    cv::resize(gris, chica, sz, 0, 0, cv::INTER_LINEAR_EXACT);
    cv::Mat s = sumas(cv::Rect(0, 0, szi.width, szi.height)), q = cuadrados(cv::Rect(0, 0, szi.width, szi.height));
    cv::integral(chica, s, q, CV_32S, CV_64F);
    CV_Assert(s.data == sumas.data && q.data == cuadrados.data);
    Fila f{};
    f.area = normal.area();
    f.paso = y_paso;
    f.ventanas = (trabajo.width + y_paso - 1) / y_paso;
    f.etapas = etapas_.data();
    f.n_etapas = static_cast<int>(etapas_.size());
    if (y_paso == 2) {
      // Even columns of row y into row 2y, odd ones into row 2y + 1.
      for (int y = 0; y < szi.height; ++y) {
        const int* a = sumas.ptr<int>(y);
        const double* b = cuadrados.ptr<double>(y);
        int *pa = sumas2.ptr<int>(2 * y), *ia = sumas2.ptr<int>(2 * y + 1);
        double *pb = cuadrados2.ptr<double>(2 * y), *ib = cuadrados2.ptr<double>(2 * y + 1);
        int x = 0;
        for (; 2 * x + 1 < szi.width; ++x) {
          pa[x] = a[2 * x];
          ia[x] = a[2 * x + 1];
          pb[x] = b[2 * x];
          ib[x] = b[2 * x + 1];
        }
        if (2 * x < szi.width) {
          pa[x] = a[2 * x];
          pb[x] = b[2 * x];
        }
      }
      f.tocones = tocones2.data();
      std::copy(normal2, normal2 + 4, f.normal);
    } else {
      f.tocones = tocones1.data();
      std::copy(normal1, normal1 + 4, f.normal);
    }
    for (int y = 0; y < filas; y += y_paso) {
      f.suma = y_paso == 2 ? sumas2.ptr<int>(2 * y) : sumas.ptr<int>(y);
      f.cuadrados = y_paso == 2 ? cuadrados2.ptr<double>(2 * y) : cuadrados.ptr<double>(y);
      xs.clear();
      fila(f, xs);
      for (const int x : xs) r.emplace_back(cvRound(x * sc), cvRound(y * sc), v.width, v.height);
    }
  }
  return r;
}

std::vector<cv::Rect> CascadaHaar::detectar(const cv::Mat& gris, double escala, int vecinos, cv::Size minimo) const {
  std::vector<cv::Rect> r = candidatos(gris, escala, minimo);
  cv::groupRectangles(r, vecinos, 0.2);
  // Clipped to the picture, as the classifier does (grouped windows always lie inside).
  const cv::Rect todo(0, 0, gris.cols, gris.rows);
  std::vector<cv::Rect> dentro;
  for (const cv::Rect& c : r)
    if (const cv::Rect i = todo & c; i.area() > 0) dentro.push_back(i);
  return dentro;
}

}  // namespace ostrival
