// Views kept from before a pause go back to the detector only at the clip's current rotation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_pasada.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/personas_vistas.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

struct CurvaFalsa : ostrival::CurvaPasada {
  void cuadro(const cv::Mat&, double, pasada::ImagenesLectura*) override {}
};

// Records the folders queued; `falla` makes the hand-over throw.
class DetectorFalso : public ostrival::DetectorPersonasFondo {
 public:
  explicit DetectorFalso(fs::path c) : carpeta_(std::move(c)) { fs::create_directories(carpeta_); }
  fs::path carpeta() const override { return carpeta_; }
  bool cerrado() const override { return cerrado_; }
  long long hechos() const override { return 0; }
  long long total() const override { return 0; }
  void precalentar() override {}
  std::pair<long long, long long> clip(const fs::path& vista, const std::optional<std::vector<int>>&,
                                       std::optional<double>) override {
    if (falla) throw std::runtime_error("cola cerrada");
    colas.push_back(vista);
    return {1, 1};
  }
  void acelerar() override {}
  long long escribir(const std::string&, const std::vector<std::string>&, bool,
                     const std::function<void(long long, long long)>&) override {
    return 0;
  }
  void cerrar() override { cerrado_ = true; }
  bool cerrado_ = false;
  bool falla = false;
  std::vector<fs::path> colas;

 private:
  fs::path carpeta_;
};

class Vistas : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = prueba::carpeta("personas-vistas");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ostrival::fijar_salida_analisis([this](const std::string& l) { lineas_.push_back(l); });
    ostrival::AlmacenCurvas& a = almacen_;
    a.cargar_curva = [this](const std::string&, const std::string& v, std::optional<double>) -> ostrival::Curva {
      if (!con_curva_.count(v)) return nullptr;
      auto c = std::make_shared<CurvaFalsa>();
      c->ok = !con_personas_.count(v);  // stands for "no people fields" in this fake store
      return c;
    };
    a.sin_personas = [](const ostrival::Curva& c) { return c && c->ok; };
    fondo_ = std::make_shared<DetectorFalso>(dir_ / "tmp");
  }
  void TearDown() override {
    ostrival::fijar_salida_analisis({});
    fs::remove_all(dir_);
  }
  // The stored view of `v` read at rotation `r`: two frames and the mark.
  void guardada(const std::string& v, int r) {
    const fs::path z = fs::path(ostrival::_pasada_ruta(dir_, v)).replace_extension();
    fs::create_directories(z);
    std::ofstream(z / "0000000.jpg") << "x";
    std::ofstream(z / "0000010.jpg") << "y";
    std::ofstream(z / ostrival::carpeta_personas(v, r)) << "";
    con_curva_.insert(v);
  }
  fs::path dir_;
  std::vector<std::string> lineas_;
  std::set<std::string> con_curva_, con_personas_;
  std::shared_ptr<DetectorFalso> fondo_;
  ostrival::AlmacenCurvas almacen_;  // the fake store the views are checked against
};

TEST_F(Vistas, SoloLasDeLaRotacionActualYSinPersonas) {
  const std::string a = "/m/a.mp4", b = "/m/b.mp4", c = "/m/c.mp4", d = "/m/d.mp4";
  guardada(a, 90);  // current rotation 90: put back
  guardada(b, 0);   // rotation changed since: read again
  guardada(c, 0);
  con_personas_.insert(c);  // people already in the curve
  guardada(d, 0);
  con_curva_.erase(d);      // no stored curve
  const ostrival::Rotaciones rot{{a, 90}, {b, 90}};  // the frame reader's table
  ostrival::_vistas_guardadas(dir_, {a, b, c, d}, fondo_, rot, almacen_);
  const fs::path destino = fondo_->carpeta() / ostrival::carpeta_personas(a, 90);
  EXPECT_EQ(fondo_->colas, std::vector<fs::path>{destino});
  EXPECT_TRUE(fs::exists(destino / "0000010.jpg"));
  // The saved view stays for a further pause.
  EXPECT_TRUE(fs::exists(fs::path(ostrival::_pasada_ruta(dir_, a)).replace_extension() / "0000010.jpg"));
  // Already there, or a closed detector: nothing more is queued.
  ostrival::_vistas_guardadas(dir_, {a}, fondo_, rot, almacen_);
  fs::remove_all(destino);
  fondo_->cerrar();
  ostrival::_vistas_guardadas(dir_, {a}, fondo_, rot, almacen_);
  EXPECT_EQ(fondo_->colas.size(), 1u);
}

TEST_F(Vistas, EntregaFallidaNoDejaCarpeta) {
  const std::string a = "/m/a.mp4";
  guardada(a, 0);
  fondo_->falla = true;
  ostrival::_vistas_guardadas(dir_, {a}, fondo_, {}, almacen_);
  EXPECT_FALSE(fs::exists(fondo_->carpeta() / ostrival::carpeta_personas(a, 0)));
  ASSERT_EQ(lineas_.size(), 1u);
  EXPECT_EQ(lineas_[0], "  [Personas] a.mp4: sin su vista guardada (RuntimeError: cola cerrada); se lee de nuevo");
}

}  // namespace
