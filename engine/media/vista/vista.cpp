#include "vista/vista.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "config/ajustes.h"
#include "config/video.h"
#include "eventos/canal.h"
#include "eventos/vista.h"
#include "herramientas/numerico.h"
#include "medios/indice.h"
#include "plataforma/interrupcion.h"
#include "quibrano/curvas_modo.h"
#include "quibrano/muestreo.h"
#include "quibrano/rotacion.h"

namespace vista {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Never destroyed: a fetch still running while the process ends finds it whole.
struct Estado {
  std::atomic<bool> ocupado{false};
  std::atomic<bool> saliendo{false};
  std::mutex m;
  std::condition_variable cv;
  Servicios servicios;
};
Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

struct Pedido {
  std::string video_file;
  double t = 0.0;
  Json datos;
  std::optional<fs::path> fuente;  // from _proxy; none: the footage file itself
  double demora_s = 0.0;           // test hook: the fetch sleeps first
};

double demora() {
  const char* v = config::ajuste("RUVO_PRUEBA_VISTA_S");
  if (!v || !*v) return 0.0;
  char* fin = nullptr;
  const double s = std::strtod(v, &fin);
  return fin && *fin == '\0' && s > 0.0 && s < 3600.0 ? s : 0.0;
}

void terminar() {
  auto& e = estado();
  {
    std::lock_guard g(e.m);
    e.ocupado = false;
  }
  e.cv.notify_all();
}

// At exit: a fetch under way gets a second to end; after that it hands nothing over.
void al_salir() {
  _esperar(1.0);
  estado().saliendo = true;
}

void buscar(const Pedido& p) {
  const Servicios& s = estado().servicios;
  if (s.al_buscar) s.al_buscar();
  if (p.demora_s > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(p.demora_s));
  cv::Mat cuadro;
  {
    cv::VideoCapture cap;
    int pantalla = 0;
    if (p.fuente) {
      cap.open(p.fuente->string());
    } else {
      cap = config::abrir_video(p.video_file);
      // As ffmpeg shows it: its display turn by hand, then the rotation table's.
      if (cap.isOpened()) pantalla = quibrano::preparar_captura(cap);
    }
    if (!cap.isOpened()) return;
    // The exit wait again, after what the first opening set up, so it runs before that goes.
    static const bool tras_abrir = [] { return std::atexit(al_salir) == 0; }();
    (void)tras_abrir;
    cap.set(cv::CAP_PROP_POS_MSEC, p.t * 1000.0);
    cv::Mat f;
    const bool leido = cap.read(f);
    cap.release();
    if (!leido || f.empty()) return;
    if (!p.fuente) {
      if (const auto op = quibrano::ROT_OPS(pantalla)) cv::rotate(f, f, *op);
      f = quibrano::_straighten(p.video_file, f);
    }
    cuadro = f;
  }
  const auto rot = quibrano::ROTATIONS();
  const auto it = rot.find(p.video_file);
  Json campos{{"archivo", fs::path(p.video_file).filename().string()},
              {"ruta", p.video_file},
              {"rot", it == rot.end() ? 0 : it->second},
              {"t", herramientas::redondear(p.t, 1)}};
  for (auto d = p.datos.begin(); d != p.datos.end(); ++d) {
    if (campos.contains(d.key())) return;  // a requester's field in place of ours: no frame
    campos[d.key()] = d.value();
  }
  if (estado().saliendo) return;
  eventos::vista(cuadro, 0, std::nullopt, campos);
}

}  // namespace

bool _ocupado() noexcept { return estado().ocupado; }

Servicios& _servicios() { return estado().servicios; }

bool _esperar(double limite_s) {
  auto& e = estado();
  std::unique_lock lk(e.m);
  return e.cv.wait_for(lk, std::chrono::duration<double>(limite_s), [&] { return !e.ocupado; });
}

std::optional<fs::path> _proxy(const std::string& video_file) {
  const auto d = quibrano::_armado_dir();
  if (!d || d->empty()) return std::nullopt;
  const Json indice = medios::leer(*d);
  const auto it = indice.find(video_file);
  if (it == indice.end() || !it->is_object()) return std::nullopt;
  const Json& entrada = *it;
  if (entrada.contains("directo") && entrada["directo"] == true) return fs::path(video_file);
  if (!entrada.contains("proxy") || !entrada["proxy"].is_string() || entrada["proxy"].get<std::string>().empty())
    return std::nullopt;
  const fs::path copia = fs::path(*d) / entrada["proxy"].get<std::string>();
  std::error_code ec;
  if (!fs::exists(copia, ec)) return std::nullopt;
  return copia;
}

void plano(const std::string& video_file, double t, const Json& datos) {
  auto& e = estado();
  const Servicios& s = e.servicios;
  if (e.ocupado) return;
  if (!(s.activo ? s.activo() : eventos::activo())) return;
  const double ahora = s.reloj ? s.reloj() : eventos::ahora();
  if (ahora - (s.ultima_vista ? s.ultima_vista() : eventos::_ultima_vista()) < CADA_S) return;
  Pedido p{video_file, t, datos.is_object() ? datos : Json::object(), std::nullopt, demora()};
  try {
    const bool curva = s.con_curva ? s.con_curva(video_file) : quibrano::_curva_v2(video_file) != nullptr;
    if (curva) {
      p.fuente = _proxy(video_file);
      if (!p.fuente) return;
    }
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return;  // the live view never holds up the builder
  }
  static const bool registrado = [] { return std::atexit(al_salir) == 0; }();
  (void)registrado;
  e.ocupado = true;
  try {
    std::thread([p = std::move(p)] {
      try {
        buscar(p);
      } catch (...) {
        // a failed fetch shows nothing and reaches no one
      }
      terminar();
    }).detach();
  } catch (const std::system_error&) {
    terminar();  // no thread: no frame
  }
}

}  // namespace vista
