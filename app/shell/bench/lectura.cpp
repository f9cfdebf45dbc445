// Relaying a job's output: read_engine_events over 50,000 lines recorded from a real analysis,
// against `cat` of the same file through a pipe into a bare reader, in the same run.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "media/generador.h"
#include "nucleo/trabajos.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

struct Contador : quelmora::Anfitrion {
  std::atomic<long> n{0};
  bool emitir(const std::string&, const std::string&) override {
    ++n;
    return true;
  }
  void salir(int) override {}
};

double cat_por_tubo(const fs::path& archivo) {
  int t[2];
  if (::pipe(t) != 0) return -1;
  // Started before the fork, so launching `cat` counts here just as launching the engine counts in
  // the relay's time.
  const auto inicio = Reloj::now();
  pid_t p = ::fork();
  if (p == 0) {
    ::dup2(t[1], 1);
    ::close(t[0]);
    ::close(t[1]);
    ::execlp("cat", "cat", archivo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(t[1]);
  char buf[8192];
  long lineas = 0;
  // Ends at end of file, which comes only once every write end is closed; that is why the parent
  // closes its own copy first.
  for (ssize_t n; (n = ::read(t[0], buf, sizeof buf)) > 0;)
    for (ssize_t i = 0; i < n; ++i) lineas += buf[i] == '\n';
  ::close(t[0]);
  int st;
  ::waitpid(p, &st, 0);
  return std::chrono::duration<double>(Reloj::now() - inicio).count();
}

}  // namespace

int main() {
  prueba::Carpeta c("quelmora-bench");
  Contador contador;
  quelmora::Aplicacion app;
  app.anfitrion = &contador;
  fs::create_directories(c / "Resources" / "motor");
  fs::create_symlink(RUVO_BINARY_DIR "/bin/ruvo", c / "Resources" / "motor" / "ruvo");
  app.recursos = c / "Resources";

  // Lines of a real analysis of a short generated video.
  medios_prueba::Video v;
  v.duracion = 2.0;
  fs::create_directories(c / "CamA");
  fs::copy_file(medios_prueba::video(v), c / "CamA" / "C0001.mp4");
  const std::string p = (c / "p").string();
  quelmora::motor_consultar(app, {"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c / "CamA").string(),
                                  "--sin-transcribir", "--sin-discursos"});
  auto a = quelmora::motor_consultar(app, {"analizar", "--proyecto", p});
  if (!a.lista) return 1;
  std::vector<std::string> grabadas;
  // dump() without indentation escapes newlines inside strings, so each event stays exactly one
  // line.
  for (const auto& e : nlohmann::json::parse(*a.lista)) grabadas.push_back(e.dump());
  const fs::path archivo = c / "lineas.jsonl";
  {
    std::ofstream f(archivo);
    for (int i = 0; i < 50000; ++i) f << grabadas[static_cast<size_t>(i) % grabadas.size()] << "\n";
  }
  // The engine stand-in prints the recording.
  fs::path otro = c / "Cat";
  fs::create_directories(otro / "motor");
  // The script ignores its arguments, and `exec` makes `cat` take over the shell's process. The
  // temporary stream closes at the end of this statement, so the script is complete before it is
  // run.
  std::ofstream(otro / "motor" / "ruvo") << "#!/bin/sh\nexec cat '" << archivo.string() << "'\n";
  fs::permissions(otro / "motor" / "ruvo", fs::perms::owner_all);
  // Only after the real analysis above: from here on, engine starts find the script.
  app.recursos = otro;

  double mejor_rel = 1e9, mejor_cat = 1e9;
  // Both sides run in each round, and the fastest of five is kept to shed noise from other load.
  for (int vuelta = 0; vuelta < 5; ++vuelta) {
    mejor_cat = std::min(mejor_cat, cat_por_tubo(archivo));
    contador.n = 0;
    const auto inicio = Reloj::now();
    if (quelmora::spawn_engine(app, "b", {}, std::nullopt)) return 1;
    // The job's entry leaving the table marks the end of the relay. The lock is released before
    // each sleep so the entry can be removed; polling may add about 200 µs to the time.
    while (true) {
      {
        std::lock_guard l(app.trabajos.cerrojo);
        if (app.trabajos.mapa.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    mejor_rel = std::min(mejor_rel, std::chrono::duration<double>(Reloj::now() - inicio).count());
    if (contador.n != 50000) std::fprintf(stderr, "eventos: %ld\n", contador.n.load());
  }
  std::printf("read_engine_events: 50000 líneas (%zu distintas de un análisis real)\n", grabadas.size());
  // Above 1 the relay is slower: 30 ms against 20 ms prints 1.50.
  std::printf("  relevo  %.1f ms\n  cat     %.1f ms\n  razón   %.2f\n", mejor_rel * 1e3, mejor_cat * 1e3, mejor_rel / mejor_cat);
  return 0;
}
