// Exact undo and redo: records set, created and deleted by id, files taken from other records,
// the stamps of new ids, the gaps kept or measured again, and a call with one bad change that
// leaves the file as it was.
#include <gtest/gtest.h>

#include "prueba.h"

namespace firolento {
namespace {

using prueba_f::Proyecto;

class Poner : public ::testing::Test {
 protected:
  void SetUp() override {
    guardado_ = reloj_ms();
    reloj_ms() = [] { return std::int64_t{1700000000999}; };
    p.video("a1.mp4", "A", 1000.0, 10.0);
    p.video("a2.mp4", "A", 1010.5, 10.0);
    p.video("a3.mp4", "A", 1022.0, 10.0);
    p.video("a4.mp4", "A", 1030.0, 10.0);
    p.video("sin_hora.mp4", "A", std::nullopt, 10.0);
  }
  void TearDown() override { reloj_ms() = guardado_; }
  std::string r(const std::string& n) const { return p.ruta(n); }
  Json cambios(const std::string& texto) const {
    std::string t = texto;
    for (std::size_t i = t.find("@"); i != std::string::npos; i = t.find("@", i)) t.replace(i, 1, (p.d() / "cams/").string());
    return Json::parse(t);
  }

  Proyecto p;
  std::function<std::int64_t()> guardado_;
};

TEST_F(Poner, CreaFijaYBorraPorId) {
  const Json a = poner(p.d(), cambios(R"([{"id": "m1718000000123", "piezas": ["@a1.mp4"]}, {"id": "abc", "piezas": ["@a3.mp4"]},
                                          {"id": "m99999999999999999999999", "piezas": ["@a4.mp4"]}])"));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0], Json({{"id", "m1718000000123"}, {"ts", 1718000000}, {"piezas", {{{"video_file", r("a1.mp4")}, {"por", "usuario"}}}}}));
  EXPECT_EQ(a[1]["ts"], 1700000000) << "an id without digits takes the current time";
  EXPECT_EQ(a[2]["ts"], 1700000000) << "digits past any number take the current time";
  EXPECT_EQ(leer(p.d()), a);

  // Setting an existing record keeps its stamp and moves it to the end; empty pieces delete.
  const Json b = poner(p.d(), cambios(R"([{"id": "m1718000000123", "piezas": ["@a1.mp4", "@a2.mp4"]}, {"id": "abc", "piezas": []},
                                          {"id": "nadie", "piezas": []}])"));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0]["id"], "m99999999999999999999999");
  EXPECT_EQ(b[1]["id"], "m1718000000123");
  EXPECT_EQ(b[1]["ts"], 1718000000);
  EXPECT_EQ(b[1]["piezas"].size(), 2u);

  // An empty list still writes the file as it is.
  Proyecto q;
  q.video("a1.mp4", "A", 1000.0, 10.0);
  EXPECT_EQ(poner(q.d(), Json::array()), Json::array());
  EXPECT_EQ(herramientas::leer_json(q.d() / ARCHIVO), Json::parse(R"({"version": 1, "discursos": []})"));
}

TEST_F(Poner, UnArchivoDadoAOtroRegistroSaleDelSuyo) {
  poner(p.d(), cambios(R"([{"id": "y", "piezas": ["@a1.mp4", {"video_file": "@a2.mp4", "por": "continua", "regla": "voz", "hueco_s": 0.7}]},
                           {"id": "z", "piezas": ["@a4.mp4"]}])"));
  const Json r1 = poner(p.d(), cambios(R"([{"id": "x", "piezas": ["@a4.mp4", "@a3.mp4"]}])"));
  ASSERT_EQ(r1.size(), 2u);
  EXPECT_EQ(r1[0]["id"], "y") << "z held only a4 and is gone";
  EXPECT_EQ(r1[1]["id"], "x");
  const Json r2 = poner(p.d(), cambios(R"([{"id": "x", "piezas": ["@a1.mp4"]}])"));
  ASSERT_EQ(r2.size(), 2u);
  EXPECT_EQ(r2[0]["id"], "y");
  EXPECT_EQ(r2[0]["piezas"], Json::array({{{"video_file", r("a2.mp4")}, {"por", "continua"}, {"regla", "voz"}, {"hueco_s", 0.7}}}))
      << "what stays in y is not measured again";
}

TEST_F(Poner, AntesYHuecosSiguenALaPiezaElegida) {
  // Given out of order, with flags that lie: saved in recording order, `antes` on what precedes
  // the chosen piece, the gap of each piece whose neighbour changed measured on the clocks.
  const Json r1 = poner(p.d(), cambios(R"([{"id": "k", "piezas": [
      {"video_file": "@a3.mp4", "por": "continua", "regla": "voz", "hueco_s": 9.9, "antes": true, "extra": 1},
      {"video_file": "@a1.mp4", "por": "continua", "regla": "voz", "hueco_s": 0.5},
      {"video_file": "@a2.mp4", "por": "usuario", "antes": true}]}])"));
  EXPECT_EQ(r1[0]["piezas"], Json::array({{{"video_file", r("a1.mp4")}, {"por", "continua"}, {"regla", "voz"}, {"hueco_s", 0.5}, {"antes", true}},
                                          {{"video_file", r("a2.mp4")}, {"por", "usuario"}},
                                          {{"video_file", r("a3.mp4")}, {"por", "continua"}, {"regla", "pegado"}, {"hueco_s", 1.5}}}))
      << "a1's gap measured again is the given one, so its rule stays; a3's is 1.5, glued";
  // The same pieces again: every neighbour as saved, so the given values are written back.
  const Json r2 = poner(p.d(), cambios(R"([{"id": "k", "piezas": [
      {"video_file": "@a1.mp4", "por": "continua", "regla": "voz", "hueco_s": 0.5},
      "@a2.mp4", {"video_file": "@a3.mp4", "por": "continua", "regla": "voz", "hueco_s": 9.9}]}])"));
  EXPECT_EQ(r2[0]["piezas"][0]["regla"], "voz");
  EXPECT_EQ(r2[0]["piezas"][2]["hueco_s"], 9.9);
  // a2 leaves and a4 comes as the chosen piece: both before it carry `antes`, and both have a new
  // neighbour, so both gaps are measured again.
  const Json r3 = poner(p.d(), cambios(R"([{"id": "k", "piezas": ["@a1.mp4", "@a3.mp4", "@a4.mp4"]}])"));
  EXPECT_EQ(r3[0]["piezas"], Json::array({{{"video_file", r("a1.mp4")}, {"por", "continua"}, {"regla", "voz"}, {"hueco_s", 12.0}, {"antes", true}},
                                          {{"video_file", r("a3.mp4")}, {"por", "continua"}, {"regla", "pegado"}, {"hueco_s", -2.0}, {"antes", true}},
                                          {{"video_file", r("a4.mp4")}, {"por", "usuario"}}}));
}

TEST_F(Poner, UnCambioMaloNoEscribeNada) {
  poner(p.d(), cambios(R"([{"id": "y", "piezas": ["@a1.mp4"]}])"));
  const std::string antes = p.archivo();
  const std::vector<std::string> malos = {
      R"([{"id": "x", "piezas": ["@a2.mp4"]}, {"id": "", "piezas": []}])",
      R"([{"id": "x", "piezas": ["@a2.mp4"]}, {"id": "w", "piezas": {}}])",
      R"([{"id": "x", "piezas": ["@a2.mp4"]}, 3])",
      R"([{"id": "x", "piezas": ["@a2.mp4", "@nada.mp4"]}])",
      R"([{"id": "x", "piezas": [{"por": "usuario"}]}])",
      R"([{"id": "x", "piezas": [{"video_file": 5}]}])",
      R"([{"id": "x", "piezas": ["@A2.MP4"]}])",
  };
  for (const auto& m : malos) {
    EXPECT_THROW(poner(p.d(), cambios(m)), Invalido) << m;
    EXPECT_EQ(p.archivo(), antes) << m;
  }
  p.json("cola_meta.json", {{r("cola.mp4"), Json::object()}});
  EXPECT_THROW(poner(p.d(), cambios(R"([{"id": "x", "piezas": ["@cola.mp4"]}])")), SinAnalizar);
  EXPECT_EQ(p.archivo(), antes);
  // A file the records already hold passes without the check.
  p.fa.erase(r("a1.mp4"));
  p.guardar_fa();
  EXPECT_NO_THROW(poner(p.d(), cambios(R"([{"id": "y", "piezas": ["@a1.mp4"]}])")));
}

TEST(Huecos, VecinosYHuecosMedidosDeNuevo) {
  EXPECT_TRUE(_vecinos_de(Json::array()).empty());
  const Vecindad uno = _vecinos_de(Json::parse(R"([{"video_file": "/v/a.mp4", "por": "usuario"}])"));
  EXPECT_EQ(uno, (Vecindad{{"/v/a.mp4", {std::nullopt, false}}}));
  const Vecindad tres = _vecinos_de(Json::parse(R"([{"video_file": "/v/a", "antes": true}, {"video_file": "/v/b"}, {"video_file": "/v/c"}])"));
  EXPECT_EQ(tres, (Vecindad{{"/v/a", {"/v/b", true}}, {"/v/b", {"/v/a", false}}, {"/v/c", {"/v/b", false}}}));

  Json fa = Json::object();
  fa["/v/a"] = prueba_f::fila("A", 1000.0, 10.0);
  fa["/v/sin"] = prueba_f::fila("A", std::nullopt, 10.0);
  fa["/v/nada"] = {{"recording_start_time", 1012.0}};
  struct Caso {
    std::string nombre;
    double inicio_b;
    Json hueco, regla;
  };
  const std::vector<Caso> casos = {
      {"exactly 1.5 is glued", 1011.5, 1.5, "pegado"},
      {"past 1.5 is voice, without listening", 1011.51, 1.51, "voz"},
      {"overlapping files are glued", 1008.0, -2.0, "pegado"},
  };
  for (const auto& c : casos) {
    fa["/v/b"] = prueba_f::fila("A", c.inicio_b, 10.0);
    const Json piezas = Json::parse(R"([{"video_file": "/v/a", "por": "usuario"}, {"video_file": "/v/b", "por": "continua", "regla": "x", "hueco_s": 0.0}])");
    const Json r = _rehuecos(fa, piezas, {});
    EXPECT_EQ(r[1]["hueco_s"], c.hueco) << c.nombre;
    EXPECT_EQ(r[1]["regla"], c.regla) << c.nombre;
    EXPECT_EQ(piezas[1]["hueco_s"], 0.0) << "the given pieces are not changed";
    // Its neighbour as before: nothing measured.
    EXPECT_EQ(_rehuecos(fa, piezas, _vecinos_de(piezas)), piezas) << c.nombre;
  }
  // A start missing on either side keeps the values; a missing duration counts as 0.
  const Json sin = Json::parse(R"([{"video_file": "/v/sin", "por": "usuario"}, {"video_file": "/v/b", "por": "continua", "regla": "x", "hueco_s": 0.0}])");
  EXPECT_EQ(_rehuecos(fa, sin, {}), sin);
  const Json nada = Json::parse(R"([{"video_file": "/v/nada", "por": "continua", "antes": false}, {"video_file": "/v/a", "por": "usuario"}])");
  const Json r = _rehuecos(fa, nada, {});
  EXPECT_EQ(r[0], Json::parse(R"({"video_file": "/v/nada", "por": "continua", "antes": true, "hueco_s": -12.0, "regla": "pegado"})"));
}

}  // namespace
}  // namespace firolento
