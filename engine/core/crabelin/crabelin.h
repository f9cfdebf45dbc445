// crabelin: tells whether a pool of worker processes works in the environment it is started
// from. It goes from the simplest pool to the real one, printing a heading before each step and a
// success line after it (stdout, flushed at once), under one watchdog for the whole run.
// Usage: crabelin [patience_seconds=90] [test_video]
#pragma once

#include <memory>
#include <string>

#include "ostrival/detector_nombre.h"

namespace crabelin {

// Test video of step 4; when not empty it wins over the command line.
inline constexpr const char* VIDEO_DE_PRUEBA = "";

// Registers the tasks and the initialiser the workers run (before plataforma::modo_trabajador);
// the person task measures with `detector`.
void registrar(const ostrival::ObtenerDetector& detector);

// The whole run; 0 when every step passed. Errors of the steps are not caught.
int main(int argc, char** argv);

// Prints the heading of step `n`.
void paso(int n, const std::string& texto);

// One-shot timer that runs `matar` after `segundos` on a thread that never keeps the process
// alive; `cancel` disarms it.
class Perro {
 public:
  struct Estado;
  explicit Perro(std::shared_ptr<Estado> estado) : estado_(std::move(estado)) {}
  void cancel();

 private:
  std::shared_ptr<Estado> estado_;
};
Perro _watchdog(double segundos);

// Prints the two watchdog lines, ends this program's workers and ends the process with status 3.
[[noreturn]] void matar(double segundos);

// The tasks the workers run.
long long _duplicar(long long x);
int _persona(const std::string& video, double t, const ostrival::ObtenerDetector& detector);

}  // namespace crabelin
