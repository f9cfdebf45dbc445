/*
 * Answers three page commands about media files: whether paths exist, how long they last, and
 * which media files lie under dropped paths. `comandos` reads the arguments, hands the work to a
 * thread and replies through `responder`. Durations come from an ffprobe child process per path,
 * spread over at most four threads and remembered in a process-wide cache guarded by
 * `cerrojo_cache`. Long work carries a token: `cancelar` marks it in `app`, and the probing loop
 * and the folder walk poll `is_cancelled` to stop early.
 */
#include "medios/consultas.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "filas/shell.h"
#include "nucleo/lineas.h"
#include "nucleo/pagina_json.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"

extern char** environ;

namespace quelmora::medios {

namespace fs = std::filesystem;
using nlohmann::json;
using Reloj = std::chrono::steady_clock;

bool is_cancelled(Aplicacion& app, std::uint64_t token) {
  std::lock_guard l(app.cerrojo_cancelados);
  return app.fichas_canceladas.count(token) > 0;
}

// Only marks the token; running work notices at its next poll. A mark made before the work starts
// counts too.
void cancelar(Aplicacion& app, std::uint64_t token) {
  std::lock_guard l(app.cerrojo_cancelados);
  app.fichas_canceladas.insert(token);
}

// The result lines up with `rutas` by index. `stat` follows symbolic links, so a dangling link
// gives false, as does any other `stat` error. A path with a NUL is refused first, since `c_str()`
// would end at the NUL and a different path would be tested.
std::vector<bool> existen(const std::vector<std::string>& rutas) {
  std::vector<bool> r;
  r.reserve(rutas.size());
  for (const auto& p : rutas) {
    struct stat st{};
    r.push_back(p.find('\0') == std::string::npos && ::stat(p.c_str(), &st) == 0);
  }
  return r;
}

// Accepts the text only if one number fills it: "12.5" gives 12.5, while "N/A", "12.5 s" and empty
// text give null.
std::optional<double> leer_segundos(const std::string& salida) {
  if (!plataforma::utf8_valido(salida)) return std::nullopt;
  const std::string t = plataforma::recortar(salida);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // `from_chars` also parses "inf" and "nan", hence the finite check on top of the full-length
  // one.
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

namespace {

// The prober with stdin and stderr on the null device and stdout on a pipe; -1 when it cannot start.
pid_t arrancar(const std::vector<std::string>& argv, int& salida) {
  int tubo[2];
  // Close-on-exec keeps children started at the same time by other threads from inheriting this
  // pipe. The copy that `adddup2` makes on descriptor 1 does not carry the flag, so the prober
  // keeps its stdout.
  if (::pipe2(tubo, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  posix_spawn_file_actions_init(&acciones);
  posix_spawnattr_init(&atributos);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  sigset_t vacio, todas;
  sigemptyset(&vacio);
  sigfillset(&todas);
  // A blocked mask and ignored signals survive exec, so the child is given an empty mask and
  // default handling instead of whatever the calling thread had.
  posix_spawnattr_setsigmask(&atributos, &vacio);
  posix_spawnattr_setsigdefault(&atributos, &todas);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> av;
  // The pointers lead into the strings of `argv`, which must stay unchanged until the spawn
  // returns.
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  pid_t pid = -1;
  // `posix_spawn` returns the error number itself rather than setting `errno`, and looks up no
  // PATH, so `av[0]` has to be a usable path.
  const int e = ::posix_spawn(&pid, av[0], &acciones, &atributos, av.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  ::close(tubo[1]);
  if (e != 0) {
    ::close(tubo[0]);
    return -1;
  }
  // The read end now belongs to the caller, who must close it.
  salida = tubo[0];
  return pid;
}

// SIGKILL cannot be caught, so the blocking wait is expected to be short. It is repeated after
// EINTR because a child left unreaped would stay as a zombie.
void matar_y_recoger(pid_t pid) {
  ::kill(pid, SIGKILL);  // a child that has just ended is still reaped below
  int st;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
}

// What the ended child left in the pipe. Non-blocking: a grandchild holding the pipe open
// cannot keep the worker waiting.
std::optional<std::string> vaciar(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string r;
  char b[4096];
  while (true) {
    ssize_t n = ::read(fd, b, sizeof b);
    if (n > 0) {
      r.append(b, static_cast<std::size_t>(n));
      // Output beyond 1 MiB is rejected whole rather than cut.
      if (r.size() > (1u << 20)) return std::nullopt;
      continue;
    }
    // Zero is end of file. EAGAIN means the pipe is empty but someone still holds its write end;
    // what was read so far is then the answer.
    if (n == 0 || errno == EAGAIN) return r;
    if (errno != EINTR) return std::nullopt;
  }
}

// Polls one child until it ends, its time runs out or the token is cancelled. `terminado` is set
// only when the child ended by itself, even if its output held no number, and `measure_durations`
// relies on that to decide what to cache.
Sondeo sondear_uno(Aplicacion& app, const fs::path& prober, const std::string& ruta, std::uint64_t token,
                   const OpcionesSondeo& op) {
  Sondeo s;
  // A relative path, or one with a NUL, never reaches the prober: "file:" keeps a name that
  // begins with "-" or holds a protocol from being read as an option or a URL.
  if (ruta.empty() || ruta.front() != '/' || ruta.find('\0') != std::string::npos) return s;
  int salida = -1;
  const pid_t pid = arrancar({prober.string(), "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                              "file:" + ruta},
                             salida);
  if (pid < 0) return s;
  const auto limite = Reloj::now() + op.limite;
  while (true) {
    int st = 0;
    const pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w == pid) {
      if (auto t = vaciar(salida)) s.segundos = leer_segundos(*t);
      s.terminado = true;
      break;
    }
    if (w < 0 && errno == EINTR) continue;
    // Checked after `waitpid`, so a probe that has already ended still counts despite a late
    // cancel. As the loop sleeps `op.intervalo` between checks, a probe can overrun its limit by
    // about that much.
    if (w < 0 || Reloj::now() >= limite || is_cancelled(app, token)) {
      matar_y_recoger(pid);
      break;
    }
    std::this_thread::sleep_for(op.intervalo);
  }
  ::close(salida);
  return s;
}

using Clave = std::pair<std::string, unsigned __int128>;
// Guards both the pointer below and the map it leads to. The key pairs a path with its
// modification time, so a changed time misses the old entry.
std::mutex cerrojo_cache;
std::map<Clave, std::optional<double>>* cache_duraciones = nullptr;

// A modification time of 1 s and 500000000 ns gives 1500000000. The 128-bit type leaves room for
// any seconds value times a thousand million. Zero stands for a path that cannot be examined or a
// time before 1970.
unsigned __int128 hora_ns(const std::string& ruta) {
  struct stat st{};
  if (ruta.find('\0') != std::string::npos || ::stat(ruta.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1000000000u + static_cast<unsigned>(st.st_mtim.tv_nsec);
}

}  // namespace

// Probes one after another; each entry of `indices` must be a valid position in `rutas`, and is
// copied into the result so the caller can put it back in place.
std::vector<Sondeo> probe_duration(Aplicacion& app, const std::vector<std::size_t>& indices, const fs::path& prober,
                                   const std::vector<std::string>& rutas, std::uint64_t token, const OpcionesSondeo& op) {
  std::vector<Sondeo> r;
  for (std::size_t i : indices) {
    Sondeo s = sondear_uno(app, prober, rutas[i], token, op);
    s.indice = i;
    r.push_back(s);
  }
  return r;
}

// Returns one entry per path, in order, with null where no duration is known. Cached values are
// filled in first, then only the rest is probed, with the cache unlocked meanwhile.
std::vector<std::optional<double>> measure_durations(Aplicacion& app, const std::vector<std::string>& rutas,
                                                     std::uint64_t token, const OpcionesSondeo& op) {
  std::vector<std::optional<double>> r(rutas.size());
  auto base = app.base_dir ? app.base_dir() : std::nullopt;
  if (!base) return r;
  const fs::path prober = *base / "ffmpeg" / "ffprobe";
  struct stat st{};
  if (::stat(prober.c_str(), &st) != 0) return r;

  std::vector<Clave> claves;
  // Times are taken before probing, so a file modified during its probe is stored under its old
  // time and looked up afresh next time.
  for (const auto& p : rutas) claves.emplace_back(p, hora_ns(p));
  std::vector<std::size_t> pendientes;
  {
    std::lock_guard l(cerrojo_cache);
    for (std::size_t i = 0; i < claves.size(); ++i) {
      auto it = cache_duraciones ? cache_duraciones->find(claves[i]) : decltype(cache_duraciones->end()){};
      // A stored null is a hit as well: a file the prober could not measure is not probed again
      // while its time stays the same.
      if (cache_duraciones && it != cache_duraciones->end()) r[i] = it->second;
      else pendientes.push_back(i);
    }
  }
  if (pendientes.empty()) return r;
  // Rounds up to make at most four runs: 10 pending paths give runs of 3, 3, 3 and 1, and 5 give
  // 2, 2 and 1.
  const std::size_t n = pendientes.size(), c = std::max<std::size_t>(1, (n + 3) / 4);
  std::vector<std::vector<std::size_t>> tramos;
  for (std::size_t i = 0; i < n; i += c)
    tramos.emplace_back(pendientes.begin() + static_cast<long>(i), pendientes.begin() + static_cast<long>(std::min(n, i + c)));
  std::vector<std::vector<Sondeo>> resultados(tramos.size());
  std::vector<std::thread> hilos;
  try {
    for (std::size_t t = 0; t < tramos.size(); ++t)
      hilos.emplace_back([&, t] {
        try {
          // Each thread writes only its own slot of a vector that is already full size, so no lock
          // is needed.
          resultados[t] = probe_duration(app, tramos[t], prober, rutas, token, op);
        } catch (const std::exception&) {
          resultados[t].clear();  // its paths stay pending
        }
      });
  } catch (const std::system_error&) {
    // The threads already started use this function's locals, and destroying a joinable
    // `std::thread` ends the process, so they are joined before the exception leaves.
    for (auto& h : hilos) h.join();
    throw;
  }
  for (auto& h : hilos) h.join();

  std::lock_guard l(cerrojo_cache);
  if (!cache_duraciones) cache_duraciones = new std::map<Clave, std::optional<double>>();
  const bool cancelado = is_cancelled(app, token);
  for (const auto& tramo : resultados)
    for (const auto& s : tramo) {
      // A null is kept only from a probe that ran to its end under a live token.
      if (s.segundos || (s.terminado && !cancelado)) (*cache_duraciones)[claves[s.indice]] = s.segundos;
      r[s.indice] = s.segundos;
    }
  return r;
}

// Gives the lower-case extension with its dot: "/a/Foto.JPG" yields ".jpg". Names without a dot,
// or whose only dot comes first, such as ".perfil", yield an empty string. The root locale keeps
// the result independent of the user's language.
std::string clave(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  const std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  const auto punto = nombre.rfind('.');
  if (punto == std::string::npos || punto == 0) return "";
  std::string r;
  icu::UnicodeString::fromUTF8(nombre.substr(punto + 1)).toLower(icu::Locale::getRoot()).toUTF8String(r);
  return "." + r;
}

namespace {

struct DropWalk {
  Aplicacion& app;
  std::vector<std::string> files;
  std::size_t media_count = 0, photo_count = 0, visited = 0;
  const std::vector<std::string>& exts;
  const std::vector<std::string>& fotos;
  std::uint64_t token;
  const LimitesSoltado& lim;
};

bool en(const std::vector<std::string>& l, const std::string& k) { return std::find(l.begin(), l.end(), k) != l.end(); }

// False: stop the whole walk.
bool walk_dropped(DropWalk& w, const std::string& ruta) {
  ++w.visited;
  // Tested on entry, before looking at the path. With `medios` at 2, the second media file is kept
  // and the next entry of whatever kind stops the walk; if nothing follows, the walk ends
  // normally. With `pasos` at 5, the fifth entry stops it unexamined.
  if (w.photo_count >= w.lim.fotos || w.media_count >= w.lim.medios || w.visited >= w.lim.pasos ||
      is_cancelled(w.app, w.token))
    return false;
  struct stat st{};
  // `lstat` does not follow links, so symbolic links are neither files nor folders here and are
  // skipped, which also rules out link cycles. A path that cannot be read is passed over without
  // stopping the walk.
  if (ruta.find('\0') != std::string::npos || ::lstat(ruta.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(ruta.c_str());
    if (!d) return true;
    const std::string prefijo = ruta.ends_with("/") ? ruta : ruta + "/";
    bool seguir = true;
    while (seguir) {
      errno = 0;
      dirent* e = ::readdir(d);
      if (!e) break;
      const std::string nombre = e->d_name;
      // Skips ".", ".." and hidden entries. Paths dropped directly do not pass through this test.
      if (nombre.starts_with(".")) continue;
      seguir = walk_dropped(w, prefijo + nombre);
    }
    ::closedir(d);
    return seguir;
  }
  if (!S_ISREG(st.st_mode)) return true;
  const std::string k = clave(ruta);
  const bool medio = en(w.exts, k), foto = en(w.fotos, k);
  if (!medio && !foto) return true;
  // An extension present in both lists raises both counts, but the file is added once.
  w.media_count += medio;
  w.photo_count += foto;
  w.files.push_back(ruta);
  return true;
}

}  // namespace

Soltado walk_drop(Aplicacion& app, const std::vector<std::string>& rutas, const std::vector<std::string>& exts,
                  const std::vector<std::string>& fotos, std::uint64_t token, const LimitesSoltado& lim) {
  // Initialised by position, so this list must follow the field order of `DropWalk`.
  DropWalk w{app, {}, 0, 0, 0, exts, fotos, token, lim};
  Soltado s;
  for (const auto& r : rutas)
    if (!walk_dropped(w, r)) {
      // Tells a limit from a cancel: only the former sets `demasiado`. Either way the files
      // gathered so far are returned.
      s.demasiado = !is_cancelled(app, token);
      break;
    }
  s.archivos = std::move(w.files);
  return s;
}

namespace {

std::string numeros(const std::vector<std::optional<double>>& v) {
  json a = json::array();
  for (const auto& d : v) a.push_back(d ? json(*d) : json(nullptr));
  return a.dump();
}

}  // namespace

// Returns true once the command is recognised, not once it is done; the result arrives through
// `responder`. The lambdas copy their arguments because they may outlive this call, whereas `app`
// is held by reference and must outlive the threads.
bool comandos(Aplicacion& app, const std::string& comando, const json& args, Responder& responder) {
  if (comando == "existen") {
    auto rutas = arg_string_list(comando, args, "rutas");
    try {
      app.lanzar_hilo([rutas, responder] {
        try {
          json a = json::array();
          for (bool b : existen(rutas)) a.push_back(b);
          responder(Respuesta{true, a.dump()});
        } catch (const std::exception& e) {
          responder(Respuesta{false, e.what()});
        }
      });
    } catch (const std::system_error& e) {
      responder(Respuesta{false, e.what()});
    }
    return true;
  }
  if (comando == "duraciones") {
    auto rutas = arg_string_list(comando, args, "rutas");
    const auto token = arg_u64(comando, args, "token");
    // Prepared in advance as the reply for both failure paths, so this command answers with a list
    // of the right length instead of an error: three paths give "[null,null,null]".
    const std::string nulos = numeros(std::vector<std::optional<double>>(rutas.size()));
    try {
      app.lanzar_hilo([&app, rutas, token, responder, nulos] {
        try {
          responder(Respuesta{true, numeros(measure_durations(app, rutas, token))});
        } catch (const std::exception&) {
          responder(Respuesta{true, nulos});
        }
      });
    } catch (const std::system_error&) {
      responder(Respuesta{true, nulos});
    }
    return true;
  }
  if (comando == "listar_soltado") {
    auto rutas = arg_string_list(comando, args, "rutas");
    auto exts = arg_string_list(comando, args, "exts");
    auto fotos = arg_string_list(comando, args, "fotos");
    const auto token = arg_u64(comando, args, "token");
    try {
      app.lanzar_hilo([&app, rutas, exts, fotos, token, responder] {
        try {
          Soltado s = walk_drop(app, rutas, exts, fotos, token);
          responder(Respuesta{true, json_para_pagina(json({{filas::shell::kArchivos, s.archivos}, {"demasiado", s.demasiado}}))});
        } catch (const std::exception& e) {
          responder(Respuesta{false, e.what()});
        }
      });
    } catch (const std::system_error& e) {
      responder(Respuesta{false, e.what()});
    }
    return true;
  }
  return false;
}

}  // namespace quelmora::medios
