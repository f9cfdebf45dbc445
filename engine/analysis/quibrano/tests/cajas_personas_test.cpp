/*
 * Exercises the lookup of person boxes by file and instant: its order of sources (curve grid,
 * cache, measurement), the JSON file that keeps the cache, and the yes/no question over a span of
 * time. The fixture stands in for the detector with a lambda that records what it is asked, so an
 * empty `pedidos` shows that the grid or the cache gave the answer. Cache, curve sources and
 * warning sink outlive a test, so the fixture resets them on both sides of it. In the file tests a
 * load comes first, because it also sets the folder that a later save writes to.
 */
#include "quibrano/cajas_personas.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "prueba/entorno.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/avisos.h"
#include "quibrano/cache_perfiles.h"
#include "quibrano/curvas_modo.h"
#include "quibrano/tablas_perfil.h"
#include "clips.h"

namespace quibrano {
namespace {

namespace fs = std::filesystem;
using Caja = std::array<double, 4>;

class CurvaConPersonas : public Curva {
 public:
  explicit CurvaConPersonas(PersonasCurva p) : p_(std::move(p)) {}
  int version() const override { return 2; }
  std::optional<PersonasCurva> personas() const override { return p_; }

 private:
  PersonasCurva p_;
};

// A curve store holding one curve per file name.
class AlmacenFalso : public AlmacenCurvas {
 public:
  std::map<std::string, PersonasCurva> curvas;
  // The data folder and the last argument are ignored; only the name decides. The curve handed out
  // is a copy, so changing `curvas` later does not alter it. A name not in the map gives null,
  // which the lookup has to take as having no grid.
  CurvaPtr cargar_curva(const std::string&, const std::string& video_file, std::optional<double>) override {
    auto it = curvas.find(video_file);
    return it == curvas.end() ? nullptr : std::make_shared<const CurvaConPersonas>(it->second);
  }
  Perfil perfil_desde_curva(const Curva&, double, double) override { return {}; }
  Perfil perfil_v6(double, double, const ListasV6&, const ListasV6&) override { return {}; }
  double _zoomlog(const cv::Mat&, const cv::Mat&) override { return 0; }
  int LAG() const override { return 4; }
};

// Grid instants 10, 11 (nobody), 12 of "/v/grilla.mp4".
PersonasCurva grilla(std::optional<double> umbral = static_cast<float>(0.5), std::string detector = "hog") {
  PersonasCurva p;
  p.clave = "grilla";
  p.t = {10.0, 11.0, 12.0};
  // `cajas` is flat, four numbers a box, and `n` says how many boxes belong to each instant. With
  // counts 1, 0, 2 it must hold 12 numbers, and the boxes of instant 12 start at the fifth.
  p.n = {1, 0, 2};
  p.cajas = {0.1, 0.2, 0.3, 0.4, 0.5, 0.5, 0.6, 0.6, 0.7, 0.7, 0.8, 0.8};
  p.umbral = umbral;
  p.detector = std::move(detector);
  return p;
}

class CajasPersonasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pb_vaciar();
    almacen = std::make_shared<AlmacenFalso>();
    armado_desde_curvas(std::nullopt);
    usar_curvas(std::nullopt);
    // The left edge of the box is the time measured, so a test can read from any answer which
    // instant it was measured at, even when it comes back from the cache.
    medidor = [this](const std::string& v, double t) {
      pedidos.emplace_back(v, t);
      return CajasPersonas{{{t, 0.0, t + 100.0, 50.0}}, 1080, 1920};
    };
    _fijar_avisos([this](const std::string& t) { avisos.push_back(t); });
  }
  // The warning sink captures this fixture, so it has to be replaced before the fixture is
  // destroyed.
  void TearDown() override {
    armado_desde_curvas(std::nullopt);
    usar_curvas(std::nullopt);
    _fijar_avisos({});
    pb_vaciar();
  }
  // The cache's lookup measuring through `medidor`.
  CajasPersonas buscar(const std::string& v, double t) { return _person_boxes_cache(v, t, medidor); }
  std::shared_ptr<AlmacenFalso> almacen;
  MedidorPersonas medidor;
  std::vector<std::pair<std::string, double>> pedidos;
  std::vector<std::string> avisos;
};

// The key is the exact value of the double rounded to two decimals. 12.344 and 12.336 both become
// 12.34 and so share one cache entry.
TEST(InstanteClave, DosDecimalesDesdeElDoble) {
  EXPECT_EQ(instante_clave(12.344), 12.34);
  EXPECT_EQ(instante_clave(12.336), 12.34);
  EXPECT_EQ(instante_clave(0.125), 0.12);  // exactly halfway: the even digit
  EXPECT_EQ(instante_clave(2.675), 2.67);  // the double lies below the half
  EXPECT_EQ(instante_clave(5.0), 5.0);
}

// The cases fix how far the grid reaches: 10.5 still takes instant 10, 13.0 takes instant 12 a
// whole second later, 13.01 is too late, and 9.3 is measured although instant 10 is only 0.7 s
// ahead. At 11.2 the empty list is an answer, not a miss.
TEST_F(CajasPersonasTest, DeDondeSaleCadaRespuesta) {
  almacen->curvas["/v/grilla.mp4"] = grilla();
  armado_desde_curvas("/datos", almacen);
  const std::string fk = wp_file_key("/v/grilla.mp4");
  pb_guardar(fk, 10.3, CajasPersonas{{{1, 1, 2, 2}}, 1080, 1920});  // the grid still answers first
  const std::vector<Caja> a{{0.1, 0.2, 0.3, 0.4}}, b{{0.5, 0.5, 0.6, 0.6}, {0.7, 0.7, 0.8, 0.8}};
  struct Caso {
    double t;
    std::optional<std::vector<Caja>> grilla;  // none: measured at t
  };
  for (const Caso& c : {Caso{10.3, a}, Caso{10.5, a}, Caso{11.2, std::vector<Caja>{}}, Caso{12.5, b},
                        Caso{12.7, b}, Caso{13.0, b}, Caso{13.01, std::nullopt}, Caso{9.3, std::nullopt}}) {
    // Measured answers stay in the cache, so the two measured cases need instants of their own for
    // their requests to show.
    pedidos.clear();
    const CajasPersonas r = buscar("/v/grilla.mp4", c.t);
    if (c.grilla) {
      EXPECT_EQ(r.cajas, *c.grilla) << c.t;
      // Grid boxes are fractions of the frame, so they come with a frame of 1 by 1; measured ones
      // are in pixels.
      EXPECT_EQ(r.alto, 1.0);
      EXPECT_EQ(r.ancho, 1.0);
      EXPECT_TRUE(pedidos.empty()) << c.t;
    } else {
      ASSERT_EQ(pedidos.size(), 1u) << c.t;
      EXPECT_EQ(pedidos[0].second, c.t);
      EXPECT_EQ(r.alto, 1080);
    }
  }
}

// A grid answers only for the current threshold and detector. A difference of 2e-6 in the
// threshold already rules it out, and so does a threshold that is not recorded.
TEST_F(CajasPersonasTest, GrillaDeOtroUmbralODetectorNoSeUsa) {
  struct Caso {
    std::optional<double> umbral;
    std::string detector;
    bool usada;
  };
  for (const Caso& c : {Caso{static_cast<float>(0.5), "hog", true}, Caso{0.5 + 2e-6, "hog", false},
                        Caso{std::nullopt, "hog", false}, Caso{0.5, "rfdetr", false}}) {
    // Without this, the box measured at 10.0 for one refused grid would answer the next case from
    // the cache, and that grid would seem to have been used.
    pb_vaciar();
    medidor = [this](const std::string& v, double t) {
      pedidos.emplace_back(v, t);
      return CajasPersonas{};
    };
    pedidos.clear();
    almacen->curvas["/v/grilla.mp4"] = grilla(c.umbral, c.detector);
    armado_desde_curvas("/datos", almacen);
    buscar("/v/grilla.mp4", 10.0);
    EXPECT_EQ(pedidos.empty(), c.usada) << c.detector;
  }
}

TEST_F(CajasPersonasTest, UnaClaveDeDosDecimalesYElModoRapido) {
  buscar("/v/b.mp4", 12.344);
  const CajasPersonas r = buscar("/v/b.mp4", 12.336);
  // The second request has the same key, 12.34, so it is answered from the cache.
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].second, 12.344);  // measured at the time first asked
  EXPECT_EQ(r.cajas[0][0], 12.344);

  pb_guardar(wp_file_key("/v/b.mp4"), 20.0, CajasPersonas{{{7, 7, 8, 8}}, 720, 1280});
  pedidos.clear();
  buscar("/v/b.mp4", 20.5);  // without fast mode an exact miss measures
  EXPECT_EQ(pedidos.size(), 1u);
  // Fast mode lets the nearest cached instant of the same file answer. The store holds no curve
  // here, so the answers below can only come from the cache.
  usar_curvas("/datos", almacen);
  pedidos.clear();
  EXPECT_EQ(buscar("/v/b.mp4", 21.0).cajas[0][0], 20.5);  // 20.5 is now nearest
  // The reach of one second includes its end: 19.0 is exactly 1 s from the entry at 20.0.
  EXPECT_EQ(buscar("/v/b.mp4", 19.0).cajas[0][0], 7.0);
  EXPECT_TRUE(pedidos.empty());
  buscar("/v/b.mp4", 18.99);
  EXPECT_EQ(pedidos.size(), 1u);  // 1.01 s from the nearest
  buscar("/v/otro.mp4", 20.0);
  EXPECT_EQ(pedidos.size(), 2u);  // another file's entries never answer
}

fs::path carpeta(const std::string& n) { return quibrano_prueba::carpeta_vacia("pb", n); }

TEST_F(CajasPersonasTest, ArchivoIdaYVueltaExacto) {
  const fs::path d = carpeta("ida");
  // Each entry is named by file key, @ and instant; `b` holds the boxes and `s` the height, then
  // the width. The save must give back these very bytes, with the accented letter escaped and
  // whole coordinates written as 640.0.
  const std::string texto =
      R"({"umbral":0.5,"detector":"hog","cajas":{"a@b.mp4|1|2|r0@12.34":{"b":[[640.0,10.5,700.0,900.0]],"s":[1080,1920]},)"
      R"("c\u00e1mara.mp4|1|2|r90@5.0":{"b":[],"s":[1,1]},"x|r0@0.05":{"b":[[1.0,2.0,3.0,4.0],[5.0,6.0,7.0,8.0]],"s":[720,1280]}}})";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load reads it.
  std::ofstream(d / "person_boxes.json") << texto;
  // The returned count covers window profiles only; the boxes are loaded by the same call without
  // being counted.
  EXPECT_EQ(load_profile_cache(d), 0u);  // no window profiles there
  EXPECT_EQ(_pb_tamano(), 3u);
  auto v = _pb_buscar("a@b.mp4|1|2|r0", 12.34);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->cajas[0][0], 640.0);
  EXPECT_TRUE(_pb_buscar("cámara.mp4|1|2|r90", 5.0));
  pb_save();  // nothing measured: nothing written
  EXPECT_EQ(quibrano_prueba::leer_texto(d / "person_boxes.json"), texto);
  // Equal text could also come from a rewrite. With the file gone, its absence after the save
  // proves that nothing was written.
  fs::remove(d / "person_boxes.json");
  pb_save();
  EXPECT_FALSE(fs::exists(d / "person_boxes.json"));
  pb_guardar("x|r0", 0.05, CajasPersonas{{{1, 2, 3, 4}, {5, 6, 7, 8}}, 720, 1280});  // same value, now measured
  save_profile_cache();
  EXPECT_EQ(quibrano_prueba::leer_texto(d / "person_boxes.json"), texto);
}

TEST_F(CajasPersonasTest, ArchivosQueNoSeCargan) {
  const std::string entrada = R"("cajas":{"a|r0@1.0":{"b":[],"s":[1,1]}})";
  struct Caso {
    const char* nombre;
    std::string texto;
  };
  // Some of these fail as JSON, some have the wrong shape and some belong to another threshold or
  // detector. The load must return 0 for each without throwing, and leave no entry behind.
  for (const Caso& c : {Caso{"otro_umbral", R"({"umbral":0.6,"detector":"hog",)" + entrada + "}"},
                        Caso{"otro_detector", R"({"umbral":0.5,"detector":"rfdetr",)" + entrada + "}"},
                        Caso{"sin_detector", R"({"umbral":0.5,)" + entrada + "}"},
                        Caso{"sin_umbral", R"({"detector":"hog",)" + entrada + "}"},
                        Caso{"truncado", R"({"umbral":0.5,"detector":"hog","cajas":{"a|r0@1.0":{"b")"},
                        Caso{"no_texto", std::string("\xff\xfe{}")},
                        Caso{"no_objeto", "[1,2]"},
                        Caso{"nombre_sin_arroba", R"({"umbral":0.5,"detector":"hog","cajas":{"a|r0":{"b":[],"s":[1,1]}}})"},
                        Caso{"caja_corta", R"({"umbral":0.5,"detector":"hog","cajas":{"a|r0@1.0":{"b":[[1,2]],"s":[1,1]}}})"}}) {
    pb_vaciar();
    const fs::path d = carpeta(c.nombre);
    std::ofstream(d / "person_boxes.json") << c.texto;
    EXPECT_EQ(_pb_load(d), 0u) << c.nombre;
    EXPECT_EQ(_pb_tamano(), 0u) << c.nombre;
    // After one measurement the save replaces it with the current threshold and detector.
    pb_guardar("n|r0", 2.0, CajasPersonas{});
    // A refused file still leaves its folder as the place to save to.
    pb_save();
    EXPECT_EQ(quibrano_prueba::leer_texto(d / "person_boxes.json"),
              R"({"umbral":0.5,"detector":"hog","cajas":{"n|r0@2.0":{"b":[],"s":[1,1]}}})")
        << c.nombre;
  }
  EXPECT_EQ(_pb_load(carpeta("vacia")), 0u);
}

TEST_F(CajasPersonasTest, LaCargaSumaAloMedidoYOtroDetectorNoLaUsa) {
  const fs::path d = carpeta("suma");
  std::ofstream(d / "person_boxes.json") << R"({"umbral":0.5,"detector":"hog","cajas":{"a|r0@1.0":{"b":[],"s":[1,1]}}})";
  pb_guardar("b|r0", 3.0, CajasPersonas{});
  // The count is of what the cache holds after the load: the entry measured before it and the one
  // read from the file.
  EXPECT_EQ(_pb_load(d), 2u);
  // Once RF-DETR is the detector, HOG's boxes are not taken for its own.
  prueba::Entorno rfdetr("RUVO_RFDETR", "/modelos/rf-detr-base.pth");
  pb_vaciar();
  EXPECT_EQ(_pb_load(d), 0u);
  pb_guardar("c|r0", 4.0, CajasPersonas{});
  pb_save();
  EXPECT_EQ(quibrano_prueba::leer_texto(d / "person_boxes.json"),
            R"({"umbral":0.5,"detector":"rfdetr","cajas":{"c|r0@4.0":{"b":[],"s":[1,1]}}})");
}

// The load accepts a folder that does not exist and the save cannot write there. That must end in
// one warning and no exception, since an analysis can go on without its cache file.
TEST_F(CajasPersonasTest, GuardarEnUnaCarpetaQueNoEstaAvisaYSigue) {
  _pb_load(carpeta("ida") / "no" / "existe");
  pb_guardar("c|r0", 4.0, CajasPersonas{});
  pb_save();
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].rfind("No se pudo guardar el caché de personas: ", 0), 0u);
}

TEST_F(CajasPersonasTest, PersonaMedidaDesdeLaGrilla) {
  // Grid 10 (a small box off-centre), 11 (nobody), 12 (a large centred box).
  PersonasCurva p = grilla();
  // The first box covers 0.01 of the frame with its centre at 0.05, 0.05; the second covers 0.21
  // and is centred across the width.
  p.cajas = {0.0, 0.0, 0.1, 0.1, 0.35, 0.2, 0.65, 0.9};
  p.n = {1, 0, 1};
  almacen->curvas["/v/grilla.mp4"] = p;
  armado_desde_curvas("/datos", almacen);
  struct Caso {
    double a, b;
    std::optional<bool> esperado;
  };
  // Grid instants count up to half a second outside the span. 12.5 to 13.0 therefore reaches
  // instant 12 and 12.6 to 13.0 reaches none, which gives no value; false means that instants were
  // found but no person was good enough.
  for (const Caso& c : {Caso{10.0, 11.0, false}, Caso{11.0, 12.0, true}, Caso{12.0, 12.0, true},
                        Caso{10.2, 10.7, false}, Caso{11.6, 11.7, true}, Caso{12.5, 13.0, true},
                        Caso{12.6, 13.0, std::nullopt}, Caso{8.0, 9.5, false}, Caso{8.0, 9.4, std::nullopt}})
    EXPECT_EQ(persona_medida("/v/grilla.mp4", c.a, c.b, 0.35), c.esperado) << c.a << "-" << c.b;
  EXPECT_TRUE(pedidos.empty());
}

TEST_F(CajasPersonasTest, PersonaMedidaDesdeElCache) {
  const std::string fk = wp_file_key("/v/c.mp4");
  // A box of 10% of a 1000 x 1000 frame, centred; the same box 0.35 of the width off centre.
  pb_guardar(fk, 5.0, CajasPersonas{{{400, 0, 600, 500}}, 1000, 1000});
  pb_guardar(fk, 6.0, CajasPersonas{{{750, 0, 950, 500}}, 1000, 1000});
  // An entry without boxes still says that the instant was measured, so the answer for 7.0 is
  // false and not unknown.
  pb_guardar(fk, 7.0, CajasPersonas{});
  struct Caso {
    double a, b, min;
    std::optional<bool> esperado;
  };
  // Cached instants must lie inside the span itself: 5.1 to 5.9 is unknown although 5.0 and 6.0
  // are 0.1 s away. The last case repeats an earlier one after a minimum of 1.01, so an answer
  // found for one minimum must not be given for another.
  for (const Caso& c : {Caso{5.0, 5.0, 0.35, true}, Caso{6.0, 7.0, 0.35, false}, Caso{7.0, 7.0, 0.35, false},
                        Caso{5.1, 5.9, 0.35, std::nullopt}, Caso{4.0, 8.0, 0.35, true},
                        Caso{4.0, 8.0, 1.01, false}, Caso{4.0, 8.0, 0.35, true}})
    EXPECT_EQ(persona_medida("/v/c.mp4", c.a, c.b, c.min), c.esperado) << c.a << "-" << c.b << " " << c.min;
  EXPECT_EQ(persona_medida("/v/otro.mp4", 0, 100, 0.35), std::nullopt);
  pb_guardar(fk, 5.5, CajasPersonas{{{400, 0, 600, 500}}, 1000, 1000});  // the index follows the cache
  // The same span was unknown before the entry at 5.5 was added.
  EXPECT_EQ(persona_medida("/v/c.mp4", 5.1, 5.9, 0.35), true);
  EXPECT_TRUE(pedidos.empty());
}

}  // namespace
}  // namespace quibrano
