/*
 * Checks which files below a camera folder count as footage and which camera id each video gets.
 * The tests build small trees of dummy files under a temporary root and compare the listings as
 * paths relative to it, so both the selection and the order are checked. The second half adds a
 * project manifest, proyecto.json, and checks how it changes the ids taken from folder names and
 * what is logged when it cannot be used.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ostrival/camaras_ids.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/footage_files.h"
#include "proyecto/solo.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Owns a temporary root that is removed after each test. Listings are compared through relativos,
// which works on the path text alone, so a link keeps its own name.
class Arbol : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = ::prueba::carpeta("ostrival_footage");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(raiz_, ec);
  }
  // Creates an empty file (and its folders) below the root.
  void archivo(const std::string& rel) {
    fs::path p = raiz_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p).put('x');
  }
  std::vector<std::string> relativos(const std::vector<fs::path>& lista) {
    std::vector<std::string> r;
    for (const auto& p : lista) r.push_back(p.lexically_relative(raiz_).string());
    return r;
  }
  fs::path raiz_;
};

TEST_F(Arbol, ListaSoloMaterialYOrdenaPorComponentes) {
  // Extensions match in any case. Names starting with a dot are left out, but the hidden folder .x
  // is still entered. A folder called Boda.mov is not itself listed, nor is a name with nothing
  // after its last dot.
  for (const char* f : {"cam/C0001.MP4", "cam/._C0001.MP4", "cam/.clip.mov", "cam/trash/.x/C0002.MP4",
                        "cam/sin_extension", "cam/termina.", "cam/.mov", "cam/a/x.mp4", "cam/a-b/x.mp4",
                        "cam/B.mov", "cam/a.Mov", "cam/Clip10.mp4", "cam/Clip2.mp4", "cam/foto.JPG",
                        "cam/notas.txt", "cam/A001.MXF", "cam/z.mp4v", "cam/Boda.mov/dentro.txt"})
    archivo(f);
  // Paths are ordered component by component, in byte order. That puts a/x.mp4 before a-b/x.mp4,
  // although '-' sorts before '/' in plain text, and Clip10 before Clip2.
  EXPECT_EQ(relativos(ostrival::get_video_files(raiz_ / "cam", {})),
            (std::vector<std::string>{"cam/A001.MXF", "cam/B.mov", "cam/C0001.MP4", "cam/Clip10.mp4",
                                      "cam/Clip2.mp4", "cam/a/x.mp4", "cam/a-b/x.mp4", "cam/a.Mov",
                                      "cam/trash/.x/C0002.MP4", "cam/z.mp4v"}));
  EXPECT_EQ(relativos(ostrival::get_image_files(raiz_ / "cam", {})), (std::vector<std::string>{"cam/foto.JPG"}));
}

TEST_F(Arbol, CarpetaDeSalidaYProxiesAjenos) {
  for (const char* f : {"cam/Caldovia/x.mp4", "cam/caldovia/x.mp4", "cam/Caldovia old/x.mp4",
                        "cam/Proxies/A001.mov", "cam/PROXIES/A002.mov", "cam/proxies/A003.mov",
                        "cam/Proxies2/A001.mov", "cam/A001_Proxy.mov", "cam/a001_PROXY.MP4", "cam/proxy.mov",
                        "cam/A001_proxy_v2.mov"})
    archivo(f);
  // The output folder is matched by its exact name, so caldovia and "Caldovia old" are still
  // footage. Proxies is matched in any case but as a whole name, which keeps Proxies2. The _proxy
  // mark counts at the end of the stem: A001_Proxy.mov is dropped, while A001_proxy_v2.mov and
  // proxy.mov stay.
  EXPECT_EQ(relativos(ostrival::get_video_files(raiz_ / "cam", {})),
            (std::vector<std::string>{"cam/A001_proxy_v2.mov", "cam/Caldovia old/x.mp4", "cam/Proxies2/A001.mov",
                                      "cam/caldovia/x.mp4", "cam/proxy.mov"}));
  // A root inside an output folder lists nothing.
  archivo("Caldovia/cam1/x.mp4");
  EXPECT_TRUE(ostrival::get_video_files(raiz_ / "Caldovia" / "cam1", {}).empty());
}

TEST_F(Arbol, LoQueElMotorEscribioEnUnProyectoGuardado) {
  for (const char* f : {"cam/evento/proyecto.json", "cam/evento/miniaturas/x.jpg", "cam/evento/vista/vista-3.jpg",
                        "cam/evento/proxies/x.mp4", "cam/evento/fotos/x.jpg", "cam/evento/x.mp4",
                        "cam/evento/miniaturas.tmp/y.jpg", "cam/otro/miniaturas/z.jpg"})
    archivo(f);
  // The manifest makes evento a project folder, and its miniaturas, vista and miniaturas.tmp are
  // then taken as the engine's. The folder otro has no manifest, so its miniaturas stays with the
  // user.
  EXPECT_EQ(relativos(ostrival::get_image_files(raiz_ / "cam", {})),
            (std::vector<std::string>{"cam/evento/fotos/x.jpg", "cam/otro/miniaturas/z.jpg"}));
  EXPECT_EQ(relativos(ostrival::get_video_files(raiz_ / "cam", {})), (std::vector<std::string>{"cam/evento/x.mp4"}));
  // The root itself a project folder.
  EXPECT_EQ(relativos(ostrival::get_image_files(raiz_ / "cam" / "evento", {})),
            (std::vector<std::string>{"cam/evento/fotos/x.jpg"}));
  // Without the manifest everything is the user's.
  fs::remove(raiz_ / "cam/evento/proyecto.json");
  EXPECT_EQ(relativos(ostrival::get_image_files(raiz_ / "cam", {})),
            (std::vector<std::string>{"cam/evento/fotos/x.jpg", "cam/evento/miniaturas/x.jpg",
                                      "cam/evento/miniaturas.tmp/y.jpg", "cam/evento/vista/vista-3.jpg",
                                      "cam/otro/miniaturas/z.jpg"}));
}

TEST_F(Arbol, EnlacesRaicesRarasYCarpetasIlegibles) {
  archivo("otra/clip.mp4");
  archivo("cam/dentro/a.mp4");
  fs::create_directories(raiz_ / "cam");
  fs::create_directory_symlink(raiz_ / "otra", raiz_ / "cam" / "enlace");
  fs::create_symlink(raiz_ / "otra" / "clip.mp4", raiz_ / "cam" / "clip_enlace.mp4");
  fs::create_symlink(raiz_ / "no_existe.mp4", raiz_ / "cam" / "roto.mp4");
  // A linked folder is not entered, so clip.mp4 does not appear a second time below enlace. Linked
  // files are listed under the link's name, and even roto.mp4, whose target does not exist, is
  // kept.
  EXPECT_EQ(relativos(ostrival::get_video_files(raiz_ / "cam", {})),
            (std::vector<std::string>{"cam/clip_enlace.mp4", "cam/dentro/a.mp4", "cam/roto.mp4"}));
  // Nested roots list the inner file in both calls.
  EXPECT_EQ(ostrival::get_video_files(raiz_ / "cam" / "dentro", {}).size(), 1u);
  // A missing root, or a root that is a file, gives an empty list and does not throw.
  EXPECT_TRUE(ostrival::get_video_files(raiz_ / "no_hay", {}).empty());
  EXPECT_TRUE(ostrival::get_video_files(raiz_ / "otra" / "clip.mp4", {}).empty());
  // The superuser can read a folder whatever its permissions, so this check makes sense for other
  // users alone. The closed folder is skipped and the three files found above are still listed.
  if (geteuid() != 0) {
    archivo("cam/cerrada/b.mp4");
    fs::permissions(raiz_ / "cam" / "cerrada", fs::perms::none);
    EXPECT_EQ(ostrival::get_video_files(raiz_ / "cam", {}).size(), 3u);
    // The permissions have to be given back, or TearDown could not empty the folder and the tree
    // would stay on disk.
    fs::permissions(raiz_ / "cam" / "cerrada", fs::perms::owner_all);
  }
}

TEST_F(Arbol, LaRutaConservaLaFormaDadaSinResolver) {
  archivo("cam/sub/a.mp4");
  const std::string base = raiz_.string();
  auto l = ostrival::get_video_files(base + "//cam/./", {});
  ASSERT_EQ(l.size(), 1u);
  // Doubled slashes and "." components are tidied in the text, and the rest of the root is kept as
  // it was given.
  EXPECT_EQ(l[0].string(), base + "/cam/sub/a.mp4");
  // A relative root gives relative paths.
  char previo[4096];
  ASSERT_NE(getcwd(previo, sizeof previo), nullptr);
  ASSERT_EQ(chdir(raiz_.c_str()), 0);
  auto r = ostrival::get_video_files("cam", {});
  auto punto = ostrival::get_video_files(".", {});
  // The working directory is restored before the size checks: a failed assert leaves the test at
  // once and would strand later tests in a folder about to be deleted.
  ASSERT_EQ(chdir(previo), 0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].string(), "cam/sub/a.mp4");
  ASSERT_EQ(punto.size(), 1u);
  EXPECT_EQ(punto[0].string(), "cam/sub/a.mp4");
}

TEST_F(Arbol, CamaraDeArchivosSueltos) {
  for (const char* f : {"cam/b.mp4", "cam/a.mp4", "cam/c.mp4", "cam/dia1/d.mp4", "cam/dia1/e.mp4", "otra/x.mp4"})
    archivo(f);
  Json lista = Json::array();
  lista.push_back({{"carpeta", (raiz_ / "cam").string()},
                   {"archivos", {(raiz_ / "cam/c.mp4").string(), (raiz_ / "cam/a.mp4").string(),
                                 (raiz_ / "cam/dia1/e.mp4").string()}}});
  lista.push_back({{"carpeta", (raiz_ / "vacia").string()}, {"archivos", Json::array()}});
  const solo::CamarasSueltas sueltas = solo::camaras_sueltas(lista);
  // The folder holds five videos and the camera names three, so three are listed. They come back
  // in path order, not in the order c, a, e of the camera's list.
  EXPECT_EQ(relativos(ostrival::get_video_files(raiz_ / "cam", sueltas)),
            (std::vector<std::string>{"cam/a.mp4", "cam/c.mp4", "cam/dia1/e.mp4"}));
  // A day folder of the camera is narrowed too; a folder of no loose-file camera keeps its whole list.
  EXPECT_EQ(relativos(ostrival::get_video_files(raiz_ / "cam" / "dia1", sueltas)), (std::vector<std::string>{"cam/dia1/e.mp4"}));
  EXPECT_EQ(relativos(ostrival::get_video_files(raiz_ / "otra", sueltas)), (std::vector<std::string>{"otra/x.mp4"}));
  // Without the list the folder is whole again.
  EXPECT_EQ(relativos(ostrival::get_video_files(raiz_ / "cam", {})).size(), 5u);
}

// Camera ids.

TEST(SlugCamara, Tabla) {
  // The id is "cam_" plus the last folder name in lower case, accented letters included. Other
  // characters become "_" one for one, and those at either end are trimmed: "B-cam (wide)" gives
  // b_cam__wide, with two underscores for the space and the bracket. A name that leaves nothing,
  // such as "(1)"...
  struct Caso {
    const char* carpeta;
    const char* id;
  } casos[] = {{"Cam A", "cam_cam_a"},     {"/x/CÁMARA 2", "cam_cámara_2"}, {"B-cam (wide)", "cam_b_cam__wide"},
               {"___", "cam_1"},           {"(1)", "cam_1"},              {"Día 1", "cam_día_1"},
               {"/", "cam_1"},             {".", "cam_1"},                {"/a/CLIP/", "cam_clip"},
               {"  Lado  ", "cam_lado"}};
  for (const auto& c : casos) EXPECT_EQ(ostrival::_slug_camara(c.carpeta), c.id) << c.carpeta;
}

class Camaras : public Arbol {
 protected:
  void SetUp() override {
    Arbol::SetUp();
    ostrival::fijar_depuracion_camaras([this](const std::string& l) { log_.push_back(l); });
  }
  void TearDown() override {
    // The log listener captures this, so it is removed first, before the base fixture deletes the
    // tree.
    ostrival::fijar_depuracion_camaras({});
    Arbol::TearDown();
  }
  void manifiesto(const Json& p) {
    fs::create_directories(raiz_ / "proy");
    std::ofstream(raiz_ / "proy" / "proyecto.json") << herramientas::volcar(p);
  }
  // id per video, by path relative to the root
  std::map<std::string, std::string> ids(const std::vector<fs::path>& carpetas, bool con_proyecto = true) {
    // The project folder is optional: without it the ids come from the folder names alone.
    Json m = ostrival::assign_camera_ids(carpetas, con_proyecto ? std::optional<fs::path>(raiz_ / "proy") : std::nullopt);
    std::map<std::string, std::string> r;
    for (const auto& [k, v] : m.items()) r[fs::path(k).lexically_relative(raiz_).string()] = v.get<std::string>();
    return r;
  }
  std::vector<std::string> log_;
};

TEST_F(Camaras, CarpetasDelMismoNombreSinYConProyecto) {
  archivo("a/CLIP/1.mp4");
  archivo("b/CLIP/2.mp4");
  archivo("b/CLIP/foto.jpg");
  using M = std::map<std::string, std::string>;
  // Without a project two folders of the same name share one id. The photo does not appear, since
  // ids are given to videos.
  EXPECT_EQ(ids({raiz_ / "a/CLIP", raiz_ / "b/CLIP"}, false), (M{{"a/CLIP/1.mp4", "cam_clip"}, {"b/CLIP/2.mp4", "cam_clip"}}));
  manifiesto({{"camaras", {{{"carpeta", (raiz_ / "a/CLIP").string()}}, {{"carpeta", (raiz_ / "b/CLIP").string()}}}}});
  // The manifest's order decides the suffix: the first CLIP keeps cam_clip and the second becomes
  // cam_clip_2.
  EXPECT_EQ(ids({raiz_ / "a/CLIP", raiz_ / "b/CLIP"}), (M{{"a/CLIP/1.mp4", "cam_clip"}, {"b/CLIP/2.mp4", "cam_clip_2"}}));
  // Alone, the second camera keeps its project id.
  EXPECT_EQ(ids({raiz_ / "b/CLIP"}), (M{{"b/CLIP/2.mp4", "cam_clip_2"}}));
  EXPECT_TRUE(log_.empty());
}

TEST_F(Camaras, CarpetaDeDiaYCamaraMasProfunda) {
  archivo("evento/Cam A/Día 1/a.mp4");
  archivo("evento/Cam B/Día 2/b.mp4");
  archivo("evento/suelto.mp4");
  using M = std::map<std::string, std::string>;
  EXPECT_EQ(ids({raiz_ / "evento/Cam A/Día 1"}, false), (M{{"evento/Cam A/Día 1/a.mp4", "cam_día_1"}}));
  manifiesto({{"camaras", {{{"carpeta", (raiz_ / "evento").string()}},
                           {{"carpeta", (raiz_ / "evento/Cam A").string()}},
                           {{"carpeta", (raiz_ / "evento/Cam B").string()}}}}});
  // Both evento and Cam A contain the day folder; the deepest camera wins, so the id is cam_cam_a
  // and neither cam_evento nor the day's own cam_día_1.
  EXPECT_EQ(ids({raiz_ / "evento/Cam A/Día 1", raiz_ / "evento/Cam B/Día 2"}),
            (M{{"evento/Cam A/Día 1/a.mp4", "cam_cam_a"}, {"evento/Cam B/Día 2/b.mp4", "cam_cam_b"}}));
  // Every video below a footage folder takes that folder's id, sub-folders included.
  EXPECT_EQ(ids({raiz_ / "evento"}), (M{{"evento/Cam A/Día 1/a.mp4", "cam_evento"},
                                        {"evento/Cam B/Día 2/b.mp4", "cam_evento"},
                                        {"evento/suelto.mp4", "cam_evento"}}));
}

TEST_F(Camaras, ManifiestoInservibleDaIdsDeCarpetaYUnaLinea) {
  archivo("a/Cam/1.mp4");
  using M = std::map<std::string, std::string>;
  struct Caso {
    std::string texto;
    bool linea;
  } casos[] = {
      {R"({"camaras": [{"carpeta": ")" + (raiz_ / "a/Cam").string() + R"("}, {"nombre": "x"}]})", true},
      {R"({"nombre": "sin camaras"})", true},
      {"{no es json", true},
      {R"({"camaras": []})", false},
  };
  for (const auto& c : casos) {
    // The log grows over the whole test, so it is emptied for each case before its lines are
    // counted.
    log_.clear();
    fs::create_directories(raiz_ / "proy");
    std::ofstream(raiz_ / "proy" / "proyecto.json") << c.texto;
    EXPECT_EQ(ids({raiz_ / "a/Cam"}), (M{{"a/Cam/1.mp4", "cam_cam"}})) << c.texto;
    ASSERT_EQ(log_.size(), c.linea ? 1u : 0u) << c.texto;
    if (c.linea) {
      // Searching backwards from position 0 can match at the very start alone, so this is a test
      // for the prefix.
      EXPECT_EQ(log_[0].rfind("  [Cámaras] sin los ids del proyecto (", 0), 0u);
      EXPECT_NE(log_[0].find("): salen del nombre de la carpeta"), std::string::npos);
    }
  }
}

}  // namespace
