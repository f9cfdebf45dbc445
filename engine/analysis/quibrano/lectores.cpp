#include "quibrano/lectores.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"

namespace quibrano {
namespace {

using Lector = std::shared_ptr<LectorAV>;

// The pool: entries in the order of the last request (front = asked for longest ago).
std::mutex g_pool_m;
std::list<std::pair<std::string, Lector>> g_lectores;

// What the exactness check has learnt.
std::mutex g_memoria_m;
std::set<std::string> g_av_ok;
std::map<std::string, std::string> g_av_no;

std::list<std::pair<std::string, Lector>>::iterator buscar(const std::string& ruta) {
  for (auto it = g_lectores.begin(); it != g_lectores.end(); ++it)
    if (it->first == ruta) return it;
  return g_lectores.end();
}

std::optional<Lector> sacar(const std::string& ruta) {
  auto it = buscar(ruta);
  if (it == g_lectores.end()) return std::nullopt;
  Lector l = std::move(it->second);
  g_lectores.erase(it);
  return l;
}

std::string nombre_de(const std::exception& e) {
  if (dynamic_cast<const NoExacto*>(&e)) return "_NoExacto";
  if (dynamic_cast<const ErrorAV*>(&e)) return "ErrorAV";
  if (dynamic_cast<const cv::Exception*>(&e)) return "cv::Exception";
  return "std::exception";
}

// The frame OpenCV's capture gives at `indice` (without `buscar`: its first frame, read without
// seeking), or an empty image when it gives none.
cv::Mat cuadro_opencv(const std::string& ruta, long long indice, bool buscar) {
  config::Video cap = config::abrir_video(ruta);
  cv::Mat ref;
  if (cap.isOpened()) {
    if (buscar) cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(indice));
    if (!cap.read(ref)) ref.release();
  }
  cap.release();
  return ref;
}

bool iguales(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type()) return false;
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
  return true;
}

void avisar_distinto(const std::string& ruta) {
  std::cerr << "  [Cuadros] aviso: el lector FFmpeg del proceso no dio el cuadro de OpenCV en "
            << std::filesystem::path(ruta).filename().string() << "; se lee con OpenCV\n"
            << std::flush;
}

// Closes idle readers from the oldest request on while `maximo` or more remain (0: every idle
// one). The caller holds g_pool_m.
void liberar(size_t maximo) {
  for (auto it = g_lectores.begin(); it != g_lectores.end() && g_lectores.size() >= maximo;) {
    if (it->second->usuarios == 0) {
      it->second->cerrar();
      it = g_lectores.erase(it);
    } else {
      ++it;
    }
  }
}

// Closes every reader nobody holds.
void cerrar_libres() {
  std::lock_guard l(g_pool_m);
  liberar(0);
}

}  // namespace

std::shared_ptr<LectorAV> _lector_av(const std::string& video_file, double fps) {
  std::optional<Lector> propio;
  {
    std::lock_guard l(g_pool_m);
    propio = sacar(video_file);
  }
  if (!propio) propio = std::make_shared<LectorAV>(video_file, fps);  // slow: outside the lock
  Lector lector = std::move(*propio);
  std::lock_guard l(g_pool_m);
  // Another thread may have put its own reader of this file in meanwhile: share that one.
  if (auto otro = sacar(video_file); otro && *otro != lector) {
    if (lector->usuarios == 0) lector->cerrar();  // else its last holder's handle closes it
    lector = std::move(*otro);
  }
  liberar(size_t(LECTORES_MAX()));  // room: fewer than the limit remain
  g_lectores.emplace_back(video_file, lector);
  ++lector->usuarios;
  return lector;
}

void _soltar(std::shared_ptr<LectorAV>& lector) {
  if (!lector) return;
  std::lock_guard l(g_pool_m);
  --lector->usuarios;
  lector.reset();  // a reader out of the table closes with its last handle
}

std::optional<std::vector<cv::Mat>> _cuadros_av(const std::string& video_file, const std::vector<long long>& indices,
                                                double fps) {
  if (indices.empty() || !_av_exacto()) return std::nullopt;
  {
    std::lock_guard l(g_memoria_m);
    if (g_av_no.count(video_file)) return std::nullopt;
  }
  Lector lector;
  std::optional<std::vector<cv::Mat>> respuesta;
  try {
    try {
      lector = _lector_av(video_file, fps);
      std::vector<cv::Mat> frames;
      {
        std::lock_guard l(lector->cerrojo);
        frames = lector->cuadros(indices);
      }
      bool comprobada;
      {
        std::lock_guard l(g_memoria_m);
        comprobada = g_av_ok.count(lector->firma()) > 0;
      }
      if (!comprobada) {
        if (frames.empty()) throw NoExacto("sin cuadro que comparar");
        // Where OpenCV's capture cannot seek, its first frame read forward is the reference.
        const bool buscar = !lector->sin_indice();
        cv::Mat propio = frames.front();
        if (!buscar && indices.front() != 0) {
          std::lock_guard l(lector->cerrojo);
          const std::vector<cv::Mat> cero = lector->cuadros({0});
          propio = cero.empty() ? cv::Mat() : cero.front();
        }
        if (!iguales(cuadro_opencv(video_file, indices.front(), buscar), propio)) {
          apagar_av_exacto();
          avisar_distinto(video_file);
          throw NoExacto("distinto de OpenCV");
        }
        std::lock_guard l(g_memoria_m);
        g_av_ok.insert(lector->firma());
      }
      respuesta = std::move(frames);
    } catch (const plataforma::Interrupcion&) {
      // Not a verdict on the file: the reader, stopped mid-window, leaves the pool and passes it on.
      std::lock_guard l(g_pool_m);
      if (lector) {
        if (auto it = buscar(video_file); it != g_lectores.end() && it->second == lector) g_lectores.erase(it);
        if (lector->usuarios == 1) lector->cerrar();
      }
      throw;
    } catch (const std::exception& e) {
      {
        std::lock_guard l(g_memoria_m);
        g_av_no.emplace(video_file, nombre_de(e) + ": " + e.what());
      }
      std::lock_guard l(g_pool_m);
      if (auto fuera = sacar(video_file)) {
        const int otros = (*fuera)->usuarios - (*fuera == lector ? 1 : 0);
        if (otros == 0) (*fuera)->cerrar();
      }
      respuesta.reset();
    }
  } catch (...) {
    _soltar(lector);
    throw;
  }
  _soltar(lector);
  return respuesta;
}

std::vector<std::string> LECTORES() {
  std::lock_guard l(g_pool_m);
  std::vector<std::string> r;
  for (const auto& [ruta, _] : g_lectores) r.push_back(ruta);
  return r;
}

std::optional<std::string> AV_NO(const std::string& video_file) {
  std::lock_guard l(g_memoria_m);
  if (auto it = g_av_no.find(video_file); it != g_av_no.end()) return it->second;
  return std::nullopt;
}

bool AV_OK(const std::string& firma) {
  std::lock_guard l(g_memoria_m);
  return g_av_ok.count(firma) > 0;
}

}  // namespace quibrano

RUVO_ENTRADA(quibrano::FirmaCerrarLectores, quibrano_cerrar_lectores) void quibrano_cerrar_lectores() {
  quibrano::cerrar_libres();
}
