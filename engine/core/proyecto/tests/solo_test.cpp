// The loose-file registry: which entries of a folder listing survive, and how registrations
// replace, coexist and are forgotten.
#include "proyecto/solo.h"

#include <gtest/gtest.h>

#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;
using L = std::vector<std::string>;

class Solo : public ::testing::Test {
 protected:
  void SetUp() override { solo::olvidar(); }
  void TearDown() override { solo::olvidar(); }
  Carpeta c;
  std::string R(const std::string& rel) const { return (c.ruta() / rel).string(); }
};

TEST_F(Solo, SinRegistroLaListaPasaEntera) {
  const std::vector<std::string> lista{"/x/a.mp4", "rel/b.mp4", "/fuera/c.mp4"};
  EXPECT_EQ(solo::filtrar(R("cam1"), lista), lista);
  EXPECT_EQ(solo::filtrar_audio(R("cam1"), lista), lista);
}

TEST_F(Solo, FiltraLaCarpetaSusSubcarpetasYNadaMas) {
  for (const char* f : {"cam1/a.mp4", "cam1/b.mp4", "cam1/dia2/d.mp4", "cam10/x.mp4", "otra/y.mp4"}) prueba::escribir(c / f, "v");
  fs::create_directory_symlink(c / "cam1", c / "enlace");
  solo::registrar(Json::array({{{"nombre", "A"}, {"carpeta", R("cam1")}, {"archivos", {R("cam1/b.mp4"), R("cam1/dia2/d.mp4")}}}}));

  struct Caso {
    const char* nombre;
    std::string carpeta;
    std::vector<std::string> listado, queda;
  };
  const std::vector<Caso> casos = {
      // the listing's order and form come back, duplicates included
      {"carpeta", R("cam1"), {R("cam1/a.mp4"), R("cam1/./b.mp4"), R("cam1/b.mp4"), R("cam1/dia2/d.mp4")},
       {R("cam1/./b.mp4"), R("cam1/b.mp4"), R("cam1/dia2/d.mp4")}},
      {"subcarpeta con la lista del padre", R("cam1/dia2"), {R("cam1/dia2/d.mp4"), R("cam1/dia2/e.mp4")}, {R("cam1/dia2/d.mp4")}},
      {"el padre no se filtra", c.ruta().string(), {R("cam1/a.mp4"), R("otra/y.mp4")}, {R("cam1/a.mp4"), R("otra/y.mp4")}},
      {"cam10 no es cam1", R("cam10"), {R("cam10/x.mp4")}, {R("cam10/x.mp4")}},
      {"por un enlace, como su destino", R("enlace"), {R("enlace/a.mp4"), R("enlace/b.mp4")}, {R("enlace/b.mp4")}},
      {"con ..", R("otra/../cam1/"), {R("cam1/a.mp4"), R("cam1/b.mp4")}, {R("cam1/b.mp4")}},
      {"ninguno registrado: vacía, nunca la carpeta entera", R("cam1"), {R("cam1/a.mp4")}, {}},
  };
  for (const auto& k : casos) EXPECT_EQ(solo::filtrar(k.carpeta, k.listado), k.queda) << k.nombre;
  // Audio is a registry of its own.
  EXPECT_EQ(solo::filtrar_audio(R("cam1"), L{R("cam1/a.mp4")}), std::vector<std::string>{R("cam1/a.mp4")});
  // Path values come back as path values.
  EXPECT_EQ(solo::filtrar(fs::path(R("cam1")), std::vector<fs::path>{R("cam1/a.mp4"), R("cam1/b.mp4")}),
            std::vector<fs::path>{R("cam1/b.mp4")});
}

TEST_F(Solo, RegistrarReemplazaYOlvidarVaciaAmbos) {
  auto cam = [&](const std::string& carpeta, Json archivos) { return Json{{"carpeta", R(carpeta)}, {"archivos", archivos}}; };
  const std::vector<std::string> listado{R("cam/a"), R("cam/b"), R("cam/c")};

  solo::registrar(Json::array({cam("cam", {R("cam/a")}), cam("cam", {R("cam/b")})}));
  EXPECT_EQ(solo::filtrar(R("cam"), listado), std::vector<std::string>{R("cam/b")}) << "the later camera wins";
  solo::registrar(Json::array({cam("cam", Json::array()), Json{{"carpeta", R("cam")}}, cam("cam", nullptr)}));
  EXPECT_EQ(solo::filtrar(R("cam"), listado), std::vector<std::string>{R("cam/b")}) << "no files: earlier entry stays";
  solo::registrar(Json::array({cam("cam", {R("cam/c"), R("cam/a")})}));
  EXPECT_EQ(solo::filtrar(R("cam"), listado), (std::vector<std::string>{R("cam/a"), R("cam/c")})) << "replaced, not merged";

  solo::registrar_audio(R("mic"), Json::array());
  EXPECT_EQ(solo::filtrar_audio(R("mic"), L{R("mic/x.wav")}), std::vector<std::string>{R("mic/x.wav")});
  solo::registrar_audio(R("mic"), {R("mic/y.wav")});
  EXPECT_EQ(solo::filtrar_audio(R("mic"), L{R("mic/x.wav"), R("mic/y.wav")}), std::vector<std::string>{R("mic/y.wav")});
  EXPECT_EQ(solo::filtrar(R("mic"), L{R("mic/x.wav")}), std::vector<std::string>{R("mic/x.wav")});

  solo::olvidar();
  EXPECT_EQ(solo::filtrar(R("cam"), listado), listado);
  EXPECT_EQ(solo::filtrar_audio(R("mic"), L{R("mic/x.wav")}), std::vector<std::string>{R("mic/x.wav")});
}

TEST_F(Solo, ErroresDeRegistro) {
  // A broken entry stops the registration there; what came before stays.
  EXPECT_THROW(solo::registrar(Json::array({{{"carpeta", R("a")}, {"archivos", {R("a/1")}}},
                                            "no soy un objeto",
                                            {{"carpeta", R("b")}, {"archivos", {R("b/1")}}}})),
               std::invalid_argument);
  EXPECT_EQ(solo::filtrar(R("a"), L{R("a/1"), R("a/2")}), std::vector<std::string>{R("a/1")});
  EXPECT_EQ(solo::filtrar(R("b"), L{R("b/2")}), std::vector<std::string>{R("b/2")});
  EXPECT_THROW(solo::registrar(Json::array({{{"archivos", {R("c/1")}}}})), std::invalid_argument);
  EXPECT_THROW(solo::registrar(Json{{"carpeta", R("a")}}), std::invalid_argument);
  EXPECT_THROW(solo::registrar_audio("", {R("x.wav")}), std::invalid_argument);
}

}  // namespace
