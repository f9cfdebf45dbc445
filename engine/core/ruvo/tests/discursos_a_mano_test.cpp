// Hand-marked speeches through `decidir-discursos`: what reaches the layer, the result it gives,
// and each refusal of the layer as the catalogue code the application shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "eventos/error_motor.h"
#include "eventos/tests/ayuda.h"
#include "prueba/carpeta.h"
#include "ruvo/comandos.h"
#include "ruvo/discursos_a_mano.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

class AMano : public prueba::CanalPrueba {
 protected:
  void SetUp() override {
    CanalPrueba::SetUp();
    dir_ = prueba::carpeta("ruvo_a_mano");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "proyecto.json") << R"({"contrato": 1, "nombre": "p", "camaras": []})";
  }
  void TearDown() override {
    fs::remove_all(dir_);
    CanalPrueba::TearDown();
  }
  void correr(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"decidir-discursos", "--proyecto", dir_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto o = ruvo::analizar_linea(args, ruvo::comandos_de_la_linea());
    ruvo::decidir_discursos(o, capa_);
  }
  // Only ErrorMotor is caught, so a layer exception that the command let through untranslated
  // would escape and fail the test instead of passing as a code.
  std::string codigo_de(const std::vector<std::string>& extra) {
    try {
      correr(extra);
    } catch (const eventos::ErrorMotor& e) {
      return e.codigo();
    }
    return "sin error";
  }
  fs::path dir_;
  ruvo::DiscursosAMano capa_;  // the layer the command marks through
};

TEST_F(AMano, MarcarPasaLasRutasEnOrdenYDevuelveLoDeLaCapa) {
  std::vector<std::string> recibidas;
  capa_.marcar = [&](const fs::path& d, const std::vector<std::string>& rutas) {
    EXPECT_EQ(d, dir_);
    recibidas = rutas;
    ruvo::Marcados m;
    m.manuales = Json::parse(R"([{"id": "m1", "piezas": ["/v/b.mp4", "/v/a.mp4"]}])");
    m.cambiados = Json::parse(R"(["m1"])");
    m.sumados = Json::parse(R"(["/v/a.mp4"])");
    return m;
  };
  // b goes before a so that a command that sorted the paths would fail the comparison.
  correr({"--marcar", "/v/b.mp4", "--marcar", "/v/a.mp4"});
  EXPECT_EQ(recibidas, (std::vector<std::string>{"/v/b.mp4", "/v/a.mp4"}));
  const auto r = de_tipo("resultado");
  ASSERT_EQ(r.size(), 1u);
  // Compares serialized text rather than parsed Json, which makes key order and spacing part of
  // the check.
  EXPECT_EQ(herramientas::volcar(r[0], herramientas::kFormaUtf8),
            R"({"v": 1, "tipo": "resultado", "manuales": [{"id": "m1", "piezas": ["/v/b.mp4", "/v/a.mp4"]}], )"
            R"("cambiados": ["m1"], "sumados": ["/v/a.mp4"]})");
  EXPECT_FALSE(fs::exists(dir_ / "speech_overrides.json"));
}

TEST_F(AMano, PonerDaLosIdsDadosYNadaSumado) {
  Json recibido;
  capa_.poner = [&](const fs::path&, const Json& registros) {
    recibido = registros;
    return Json::parse(R"([{"id": "b", "piezas": ["/v/x.mp4"]}])");
  };
  const std::string registros = R"([{"id": "b", "piezas": ["/v/x.mp4"]}, {"id": "a", "piezas": []}])";
  correr({"--poner", registros});
  EXPECT_EQ(recibido, Json::parse(registros));
  const auto r = de_tipo("resultado");
  ASSERT_EQ(r.size(), 1u);
  // The layer answered with b alone, so getting b and a, in that order, shows the ids are taken
  // from the request and not from the reply.
  EXPECT_EQ(r[0]["cambiados"], Json::parse(R"(["b", "a"])"));
  EXPECT_EQ(r[0]["sumados"], Json::array());
  EXPECT_EQ(r[0]["manuales"], Json::parse(R"([{"id": "b", "piezas": ["/v/x.mp4"]}])"));
}

TEST_F(AMano, RechazosDeLaCapaYRegistrosMalFormados) {
  int llamadas = 0;
  // The auto parameter keeps the concrete exception type, so the throw below raises exactly that
  // type and each refusal can map to its own code.
  auto falla_con = [&](auto fallo) {
    // The return type is spelled out because a body that only throws would deduce void.
    capa_.marcar = [&llamadas, fallo](const fs::path&, const std::vector<std::string>&) -> ruvo::Marcados {
      ++llamadas;
      throw fallo;
    };
  };
  falla_con(ruvo::ManoSinAnalizar("en cola"));
  EXPECT_EQ(codigo_de({"--marcar", "/v/a.mp4"}), "discurso_sin_analizar");
  falla_con(ruvo::ManoInvalido("no es del proyecto"));
  EXPECT_EQ(codigo_de({"--marcar", "/v/a.mp4"}), "discurso_invalido");
  falla_con(ruvo::ManoIlegible("firolento.json"));
  EXPECT_EQ(codigo_de({"--marcar", "/v/a.mp4"}), "discursos_ilegibles");
  EXPECT_EQ(llamadas, 3);

  capa_.poner = [&](const fs::path&, const Json&) {
    ++llamadas;
    return Json::array();
  };
  // In order: not a list, not parseable, an element that is no object, an empty id, piezas absent,
  // a numeric id, piezas not a list.
  for (const char* malo : {"{}", "no es json", "[1]", R"([{"id": "", "piezas": []}])", R"([{"id": "a"}])",
                           R"([{"id": 3, "piezas": []}])", R"([{"id": "a", "piezas": {}}])"}) {
    EXPECT_EQ(codigo_de({"--poner", malo}), "discurso_invalido") << malo;
  }
  EXPECT_EQ(llamadas, 3) << "a malformed --poner never reaches the layer";
  EXPECT_TRUE(de_tipo("resultado").empty());
}

TEST_F(AMano, SinCapaRegistradaNoFingeExito) {
  EXPECT_EQ(codigo_de({"--marcar", "/v/a.mp4"}), "comando_no_disponible");
  // An empty list is well formed, so the code comes from the unset callback and not from parsing.
  EXPECT_EQ(codigo_de({"--poner", "[]"}), "comando_no_disponible");
  EXPECT_TRUE(de_tipo("resultado").empty());
}

}  // namespace
