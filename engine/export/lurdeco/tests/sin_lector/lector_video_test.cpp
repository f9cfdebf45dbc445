// The video reader is a module: in a program that has not mapped it, nothing maps the video
// library until a file's rate is asked of it, and then the module answers as the linked reader
// did. A program of its own, since nothing unloads the module once a test has loaded it.
#include <gtest/gtest.h>

#include <filesystem>

#include "lurdeco/geometria.h"
#include "media/generador.h"
#include "plataforma/modulos.h"
#include "prueba/mapas.h"

namespace {

using namespace lurdeco;
namespace fs = std::filesystem;

using ::prueba::opencv_cargado;

TEST(LectorDeVideo, SeCargaAlPrimerArchivo) {
  ASSERT_FALSE(opencv_cargado());
  const fs::path clip = medios_prueba::video({.duracion = 1.0, .fps = "25"});
  HAS_CV2 = false;
  const InfoArchivo sin = get_file_info(clip, 2);
  HAS_CV2 = true;
  EXPECT_EQ(sin.cuadros, 60);
  EXPECT_FALSE(plataforma::modulo_cargado("lurdeco_video"));
  EXPECT_FALSE(opencv_cargado());
  const InfoArchivo leido = get_file_info(clip, 99);
  EXPECT_EQ(leido.cuadros, 25);
  EXPECT_DOUBLE_EQ(leido.fps, 25.0);
  EXPECT_TRUE(plataforma::modulo_cargado("lurdeco_video"));
  EXPECT_TRUE(opencv_cargado());
}

}  // namespace
