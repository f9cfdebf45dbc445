#include "rfdetr/red.h"

#include "ajustes_base/ajustes.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "herramientas/herramientas.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/subproceso.h"
#include "prueba/entorno.h"
#include "rfdetr/checkpoint.h"
#include "transcriptor/transcriptor.h"

namespace rfdetr {
namespace {

namespace fs = std::filesystem;

// The tiny checkpoints, written by the fixture script once per version of the script and shared
// by the test processes (written aside, then renamed into place).
fs::path carpeta() {
  static const fs::path c = [] {
    const fs::path base = config::ruta("RUVO_TEST_MEDIA").value_or(fs::path(RUVO_BINARY_DIR) / "test-media");
    const fs::path script = fs::path(RFDETR_TESTS_DIR) / "hacer_rfdetr.py";
    const auto sello = std::to_string(fs::file_size(script)) + "-" +
                       std::to_string(fs::last_write_time(script).time_since_epoch().count());
    const fs::path c = base / "rfdetr" / sello;
    if (fs::exists(c / "llamada.pth")) return c;
    const fs::path tmp = base / "rfdetr" / ("tmp-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.entorno = {{"OMP_NUM_THREADS", "1"}};
    const auto r = plataforma::ejecutar({RUVO_PYTHON, script.string(), tmp.string(), "--canario",
                                         (c.parent_path() / "canario").string()},
                                        o);
    if (r.codigo != 0) throw std::runtime_error("hacer_rfdetr.py: " + r.error);
    std::error_code ec;
    fs::rename(tmp, c, ec);
    if (ec) fs::remove_all(tmp);  // another test process put its copy in place first
    return c;
  }();
  return c;
}

// Files a test makes from the fixtures, in a folder of this process removed at its end.
fs::path propia() {
  struct Carpeta {
    fs::path p;
    ~Carpeta() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  };
  static const Carpeta c = [] {
    Carpeta c{carpeta().parent_path() / ("prueba-" + std::to_string(::getpid()))};
    fs::remove_all(c.p);
    fs::create_directories(c.p);
    return c;
  }();
  return c.p;
}

// A picture with some structure: gradients and a bright block.
cv::Mat imagen(int ancho, int alto) {
  cv::Mat m(alto, ancho, CV_8UC3);
  for (int y = 0; y < alto; ++y)
    for (int x = 0; x < ancho; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / ancho), static_cast<uchar>(y * 255 / alto),
                                        static_cast<uchar>((x * y) % 256));
  cv::rectangle(m, cv::Rect(ancho / 3, alto / 4, ancho / 4, alto / 2), cv::Scalar(250, 240, 230), cv::FILLED);
  return m;
}

TEST(RedRfdetr, TakesItsSizesFromTheCheckpoint) {
  const auto red = cargar_red(carpeta() / "pequeno.pth");
  const Forma& f = red->forma();
  EXPECT_EQ(f.ancho, 128);
  EXPECT_EQ(f.cabezas, 2);
  EXPECT_EQ(f.parche, 4);
  EXPECT_EQ(f.capas, 4);
  EXPECT_EQ(f.salidas, (std::vector<long long>{1, 3}));
  EXPECT_EQ(f.ventanas, 2);
  EXPECT_EQ(f.resolucion, 32);
  EXPECT_EQ(f.bloques, 3);
  EXPECT_EQ(f.d, 32);
  EXPECT_EQ(f.capas_dec, 2);
  EXPECT_EQ(f.cabezas_sa, 2);
  EXPECT_EQ(f.cabezas_ca, 4);
  EXPECT_EQ(f.puntos, 2);
  EXPECT_EQ(f.consultas, 5);  // the inference group only, not the 10 rows of the training groups
  EXPECT_EQ(f.clases, 4);
  EXPECT_EQ(f.elegidas, 15);
  EXPECT_TRUE(f.dos_etapas);
  EXPECT_TRUE(f.reparam);
  EXPECT_TRUE(f.refinado_liviano);
}

TEST(RedRfdetr, SamePictureSameDetections) {
  const auto red = cargar_red(carpeta() / "pequeno.pth");
  const cv::Mat img = imagen(96, 64);
  const auto a = red->predict(img, 0.0);
  const auto b = cargar_red(carpeta() / "pequeno.pth")->predict(img, 0.0);
  ASSERT_EQ(a.size(), 15u);  // num_select of the 20 (query, class) pairs of 5 queries and 4 classes
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].clase, b[i].clase);
    EXPECT_EQ(a[i].puntaje, b[i].puntaje);
    EXPECT_EQ(a[i].x1, b[i].x1);
    EXPECT_EQ(a[i].y2, b[i].y2);
    EXPECT_TRUE(std::isfinite(a[i].x1) && std::isfinite(a[i].y1) && std::isfinite(a[i].x2) && std::isfinite(a[i].y2));
    EXPECT_LE(a[i].x1, a[i].x2);
    EXPECT_LE(a[i].y1, a[i].y2);
    if (i) {
      EXPECT_GE(a[i - 1].puntaje, a[i].puntaje);
    }
  }
  // A threshold keeps exactly the pairs that reach it.
  const double umbral = a[7].puntaje;
  EXPECT_EQ(red->predict(img, umbral).size(), 8u);
  // Another picture gives other scores: the image reaches the heads.
  EXPECT_NE(red->predict(imagen(64, 96), 0.0)[0].puntaje, a[0].puntaje);
}

// A plain torch rendering of the published forward pass gives the same detections, with and
// without register tokens in the encoder.
TEST(RedRfdetr, MatchesATorchRenderingOfTheForwardPass) {
  const cv::Mat img = imagen(32, 32);  // already at the network's resolution: no resizing
  const fs::path bytes = propia() / "imagen.rgb";
  {
    std::ofstream f(bytes, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.data), static_cast<std::streamsize>(img.total() * 3));
  }
  for (const char* nombre : {"pequeno.pth", "registros.pth"}) {
    SCOPED_TRACE(nombre);
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.entorno = {{"OMP_NUM_THREADS", "1"}};
    const auto r = plataforma::ejecutar({RUVO_PYTHON, std::string(RFDETR_TESTS_DIR) + "/referencia_rfdetr.py",
                                         (carpeta() / nombre).string(), bytes.string(), "--top", "15"},
                                        o);
    ASSERT_EQ(r.codigo, 0) << r.error;
    const auto ref = herramientas::Json::parse(r.salida);
    const auto red = cargar_red(carpeta() / nombre);
    EXPECT_EQ(red->forma().registros, std::string(nombre) == "registros.pth" ? 2 : 0);
    const auto nuestro = red->predict(img, 0.0);
    ASSERT_EQ(nuestro.size(), ref.size());
    for (std::size_t i = 0; i < nuestro.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(nuestro[i].clase, ref[i][0].get<int>());
      EXPECT_NEAR(nuestro[i].puntaje, ref[i][1].get<double>(), 1e-5);
      EXPECT_NEAR(nuestro[i].x1, ref[i][2].get<double>(), 1e-3);
      EXPECT_NEAR(nuestro[i].y1, ref[i][3].get<double>(), 1e-3);
      EXPECT_NEAR(nuestro[i].x2, ref[i][4].get<double>(), 1e-3);
      EXPECT_NEAR(nuestro[i].y2, ref[i][5].get<double>(), 1e-3);
    }
  }
}

// The shared detector is called from several threads without a lock.
TEST(RedRfdetr, PredictionsFromSeveralThreadsEqualSerialOnes) {
  const auto red = cargar_red(carpeta() / "pequeno.pth");
  std::vector<cv::Mat> imgs;
  for (int k = 0; k < 8; ++k) imgs.push_back(imagen(40 + 8 * k, 72 - 4 * k));
  std::vector<std::vector<Caja>> serie, juntas(imgs.size());
  for (const auto& m : imgs) serie.push_back(red->predict(m, 0.0));
  std::vector<std::thread> hilos;
  for (std::size_t k = 0; k < imgs.size(); ++k) hilos.emplace_back([&, k] { juntas[k] = red->predict(imgs[k], 0.0); });
  for (auto& h : hilos) h.join();
  for (std::size_t k = 0; k < imgs.size(); ++k) {
    ASSERT_EQ(juntas[k].size(), serie[k].size());
    for (std::size_t i = 0; i < serie[k].size(); ++i) {
      EXPECT_EQ(juntas[k][i].clase, serie[k][i].clase);
      EXPECT_NEAR(juntas[k][i].puntaje, serie[k][i].puntaje, 1e-6);
      EXPECT_NEAR(juntas[k][i].x1, serie[k][i].x1, 1e-4);
    }
  }
}

TEST(RedRfdetr, AQueryScoringPersonGivesExactlyItsBox) {
  const auto det = detector_rfdetr((carpeta() / "persona.pth").string(), "cpu", 1);
  EXPECT_EQ(det->nombre(), "rfdetr");
  const auto d = det->predecir(imagen(200, 100), 0.5);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].clase, ostrival::PERSON_CLASS_ID);
  EXPECT_NEAR(d[0].confianza, 1.0 / (1.0 + std::exp(-4.0)), 1e-6);
  EXPECT_NEAR(d[0].x1, 80.0, 1e-4);
  EXPECT_NEAR(d[0].y1, 10.0, 1e-4);
  EXPECT_NEAR(d[0].x2, 120.0, 1e-4);
  EXPECT_NEAR(d[0].y2, 70.0, 1e-4);
  EXPECT_TRUE(det->predecir(imagen(200, 100), 0.99).empty());
}

fs::path truncado() {
  const fs::path t = propia() / "truncado.pth";
  if (!fs::exists(t)) {
    fs::copy_file(carpeta() / "pequeno.pth", t);
    fs::resize_file(t, fs::file_size(t) / 2);
  }
  return t;
}

TEST(RedRfdetr, CheckpointsThatDoNotDescribeTheNetworkFail) {
  {
    std::ofstream(propia() / "texto.pth") << "no es un zip";
  }
  const struct {
    fs::path ruta;
    std::string tipo, dice;
  } casos[] = {
      {carpeta() / "sin_tensor.pth", "ValueError", "cross_attn.value_proj.weight"},
      {carpeta() / "forma_mala.pth", "ValueError", "linear2.weight"},
      {truncado(), "ValueError", ""},
      {carpeta() / "llamada.pth", "ValueError", "posix.system"},
      {propia() / "texto.pth", "ValueError", ""},
      {carpeta() / "no_existe.pth", "FileNotFoundError", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta.filename().string());
    try {
      cargar_red(c.ruta);
      ADD_FAILURE() << "cargó";
    } catch (const transcriptor::ErrorModelo& e) {
      EXPECT_EQ(e.tipo(), c.tipo);
      EXPECT_NE(std::string(e.what()).find(c.dice), std::string::npos) << e.what();
    }
  }
  // The refused call was never made.
  EXPECT_FALSE(fs::exists(carpeta().parent_path() / "canario"));
  EXPECT_THROW(cargar_red(carpeta() / "pequeno.pth", "cuda"), transcriptor::ErrorModelo);
}

// A pickle that nests a million lists, each in the next, through its memo.
TEST(LeerCheckpoint, ValuesNestedVeryDeepAreReleasedWithoutExhaustingTheStack) {
  std::string pkl("\x80\x02]q\x00" "0", 6);
  const std::string paso("]h\x00" "aq\x00" "0", 7);  // a new list, holding the last one, remembered
  for (int i = 0; i < 1000000; ++i) pkl += paso;
  pkl += std::string("h\x00.", 3);
  // Stored as torch.save stores it; deflated, the same 7 MB pickle fits in 10 kB, far fewer
  // bytes than the values it makes, and is refused.
  auto escribir = [&](const fs::path& ruta, bool guardado) {
    int e = 0;
    zip_t* z = zip_open(ruta.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &e);
    ASSERT_NE(z, nullptr);
    zip_source_t* src = zip_source_buffer(z, pkl.data(), pkl.size(), 0);
    const zip_int64_t i = zip_file_add(z, "hondo/data.pkl", src, ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0);
    if (guardado) { ASSERT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0), 0); }
    ASSERT_EQ(zip_close(z), 0);
  };
  const fs::path ruta = propia() / "hondo.pth";
  escribir(ruta, true);
  escribir(propia() / "hondo_comprimido.pth", false);
  try {
    leer_checkpoint(propia() / "hondo_comprimido.pth");
    ADD_FAILURE() << "leyó";
  } catch (const transcriptor::ErrorModelo& e) {
    EXPECT_NE(std::string(e.what()).find("más valores de los que caben"), std::string::npos) << e.what();
  }
  {
    const ValorP raiz = leer_checkpoint(ruta);
    EXPECT_EQ(raiz->tipo, Valor::Tipo::lista);
    EXPECT_TRUE(a_json(*raiz).is_array());
  }
  EXPECT_THROW(cargar_red(ruta), transcriptor::ErrorModelo);
}

TEST(LeerCheckpoint, KeepsTheArgumentsAsPlainData) {
  const ValorP raiz = leer_checkpoint(carpeta() / "pequeno.pth");
  ASSERT_NE(raiz->en("args"), nullptr);
  EXPECT_EQ(raiz->en("args")->tipo, Valor::Tipo::objeto);
  EXPECT_EQ(raiz->en("args")->nombre, "Namespace");
  const auto args = a_json(*raiz->en("args"));
  EXPECT_EQ(args["encoder"], "dinov2_windowed_small");
  EXPECT_EQ(args["out_feature_indexes"], herramientas::Json::array({1, 3}));
  EXPECT_EQ(args["lr"], 1e-4);
  EXPECT_EQ(a_json(*raiz->en("epoch")), 3);
  // Paths, devices and integers beyond 64 bits stay opaque, without failing the file.
  EXPECT_TRUE(args["semilla"].is_null());
  EXPECT_TRUE(args["device"].is_null());
  EXPECT_TRUE(args["output_dir"].is_null());
  const auto w = tensores(*raiz->en("model"));
  EXPECT_EQ(w.at("refpoint_embed.weight").sizes().vec(), (std::vector<int64_t>{10, 4}));
  EXPECT_EQ(w.at("refpoint_embed.weight").scalar_type(), torch::kFloat);
}

// The engine's shared detector takes the network through the module's builder, and the model
// check reports a bad weights file by its kind. The shared detector is loaded here only, once; the
// failing loads are the same load of a new detector (a failed load leaves the shared one unloaded).
TEST(RedRfdetr, TheModelCheckLoadsItOrNamesTheFailure) {
  const herramientas::CargadoresModelos cargadores{.detector = ostrival::cargar_detector_compartido,
                                                   .nombre_error = transcriptor::nombre_error};
  {
    prueba::Entorno e("RUVO_RFDETR", (carpeta() / "persona.pth").string());
    // Results stored before the load name the same detector as those made by it.
    EXPECT_EQ(ostrival::nombre_detector_actual(), "rfdetr");
    EXPECT_NO_THROW(herramientas::verificar_modelos(std::nullopt, true, cargadores));
    EXPECT_EQ(ostrival::get_detr_model()->nombre(), "rfdetr");
    EXPECT_EQ(ostrival::nombre_detector_actual(), "rfdetr");
  }
  const auto cargar_nuevo = [] { ostrival::cargar_detector(ostrival::fabrica_rfdetr); };
  {
    prueba::Entorno e("RUVO_RFDETR", truncado().string());
    try {
      herramientas::verificar_modelos(std::nullopt, true,
                                      {.detector = cargar_nuevo, .nombre_error = transcriptor::nombre_error});
      ADD_FAILURE() << "pasó";
    } catch (const herramientas::SalidaPedida& s) {
      EXPECT_NE(s.mensaje.find("el detector de personas RF-DETR (ValueError)"), std::string::npos) << s.mensaje;
    }
  }
  {
    prueba::Entorno e("RUVO_RFDETR", (carpeta() / "persona.pth").string());
    prueba::Entorno d("RUVO_DETR_DEVICE", "mps");
    EXPECT_THROW(cargar_nuevo(), transcriptor::ErrorModelo);
  }
}

}  // namespace
}  // namespace rfdetr
