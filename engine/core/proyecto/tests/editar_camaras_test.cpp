// Editing the camera list: what leaves the analysis with a removed camera (and what must stay),
// the exported timeline, loose-file lists and the count they make, clock choices following their
// cameras, and an edit refused before anything changes.
#include "proyecto/editar_camaras.h"

#include <gtest/gtest.h>

#include "arbol_prueba.h"
#include "ayuda.h"
#include "proyecto/manifiesto.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"

namespace {

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;
using L = std::vector<std::string>;
using Pares = std::vector<std::pair<std::string, std::string>>;

// Starts each test from a project with three cameras. A and B are both folders called CLIP, so
// their ids are cam_clip and cam_clip_2 and depend on the order, while C is a camera of loose
// files that lists one of its three.
class EditarCamaras : public ::testing::Test {
 protected:
  void SetUp() override {
    d = c / "p";
    A = (c / "a" / "CLIP").string();
    B = (c / "b" / "CLIP").string();
    C = (c / "c").string();
    // A holds two videos counting the subfolder, B one and C three, of which one is listed. The
    // sums in the tests are built from these numbers.
    for (const auto& f : {A + "/1.mp4", A + "/sub/s.mp4", B + "/2.mp4", C + "/3.mp4", C + "/4.mp4", C + "/5.mp4"}) prueba::escribir(f, "v");
    proyecto::OpcionesCrear o;
    o.solo = Json{{C, {C + "/3.mp4"}}};
    proyecto::crear(d, "P", {{"A", A}, {"B", B}, {"C", C}}, o);

    Json filas = Json::object();
    // The rows include one written with "//./", which names the same folder as A, one in a
    // subfolder of A and one with an accent, so that comparing plain text prefixes would give the
    // wrong answer.
    for (const auto& k : {A + "/1.mp4", A + "//./dup.mp4", A + "/sub/s.mp4", B + "/2.mp4", C + "/3.mp4", A + "/é.mp4"})
      filas[k] = Json{{"type", "video"}};
    for (const char* n : {"footage_analysis.json", "transcripts.json", "escenas_cache.json"})
      prueba::escribir(d / n, herramientas::volcar(filas, herramientas::kFormaIndent2));
    // The third candidate names no video, so it belongs to no camera and has to survive any
    // removal.
    prueba::escribir(d / "speech_candidates.json",
                     herramientas::volcar(Json{{"version", 3},
                                               {"candidates", {{{"video_file", A + "/1.mp4"}, {"n", 1}},
                                                               {{"video_file", B + "/2.mp4"}, {"n", 2}},
                                                               {{"n", 3}}}},
                                               {"cola", "igual"}},
                                          herramientas::kFormaIndent2));
    prueba::escribir(d / "timeline.xml", "<xmeml/>");
    // B's clock is measured against A's and B is the chosen one, so an edit has to update a key, a
    // reference and the choice.
    prueba::escribir(d / "relojes_usuario.json",
                     herramientas::volcar(Json{{"manual", {{"cam_clip_2", {{"ref", "cam_clip"}, {"corr", 2}}}}}, {"elegida", "cam_clip_2"}},
                                          herramientas::kFormaIndent2Utf8));
  }
  // The keys in the order the file has them, so the tests also see whether the remaining rows were
  // reordered.
  L claves(const char* archivo) const {
    L r;
    const Json j = herramientas::leer_json(d / archivo);
    for (const auto& [k, _] : j.items()) r.push_back(k);
    return r;
  }
  // The files of `nombres` in `carpeta` that the loose-file lists of manifest `m` leave listed.
  static L elegidos(const Json& m, const std::string& carpeta, const L& nombres) {
    std::vector<fs::path> listado;
    for (const auto& n : nombres) listado.push_back(fs::path(carpeta) / n);
    L r;
    for (const auto& f : solo::filtrar(solo::camaras_sueltas(m["camaras"]), carpeta, listado)) r.push_back(f.string());
    return r;
  }
  // Covers the camera folders and leaves the project out; "d" here is a folder next to them, not
  // the member of that name.
  std::map<std::string, std::string> metraje() const {
    std::map<std::string, std::string> r;
    for (const char* n : {"a", "b", "c", "d"})
      for (const auto& [k, v] : prueba::foto(c / n)) r[std::string(n) + "/" + k] = v;
    return r;
  }

  Carpeta c;
  fs::path d;
  std::string A, B, C;
};

TEST_F(EditarCamaras, NombresYOrdenNoLimpianNada) {
  const auto analisis = prueba::leer(d / "footage_analysis.json");
  // The same three folders, with A and B swapped and one name for all. No camera leaves, so the
  // analysis and the timeline must stay.
  const Json m = proyecto::editar_camaras(d, Pares{{"Uno", B}, {"Uno", A}, {"Uno", C}});

  EXPECT_EQ(prueba::leer(d / "footage_analysis.json"), analisis);
  EXPECT_TRUE(fs::exists(d / "timeline.xml"));
  // Repeated names are numbered in the new order, and C keeps its file list although none was
  // passed.
  EXPECT_EQ(m["camaras"], herramientas::cargar(R"([{"nombre": "Uno", "carpeta": ")" + B + R"("}, {"nombre": "Uno 2", "carpeta": ")" + A +
                                      R"("}, {"nombre": "Uno 3", "carpeta": ")" + C + R"(", "archivos": [")" + C + R"(/3.mp4"]}])"));
  EXPECT_EQ(m["videos_total"], 1 + 2 + 1);
  EXPECT_EQ(herramientas::leer_json(d / "proyecto.json"), m);
  // B is now the first CLIP camera and A the second: the clock choices follow their folders.
  EXPECT_EQ(herramientas::leer_json(d / "relojes_usuario.json"),
            herramientas::cargar(R"({"manual": {"cam_clip": {"ref": "cam_clip_2", "corr": 2}}, "elegida": "cam_clip"})"));
}

TEST_F(EditarCamaras, QuitarUnaCamaraSacaSusFilasYNadaMas) {
  const auto antes = metraje();
  // Written after `antes` was taken, which is why it is erased from the second picture before
  // comparing.
  prueba::escribir(c / "d" / "6.mp4", "v");
  // A is left out and D comes in. C's new list repeats 4.mp4 and names 3.mp4, which it already
  // had, so duplicates have to be dropped.
  const Json m = proyecto::editar_camaras(d, Pares{{"B", B}, {"C", C}, {"D", (c / "d").string()}}, {},
                                          Json{{C, {C + "/4.mp4", C + "/3.mp4", C + "/4.mp4"}}, {(c / "d").string(), Json::array()}});

  // Only the files lying directly in the removed folder leave, however their key is written.
  for (const char* n : {"footage_analysis.json", "transcripts.json", "escenas_cache.json"})
    EXPECT_EQ(claves(n), (L{A + "/sub/s.mp4", B + "/2.mp4", C + "/3.mp4"})) << n;
  // The project had no such file, and cleaning up after a camera must not create one.
  EXPECT_FALSE(fs::exists(d / "calidad_parcial.json"));
  const Json sc = herramientas::leer_json(d / "speech_candidates.json");
  EXPECT_EQ(sc, herramientas::cargar(R"({"version": 3, "candidates": [{"video_file": ")" + B + R"(/2.mp4", "n": 2}, {"n": 3}], "cola": "igual"})"));
  // With a camera gone the exported timeline no longer matches the project, so it goes; when
  // cameras are just renamed or reordered it stays.
  EXPECT_FALSE(fs::exists(d / "timeline.xml"));
  auto metraje_ahora = metraje();
  metraje_ahora.erase("d/6.mp4");
  EXPECT_EQ(metraje_ahora, antes) << "the footage is never touched";

  // C keeps its list with the new files after it; D's empty list is ignored.
  EXPECT_EQ(m["camaras"][1]["archivos"], Json({C + "/3.mp4", C + "/4.mp4"}));
  // An empty list would otherwise mean a camera with no files; D comes in whole.
  EXPECT_FALSE(m["camaras"][2].contains("archivos"));
  EXPECT_EQ(elegidos(m, C, {"3.mp4", "4.mp4", "5.mp4"}), (L{C + "/3.mp4", C + "/4.mp4"}));
  // B has one file, C now lists two and D has one.
  EXPECT_EQ(m["videos_total"], 1 + 2 + 1);
  // With A gone B becomes cam_clip, and the choice follows it.
  EXPECT_EQ(herramientas::leer_json(d / "relojes_usuario.json")["elegida"], "cam_clip");
}

TEST_F(EditarCamaras, VolverEnteraGanaASolo) {
  // C is both in the set of folders to take whole and in the loose-file lists; the first wins and
  // its old list goes as well.
  const Json m = proyecto::editar_camaras(d, Pares{{"A", A}, {"B", B}, {"C", C}}, {C}, Json{{C, {C + "/5.mp4"}}});
  EXPECT_FALSE(m["camaras"][2].contains("archivos"));
  EXPECT_EQ(elegidos(m, C, {"3.mp4", "5.mp4"}), (L{C + "/3.mp4", C + "/5.mp4"}));
  // A's two files, B's one and now all three in C.
  EXPECT_EQ(m["videos_total"], 2 + 1 + 3);
  EXPECT_TRUE(fs::exists(d / "timeline.xml"));
}

TEST_F(EditarCamaras, SoloDeCarpetasAjenasNoCambiaNada) {
  const auto antes = prueba::foto(c.ruta());
  try {
    // A is a camera of the project but not of the new list, so files for it are refused like those
    // for an unknown folder. B's entry is valid, yet the whole edit fails.
    proyecto::editar_camaras(d, Pares{{"B", B}}, {}, Json{{"/z/otra", {"/z/otra/1.mp4"}}, {A, {A + "/1.mp4"}}, {B, {B + "/2.mp4"}}});
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    // The folders in the message are sorted: A comes first although it was passed second.
    EXPECT_EQ(std::string(e.what()), "--solo de carpetas que no son cámaras: ['" + A + "', '/z/otra']");
  }
  // The picture covers the project and the footage, so it also shows that the check comes before
  // the first write.
  EXPECT_EQ(prueba::foto(c.ruta()), antes);
}

TEST_F(EditarCamaras, SinCamarasYCandidatosSinLista) {
  prueba::escribir(d / "speech_candidates.json", R"({"otra": 1})");
  // An empty list is allowed and removes every camera.
  const Json m = proyecto::editar_camaras(d, Pares{});
  EXPECT_EQ(m["camaras"], Json::array());
  EXPECT_EQ(m["videos_total"], 0);
  // The row from A's subfolder stays, because rows leave by the folder that directly holds the
  // file.
  EXPECT_EQ(claves("footage_analysis.json"), (L{A + "/sub/s.mp4"}));
  // A file without a candidate list gets an empty one, and its other keys are kept.
  EXPECT_EQ(herramientas::leer_json(d / "speech_candidates.json"), herramientas::cargar(R"({"otra": 1, "candidates": []})"));
}

}  // namespace
