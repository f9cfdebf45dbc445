#include "ostrival/personas_etapa.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ostrival/curvas_almacen.h"
#include "ostrival/curvas_etapa.h"
#include "prueba/carpeta.h"

namespace ostrival {
namespace {

// A detector that counts what the stage asks of it; `escribir` waits until released.
class Falso : public DetectorPersonasFondo {
 public:
  explicit Falso(fs::path c) : c_(std::move(c)) {}
  fs::path carpeta() const override { return c_; }
  bool cerrado() const override { return cerrado_; }
  long long hechos() const override { return hechos_; }
  long long total() const override { return total_; }
  void precalentar() override {}
  std::pair<long long, long long> clip(const fs::path& v, const std::optional<std::vector<int>>&,
                                       std::optional<double>) override {
    clips.push_back(v.filename().string());
    total_ += 5;
    return {5, 5};
  }
  void acelerar() override { ++acelerado; }
  long long escribir(const std::string&, const std::vector<std::string>& vids, bool, const std::function<void(long long, long long)>&) override {
    while (!soltar && !cerrado_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    hechos_ = total_.load();
    escritos = static_cast<long long>(vids.size());
    return escritos;
  }
  void cerrar() override { cerrado_ = true; }
  std::vector<std::string> clips;
  std::atomic<bool> soltar{false};
  std::atomic<int> acelerado{0};
  long long escritos = -1;

 private:
  fs::path c_;
  std::atomic<bool> cerrado_{false};
  std::atomic<long long> hechos_{0}, total_{0};
};

class Etapa : public ::testing::Test {
 protected:
  void SetUp() override {
    fijar_salida_analisis([this](const std::string& l) {
      std::lock_guard g(m);
      lineas.push_back(l);
    });
    AlmacenCurvas a;
    a.cargar_curva = [](const std::string&, const std::string&, std::optional<double>) { return Curva(); };
    a.ensure_curvas = [](const std::string&, const std::vector<std::string>&, const OpcionesCurvas&) { return 0LL; };
    a.pendientes_v2 = [this](const std::string&, const std::vector<std::string>&, double, bool) {
      return std::make_pair(std::vector<std::string>{}, solas);
    };
    a.carpeta_temporal = [this] { return vistas.ruta(); };
    a.vista_sola = [this](const std::string&, const std::vector<std::string>& vids, const fs::path& c,
                          std::optional<double>, const std::function<bool()>&) {
      std::vector<fs::path> r;
      for (const auto& v : vids) r.push_back(c / fs::path(v).stem());
      return r;
    };
    registrar_detector_personas([this](const fs::path& c) {
      falso = std::make_shared<Falso>(c);
      return falso;
    });
    registrar_almacen_curvas(a);
  }
  void TearDown() override {
    esperar_personas({}, true, false);
    registrar_detector_personas({});
    registrar_almacen_curvas({});
    fijar_salida_analisis({});
  }
  prueba::Carpeta datos, vistas;
  std::vector<std::string> solas{"/v/a.mp4"};
  std::shared_ptr<Falso> falso;
  std::mutex m;
  std::vector<std::string> lineas;
};

TEST_F(Etapa, SinEtapaNoSeEspera) {
  solas.clear();
  auto& pz = piezas();
  ASSERT_TRUE(pz.personas_de_fondo);
  pz.personas_de_fondo(datos.ruta(), {"/v/a.mp4"});
  EXPECT_FALSE(falso);
  EXPECT_FALSE(personas_pendientes());
  int llamadas = 0;
  esperar_personas([&](long long, long long) { ++llamadas; }, false, false);
  EXPECT_EQ(llamadas, 0);
}

TEST_F(Etapa, LasCurvasDeAntesSeCompletanYSeEsperaHastaElFinal) {
  piezas().personas_de_fondo(datos.ruta(), {"/v/a.mp4", "/v/b.mp4"});
  ASSERT_TRUE(falso);
  EXPECT_TRUE(personas_pendientes());
  std::vector<std::pair<long long, long long>> avances;
  std::thread soltar([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    falso->soltar = true;
  });
  esperar_personas([&](long long h, long long t) { avances.emplace_back(h, t); }, false, true);
  soltar.join();
  EXPECT_EQ(falso->clips, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(falso->escritos, 2);
  EXPECT_EQ(falso->acelerado, 1);
  EXPECT_FALSE(falso->cerrado());
  ASSERT_GE(avances.size(), 2u);
  EXPECT_EQ(avances.back(), (std::pair<long long, long long>{10, 10}));
  EXPECT_FALSE(personas_pendientes());
  int otra = 0;
  esperar_personas([&](long long, long long) { ++otra; }, true, false);  // already taken
  EXPECT_EQ(otra, 0);
  std::lock_guard g(m);
  EXPECT_NE(std::find_if(lineas.begin(), lineas.end(),
                         [](const std::string& l) {
                           return l.rfind("  [Personas] 2 curva(s) con personas desde la vista de 640 px (10 cuadros, ", 0) == 0;
                         }),
            lineas.end());
}

TEST_F(Etapa, AbandonarCierraAntesDeEsperar) {
  piezas().personas_de_fondo(datos.ruta(), {"/v/a.mp4"});
  ASSERT_TRUE(falso);
  std::vector<std::pair<long long, long long>> avances;
  esperar_personas([&](long long h, long long t) { avances.emplace_back(h, t); }, true, true);
  EXPECT_TRUE(falso->cerrado());
  EXPECT_EQ(falso->acelerado, 0);
  EXPECT_EQ(avances.back(), (std::pair<long long, long long>{5, 5}));
}

TEST_F(Etapa, UnDetectorSinHiloSeCierraSinEsperar) {
  auto d = std::make_shared<Falso>(vistas.ruta());
  {
    std::lock_guard lk(_PERSONAS().cerrojo);
    _PERSONAS().fondo = d;
  }
  int llamadas = 0;
  esperar_personas([&](long long, long long) { ++llamadas; }, false, true);
  EXPECT_TRUE(d->cerrado());
  EXPECT_EQ(llamadas, 0);  // nothing was queued
}

}  // namespace
}  // namespace ostrival
