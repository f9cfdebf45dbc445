/*
 * Starts engine processes, relays their output as events and controls them through their standard
 * input. spawn_engine makes the pipes, starts the child, records it in app.trabajos and hands its
 * output to read_engine_events on a task thread, which removes the record once the child has
 * ended. motor_control and stop_jobs_on_exit write orders to the recorded inputs, and
 * app.trabajos.cerrojo guards that shared map between threads. motor_consultar is the simpler
 * path: it waits for one child and returns its lines as a JSON array, without a record.
 */
#include "nucleo/trabajos.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cctype>
#include <system_error>
#include <thread>
#include <utility>

#include "nucleo/lineas.h"

extern char** environ;

namespace quelmora {

namespace fs = std::filesystem;

std::string texto_error_so(int numero) {
  char buf[256];
  // This form of strerror_r returns the text's address, which need not be `buf`, so the result is
  // used rather than the buffer.
  const char* t = ::strerror_r(numero, buf, sizeof buf);
  return std::string(t) + " (os error " + std::to_string(numero) + ")";
}

Trabajos::~Trabajos() { vaciar(); }

// Takes ownership of `entrada`. Reusing an id closes the earlier job's input and gives the entry a
// new number, which tells the two jobs apart. The caller holds the lock.
std::uint64_t Trabajos::poner(const std::string& id, int entrada, pid_t pid) {
  auto [it, nuevo] = mapa.try_emplace(id);
  if (!nuevo && it->second.entrada >= 0) ::close(it->second.entrada);
  it->second = EntradaTrabajo{entrada, pid, ++contador};
  return it->second.numero;
}

// Suppose job 4 is replaced under the same id by job 5: when the reader of 4 finishes, its number
// no longer matches, so the entry and input of 5 stay untouched.
void Trabajos::quitar_propia(const std::string& id, std::uint64_t numero) {
  auto it = mapa.find(id);
  if (it == mapa.end() || it->second.numero != numero) return;
  if (it->second.entrada >= 0) ::close(it->second.entrada);
  mapa.erase(it);
}

void Trabajos::vaciar() {
  for (auto& [id, e] : mapa)
    if (e.entrada >= 0) ::close(e.entrada);
  mapa.clear();
}

Aplicacion::Aplicacion() {
  // A write to a job that closed its input answers EPIPE instead of ending the shell.
  ::signal(SIGPIPE, SIG_IGN);
  // Threads are detached, so nothing joins them, and what they refer to must outlive them. The
  // member can be replaced to run tasks another way.
  lanzar_hilo = [](std::function<void()> cuerpo) { std::thread(std::move(cuerpo)).detach(); };
}

bool nombre_evento_valido(const std::string& nombre) {
  if (nombre.empty()) return false;
  for (unsigned char c : nombre)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// Without a resources folder or the engine file in it, the program stays MOTOR_AUSENTE. Nothing is
// reported here; a program that cannot start shows up as an error from arrancar.
OrdenMotor engine_command(const Aplicacion& app, const std::vector<std::string>& args) {
  OrdenMotor o;
  o.programa = MOTOR_AUSENTE;
  if (app.recursos) {
    std::error_code ec;
    fs::path p = *app.recursos / "motor" / "ruvo";
    if (fs::exists(p, ec)) o.programa = p.string();
  }
  o.args = args;
  if (auto base = app.base_dir ? app.base_dir() : std::nullopt) o.entorno.emplace_back("QUELMORA_BASE", base->string());
  return o;
}

namespace {

// Closes whatever ends it still holds, so early returns leak nothing. The soltar methods hand an
// end over and leave -1, which prevents a second close.
struct Tubo {
  int leer = -1, escribir = -1;
  ~Tubo() {
    if (leer >= 0) ::close(leer);
    if (escribir >= 0) ::close(escribir);
  }
  int soltar_leer() { return std::exchange(leer, -1); }
  int soltar_escribir() { return std::exchange(escribir, -1); }
};

int abrir_tubo(Tubo& t) {
  int fds[2];
  // Close-on-exec keeps these descriptors out of other children that the shell may start at the
  // same time.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  t.leer = fds[0];
  t.escribir = fds[1];
  return 0;
}

// The environment of the child: ours, with the changes of `o` in place of any same name.
std::vector<std::string> entorno_de(const OrdenMotor& o) {
  std::vector<std::string> r;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    bool tapada = false;
    // The "=" must follow the name directly, so replacing QUELMORA_BASE does not drop a variable
    // called QUELMORA_BASE_2. The size test keeps that index in range.
    for (const auto& [k, _] : o.entorno)
      if (v.size() > k.size() && v.substr(0, k.size()) == k && v[k.size()] == '=') tapada = true;
    if (!tapada) r.emplace_back(v);
  }
  for (const auto& [k, val] : o.entorno) r.push_back(k + "=" + val);
  return r;
}

// Starts `o` with the given descriptors on 0, 1 and 2 (-1: the null device). Answers the pid or
// the errno of the failure.
struct Arranque {
  pid_t pid = -1;
  int error = 0;
};
Arranque arrancar(const OrdenMotor& o, int entrada, int salida, bool grupo) {
  std::vector<std::string> argv_s{o.programa};
  argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_s, which must stay unchanged until posix_spawn
  // returns; the environment below works the same way.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = entorno_de(o);
  std::vector<char*> env;
  for (auto& e : env_s) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t acc;
  posix_spawn_file_actions_init(&acc);
  // The copy made on descriptor 0 lacks the close-on-exec flag, so it survives in the child while
  // the original pipe ends close.
  if (entrada >= 0) posix_spawn_file_actions_adddup2(&acc, entrada, 0);
  else posix_spawn_file_actions_addopen(&acc, 0, "/dev/null", O_RDONLY, 0);
  if (salida >= 0) posix_spawn_file_actions_adddup2(&acc, salida, 1);
  else posix_spawn_file_actions_addopen(&acc, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acc, 2, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t vacio, todas;
  sigemptyset(&vacio);
  sigfillset(&todas);
  // Ignored signals and the signal mask pass to a new program. Without this reset the engine would
  // inherit the shell's ignored SIGPIPE.
  short banderas = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (grupo) {
    banderas |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child lead a new group whose id is its pid, which is what lets kill(-pid)
    // reach its own children too.
    posix_spawnattr_setpgroup(&at, 0);
  }
  posix_spawnattr_setflags(&at, banderas);
  posix_spawnattr_setsigmask(&at, &vacio);
  posix_spawnattr_setsigdefault(&at, &todas);

  Arranque r;
  // posix_spawn returns the error number instead of setting errno, and the pid is not meaningful
  // after a failure.
  r.error = ::posix_spawn(&r.pid, o.programa.c_str(), &acc, &at, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&acc);
  posix_spawnattr_destroy(&at);
  if (r.error) r.pid = -1;
  return r;
}

// Blocks until the child ends and collects it, since otherwise it would remain a zombie. The exit
// status is discarded.
void reap(pid_t pid) {
  int st;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
}

bool escribir_todo(int fd, std::string_view datos, int& error) {
  while (!datos.empty()) {
    ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    // A pipe may accept only part of the data, so the rest is offered again.
    datos.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> spawn_engine(Aplicacion& app, const std::string& id, const std::vector<std::string>& args,
                                        const std::optional<std::string>& potencia) {
  if (auto e = app.check_base(true)) return *e;
  if (app.al_ordenar) app.al_ordenar(args);
  OrdenMotor o = engine_command(app, args);
  // Only these two values are passed on; with any other, the variable is left as the shell's own
  // environment has it.
  if (potencia && (*potencia == "liviana" || *potencia == "equilibrada"))
    o.entorno.emplace_back("QUELMORA_POTENCIA", *potencia);

  Tubo in, out;
  if (int e = abrir_tubo(in)) return texto_error_so(e);
  if (int e = abrir_tubo(out)) return texto_error_so(e);
  // After the start the shell closes its copies of the child's ends. If it kept the output's write
  // end, the reader would never see end of file.
  Arranque a = arrancar(o, in.leer, out.escribir, true);
  if (a.error) return texto_error_so(a.error);
  ::close(in.soltar_leer());
  ::close(out.soltar_escribir());

  const int salida = out.soltar_leer();
  std::uint64_t numero;
  {
    // The entry has to exist before the reader starts: a child that ends at once would otherwise
    // be removed first and recorded afterwards, leaving a stale job.
    std::lock_guard l(app.trabajos.cerrojo);
    numero = app.trabajos.poner(id, in.soltar_escribir(), a.pid);
  }
  try {
    // From here the reader owns `salida` and the duty to reap the child; the input end already
    // belongs to the map entry.
    app.lanzar_hilo([&app, id, pid = a.pid, salida, numero] { read_engine_events(app, id, pid, salida, numero); });
  } catch (const std::system_error& e) {
    // Nobody would read this job: stop its group, reap it and leave no entry behind.
    ::kill(-a.pid, SIGKILL);
    ::close(salida);
    // This wait has to follow the kill, as it blocks until the child is gone.
    reap(a.pid);
    std::lock_guard l(app.trabajos.cerrojo);
    app.trabajos.quitar_propia(id, numero);
    return texto_error_so(e.code().value());
  }
  return std::nullopt;
}

void read_engine_events(Aplicacion& app, const std::string& id, pid_t pid, int salida, std::uint64_t numero) {
  const std::string evento = "motor:" + id;
  // With an unusable event name the output is still read to its end, so the child does not stall
  // on a full pipe; only the events are withheld.
  const bool emitible = nombre_evento_valido(evento);
  bool fin_visto = false;
  Cortador cortador([&](std::string_view linea) {
    auto v = valor_de_linea(utf8_con_reemplazo(linea));
    if (!v) return;
    if (v->es_fin) fin_visto = true;
    if (emitible) app.anfitrion->emitir(evento, v->texto);
  });
  char buf[8192];
  while (true) {
    ssize_t n = ::read(salida, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    cortador.dar(std::string_view(buf, static_cast<size_t>(n)));
  }
  cortador.terminar();
  ::close(salida);
  reap(pid);
  // A child that ended without its own closing message gets one here, so the page still learns
  // that the job is over. It is sent before the entry goes, and the exit wait watches those
  // entries.
  if (!fin_visto && emitible) app.anfitrion->emitir(evento, FIN_INTERRUMPIDO);
  std::lock_guard l(app.trabajos.cerrojo);
  app.trabajos.quitar_propia(id, numero);
}

Consulta motor_consultar(Aplicacion& app, const std::vector<std::string>& args) {
  Consulta r;
  if (auto e = app.check_base(false)) {
    r.error = *e;
    return r;
  }
  if (app.al_ordenar) app.al_ordenar(args);
  OrdenMotor o = engine_command(app, args);
  Tubo out;
  if (int e = abrir_tubo(out)) {
    r.error = texto_error_so(e);
    return r;
  }
  // The child reads from the null device and stays in the shell's process group. Having no entry
  // in the map, it cannot be reached by motor_control or by the exit wait.
  Arranque a = arrancar(o, -1, out.escribir, false);
  if (a.error) {
    r.error = texto_error_so(a.error);
    return r;
  }
  ::close(out.soltar_escribir());
  std::string todo;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(out.leer, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    todo.append(buf, static_cast<size_t>(n));
  }
  reap(a.pid);
  std::string lista = "[";
  bool primero = true;
  Cortador cortador([&](std::string_view linea) {
    auto v = valor_de_linea(linea);
    if (!v) return;
    if (!primero) lista += ", ";
    primero = false;
    lista += v->texto;
  });
  // Decoding after everything has been read keeps a character split between two reads intact.
  // Lines that are not JSON are dropped: the lines {"a":1}, x and 2 give [{"a":1}, 2], and no
  // output gives [].
  cortador.dar(utf8_con_reemplazo(todo));
  cortador.terminar();
  lista += "]";
  r.lista = std::move(lista);
  return r;
}

std::optional<std::string> motor_control(Aplicacion& app, const std::string& id, const std::string& orden) {
  if (orden != "pausar" && orden != "cancelar") return "orden desconocida: " + orden;
  // The lock is held through the write so that the reader cannot close this descriptor meanwhile,
  // which could let its number be reused for something else.
  std::lock_guard l(app.trabajos.cerrojo);
  auto it = app.trabajos.mapa.find(id);
  if (it == app.trabajos.mapa.end()) return std::string("no hay un trabajo con ese id");
  int error = 0;
  if (!escribir_todo(it->second.entrada, orden + "\n", error)) return texto_error_so(error);
  return std::nullopt;
}

// True means no job is recorded and the caller may exit now. False means the jobs were asked to
// pause and the exit will come later, through anfitrion->salir.
bool stop_jobs_on_exit(Aplicacion& app) {
  {
    std::lock_guard l(app.trabajos.cerrojo);
    if (app.trabajos.mapa.empty()) return true;
    for (auto& [id, e] : app.trabajos.mapa) {
      int error = 0;
      // A failed write is ignored, as a job that has already ended is removed by its own reader.
      escribir_todo(e.entrada, "pausar\n", error);
    }
  }
  app.lanzar_hilo([&app] { exit_when_jobs_end(app); });
  return false;
}

void exit_when_jobs_end(Aplicacion& app) {
  const auto inicio = std::chrono::steady_clock::now();
  while (true) {
    {
      // The lock covers only the test and is free during the sleep, so readers can remove their
      // entries.
      std::lock_guard l(app.trabajos.cerrojo);
      if (app.trabajos.mapa.empty()) break;
    }
    // A steady clock keeps the limit right when the system time changes. Once it passes, the
    // remaining jobs only have their inputs closed; they are not killed here.
    if (std::chrono::steady_clock::now() - inicio >= app.espera_salida) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  {
    std::lock_guard l(app.trabajos.cerrojo);
    app.trabajos.vaciar();
  }
  app.anfitrion->salir(0);
}

}  // namespace quelmora
