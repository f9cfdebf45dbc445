// A command of the engine run through the real program in a bounded address space (`prlimit
// --as`, as `ulimit -v` sets it), leading a group of its own in a folder of its own (where a core
// file would land), and a table of such runs: bounds by runs, several at a time. Each run must end
// by itself within its limit, "ok" or with the memory error and its `fin`, leave nothing of its
// group behind and no core file; what "ok" must have made is the caller's to check.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/json.h"
#include "ruvo/tests/motor_prueba.h"

namespace prueba_motor {

// Runs `comando` with `args` in an address space of `mb` MB (10^6 bytes), checking its end as
// said above (its failures reported under `traza`); whether it ended "ok" (exit 0, one result,
// no error).
inline bool correr_acotado(const std::string& comando, const std::vector<std::string>& args, long mb,
                                 const std::string& traza, std::chrono::seconds limite = std::chrono::seconds(120)) {
  namespace fs = std::filesystem;
  using herramientas::Json;
  SCOPED_TRACE(traza);
  bool ok = false;
  const Carpeta cwd;
  // setsid: the engine leads a group of its own (env and prlimit keep its pid); a core file, its
  // size unbounded, would be left in the folder env moves to.
  std::vector<std::string> linea = {"/usr/bin/env", "-C", cwd.ruta().string(), "/usr/bin/prlimit", "--core=unlimited",
                                    "--as=" + std::to_string(static_cast<std::uint64_t>(mb) * 1000000), "--",
                                    programa(), comando};
  linea.insert(linea.end(), args.begin(), args.end());
  Motor m(linea, {}, "/usr/bin/setsid");
  std::optional<Json> fin;
  const auto hasta = std::chrono::steady_clock::now() + limite;
  while (!fin && !m.cerrada() && std::chrono::steady_clock::now() < hasta) fin = m.esperar("fin");
  if (!fin) ::kill(-m.pid(), SIGKILL);
  const int estado = m.terminar();
  EXPECT_TRUE(fin) << "sin fin en " << limite.count() << " s\n" << m.error();
  const auto errores = m.de_tipo("error");
  if (fin && (*fin)["estado"] == "ok") {
    EXPECT_TRUE(errores.empty());
    EXPECT_EQ(estado, 0) << m.error();
    EXPECT_EQ(m.de_tipo("resultado").size(), 1u);
    ok = errores.empty() && estado == 0;
  } else if (fin) {
    EXPECT_EQ((*fin)["estado"], "error");
    EXPECT_EQ(errores.size(), 1u) << m.error();
    if (!errores.empty()) EXPECT_EQ(errores[0]["codigo"], "sin_memoria") << errores[0].dump() << "\n" << m.error();
    EXPECT_EQ(estado, 1) << m.error();
  }
  EXPECT_EQ(grupo_vacio(m.pid()), std::vector<pid_t>{});
  std::vector<std::string> cores;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cwd.ruta(), ec))
    if (e.path().filename().string().rfind("core", 0) == 0) cores.push_back(e.path().filename().string());
  EXPECT_EQ(cores, std::vector<std::string>{});
  return ok;
}

// Calls `caso(mb, vez)` for every bound of `mbs` `veces` times, `a_la_vez` calls at a time (the
// failures of a bound depend on timing: several runs of each, side by side, cost the time of few).
inline void tabla_de_topes(const std::vector<long>& mbs, int veces, int a_la_vez,
                           const std::function<void(long mb, int vez)>& caso) {
  std::vector<std::pair<long, int>> casos;
  for (int vez = 0; vez < veces; ++vez)
    for (const long mb : mbs) casos.emplace_back(mb, vez);
  std::atomic<std::size_t> siguiente{0};
  std::vector<std::thread> hilos;
  for (int h = 0; h < a_la_vez; ++h)
    hilos.emplace_back([&] {
      for (std::size_t i; (i = siguiente++) < casos.size();) {
        try {
          caso(casos[i].first, casos[i].second);
        } catch (const std::exception& e) {
          ADD_FAILURE() << casos[i].first << " MB, vez " << casos[i].second << ": " << e.what();
        }
      }
    });
  for (auto& h : hilos) h.join();
}

}  // namespace prueba_motor
