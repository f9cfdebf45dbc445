// One chunk against an ffmpeg of the test's own: the attempts and their acceptance, the stop
// before and during a run, the time limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cuadros/cuadros.h"
#include "plataforma/procesos.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An `ffmpeg` that logs each call's decoding choice and writes to its last argument as many
// four-byte frames as the file `hw` or `sw` of its folder says, then runs `despues`.
struct FfmpegFalso {
  prueba::Carpeta c{"cuadros-ffmpeg"};
  prueba::Entorno e{"RUVO_FFMPEG_DIR", c.ruta().string()};
  explicit FfmpegFalso(const std::string& despues = "") {
    c.escribir("ffmpeg",
               "#!/bin/sh\n"
               "d=$(dirname \"$0\")\n"
               "modo=sw\n"
               "for a in \"$@\"; do [ \"$a\" = videotoolbox ] && modo=hw; out=$a; done\n"
               "echo $modo >> \"$d/log\"\n"
               ": > \"$out\"\n"
               "i=0; n=$(cat \"$d/$modo\")\n"
               "while [ $i -lt $n ]; do printf '\\377\\330\\377\\340' >> \"$out\"; i=$((i+1)); done\n" +
                   despues + "\n");
    fs::permissions(c / "ffmpeg", fs::perms::owner_all);
  }
  void cuadros(int hw, int sw) {
    c.escribir("hw", std::to_string(hw));
    c.escribir("sw", std::to_string(sw));
  }
  std::string log() const { return leer(c / "log"); }
};

struct Hardware {
  Hardware() { cuadros::_forzar_hardware(true); }
  ~Hardware() { cuadros::_forzar_hardware(false); }
};

TEST(Tramo, UnIntentoEnSoftware) {
  FfmpegFalso f;
  f.cuadros(0, 5);
  cuadros::_reanudar();
  // 30 expected, 5 written: the only attempt's count stands
  EXPECT_EQ(cuadros::_tramo("clip.mp4", 0.0, 1.25, 24.0, 25.0, 0, f.c / "t.mjpeg"), 5);
  EXPECT_EQ(f.log(), "sw\n");
}

TEST(Tramo, ConHardwareUnTramoCortoVaASoftware) {
  Hardware hw;
  FfmpegFalso f;
  cuadros::_reanudar();
  struct Caso {
    int hw, sw;
    long long n;
    const char* log;
  } casos[] = {
      {30, 0, 30, "hw\n"},        // every image of the chunk
      {29, 30, 30, "hw\nsw\n"},   // one short: software again
      {26, 3, 3, "hw\nsw\n"},     // the second count, however short
      {0, 0, 0, "hw\nsw\n"},
  };
  for (const auto& k : casos) {
    fs::remove(f.c / "log");
    f.cuadros(k.hw, k.sw);
    EXPECT_EQ(cuadros::_tramo("clip.mp4", 0.0, 1.25, 24.0, 25.0, 0, f.c / "t.mjpeg"), k.n) << k.hw;
    EXPECT_EQ(f.log(), k.log) << k.hw;
  }
}

TEST(Tramo, CortadoAntesNoArrancaNada) {
  FfmpegFalso f;
  f.cuadros(5, 5);
  cuadros::_cortar();
  EXPECT_EQ(cuadros::_tramo("clip.mp4", 0.0, 1.0, 24.0, 25.0, 0, f.c / "t.mjpeg"), 0);
  cuadros::_reanudar();
  EXPECT_FALSE(fs::exists(f.c / "log"));
}

std::vector<pid_t> hijos() { return plataforma::descendientes(::getpid()); }

TEST(Tramo, CortadoDuranteMataAlHijo) {
  FfmpegFalso f("exec sleep 60");
  f.cuadros(24, 24);
  cuadros::_reanudar();
  std::thread cortador([] {
    while (cuadros::_vivos() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cuadros::_cortar();
  });
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(cuadros::_tramo("clip.mp4", 0.0, 1.0, 24.0, 25.0, 0, f.c / "t.mjpeg"), 0);
  cortador.join();
  cuadros::_reanudar();
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(20));
  EXPECT_EQ(cuadros::_vivos(), 0u);
  EXPECT_TRUE(hijos().empty());
}

// A chunk's limit of 0.3 s, whatever its length.
cuadros::Limites corto() {
  cuadros::Limites l;
  l.tramo_s = 0.3;
  l.tramo_por_s = 0.0;
  return l;
}

TEST(Tramo, ElTiempoLimiteCuentaLoEscrito) {
  FfmpegFalso f("exec sleep 60");
  f.cuadros(24, 7);
  cuadros::_reanudar();
  const cuadros::Limites l = corto();
  EXPECT_EQ(cuadros::_tramo("clip.mp4", 0.0, 1.0, 24.0, 25.0, 0, f.c / "t.mjpeg", l), 7);
  EXPECT_EQ(cuadros::_vivos(), 0u);
  EXPECT_TRUE(hijos().empty());
}

// The limit is the whole chunk's: a first attempt that spends it leaves no time for a second.
TEST(Tramo, ElTiempoLimiteEsDelTramoEntero) {
  Hardware hw;
  FfmpegFalso f("exec sleep 60");
  f.cuadros(5, 24);
  cuadros::_reanudar();
  const cuadros::Limites l = corto();
  EXPECT_EQ(cuadros::_tramo("clip.mp4", 0.0, 1.0, 24.0, 25.0, 0, f.c / "t.mjpeg", l), 5);
  EXPECT_EQ(f.log(), "hw\n");
  EXPECT_TRUE(hijos().empty());
}

TEST(Tramo, SinFfmpegElErrorPasa) {
  prueba::Carpeta vacia{"cuadros-sin"};
  prueba::Entorno dir{"RUVO_FFMPEG_DIR", vacia.ruta().string()};
  prueba::Entorno path{"PATH", vacia.ruta().string()};
  cuadros::_reanudar();
  EXPECT_THROW(cuadros::_tramo("clip.mp4", 0.0, 1.0, 24.0, 25.0, 0, vacia / "t.mjpeg"), std::system_error);
  EXPECT_EQ(cuadros::_vivos(), 0u);
}

}  // namespace
