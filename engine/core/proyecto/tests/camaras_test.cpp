/*
 * Pins down three things that hang together: the id a camera gets from its folder, the display
 * names made unique, and the user's clock file rewritten when ids move. Ids come from the folder
 * text and the order of the list, so adding or removing one camera can change the id of another.
 * The clock tests therefore pass a manifest from before and one from after an edit to
 * _seguir_relojes, and look at what it leaves in relojes_usuario.json. They also fix when that
 * file must stay byte for byte as it was.
 */
#include "ayuda.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"
#include "proyecto/servicios.h"

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

// Builds the smallest manifest the id functions accept: a `camaras` array with a name and a folder
// each. The folder text is stored as given, so an odd spelling such as a trailing slash reaches
// the code under test.
Json manifiesto(const std::vector<std::string>& carpetas) {
  Json cams = Json::array();
  for (const auto& c : carpetas) cams.push_back(Json{{"nombre", fs::path(c).filename().string()}, {"carpeta", c}});
  return Json{{"camaras", cams}};
}

TEST(ProyectoCamaras, Slug) {
  // Each case is a folder and its id before any numbering. "Cámara 2 (Ana)" is lower-cased, the
  // space and the bracket each turn into an underscore, and the underscore left at the end is cut,
  // which gives cámara_2__ana. A folder with no usable characters falls back to 1, the same id
  // that a folder really called 1 gets.
  const std::vector<std::pair<std::string, std::string>> casos{
      {"/card/PRIVATE/M4ROOT/CLIP", "cam_clip"},
      {"/card/PRIVATE/M4ROOT/CLIP/", "cam_clip"},
      {"/x/Cámara 2 (Ana)", "cam_cámara_2__ana"},
      {"/x/  ÉTÉ \t", "cam_été"},
      {"/x/Ca\xcc\x81mara", "cam_ca_mara"},  // a combining accent is not a letter
      {"/x/---", "cam_1"},
      {"/x/1", "cam_1"},
      {"", "cam_1"},
      {"/", "cam_1"},
      {"/x/100MSDCF", "cam_100msdcf"},
      {"/x/Cam½", "cam_cam½"},  // numeric characters stay
      {"/x/ΣΟΦΟΣ", "cam_σοφος"},  // full lower-case mapping, final sigma included
  };
  for (const auto& [carpeta, id] : casos) EXPECT_EQ(proyecto::slug_camara(carpeta), id) << carpeta;
}

TEST(ProyectoCamaras, IdsNumeranLasRepeticiones) {
  // Repeated slugs get _2, _3 and so on, skipping any slug that another folder has by itself, even
  // one further down the list. In the third row the second CLIP becomes cam_clip_3 because clip_2
  // comes later and keeps cam_clip_2. In the fifth row four different folders all fall back to
  // cam_1 and are numbered the same way.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> casos{
      {{"A/CLIP", "B/CLIP", "C/CLIP"}, {"cam_clip", "cam_clip_2", "cam_clip_3"}},
      {{"A/CLIP", "B/clip_2", "C/CLIP"}, {"cam_clip", "cam_clip_2", "cam_clip_3"}},
      {{"A/CLIP", "C/CLIP", "B/clip_2"}, {"cam_clip", "cam_clip_3", "cam_clip_2"}},
      {{"A/CLIP", "B/clip"}, {"cam_clip", "cam_clip_2"}},
      {{"/x/1", "", "/", "/x/#!"}, {"cam_1", "cam_1_2", "cam_1_3", "cam_1_4"}},
      {{"A/Sony", "B/Canon"}, {"cam_sony", "cam_canon"}},
      {{}, {}},
  };
  for (const auto& [carpetas, ids] : casos) EXPECT_EQ(proyecto::ids_camaras(manifiesto(carpetas)), ids);
  // A manifest without `camaras`, or a camera without `carpeta`, is an error and not an empty
  // list; the empty list belongs to a manifest whose array is empty.
  EXPECT_THROW(proyecto::ids_camaras(Json::object()), std::exception);
  EXPECT_THROW(proyecto::ids_camaras(Json{{"camaras", Json::array({Json{{"nombre", "x"}}})}}), std::exception);
}

TEST(ProyectoCamaras, NombresUnicos) {
  // Gives every name a different folder (/c0, /c1, ...) so that the names alone decide the result.
  auto nombres = [](const std::vector<std::string>& ns) {
    std::vector<std::pair<std::string, std::string>> pares;
    for (size_t i = 0; i < ns.size(); ++i) pares.push_back({ns[i], "/c" + std::to_string(i)});
    std::vector<std::string> r;
    for (const auto& c : proyecto::_nombres_unicos(pares)) r.push_back(c["nombre"]);
    return r;
  };
  EXPECT_EQ(nombres({"Sony", "Sony", "Sony"}), (std::vector<std::string>{"Sony", "Sony 2", "Sony 3"}));
  // Names are settled in list order with no look ahead, unlike ids: the second A takes "A 2", so
  // the camera that came with that name ends up as "A 2 2".
  EXPECT_EQ(nombres({"A", "A", "A 2"}), (std::vector<std::string>{"A", "A 2", "A 2 2"}));
  // Names differing in case count as different, whereas their ids would clash because slugs are
  // lower-cased.
  EXPECT_EQ(nombres({"a", "A"}), (std::vector<std::string>{"a", "A"}));
  // The folder goes through untouched, trailing slash included, and dump() also fixes the key
  // order.
  EXPECT_EQ(proyecto::_nombres_unicos({{"X", "/y/"}}).dump(), R"([{"nombre":"X","carpeta":"/y/"}])");
}

TEST(ProyectoCamaras, NombresYEnteros) {
  Carpeta c;
  proyecto::crear(c.ruta(), "P", {{"Principal", "/a/CLIP"}, {"Lateral", "/b/CLIP"}});
  // With no reader of answers given, and no overrides file yet, no speech goes whole.
  auto r = proyecto::camaras_y_enteros(c.ruta(), {});
  EXPECT_EQ(r.nombres, Json({{"cam_clip", "Principal"}, {"cam_clip_2", "Lateral"}}));
  EXPECT_TRUE(r.enteros.empty());
  // Values count by truthiness: true and 1 mark a file, false and the empty string do not.
  prueba::escribir_json(c / "speech_overrides.json",
                        Json{{"files", {{"/v/1.mp4", true}, {"/v/2.mp4", false}, {"/v/3.mp4", 1}, {"/v/4.mp4", ""}}}});
  // The result is the union of both sources: 1 is in both and appears once, 3 comes from the
  // overrides and 5 from the callback.
  r = proyecto::camaras_y_enteros(c.ruta(), [](const fs::path&) { return std::set<std::string>{"/v/1.mp4", "/v/5.mp4"}; });
  EXPECT_EQ(r.enteros, (std::set<std::string>{"/v/1.mp4", "/v/3.mp4", "/v/5.mp4"}));
  // Answers that cannot be read are none: only the hand-marked speeches go whole.
  prueba::escribir(c / "speech_overrides.json", "[]");
  // "[]" is valid JSON but not an object, so the overrides add nothing, while the callback's set
  // and the camera names still come through.
  r = proyecto::camaras_y_enteros(c.ruta(), [](const fs::path&) { return std::set<std::string>{"/v/5.mp4"}; });
  EXPECT_EQ(r.enteros, (std::set<std::string>{"/v/5.mp4"}));
  EXPECT_EQ(r.nombres.size(), 2u);
}

class ProyectoRelojes : public ::testing::Test {
 protected:
  fs::path archivo() const { return c / "relojes_usuario.json"; }
  Carpeta c;
};

TEST_F(ProyectoRelojes, SiguenALasCamarasQueQuedan) {
  // One entry per situation: a camera that leaves, one whose id shifts, one measured against the
  // camera that leaves, one measured against the shifted id, a plain number, and an id that no
  // camera has.
  prueba::escribir_json(archivo(), Json{{"version", 2},
                                        {"manual",
                                         {{"cam_clip", {{"corr", 1.5}, {"ref", "cam_x"}}},
                                          {"cam_clip_2", {{"corr", -0.25}, {"ref", "cam_otra"}}},
                                          {"cam_otra", {{"corr", 3}, {"ref", "cam_clip"}}},
                                          {"cam_tres", {{"ref", "cam_clip_2"}, {"corr", 2}}},
                                          {"cam_suelta", 4.5},
                                          {"desconocida", 1}}},
                                        {"elegida", "cam_clip_2"},
                                        {"otro", true}});
  const Json antes = manifiesto({"/A/CLIP", "/B/CLIP", "/x/otra", "/x/tres", "/x/suelta"});
  const Json despues = manifiesto({"/B/CLIP", "/x/otra", "/x/tres", "/x/suelta"});
  // Without /A/CLIP, /B/CLIP moves from cam_clip_2 to cam_clip. Its entry takes the new key,
  // replacing the departed camera's, and cam_tres has its `ref` renamed. cam_otra is dropped
  // because its reference is gone, and the unknown id stays as it was.
  proyecto::_seguir_relojes(c.ruta(), antes, despues);
  const Json esperado{{"version", 2},
                      {"manual",
                       {{"cam_clip", {{"corr", -0.25}, {"ref", "cam_otra"}}},
                        {"cam_tres", {{"ref", "cam_clip"}, {"corr", 2}}},
                        {"cam_suelta", 4.5},
                        {"desconocida", 1}}},
                      {"elegida", "cam_clip"},
                      {"otro", true}};
  // Compared as text, so key order and formatting count as well as the values.
  EXPECT_EQ(prueba::leer(archivo()), herramientas::volcar(esperado, herramientas::kFormaIndent2Utf8));
  // The chosen camera leaving the project leaves no choice.
  proyecto::_seguir_relojes(c.ruta(), manifiesto({"/A/CLIP", "/B/CLIP"}), manifiesto({"/A/x"}));
  EXPECT_EQ(herramientas::leer_json(archivo())["elegida"], nullptr);
}

TEST_F(ProyectoRelojes, SinCambioDeIdsNoSeToca) {
  // The uneven spacing is deliberate: reading and writing the file again would lose it, so equal
  // text proves that nothing was written.
  const std::string texto = "{\"manual\": {\"cam_a\": 1},   \"elegida\": \"cam_a\"}";
  prueba::escribir(archivo(), texto);
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cambios{
      {{"/x/a", "/x/b"}, {"/x/b", "/x/a"}},          // reordered, different names
      {{"/x/a"}, {"/x/a", "/x/nueva"}},              // a camera added with a new name
      {{"/x/a", "/y/b"}, {"/x/a", "/y/b"}},          // renamed cameras, same folders
  };
  for (const auto& [a, d] : cambios) {
    proyecto::_seguir_relojes(c.ruta(), manifiesto(a), manifiesto(d));
    EXPECT_EQ(prueba::leer(archivo()), texto);
  }
}

TEST_F(ProyectoRelojes, CamaraNuevaDelanteDeOtraDelMismoNombre) {
  prueba::escribir_json(archivo(), Json{{"elegida", "cam_clip"}, {"manual", {{"cam_clip", 2.0}}}});
  // The new folder comes first and takes cam_clip, pushing the old camera to cam_clip_2; its
  // correction and the choice must move along, or they would apply to the newcomer.
  proyecto::_seguir_relojes(c.ruta(), manifiesto({"/A/CLIP"}), manifiesto({"/N/CLIP", "/A/CLIP"}));
  EXPECT_EQ(herramientas::leer_json(archivo()), Json({{"elegida", "cam_clip_2"}, {"manual", {{"cam_clip_2", 2.0}}}}));
}

TEST_F(ProyectoRelojes, ArchivosIlegiblesOAusentesNoSeReescriben) {
  // These two manifests do shift an id, so a readable file would be rewritten; what holds the
  // write back below is the state of the file.
  const Json antes = manifiesto({"/A/CLIP", "/B/CLIP"}), despues = manifiesto({"/B/CLIP"});
  proyecto::_seguir_relojes(c.ruta(), antes, despues);
  EXPECT_FALSE(fs::exists(archivo()));
  // Broken JSON, an array, a bare string and a byte that is not valid UTF-8: in each case the
  // user's text has to survive.
  for (const std::string texto : {"{no es json", "[1, 2]", "\"texto\"", "{\"manual\": \"\xff\"}"}) {
    prueba::escribir(archivo(), texto);
    proyecto::_seguir_relojes(c.ruta(), antes, despues);
    EXPECT_EQ(prueba::leer(archivo()), texto);
  }
  // A `manual` that is not an object becomes an empty one.
  prueba::escribir(archivo(), R"({"manual": [1], "elegida": 3})");
  proyecto::_seguir_relojes(c.ruta(), antes, despues);
  // A choice that is not a string matches no id and is kept, not cleared.
  EXPECT_EQ(herramientas::leer_json(archivo()), Json({{"manual", Json::object()}, {"elegida", 3}}));
}

}  // namespace
