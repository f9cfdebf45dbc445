#include "pasada/cupos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace pasada;

namespace {
void poner(const char* k, const char* v) {
  if (v) ::setenv(k, v, 1);
  else ::unsetenv(k);
}
}  // namespace

TEST(PasadaCupos, SwitchValues) {
  struct Caso {
    const char* valor;
    Cupo::Tipo tipo;
  };
  const Caso casos[] = {{nullptr, Cupo::Tipo::ninguno}, {"0", Cupo::Tipo::ninguno},
                        {"-1", Cupo::Tipo::ninguno},    {"", Cupo::Tipo::ninguno},
                        {"dos", Cupo::Tipo::ninguno},   {"2.5", Cupo::Tipo::ninguno},
                        {"99", Cupo::Tipo::ilimitado},  {" 150 ", Cupo::Tipo::ilimitado},
                        {"+3", Cupo::Tipo::semaforo}};
  for (const auto& c : casos) {
    poner("PRUEBA_CUPO_VALORES", c.valor);
    Cupo k = _cupo("PRUEBA_CUPO_VALORES");
    EXPECT_EQ(k.tipo, c.tipo) << (c.valor ? c.valor : "(unset)");
    devolver(k);
  }
  poner("PRUEBA_CUPO_VALORES", nullptr);
}

TEST(PasadaCupos, PoolKeepsItsFirstCapacityAndNeverOverfills) {
  poner("PRUEBA_CUPO_POOL", "2");
  Cupo a = _cupo("PRUEBA_CUPO_POOL"), b = _cupo("PRUEBA_CUPO_POOL"), c = _cupo("PRUEBA_CUPO_POOL");
  EXPECT_TRUE(a.concedido());
  EXPECT_TRUE(b.concedido());
  EXPECT_FALSE(c.concedido());
  poner("PRUEBA_CUPO_POOL", "5");
  EXPECT_FALSE(_cupo("PRUEBA_CUPO_POOL").concedido());  // still 2 places
  devolver(a);
  devolver(a);  // a second return gives nothing more
  EXPECT_EQ(a.tipo, Cupo::Tipo::ninguno);
  Cupo d = _cupo("PRUEBA_CUPO_POOL");
  EXPECT_TRUE(d.concedido());
  EXPECT_FALSE(_cupo("PRUEBA_CUPO_POOL").concedido());
  poner("PRUEBA_CUPO_POOL", "0");  // off for new readers even with a place free
  devolver(d);
  EXPECT_FALSE(_cupo("PRUEBA_CUPO_POOL").concedido());
  poner("PRUEBA_CUPO_POOL", "99");
  EXPECT_EQ(_cupo("PRUEBA_CUPO_POOL").tipo, Cupo::Tipo::ilimitado);
  devolver(b);
  EXPECT_EQ(d.semaforo, nullptr);
  poner("PRUEBA_CUPO_POOL", nullptr);
}

TEST(PasadaCupos, ParallelAskersShareOnePool) {
  poner("PRUEBA_CUPO_HILOS", "3");
  std::atomic<int> concedidos{0};
  std::vector<std::thread> hilos;
  std::vector<Cupo> cupos(16);
  for (int i = 0; i < 16; ++i)
    hilos.emplace_back([&, i] {
      cupos[i] = _cupo("PRUEBA_CUPO_HILOS");
      if (cupos[i].concedido()) ++concedidos;
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(concedidos.load(), 3);
  Semaforo* s = nullptr;
  for (auto& c : cupos) {
    if (c.semaforo) {
      if (s) {
        EXPECT_EQ(c.semaforo, s);
      }
      s = c.semaforo;
    }
    devolver(c);
  }
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->libres(), 3);
  poner("PRUEBA_CUPO_HILOS", nullptr);
}

// The decision with a stand-in for the hardware file check (this system has none).
TEST(PasadaCupos, DecodingModeDecision) {
  std::atomic<int> pruebas{0};
  const PruebaHardware prueba = [&](const std::string& ruta) {
    ++pruebas;
    return ruta.find("vt_ok") != std::string::npos;
  };
  const auto decidir_modo = [&](const std::string& codec, const std::string& pix_fmt, const std::string& ruta,
                                std::optional<Decodificacion> pedido) {
    return pasada::decidir_modo(codec, pix_fmt, ruta, pedido, prueba);
  };
  poner("RUVO_VT_GPU", nullptr);
  poner("RUVO_VT_HIBRIDO", nullptr);

  // HEVC the check accepts: hardware without a slot, whatever the switches.
  Modo m = decidir_modo("hevc", "yuv420p10le", "/a/vt_ok_1.mov", std::nullopt);
  EXPECT_EQ(m.hw, Decodificacion::hardware);
  EXPECT_FALSE(m.cupo.concedido());
  EXPECT_EQ(pruebas.load(), 1);
  // HEVC the check refuses: software, the check asked once for both rules.
  EXPECT_EQ(decidir_modo("hevc", "yuv420p10le", "/a/no_1.mov", std::nullopt).hw, Decodificacion::software);
  EXPECT_EQ(pruebas.load(), 2);
  // H.264 accepted by the check, switches off: software.
  EXPECT_EQ(decidir_modo("h264", "yuv420p", "/a/vt_ok_2.mp4", std::nullopt).hw, Decodificacion::software);
  // Another codec: no check at all.
  int antes = pruebas.load();
  EXPECT_EQ(decidir_modo("prores", "yuv422p10le", "/a/vt_ok_3.mov", std::nullopt).hw, Decodificacion::software);
  EXPECT_EQ(pruebas.load(), antes);
  // Given mode: no check, no slot.
  poner("RUVO_VT_HIBRIDO", "99");
  m = decidir_modo("h264", "yuv420p", "/a/vt_ok_4.mp4", Decodificacion::software);
  EXPECT_EQ(m.hw, Decodificacion::software);
  EXPECT_EQ(pruebas.load(), antes);
  m = decidir_modo("h264", "yuv420p", "/a/vt_ok_4.mp4", Decodificacion::gpu);
  EXPECT_EQ(m.hw, Decodificacion::gpu);
  EXPECT_FALSE(m.cupo.concedido());
  // Every reader in with 99.
  m = decidir_modo("h264", "yuv420p", "/a/vt_ok_5.mp4", std::nullopt);
  EXPECT_EQ(m.hw, Decodificacion::hardware);
  EXPECT_EQ(m.cupo.tipo, Cupo::Tipo::ilimitado);
  // yuvj420p HEVC is refused by the default rule but may take a slot.
  m = decidir_modo("hevc", "yuvj420p", "/a/vt_ok_6.mp4", std::nullopt);
  EXPECT_EQ(m.hw, Decodificacion::hardware);
  EXPECT_EQ(m.cupo.tipo, Cupo::Tipo::ilimitado);
  // A file the check refuses never gets a slot.
  m = decidir_modo("h264", "yuv420p", "/a/no.mp4", std::nullopt);
  EXPECT_EQ(m.hw, Decodificacion::software);
  EXPECT_FALSE(m.cupo.concedido());

  // Limited pools: GPU 1 and hybrid 2.
  poner("RUVO_VT_HIBRIDO", "2");
  poner("RUVO_VT_GPU", "1");
  std::vector<Modo> abiertos;
  for (int i = 0; i < 4; ++i)
    abiertos.push_back(decidir_modo("h264", "yuv420p", "/a/vt_ok_h" + std::to_string(i), std::nullopt));
  EXPECT_EQ(abiertos[0].hw, Decodificacion::gpu);
  EXPECT_EQ(abiertos[1].hw, Decodificacion::hardware);
  EXPECT_EQ(abiertos[2].hw, Decodificacion::hardware);
  EXPECT_EQ(abiertos[3].hw, Decodificacion::software);
  devolver(abiertos[1].cupo);
  // The freed slot is taken again, and given back with the others: a later reader finds the pool whole.
  Modo otro = decidir_modo("h264", "yuv420p", "/a/vt_ok_h9", std::nullopt);
  EXPECT_EQ(otro.hw, Decodificacion::hardware);
  devolver(otro.cupo);
  for (auto& a : abiertos) devolver(a.cupo);
  poner("RUVO_VT_GPU", nullptr);
  poner("RUVO_VT_HIBRIDO", nullptr);
}

// Without a check (no hardware here), or with one that fails, every file is refused and no slot
// is taken.
TEST(PasadaCupos, NoCheckOrAFailingOneRefusesHardware) {
  poner("RUVO_VT_HIBRIDO", "99");
  const PruebaHardware falla = [](const std::string&) -> bool { throw std::runtime_error("sin decodificador"); };
  for (const PruebaHardware& prueba : {PruebaHardware{}, falla}) {
    for (const char* codec : {"hevc", "h264"}) {
      SCOPED_TRACE(codec);
      const Modo m = decidir_modo(codec, "yuv420p", "/a/vt_ok_1.mov", std::nullopt, prueba);
      EXPECT_EQ(m.hw, Decodificacion::software);
      EXPECT_FALSE(m.cupo.concedido());
    }
  }
  poner("RUVO_VT_HIBRIDO", nullptr);
}
