// Image bytes go through our own file calls; OpenCV only encodes and decodes in memory, so
// any path the system accepts works.
#include "plataforma/imagen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <opencv2/imgcodecs.hpp>

#include "plataforma/archivos.h"
#include "plataforma/sistema.h"

namespace fs = std::filesystem;

namespace plataforma {
namespace {

std::optional<std::vector<unsigned char>> leer_bytes(const fs::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char bufer[1 << 16];
  while (true) {
    ssize_t r = ::read(fd, bufer, sizeof bufer);
    if (r > 0) {
      bytes.insert(bytes.end(), bufer, bufer + r);
    } else if (r == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return bytes;
}

bool escribir_bytes(const fs::path& ruta, const std::vector<unsigned char>& bytes) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool bien = escribir_entero(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (::close(fd) != 0) bien = false;
  if (!bien) ::unlink(ruta.c_str());  // no half image stays behind
  return bien;
}

}  // namespace

bool escribir_imagen(const fs::path& ruta, const cv::Mat& img, const std::vector<int>& opciones) {
  std::vector<unsigned char> bytes;
  if (!cv::imencode(ruta.extension().string(), img, bytes, opciones)) return false;
  return escribir_bytes(ruta, bytes);
}

std::optional<cv::Mat> leer_imagen(const fs::path& ruta) {
  auto bytes = leer_bytes(ruta);
  if (!bytes || bytes->empty()) return std::nullopt;
  try {
    cv::Mat img = cv::imdecode(*bytes, cv::IMREAD_COLOR);
    if (img.empty()) return std::nullopt;
    return img;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

std::optional<cv::CascadeClassifier> cascada(const fs::path& ruta) {
  auto bytes = leer_bytes(ruta);
  if (!bytes || bytes->empty()) return std::nullopt;
  try {
    cv::FileStorage almacen(std::string(bytes->begin(), bytes->end()),
                            cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!almacen.isOpened()) return std::nullopt;
    cv::CascadeClassifier clasificador;
    clasificador.read(almacen.getFirstTopLevelNode());
    if (clasificador.empty()) return std::nullopt;
    return clasificador;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

}  // namespace plataforma
