// Fixtures of the candidate table tests: a scratch project, file writers, the event channel in
// memory, and a clean slot table per test.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "herramientas/json.h"
#include "mesa/mesa.h"
#include "mesa/servicios.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"

namespace prueba {

namespace fs = std::filesystem;
using herramientas::Json;

inline void escribir(const fs::path& p, const std::string& texto) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << texto;
}

inline std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void escribir_json(const fs::path& p, const Json& j) { escribir(p, herramientas::volcar(j)); }

inline std::vector<std::string> claves_de(const Json& o) {
  std::vector<std::string> r;
  for (const auto& [k, _] : o.items()) r.push_back(k);
  return r;
}

inline std::string contenido(int fd) {
  std::string todo;
  char buf[65536];
  for (off_t pos = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, pos);
    if (n <= 0) break;
    todo.append(buf, static_cast<size_t>(n));
    pos += n;
  }
  return todo;
}

// A project folder "evento" with camera folders under a scratch folder; events in memory.
class Mesa : public ::testing::Test {
 protected:
  // The table's services the test passes, changed by `cambiar`.
  template <class F>
  void cambiar_servicios(F&& cambiar) {
    cambiar(servicios_);
  }
  void SetUp() override {
    raiz_ = ::prueba::carpeta("mesa");
    d_ = raiz_ / "evento";
    fd_ = ::memfd_create("eventos", MFD_CLOEXEC);
    canal_ = ::dup(fd_);
    eventos::activar(canal_);
  }
  void TearDown() override {
    eventos::fin("ok");
    ::close(canal_);
    ::close(fd_);
    std::error_code ec;
    fs::remove_all(raiz_, ec);
  }

  // Creates the project with cameras {nombre, carpeta relative to the scratch folder}.
  void crear(const std::string& nombre, const std::vector<std::pair<std::string, std::string>>& camaras) {
    std::vector<std::pair<std::string, std::string>> abs;
    for (const auto& [n, c] : camaras) {
      fs::create_directories(raiz_ / c);
      abs.emplace_back(n, (raiz_ / c).string());
    }
    proyecto::crear(d_, nombre, abs);
  }
  fs::path cam(const std::string& rel) const { return raiz_ / rel; }
  // An empty footage file.
  std::string clip(const std::string& rel) const {
    escribir(raiz_ / rel, "x");
    return (raiz_ / rel).string();
  }

  std::vector<Json> eventos_de(const std::string& tipo) const {
    std::vector<Json> r;
    const std::string todo = contenido(fd_);
    size_t i = 0;
    while (i < todo.size()) {
      size_t j = todo.find('\n', i);
      if (j == std::string::npos) j = todo.size();
      Json e = herramientas::cargar(todo.substr(i, j - i));
      if (e["tipo"] == tipo) r.push_back(e);
      i = j + 1;
    }
    return r;
  }
  Json tabla() const { return herramientas::cargar(leer(d_ / "mesa.json")); }

  fs::path raiz_, d_;
  int fd_ = -1, canal_ = -1;
  mesa::Servicios servicios_;  // what the test's publications are given
};

}  // namespace prueba
