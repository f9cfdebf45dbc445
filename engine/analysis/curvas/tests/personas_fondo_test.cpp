#include "curvas/personas_fondo.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "curvas/temporales.h"
#include "media/figuras.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/imagen.h"
#include "plataforma/procesos.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace curvas {
namespace {

fs::path vista(const fs::path& carpeta, const std::string& nombre, int cuadros, int cada = 10) {
  const fs::path sub = carpeta / nombre;
  fs::create_directories(sub);
  for (int i = 0; i < cuadros; ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%07d.jpg", i * cada);
    std::ofstream(sub / b) << "x";
  }
  return sub;
}

class Fondo : public ::testing::Test {
 protected:
  prueba::Carpeta tmp_;
  prueba::Entorno tmpdir_{"TMPDIR", tmp_.ruta().string()};
  std::vector<std::string> medidos;
  // The frames measured in this process: no people, each name noted.
  const MedidaVista medida_ = [this](const fs::path& p) -> ResultadoVista {
    medidos.push_back(p.filename().string());
    return CajasVista{};
  };
};

TEST_F(Fondo, UnClipEnLotesDeOcho) {
  PersonasDeFondo e(carpeta_temporal(), ostrival::get_detr_model, std::nullopt, std::nullopt, medida_);
  const fs::path sub = vista(e.carpeta(), "a", 20);
  EXPECT_EQ(e.clip(sub), (std::pair<long long, long long>{20, 20}));
  EXPECT_EQ(e.clip(sub), (std::pair<long long, long long>{0, 0}));  // already queued
  EXPECT_EQ(e.clip(e.carpeta() / "no_hay"), (std::pair<long long, long long>{0, 0}));
  EXPECT_EQ(e.total(), 20);
  const auto l = e.lotes();
  ASSERT_EQ(l.size(), 1u);
  const auto& en = l[0].second;
  ASSERT_EQ(en.lotes.size(), 3u);
  EXPECT_EQ(en.lotes[0].size(), 8u);
  EXPECT_EQ(en.lotes[2].size(), 4u);
  EXPECT_EQ(fs::path(en.lotes[2].back()).filename(), "0000190.jpg");
  EXPECT_FALSE(en.cada_s);
  EXPECT_FALSE(en.voz);
  // Measured here with the stage's measurement, each JPEG deleted once measured.
  EXPECT_EQ(e._cajas(en.lotes[0]), std::vector<ResultadoVista>(8, CajasVista{}));
  EXPECT_EQ(medidos, (std::vector<std::string>{"0000000.jpg", "0000010.jpg", "0000020.jpg", "0000030.jpg",
                                               "0000040.jpg", "0000050.jpg", "0000060.jpg", "0000070.jpg"}));
  EXPECT_EQ(e.hechos(), 8);
  EXPECT_FALSE(fs::exists(en.lotes[0][0]));
  EXPECT_TRUE(fs::exists(en.lotes[1][0]));
  e.cerrar();
  e.cerrar();
  EXPECT_TRUE(e.cerrado());
  EXPECT_FALSE(fs::exists(e.carpeta()));
  EXPECT_THROW(e._cajas(en.lotes[1]), Cancelado);
  EXPECT_EQ(e.clip(sub), (std::pair<long long, long long>{0, 0}));
}

TEST_F(Fondo, UnDiscursoProbableSeRaleaSiElInterruptorLoPide) {
  const std::vector<int> voz(200, 1);
  {
    PersonasDeFondo e(carpeta_temporal(), ostrival::get_detr_model, std::nullopt, std::nullopt, medida_);
    EXPECT_EQ(e.clip(vista(e.carpeta(), "d", 200), voz, 0.1), (std::pair<long long, long long>{10, 200}));
    const auto en = e.lotes()[0].second;
    EXPECT_EQ(en.cada_s, 20.0);
    EXPECT_EQ(en.voz, 1.0);
    ASSERT_TRUE(en.serie);
    EXPECT_EQ(en.serie->size(), 200u);  // kept for the curve's vad_voz
    EXPECT_EQ(en.ks[1], 200);
    EXPECT_EQ(e.clip(vista(e.carpeta(), "sin_paso", 200), voz, std::nullopt), (std::pair<long long, long long>{200, 200}));
    e.cerrar();
  }
  prueba::Entorno apagado("RUVO_PERSONAS_DISCURSO", "0");
  PersonasDeFondo e(carpeta_temporal(), ostrival::get_detr_model, std::nullopt, std::nullopt, medida_);
  EXPECT_EQ(e.clip(vista(e.carpeta(), "d", 200), voz, 0.1), (std::pair<long long, long long>{200, 200}));
  EXPECT_FALSE(e.lotes()[0].second.cada_s);
  EXPECT_EQ(e.lotes()[0].second.voz, 1.0);
  e.cerrar();
}

// Two stages open in one process measure each with its own measurement.
TEST_F(Fondo, DosEtapasMidenCadaUnaConLaSuya) {
  std::vector<std::string> otros;
  PersonasDeFondo a(carpeta_temporal(), ostrival::get_detr_model, 1, std::nullopt, medida_);
  PersonasDeFondo b(carpeta_temporal(), ostrival::get_detr_model, 1, std::nullopt,
                    [&](const fs::path& p) -> ResultadoVista {
                      otros.push_back(p.filename().string());
                      return CajasVista{{0.25, 0.0, 0.75, 1.0}};
                    });
  a.clip(vista(a.carpeta(), "a", 2));
  b.clip(vista(b.carpeta(), "b", 3));
  EXPECT_EQ(b._cajas(b.lotes()[0].second.lotes[0]),
            std::vector<ResultadoVista>(3, CajasVista{{0.25, 0.0, 0.75, 1.0}}));
  EXPECT_EQ(a._cajas(a.lotes()[0].second.lotes[0]), std::vector<ResultadoVista>(2, CajasVista{}));
  EXPECT_EQ(medidos, (std::vector<std::string>{"0000000.jpg", "0000010.jpg"}));
  EXPECT_EQ(otros, (std::vector<std::string>{"0000000.jpg", "0000010.jpg", "0000020.jpg"}));
  a.cerrar();
  b.cerrar();
}

TEST_F(Fondo, UnNombreQueNoEsNumeroNoEncolaNada) {
  PersonasDeFondo e(carpeta_temporal(), ostrival::get_detr_model, std::nullopt, std::nullopt, medida_);
  const fs::path sub = vista(e.carpeta(), "m", 3);
  std::ofstream(sub / "portada.jpg") << "x";
  EXPECT_THROW(e.clip(sub), std::invalid_argument);
  EXPECT_TRUE(e.lotes().empty());
  EXPECT_EQ(e.total(), 0);
  e.cerrar();
}

TEST_F(Fondo, UnTrabajadorMuertoPasaLaEtapaASerieUnaVezYNadaSePierde) {
  PersonasDeFondo e(carpeta_temporal(), ostrival::get_detr_model, 2, std::nullopt, medida_);
  ASSERT_EQ(e.n(), 2);
  e.clip(vista(e.carpeta(), "a", 20));
  e.clip(vista(e.carpeta(), "b", 12));
  const auto l = e.lotes();
  ASSERT_NE(l[0].second.marcas[0], nullptr);  // handed to the workers
  for (pid_t p : plataforma::descendientes(::getpid())) ::kill(p, SIGKILL);
  testing::internal::CaptureStdout();
  long long cuadros = 0;
  for (const auto& [_, en] : l)
    for (std::size_t b = 0; b < en.lotes.size(); ++b) {
      const auto r = e._cajas(en.lotes[b], en.marcas[b], 0.0);
      ASSERT_EQ(r.size(), en.lotes[b].size());
      for (const auto& x : r) EXPECT_TRUE(x.has_value());
      cuadros += static_cast<long long>(r.size());
    }
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cuadros, 32);
  EXPECT_TRUE(e.serie());
  EXPECT_EQ(salida.rfind("  [Personas] paralelo abandonado (", 0), 0u) << salida;
  EXPECT_EQ(salida.find("paralelo abandonado", 40), std::string::npos) << salida;  // once
  EXPECT_NE(salida.find("); en serie\n"), std::string::npos);
  // A clip queued after the abandonment goes straight to the writing thread.
  e.clip(vista(e.carpeta(), "c", 3));
  EXPECT_EQ(e.lotes()[2].second.marcas[0], nullptr);
  e.cerrar();
}

// Batches measured on several threads, with the HOG detector.

// Figure `i` of `n` of a view frame shifted by `dx`: its centre column, top row and height.
struct Figura {
  int cx, top, alto;
};
Figura figura(int i, int n, int dx) { return {dx + 640 * (i + 1) / (n + 1), 60 + 10 * i, 110 + 25 * i}; }

// A view frame: dark standing figures (head, body, legs) of `n` sizes on a light ground, shifted by
// `dx`.
cv::Mat cuadro_con_figuras(int n, int dx) {
  cv::Mat m(360, 640, CV_8UC3, cv::Scalar(225, 225, 225));
  for (int i = 0; i < n; ++i) {
    const auto [cx, top, alto] = figura(i, n, dx);
    figuras_prueba::figura(m, cx, top, alto);
  }
  cv::GaussianBlur(m, m, {5, 5}, 1.5);
  return m;
}

// `n` view JPEGs of figures (the third one unreadable) in a fresh folder `nombre` of `carpeta`.
std::vector<std::string> vistas_con_figuras(const fs::path& carpeta, const std::string& nombre, int n) {
  const fs::path sub = carpeta / nombre;
  fs::create_directories(sub);
  std::vector<std::string> r;
  for (int i = 0; i < n; ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%07d.jpg", i * 10);
    r.push_back((sub / b).string());
    if (i == 2)
      std::ofstream(r.back()) << "x";
    else
      EXPECT_TRUE(plataforma::escribir_imagen(r.back(), cuadro_con_figuras(1 + i % 4, 9 * i)));
  }
  return r;
}

class LoteEnHilos : public ::testing::Test {
 protected:
  prueba::Carpeta tmp_;
  prueba::Entorno tmpdir_{"TMPDIR", tmp_.ruta().string()};
  prueba::Entorno rfdetr_{"RUVO_RFDETR", std::nullopt};
};

// The same boxes, in the same order, measured in turn, on four threads and in two worker
// processes; every JPEG deleted.
TEST_F(LoteEnHilos, LasMismasCajasEnSerieEnHilosYEnTrabajadores) {
  const fs::path c = tmp_.ruta();
  const auto serie = _personas_lote(vistas_con_figuras(c, "a", 10), 1, ostrival::get_detr_model);
  ASSERT_EQ(serie.size(), 10u);
  EXPECT_FALSE(serie[2]);
  std::size_t cajas = 0, con_varias = 0;
  for (const auto& r : serie) {
    cajas += r ? r->size() : 0;
    con_varias += r && r->size() >= 2;
  }
  EXPECT_GE(con_varias, 3u);  // frames whose order of boxes can differ
  const auto lote_b = vistas_con_figuras(c, "b", 10);
  EXPECT_EQ(_personas_lote(lote_b, 4, ostrival::get_detr_model), serie);
  for (const auto& p : lote_b) EXPECT_FALSE(fs::exists(p)) << p;

  PersonasDeFondo e(carpeta_temporal(), ostrival::get_detr_model, 2);
  e.precalentar();
  vistas_con_figuras(e.carpeta(), "w", 10);
  ASSERT_EQ(e.clip(e.carpeta() / "w"), (std::pair<long long, long long>{10, 10}));
  const auto en = e.lotes()[0].second;
  std::vector<ResultadoVista> trabajadores;
  for (std::size_t b = 0; b < en.lotes.size(); ++b) {
    ASSERT_NE(en.marcas[b], nullptr);
    for (auto& r : e._cajas(en.lotes[b], en.marcas[b], 1e18)) trabajadores.push_back(std::move(r));
  }
  EXPECT_FALSE(e.serie());
  EXPECT_EQ(trabajadores, serie);
  // The workers run behind the engine.
  errno = 0;
  const int propia = ::getpriority(PRIO_PROCESS, 0);
  const auto hijos = plataforma::descendientes(::getpid());
  EXPECT_EQ(hijos.size(), 2u);
  for (pid_t p : hijos) EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(p)), std::min(19, propia + NICE_PERSONAS));
  e.cerrar();
  EXPECT_GT(cajas, 0u);
}

// A stage handed no detector fails the first frame it measures itself, in turn or on threads,
// saying no detector was given; the frames it could not read are still none.
TEST_F(LoteEnHilos, SinDetectorElPrimerCuadroMedidoAquiFallaDiciendolo) {
  for (int hilos : {1, 4}) {
    const auto lote = vistas_con_figuras(tmp_.ruta(), "sin" + std::to_string(hilos), 4);
    try {
      _personas_lote(lote, hilos, ostrival::ObtenerDetector{});
      ADD_FAILURE() << hilos;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "no se dio detector de personas") << hilos;
    }
  }
  EXPECT_EQ(_personas_lote({(tmp_.ruta() / "no_hay.jpg").string()}, 1, ostrival::ObtenerDetector{}),
            std::vector<ResultadoVista>{std::nullopt});
}

// The people of the view frames as the stage measures them (the detector on each view JPEG as it
// is): every figure is found, by a box around its middle of one to two times its height, and no
// box is found away from the figures. Figures of 110 to 185 px, the smallest below the scan's
// 128-px window, four sizes at 40 places.
TEST_F(LoteEnHilos, CadaFiguraDeLaVistaEsUnaPersona) {
  const fs::path sub = tmp_.ruta() / "verdad";
  fs::create_directories(sub);
  std::vector<std::string> lote;
  std::vector<std::vector<Figura>> verdad;
  for (int k = 0; k < 40; ++k) {
    const int n = 1 + k % 4, dx = 9 * k % 50;
    char b[32];
    std::snprintf(b, sizeof b, "%07d.jpg", k);
    lote.push_back((sub / b).string());
    ASSERT_TRUE(plataforma::escribir_imagen(lote.back(), cuadro_con_figuras(n, dx)));
    verdad.emplace_back();
    for (int i = 0; i < n; ++i) verdad.back().push_back(figura(i, n, dx));
  }
  const auto r = _personas_lote(lote, 4, ostrival::get_detr_model);
  ASSERT_EQ(r.size(), lote.size());
  int figuras = 0, halladas = 0, de_mas = 0;
  for (std::size_t k = 0; k < r.size(); ++k) {
    ASSERT_TRUE(r[k]) << k;
    std::vector<bool> usada(r[k]->size());
    for (const Figura& f : verdad[k]) {
      ++figuras;
      const double x = f.cx / 640.0, y = (f.top + f.alto / 2.0) / 360.0, h = f.alto / 360.0;
      for (std::size_t b = 0; b < r[k]->size(); ++b) {
        const auto& c = (*r[k])[b];
        if (usada[b] || x < c[0] || x > c[2] || y < c[1] || y > c[3] || c[3] - c[1] < h || c[3] - c[1] > 2 * h) continue;
        usada[b] = true;
        ++halladas;
        break;
      }
    }
    de_mas += static_cast<int>(std::count(usada.begin(), usada.end(), false));
  }
  EXPECT_EQ(figuras, 100);
  EXPECT_GE(halladas, 97) << "de " << figuras;
  EXPECT_EQ(de_mas, 0);
}

// A detector that fails on frames of a marked top-left pixel.
class DetectorQueFalla : public ostrival::DetectorPersonas {
 public:
  std::string nombre() const override { return "hog"; }
  bool concurrente() const override { return true; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double) override {
    if (rgb.at<cv::Vec3b>(0, 0)[0] == 255) throw std::runtime_error("cuadro " + std::to_string(rgb.at<cv::Vec3b>(0, 0)[1]));
    return {{ostrival::PERSON_CLASS_ID, 1, 2, 3, 4, 0.9}};
  }
};

// A failure leaves the JPEGs from the failing frame on and is the one of the first failing frame,
// on threads as in turn.
TEST_F(LoteEnHilos, UnFalloDejaLosCuadrosDesdeElPrimeroQueFalla) {
  const ostrival::ObtenerDetector falla = [] {
    return std::shared_ptr<ostrival::DetectorPersonas>(std::make_shared<DetectorQueFalla>());
  };
  for (int hilos : {1, 4}) {
    const fs::path sub = tmp_.ruta() / ("h" + std::to_string(hilos));
    fs::create_directories(sub);
    std::vector<std::string> lote;
    for (int i = 0; i < 8; ++i) {
      cv::Mat m(36, 64, CV_8UC3, cv::Scalar(10, 10, 10));
      if (i == 3 || i == 6) m.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, static_cast<unsigned char>(i * 20), 255);  // RGB 255, i*20, 0
      lote.push_back((sub / (std::to_string(i) + ".png")).string());
      ASSERT_TRUE(plataforma::escribir_imagen(lote.back(), m));
    }
    try {
      _personas_lote(lote, hilos, falla);
      ADD_FAILURE() << hilos;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "cuadro 60") << hilos;
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fs::exists(lote[i]), i >= 3) << hilos << " " << i;
  }
}

// View frames handed over while the read writes them.

// Writes the view frames `ks` of folder `sub` (figures; index k of a view frame is its grid sample)
// and tells the stage of each, as the read does, for a clip of `cuadros` grid samples at 10 a second.
// `otras` changes the figures of every frame (a read that starts over writes other pictures).
void escribir_vista(const fs::path& sub, const std::vector<long long>& ks, long long cuadros, int otras = 0) {
  fs::create_directories(sub);
  for (long long k : ks) {
    char b[32];
    std::snprintf(b, sizeof b, "%07lld.jpg", k);
    ASSERT_TRUE(plataforma::escribir_imagen(
        sub / b, cuadro_con_figuras(1 + static_cast<int>(k / 10 + otras) % 4, static_cast<int>(k % 50))));
    avisar_vista(sub, k, 10, cuadros, static_cast<double>(cuadros) * 0.1);
  }
}

std::vector<long long> multiplos(long long desde, long long hasta) {
  std::vector<long long> r;
  for (long long k = desde; k < hasta; k += 10) r.push_back(k);
  return r;
}

// The whole batches of a short clip go to the workers while it is written, in any order; the queue
// takes them, and the people are those of a measurement after the read; the workers delete nothing
// before the queue has the results. A frame the read never
// wrote, or a clip that may be a speech, leaves nothing handed over early.
TEST_F(LoteEnHilos, LosLotesEscritosSeMidenDuranteLaLectura) {
  auto e = std::make_shared<PersonasDeFondo>(carpeta_temporal(), ostrival::get_detr_model, 2);
  e->precalentar();
  const fs::path sub = e->carpeta() / "corto";
  std::vector<long long> ks = multiplos(0, 200);  // 20 view frames: batches of 8, 8 and 4
  std::reverse(ks.begin() + 8, ks.begin() + 16);
  escribir_vista(sub, ks, 200);
  // Another clip with a gap in its first batch, and a long one.
  escribir_vista(e->carpeta() / "hueco", multiplos(10, 90), 90);
  escribir_vista(e->carpeta() / "largo", multiplos(0, 80), 1790);
  const fs::path copia = tmp_.ruta() / "copia";
  fs::copy(sub, copia);  // nothing deleted by the workers yet
  for (const char* c : {"corto", "hueco", "largo"}) e->clip(e->carpeta() / c);
  const auto cola = e->lotes();
  ASSERT_EQ(cola.size(), 3u);
  auto anticipadas = [](const PersonasDeFondo::Entrada& en) {
    std::vector<bool> r;
    for (const auto& m : en.marcas) r.push_back(m && m->anticipada);
    return r;
  };
  EXPECT_EQ(anticipadas(cola[0].second), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(anticipadas(cola[1].second), (std::vector<bool>{false}));
  EXPECT_EQ(anticipadas(cola[2].second), (std::vector<bool>{false}));
  std::vector<ResultadoVista> medidas;
  for (std::size_t b = 0; b < cola[0].second.lotes.size(); ++b)
    for (auto& r : e->_cajas(cola[0].second.lotes[b], cola[0].second.marcas[b], 1e18)) medidas.push_back(std::move(r));
  EXPECT_FALSE(e->serie());
  for (const auto& lote : cola[0].second.lotes)
    for (const auto& p : lote) EXPECT_FALSE(fs::exists(p)) << p;
  std::vector<std::string> rutas;
  for (long long k : multiplos(0, 200)) {
    char b[32];
    std::snprintf(b, sizeof b, "%07lld.jpg", k);
    rutas.push_back((copia / b).string());
  }
  EXPECT_EQ(medidas, _personas_lote(rutas, 1, ostrival::get_detr_model));
  e->cerrar();
  // A closed stage takes nothing more.
  escribir_vista(tmp_.ruta() / "tarde", multiplos(0, 80), 80);
}

// A read that starts over writes the view again: the batches sent for its first frames are not
// taken, and the people are those of the frames written last.
TEST_F(LoteEnHilos, UnaLecturaQueEmpiezaDeNuevoNoDejaLotesViejos) {
  auto e = std::make_shared<PersonasDeFondo>(carpeta_temporal(), ostrival::get_detr_model, 2);
  e->precalentar();
  const fs::path sub = e->carpeta() / "otra";
  escribir_vista(sub, multiplos(0, 160), 160);
  escribir_vista(sub, multiplos(0, 160), 160, 1);
  const fs::path copia = tmp_.ruta() / "copia_otra";
  fs::copy(sub, copia);
  e->clip(sub);
  const auto cola = e->lotes();
  ASSERT_EQ(cola.size(), 1u);
  std::vector<ResultadoVista> medidas;
  for (std::size_t b = 0; b < cola[0].second.lotes.size(); ++b)
    for (auto& r : e->_cajas(cola[0].second.lotes[b], cola[0].second.marcas[b], 1e18)) medidas.push_back(std::move(r));
  std::vector<std::string> rutas;
  for (long long k : multiplos(0, 160)) {
    char b[32];
    std::snprintf(b, sizeof b, "%07lld.jpg", k);
    rutas.push_back((copia / b).string());
  }
  EXPECT_EQ(medidas, _personas_lote(rutas, 1, ostrival::get_detr_model));
  e->cerrar();
}

}  // namespace
}  // namespace curvas

int main(int argc, char** argv) {
  // The people stage's workers measure with the process's shared detector.
  curvas::registrar_tareas_personas(ostrival::get_detr_model);
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
