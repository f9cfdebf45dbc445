#include "plataforma/gancho_modulo.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

using plataforma::GanchoDeModulo;

// A function already set answers without touching its module (here one that does not exist).
TEST(GanchoDeModulo, FijadaNoCargaElModulo) {
  GanchoDeModulo<int(int)> g("modulo_que_no_existe");
  g.fijar([](int x) { return x + 1; });
  EXPECT_EQ(g.obtener()(41), 42);
  EXPECT_FALSE(plataforma::modulo_cargado("modulo_que_no_existe"));
}

// With none set: a missing module is the loader's error; a module that loads and sets nothing is
// an error of its own, never an empty function.
TEST(GanchoDeModulo, SinFijarCargaElModuloOFalla) {
  GanchoDeModulo<int()> falta("modulo_que_no_existe");
  EXPECT_THROW(falta.obtener(), plataforma::ModuloAusente);
  GanchoDeModulo<int()> nada("herramientas");  // an engine library that sets no such function
  try {
    (void)nada.obtener();
    ADD_FAILURE() << "sin error";
  } catch (const plataforma::ModuloAusente& e) {
    ADD_FAILURE() << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("herramientas"), std::string::npos) << e.what();
  }
}

}  // namespace
