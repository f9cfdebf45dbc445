// The loose-file camera registry and the recorder's chosen files: which entries of a folder
// listing survive, and how camera registrations replace, coexist and are forgotten.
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
  const std::vector<fs::path> rutas(lista.begin(), lista.end());
  EXPECT_EQ(solo::filtrar(solo::Elegidos{}, R("cam1"), rutas), rutas);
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
  // The recorder's listing is not narrowed by the cameras.
  EXPECT_EQ(solo::filtrar(solo::Elegidos{}, R("cam1"), std::vector<fs::path>{R("cam1/a.mp4")}),
            std::vector<fs::path>{R("cam1/a.mp4")});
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

  solo::olvidar();
  EXPECT_EQ(solo::filtrar(R("cam"), listado), listado);
}

// The manifest's recorder folder with its chosen files, and the listings they narrow.
TEST_F(Solo, AudioElegidoDelManifiesto) {
  fs::create_directories(c / "mic/dia2");
  fs::create_directory_symlink(c / "mic", c / "enlace");
  const std::vector<fs::path> listado{R("mic/x.wav"), R("mic/y.wav"), R("mic/dia2/z.wav")};
  const Json dos = {R("mic/y.wav"), R("enlace/dia2/z.wav")};
  struct Caso {
    const char* nombre;
    Json manifiesto;
    fs::path carpeta;
    std::vector<fs::path> queda;
  };
  const std::vector<Caso> casos = {
      {"sin lista", {{"audio", R("mic")}}, R("mic"), listado},
      {"lista vacía", {{"audio", R("mic")}, {"audio_archivos", Json::array()}}, R("mic"), listado},
      {"lista nula", {{"audio", R("mic")}, {"audio_archivos", nullptr}}, R("mic"), listado},
      {"lista sin carpeta", {{"audio", ""}, {"audio_archivos", dos}}, R("mic"), listado},
      {"la carpeta", {{"audio", R("mic")}, {"audio_archivos", dos}}, R("mic"), {R("mic/y.wav"), R("mic/dia2/z.wav")}},
      {"por un enlace y con ..", {{"audio", R("enlace/dia2/..")}, {"audio_archivos", dos}}, R("mic/"),
       {R("mic/y.wav"), R("mic/dia2/z.wav")}},
      {"una subcarpeta", {{"audio", R("mic")}, {"audio_archivos", dos}}, R("mic/dia2"), {R("mic/y.wav"), R("mic/dia2/z.wav")}},
      {"otra carpeta", {{"audio", R("mic/dia2")}, {"audio_archivos", dos}}, R("mic"), listado},
  };
  for (const auto& k : casos)
    EXPECT_EQ(solo::filtrar(solo::audio_elegido(k.manifiesto), k.carpeta, listado), k.queda) << k.nombre;
  // Choosing files narrows nothing else: the camera listing of that folder is whole.
  solo::audio_elegido(Json{{"audio", R("mic")}, {"audio_archivos", dos}});
  EXPECT_EQ(solo::filtrar(fs::path(R("mic")), listado), listado);
  for (const Json& mal : {Json(5), Json{{"a", 1}}, Json::array({R("mic/x.wav"), 3})})
    EXPECT_THROW(solo::audio_elegido(Json{{"audio", R("mic")}, {"audio_archivos", mal}}), std::invalid_argument) << mal;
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
}

}  // namespace
