// Worker pool: registry, frame codec, the worker loop and the parent's driver.
#include "plataforma/trabajadores.h"

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "ajustes_base/ajustes.h"
#include "plataforma/archivos.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

namespace plataforma {
namespace {

using Reloj = std::chrono::steady_clock;

// ---------------------------------------------------------------- registry

struct Transporte {
  std::string tipo;
  // Returns the bytes that describe the exception, or nullopt when it is not one this transport
  // handles.
  std::function<std::optional<std::string>(std::exception_ptr)> empaquetar;
  // Expected to rebuild the exception from those bytes and throw it; if it returns instead,
  // error_de_marco falls back to ErrorTarea.
  std::function<void(const std::string&)> relanzar;
};

// Process-wide tables, used by the parent to check names and by the worker to run them. `m` guards
// every field, and the lookups copy what they need so that no registered function runs with it
// held.
struct Registro {
  std::mutex m;
  std::map<std::string, FuncionTarea> tareas;
  std::map<std::string, FuncionInicio> inicios;
  std::vector<Transporte> transportes;
  std::function<void(const std::string&)> proveedor;
  std::vector<std::function<void()>> al_terminar;
};

Registro& registro() {
  static auto* r = new Registro;  // never destroyed: workers end with _Exit, tasks may outlive statics
  return *r;
}

// Looks a name up in one of the two function tables and returns a copy, or an empty function when
// the name stays unknown. The mutex is released before the provider runs, because the provider is
// expected to call registrar_tarea or registrar_inicializador, which lock it again. A provider
// that throws counts as a name not found.
template <typename F>
F buscar_en(std::map<std::string, F> Registro::*tabla, const std::string& nombre) {
  auto& r = registro();
  std::function<void(const std::string&)> proveedor;
  {
    std::lock_guard g(r.m);
    auto it = (r.*tabla).find(nombre);
    if (it != (r.*tabla).end()) return it->second;
    proveedor = r.proveedor;
  }
  if (!proveedor) return F{};
  // A name no one registered yet: the provider may load the module that registers it.
  try {
    proveedor(nombre);
  } catch (...) {
    return F{};
  }
  std::lock_guard g(r.m);
  auto it = (r.*tabla).find(nombre);
  return it == (r.*tabla).end() ? F{} : it->second;
}

FuncionTarea buscar_tarea(const std::string& nombre) { return buscar_en(&Registro::tareas, nombre); }

FuncionInicio buscar_inicio(const std::string& nombre) { return buscar_en(&Registro::inicios, nombre); }

// Gives a copy, so packers and rethrowers run without the registry mutex and may themselves use
// the registry.
std::vector<Transporte> transportes() {
  auto& r = registro();
  std::lock_guard g(r.m);
  return r.transportes;
}

// Pids of live workers per pool, for matar_todos_los_trabajadores.
struct ListaPids {
  std::mutex m;
  std::vector<pid_t> vivos;
};

// Holds the address of each live pool's list without owning it. A pool must take its address out
// before it is destroyed, which desregistrar does.
struct Vivas {
  std::mutex m;
  std::set<ListaPids*> listas;
};

Vivas& vivas() {
  static auto* v = new Vivas;
  return *v;
}

// ---------------------------------------------------------------- frames
// A frame: kind (1 byte), body length (8 bytes, little endian), body. The body is a first field
// with a 4-byte length prefix followed by the rest (a name and its bytes).

constexpr char kInicio = 'I';      // parent -> worker: initialiser name, argument
constexpr char kTarea = 'T';       // parent -> worker: task name, payload
constexpr char kListo = 'L';       // worker -> parent: initialised
constexpr char kResultado = 'R';   // worker -> parent: -, result
constexpr char kError = 'E';       // worker -> parent: exception type, message
constexpr char kErrorPropio = 'X'; // worker -> parent: transported type, its bytes

// Bounds the length read from a header, so that a corrupt one is refused before memory of that
// size is requested, and so that adding the 9 header bytes to it cannot overflow.
constexpr std::uint64_t kMarcoMaximo = std::uint64_t{1} << 40;

// Set in a worker's environment until it enters the worker loop: a program that does not call
// modo_trabajador would otherwise run its normal main() again and could start pools of its own.
constexpr const char* kVariableTrabajador = "RUVO_TRABAJADOR_OCULTO";

struct Marco {
  char tipo = 0;
  std::string a, b;
};

// Writes the lowest byte first: 0x0102 in two bytes gives 02 01.
void poner_u(std::string& s, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t tomar_u(const char* p, int bytes) {
  std::uint64_t v = 0;
  // The cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the higher
  // bytes.
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

// The body length counts the 4-byte prefix too. For a = "ab" and b = "xyz" the body is 4 + 2 + 3 =
// 9 bytes and the whole frame 18.
std::string marco(char tipo, std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(1 + 8 + 4 + a.size() + b.size());
  s.push_back(tipo);
  poner_u(s, 4 + a.size() + b.size(), 8);
  poner_u(s, a.size(), 4);
  s.append(a);
  s.append(b);
  return s;
}

// Falta means that the buffer is kept until more bytes arrive. Malo means that the lengths
// contradict each other, after which the start of the next frame can no longer be found.
enum class Lectura { Completo, Falta, Malo };

// Takes one complete frame off the front of `buf`.
Lectura extraer_marco(std::string& buf, Marco& m) {
  if (buf.size() < 9) return Lectura::Falta;
  const std::uint64_t largo = tomar_u(buf.data() + 1, 8);
  if (largo < 4 || largo > kMarcoMaximo) return Lectura::Malo;
  // Subtracting from the size cannot wrap, since at least 9 bytes are known to be there.
  if (buf.size() - 9 < largo) return Lectura::Falta;
  const std::uint64_t largo_a = tomar_u(buf.data() + 9, 4);
  // The name has to fit in what the body holds after its own prefix; without this check the length
  // of `m.b` below would wrap around.
  if (largo_a > largo - 4) return Lectura::Malo;
  m.tipo = buf[0];
  m.a.assign(buf, 13, largo_a);
  m.b.assign(buf, 13 + largo_a, largo - 4 - largo_a);
  buf.erase(0, 9 + largo);
  return Lectura::Completo;
}

// ---------------------------------------------------------------- worker side

bool leer_exacto(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The worker's blocking counterpart of extraer_marco, with the same length checks. It reads
// exactly one frame, leaving later ones in the pipe, and `m` is not touched until the lengths have
// been checked.
bool leer_marco(int fd, Marco& m) {
  char cabeza[9];
  if (!leer_exacto(fd, cabeza, 9)) return false;
  const std::uint64_t largo = tomar_u(cabeza + 1, 8);
  if (largo < 4 || largo > kMarcoMaximo) return false;
  std::string cuerpo(largo, '\0');
  if (!leer_exacto(fd, cuerpo.data(), largo)) return false;
  const std::uint64_t largo_a = tomar_u(cuerpo.data(), 4);
  if (largo_a > largo - 4) return false;
  m.tipo = cabeza[0];
  m.a.assign(cuerpo, 4, largo_a);
  m.b.assign(cuerpo, 4 + largo_a, std::string::npos);
  return true;
}

// Has to be called while an exception is being handled, as the C++ runtime is asked for the
// current one. The demangled name is allocated with malloc, so it is released with free; when
// demangling fails the raw type name is used.
std::string nombre_excepcion_actual() {
  std::type_info* t = abi::__cxa_current_exception_type();
  if (!t) return "desconocida";
  int estado = 0;
  char* claro = abi::__cxa_demangle(t->name(), nullptr, nullptr, &estado);
  std::string nombre = (estado == 0 && claro) ? claro : t->name();
  std::free(claro);
  return nombre;
}

// The frame that reports the exception being handled.
std::string marco_de_error() {
  std::exception_ptr ep = std::current_exception();
  // Transports are tried in the order of registration and the first to return bytes wins. A packer
  // that throws is passed over, so that the original error is still reported by a later transport
  // or as plain text.
  for (const auto& t : transportes()) {
    try {
      if (auto bytes = t.empaquetar(ep)) return marco(kErrorPropio, t.tipo, *bytes);
    } catch (...) {
    }
  }
  const std::string tipo = nombre_excepcion_actual();
  // Memory (or a thread) that ran out, whatever its own type: the waiter reads it as such.
  const bool agotado = recurso_agotado(ep);
  try {
    // Throwing the saved exception again is how its message is reached; anything not derived from
    // std::exception has none to offer.
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    if (agotado) return marco(kError, "std::bad_alloc", e.what());
    return marco(kError, tipo, e.what());
  } catch (...) {
    return marco(kError, tipo, "excepción sin mensaje");
  }
}

// Pipes inherited by accident (another thread's child pipes without close-on-exec) would keep
// the parent from ever seeing their end of file.
void cerrar_tuberias_heredadas() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return;
  // The descriptors are gathered first and closed after the listing, because closing them during
  // readdir would alter the very directory being read.
  std::vector<int> cerrar;
  const int propio = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    char* fin = nullptr;
    long fd = std::strtol(e->d_name, &fin, 10);
    // Descriptors 0 to 2 are spared, since 0 and 1 are still the channel to the parent at this
    // point; the one that reads the directory is left to closedir.
    if (fin == e->d_name || *fin != '\0' || fd < 3 || fd == propio) continue;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISFIFO(st.st_mode)) cerrar.push_back(static_cast<int>(fd));
  }
  ::closedir(d);
  for (int fd : cerrar) ::close(fd);
}

// What the worker's end runs in place of the program's atexit functions, once.
void terminar_trabajador() {
  static std::once_flag una;
  std::call_once(una, [] {
    std::vector<std::function<void()>> fs;
    {
      auto& r = registro();
      std::lock_guard g(r.m);
      // Copied out so that the functions run unlocked; one that throws does not keep the rest from
      // running.
      fs = r.al_terminar;
    }
    for (const auto& f : fs) {
      try {
        f();
      } catch (...) {
      }
    }
  });
}

// Ends the worker as soon as its task pipe hangs up (the pool closed it or the parent is gone),
// even in the middle of a task.
void vigilar_cuelgue(int entrada) {
  std::thread([entrada] {
    // With no events asked for, poll still reports hang-up and errors, while arriving frames do
    // not wake this thread; they belong to the main loop.
    pollfd p{entrada, 0, 0};
    for (;;) {
      int r = ::poll(&p, 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) break;
    }
    terminar_trabajador();
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(0);
  }).detach();
}

// Runs the worker's side of the protocol: one initialiser frame, a ready answer, then one answer
// per task frame. The result is the exit code: 0 when the channel ends, 1 when the initialiser is
// unknown or fails, and 2 when the descriptors cannot be set up or a frame is out of place.
int bucle_trabajador() {
  ::signal(SIGINT, SIG_IGN);
  // Must come before the two duplications below, which would otherwise be found among the pipes
  // from 3 upwards and closed.
  cerrar_tuberias_heredadas();
  // The channel moves to descriptors of 3 or more, marked close-on-exec so that programs started
  // by tasks do not hold it open. That leaves 0 and 1 free to be redirected, and a task reading
  // standard input cannot swallow frames.
  const int entrada = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int salida = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (entrada < 0 || salida < 0) return 2;
  const int nulo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nulo >= 0) {
    ::dup2(nulo, 0);
    ::close(nulo);
  }
  // Prints of tasks go to stderr (or nowhere), never into the channel.
  if (::dup2(2, 1) < 0) {
    const int basura = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (basura < 0 || ::dup2(basura, 1) < 0) return 2;
    ::close(basura);
  }
  vigilar_cuelgue(entrada);

  Marco m;
  if (!leer_marco(entrada, m) || m.tipo != kInicio) return 2;
  // An empty name means that the pool has no initialiser, and the worker goes straight to ready.
  if (!m.a.empty()) {
    FuncionInicio inicio = buscar_inicio(m.a);
    if (!inicio) {
      escribir_entero(salida, marco(kError, "inicializador_desconocido", "inicializador no registrado: " + m.a));
      return 1;
    }
    try {
      inicio(m.b);
    } catch (...) {
      escribir_entero(salida, marco_de_error());
      return 1;
    }
  }
  if (!escribir_entero(salida, marco(kListo, "", ""))) return 0;

  for (;;) {
    if (!leer_marco(entrada, m)) return 0;
    if (m.tipo != kTarea) return 2;
    std::string respuesta;
    if (FuncionTarea tarea = buscar_tarea(m.a)) {
      try {
        respuesta = marco(kResultado, "", tarea(m.b));
      } catch (...) {
        respuesta = marco_de_error();
      }
    } else {
      respuesta = marco(kError, "tarea_desconocida", "tarea no registrada en el trabajador: " + m.a);
    }
    // Output is flushed before the answer goes out, because a worker that has reached its task
    // limit is killed as soon as its answer is read, and buffered text would be lost with it.
    std::cout.flush();
    std::fflush(nullptr);
    if (!escribir_entero(salida, respuesta)) return 0;
  }
}

// ---------------------------------------------------------------- parent side helpers

void marcar_fd(int fd) {
  if (fd < 0) return;
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// True when the process is stopped (SIGSTOP, job control or a tracer).
bool detenido(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!std::getline(f, linea)) return false;
  // The state letter follows the process name, which is in parentheses and may itself contain ")".
  // Searching from the right finds the real end: in "7 (a) b) T 1" the letter is two places after
  // the last ")".
  const auto cierre = linea.rfind(')');
  if (cierre == std::string::npos || cierre + 2 >= linea.size()) return false;
  const char estado = linea[cierre + 2];
  return estado == 'T' || estado == 't';
}

// Negative codes stand for signals: -9 gives "murió por la señal 9 (SIGKILL)".
std::string describir_fin(std::optional<int> codigo) {
  if (!codigo) return "terminó";
  if (*codigo < 0) {
    const char* nombre = sigabbrev_np(-*codigo);
    return "murió por la señal " + std::to_string(-*codigo) + (nombre ? std::string(" (SIG") + nombre + ")" : "");
  }
  return "terminó con código " + std::to_string(*codigo);
}

// "%g" drops trailing zeros, so 30.0 reads as "30" and 2.5 as "2.5".
std::string texto_limite(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- public registry

void registrar_tarea(const std::string& nombre, FuncionTarea funcion) {
  auto& r = registro();
  std::lock_guard g(r.m);
  r.tareas[nombre] = std::move(funcion);
}

void registrar_inicializador(const std::string& nombre, FuncionInicio funcion) {
  auto& r = registro();
  std::lock_guard g(r.m);
  r.inicios[nombre] = std::move(funcion);
}

void fijar_proveedor_tareas(std::function<void(const std::string& nombre)> proveedor) {
  auto& r = registro();
  std::lock_guard g(r.m);
  r.proveedor = std::move(proveedor);
}

void al_terminar_trabajador(std::function<void()> funcion) {
  auto& r = registro();
  std::lock_guard g(r.m);
  r.al_terminar.push_back(std::move(funcion));
}

// An unknown name may run the provider twice, once for each table.
bool registrada(const std::string& nombre) { return buscar_tarea(nombre) || buscar_inicio(nombre); }

void registrar_error_transportable(const std::string& tipo,
                                   std::function<std::optional<std::string>(std::exception_ptr)> empaquetar,
                                   std::function<void(const std::string&)> relanzar) {
  auto& r = registro();
  std::lock_guard g(r.m);
  // Registering a type again replaces its functions in place, so it keeps its turn in the order in
  // which marco_de_error tries them.
  for (auto& t : r.transportes) {
    if (t.tipo == tipo) {
      t.empaquetar = std::move(empaquetar);
      t.relanzar = std::move(relanzar);
      return;
    }
  }
  r.transportes.push_back({tipo, std::move(empaquetar), std::move(relanzar)});
}

// Returns at once in an ordinary process; in a worker it does not return. It belongs at the start
// of main(), before work that a worker should not repeat.
void modo_trabajador(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr || std::strcmp(argv[1], kArgumentoTrabajador) != 0) return;
  ::unsetenv(kVariableTrabajador);  // tasks may start pools and children of their own
  const int codigo = bucle_trabajador();
  terminar_trabajador();
  std::cout.flush();
  std::fflush(nullptr);
  // _Exit skips atexit functions and static destructors, which is why the registered functions and
  // the flushes are run by hand first.
  std::_Exit(codigo);
}

TareaVencida::TareaVencida(const std::string& tarea, double limite_s)
    : ErrorPiscina("la tarea «" + tarea + "» pasó su límite de " + texto_limite(limite_s) +
                   " s; se mató a su trabajador"),
      limite_s_(limite_s) {}

ErrorTarea::ErrorTarea(const std::string& tarea, std::string tipo, std::string mensaje)
    : ErrorPiscina("la tarea «" + tarea + "» falló en el trabajador: " + tipo + ": " + mensaje),
      tipo_(std::move(tipo)),
      mensaje_(std::move(mensaje)) {}

// Sends the signal and leaves the reaping to each pool, whose next round sees the deaths. It takes
// the set's mutex and then each list's, but no pool's own `m`.
void matar_todos_los_trabajadores() noexcept {
  auto& v = vivas();
  std::lock_guard g(v.m);
  for (ListaPids* lista : v.listas) {
    std::lock_guard gl(lista->m);
    for (pid_t pid : lista->vivos) ::kill(pid, SIGKILL);
  }
}

// ---------------------------------------------------------------- the pool

struct Piscina::Nucleo {
  // Activa takes new tasks, and Cerrando only finishes those it has. The other three are final:
  // nothing is started or dispatched in them.
  enum class Estado { Activa, Cerrando, Cerrada, Rota, Terminada };
  // A worker is Arrancando until its ready frame arrives, then alternates between Libre and
  // Ocupado, holding one task at a time.
  enum class Fase { Arrancando, Libre, Ocupado };

  struct Trabajador {
    Proceso proceso;
    pid_t pid = -1;
    Fase fase = Fase::Arrancando;
    std::string salida;  // frame bytes still to write
    size_t escritos = 0;
    std::string leidos;  // bytes read, not yet framed
    bool fin = false;    // its pipe ended or broke
    // Id of the task it is running, or 0 when idle; ids start at 1.
    unsigned long long pedido = 0;
    int hechas = 0;         // tasks answered
    bool retirar = false;   // reached the pool's task limit: replaced once idle
    std::optional<double> limite;
    // Has meaning only while `limite` is set.
    Reloj::time_point vence{};
  };

  // One submitted task, kept from enviar until its result is collected or given up. `abandonado`
  // marks a running task whose Pedido is gone: the entry stays until the worker answers, so that
  // the late result can be recognised and dropped.
  struct Encargo {
    std::string tarea;
    std::string carga;
    std::optional<double> limite;
    bool en_curso = false;
    bool hecho = false;
    bool abandonado = false;
    std::string valor;
    std::exception_ptr error;
  };

  OpcionesPiscina opciones;
  // Guards the mutable state below except the pid list, which has its own mutex. Where both are
  // needed, this one is taken first.
  std::mutex m;
  std::condition_variable cv;
  // While true, the workers and their pipes belong to the driving thread, even during the poll,
  // when `m` is released.
  bool conduciendo = false;
  Estado estado = Estado::Activa;
  std::string motivo;
  std::vector<std::unique_ptr<Trabajador>> trabajadores;  // nullptr: a slot to refill
  std::map<unsigned long long, Encargo> encargos;
  // May hold ids that were given up meanwhile; despachar and quedan_tareas check them against
  // `encargos`.
  std::deque<unsigned long long> cola;
  unsigned long long siguiente = 1;
  // Pipe that brings the driver out of its poll when another thread has queued a task or wants its
  // turn.
  int despertador[2] = {-1, -1};
  Reloj::time_point ultimo_muestreo = Reloj::now();
  ListaPids pids;

  // Marks the calling thread as the one driving the pipes.
  struct Conduccion {
    Nucleo& n;
    explicit Conduccion(Nucleo& nucleo) : n(nucleo) { n.conduciendo = true; }
    ~Conduccion() {
      n.conduciendo = false;
      n.cv.notify_all();
    }
  };

  explicit Nucleo(OpcionesPiscina op) : opciones(std::move(op)) {
    if (opciones.procesos < 1) throw std::invalid_argument("una piscina necesita al menos un trabajador");
    if (config::interruptor(kVariableTrabajador))
      throw ErrorPiscina("este proceso se lanzó como trabajador pero su programa no llamó a modo_trabajador");
    if (opciones.inicializador && !opciones.inicializador->nombre.empty() &&
        !buscar_inicio(opciones.inicializador->nombre))
      throw ErrorPiscina("inicializador no registrado: " + opciones.inicializador->nombre);
    if (::pipe2(despertador, O_CLOEXEC | O_NONBLOCK) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe2");
    {
      auto& v = vivas();
      std::lock_guard g(v.m);
      // Registered before the first launch, so that no worker exists that
      // matar_todos_los_trabajadores could not find.
      v.listas.insert(&pids);
    }
    try {
      // If a launch fails, the destructor does not run for a half-built object, so the workers
      // already started, the registration and the pipe are undone in the handler.
      for (int i = 0; i < opciones.procesos; ++i) trabajadores.push_back(lanzar());
    } catch (...) {
      for (auto& t : trabajadores) acabar(*t);
      desregistrar();
      throw;
    }
  }

  ~Nucleo() {
    for (auto& t : trabajadores)
      if (t) acabar(*t);
    desregistrar();
  }

  // The list's address leaves the global set before the list itself goes away. Setting the
  // descriptors to -1 makes a second call harmless.
  void desregistrar() noexcept {
    {
      auto& v = vivas();
      std::lock_guard g(v.m);
      v.listas.erase(&pids);
    }
    for (int& fd : despertador) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  // ---- workers

  std::unique_ptr<Trabajador> lanzar() {
    OpcionesProceso op;
    op.capturar_salida = true;
    op.con_entrada = true;
    op.entorno = opciones.entorno;
    op.entorno.emplace_back(kVariableTrabajador, "1");
    auto t = std::make_unique<Trabajador>();
    {
      // Held across the launch, so that a concurrent matar_todos_los_trabajadores cannot run
      // between the birth of the process and its entry in the list.
      std::lock_guard g(pids.m);
      t->proceso = Proceso::lanzar({"/proc/self/exe", kArgumentoTrabajador}, op);
      t->pid = t->proceso.pid();
      pids.vivos.push_back(t->pid);
    }
    marcar_fd(t->proceso.fd_entrada());
    marcar_fd(t->proceso.fd_salida());
    const Inicializador ini = opciones.inicializador.value_or(Inicializador{});
    t->salida = marco(kInicio, ini.nombre, ini.argumento);
    return t;
  }

  // Kills and reaps the worker (when still there) and forgets its pid.
  void acabar(Trabajador& t) noexcept {
    std::lock_guard g(pids.m);
    try {
      if (t.proceso.vivo()) t.proceso.matar();
    } catch (...) {
    }
    pids.vivos.erase(std::remove(pids.vivos.begin(), pids.vivos.end(), t.pid), pids.vivos.end());
  }

  // Reaps the worker if it has ended.
  bool ha_terminado(Trabajador& t) {
    std::lock_guard g(pids.m);
    if (!t.proceso.vivo()) return true;
    if (!t.proceso.sondear()) return false;
    pids.vivos.erase(std::remove(pids.vivos.begin(), pids.vivos.end(), t.pid), pids.vivos.end());
    return true;
  }

  // Empties the pipe into `leidos`. Reaching the end sets `fin` but keeps the bytes already read,
  // so a result sent just before a death is still processed.
  void leer(Trabajador& t) {
    char buf[65536];
    for (;;) {
      ssize_t r = ::read(t.proceso.fd_salida(), buf, sizeof buf);
      if (r > 0) {
        t.leidos.append(buf, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      t.fin = true;  // end of file or a broken pipe
      return;
    }
  }

  void escribir(Trabajador& t) {
    while (!t.fin && t.escritos < t.salida.size()) {
      // A pipe may take only part of a large frame. `escritos` remembers how far it got, and ronda
      // waits for room before the rest is sent.
      ssize_t r = escribir_sin_sigpipe(t.proceso.fd_entrada(), t.salida.data() + t.escritos,
                                       t.salida.size() - t.escritos);
      if (r > 0) {
        t.escritos += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      t.fin = true;
      return;
    }
    if (t.escritos >= t.salida.size()) {
      // Swapping with an empty string gives the memory back, which clear() need not do; payloads
      // can be large.
      std::string().swap(t.salida);
      t.escritos = 0;
    }
  }

  bool pendiente_de_escribir(const Trabajador& t) const { return !t.fin && t.escritos < t.salida.size(); }

  // ---- tasks

  void completar(unsigned long long id, std::string valor, std::exception_ptr error) {
    auto it = encargos.find(id);
    if (it == encargos.end()) return;
    if (it->second.abandonado) {
      encargos.erase(it);
      return;
    }
    it->second.hecho = true;
    it->second.en_curso = false;
    it->second.valor = std::move(valor);
    it->second.error = std::move(error);
  }

  // Fails every task not yet done and ends every worker.
  void acabar_todo(Estado nuevo, const std::function<std::exception_ptr()>& error) {
    estado = nuevo;
    for (auto& t : trabajadores) {
      if (t) acabar(*t);
      t.reset();
    }
    cola.clear();
    for (auto it = encargos.begin(); it != encargos.end();) {
      if (it->second.abandonado) {
        it = encargos.erase(it);
        continue;
      }
      if (!it->second.hecho) {
        it->second.hecho = true;
        it->second.en_curso = false;
        it->second.error = error();
      }
      ++it;
    }
  }

  // `sin_memoria`: the workers could not start for want of memory, which their tasks then fail with.
  void romper(const std::string& razon, bool sin_memoria = false) {
    motivo = razon;
    const std::string texto = "la piscina de trabajadores está rota: " + razon;
    acabar_todo(Estado::Rota, [&] {
      if (sin_memoria) return std::make_exception_ptr(ErrorTarea("inicio", "std::bad_alloc", texto));
      return std::make_exception_ptr(PiscinaRota(texto));
    });
  }

  bool trabajando() const { return estado == Estado::Activa || estado == Estado::Cerrando; }

  void reponer() {
    if (!trabajando()) return;
    for (auto& t : trabajadores) {
      if (t) continue;
      // A pool with a task limit starts a replacement only for waiting work; so does a closing one.
      if (cola.empty() && (estado == Estado::Cerrando || opciones.tareas_por_trabajador > 0)) continue;
      try {
        t = lanzar();
      } catch (const std::exception& e) {
        // A failed launch breaks the whole pool, because queued tasks could otherwise wait for
        // workers that do not come.
        romper(std::string("no se pudo arrancar un trabajador: ") + e.what());
        return;
      }
    }
  }

  // Gives each free worker the next live task, then writes as much as the pipes accept. The last
  // loop covers all workers, so it also sends initialiser frames and the rest of frames cut short
  // earlier.
  void despachar() {
    if (!trabajando()) return;
    for (auto& t : trabajadores) {
      if (!t || t->fase != Fase::Libre || t->fin || t->retirar) continue;
      while (!cola.empty()) {
        const unsigned long long id = cola.front();
        cola.pop_front();
        auto it = encargos.find(id);
        if (it == encargos.end() || it->second.en_curso || it->second.hecho) continue;
        Encargo& e = it->second;
        e.en_curso = true;
        t->fase = Fase::Ocupado;
        t->pedido = id;
        t->salida = marco(kTarea, e.tarea, e.carga);
        t->escritos = 0;
        // The payload now lives in the frame, so this second copy is freed.
        std::string().swap(e.carga);
        // The task's own limit wins over the pool's. The clock starts here, at dispatch, so time
        // spent in the queue does not count.
        t->limite = e.limite ? e.limite : opciones.limite_s;
        if (t->limite)
          t->vence = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(*t->limite));
        break;
      }
      if (cola.empty()) break;
    }
    for (auto& t : trabajadores)
      if (t && pendiente_de_escribir(*t)) escribir(*t);
  }

  const std::string& nombre_tarea(unsigned long long id) const {
    static const std::string nada;
    auto it = encargos.find(id);
    return it == encargos.end() ? nada : it->second.tarea;
  }

  // Rebuilds a worker's exception by letting the matching transport throw it and catching it here.
  // With no matching transport in this process, it becomes an ErrorTarea carrying the type name
  // and the text.
  std::exception_ptr error_de_marco(const Marco& m, const std::string& tarea) {
    if (m.tipo == kErrorPropio) {
      for (const auto& t : transportes()) {
        if (t.tipo != m.a) continue;
        try {
          t.relanzar(m.b);
        } catch (...) {
          return std::current_exception();
        }
      }
    }
    return std::make_exception_ptr(ErrorTarea(tarea, m.a, m.b));
  }

  void contar_tarea(Trabajador& t) {
    ++t.hechas;
    if (opciones.tareas_por_trabajador > 0 && t.hechas >= opciones.tareas_por_trabajador) t.retirar = true;
  }

  // Handles the frames a worker has sent. False when the pool broke on the way.
  bool procesar(Trabajador& t) {
    Marco m;
    for (;;) {
      const Lectura l = extraer_marco(t.leidos, m);
      if (l == Lectura::Falta) return true;
      if (l == Lectura::Malo) {
        t.fin = true;
        return true;
      }
      if (m.tipo == kListo && t.fase == Fase::Arrancando) {
        t.fase = Fase::Libre;
      } else if (m.tipo == kResultado && t.fase == Fase::Ocupado) {
        completar(t.pedido, std::move(m.b), nullptr);
        t.fase = Fase::Libre;
        t.pedido = 0;
        contar_tarea(t);
      } else if ((m.tipo == kError || m.tipo == kErrorPropio) && t.fase == Fase::Arrancando) {
        const std::string nombre = opciones.inicializador ? opciones.inicializador->nombre : "";
        romper("el inicializador «" + nombre + "» falló en el trabajador " + std::to_string(t.pid) + ": " + m.a +
                   ": " + m.b,
               m.tipo == kError && m.a == "std::bad_alloc");
        return false;
      } else if ((m.tipo == kError || m.tipo == kErrorPropio) && t.fase == Fase::Ocupado) {
        completar(t.pedido, {}, error_de_marco(m, nombre_tarea(t.pedido)));
        t.fase = Fase::Libre;
        t.pedido = 0;
        contar_tarea(t);
      } else {
        t.fin = true;  // out of protocol: treat the worker as dead
        return true;
      }
    }
  }

  // Frames, ends and deaths of every worker.
  void revisar() {
    for (auto& slot : trabajadores) {
      if (!trabajando()) return;
      if (!slot) continue;
      Trabajador& t = *slot;
      if (!procesar(t)) return;
      // Comes after procesar, so the last answer is already stored when the worker is killed. With
      // a limit of 1 task this happens after each answer.
      if (t.retirar) {  // idle, its result in: let go, a fresh worker takes the slot
        acabar(t);
        slot.reset();
        continue;
      }
      // The process can end between the last read and this check, so its pipe is drained once more
      // before the task is declared lost.
      if (!t.fin && ha_terminado(t)) {
        leer(t);  // what it wrote before it ended
        if (!procesar(t)) return;
        t.fin = true;
      }
      if (!t.fin) continue;
      acabar(t);
      // Built after acabar, once the process has been reaped and its exit code can be known, and
      // before the slot is released.
      const std::string como = "el trabajador " + std::to_string(t.pid) + " " + describir_fin(t.proceso.codigo());
      // A death while starting breaks the pool instead of refilling the slot, since replacements
      // that fail the same way would be launched without end.
      if (t.fase == Fase::Arrancando) {
        slot.reset();
        romper(como + " al arrancar (¿su programa llama a plataforma::modo_trabajador al empezar main()?)");
        return;
      }
      if (t.fase == Fase::Ocupado) {
        const std::string texto = como + " durante la tarea «" + nombre_tarea(t.pedido) + "»";
        // Only the task in progress fails; the pool stays usable and reponer can refill the slot.
        // An idle worker that dies fails nothing.
        completar(t.pedido, {}, std::make_exception_ptr(PiscinaRota(texto)));
      }
      slot.reset();
    }
  }

  // Time during which a worker is stopped does not count against its limit. About every 100 ms the
  // state is sampled, and a stopped worker's deadline moves by the time since the last sample:
  // after 120 ms, by 120 ms.
  void revisar_plazos() {
    const auto ahora = Reloj::now();
    if (ahora - ultimo_muestreo >= std::chrono::milliseconds(100)) {
      const auto pausa = ahora - ultimo_muestreo;
      for (auto& t : trabajadores)
        if (t && t->fase == Fase::Ocupado && t->limite && detenido(t->pid)) t->vence += pausa;
      ultimo_muestreo = ahora;
    }
    for (auto& slot : trabajadores) {
      if (!slot || slot->fase != Fase::Ocupado || !slot->limite || ahora < slot->vence) continue;
      acabar(*slot);
      // Only this task fails. The message is built before the slot is released, since it reads the
      // id and limit from there.
      completar(slot->pedido, {}, std::make_exception_ptr(TareaVencida(nombre_tarea(slot->pedido), *slot->limite)));
      slot.reset();
    }
  }

  // Throws Interrupcion (after ending every worker) when a request is pending for this thread.
  // True when the interruption pipe should be watched.
  bool vigilar_interrupcion() {
    if (!interrupcion_pendiente()) return true;
    try {
      comprobar_interrupcion();
    } catch (const Interrupcion& e) {
      // A copy is taken so that each unfinished task can be given its own, while the original goes
      // on to the caller.
      const Interrupcion copia = e;
      acabar_todo(Estado::Terminada, [&] { return std::make_exception_ptr(copia); });
      cv.notify_all();
      throw;
    }
    return false;  // the thread is shielded: go on without watching
  }

  // One turn of the driver: start, dispatch, write, wait up to `espera_ms` for any pipe, read,
  // handle ends and time limits. Called with `lk` held and `conduciendo` set.
  void ronda(std::unique_lock<std::mutex>& lk, int espera_ms, bool con_interrupcion) {
    const bool vigilar = con_interrupcion ? vigilar_interrupcion() : false;
    reponer();
    despachar();

    std::vector<pollfd> fds;
    std::vector<Trabajador*> de;
    int espera = espera_ms;
    const auto ahora = Reloj::now();
    for (auto& t : trabajadores) {
      if (!t) continue;
      if (t->fin) {
        // A worker already known to be finished is not polled, and the wait drops to zero so that
        // revisar deals with it in this same round.
        espera = 0;
        continue;
      }
      short ev = POLLIN;
      fds.push_back({t->proceso.fd_salida(), ev, 0});
      de.push_back(t.get());
      if (pendiente_de_escribir(*t)) {
        fds.push_back({t->proceso.fd_entrada(), POLLOUT, 0});
        de.push_back(t.get());
      }
      if (t->fase == Fase::Ocupado && t->limite) {
        // The cast cuts fractions off, so 40.3 ms left gives 40 and the added 1 makes 41; poll
        // then does not wake just short of the deadline and spin. The cap of 100 keeps stopped
        // workers sampled often enough.
        auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(t->vence - ahora).count() + 1;
        espera = std::min<long long>(espera, std::max<long long>(0, std::min<long long>(falta, 100)));
      }
    }
    fds.push_back({despertador[0], POLLIN, 0});
    // `de` runs parallel to `fds`; nullptr marks an entry that belongs to no worker.
    de.push_back(nullptr);
    if (vigilar) {
      fds.push_back({fd_interrupcion(), POLLIN, 0});
      de.push_back(nullptr);
    }

    // Other threads may queue, abandon or collect tasks during the poll. They leave `trabajadores`
    // alone while `conduciendo` is set, which keeps the pointers in `de` valid.
    lk.unlock();
    int r = ::poll(fds.data(), fds.size(), espera);
    lk.lock();
    (void)r;
    // A Ctrl-C reaches the whole group: the request comes first, not the deaths it caused.
    if (con_interrupcion) vigilar_interrupcion();

    char basura[64];
    // Emptied in full, since leftover bytes would make the next poll return at once. The pipe is
    // non-blocking, so the loop ends when it is dry.
    while (::read(despertador[0], basura, sizeof basura) > 0) {
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      Trabajador* t = de[i];
      if (!t || !fds[i].revents) continue;
      // A hang-up may arrive without POLLIN, so the test is on the events asked for: the read then
      // finds the end of file and sets `fin`.
      if (fds[i].events & POLLIN) leer(*t);
      if (fds[i].events & POLLOUT) escribir(*t);
    }
    // Answers are handled before deadlines, so a result already read wins over a limit that has
    // just passed. The dispatch that follows gives freed workers their next task without waiting
    // for another round.
    revisar();
    revisar_plazos();
    despachar();
    cv.notify_all();
  }

  void despertar() {
    if (despertador[1] >= 0) {
      char c = 1;
      // A failed write needs no handling: if the pipe is full, the bytes in it already wake the
      // driver.
      [[maybe_unused]] ssize_t r = ::write(despertador[1], &c, 1);
    }
  }

  // ---- operations

  unsigned long long enviar(const std::string& tarea, std::string carga, std::optional<double> limite) {
    // Checked before `m` is taken, because the lookup may run the provider, which is outside code.
    if (!buscar_tarea(tarea)) throw ErrorPiscina("tarea no registrada: " + tarea);
    std::unique_lock lk(m);
    if (estado == Estado::Rota) throw PiscinaRota("la piscina de trabajadores está rota: " + motivo);
    if (estado != Estado::Activa) throw PiscinaRota("la piscina de trabajadores está cerrada");
    const unsigned long long id = siguiente++;
    Encargo e;
    e.tarea = tarea;
    e.carga = std::move(carga);
    e.limite = limite;
    encargos.emplace(id, std::move(e));
    cola.push_back(id);
    if (conduciendo) {
      despertar();
    } else {
      // A round without waiting hands the task to a free worker now; otherwise it would sit in the
      // queue until someone drove the pool.
      Conduccion c(*this);
      ronda(lk, 0, false);
    }
    return id;
  }

  // Hands over a result once, driving the pool itself if no other thread is. A finished result is
  // looked for before the limit is checked, so a limit of 0 still collects one that is ready. When
  // the wait expires the task stays in place, and the call can be repeated.
  std::string obtener(unsigned long long id, std::optional<double> limite_s = std::nullopt) {
    using reloj = std::chrono::steady_clock;
    const auto fin = limite_s ? reloj::now() + std::chrono::duration_cast<reloj::duration>(
                                                    std::chrono::duration<double>(std::max(0.0, *limite_s)))
                              : reloj::time_point::max();
    std::unique_lock lk(m);
    for (;;) {
      // Looked up again on each turn, since the map may change whenever `m` is released.
      auto it = encargos.find(id);
      if (it == encargos.end()) throw ErrorPiscina("el resultado de este pedido ya se entregó");
      if (it->second.hecho) {
        std::exception_ptr error = it->second.error;
        std::string valor = std::move(it->second.valor);
        encargos.erase(it);
        if (error) std::rethrow_exception(error);
        return valor;
      }
      int espera_ms = 250;
      if (limite_s) {
        const auto ahora = reloj::now();
        if (ahora >= fin) throw EsperaVencida("la espera del resultado pasó su límite");
        // Rounded up, so 0.4 ms left waits 1 ms instead of 0, which would spin until the limit.
        const auto resto = std::chrono::ceil<std::chrono::milliseconds>(fin - ahora).count();
        espera_ms = static_cast<int>(std::min<long long>(250, resto));
      }
      if (conduciendo) {
        // The driver's notice ends this wait, and on the next turn this thread either finds its
        // result or takes over the driving.
        cv.wait_for(lk, std::chrono::milliseconds(espera_ms));
      } else {
        Conduccion c(*this);
        ronda(lk, espera_ms, true);
      }
    }
  }

  // True means that obtener will not wait: the result or error is in, or it was already delivered.
  // Unless another thread is driving, it runs one round without blocking, so repeated polling is
  // enough to make the pool advance.
  bool listo(unsigned long long id) {
    std::unique_lock lk(m);
    auto it = encargos.find(id);
    if (it == encargos.end()) return true;
    if (!it->second.hecho && !conduciendo) {
      Conduccion c(*this);
      ronda(lk, 0, false);
      it = encargos.find(id);
      return it == encargos.end() || it->second.hecho;
    }
    return it->second.hecho;
  }

  // Does not interrupt a running task: its worker finishes it, and completar discards the answer.
  void abandonar(unsigned long long id) noexcept {
    std::lock_guard lk(m);
    auto it = encargos.find(id);
    if (it == encargos.end()) return;
    if (it->second.hecho || !it->second.en_curso)
      encargos.erase(it);  // a queued id left in `cola` is skipped by despachar
    else
      it->second.abandonado = true;
  }

  // Abandoned tasks do not count, so closing does not wait for answers that nobody will collect.
  bool quedan_tareas() const {
    if (!cola.empty()) {
      for (auto id : cola)
        if (encargos.count(id)) return true;
    }
    for (auto& t : trabajadores)
      if (t && t->fase == Fase::Ocupado) {
        auto it = encargos.find(t->pedido);
        if (it != encargos.end() && !it->second.abandonado) return true;
      }
    return false;
  }

  // Closes every worker's task pipe, waits up to `gracia_s` for them to end, kills the rest.
  // With `con_interrupcion`, a pending request kills them all and throws Interrupcion.
  void apagar(std::unique_lock<std::mutex>& lk, double gracia_s, bool con_interrupcion) {
    // The workers may be in use by a driver that has released `m` to poll, so it is woken and
    // waited out before any of them is touched.
    while (conduciendo) {
      despertar();
      cv.wait(lk);
    }
    Conduccion c(*this);
    for (auto& t : trabajadores) {
      if (!t) continue;
      if (t->fase == Fase::Ocupado)
        acabar(*t);  // nobody waits for its result any more
      else if (t->proceso.vivo())
        t->proceso.cerrar_entrada();
    }
    const auto limite = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(gracia_s));
    for (;;) {
      bool quedan = false;
      for (auto& t : trabajadores)
        if (t && !ha_terminado(*t)) quedan = true;
      if (!quedan || Reloj::now() >= limite) break;
      if (con_interrupcion) vigilar_interrupcion();
      lk.unlock();
      // With a count of 0 poll ignores the entry and is just a 5 ms sleep; otherwise an
      // interruption request cuts it short.
      pollfd p{fd_interrupcion(), POLLIN, 0};
      ::poll(&p, con_interrupcion && !interrupcion_pendiente() ? 1 : 0, 5);
      lk.lock();
    }
    for (auto& t : trabajadores) {
      if (t) acabar(*t);
      t.reset();
    }
  }

  // Lets submitted tasks finish while refusing new ones. Their results stay in `encargos` and can
  // be collected after closing.
  void cerrar() {
    std::unique_lock lk(m);
    if (estado == Estado::Activa) estado = Estado::Cerrando;
    while (estado == Estado::Cerrando && quedan_tareas()) {
      if (conduciendo) {
        cv.wait(lk);
      } else {
        Conduccion c(*this);
        ronda(lk, 250, true);
      }
    }
    // Tested again because a round above may have broken the pool, in which case its workers are
    // already gone.
    if (estado == Estado::Cerrando) {
      apagar(lk, 5.0, true);
      estado = Estado::Cerrada;
    }
  }

  // Unlike cerrar, it does not wait for tasks: busy workers are killed and the idle ones get 1
  // second. Pedidos that outlive the Piscina then find an error instead of waiting for ever.
  void destruir() noexcept {
    try {
      std::unique_lock lk(m);
      if (estado == Estado::Activa || estado == Estado::Cerrando) {
        apagar(lk, 1.0, false);
        acabar_todo(Estado::Cerrada, [] {
          return std::make_exception_ptr(PiscinaRota("la piscina de trabajadores se cerró"));
        });
      }
      cv.notify_all();
    } catch (...) {
    }
  }

  // Kills without any grace period, once the current driver has let go. Unfinished tasks fail with
  // PiscinaRota, and a pool already in a final state is left as it is.
  void terminar() {
    std::unique_lock lk(m);
    while (conduciendo) {
      despertar();
      cv.wait(lk);
    }
    if (estado == Estado::Activa || estado == Estado::Cerrando)
      acabar_todo(Estado::Terminada, [] {
        return std::make_exception_ptr(PiscinaRota("la piscina de trabajadores fue terminada"));
      });
    cv.notify_all();
  }
};

// ---------------------------------------------------------------- Piscina

Piscina::Pedido::Pedido(Pedido&& o) noexcept : nucleo_(std::move(o.nucleo_)), id_(o.id_) { o.id_ = 0; }

Piscina::Pedido& Piscina::Pedido::operator=(Pedido&& o) noexcept {
  if (this != &o) {
    // The task held until now is given up before the new one is taken over, as the destructor
    // would do.
    if (nucleo_) nucleo_->abandonar(id_);
    nucleo_ = std::move(o.nucleo_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

Piscina::Pedido::~Pedido() {
  // After the result was delivered the id is no longer in the map, so this does nothing; a
  // moved-from Pedido has no core to call.
  if (nucleo_) nucleo_->abandonar(id_);
}

std::string Piscina::Pedido::obtener() {
  if (!nucleo_) throw ErrorPiscina("pedido vacío");
  return nucleo_->obtener(id_);
}

std::string Piscina::Pedido::obtener(double limite_s) {
  if (!nucleo_) throw ErrorPiscina("pedido vacío");
  return nucleo_->obtener(id_, limite_s);
}

bool Piscina::Pedido::listo() { return !nucleo_ || nucleo_->listo(id_); }

Piscina::Piscina(OpcionesPiscina opciones) : nucleo_(std::make_shared<Nucleo>(std::move(opciones))) {}

// Pedidos share ownership of the core, so it can outlive this object; the workers are therefore
// ended here and not left to its destructor.
Piscina::~Piscina() { nucleo_->destruir(); }

Piscina::Pedido Piscina::enviar(const std::string& tarea, std::string carga, std::optional<double> limite_s) {
  return Pedido(nucleo_, nucleo_->enviar(tarea, std::move(carga), limite_s));
}

// Results come in the order of `cargas`, whatever order the tasks finish in. If one fails, its
// exception leaves here and the destructors of the Pedidos abandon the others.
std::vector<std::string> Piscina::mapa(const std::string& tarea, const std::vector<std::string>& cargas) {
  std::vector<Pedido> pedidos;
  pedidos.reserve(cargas.size());
  for (const auto& c : cargas) pedidos.push_back(enviar(tarea, c));
  std::vector<std::string> resultados;
  resultados.reserve(pedidos.size());
  for (auto& p : pedidos) resultados.push_back(p.obtener());
  return resultados;
}

void Piscina::cerrar() { nucleo_->cerrar(); }

void Piscina::terminar() { nucleo_->terminar(); }

int Piscina::procesos() const noexcept { return nucleo_->opciones.procesos; }

bool Piscina::rota() const {
  std::lock_guard lk(nucleo_->m);
  return nucleo_->estado == Nucleo::Estado::Rota;
}

// A snapshot under the list's own mutex; a worker may end or be replaced right after it is taken.
std::vector<pid_t> Piscina::pids() const {
  std::lock_guard lk(nucleo_->pids.m);
  return nucleo_->pids.vivos;
}

}  // namespace plataforma
