// The frame reader's tables in a program that does not link the reader: what is stored answers
// without mapping it or OpenCV, and the first span that is not loads it through its hook and is
// measured by it.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "media/generador.h"
#include "ostrival/camaras_mantenimiento.h"
#include "plataforma/modulos.h"
#include "prueba/carpeta.h"
#include "prueba/mapas.h"
#include "quibrano/lectores.h"
#include "quibrano/perfil_clip.h"
#include "quibrano/perfil_ventana.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba::opencv_cargado;

// The person boxes as the cut's wiring gives them: the analysis' detector through its entry.
const quibrano::FuentePersonas personas = quibrano::personas_con(ostrival::detector_del_analisis());

TEST(TablasSinLector, LoGuardadoNoCargaElLectorYLoQueFaltaLoCarga) {
  prueba::Carpeta datos("quibrano-sin-lector");
  const fs::path clip = medios_prueba::video({.duracion = 3.0, .fps = "25"});
  const Json plan = {{"timeline", Json::array({{{"video_file", clip.string()}, {"start", 0.5}, {"end", 2.0}}})}};

  // The stored profile is written by the measuring code, in a process of its own.
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    std::ostringstream nada;
    const Json medidos = quibrano::ensure_clip_profiles(plan, datos.ruta(), personas, false, nada);
    std::_Exit(medidos.size() == 1 && plataforma::modulo_cargado("quibrano") ? 0 : 1);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  ASSERT_FALSE(plataforma::modulo_cargado("quibrano"));
  ASSERT_FALSE(opencv_cargado());

  std::ostringstream salida;
  const Json guardados = quibrano::ensure_clip_profiles(plan, datos.ruta(), personas, false, salida);
  ASSERT_EQ(guardados.size(), 1u);
  EXPECT_EQ(guardados.begin()->at("video_file"), clip.string());
  EXPECT_NE(salida.str().find("0 nuevos"), std::string::npos) << salida.str();
  quibrano::cerrar_lectores();  // no reader is open, and none is loaded to close them
  EXPECT_FALSE(plataforma::modulo_cargado("quibrano"));
  EXPECT_FALSE(opencv_cargado());

  // A window nobody stored: the hook loads the reader, which measures it; then the table answers.
  const quibrano::PerfilPtr p = quibrano::window_profile(clip.string(), 0.5, 2.0);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->contains("sharpness"));
  EXPECT_TRUE(p->contains("motion"));
  EXPECT_TRUE(plataforma::modulo_cargado("quibrano"));
  EXPECT_TRUE(opencv_cargado());
  EXPECT_EQ(quibrano::window_profile(clip.string(), 0.5, 2.0), p);

  // A clip profile measured here now is the one the child stored.
  std::ostringstream otra;
  const Json medidos = quibrano::ensure_clip_profiles(plan, datos.ruta(), personas, true, otra);
  EXPECT_EQ(medidos, guardados);
}

}  // namespace
