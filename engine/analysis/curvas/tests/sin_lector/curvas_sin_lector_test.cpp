// The curve store and update in a program that does not link the curve measurement: stored curves
// answer without mapping it or OpenCV, and the first clip whose curve is missing loads it through
// its hook and is measured by it.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curvas/actualizar.h"
#include "curvas/almacen.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/modulos.h"
#include "prueba/carpeta.h"
#include "prueba/mapas.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba::opencv_cargado;

// Every field of a record as (name, descriptor, shape, bytes).
std::vector<std::string> campos(const curvas::Curva& c) {
  std::vector<std::string> r;
  for (const auto& [nombre, a] : c) {
    std::string forma;
    for (auto n : a.forma()) forma += std::to_string(n) + ",";
    r.push_back(nombre + " " + a.descriptor() + " (" + forma + ") " + a.datos());
  }
  return r;
}

TEST(CurvasSinLector, LoGuardadoNoCargaLaMedicionYLoQueFaltaLaCarga) {
  prueba::Carpeta datos("curvas-sin-lector");
  const std::string uno = medios_prueba::video({.duracion = 3.0, .fps = "25"}).string();
  const std::string dos = medios_prueba::video({.duracion = 2.0, .fps = "30"}).string();
  const Json fa = {{uno, {{"type", "video"}}}, {dos, {{"type", "video"}}}};
  const double paso = curvas::paso_carpeta(datos.ruta());

  // The first curve is measured by the module, in a process of its own.
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    const long long n = curvas::ensure_v2(datos.ruta().string(), {uno}, paso, false);
    std::_Exit(n == 1 && plataforma::modulo_cargado("curvas") ? 0 : 1);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  ASSERT_FALSE(plataforma::modulo_cargado("curvas"));
  ASSERT_FALSE(opencv_cargado());

  // Stored: nothing to measure, nothing loaded.
  EXPECT_EQ(curvas::ensure_v2(datos.ruta().string(), {uno, uno}, paso, false), 0);
  EXPECT_EQ(curvas::clips_faltan_v2(datos.ruta().string(), fa, false), std::vector<std::string>{dos});
  const auto guardada = curvas::cargar_curva(datos.ruta(), uno, paso);
  ASSERT_TRUE(guardada);
  EXPECT_EQ(curvas::version_de(*guardada), curvas::VERSION);
  EXPECT_FALSE(plataforma::modulo_cargado("curvas"));
  EXPECT_FALSE(opencv_cargado());

  // The missing one: the hook loads the module, which measures it; the stored one stays as it was.
  EXPECT_EQ(curvas::ensure_v2(datos.ruta().string(), {uno, dos}, paso, false), 1);
  EXPECT_TRUE(plataforma::modulo_cargado("curvas"));
  EXPECT_TRUE(opencv_cargado());
  const auto medida = curvas::cargar_curva(datos.ruta(), dos, paso);
  ASSERT_TRUE(medida);
  EXPECT_EQ(curvas::version_de(*medida), curvas::VERSION);
  const auto otra_vez = curvas::cargar_curva(datos.ruta(), uno, paso);
  ASSERT_TRUE(otra_vez);
  EXPECT_EQ(campos(*otra_vez), campos(*guardada));
  EXPECT_TRUE(curvas::clips_faltan_v2(datos.ruta().string(), fa, false).empty());
}

}  // namespace
