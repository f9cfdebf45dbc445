// How the entry ends a command: each kind of failure gives its `error`, its `fin` and its status.
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "eventos/tests/ayuda.h"
#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"
#include "ruvo/entrada.h"

#if __has_include("proyecto/bloqueo.h")
#include "proyecto/bloqueo.h"
#define CON_OCUPADO_DE_PROYECTO 1
#endif

namespace {

using herramientas::Json;
using prueba::CanalPrueba;

class Salida : public CanalPrueba {
 protected:
  void TearDown() override {
    ruvo::ganchos().a_mitad = nullptr;
    CanalPrueba::TearDown();
  }
  template <typename E>
  int terminar(E fallo, const std::string& palabra = "estado") {
    return ruvo::terminar_por_fallo(std::make_exception_ptr(fallo), palabra, std::string("/p"));
  }
  // The kinds of the lines written, with the error's code.
  std::vector<std::string> resumen() const {
    std::vector<std::string> r;
    for (const auto& e : eventos_escritos()) {
      std::string s = e["tipo"].get<std::string>();
      if (s == "error") s += " " + e["codigo"].get<std::string>();
      if (s == "fin") s += " " + e["estado"].get<std::string>();
      r.push_back(s);
    }
    return r;
  }
};

using Lineas = std::vector<std::string>;

TEST_F(Salida, Interrupcion) {
  EXPECT_EQ(terminar(plataforma::Interrupcion(SIGTERM)), 130);
  EXPECT_EQ(resumen(), (Lineas{"fin cancelado"}));
  eventos::activar(canal_);
  vaciar();
  eventos::pedir("pausado");
  EXPECT_EQ(terminar(plataforma::Interrupcion(SIGINT)), 130);
  EXPECT_EQ(resumen(), (Lineas{"fin pausado"}));
}

TEST_F(Salida, ProyectoOcupado) {
  EXPECT_EQ(terminar(eventos::Ocupado()), 3);
  EXPECT_EQ(resumen(), (Lineas{"error proyecto_ocupado", "fin error"}));
#ifdef CON_OCUPADO_DE_PROYECTO
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(proyecto::Ocupado(1234)), 3);
  EXPECT_EQ(resumen(), (Lineas{"error proyecto_ocupado", "fin error"}));
#endif
  // The same code raised as an ordinary expected error is status 1.
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(eventos::ErrorMotor("proyecto_ocupado")), 1);
  EXPECT_EQ(resumen(), (Lineas{"error proyecto_ocupado", "fin error"}));
}

TEST_F(Salida, ErrorMotorFueraDelCatalogoEsInternoConSusDatos) {
  EXPECT_EQ(terminar(eventos::ErrorMotor("no_existe", {{"a", 1}})), 1);
  auto e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "interno");
  EXPECT_EQ(e[0]["a"], 1);
}

TEST_F(Salida, PedidosDeSalida) {
  EXPECT_EQ(terminar(herramientas::SalidaPedida("", 0)), 0);
  EXPECT_EQ(resumen(), (Lineas{"fin ok"}));
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(herramientas::SalidaPedida("2", 2)), 1);
  auto e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "interno");
  EXPECT_EQ(e[0]["detalle"], "el motor terminó con código 2");
  EXPECT_EQ(resumen().back(), "fin error");
  // A message of its own follows the code; it never stands in its place.
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(herramientas::SalidaPedida("No footage analysis found at /p/footage_analysis.json", 1)), 1);
  e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["detalle"], "el motor terminó con código 1: No footage analysis found at /p/footage_analysis.json");
}

TEST_F(Salida, PermisoNegado) {
  EXPECT_EQ(terminar(std::filesystem::filesystem_error("abrir", "/fotos/privadas",
                                                       std::make_error_code(std::errc::permission_denied))),
            1);
  auto e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "sin_permiso");
  EXPECT_EQ(e[0]["ruta"], "/fotos/privadas");
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(std::system_error(EPERM, std::system_category(), "kill")), 1);
  e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["ruta"], "");
}

TEST_F(Salida, FalloInesperadoConSuTipo) {
  EXPECT_EQ(terminar(std::out_of_range("map::at")), 1);
  auto e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "interno");
  EXPECT_EQ(e[0]["detalle"], "std::out_of_range: map::at");
  // A file-system failure other than a refusal is not a permission error.
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::io_error))), 1);
  EXPECT_EQ(de_tipo("error").at(0)["codigo"], "interno");
}

TEST_F(Salida, LaTraduccionAMitadSabeSiElComandoEsLargo) {
  ruvo::ganchos().a_mitad = [](std::exception_ptr, const std::optional<std::string>& carpeta, bool largo,
                               bool completo) -> std::optional<eventos::ErrorMotor> {
    Json datos = {{"carpeta", carpeta.value_or("")}, {"completo", completo}};
    if (largo) datos["mitad"] = true;
    return eventos::ErrorMotor("sin_espacio", datos);
  };
  const auto disco_lleno = std::system_error(ENOSPC, std::system_category(), "write");
  EXPECT_EQ(terminar(disco_lleno, "analizar"), 1);
  auto e = de_tipo("error").at(0);
  EXPECT_EQ(e["codigo"], "sin_espacio");
  EXPECT_EQ(e["mitad"], true);
  EXPECT_EQ(e["completo"], true);
  EXPECT_EQ(e["carpeta"], "/p");
  for (const char* palabra : {"medios", "estado", "miniaturas"}) {
    eventos::activar(canal_);
    vaciar();
    EXPECT_EQ(terminar(disco_lleno, palabra), 1);
    EXPECT_EQ(de_tipo("error").at(0).contains("mitad"), std::string(palabra) == "medios") << palabra;
  }
}

TEST_F(Salida, ConFinYaEscritoSoloQuedaElEstado) {
  eventos::fin("pausado");
  vaciar();
  EXPECT_EQ(terminar(std::runtime_error("después del fin")), 1);
  EXPECT_EQ(texto(), "");
}

}  // namespace
