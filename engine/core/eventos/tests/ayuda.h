// Test fixture of the event contract: the channel writes into an in-memory file whose lines the
// tests read back; the contract's clock is a fake one the test moves by hand.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventos/eventos.h"
#include "herramientas/json.h"

namespace prueba {

using herramientas::Json;

inline double t_falso = 1000.0;
inline double reloj_falso() { return t_falso; }

inline std::string contenido(int fd) {
  std::string todo;
  char buf[65536];
  off_t pos = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, pos);
    if (n <= 0) break;
    todo.append(buf, static_cast<size_t>(n));
    pos += n;
  }
  return todo;
}

inline std::vector<std::string> partir_lineas(const std::string& todo) {
  std::vector<std::string> lineas;
  size_t i = 0;
  while (i < todo.size()) {
    size_t j = todo.find('\n', i);
    if (j == std::string::npos) {
      lineas.push_back(todo.substr(i));  // a tail without its line feed: kept to be caught
      break;
    }
    lineas.push_back(todo.substr(i, j - i));
    i = j + 1;
  }
  return lineas;
}

class CanalPrueba : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ::memfd_create("eventos", MFD_CLOEXEC);
    ASSERT_GE(fd_, 0);
    canal_ = ::dup(fd_);
    t_falso = 1000.0;
    eventos::usar_reloj(reloj_falso);
    eventos::al_terminar({});
    eventos::al_salir({});
    eventos::al_latir({});
    eventos::activar(canal_);
  }
  void TearDown() override {
    const bool propio = eventos::fd_salida() == canal_;
    eventos::fin("ok");
    if (propio) ::close(canal_);
    ::close(fd_);
    eventos::usar_reloj(nullptr);
    eventos::al_terminar({});
    eventos::al_salir({});
    eventos::al_latir({});
  }
  std::string texto() const { return contenido(fd_); }
  std::vector<std::string> lineas() const { return partir_lineas(texto()); }
  std::vector<Json> eventos_escritos() const {
    std::vector<Json> r;
    for (const auto& l : lineas()) r.push_back(herramientas::cargar(l));
    return r;
  }
  std::vector<Json> de_tipo(const std::string& tipo) const {
    std::vector<Json> r;
    for (auto& e : eventos_escritos()) {
      if (e["tipo"] == tipo) r.push_back(e);
    }
    return r;
  }
  // Forgets what was written so far.
  void vaciar() const {
    ASSERT_EQ(::ftruncate(fd_, 0), 0);
    ASSERT_EQ(::lseek(fd_, 0, SEEK_SET), 0);  // the channel's descriptor shares this offset
  }

  int fd_ = -1;
  int canal_ = -1;
};

}  // namespace prueba
