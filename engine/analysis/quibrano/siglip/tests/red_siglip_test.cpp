/*
 * Compares the SigLIP loader and tokeniser with reference values that a Python script writes
 * beside a tiny model. The folder is built on first use and shared by the tests, which read it and
 * leave it unchanged. One test takes the whole route from frames to clip labels, finding the model
 * through the environment instead of an explicit path.
 */
#include "quibrano/siglip/red_siglip.h"

#include "ajustes_base/ajustes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/tablas.h"
#include "herramientas/json.h"
#include "plataforma/subproceso.h"
#include "prueba/entorno.h"
#include "quibrano/avisos.h"
#include "quibrano/etiquetas.h"

namespace quibrano {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// The order matters: the script gets this list, and its reference ids and scores are matched to it
// by index.
std::vector<std::string> prompts_de_la_tabla() {
  std::vector<std::string> r;
  for (const auto& [k, v] : config::CLIPINT().at("tags").items()) r.push_back(v.get<std::string>());
  return r;
}

// The tiny model folder, written once per test run by the fixture script.
fs::path modelo() {
  // A static initialised by a lambda runs the script once; if it throws, the next call tries
  // again. The process id in the path keeps simultaneous runs apart.
  static const fs::path carpeta = [] {
    const fs::path base = config::ruta("RUVO_TEST_MEDIA").value_or(fs::path(RUVO_BINARY_DIR) / "test-media");
    const fs::path c = base / "siglip" / std::to_string(::getpid()) / "modelos" / "siglip-base-patch16-224";
    fs::remove_all(c);
    fs::create_directories(c);
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.entorno = {{"OMP_NUM_THREADS", "1"}};
    const auto r = plataforma::ejecutar({RUVO_PYTHON, std::string(SIGLIP_TESTS_DIR) + "/hacer_siglip.py", c.string(),
                                         "--prompts", herramientas::volcar(Json(prompts_de_la_tabla()))},
                                        o);
    if (r.codigo != 0) throw std::runtime_error("hacer_siglip.py: " + r.error);
    return c;
  }();
  return carpeta;
}

// Three raw images of 32 * 32 * 3 = 3072 bytes, one after another. The matrix is created inside
// the loop because `push_back` shares its pixels: a single one would leave three copies of the
// last image.
std::vector<cv::Mat> imagenes_rgb() {
  std::ifstream f(modelo() / "imagenes.bin", std::ios::binary);
  std::vector<cv::Mat> r;
  for (int i = 0; i < 3; ++i) {
    cv::Mat m(32, 32, CV_8UC3);
    f.read(reinterpret_cast<char*>(m.data), 32 * 32 * 3);
    r.push_back(m);
  }
  return r;
}

// Token ids must be equal; scores and embedding may differ by 1e-4, which leaves room for
// floating-point rounding.
TEST(RedSiglip, DaLoMismoQueLaRedEnTorch) {
  const Json ref = herramientas::leer_json(modelo() / "referencia.json");
  const auto prompts = prompts_de_la_tabla();
  for (size_t i = 0; i < prompts.size(); ++i)
    EXPECT_EQ(tokens_siglip(modelo().string(), prompts[i]), ref["ids"][i].get<std::vector<long long>>()) << prompts[i];

  const auto m = cargar_siglip(modelo().string());
  const auto s = m->correr(imagenes_rgb(), prompts);
  ASSERT_EQ(s.puntajes.size(), prompts.size());
  ASSERT_EQ(s.embedding.size(), 32u);
  for (size_t i = 0; i < s.puntajes.size(); ++i) EXPECT_NEAR(s.puntajes[i], ref["puntajes"][i].get<double>(), 1e-4) << i;
  for (size_t i = 0; i < s.embedding.size(); ++i) EXPECT_NEAR(s.embedding[i], ref["embedding"][i].get<double>(), 1e-4) << i;
}

TEST(RedSiglip, LosTextosSeLeenEnSuFormaCanonica) {
  const std::string c = modelo().string();
  // Differs in capitals, a double blank, a comma and an exclamation mark, none of which may reach
  // the ids.
  EXPECT_EQ(tokens_siglip(c, "A  cake, or LIT candles!"), tokens_siglip(c, "a cake or lit candles"));
  const auto t = tokens_siglip(c, "a cake", 8);
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t.back(), 1);  // padded with the end mark
  // A text longer than the window keeps its end mark.
  std::string largo;
  // 200 words, far beyond the window of 64 tokens.
  for (int i = 0; i < 100; ++i) largo += "people dancing ";
  const auto l = tokens_siglip(c, largo, 64);
  ASSERT_EQ(l.size(), 64u);
  EXPECT_EQ(l.back(), 1);
}

TEST(RedSiglip, UnaCarpetaIncompletaNoCarga) {
  // Placed beside "modelos", inside this process's own folder.
  const fs::path d = modelo().parent_path().parent_path() / ("incompleta-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  for (const char* f : {"config.json", "preprocessor_config.json", "spiece.model"}) fs::copy_file(modelo() / f, d / f);
  try {
    cargar_siglip(d.string());
    FAIL() << "cargó sin pesos";
  } catch (const std::runtime_error& e) {
    // The error has to name the file that is absent, not merely be thrown.
    EXPECT_NE(std::string(e.what()).find("model.safetensors"), std::string::npos) << e.what();
  }
  fs::remove_all(d);
}

TEST(RedSiglip, LasEtiquetasDeUnClipConElModeloInstalado) {
  // Two levels up from the model is the folder that contains "modelos/siglip-base-patch16-224".
  prueba::Entorno base("QUELMORA_BASE", modelo().parent_path().parent_path().string());
  std::vector<std::string> avisos;
  _fijar_avisos([&](const std::string& t) { avisos.push_back(t); });
  _siglip_reiniciar();
  std::vector<cv::Mat> bgr;
  for (int i = 0; i < 5; ++i) bgr.emplace_back(48, 64, CV_8UC3, cv::Scalar(40 * i, 200 - 30 * i, 90));
  const auto a = siglip_analyze(bgr, cargar_siglip);
  // The callback refers to the local `avisos`, so it is removed before the assertion below, which
  // can leave the function early.
  _fijar_avisos({});
  ASSERT_TRUE(a) << (avisos.empty() ? "" : avisos.front());
  EXPECT_TRUE(avisos.empty());
  std::vector<std::string> claves;
  for (const auto& [k, v] : a->tags.items()) {
    claves.push_back(k);
    EXPECT_GE(v.get<double>(), 0.0);
    EXPECT_LE(v.get<double>(), 1.0);
  }
  std::vector<std::string> tabla;
  for (const auto& [k, v] : config::CLIPINT().at("tags").items()) tabla.push_back(k);
  // Same names in the same order as the table, not just the same set.
  EXPECT_EQ(claves, tabla);
  double n = 0;
  for (double x : a->embedding) n += x * x;
  EXPECT_NEAR(std::sqrt(n), 1.0, 1e-3);
  _siglip_reiniciar();
}

}  // namespace
}  // namespace quibrano
