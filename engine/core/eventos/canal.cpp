#include "eventos/canal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "eventos/interno.h"
#include "plataforma/archivos.h"

namespace eventos {

namespace {

std::atomic<int> salida{-1};
std::atomic<bool> error_escrito_{false};
std::atomic<double> ultimo_{0.0};
std::atomic<double (*)()> reloj_{nullptr};

double reloj_sistema() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Replaces every non-finite number by null: such a number has no JSON form.
void sin_no_finitos(Json& j) {
  if (j.is_number_float()) {
    if (!std::isfinite(j.get<double>())) j = nullptr;
  } else if (j.is_structured()) {
    for (auto& v : j) sin_no_finitos(v);
  }
}

// Writes the whole buffer; false on an operating-system error (the shell is gone). A broken
// pipe must come back as an error, not as SIGPIPE.
bool escribir_todo(int fd, const std::string& texto) {
  size_t hecho = 0;
  while (hecho < texto.size()) {
    ssize_t n = plataforma::escribir_sin_sigpipe(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0) return false;
    hecho += static_cast<size_t>(n);
  }
  return true;
}

// The shell went away: later lines go to the null device; the old descriptor is closed.
void sin_app() {
  int viejo = salida.load();
  int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  salida.store(nulo);
  if (viejo >= 0 && viejo != nulo) ::close(viejo);
}

}  // namespace

double ahora() {
  auto r = reloj_.load();
  return r ? r() : reloj_sistema();
}

void usar_reloj(double (*reloj)()) { reloj_.store(reloj); }

std::recursive_mutex& cerrojo() {
  static auto* c = new std::recursive_mutex;
  return *c;
}

void activar(int fd) {
  const double t = ahora();
  salida.store(fd);
  error_escrito_.store(false);
  ultimo_.store(t);
  interno::reiniciar_corrida();
  interno::reiniciar_pedido();
  interno::corrida().t0 = t;
}

bool activo() noexcept { return salida.load() >= 0; }

double ultimo() noexcept { return ultimo_.load(); }

int fd_salida() noexcept { return salida.load(); }

bool error_escrito() noexcept { return error_escrito_.load(); }

std::string linea_evento(std::string_view tipo, const Json& campos) {
  Json objeto = Json::object();
  objeto["v"] = VERSION_CONTRATO;
  objeto["tipo"] = std::string(tipo);
  if (campos.is_object()) {
    for (auto it = campos.begin(); it != campos.end(); ++it) objeto[it.key()] = it.value();
  }
  sin_no_finitos(objeto);
  return herramientas::volcar(objeto, herramientas::kFormaUtf8);
}

void emitir(std::string_view tipo, const Json& campos) {
  if (!activo()) return;
  std::string texto = linea_evento(tipo, campos);
  texto.push_back('\n');
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  int fd = salida.load();
  if (fd < 0) return;
  if (!escribir_todo(fd, texto)) sin_app();
  if (tipo == "error") error_escrito_.store(true);
  ultimo_.store(ahora());
}

namespace detalle_canal {
void cerrar_canal() { salida.store(-1); }
}  // namespace detalle_canal

}  // namespace eventos
