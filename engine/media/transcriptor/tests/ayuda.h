// Fixtures of the transcription tests: tiny model folders written by hacer_modelo.py (built once
// per test run under RUVO_TEST_MEDIA), generated signals and a scratch folder per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace prueba {

namespace fs = std::filesystem;

inline fs::path cache() {
  fs::path p = config::ruta("RUVO_TEST_MEDIA").value_or(fs::path(RUVO_BINARY_DIR) / "test-media");
  p /= "transcriptor";
  fs::create_directories(p);
  return p;
}

// Runs a Python program of the tests with Debian's interpreter; fails the test on error.
inline void python(const std::string& programa, const std::vector<std::string>& argumentos) {
  std::vector<std::string> argv{RUVO_PYTHON, std::string(TRANSCRIPTOR_TESTS_DIR) + "/" + programa};
  argv.insert(argv.end(), argumentos.begin(), argumentos.end());
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.entorno = {{"OMP_NUM_THREADS", "1"}};
  const auto r = plataforma::ejecutar(argv, o);
  ASSERT_EQ(r.codigo, 0) << programa << ": " << r.error;
}

// Builds (once) a model folder named `nombre` with the options of hacer_modelo.py.
inline fs::path modelo(const std::string& nombre, const std::vector<std::string>& opciones = {}) {
  const fs::path destino = cache() / nombre;
  if (fs::exists(destino / "listo")) return destino;
  const fs::path tmp = cache() / (nombre + ".tmp." + std::to_string(::getpid()));
  fs::remove_all(tmp);
  std::vector<std::string> args{tmp.string()};
  args.insert(args.end(), opciones.begin(), opciones.end());
  python("hacer_modelo.py", args);
  std::ofstream(tmp / "listo") << "1";
  std::error_code ec;
  fs::rename(tmp, destino, ec);  // another test process may have won the race: keep its copy
  if (ec) fs::remove_all(tmp);
  return destino;
}

// A copy of model `origen` in `destino` that the test may damage.
inline fs::path copia(const fs::path& origen, const fs::path& destino) {
  fs::remove_all(destino);
  fs::create_directories(destino);
  for (const auto& e : fs::directory_iterator(origen)) fs::copy_file(e.path(), destino / e.path().filename());
  return destino;
}

// `segundos` of silence at 16 kHz with a sine of amplitude `amp` over samples [desde, hasta).
inline std::vector<float> tono(double segundos, long desde, long hasta, float amp = 0.3f, double hz = 440.0) {
  std::vector<float> x(static_cast<std::size_t>(segundos * 16000), 0.0f);
  for (long i = desde; i < hasta && i < static_cast<long>(x.size()); ++i)
    x[i] = amp * static_cast<float>(std::sin(2.0 * M_PI * hz * i / 16000.0));
  return x;
}

class ConCarpeta : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = prueba::carpeta("transcriptor");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace prueba
