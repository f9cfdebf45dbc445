/*
 * Pins down which label name the speech colour and each camera get, given the sixteen label
 * colours that the user has in etiquetas.json. The tests go from the parts to the whole: hex text
 * to Lab, colours to labels, reading the file, and then color_discurso and color_camara, which
 * find the file through RUVO_CONECTOR_DIR. A label is identified by its position in the list, so
 * the expected names follow the index, not the colour.
 */
#include "lurdeco/etiquetas.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "lurdeco/tablas.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

using namespace lurdeco;
namespace fs = std::filesystem;
using herramientas::Json;

using ::prueba::Carpeta;

// Standard output of `f`.
template <class F>
std::string salida_de(F f) {
  // Swapping the buffer catches what this process writes through std::cout, but not std::cerr or a
  // child process.
  std::ostringstream captura;
  auto* previo = std::cout.rdbuf(captura.rdbuf());
  f();
  std::cout.rdbuf(previo);
  return captura.str();
}

std::string etiquetas_json(const std::vector<std::string>& colores) { return Json{{"colores", colores}}.dump(); }

TEST(EtiquetasTest, Lab) {
  struct Caso {
    const char* hex;
    double L, a, b, tol;
  };
  // The last row has two hashes and lower-case digits and must still match #FF0000. Black must be
  // zero to within 1e-12, while white keeps a small residue in a and b.
  for (const auto& c : std::vector<Caso>{{"#FFFFFF", 100.0, 0.0053, -0.0104, 1e-3},
                                         {"#000000", 0, 0, 0, 1e-12},
                                         {"#FF0000", 53.2329, 80.1093, 67.2201, 1e-3},
                                         {"#F2D600", 85.489, -6.957, 85.568, 1e-3},
                                         {"##ff0000", 53.2329, 80.1093, 67.2201, 1e-3}}) {
    const Lab l = _lab(c.hex);
    EXPECT_NEAR(l.L, c.L, c.tol) << c.hex;
    EXPECT_NEAR(l.a, c.a, c.tol) << c.hex;
    EXPECT_NEAR(l.b, c.b, c.tol) << c.hex;
  }
  const Lab gris = _lab("#808080");
  EXPECT_NEAR(gris.L, 53.585, 1e-3);
  EXPECT_LT(std::hypot(gris.a, gris.b), 0.01);
}

// The speech colour goes first, so result 0 is the speech label and result 1 + n belongs to app
// colour n. The checks below count on eleven entries.
std::vector<std::string> pedidos() {
  std::vector<std::string> p{COLOR_DISCURSO};
  p.insert(p.end(), COLORES_APP.begin(), COLORES_APP.end());
  return p;
}

TEST(EtiquetasTest, CuatroRepartos) {
  const std::vector<std::string> grises(5, "#808080");
  std::vector<std::string> propios = pedidos();
  struct Caso {
    std::string nombre;
    std::vector<std::string> etiquetas;
    std::vector<std::string> esperado;
  };
  std::vector<std::string> primero_propios = propios, primero_grises = grises;
  // Eleven own colours and five greys make sixteen. With the greys in front, the own colours start
  // at index 5, so the expected names start at Forest, the sixth label.
  primero_propios.insert(primero_propios.end(), grises.begin(), grises.end());
  primero_grises.insert(primero_grises.end(), propios.begin(), propios.end());
  std::vector<std::string> rojos(6, "#FF0000");
  rojos.insert(rojos.end(), 10, "#777777");
  for (const auto& c : std::vector<Caso>{
           {"cada uno el suyo", primero_propios,
            {"Violet", "Iris", "Caribbean", "Lavender", "Cerulean", "Forest", "Rose", "Mango", "Purple", "Blue", "Teal"}},
           {"grises delante", primero_grises,
            {"Forest", "Rose", "Mango", "Purple", "Blue", "Teal", "Magenta", "Tan", "Green", "Brown", "Yellow"}},
           {"todo el mismo gris", std::vector<std::string>(16, "#808080"),
            {"Violet", "Iris", "Caribbean", "Lavender", "Cerulean", "Forest", "Rose", "Mango", "Purple", "Blue", "Teal"}},
           {"seis rojos", rojos,
            {"Violet", "Iris", "Caribbean", "Lavender", "Cerulean", "Forest", "Rose", "Mango", "Purple", "Blue", "Teal"}},
       }) {
    const auto r = asignar_etiquetas(pedidos(), c.etiquetas);
    ASSERT_EQ(r.size(), 11u) << c.nombre;
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(r[i].value_or("(nada)"), c.esperado[i]) << c.nombre << " " << i;
  }
  // Four equal requests share three labels, and a label is given only once. The exact red goes
  // first. Green comes next, although the grey is nearer to red in plain Lab distance (about 105
  // against 171). The fourth request finds nothing left.
  const auto sobran = asignar_etiquetas(std::vector<std::string>(4, "#FF0000"), {"#FF0000", "#00FF00", "#808080"});
  EXPECT_EQ(sobran[0], "Violet");
  EXPECT_EQ(sobran[1], "Iris");
  EXPECT_EQ(sobran[2], "Caribbean");  // the grey, once nothing else is left
  EXPECT_EQ(sobran[3], std::nullopt);
}

TEST(EtiquetasTest, ColoresRotosCaenEnSilencio) {
  std::vector<std::string> buenos(16, "#a1b2c3");
  // Only one entry changes, so these cases show that a single bad colour discards the other
  // fifteen too.
  auto con = [&](size_t i, const std::string& v) {
    auto c = buenos;
    c[i] = v;
    return etiquetas_json(c);
  };
  std::vector<std::string> quince(buenos.begin(), buenos.end() - 1), diecisiete = buenos;
  diecisiete.push_back("#000000");
  for (const auto& texto : std::vector<std::string>{
           "", "{", "[1]", R"({"version": 27})", R"({"colores": "#FFFFFF"})", etiquetas_json(quince),
           etiquetas_json(diecisiete), con(3, "A1B2C3"), con(3, "#A1B2C"), con(3, "#A1B2C3D"), con(3, " #A1B2C3"),
           R"({"colores": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})", "{\"colores\": [\"\xff\"]}"}) {
    Carpeta buzon;
    if (!texto.empty()) buzon.escribir("etiquetas.json", texto);
    EXPECT_EQ(leer_etiquetas_premiere(buzon.ruta()), std::nullopt) << texto;
    std::optional<Asignacion> a;
    EXPECT_EQ(salida_de([&] { a = _asignacion_de(buzon.ruta()); }), "") << texto;
    EXPECT_FALSE(a.has_value());
  }
  Carpeta buzon;
  buzon.escribir("etiquetas.json", etiquetas_json(buenos));
  EXPECT_EQ(leer_etiquetas_premiere(buzon.ruta()), buenos);
}

using ::prueba::Entorno;

TEST(EtiquetasTest, CamarasSinColoresDelUsuario) {
  Carpeta buzon;
  Entorno dir("RUVO_CONECTOR_DIR", buzon.ruta().string());
  const std::vector<std::string> orden = {"cam_a", "cam_b", "cam_c"};
  // Without the file the labels are fixed. Cameras take theirs by position in the order list, ten
  // at most: c9 still gets Purple, c10 gets an empty string. An id missing from the list shares
  // the first camera's label.
  EXPECT_EQ(color_discurso(), "Yellow");
  EXPECT_EQ(color_camara("cam_a", orden), "Cerulean");
  EXPECT_EQ(color_camara("cam_b", orden), "Blue");
  EXPECT_EQ(color_camara("cam_c", orden), "Magenta");
  EXPECT_EQ(color_camara("cam_vieja", orden), "Cerulean");
  EXPECT_EQ(color_camara("", orden), "");
  std::vector<std::string> once;
  for (int i = 0; i < 11; ++i) once.push_back("c" + std::to_string(i));
  EXPECT_EQ(color_camara("c10", once), "");
  EXPECT_EQ(color_camara("c9", once), "Purple");
  // A repeated id counts at its first position, hence Blue and not Magenta.
  EXPECT_EQ(color_camara("cam_b", {"cam_a", "cam_b", "cam_b"}), "Blue");
}

TEST(EtiquetasTest, ElArchivoSeLeeUnaVezPorProceso) {
  Carpeta buzon;
  Entorno dir("RUVO_CONECTOR_DIR", buzon.ruta().string());
  std::vector<std::string> colores = pedidos();
  colores.insert(colores.end(), 5, "#808080");
  // The file must exist before the first colour call. Camera b is second in its order, so it is
  // request 2 (speech is 0) and gets the third label.
  buzon.escribir("etiquetas.json", etiquetas_json(colores));
  EXPECT_EQ(color_discurso(), "Violet");
  EXPECT_EQ(color_camara("b", {"a", "b"}), "Caribbean");
  // The panel changes the colours: this process keeps its labels.
  buzon.escribir("etiquetas.json", etiquetas_json(std::vector<std::string>(16, "#808080")));
  // With no file, a new read would give Yellow and Blue, as in the test above, so the unchanged
  // answers show that the first result is kept.
  fs::remove(buzon.ruta() / "etiquetas.json");
  EXPECT_EQ(color_discurso(), "Violet");
  EXPECT_EQ(color_camara("b", {"a", "b"}), "Caribbean");
}

TEST(EtiquetasTest, OrdenDelProyecto) {
  Carpeta raiz;
  const fs::path con = raiz.ruta() / "con", sin = raiz.ruta() / "sin", roto = raiz.ruta() / "roto";
  proyecto::crear(con, "P", {{"Principal", "/a/CLIP"}, {"Lateral", "/b/CLIP"}});
  fs::create_directories(sin);
  std::ofstream(sin / "proyecto.json") << R"({"version": 1, "nombre": "S", "camaras": []})";
  fs::create_directories(roto);
  std::ofstream(roto / "proyecto.json") << "{ roto";
  fs::create_directories(raiz.ruta() / "vacia");

  std::optional<std::vector<std::string>> r;
  EXPECT_EQ(salida_de([&] { r = orden_del_proyecto(con); }), "");
  EXPECT_EQ(r, (std::vector<std::string>{"cam_clip", "cam_clip_2"}));
  // A missing folder, a folder without proyecto.json and a project without cameras stay silent;
  // the damaged project below prints a notice. r still holds the earlier list, so nullopt also
  // proves that the call assigned it.
  for (const fs::path& p : {raiz.ruta() / "no_existe", raiz.ruta() / "vacia", sin}) {
    EXPECT_EQ(salida_de([&] { r = orden_del_proyecto(p); }), "") << p;
    EXPECT_EQ(r, std::nullopt) << p;
  }
  EXPECT_EQ(salida_de([&] { r = orden_del_proyecto(roto); }),
            "  [XML] sin el orden de cámaras del proyecto (proyecto_danado): las etiquetas salen por orden de id\n");
  EXPECT_EQ(r, std::nullopt);
}

}  // namespace
