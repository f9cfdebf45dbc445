// An engine command run as the application starts it, in a process group of its own, in an
// address space of `tope` bytes (prlimit --as, as `ulimit -v` sets it) or unbounded, with the
// environment changes given, in a working folder of its own where a core file would fall; and
// what the run left once it ended or its time ran out. Several runs go at once.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/json.h"
#include "motor_prueba.h"

namespace prueba_motor {

struct Acotada {
  std::string nombre;         // for the traces: command and bound
  std::optional<Json> fin;    // none when the time ran out (the group was then killed)
  std::vector<Json> eventos;
  int estado = 0;             // exit status; -N when signal N ended it
  std::vector<pid_t> restos;  // processes of its group still there after its end
  std::vector<fs::path> cores;
  std::string error;          // its standard error

  std::vector<Json> de_tipo(const std::string& tipo) const {
    std::vector<Json> r;
    for (const auto& e : eventos)
      if (e["tipo"] == tipo) r.push_back(e);
    return r;
  }
  bool ok() const { return fin && (*fin)["estado"] == "ok"; }
};

struct Pedido {
  std::vector<std::string> comando;  // the command word and its options
  std::optional<std::uint64_t> tope;
  fs::path carpeta;  // the run's working folder (made when missing)
  std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {};
};

// The runs of `pedidos`, all started at once, each given `plazo` from the start to end.
inline std::vector<Acotada> correr_acotados_una_vez(const std::vector<Pedido>& pedidos, std::chrono::seconds plazo) {
  std::vector<std::unique_ptr<Motor>> motores;
  for (const auto& p : pedidos) {
    fs::create_directories(p.carpeta);
    std::vector<std::string> args = {"/usr/bin/prlimit", "--core=unlimited"};
    if (p.tope) args.push_back("--as=" + std::to_string(*p.tope));
    args.insert(args.end(), {"--", "/usr/bin/env", "-C", p.carpeta.string(), programa()});
    args.insert(args.end(), p.comando.begin(), p.comando.end());
    // setsid: the engine leads a group of its own (setsid, prlimit and env keep its pid).
    motores.push_back(std::make_unique<Motor>(args, p.entorno, "/usr/bin/setsid"));
  }
  const auto hasta = std::chrono::steady_clock::now() + plazo;
  std::vector<Acotada> r;
  for (std::size_t i = 0; i < pedidos.size(); ++i) {
    Motor& m = *motores[i];
    Acotada a;
    a.nombre = pedidos[i].comando.front() + (pedidos[i].tope ? " en " + std::to_string(*pedidos[i].tope) + " B" : "");
    while (!a.fin && std::chrono::steady_clock::now() < hasta) {
      const auto antes = std::chrono::steady_clock::now();
      a.fin = m.esperar("fin");
      // Back at once without it: the output ended, no `fin` is coming.
      if (!a.fin && std::chrono::steady_clock::now() - antes < std::chrono::seconds(25)) break;
    }
    if (!a.fin) ::kill(-m.pid(), SIGKILL);
    a.estado = m.terminar();
    a.eventos = m.eventos();
    a.error = m.error();
    a.restos = grupo_vacio(m.pid());
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pedidos[i].carpeta, ec))
      if (e.path().filename().string().starts_with("core")) a.cores.push_back(e.path());
    r.push_back(std::move(a));
  }
  return r;
}

// The program never loaded: its file or one of its libraries was missing or half written (being
// linked again by a build in the same tree), before any line of the engine.
inline bool no_cargo(const Acotada& a) {
  return a.estado == 127 && a.eventos.empty() &&
         (a.error.find("error while loading shared libraries") != std::string::npos ||
          a.error.find("No such file or directory") != std::string::npos);
}

// The runs of `pedidos`, all started at once, each given `plazo` from the start to end; a run
// whose program never loaded is run again (a few times, a moment apart), the others are kept.
inline std::vector<Acotada> correr_acotados(const std::vector<Pedido>& pedidos,
                                            std::chrono::seconds plazo = std::chrono::seconds(120)) {
  std::vector<Acotada> r = correr_acotados_una_vez(pedidos, plazo);
  for (int vez = 0; vez < 5; ++vez) {
    std::vector<std::size_t> otra;
    for (std::size_t i = 0; i < r.size(); ++i)
      if (no_cargo(r[i])) otra.push_back(i);
    if (otra.empty()) break;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<Pedido> de_nuevo;
    for (const std::size_t i : otra) de_nuevo.push_back(pedidos[i]);
    auto nuevas = correr_acotados_una_vez(de_nuevo, plazo);
    for (std::size_t k = 0; k < otra.size(); ++k) r[otra[k]] = std::move(nuevas[k]);
  }
  return r;
}

// The run ended by itself in time, "ok" with its one result, no error and exit 0, or with the
// catalogue's memory error and its `fin`, exit 1; nothing of its group is left and no core file.
// Whether it ended "ok".
inline bool termino_ok_o_sin_memoria(const Acotada& a) {
  SCOPED_TRACE(a.nombre);
  EXPECT_TRUE(a.fin) << "sin fin a tiempo\n" << a.error;
  EXPECT_EQ(a.restos, std::vector<pid_t>{});
  EXPECT_EQ(a.cores, std::vector<fs::path>{});
  if (!a.fin) return false;
  const auto errores = a.de_tipo("error");
  if (a.ok()) {
    EXPECT_TRUE(errores.empty());
    EXPECT_EQ(a.estado, 0) << a.error;
    EXPECT_EQ(a.de_tipo("resultado").size(), 1u);
    return true;
  }
  EXPECT_EQ((*a.fin)["estado"], "error");
  EXPECT_EQ(errores.size(), 1u) << a.error;
  if (!errores.empty()) {
    EXPECT_EQ(errores[0]["codigo"], "sin_memoria") << errores[0].dump() << "\n" << a.error;
  }
  EXPECT_EQ(a.estado, 1) << a.error;
  return false;
}

}  // namespace prueba_motor
