// Test harness for engine processes: the program run as the application runs it (stdin, stdout
// and stderr on pipes), its event lines, its process group, and throw-away project folders.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/programa.h"

namespace prueba_motor {

namespace fs = std::filesystem;
using herramientas::Json;
using namespace std::chrono_literals;

using prueba::programa;

class Motor {
 public:
  explicit Motor(std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {},
                 std::string binario = programa()) {
    args.insert(args.begin(), binario);
    plataforma::OpcionesProceso o;
    o.capturar_salida = true;
    o.capturar_error = true;
    o.con_entrada = true;
    o.entorno = std::move(entorno);
    p_ = plataforma::Proceso::lanzar(args, o);
  }

  pid_t pid() const { return p_.pid(); }

  // Reads stdout until a line of type `tipo` arrives (nullopt at the end of the output or after 30 s).
  std::optional<Json> esperar(const std::string& tipo) {
    const auto hasta = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < hasta) {
      for (; leidas_ < lineas_.size(); ++leidas_) {
        Json e = herramientas::cargar(lineas_[leidas_]);
        if (e["tipo"] == tipo) {
          ++leidas_;
          return e;
        }
      }
      if (!leer(100)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Reads until standard error holds `texto` (false after 30 s or at the end).
  bool esperar_error(const std::string& texto) {
    const auto hasta = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < hasta) {
      if (error_.find(texto) != std::string::npos) return true;
      if (!leer(100)) return error_.find(texto) != std::string::npos;
    }
    return false;
  }

  // Reads until `visto` holds for standard error so far (false after `plazo` or at the end).
  template <class Pred>
  bool esperar_error_hasta(Pred visto, std::chrono::seconds plazo = 30s) {
    const auto hasta = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < hasta) {
      if (visto(error_)) return true;
      if (!leer(100)) return visto(error_);
    }
    return false;
  }

  // Reads until standard output holds `texto`, raw (false after 30 s or at the end).
  bool esperar_salida(const std::string& texto) {
    const auto hasta = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < hasta) {
      if (crudo_.find(texto) != std::string::npos) return true;
      if (!leer(100)) return crudo_.find(texto) != std::string::npos;
    }
    return false;
  }

  void escribir(const std::string& texto) {
    ASSERT_EQ(::write(p_.fd_entrada(), texto.data(), texto.size()), static_cast<ssize_t>(texto.size()));
  }
  void senal(int s) { p_.senal(s); }
  // Waits until the engine handles `s` itself (its handler shows in /proc/<pid>/status).
  bool atiende(int s) {
    const auto hasta = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < hasta) {
      std::ifstream in("/proc/" + std::to_string(p_.pid()) + "/status");
      std::string linea;
      while (std::getline(in, linea)) {
        if (linea.rfind("SigCgt:", 0) == 0 && (std::stoull(linea.substr(7), nullptr, 16) >> (s - 1) & 1)) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // The reader goes away: the pipe's read end is closed (its descriptor now names /dev/null, so
  // the process object closing it later closes nothing else).
  void cerrar_salida() {
    const int nulo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nulo, 0);
    ASSERT_GE(::dup2(nulo, p_.fd_salida()), 0);
    ::close(nulo);
    cerrada_ = true;
  }

  // Waits for the end, reading the rest of stdout and stderr; the exit status (-N: killed by N).
  int terminar() {
    while (!cerrada_ && leer(100)) {
    }
    drenar_error();
    auto c = p_.esperar(60.0);
    return c ? *c : -1000;
  }

  std::vector<Json> eventos() const {
    std::vector<Json> r;
    for (const auto& l : lineas_) r.push_back(herramientas::cargar(l));
    return r;
  }
  std::vector<Json> de_tipo(const std::string& tipo) const {
    std::vector<Json> r;
    for (const auto& e : eventos())
      if (e["tipo"] == tipo) r.push_back(e);
    return r;
  }
  const std::string& crudo() const { return crudo_; }
  const std::string& error() const { return error_; }

 private:
  bool leer(int ms) {
    pollfd f[2] = {{p_.fd_salida(), POLLIN, 0}, {p_.fd_error(), POLLIN, 0}};
    if (::poll(f, 2, ms) <= 0) return true;
    if (f[1].revents) drenar_error();
    if (!f[0].revents) return true;
    char buf[65536];
    ssize_t n = ::read(p_.fd_salida(), buf, sizeof buf);
    if (n <= 0) return false;
    crudo_.append(buf, static_cast<size_t>(n));
    pendiente_.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pendiente_.find('\n')) != std::string::npos) {
      lineas_.push_back(pendiente_.substr(0, nl));
      pendiente_.erase(0, nl + 1);
    }
    return true;
  }
  void drenar_error() {
    pollfd f{p_.fd_error(), POLLIN, 0};
    char buf[65536];
    while (::poll(&f, 1, 0) > 0) {
      ssize_t n = ::read(p_.fd_error(), buf, sizeof buf);
      if (n <= 0) break;
      error_.append(buf, static_cast<size_t>(n));
    }
  }

  plataforma::Proceso p_;
  std::string crudo_, pendiente_, error_;
  std::vector<std::string> lineas_;
  size_t leidas_ = 0;
  bool cerrada_ = false;
};

// One engine command run to its end: its status and its events.
struct Corrida {
  int codigo;
  std::vector<Json> eventos;
  std::string error;
  Json resultado() const {
    for (const auto& e : eventos)
      if (e["tipo"] == "resultado") return e;
    return nullptr;
  }
  std::vector<Json> de_tipo(const std::string& tipo) const {
    std::vector<Json> r;
    for (const auto& e : eventos)
      if (e["tipo"] == tipo) r.push_back(e);
    return r;
  }
};

// The run's notices of code `codigo`, in order.
inline std::vector<Json> avisos(const Corrida& c, const std::string& codigo) {
  std::vector<Json> r;
  for (const auto& e : c.eventos)
    if (e["tipo"] == "aviso" && e["codigo"] == codigo) r.push_back(e);
  return r;
}

inline Corrida correr(std::vector<std::string> args, std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {},
                      std::string binario = programa()) {
  Motor m(std::move(args), std::move(entorno), std::move(binario));
  const int c = m.terminar();
  return {c, m.eventos(), m.error()};
}

// Live (not zombie) processes of process group `grupo`.
inline std::vector<pid_t> del_grupo(pid_t grupo) {
  std::vector<pid_t> r;
  DIR* d = ::opendir("/proc");
  if (!d) return r;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is read (the read then fails with ESRCH): it is no longer live.
    const int fd = ::open(("/proc/" + n + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[1024];
    const ssize_t leidos = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (leidos <= 0) continue;
    const std::string s(buf, static_cast<size_t>(leidos));
    const auto cierre = s.rfind(')');
    if (cierre == std::string::npos) continue;
    std::istringstream campos(s.substr(cierre + 2));
    char estado = 0;
    long ppid = 0, pgrp = 0;
    campos >> estado >> ppid >> pgrp;
    if (pgrp == grupo && estado != 'Z' && estado != 'X') r.push_back(static_cast<pid_t>(std::stol(n)));
  }
  ::closedir(d);
  return r;
}

// Waits (up to 10 s) until the group has no live process.
inline std::vector<pid_t> grupo_vacio(pid_t grupo) {
  const auto hasta = std::chrono::steady_clock::now() + 10s;
  auto vivos = del_grupo(grupo);
  while (!vivos.empty() && std::chrono::steady_clock::now() < hasta) {
    std::this_thread::sleep_for(50ms);
    vivos = del_grupo(grupo);
  }
  return vivos;
}

inline std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void escribir(const fs::path& p, const std::string& texto) {
  std::ofstream out(p, std::ios::binary);
  out << texto;
}

// Relative path -> bytes of every regular file under `d` but the technical logs (registros/).
inline std::map<std::string, std::string> bytes_de(const fs::path& d) {
  std::map<std::string, std::string> r;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(d, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), d).string();
    if (rel.find("registros") != std::string::npos || !it->is_regular_file()) continue;
    r[rel] = leer(it->path());
  }
  return r;
}

// A temporary folder removed at the end of the test.
class Carpeta {
 public:
  Carpeta() {
    ruta_ = ::prueba::carpeta("ruvo-prueba");
  }
  ~Carpeta() {
    std::error_code ec;
    fs::remove_all(ruta_, ec);
  }
  const fs::path& ruta() const { return ruta_; }
  fs::path operator/(const std::string& n) const { return ruta_ / n; }

 private:
  fs::path ruta_;
};

// Does a bind mount in a mount namespace of one's own work here (asked once)?
inline bool hay_montajes_propios() {
  static const bool si = [] {
    const Carpeta c;
    plataforma::OpcionesProceso o;
    o.descartar = true;
    o.limite_s = 30;
    return plataforma::ejecutar({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", "mount --bind \"$0\" \"$0\"", c.ruta().string()}, o)
               .codigo == 0;
  }();
  return si;
}

// Files of registros/ whose name ends with `sufijo`.
inline std::vector<fs::path> registros(const fs::path& proyecto, const std::string& sufijo) {
  std::vector<fs::path> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(proyecto / "registros", ec))
    if (e.path().filename().string().ends_with(sufijo)) r.push_back(e.path());
  std::sort(r.begin(), r.end());
  return r;
}

// The plan without its creation time, with the project folder named alike.
inline std::string plan_sin_fecha(const fs::path& proyecto) {
  herramientas::Json p = herramientas::cargar(leer(proyecto / "edit_plan.json"));
  if (p.contains("metadata") && p["metadata"].is_object()) p["metadata"].erase("created_at");
  std::string t = p.dump();
  for (size_t i = t.find(proyecto.string()); i != std::string::npos; i = t.find(proyecto.string(), i))
    t.replace(i, proyecto.string().size(), "<proyecto>");
  return t;
}

// Tiny scripted Whisper weights installed as model "base" under `base` (its scripted decoder
// ends every window after one word, so transcribing costs the loading, not the decoding).
inline void instalar_pesos_chicos(const fs::path& base) {
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.entorno = {{"OMP_NUM_THREADS", "1"}};
  const auto hecho = plataforma::ejecutar({"/usr/bin/python3", RUVO_SOURCE_DIR "/engine/media/transcriptor/tests/hacer_modelo.py",
                                           (base / "modelos" / "whisper-base").string(), "--guion"},
                                          o);
  ASSERT_EQ(hecho.codigo, 0) << hecho.error;
}

// A camera clip of `duracion` seconds with a tone, recorded at `creacion`, as
// <carpeta>/<camara>/<nombre> (CamA/C0001.MP4 unless told).
inline fs::path clip_de_camara(const fs::path& carpeta, double duracion, const std::string& camara = "CamA",
                               const std::string& nombre = "C0001.MP4",
                               const std::string& creacion = "2024-05-01T10:00:00.000000Z") {
  fs::create_directories(carpeta / camara);
  medios_prueba::Video v;
  v.duracion = duracion;
  v.ancho = 320;
  v.alto = 240;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  v.creacion = creacion;
  const fs::path clip = carpeta / camara / nombre;
  fs::copy_file(medios_prueba::video(v), clip);
  return clip;
}

}  // namespace prueba_motor
