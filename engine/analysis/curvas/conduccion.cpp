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

struct VistaDeLaLlamada {
  explicit VistaDeLaLlamada(std::optional<std::pair<fs::path, int>> v) { fijar_vista(std::move(v)); }
  ~VistaDeLaLlamada() { fijar_vista(std::nullopt); }
};

std::unique_ptr<config::Decodificando> g_decodificando;

plataforma::RegistroTarea g_tarea_medir(TAREA_MEDIR, [](const std::string& carga) {
  std::size_t pos = 0;
  const std::string v = tomar_texto(carga, pos);
  const double paso = tomar_real(carga, pos);
  return codificar_curva(_medir_seguro(v, paso));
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

std::optional<Curva> _medir_seguro(const std::string& video_file, double paso) {
  try {
    if (auto c = medir_en_lectura(video_file, paso)) return c;
    return medir_curva(video_file, paso);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    _avisar_error(video_file, e);
    return std::nullopt;
  }
}

double _duracion_s(const std::string& video_file) {
  cv::VideoCapture cap = config::abrir_video(video_file);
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

std::string argumento_inicio(int lecturas, const std::optional<std::pair<fs::path, int>>& vista) {
  std::string s;
  poner_texto(s, quibrano::codificar_rotaciones(medios::ROTATIONS()));
  poner_u64(s, static_cast<std::uint64_t>(lecturas));
  poner_u64(s, vista ? static_cast<std::uint64_t>(vista->second) : 0);
  poner_texto(s, vista ? vista->first.string() : std::string());
  return s;
}

void _iniciar_proceso(const std::string& argumento) {
  std::size_t pos = 0;
  quibrano::_wp_worker_init(quibrano::decodificar_rotaciones(tomar_texto(argumento, pos)));
  const int lecturas = static_cast<int>(tomar_u64(argumento, pos));
  const int cada = static_cast<int>(tomar_u64(argumento, pos));
  const std::string carpeta = tomar_texto(argumento, pos);
  g_decodificando = std::make_unique<config::Decodificando>(std::max(1, lecturas));
  fijar_vista(cada > 0 ? std::optional<std::pair<fs::path, int>>(std::make_pair(fs::path(carpeta), cada)) : std::nullopt);
}

int ensure_curvas(const fs::path& data_folder, const std::vector<std::string>& video_files, const OpcionesCurvas& o) {
  const double paso = o.paso;
  // 1. What is missing, each clip once.
  std::vector<std::string> faltan;
  std::set<std::string> vistos;
  for (const auto& v : video_files) {
    if (!vistos.insert(v).second) continue;
    const auto c = cargar_curva(data_folder, v, paso);
    if (_falta(c, o.v2))
      faltan.push_back(v);
    else if (o.al_medir)
      o.al_medir(v, *c);
  }
  if (faltan.empty()) return 0;

  std::optional<std::pair<fs::path, int>> vista;
  if (o.vista && !o.vista->empty())
    vista = std::make_pair(*o.vista, std::max(1, static_cast<int>(std::nearbyint(1.0 / paso))));
  VistaDeLaLlamada guarda_vista(vista);
  if (o.al_faltar) o.al_faltar(static_cast<int>(faltan.size()));
  const int workers = o.workers && *o.workers != 0 ? *o.workers : config::trabajadores_video();

  // 6. The curves the scene read measured.
  std::map<std::string, std::pair<Curva, std::optional<bool>>> ya;
  const std::set<std::string> falta_set(faltan.begin(), faltan.end());
  for (const auto& [v, m] : o.ya) {
    if (!falta_set.count(v) || !m) continue;
    const auto* e = dynamic_cast<const EnLaPasada*>(m.get());
    if (!e) continue;
    if (auto c = e->curva()) ya.emplace(v, std::make_pair(std::move(*c), e->vt));
  }

  int medidas = 0;
  Almacen nuevas;
  std::set<std::string> listas;
  std::map<std::string, std::size_t> posicion;
  for (std::size_t i = 0; i < faltan.size(); ++i) posicion[faltan[i]] = i;

  auto volcar = [&] {
    if (nuevas.empty()) return;
    guardar(data_folder, nuevas);
    nuevas.clear();
  };
  Senales senales(hilo_principal());
  auto atender = [&] {
    if (!senales.pendiente()) return;
    volcar();
    senales.despues_de_volcar();
    plataforma::comprobar_interrupcion();
  };
  auto listo = [&](const std::string& v, const std::optional<Curva>& c) {
    if (c) {
      const std::string k = _h(clave_de(*c));
      bool puesto = false;
      for (auto& [kk, vv] : nuevas)
        if (kk == k) {
          vv = *c;
          puesto = true;
        }
      if (!puesto) nuevas.emplace_back(k, *c);
      ++medidas;
      listas.insert(v);
      if (static_cast<int>(nuevas.size()) >= CADA) volcar();
      if (o.al_medir) o.al_medir(v, *c);
    }
    eventos::progreso(static_cast<long long>(posicion[v] + 1), static_cast<long long>(faltan.size()), "clips");
    atender();
  };
  // A clip covered by `ya`: its decision into this process's table when `principal`.
  auto de_ya = [&](const std::string& v, bool principal) {
    const auto& [c, vt] = ya.at(v);
    if (principal && vt) quibrano::fijar_vt_archivo(v, *vt);
    listo(v, c);
  };

  auto final = [&] {
    fijar_vista(std::nullopt);
    try {
      volcar();
    } catch (...) {
      senales.reponer();
      throw;
    }
    senales.reponer();
  };

  try {
    std::vector<std::string> pendientes = faltan;
    // Stretches are read by the exact reader: with the single read on, a clip is measured whole
    // the way the read measures it.
    bool repartir = workers >= 2 && static_cast<int>(faltan.size()) < workers && !pasada::activa();
    if (repartir) {
      repartir = false;
      for (const auto& v : faltan)
        if (_largo(v, paso)) {
          repartir = true;
          break;
        }
    }
    const bool pool = workers >= 2 && (faltan.size() >= 2 || repartir);
    if (pool) {
      try {
        std::vector<std::string> medir;
        for (const auto& v : faltan)
          if (!ya.count(v)) medir.push_back(v);
        std::unique_ptr<plataforma::Piscina> piscina;
        std::vector<plataforma::Piscina::Pedido> pedidos;
        try {
          if (!medir.empty()) {
            const int lecturas = repartir ? workers : std::min<int>(workers, static_cast<int>(medir.size()));
            const std::string inicio = argumento_inicio(lecturas, vista);
            plataforma::OpcionesPiscina op;
            op.procesos = workers;
            op.inicializador = plataforma::Inicializador{INICIO_PROCESO, inicio};
            piscina = std::make_unique<plataforma::Piscina>(op);
            for (const auto& v : repartir ? std::vector<std::string>{} : medir) {
              std::string carga;
              poner_texto(carga, v);
              poner_real(carga, paso);
              pedidos.push_back(piscina->enviar(o.tarea, std::move(carga)));
            }
          }
          const auto fin = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(medir.empty() ? 0.0 : o.limite_s ? *o.limite_s : limite_curvas(medir, workers)));
          std::size_t k = 0;
          if (repartir) {
            // The clips of `ya` are delivered in their place in the list order.
            const bool solo = faltan.size() == 1;
            std::size_t sig = 0;
            auto hasta = [&](const std::string* v) {
              while (sig < faltan.size() && (!v || faltan[sig] != *v)) {
                if (ya.count(faltan[sig])) de_ya(faltan[sig], solo);
                ++sig;
              }
              if (v && sig < faltan.size()) ++sig;
            };
            if (!medir.empty())
              _medir_repartidas(*piscina, medir, paso, workers, o.limite_s ? *o.limite_s : limite_curvas(medir, 1), solo,
                                [&](const std::string& v, const std::optional<Curva>& c) {
                                  hasta(&v);
                                  listo(v, c);
                                },
                                o.tarea_tramo);
            hasta(nullptr);
          }
          for (const auto& v : repartir ? std::vector<std::string>{} : faltan) {
            if (ya.count(v)) {
              de_ya(v, false);
              continue;
            }
            const double resto =
                std::max(0.0, std::chrono::duration<double>(fin - std::chrono::steady_clock::now()).count());
            std::optional<Curva> c;
            try {
              c = decodificar_curva(pedidos[k].obtener(resto));
            } catch (const plataforma::ErrorTarea& e) {
              _avisar_error(v, e);  // the clip alone; measured again in this process below
            }
            ++k;
            listo(v, c);
          }
          if (piscina) piscina->cerrar();
          pendientes.clear();
        } catch (...) {
          volcar();
          pedidos.clear();  // tasks not yet started are dropped
          if (piscina) piscina->terminar();
          throw;
        }
      } catch (const std::exception& e) {
        plataforma::relanzar_interrupcion();
        volcar();
        std::cout << "  [Curvas] medición en paralelo abandonada (" << nombre_tipo(e) << ": " << e.what()
                  << "); el resto se mide aquí" << std::endl;
        pendientes.clear();
        for (const auto& v : faltan)
          if (!listas.count(v) && _falta(cargar_curva(data_folder, v, paso), o.v2)) pendientes.push_back(v);
      }
    }
    // 12. The engine process: what is left, one clip after the other.
    config::Decodificando una(1);
    for (const auto& v : pendientes) {
      if (ya.count(v))
        de_ya(v, true);
      else
        listo(v, _medir_seguro(v, paso));
    }
  } catch (...) {
    final();
    senales.despues_de_volcar();
    throw;
  }
  final();
  return medidas;
}

}  // namespace curvas
