// The heartbeat on the real clock with short intervals: it speaks only in silence, carries the
// stage and detail, survives a failing hook, and never writes after `fin`.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;
using namespace std::chrono_literals;

class Latido : public CanalPrueba {
 protected:
  void SetUp() override {
    CanalPrueba::SetUp();
    eventos::usar_reloj(nullptr);
    eventos::activar(canal_);
  }
  void TearDown() override {
    eventos::fin("ok");
    std::this_thread::sleep_for(100ms);  // let this test's heartbeat threads see the end
    CanalPrueba::TearDown();
  }
  // Waits (up to a generous bound) until `n` latido lines were written.
  std::vector<Json> esperar_latidos(size_t n) {
    auto hasta = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < hasta) {
      auto l = de_tipo("latido");
      if (l.size() >= n) return l;
      std::this_thread::sleep_for(5ms);
    }
    return de_tipo("latido");
  }
};

TEST_F(Latido, EnSilencioLlevaEtapaYDetalle) {
  std::atomic<int> llamadas{0};
  eventos::al_latir([&] {
    ++llamadas;
    throw std::runtime_error("el candado no se pudo escribir");
  });
  eventos::iniciar_latido(0.02, 0.05);
  auto l = esperar_latidos(1);
  ASSERT_GE(l.size(), 1u);
  EXPECT_EQ(l[0], herramientas::cargar(R"({"v": 1, "tipo": "latido", "etapa": null, "detalle": ""})"));

  eventos::etapa("_espera", "pasos");
  eventos::detalle("leyendo clip 3");
  const size_t antes = de_tipo("latido").size();
  l = esperar_latidos(antes + 1);
  ASSERT_GT(l.size(), antes);
  EXPECT_EQ(l.back()["etapa"], "pasos");
  EXPECT_EQ(l.back()["detalle"], "leyendo clip 3");
  EXPECT_GE(llamadas.load(), 2);  // a failing hook does not stop the checks
}

TEST_F(Latido, UnaCorridaQueHablaNoLate) {
  eventos::iniciar_latido(0.02, 0.5);
  for (int i = 0; i < 60; ++i) {
    eventos::mesa(i);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(de_tipo("latido").empty());
}

TEST_F(Latido, NadaDespuesDeFin) {
  eventos::iniciar_latido(0.01, 0.0);
  esperar_latidos(2);
  eventos::fin("ok");
  const std::string al_cerrar = texto();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(texto(), al_cerrar);
  EXPECT_EQ(lineas().back(), R"({"v": 1, "tipo": "fin", "estado": "ok"})");
}

TEST_F(Latido, ConCanalInactivoTerminaSinLlamarAlGancho) {
  eventos::fin("ok");
  std::atomic<int> llamadas{0};
  eventos::al_latir([&] { ++llamadas; });
  eventos::iniciar_latido(0.01, 0.0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(llamadas.load(), 0);
}

}  // namespace
