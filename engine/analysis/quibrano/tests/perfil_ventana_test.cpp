#include "quibrano/perfil_ventana.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "clips.h"
#include "medios/rotaciones.h"
#include "perfiles_clips.h"
#include "prueba/carpeta.h"

namespace quibrano {
namespace {

namespace fs = std::filesystem;

// The folder of this program's clip files, gone when it ends.
const fs::path& carpeta_prueba() {
  static const fs::path d = ::prueba::carpeta("perfil_ventana");
  return d;
}

using herramientas::Json;

using quibrano_prueba::pan;

struct CurvaFalsa : Curva {
  int v;
  explicit CurvaFalsa(int v) : v(v) {}
  int version() const override { return v; }
};

// Curves by file name; each profile records where it came from and the span asked for.
struct AlmacenFalso : AlmacenCurvas {
  std::map<std::string, int> versiones;  // file name -> version
  std::atomic<int> cargas{0}, perfiles{0};
  CurvaPtr cargar_curva(const std::string&, const std::string& video, std::optional<double>) override {
    ++cargas;
    auto it = versiones.find(fs::path(video).filename().string());
    return it == versiones.end() ? nullptr : std::make_shared<CurvaFalsa>(it->second);
  }
  Perfil perfil_desde_curva(const Curva& c, double start, double end) override {
    ++perfiles;
    if (end - start < 0.5) return Perfil::object();
    return Json{{"origen", "curva"}, {"v", c.version()}, {"start", start}, {"end", end}};
  }
  Perfil perfil_v6(double t0, double paso_par, const ListasV6& m, const ListasV6& p) override {
    return Json{{"t0", t0}, {"paso_par", paso_par}, {"muestras", m.at("sharp").size()}, {"pares", p.at("dx").size()}};
  }
  double _zoomlog(const cv::Mat&, const cv::Mat&) override { return 0.0; }
  int LAG() const override { return 4; }
};

class PerfilVentana : public ::testing::Test {
 protected:
  void SetUp() override {
    wp_reiniciar();
    usar_curvas(std::nullopt);
    armado_desde_curvas(std::nullopt);
    almacen = std::make_shared<AlmacenFalso>();
  }
  void TearDown() override {
    usar_curvas(std::nullopt);
    armado_desde_curvas(std::nullopt);
  }
  std::shared_ptr<AlmacenFalso> almacen;
};

TEST(FramesDeTramo, UnoCadaCuatroDecimasEntreDosYSesenta) {
  struct Caso {
    double dur;
    int n;
  };
  for (const Caso& c : {Caso{0.5, 2}, Caso{0.6, 2}, Caso{1.0, 3}, Caso{2.0, 6}, Caso{23.6, 60}, Caso{23.8, 60},
                        Caso{30.0, 60}, Caso{0.0, 2}})
    EXPECT_EQ(frames_de_tramo(c.dur), c.n) << c.dur;
}

TEST_F(PerfilVentana, PanoramicaMedidaUnaVezPorClave) {
  const std::string v = pan().string();
  PerfilPtr p = window_profile(v, 1.0, 3.0);
  ASSERT_FALSE(p->empty());
  const std::vector<std::string> campos{"motion",  "motion_peak_t", "zoom",         "shake_curve", "sample_step",
                                        "rectitud", "sharpness",    "sharp_curve",  "exposure_bad", "quemado",
                                        "aplastado", "shake",       "zoom_max",     "bright_std",  "motion_med"};
  std::vector<std::string> orden;
  for (auto it = p->begin(); it != p->end(); ++it) orden.push_back(it.key());
  EXPECT_EQ(orden, campos);
  EXPECT_EQ((*p)["motion"].size(), 5u);  // 6 frames over 2.0 s
  EXPECT_EQ((*p)["sharp_curve"].size(), 6u);
  EXPECT_EQ((*p)["sample_step"].get<double>(), 0.4);
  EXPECT_GE((*p)["rectitud"].get<double>(), 0.99);  // a steady pan has one direction
  EXPECT_NEAR((*p)["shake"].get<double>(), 8.0, 1.5);  // 16 source pixels per step, halved
  EXPECT_EQ((*p)["zoom_max"].get<double>(), 0.0);
  EXPECT_TRUE(_wp_disk_dirty());
  EXPECT_EQ(window_profile(v, 1.0, 3.0).get(), p.get());
  EXPECT_EQ(window_profile(v, 1.001, 3.004).get(), p.get());

  PerfilPtr dos = window_profile(v, 2.0, 2.5);
  ASSERT_EQ((*dos)["motion"].size(), 1u);
  EXPECT_EQ((*dos)["motion_peak_t"].get<double>(), 2.25);  // start + 0.5 × step
}

TEST_F(PerfilVentana, IlegibleDaVacioSinMarcarCambio) {
  const fs::path malo = carpeta_prueba() / "perfil_ventana_ilegible.mp4";
  { std::ofstream(malo) << "no es video"; }
  PerfilPtr p = window_profile(malo.string(), 0.0, 2.0);
  EXPECT_TRUE(p->empty());
  EXPECT_FALSE(_wp_disk_dirty());
  EXPECT_EQ(window_profile(malo.string(), 0.0, 2.0).get(), p.get());
  ASSERT_EQ(wp_instantanea().perfiles.size(), 1u);
}

TEST_F(PerfilVentana, CurvaV2AntesQueLaTablaYSinAbrirElVideo) {
  const fs::path f = carpeta_prueba() / "perfil_ventana_v2.mp4";
  { std::ofstream(f) << "x"; }
  wp_cache_guardar(clave_ventana(f.string(), 1.0, 3.0), std::make_shared<const Perfil>(Json{{"tabla", 1}}), false);
  almacen->versiones["perfil_ventana_v2.mp4"] = 2;
  armado_desde_curvas(carpeta_prueba().string(), almacen);
  PerfilPtr p = window_profile(f.string(), 1.0, 3.0);
  EXPECT_EQ((*p)["origen"], "curva");
  EXPECT_EQ(window_profile(f.string(), 1.0, 3.0).get(), p.get());
  EXPECT_EQ(almacen->cargas.load(), 1);
  EXPECT_EQ(almacen->perfiles.load(), 1);
  // A span the curve cannot cover is the empty record, and the video is still not read.
  EXPECT_TRUE(window_profile(f.string(), 1.0, 1.2)->empty());
  // A fine pass measures exactly: here the table's record, and the key joins the fine set.
  {
    PasadaFina fina;
    EXPECT_EQ(curva_v2(f.string()), nullptr);
    EXPECT_EQ((*window_profile(f.string(), 1.0, 3.0))["tabla"], 1);
  }
  EXPECT_EQ(wp_instantanea().fina.count(clave_ventana(f.string(), 1.0, 3.0)), 1u);
  EXPECT_NE(curva_v2(f.string()), nullptr);
  armado_desde_curvas(std::nullopt);
  EXPECT_EQ(curva_v2(f.string()), nullptr);
}

TEST_F(PerfilVentana, ModoRapidoConCurvaV1YSinCurva) {
  const std::string v = pan().string();
  const fs::path f = carpeta_prueba() / "perfil_ventana_v1.mp4";
  { std::ofstream(f) << "x"; }
  almacen->versiones["perfil_ventana_v1.mp4"] = 1;
  armado_desde_curvas(carpeta_prueba().string(), almacen);
  usar_curvas(carpeta_prueba().string(), almacen);
  EXPECT_EQ(curva_v2(f.string()), nullptr);  // version 1: not for deciding
  PerfilPtr p = window_profile(f.string(), 0.0, 2.0);
  EXPECT_EQ((*p)["v"], 1);
  EXPECT_EQ(almacen->cargas.load(), 1);  // one load shared by both modes
  EXPECT_FALSE(_wp_disk_dirty());
  EXPECT_EQ(wp_cache_buscar(clave_ventana(f.string(), 0.0, 2.0)), nullptr);
  // No stored curve: the frames are measured; the store is not asked again for that file.
  EXPECT_FALSE(window_profile(v, 0.0, 1.0)->contains("origen"));
  EXPECT_FALSE(window_profile(v, 1.0, 2.0)->contains("origen"));
  EXPECT_EQ(almacen->cargas.load(), 2);
  // The same folder again still empties the memos.
  usar_curvas(carpeta_prueba().string(), almacen);
  window_profile(f.string(), 0.0, 2.0);
  EXPECT_EQ(almacen->cargas.load(), 3);
}

TEST_F(PerfilVentana, LosModosLeenPorElAlmacenQueReciben) {
  const fs::path f = carpeta_prueba() / "perfil_ventana_almacen.mp4";
  { std::ofstream(f) << "x"; }
  almacen->versiones["perfil_ventana_almacen.mp4"] = 2;
  // A mode on without a store, and none before it: no curve can be read.
  armado_desde_curvas(carpeta_prueba().string());
  EXPECT_THROW(curva_v2(f.string()), std::runtime_error);
  // The store the fast mode is handed serves the other mode too, and stays while one is on.
  usar_curvas(carpeta_prueba().string(), almacen);
  EXPECT_NE(curva_v2(f.string()), nullptr);
  usar_curvas(std::nullopt);
  EXPECT_NE(curva_v2(f.string()), nullptr);
  EXPECT_EQ(almacen->cargas.load(), 2);
  // Both off: the store goes with them.
  armado_desde_curvas(std::nullopt);
  armado_desde_curvas(carpeta_prueba().string());
  EXPECT_THROW(curva_v2(f.string()), std::runtime_error);
  // A store handed in later replaces the one before.
  auto otro = std::make_shared<AlmacenFalso>();
  armado_desde_curvas(carpeta_prueba().string(), almacen);
  armado_desde_curvas(carpeta_prueba().string(), otro);
  EXPECT_EQ(curva_v2(f.string()), nullptr);  // the other store holds no curve of the file
  EXPECT_EQ(otro->cargas.load(), 1);
  EXPECT_EQ(almacen->cargas.load(), 2);
}

TEST_F(PerfilVentana, LaPasadaFinaSeRestauraTrasUnError) {
  EXPECT_FALSE(en_pasada_fina());
  try {
    PasadaFina fuera;
    {
      PasadaFina dentro;
    }
    EXPECT_TRUE(en_pasada_fina());
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(en_pasada_fina());
}

TEST_F(PerfilVentana, PerfilV6DeGrises) {
  cv::Mat a(90, 160, CV_8UC1, cv::Scalar(100)), b(90, 160, CV_8UC1, cv::Scalar(140));
  EXPECT_TRUE(perfil_v6_desde_grises(*almacen, {a}, 25.0, {10}, 0.1).empty());
  const Perfil p = perfil_v6_desde_grises(*almacen, {a, b}, 25.0, {10, 14}, 0.1);
  EXPECT_EQ(p["t0"].get<double>(), 0.4);
  EXPECT_NEAR(p["paso_par"].get<double>(), 0.4, 1e-12);
  EXPECT_EQ(p["muestras"], 2);
  EXPECT_EQ(p["pares"], 1);
}

TEST(FileKey, NombreFechaTamanoYGiro) {
  const fs::path f = carpeta_prueba() / "C0042@x.MP4";
  { std::ofstream(f) << std::string(512, 'a'); }
  fs::last_write_time(f, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(999)) +
                                                             std::chrono::milliseconds(990)));
  medios::set_rotations(medios::Rotaciones{{f.string(), 90}});
  EXPECT_EQ(wp_file_key(f.string()), "C0042@x.MP4|999|512|r90");
  EXPECT_EQ(wp_file_key((f.parent_path() / "." / f.filename()).string()), "C0042@x.MP4|999|512|r0");
  medios::set_rotations(medios::Rotaciones{});
  EXPECT_EQ(wp_file_key("/no/existe/C0042.MP4"), "C0042.MP4|r0");
  EXPECT_EQ(clave_ventana(f.string(), 10.001, 20.004), clave_ventana(f.string(), 10.0, 20.0));
}

}  // namespace
}  // namespace quibrano
