/*
 * Runs a background thread that stops the engine's descendants when memory or disk runs short and
 * continues them later. bucle() waits one interval and calls ciclo(), which reads both probes,
 * then decides and signals under `estado_`. soltar() sets `fin_` first and takes `estado_`
 * afterwards, so it either follows a stop step and undoes it or makes the next one give up.
 */
#include "config/vigia.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "config/potencia.h"
#include "config/sistema.h"
#include "config/tablas.h"

namespace config {

double _disco_sistema_gb() {
  const std::string raiz = sistema().disco_sistema().string();
  struct statvfs st {};
  if (::statvfs(raiz.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), "statvfs " + raiz);
  // Blocks open to unprivileged users times the block size: 2621440 blocks of 4096 bytes give
  // 10.0. Converting first keeps the product out of integer arithmetic.
  return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize) / 1073741824.0;
}

std::vector<pid_t> _descendientes(pid_t pid) { return sistema().descendientes(pid); }

std::set<pid_t> senal(const std::vector<pid_t>& pids, const std::function<void(pid_t)>& s) {
  std::set<pid_t> hechos;
  for (pid_t pid : pids) {
    try {
      s(pid);
      hechos.insert(pid);
    } catch (const std::system_error&) {
      // gone, or not ours to signal
    }
  }
  return hechos;
}

VigiaMemoria::VigiaMemoria(Opciones opciones) : op_(std::move(opciones)) {
  if (!op_.presion) op_.presion = [] { return _presion(); };
  if (!op_.disco_libre_gb) op_.disco_libre_gb = [] { return _disco_sistema_gb(); };
  if (!op_.descendientes) op_.descendientes = [] { return _descendientes(::getpid()); };
  // Started last, since the thread uses the probes filled in above.
  hilo_ = std::thread([this] { bucle(); });
}

VigiaMemoria::~VigiaMemoria() {
  soltar();
  // soltar() doesn't wait for the thread to end, so the join is still needed before the members
  // go.
  if (hilo_.joinable()) hilo_.join();
}

// `fin_cerrojo_` is let go before `estado_` is taken. ciclo() takes them nested in the opposite
// order, so holding both here could deadlock.
void VigiaMemoria::soltar() {
  {
    std::lock_guard<std::mutex> l(fin_cerrojo_);
    fin_ = true;
  }
  fin_cv_.notify_all();
  // Waits for a stop step under way, so whatever it stopped is continued here.
  std::lock_guard<std::mutex> l(estado_);
  const std::vector<pid_t> copia(detenidos_.begin(), detenidos_.end());
  senal(copia, sistema().reanudar);
  detenidos_.clear();
}

std::set<pid_t> VigiaMemoria::detenidos() const {
  std::lock_guard<std::mutex> l(estado_);
  return detenidos_;
}

void VigiaMemoria::bucle() {
  const auto intervalo = std::chrono::duration<double>(op_.cada_s);
  for (;;) {
    {
      std::unique_lock<std::mutex> l(fin_cerrojo_);
      if (fin_cv_.wait_for(l, intervalo, [this] { return fin_; })) return;
    }
    try {
      ciclo();
    } catch (...) {
      // A failed probe, listing, signal or callback ends this cycle only.
    }
  }
}

void VigiaMemoria::ciclo() {
  // Read outside the lock, so a slow probe doesn't hold up detenidos() or soltar().
  const int p = op_.presion();
  const double d = op_.disco_libre_gb();
  std::optional<bool> cambio;
  {
    std::lock_guard<std::mutex> l(estado_);
    {
      std::lock_guard<std::mutex> f(fin_cerrojo_);
      // The release may have come after bucle() last checked; stopping processes now would undo
      // it.
      if (fin_) return;
    }
    if (!detenidos_.empty() && p < PRESION_CRITICA && d >= REANUDAR_DISCO_SISTEMA_GB) {
      const std::vector<pid_t> copia(detenidos_.begin(), detenidos_.end());
      senal(copia, sistema().reanudar);
      detenidos_.clear();
      cambio = false;
    } else if (!detenidos_.empty() || p >= PRESION_CRITICA || d < MIN_DISCO_SISTEMA_GB) {
      std::vector<pid_t> candidatos;
      for (pid_t pid : op_.descendientes())
        if (!detenidos_.count(pid)) candidatos.push_back(pid);
      const std::set<pid_t> nuevos = senal(candidatos, sistema().pausar);
      if (!nuevos.empty()) {
        const bool primero = detenidos_.empty();
        detenidos_.insert(nuevos.begin(), nuevos.end());
        // Later additions to a stopped set are not announced.
        if (primero) cambio = true;
      }
    }
  }
  // Called with no lock held, so the callback may itself call detenidos() or soltar().
  if (cambio) op_.al_cambiar(*cambio);
}

std::unique_ptr<VigiaMemoria> vigilar_memoria(std::function<void(bool)> al_cambiar, double cada_s,
                                              std::function<int()> presion, std::function<double()> disco_libre_gb) {
  VigiaMemoria::Opciones op;
  op.al_cambiar = std::move(al_cambiar);
  op.cada_s = cada_s;
  // Left empty, the constructor puts the real probe in its place.
  op.presion = std::move(presion);
  op.disco_libre_gb = std::move(disco_libre_gb);
  return std::make_unique<VigiaMemoria>(std::move(op));
}

}  // namespace config
