// Image bytes go through our own file calls; OpenCV only encodes and decodes in memory, so
// any path the system accepts works.
#include "plataforma/imagen.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/imgcodecs.hpp>  // the flags
#include <opencv2/imgproc.hpp>

#include "plataforma/archivos.h"
#include "plataforma/modulos.h"
#include "plataforma/sistema.h"

namespace fs = std::filesystem;

namespace plataforma {
namespace {

// A picture or stored matrix holds at most this much: a still of the largest cameras is far less.
constexpr std::uint64_t kTopeImagen = std::uint64_t{512} << 20;

// The bytes of a regular file of at most kTopeImagen, or none.
std::optional<std::vector<unsigned char>> bytes_de(const fs::path& ruta) {
  try {
    const std::string b = leer_bytes(ruta, kTopeImagen);
    return std::vector<unsigned char>(b.begin(), b.end());
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Sum of |p[i] - q[i]| over n bytes.
std::uint64_t diferencias(const unsigned char* p, const unsigned char* q, std::size_t n) {
  std::uint64_t s = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();  // two 64-bit sums: no overflow at any picture size
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
  }
  alignas(16) std::uint64_t partes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(partes), acc);
  s = partes[0] + partes[1];
#endif
  for (; i < n; ++i) s += p[i] > q[i] ? p[i] - q[i] : q[i] - p[i];
  return s;
}

const TablaCodecs& codecs() {
  static const TablaCodecs* t = entrada<FirmaTablaCodecs>("plataforma_codecs", "plataforma_codecs_tabla")();
  return *t;
}

}  // namespace

bool escribir_bytes_imagen(const fs::path& ruta, std::string_view bytes) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool bien = escribir_entero(fd, bytes);
  if (::close(fd) != 0) bien = false;
  if (!bien) ::unlink(ruta.c_str());  // no half image stays behind
  return bien;
}

bool codificar_imagen(const std::string& ext, const cv::Mat& img, std::vector<unsigned char>& bytes,
                      const std::vector<int>& opciones) {
  return codecs().codificar(ext, img, bytes, opciones);
}

cv::Mat decodificar_imagen(const std::vector<unsigned char>& bytes, int flags) { return codecs().decodificar(bytes, flags); }

double suma_diferencias(const cv::Mat& a, const cv::Mat& b) {
  if (a.depth() != CV_8U || a.type() != b.type() || a.size() != b.size() || a.dims > 2 || b.dims > 2)
    throw std::invalid_argument("suma de diferencias: hacen falta dos imágenes de 8 bits del mismo tamaño y tipo");
  const std::size_t fila = static_cast<std::size_t>(a.cols) * a.elemSize();
  if (a.isContinuous() && b.isContinuous())
    return static_cast<double>(diferencias(a.data, b.data, fila * static_cast<std::size_t>(a.rows)));
  std::uint64_t s = 0;
  for (int y = 0; y < a.rows; ++y) s += diferencias(a.ptr(y), b.ptr(y), fila);
  return static_cast<double>(s);
}

namespace {

// The sums of the Laplacian of an 8-bit gray picture and of its squares, exact: up + down + left
// + right - 4 x centre. As OpenCV's filters, a picture cut from a larger one takes its border from
// the pixels around it, and the whole picture's border is reflected without repeating its pixel
// (a side of one pixel is its own neighbour).
std::pair<std::int64_t, std::int64_t> sumas_laplaciano(const cv::Mat& g) {
  cv::Size entera;
  cv::Point desde;
  g.locateROI(entera, desde);
  const int filas = g.rows, cols = g.cols;
  // A neighbour's place in the picture's own coordinates (outside it where the larger one has it).
  const auto vecina = [](int i, int desde, int n) {
    int j = desde + i;
    j = n == 1 ? 0 : j < 0 ? 1 : j >= n ? n - 2 : j;
    return j - desde;
  };
  const int iz0 = vecina(-1, desde.x, entera.width), de1 = vecina(cols, desde.x, entera.width);
  std::int64_t s = 0, sq = 0;
  for (int y = 0; y < filas; ++y) {
    const std::uint8_t* ar = g.data + static_cast<std::ptrdiff_t>(vecina(y - 1, desde.y, entera.height)) * g.step[0];
    const std::uint8_t* c = g.ptr<std::uint8_t>(y);
    const std::uint8_t* ab = g.data + static_cast<std::ptrdiff_t>(vecina(y + 1, desde.y, entera.height)) * g.step[0];
    const auto sumar = [&](int x, int iz, int de) {
      const int l = ar[x] + ab[x] + c[iz] + c[de] - 4 * c[x];
      s += l;
      sq += l * l;
    };
    sumar(0, iz0, cols > 1 ? 1 : de1);
    // Each stretch's sums fit in 32 bits (1020² a pixel at most).
    for (int x0 = 1; x0 < cols - 1; x0 += 2000) {
      const int x1 = std::min(cols - 1, x0 + 2000);
      std::int32_t sf = 0;
      std::uint32_t sqf = 0;
      int x = x0;
#if defined(__SSE2__)
      // Eight at a time in 16 bits (the Laplacian is within 1020 of zero), each lane's sums in 32.
      const __m128i cero = _mm_setzero_si128(), uno = _mm_set1_epi16(1);
      __m128i vs = cero, vsq = cero;
      const auto cargar = [&](const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), cero);
      };
      for (; x + 8 <= x1; x += 8) {
        const __m128i l = _mm_sub_epi16(
            _mm_add_epi16(_mm_add_epi16(cargar(ar + x), cargar(ab + x)), _mm_add_epi16(cargar(c + x - 1), cargar(c + x + 1))),
            _mm_slli_epi16(cargar(c + x), 2));
        vs = _mm_add_epi32(vs, _mm_madd_epi16(l, uno));
        vsq = _mm_add_epi32(vsq, _mm_madd_epi16(l, l));
      }
      alignas(16) std::int32_t a[4], b[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(a), vs);
      _mm_store_si128(reinterpret_cast<__m128i*>(b), vsq);
      sf = a[0] + a[1] + a[2] + a[3];
      sqf = static_cast<std::uint32_t>(b[0]) + static_cast<std::uint32_t>(b[1]) + static_cast<std::uint32_t>(b[2]) +
            static_cast<std::uint32_t>(b[3]);
#endif
      for (; x < x1; ++x) {
        const int l = ar[x] + ab[x] + c[x - 1] + c[x + 1] - 4 * c[x];
        sf += l;
        sqf += static_cast<std::uint32_t>(l * l);
      }
      s += sf;
      sq += sqf;
    }
    if (cols > 1) sumar(cols - 1, cols - 2, de1);
  }
  return {s, sq};
}

}  // namespace

double varianza_laplaciano(const cv::Mat& img) {
  if (img.type() == CV_8UC1 && !img.empty()) {
    // meanStdDev's own steps from the exact sums.
    const auto [s, sq] = sumas_laplaciano(img);
    const double escala = 1.0 / static_cast<double>(img.total());
    const double media = static_cast<double>(s) * escala;
    const double desv = std::sqrt(std::max(static_cast<double>(sq) * escala - media * media, 0.0));
    return desv * desv;
  }
  cv::Mat l;
  cv::Laplacian(img, l, img.depth() == CV_8U ? CV_16S : CV_64F);
  cv::Scalar media, desv;
  cv::meanStdDev(l, media, desv);
  return desv[0] * desv[0];
}

bool escribir_imagen(const fs::path& ruta, const cv::Mat& img, const std::vector<int>& opciones) {
  std::vector<unsigned char> bytes;
  if (!codificar_imagen(ruta.extension().string(), img, bytes, opciones)) return false;
  return escribir_bytes_imagen(ruta, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::optional<cv::Mat> leer_imagen(const fs::path& ruta) {
  auto bytes = bytes_de(ruta);
  if (!bytes || bytes->empty()) return std::nullopt;
  try {
    cv::Mat img = decodificar_imagen(*bytes, cv::IMREAD_COLOR);
    if (img.empty()) return std::nullopt;
    return img;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

std::optional<cv::FileStorage> almacen_cv(const fs::path& ruta) {
  auto bytes = bytes_de(ruta);
  if (!bytes || bytes->empty()) return std::nullopt;
  try {
    cv::FileStorage almacen(std::string(bytes->begin(), bytes->end()),
                            cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!almacen.isOpened()) return std::nullopt;
    return almacen;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

std::optional<cv::CascadeClassifier> cascada(const fs::path& ruta) {
  auto almacen = almacen_cv(ruta);
  if (!almacen) return std::nullopt;
  try {
    cv::CascadeClassifier clasificador;
    clasificador.read(almacen->getFirstTopLevelNode());
    if (clasificador.empty()) return std::nullopt;
    return clasificador;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

}  // namespace plataforma
