#include "clips.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "plataforma/subproceso.h"
#include "quibrano/muestreo.h"
#include "quibrano/rotacion.h"

namespace quibrano_prueba {
namespace {

std::string hash_de(const std::string& s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

void correr(const std::vector<std::string>& argv) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  op.limite_s = 600.0;
  auto r = plataforma::ejecutar(argv, op);
  if (r.codigo != 0) {
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    throw std::runtime_error("quibrano clips: failed: " + cmd + "\n" + r.error);
  }
}

// The cached file for `clave`, made by `hacer(salida)` under an exclusive lock when missing.
template <class F>
fs::path en_cache(const std::string& clave, const std::string& ext, F&& hacer) {
  const fs::path dir = medios_prueba::carpeta_cache();
  const std::string h = "quibrano-" + hash_de(clave);
  const fs::path final_ = dir / (h + "." + ext);
  if (fs::exists(final_)) return final_;
  const int fd = ::open((dir / (h + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("lock " + h);
  while (::flock(fd, LOCK_EX) != 0) {
  }
  try {
    if (!fs::exists(final_)) {
      const fs::path tmp = dir / (h + ".tmp" + std::to_string(::getpid()) + "." + ext);
      hacer(tmp);
      fs::rename(tmp, final_);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return final_;
}

}  // namespace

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
  std::string clave = origen.string();
  for (const auto& a : argumentos) clave += "\x1f" + a;
  return en_cache(clave, ext, [&](const fs::path& salida) {
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y",
                                  "-i",     "file:" + fs::absolute(origen).string()};
    a.insert(a.end(), argumentos.begin(), argumentos.end());
    a.push_back("file:" + fs::absolute(salida).string());
    correr(a);
  });
}

fs::path codificado(const std::vector<std::string>& argumentos, const std::string& ext) {
  std::string clave = "codificado";
  for (const auto& a : argumentos) clave += "\x1f" + a;
  return en_cache(clave, ext, [&](const fs::path& salida) {
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y"};
    a.insert(a.end(), argumentos.begin(), argumentos.end());
    a.push_back("file:" + fs::absolute(salida).string());
    correr(a);
  });
}

std::vector<cv::Mat> referencia(const std::string& video, const std::vector<long long>& indices, int giro) {
  std::vector<cv::Mat> r;
  for (long long i : indices) {
    cv::VideoCapture cap(video, cv::CAP_FFMPEG);
    cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 0);
    cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(i));
    cv::Mat f;
    if (!cap.read(f)) f.release();
    if (!f.empty()) {
      if (auto op = quibrano::_ROT_OPS(giro)) cv::rotate(f, f, *op);
      f = quibrano::_straighten(video, f);
    }
    r.push_back(f);
  }
  return r;
}

bool iguales(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b, std::string* donde) {
  if (a.size() != b.size()) {
    if (donde) *donde = "largo " + std::to_string(a.size()) + " != " + std::to_string(b.size());
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const bool ok = a[i].size() == b[i].size() && a[i].type() == b[i].type() &&
                    (a[i].empty() || cv::norm(a[i], b[i], cv::NORM_INF) == 0);
    if (!ok) {
      if (donde) {
        double d = (a[i].size() == b[i].size() && a[i].type() == b[i].type()) ? cv::norm(a[i], b[i], cv::NORM_L1) / a[i].total() : -1;
        *donde = "posición " + std::to_string(i) + " (diferencia media " + std::to_string(d) + ")";
      }
      return false;
    }
  }
  return true;
}

double fps_opencv(const std::string& video) {
  cv::VideoCapture cap(video, cv::CAP_FFMPEG);
  return cap.get(cv::CAP_PROP_FPS);
}

}  // namespace quibrano_prueba
