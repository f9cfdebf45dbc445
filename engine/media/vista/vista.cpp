#include "vista/vista.h"

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ajustes_base/ajustes.h"
#include "config/potencia.h"
#include "eventos/canal.h"
#include "eventos/vista.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "medios/ajustes.h"
#include "medios/indice.h"
#include "medios/rotaciones.h"
#include "medios/salto.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "vista/copia.h"

namespace vista {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Never destroyed: a fetch still running while the process ends finds it whole.
struct Estado {
  std::atomic<bool> ocupado{false};
  std::atomic<bool> saliendo{false};
  std::mutex m;
  pid_t hijo = -1;  // the fetch's ffmpeg child while it runs, not yet reaped (under m)
  std::condition_variable cv;
  Servicios servicios;
};
Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

constexpr int LIMITE_S = 60;  // one frame's read and the child's end

struct Pedido {
  std::string video_file;
  double t = 0.0;
  Json datos;
  std::optional<fs::path> fuente;  // from _proxy; none: the footage file itself
  double demora_s = 0.0;           // test hook: the fetch sleeps first
};

double demora() {
  const double s = config::numero("RUVO_PRUEBA_VISTA_S").value_or(0.0);
  return s > 0.0 && s < 3600.0 ? s : 0.0;
}

void terminar() {
  auto& e = estado();
  {
    std::lock_guard g(e.m);
    e.ocupado = false;
  }
  e.cv.notify_all();
}

// At exit: a frame reaches no one, so a fetch under way hands nothing over and its child is
// killed; the fetch gets a second to end.
void al_salir() {
  auto& e = estado();
  {
    std::lock_guard g(e.m);
    e.saliendo = true;
    if (e.hijo > 0) ::kill(e.hijo, SIGKILL);
  }
  _esperar(1.0);
}

// The frame reader's turn of a file (the rotation table's quarter turns) as the viewer copy's
// filter text.
std::string giro(int grados) {
  const auto como = medios::giro_de(grados);
  if (!como) return "";
  return medios::GIRO().at(*como) + ",";
}

// The frame at `p.t` as the viewer's JPEG: one ffmpeg child decodes it (its seek aimed where it
// decodes that frame, medios/salto.h), as ffmpeg shows a file (its display turn), the footage file
// then turned by the rotation table, scales it down to the viewer's side by area and writes it
// uncompressed; the viewer's encoder makes the JPEG. Empty when nothing was read.
std::string leer_jpeg(const Pedido& p) {
  std::string escala = "min(1,";
  escala += std::to_string(eventos::LADO_VISTA);
  escala += "/max(iw,ih))";
  std::string filtro = p.fuente ? std::string() : giro(medios::rotacion_de(p.video_file));
  filtro += "scale=w='max(1,round(iw*" + escala + "))':h='max(1,round(ih*" + escala + "))':flags=area";
  std::vector<std::string> argv{herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin"};
  for (const auto& o : config::hilos_ffmpeg()) argv.push_back(o);
  const std::string fuente = p.fuente ? p.fuente->string() : p.video_file;
  const auto entrada = medios::entrada_desde(p.t, medios::salto_para(fuente, p.t), fuente);
  argv.insert(argv.end(), entrada.begin(), entrada.end());
  argv.insert(argv.end(), {"-an", "-frames:v", "1", "-vf", filtro, "-pix_fmt", "rgb24", "-f", "image2pipe", "-c:v",
                           "ppm", "-"});
  auto& e = estado();
  plataforma::Proceso hijo;
  {
    std::lock_guard g(e.m);
    if (e.saliendo) return {};
    plataforma::OpcionesProceso o;
    o.capturar_salida = true;
    hijo = plataforma::Proceso::lanzar(argv, o);
    e.hijo = hijo.pid();
  }
  struct Olvidar {  // before the child is reaped, so that the exit never kills another's pid
    Estado& e;
    ~Olvidar() {
      std::lock_guard g(e.m);
      e.hijo = -1;
    }
  };
  // The read and the wait share one limit, so a child that hangs gives up the fetch in time.
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(LIMITE_S);
  std::optional<std::string> ppm;
  {
    const Olvidar olvidar{e};
    ppm = plataforma::leer_todo(hijo.fd_salida(), LIMITE_S);
  }
  if (!ppm) return {};  // the child's destructor kills and reaps it
  const double resta = std::chrono::duration<double>(fin - std::chrono::steady_clock::now()).count();
  if (hijo.esperar(std::max(0.0, resta)) != 0) return {};
  const auto cuadro = _ppm(*ppm);
  if (!cuadro) return {};
  return eventos::jpeg(reinterpret_cast<const uint8_t*>(ppm->data() + cuadro->inicio), cuadro->ancho, cuadro->alto);
}

// The frame as the viewer's JPEG: a light file is read in this process (a quick cut is over
// before an ffmpeg child would have started), the footage and a copy with a display turn by
// the child.
std::string jpeg_de(const Pedido& p) {
  if (p.fuente) {
    const Leido l = leer_copia(p.fuente->string(), p.t, eventos::LADO_VISTA, estado().saliendo);
    if (!l.ajeno) return l.imagen ? eventos::jpeg(l.imagen->rgb.data(), l.imagen->ancho, l.imagen->alto) : std::string();
  }
  return leer_jpeg(p);
}

void buscar(const Pedido& p) {
  const Servicios& s = estado().servicios;
  if (s.al_buscar) s.al_buscar();
  if (p.demora_s > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(p.demora_s));
  const std::string jpeg = jpeg_de(p);
  if (jpeg.empty()) return;
  const auto rot = medios::ROTATIONS();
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
  eventos::vista_jpeg(jpeg, campos);
}

}  // namespace

std::optional<Ppm> _ppm(std::string_view b) {
  size_t i = 0;
  auto blanco = [&](size_t k) { return k < b.size() && (b[k] == ' ' || b[k] == '\t' || b[k] == '\n' || b[k] == '\r'); };
  // A decimal field of 1..5 digits after at least one blank.
  auto numero = [&]() -> std::optional<int> {
    if (!blanco(i)) return std::nullopt;
    while (blanco(i)) ++i;
    int v = 0, cifras = 0;
    for (; i < b.size() && b[i] >= '0' && b[i] <= '9'; ++i, ++cifras) {
      if (cifras == 5) return std::nullopt;
      v = v * 10 + (b[i] - '0');
    }
    if (cifras == 0) return std::nullopt;
    return v;
  };
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return std::nullopt;
  i = 2;
  const auto ancho = numero(), alto = ancho ? numero() : std::nullopt, maximo = alto ? numero() : std::nullopt;
  if (!maximo || *ancho <= 0 || *alto <= 0 || *maximo != 255 || !blanco(i)) return std::nullopt;
  ++i;  // one blank, then the pixels
  if (b.size() - i != static_cast<size_t>(*ancho) * static_cast<size_t>(*alto) * 3) return std::nullopt;
  return Ppm{*ancho, *alto, i};
}

bool _ocupado() noexcept { return estado().ocupado; }

Servicios& _servicios() { return estado().servicios; }

bool _esperar(double limite_s) {
  auto& e = estado();
  std::unique_lock lk(e.m);
  return e.cv.wait_for(lk, std::chrono::duration<double>(limite_s), [&] { return !e.ocupado; });
}

void entregar() {
  const Servicios& s = estado().servicios;
  if (!(s.activo ? s.activo() : eventos::activo())) return;  // a frame reaches no one
  _esperar(ENTREGA_S);
  const double resta =
      PERMANENCIA_S - ((s.reloj ? s.reloj() : eventos::ahora()) - (s.ultima_vista ? s.ultima_vista() : eventos::ultima_vista()));
  if (resta > 0.0 && resta <= PERMANENCIA_S) std::this_thread::sleep_for(std::chrono::duration<double>(resta));
}

std::optional<fs::path> _proxy(const std::string& video_file, const std::optional<std::string>& d) {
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

void plano(const std::string& video_file, double t, const Json& datos, const Curvas& curvas) {
  auto& e = estado();
  const Servicios& s = e.servicios;
  if (e.ocupado) return;
  if (!(s.activo ? s.activo() : eventos::activo())) return;
  const double ahora = s.reloj ? s.reloj() : eventos::ahora();
  if (ahora - (s.ultima_vista ? s.ultima_vista() : eventos::ultima_vista()) < CADA_S) return;
  Pedido p{video_file, t, datos.is_object() ? datos : Json::object(), std::nullopt, demora()};
  try {
    const bool curva = curvas.con_curva && curvas.con_curva(video_file);
    if (curva) {
      p.fuente = _proxy(video_file, curvas.carpeta ? curvas.carpeta() : std::nullopt);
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
