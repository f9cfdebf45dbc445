// The loose-file cameras and the recorder's chosen files: which entries of a folder listing
// survive, how two cameras of one folder add up, and which lists are refused.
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
  Carpeta c;
  std::string R(const std::string& rel) const { return (c.ruta() / rel).string(); }
};

// A default object, a camera without archivos and default Elegidos all mean no list: the listing
// returns untouched, even its relative path and those outside the folder.
TEST_F(Solo, SinCamarasSueltasLaListaPasaEntera) {
  const std::vector<fs::path> rutas{"/x/a.mp4", "rel/b.mp4", "/fuera/c.mp4"};
  EXPECT_EQ(solo::filtrar(solo::CamarasSueltas{}, R("cam1"), rutas), rutas);
  EXPECT_EQ(solo::filtrar(solo::camaras_sueltas(Json::array({{{"carpeta", R("cam1")}}})), R("cam1"), rutas), rutas);
  EXPECT_EQ(solo::filtrar(solo::Elegidos{}, R("cam1"), rutas), rutas);
}

TEST_F(Solo, FiltraLaCarpetaSusSubcarpetasYNadaMas) {
  // cam10 is there because its name begins with cam1, which a plain text prefix would confuse.
  for (const char* f : {"cam1/a.mp4", "cam1/b.mp4", "cam1/dia2/d.mp4", "cam10/x.mp4", "otra/y.mp4"}) prueba::escribir(c / f, "v");
  fs::create_directory_symlink(c / "cam1", c / "enlace");
  const solo::CamarasSueltas una =
      solo::camaras_sueltas(Json::array({{{"nombre", "A"}, {"carpeta", R("cam1")}, {"archivos", {R("cam1/b.mp4"), R("cam1/dia2/d.mp4")}}}}));

  struct Caso {
    const char* nombre;
    std::string carpeta;
    std::vector<std::string> listado, queda;
  };
  // The list applies to its folder and what lies below, so the parent's listing passes whole.
  // Folders are compared by where they lead, through links, .. and a trailing separator. A listing
  // without registered files must come back empty, or clips that were not chosen would get in.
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
  for (const auto& k : casos) {
    // Paths compare element by element, so cam1/./b.mp4 and cam1/b.mp4 differ here and the check
    // does prove that the listing's own spelling returns.
    const std::vector<fs::path> listado(k.listado.begin(), k.listado.end()), queda(k.queda.begin(), k.queda.end());
    EXPECT_EQ(solo::filtrar(una, k.carpeta, listado), queda) << k.nombre;
  }
  // The recorder's listing is not narrowed by the cameras.
  EXPECT_EQ(solo::filtrar(solo::Elegidos{}, R("cam1"), std::vector<fs::path>{R("cam1/a.mp4")}),
            std::vector<fs::path>{R("cam1/a.mp4")});
}

TEST_F(Solo, DosCamarasDeUnaCarpetaSumanSusArchivos) {
  auto cam = [&](const std::string& carpeta, Json archivos) { return Json{{"carpeta", R(carpeta)}, {"archivos", archivos}}; };
  // The test creates none of these files: matching has to work on paths alone.
  const std::vector<fs::path> listado{R("cam/a"), R("cam/b"), R("cam/c")};
  struct Caso {
    const char* nombre;
    Json camaras;
    std::vector<fs::path> queda;
  };
  // The lists of cameras on one folder are united. A camera without files adds nothing and does
  // not open the folder: next to a camera with b, the result is b alone. The listing passes whole
  // when no camera has files.
  const std::vector<Caso> casos = {
      {"both lists count", Json::array({cam("cam", {R("cam/a")}), cam("cam", {R("cam/c")})}), {R("cam/a"), R("cam/c")}},
      {"a camera without files adds nothing",
       Json::array({cam("cam", Json::array()), Json{{"carpeta", R("cam")}}, cam("cam", nullptr), cam("cam", {R("cam/b")})}),
       {R("cam/b")}},
      {"the folder written with a trailing separator", Json::array({cam("cam/", {R("cam/b")})}), {R("cam/b")}},
      {"only cameras without files", Json::array({cam("cam", Json::array())}), listado},
  };
  for (const auto& k : casos) EXPECT_EQ(solo::filtrar(solo::camaras_sueltas(k.camaras), R("cam"), listado), k.queda) << k.nombre;
}

// The manifest's recorder folder with its chosen files, and the listings they narrow.
TEST_F(Solo, AudioElegidoDelManifiesto) {
  fs::create_directories(c / "mic/dia2");
  fs::create_directory_symlink(c / "mic", c / "enlace");
  const std::vector<fs::path> listado{R("mic/x.wav"), R("mic/y.wav"), R("mic/dia2/z.wav")};
  // The second file is written through the link, yet must match mic/dia2/z.wav in the listing.
  const Json dos = {R("mic/y.wav"), R("enlace/dia2/z.wav")};
  struct Caso {
    const char* nombre;
    Json manifiesto;
    fs::path carpeta;
    std::vector<fs::path> queda;
  };
  // A missing, empty or null list narrows nothing, nor does a list without its folder. In the
  // subfolder case y.wav stays although it is outside mic/dia2, because entries are checked
  // against the list and not against the folder asked for. A choice made for mic/dia2 does not
  // reach up to mic.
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
  // Choosing recorder files makes no loose-file camera of that folder.
  EXPECT_EQ(solo::filtrar(solo::camaras_sueltas(Json::array({{{"carpeta", R("mic")}}})), R("mic"), listado), listado);
  // A number, an object and an array with a non-text element are refused, unlike null and the
  // empty array, which mean no choice.
  for (const Json& mal : {Json(5), Json{{"a", 1}}, Json::array({R("mic/x.wav"), 3})})
    EXPECT_THROW(solo::audio_elegido(Json{{"audio", R("mic")}, {"audio_archivos", mal}}), std::invalid_argument) << mal;
}

TEST_F(Solo, ListasDeCamarasRechazadas) {
  const Json bien = {{"carpeta", R("a")}, {"archivos", {R("a/1")}}};
  // Refused in turn: an entry that is no object, files without a folder, files with an empty
  // folder, a number among the paths, text in place of the list, and an object in place of the
  // camera array. One bad entry rejects the list even after a good one.
  for (const Json& mal : {Json::array({bien, "no soy un objeto"}), Json::array({{{"archivos", {R("c/1")}}}}),
                          Json::array({{{"carpeta", ""}, {"archivos", {R("c/1")}}}}),
                          Json::array({{{"carpeta", R("a")}, {"archivos", {R("a/1"), 3}}}}),
                          Json::array({{{"carpeta", R("a")}, {"archivos", "a/1"}}}), Json{{"carpeta", R("a")}}})
    EXPECT_THROW(solo::camaras_sueltas(mal), std::invalid_argument) << mal;
  // Without archivos a camera's folder is not examined, so the number 7 passes.
  EXPECT_NO_THROW(solo::camaras_sueltas(Json::array({bien, {{"carpeta", 7}}})));
}

}  // namespace
