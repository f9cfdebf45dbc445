// The person views' temporary folder made by a worker process: the worker ends without the
// program's exit handlers, and its folder must go with it all the same.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "curvas/temporales.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;

// A worker's task: a temporary folder with a frame in it, left open as a stage killed by the end
// of its pool leaves it.
plataforma::RegistroTarea g_carpeta("prueba.carpeta_temporal", [](const std::string&) {
  const std::string c = curvas::carpeta_temporal();
  std::filesystem::create_directories(fs::path(c) / "clip");
  return c;
});

TEST(TemporalesDeUnTrabajador, SuCarpetaSeVaCuandoElTrabajadorTermina) {
  prueba::Carpeta tmp;
  prueba::Entorno e("TMPDIR", tmp.ruta().string());
  fs::path suya;
  {
    plataforma::Piscina piscina(1);
    suya = piscina.enviar("prueba.carpeta_temporal", "").obtener();
    EXPECT_EQ(suya.parent_path(), tmp.ruta());
    EXPECT_TRUE(fs::is_directory(suya / "clip"));
    piscina.cerrar();
  }
  // The worker ends once its pipe is closed; its folder goes at its end.
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists(suya) && std::chrono::steady_clock::now() < hasta)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(suya));
  EXPECT_TRUE(fs::is_empty(tmp.ruta()));
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
