// One meaning of SIGTERM for every music program: it ends with 128 + SIGTERM and leaves no process
// of its group, also while it is blocked opening a FIFO in place of the file it reads (a wait
// that never looks at the stop), within the programs' grace period.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/programa.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

struct Caso {
  const char* programa;
  std::function<std::vector<std::string>(const fs::path& d)> argumentos;  // the FIFO is made first
  const char* fifo;                                                       // under d
};

bool grupo_vivo(pid_t grupo) {
  for (int i = 0; i < 200; ++i) {
    if (::kill(-grupo, 0) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(Parada, CadaProgramaDeMusicaTerminaPorSigtermAunTrabadoEnUnFifo) {
  const std::vector<Caso> casos = {
      {"grunelo", [](const fs::path& d) { return std::vector<std::string>{GRUNELO_PROGRAMA, "--local", (d / "datos").string(), (d / "mia.mp3").string()}; }, "mia.mp3"},
      {"brelondo", [](const fs::path& d) { return std::vector<std::string>{BRELONDO_PROGRAMA, (d / "mia.wav").string()}; }, "mia.wav"},
      {"gabrisol", [](const fs::path& d) { return std::vector<std::string>{GABRISOL_PROGRAMA, (d / "datos").string()}; }, "datos/music_brief.json"},
      {"olmedrin", [](const fs::path& d) { return std::vector<std::string>{OLMEDRIN_PROGRAMA, "applied", (d / "datos").string()}; }, "datos/music_brief.json"},
      {"quistora", [](const fs::path& d) { return std::vector<std::string>{QUISTORA_PROGRAMA, (d / "story_plan.json").string()}; }, "story_plan.json"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.programa);
    prueba::Carpeta d;
    fs::create_directories(d / "datos");
    ASSERT_EQ(::mkfifo((d / c.fifo).c_str(), 0600), 0);
    plataforma::OpcionesProceso o;
    o.descartar = true;
    o.nuevo_grupo = true;
    o.entorno = {{"XDG_DATA_HOME", (d / "xdg").string()}};
    auto p = plataforma::Proceso::lanzar(c.argumentos(d.ruta()), o);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A reader that refuses a FIFO ends on its own: with its failure, or with a notice where the
    // file is optional (the taste log's "applied" record).
    if (p.esperar(0.0)) continue;
    const auto t0 = std::chrono::steady_clock::now();
    p.senal(SIGTERM);
    const auto codigo = p.esperar(herramientas::GRACIA_INTERRUPCION_S + 10);
    ASSERT_TRUE(codigo.has_value()) << "SIGTERM ignored";
    EXPECT_EQ(*codigo, 128 + SIGTERM);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
              herramientas::GRACIA_INTERRUPCION_S + 2);
    EXPECT_FALSE(grupo_vivo(p.pid()));
  }
}

}  // namespace
