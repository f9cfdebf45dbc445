#include "curvas/conduccion.h"

#include <cxxabi.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <typeinfo>

#include "config/video.h"
#include "curvas/en_la_pasada.h"
#include "curvas/repartida.h"
#include "eventos/progreso.h"
#include "medios/rotaciones.h"
#include "pasada/lectura_chica.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "quibrano/lectura_hw.h"
#include "quibrano/piscina.h"

namespace curvas {

namespace npz = herramientas::npz;

namespace {

void poner_u64(std::string& s, std::uint64_t x) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
}
std::uint64_t tomar_u64(const std::string& s, std::size_t& pos) {
  if (s.size() - pos < 8) throw npz::ErrorNpz("registro cortado");
  std::uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[pos + i])) << (8 * i);
  pos += 8;
  return x;
}
void poner_texto(std::string& s, const std::string& t) {
  poner_u64(s, t.size());
  s += t;
}
std::string tomar_texto(const std::string& s, std::size_t& pos) {
  const std::uint64_t n = tomar_u64(s, pos);
  if (s.size() - pos < n) throw npz::ErrorNpz("registro cortado");
  std::string t = s.substr(pos, n);
  pos += n;
  return t;
}
void poner_real(std::string& s, double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, 8);
  poner_u64(s, u);
}
double tomar_real(const std::string& s, std::size_t& pos) {
  const std::uint64_t u = tomar_u64(s, pos);
  double x;
  std::memcpy(&x, &u, 8);
  return x;
}


// ---- stop signals: the handler only records; the call's thread flushes and then acts.

volatile sig_atomic_t g_senal = 0;
struct sigaction g_previa[NSIG];

bool es_ignorar(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }
bool es_defecto(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_DFL; }

void al_senal(int sig, siginfo_t* info, void* ctx) {
  g_senal = sig;
  const struct sigaction& p = g_previa[sig];
  if (es_ignorar(p)) return;  // flushed and measuring goes on
  if (es_defecto(p)) {
    plataforma::registrar_interrupcion(sig);  // wakes the waits; the call re-raises after its flush
    return;
  }
  if (p.sa_flags & SA_SIGINFO)
    p.sa_sigaction(sig, info, ctx);
  else
    p.sa_handler(sig);
}

bool hilo_principal() { return ::syscall(SYS_gettid) == ::getpid(); }

class Senales {
 public:
  explicit Senales(bool instalar) : activas_(instalar) {
    if (!activas_) return;
    g_senal = 0;
    for (int s : {SIGINT, SIGTERM}) {
      struct sigaction a {};
      a.sa_sigaction = al_senal;
      a.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&a.sa_mask);
      ::sigaction(s, &a, &g_previa[s]);
    }
  }
  // The previous handlers again.
  void reponer() {
    if (!activas_) return;
    activas_ = false;
    for (int s : {SIGINT, SIGTERM}) ::sigaction(s, &g_previa[s], nullptr);
  }
  // After a flush: a recorded signal whose previous disposition was the default ends the process
  // by that signal now; an ignored one is forgotten.
  void despues_de_volcar() {
    const int s = g_senal;
    if (!s) return;
    if (es_ignorar(g_previa[s])) {
      g_senal = 0;
      return;
    }
    if (es_defecto(g_previa[s])) {
      reponer();
      struct sigaction d {};
      d.sa_handler = SIG_DFL;
      sigemptyset(&d.sa_mask);
      ::sigaction(s, &d, nullptr);
      sigset_t m;
      sigemptyset(&m);
      sigaddset(&m, s);
      ::pthread_sigmask(SIG_UNBLOCK, &m, nullptr);
      ::kill(::getpid(), s);
    }
  }
  bool pendiente() const { return g_senal != 0; }
  ~Senales() { reponer(); }

 private:
  bool activas_;
};

// Set once by the worker process's start-up, before its first task.
VistaPersonas g_vista_trabajador;

std::unique_ptr<config::Decodificando> g_decodificando;

plataforma::RegistroTarea g_tarea_medir(TAREA_MEDIR, [](const std::string& carga) {
  std::size_t pos = 0;
  const std::string v = tomar_texto(carga, pos);
  const double paso = tomar_real(carga, pos);
  return codificar_curva(_medir_seguro(v, paso, g_vista_trabajador));
});

struct RegistroInicio {
  RegistroInicio() { plataforma::registrar_inicializador(INICIO_PROCESO, _iniciar_proceso); }
} g_inicio;

}  // namespace

std::string nombre_tipo(const std::exception& e) {
  int estado = 0;
  char* d = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &estado);
  std::string r = (estado == 0 && d) ? d : typeid(e).name();
  std::free(d);
  const auto p = r.rfind("::");
  return p == std::string::npos ? r : r.substr(p + 2);
}

std::pair<std::string, double> carga_de_medir(const std::string& carga) {
  std::size_t pos = 0;
  std::string v = tomar_texto(carga, pos);
  return {std::move(v), tomar_real(carga, pos)};
}

std::string codificar_curva(const std::optional<Curva>& c) {
  std::string s;
  if (!c) return s;
  s.push_back('C');
  for (const auto& [n, a] : *c) {
    poner_texto(s, n);
    poner_texto(s, npz::a_npy(a));
  }
  return s;
}

std::optional<Curva> decodificar_curva(const std::string& b) {
  if (b.empty()) return std::nullopt;
  if (b[0] != 'C') throw npz::ErrorNpz("registro de curva ilegible");
  Curva c;
  std::size_t pos = 1;
  while (pos < b.size()) {
    std::string n = tomar_texto(b, pos);
    c.emplace_back(std::move(n), npz::de_npy(tomar_texto(b, pos)));
  }
  return c;
}

void _avisar_error(const std::string& video_file, const std::exception& e) {
  std::cout << "  [Curvas] " << fs::path(video_file).filename().string() << ": no se pudo medir (" << nombre_tipo(e)
            << ": " << e.what() << ")" << std::endl;
}

std::optional<Curva> _medir_seguro(const std::string& video_file, double paso, const VistaPersonas& vista) {
  try {
    if (auto c = medir_en_lectura(video_file, paso, vista)) return c;
    return medir_curva(video_file, paso, vista);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    plataforma::relanzar_agotado();
    _avisar_error(video_file, e);
    return std::nullopt;
  }
}

double _duracion_s(const std::string& video_file) {
  config::Video cap = config::abrir_video(video_file);
  double d = 0.0;
  if (cap.isOpened()) {
    double fps = cap.get(cv::CAP_PROP_FPS);
    if (fps == 0.0) fps = 30.0;
    d = static_cast<double>(static_cast<long long>(cap.get(cv::CAP_PROP_FRAME_COUNT))) / fps;
  }
  cap.release();
  return d;
}

bool _largo(const std::string& video_file, double paso) { return _duracion_s(video_file) / paso > 2 * 8 * TANDA; }

double limite_curvas(const std::vector<std::string>& video_files, int workers) {
  double total = 0.0;
  for (const auto& v : video_files) total += _duracion_s(v);
  return 180.0 + 0.4 * total / std::max(1, workers);
}

std::string argumento_inicio(int lecturas, const VistaPersonas& vista) {
  std::string s;
  poner_texto(s, quibrano::codificar_rotaciones(medios::ROTATIONS()));
  poner_u64(s, static_cast<std::uint64_t>(lecturas));
  poner_u64(s, vista ? static_cast<std::uint64_t>(vista->second) : 0);
  poner_texto(s, vista ? vista->first.string() : std::string());
  return s;
}

void _iniciar_proceso(const std::string& argumento) {
  std::size_t pos = 0;
  quibrano::wp_worker_init(quibrano::decodificar_rotaciones(tomar_texto(argumento, pos)));
  const int lecturas = static_cast<int>(tomar_u64(argumento, pos));
  const int cada = static_cast<int>(tomar_u64(argumento, pos));
  const std::string carpeta = tomar_texto(argumento, pos);
  g_decodificando = std::make_unique<config::Decodificando>(std::max(1, lecturas));
  g_vista_trabajador = cada > 0 ? VistaPersonas(std::make_pair(fs::path(carpeta), cada)) : std::nullopt;
}

const VistaPersonas& vista_del_trabajador() { return g_vista_trabajador; }

namespace {

// The curves the scene read measured, by clip, with the read's VT decision.
using DeLaPasada = std::map<std::string, std::pair<Curva, std::optional<bool>>>;

// The clips of the list without a usable curve in the store, each once; those with one go to
// `al_medir`.
std::vector<std::string> clips_sin_curva(const fs::path& data_folder, const std::vector<std::string>& video_files,
                                         const OpcionesCurvas& o) {
  std::vector<std::string> faltan;
  std::set<std::string> vistos;
  for (const auto& v : video_files) {
    if (!vistos.insert(v).second) continue;
    const auto c = cargar_curva(data_folder, v, o.paso);
    if (_falta(c, o.v2))
      faltan.push_back(v);
    else if (o.al_medir)
      o.al_medir(v, *c);
  }
  return faltan;
}

// Those of the missing clips whose curve the scene read measured.
DeLaPasada curvas_de_la_pasada(const OpcionesCurvas& o, const std::vector<std::string>& faltan) {
  DeLaPasada ya;
  const std::set<std::string> falta_set(faltan.begin(), faltan.end());
  for (const auto& [v, m] : o.ya) {
    if (!falta_set.count(v) || !m) continue;
    const auto* e = dynamic_cast<const EnLaPasada*>(m.get());
    if (!e) continue;
    if (auto c = e->curva()) ya.emplace(v, std::make_pair(std::move(*c), e->vt));
  }
  return ya;
}

// Whether the pool splits long clips into stretches: fewer clips than workers, one of them long.
// Stretches are read by the exact reader: with the single read on, a clip is measured whole
// the way the read measures it.
bool repartir_en_tramos(const std::vector<std::string>& faltan, int workers, double paso) {
  if (!(workers >= 2 && static_cast<int>(faltan.size()) < workers && !pasada::activa())) return false;
  for (const auto& v : faltan)
    if (_largo(v, paso)) return true;
  return false;
}

// One call's measuring of the missing clips: every result is taken in list order on the calling
// thread, and the new curves are flushed to the store every CADA, at the end and before a stop
// signal takes effect.
class Medicion {
 public:
  Medicion(const fs::path& data_folder, const OpcionesCurvas& o, const std::vector<std::string>& faltan, DeLaPasada ya,
           std::optional<std::pair<fs::path, int>> vista, int workers)
      : data_folder_(data_folder), o_(o), paso_(o.paso), faltan_(faltan), ya_(std::move(ya)), vista_(std::move(vista)),
        workers_(workers) {
    for (std::size_t i = 0; i < faltan_.size(); ++i) posicion_[faltan_[i]] = i;
  }

  // The clips measured by the pool of worker processes. When the pool gives up on a general
  // error, the clips it left unmeasured, for this process; else none.
  std::vector<std::string> en_la_piscina(bool repartir) {
    try {
      medir_en_piscina(repartir);
      return {};
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      volcar();
      std::cout << "  [Curvas] medición en paralelo abandonada (" << nombre_tipo(e) << ": " << e.what()
                << "); el resto se mide aquí" << std::endl;
      std::vector<std::string> pendientes;
      for (const auto& v : faltan_)
        if (!listas_.count(v) && _falta(cargar_curva(data_folder_, v, paso_), o_.v2)) pendientes.push_back(v);
      return pendientes;
    }
  }

  // `pendientes` measured in the engine process, one clip after the other.
  void en_este_proceso(const std::vector<std::string>& pendientes) {
    config::Decodificando una(1);
    for (const auto& v : pendientes) {
      if (ya_.count(v))
        de_ya(v, true);
      else
        listo(v, _medir_seguro(v, paso_, vista_));
    }
  }

  // The call's end: the person view off, the last flush, the previous signal handlers back.
  void final() {
    try {
      volcar();
    } catch (...) {
      senales_.reponer();
      throw;
    }
    senales_.reponer();
  }
  void despues_de_volcar() { senales_.despues_de_volcar(); }
  int medidas() const { return medidas_; }

 private:
  void volcar() {
    if (nuevas_.empty()) return;
    guardar(data_folder_, nuevas_, o_.reemplazo);
    nuevas_.clear();
  }
  void atender() {
    if (!senales_.pendiente()) return;
    volcar();
    senales_.despues_de_volcar();
    plataforma::comprobar_interrupcion();
  }
  void listo(const std::string& v, const std::optional<Curva>& c) {
    if (c) {
      const std::string k = _h(clave_de(*c));
      bool puesto = false;
      for (auto& [kk, vv] : nuevas_)
        if (kk == k) {
          vv = *c;
          puesto = true;
        }
      if (!puesto) nuevas_.emplace_back(k, *c);
      ++medidas_;
      listas_.insert(v);
      if (static_cast<int>(nuevas_.size()) >= CADA) volcar();
      if (o_.al_medir) o_.al_medir(v, *c);
    }
    eventos::progreso(static_cast<long long>(posicion_[v] + 1), static_cast<long long>(faltan_.size()), "clips");
    atender();
  }
  // A clip covered by `ya`: its decision into this process's table when `principal`.
  void de_ya(const std::string& v, bool principal) {
    const auto& [c, vt] = ya_.at(v);
    if (principal && vt) quibrano::fijar_vt_archivo(v, *vt);
    listo(v, c);
  }

  // The pool: one task per clip, or long clips split into stretches (`repartir`). On any failure
  // what was measured is flushed and the tasks not started are dropped.
  void medir_en_piscina(bool repartir) {
    std::vector<std::string> medir;
    for (const auto& v : faltan_)
      if (!ya_.count(v)) medir.push_back(v);
    std::unique_ptr<plataforma::Piscina> piscina;
    std::vector<plataforma::Piscina::Pedido> pedidos;
    try {
      if (!medir.empty()) {
        const int lecturas = repartir ? workers_ : std::min<int>(workers_, static_cast<int>(medir.size()));
        const std::string inicio = argumento_inicio(lecturas, vista_);
        plataforma::OpcionesPiscina op;
        op.procesos = workers_;
        op.inicializador = plataforma::Inicializador{INICIO_PROCESO, inicio};
        piscina = std::make_unique<plataforma::Piscina>(op);
        for (const auto& v : repartir ? std::vector<std::string>{} : medir) {
          std::string carga;
          poner_texto(carga, v);
          poner_real(carga, paso_);
          pedidos.push_back(piscina->enviar(o_.tarea, std::move(carga)));
        }
      }
      const auto fin = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(medir.empty() ? 0.0 : o_.limite_s ? *o_.limite_s : limite_curvas(medir, workers_)));
      if (repartir)
        entregar_tramos(piscina.get(), medir);
      else
        entregar_pedidos(pedidos, fin);
      if (piscina) piscina->cerrar();
    } catch (...) {
      volcar();
      pedidos.clear();  // tasks not yet started are dropped
      if (piscina) piscina->terminar();
      throw;
    }
  }

  // The long clips measured in stretches across the pool; the clips of `ya` are delivered in their
  // place in the list order.
  void entregar_tramos(plataforma::Piscina* piscina, const std::vector<std::string>& medir) {
    const bool solo = faltan_.size() == 1;
    std::size_t sig = 0;
    auto hasta = [&](const std::string* v) {
      while (sig < faltan_.size() && (!v || faltan_[sig] != *v)) {
        if (ya_.count(faltan_[sig])) de_ya(faltan_[sig], solo);
        ++sig;
      }
      if (v && sig < faltan_.size()) ++sig;
    };
    if (!medir.empty())
      _medir_repartidas(*piscina, medir, paso_, workers_, o_.limite_s ? *o_.limite_s : limite_curvas(medir, 1), solo,
                        [&](const std::string& v, const std::optional<Curva>& c) {
                          hasta(&v);
                          listo(v, c);
                        },
                        o_.tarea_tramo, vista_);
    hasta(nullptr);
  }

  // One task per clip, the answers taken in list order until `fin`.
  void entregar_pedidos(std::vector<plataforma::Piscina::Pedido>& pedidos, std::chrono::steady_clock::time_point fin) {
    std::size_t k = 0;
    for (const auto& v : faltan_) {
      if (ya_.count(v)) {
        de_ya(v, false);
        continue;
      }
      const double resto = std::max(0.0, std::chrono::duration<double>(fin - std::chrono::steady_clock::now()).count());
      std::optional<Curva> c;
      try {
        c = decodificar_curva(pedidos[k].obtener(resto));
      } catch (const plataforma::ErrorTarea& e) {
        plataforma::relanzar_agotado();
        _avisar_error(v, e);  // that clip alone goes without a curve; the others go on
      }
      ++k;
      listo(v, c);
    }
  }

  const fs::path& data_folder_;
  const OpcionesCurvas& o_;
  const double paso_;
  const std::vector<std::string>& faltan_;
  const DeLaPasada ya_;
  const std::optional<std::pair<fs::path, int>> vista_;
  const int workers_;
  int medidas_ = 0;
  Almacen nuevas_;
  std::set<std::string> listas_;
  std::map<std::string, std::size_t> posicion_;
  Senales senales_{hilo_principal()};
};

}  // namespace

int ensure_curvas(const fs::path& data_folder, const std::vector<std::string>& video_files, const OpcionesCurvas& o) {
  const double paso = o.paso;
  // 1. What is missing, each clip once.
  const std::vector<std::string> faltan = clips_sin_curva(data_folder, video_files, o);
  if (faltan.empty()) return 0;

  std::optional<std::pair<fs::path, int>> vista;
  if (o.vista && !o.vista->empty())
    vista = std::make_pair(*o.vista, std::max(1, static_cast<int>(std::nearbyint(1.0 / paso))));
  if (o.al_faltar) o.al_faltar(static_cast<int>(faltan.size()));
  const int workers = o.workers && *o.workers != 0 ? *o.workers : config::trabajadores_video();

  // 6. The curves the scene read measured.
  Medicion m(data_folder, o, faltan, curvas_de_la_pasada(o, faltan), vista, workers);
  try {
    std::vector<std::string> pendientes = faltan;
    const bool repartir = repartir_en_tramos(faltan, workers, paso);
    const bool pool = workers >= 2 && (faltan.size() >= 2 || repartir);
    if (pool) pendientes = m.en_la_piscina(repartir);
    // 12. The engine process: what is left, one clip after the other.
    m.en_este_proceso(pendientes);
  } catch (...) {
    m.final();
    m.despues_de_volcar();
    throw;
  }
  m.final();
  return m.medidas();
}

}  // namespace curvas
