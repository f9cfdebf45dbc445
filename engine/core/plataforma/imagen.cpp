// Image bytes go through our own file calls; OpenCV only encodes and decodes in memory, so
// any path the system accepts works.
#include "plataforma/imagen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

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

double varianza_laplaciano(const cv::Mat& img) {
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
