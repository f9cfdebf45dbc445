#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modulo_prueba.h"
#include "plataforma/modulos.h"
#include "plataforma/subproceso.h"

namespace {

using plataforma::entrada;
using plataforma::ModuloAusente;

TEST(EntradaDeModulo, LaEntradaPedidaCargaElModuloUnaVez) {
  auto* sumar = entrada<modulo_prueba::FirmaSumar>(modulo_prueba::kModulo, "plataforma_prueba_sumar");
  EXPECT_TRUE(plataforma::modulo_cargado(modulo_prueba::kModulo));
  EXPECT_EQ(sumar(40, 2), 42);
  EXPECT_EQ(entrada<modulo_prueba::FirmaSumar>(modulo_prueba::kModulo, "plataforma_prueba_sumar"), sumar);
  auto* instalaciones =
      entrada<modulo_prueba::FirmaInstalaciones>(modulo_prueba::kModulo, "plataforma_prueba_instalaciones");
  EXPECT_EQ(instalaciones(), 1);
}

// Many threads asking at once get one function, and the installer runs once.
TEST(EntradaDeModulo, HilosALaVezUnaSolaCarga) {
  std::vector<modulo_prueba::FirmaSumar*> vistas(8, nullptr);
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < vistas.size(); ++i)
    hilos.emplace_back([&vistas, i] {
      vistas[i] = entrada<modulo_prueba::FirmaSumar>(modulo_prueba::kModulo, "plataforma_prueba_sumar");
    });
  for (auto& h : hilos) h.join();
  for (auto* v : vistas) EXPECT_EQ(v, vistas.front());
  EXPECT_EQ(vistas.front()(1, 2), 3);
  EXPECT_EQ(entrada<modulo_prueba::FirmaInstalaciones>(modulo_prueba::kModulo, "plataforma_prueba_instalaciones")(),
            1);
}

// What an entry throws reaches the caller as it was thrown.
TEST(EntradaDeModulo, ElErrorDeLaEntradaLlegaConSuTipo) {
  auto* fallar = entrada<modulo_prueba::FirmaFallar>(modulo_prueba::kModulo, "plataforma_prueba_fallar");
  try {
    fallar("dato malo");
    ADD_FAILURE() << "sin error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "dato malo");
  }
}

// A module that cannot be had, or an entry it does not export, is the loader's error naming the
// module's file, and asking again gives the same error (nothing half kept).
TEST(EntradaDeModulo, ModuloOEntradaQueFaltan) {
  struct Caso {
    std::string modulo, nombre, motivo;
  };
  const std::vector<Caso> casos = {
      {"modulo_que_no_existe", "plataforma_prueba_sumar", "no existe el archivo"},
      {"../plataforma_modulo_prueba", "plataforma_prueba_sumar", "nombre de módulo no válido"},
      {modulo_prueba::kModulo, "plataforma_prueba_restar", "no tiene la entrada plataforma_prueba_restar"},
      {"plataforma", "plataforma_prueba_sumar", "no tiene la entrada plataforma_prueba_sumar"},
  };
  for (const auto& c : casos)
    for (int vez = 0; vez < 2; ++vez) {
      try {
        (void)plataforma::direccion_entrada(c.modulo, c.nombre);
        ADD_FAILURE() << c.modulo << " " << c.nombre << ": sin error";
      } catch (const ModuloAusente& e) {
        const std::string texto = e.what();
        EXPECT_NE(texto.find(c.motivo), std::string::npos) << texto;
        EXPECT_NE(e.archivo().string().find(c.modulo.substr(c.modulo.rfind('/') + 1)), std::string::npos)
            << e.archivo();
      }
    }
  EXPECT_FALSE(plataforma::modulo_cargado("modulo_que_no_existe"));
}

// In a fresh process a module is present when the program links it or once it is loaded, and
// asking never loads it.
TEST(EntradaDeModulo, PresenteSiEstaEnlazadoOCargado) {
  const auto r = plataforma::ejecutar(
      {PLATAFORMA_AYUDANTE, "presentes", modulo_prueba::kModulo, "plataforma", "modulo_que_no_existe"},
      {.capturar_error = true});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.salida, "010 110") << "loaded, linked, missing: before and after loading the first";
}

}  // namespace
