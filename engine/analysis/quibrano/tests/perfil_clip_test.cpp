/*
 * Tests the profile made for each clip of a timeline and the clip_profiles.json that stores them.
 * ensure_clip_profiles walks the timeline, reuses stored profiles by key, measures the others with
 * profile_clip and rewrites the file with only the clips in use. Tags and embedding come from a
 * SigLIP model that is loaded once and kept for the process, here replaced by a fake or left
 * absent. The fixture therefore resets the model, the environment variable and the warning
 * receiver around each test.
 */
#include "quibrano/perfil_clip.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "config/tablas.h"
#include "perfiles_clips.h"
#include "quibrano/avisos.h"
#include "quibrano/encuadre.h"
#include "quibrano/etiquetas.h"
#include "clips.h"

namespace quibrano {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

fs::path carpeta(const std::string& nombre) { return quibrano_prueba::carpeta_vacia("clip", nombre); }

std::string leer(const fs::path& p) { return quibrano_prueba::leer_texto(p); }

// Scores one prompt per image count so the images handed over can be told from the result.
struct ModeloFalso : ModeloSiglip {
  std::vector<size_t> imagenes;
  Salida correr(const std::vector<cv::Mat>& rgb, const std::vector<std::string>& prompts) override {
    imagenes.push_back(rgb.size());
    Salida s;
    // Prompts 3 and 5 tie at 0.7, while the others score 0.01 per image, so six images give 0.06
    // and never reach the tie.
    for (size_t i = 0; i < prompts.size(); ++i) s.puntajes.push_back(i == 3 || i == 5 ? 0.7 : 0.1 * double(rgb.size()) / 10);
    // A vector of length 5, so a normalized result is easy to recognise.
    s.embedding = {3.0, 4.0, 0.0};
    return s;
  }
};

class Clips : public ::testing::Test {
 protected:
  void SetUp() override {
    _siglip_reiniciar();
    ::unsetenv("QUELMORA_BASE");
    // Collects the warnings so that a test can count them and compare their text.
    _fijar_avisos([this](const std::string& t) { avisos.push_back(t); });
  }
  void TearDown() override {
    // The receiver captures this fixture, which is destroyed after the test, so it must be
    // detached here or a later warning would call into a dead object.
    _fijar_avisos({});
    ::unsetenv("QUELMORA_BASE");
  }
  std::vector<std::string> avisos;
  // One person of 100 × 100 in a 320 × 180 frame, wherever asked.
  const FuentePersonas personas = [](const std::string&, double) {
    // The frame size is given height first: 180 by 320.
    return CajasPersonas{{{0, 0, 100, 100}}, 180, 320};
  };
};

TEST(ClaveClip, DosDecimalesFijos) {
  EXPECT_EQ(clave_clip("/v/C0001.MP4", 12.5, 20), "/v/C0001.MP4|12.50|20.00");
  // 0.125 is exact in binary and lies halfway between two results; it goes to the even digit,
  // 0.12. Large values stay in plain decimals, with no exponent.
  EXPECT_EQ(clave_clip("a", 0.125, 1e7), "a|0.12|10000000.00");
}

TEST_F(Clips, TresClipsUnoIlegibleYSegundaPasada) {
  const fs::path d = carpeta("tres");
  const std::string v = quibrano_prueba::pan().string();
  const std::string malo = (d / "malo\u00e9.mp4").string();
  { std::ofstream(malo) << "no"; }
  // One good take, one file that is not a video, and one range past the end of the good file. The
  // whole-number times are stored as decimals, as in 0.0 and 2.0.
  const Json plan = {{"timeline", {{{"video_file", v}, {"start", 1.0}, {"end", 3.0}},
                                   {{"video_file", malo}, {"start", 0}, {"end", 2}},
                                   {{"video_file", v}, {"start", 12.5}, {"end", 20}}}}};
  std::ostringstream out;
  const Json r = ensure_clip_profiles(plan, d, personas, false, out);
  const std::string nombre = fs::path(v).filename().string();
  EXPECT_EQ(out.str(), "  [Clips] analizando 1/3: " + nombre + " 1.0s\n  [Clips] analizando 2/3: malo\u00e9.mp4 0.0s\n" +
                           "  [Clips] analizando 3/3: " + nombre + " 12.5s\n  [Clips] 3 perfiles (1 pasan calidad, 3 nuevos)\n");
  ASSERT_EQ(r.size(), 3u);
  const Json& bueno = r[clave_clip(v, 1.0, 3.0)];
  std::vector<std::string> orden;
  for (auto it = bueno.begin(); it != bueno.end(); ++it) orden.push_back(it.key());
  // The order of the keys is part of the result, because the profile is written to the file in
  // this order.
  EXPECT_EQ(orden, (std::vector<std::string>{"key", "video_file", "start", "end", "tags", "top_tag", "embedding",
                                             "motion", "motion_peak_t", "framing", "siglip", "sharpness",
                                             "sharp_curve", "exposure_bad", "quemado", "aplastado", "shake",
                                             "shake_curve", "zoom", "sample_step", "quality_ok"}));
  EXPECT_EQ(bueno["sharp_curve"].size(), 12u);
  EXPECT_EQ(bueno["framing"], "medium");  // 10 000 of 57 600 pixels
  EXPECT_EQ(bueno["siglip"], false);
  EXPECT_EQ(bueno["top_tag"], "unknown");
  EXPECT_EQ(bueno["quality_ok"], true);
  EXPECT_EQ(avisos.size(), 1u);  // the model's absence, once

  const std::string texto = leer(d / "clip_profiles.json");
  const std::string clave_malo = clave_clip(malo, 0, 2);
  // The exact text stored for a clip without frames. Its values are the worst ones, such as shake
  // 99.0 and exposure_bad 1.0, so it fails quality without a special case for readers. Its keys
  // come in another order than those of a measured clip, and the accented file name is written as
  // plain UTF-8.
  const std::string dorado_malo = "\"" + clave_malo + "\": {\"key\": \"" + clave_malo + "\", \"video_file\": \"" + malo +
                                  "\", \"start\": 0.0, \"end\": 2.0, \"tags\": {}, \"top_tag\": \"unknown\", "
                                  "\"embedding\": null, \"motion\": [0.0], \"motion_peak_t\": 0.0, \"sharpness\": 0.0, "
                                  "\"exposure_bad\": 1.0, \"quemado\": 1.0, \"aplastado\": 1.0, \"shake\": 99.0, "
                                  "\"framing\": \"detail\", \"zoom\": [99.0], \"shake_curve\": [99.0], "
                                  "\"sample_step\": 0.0, \"quality_ok\": false, \"siglip\": false}";
  // The file opens with its version, followed by the profiles in timeline order.
  EXPECT_EQ(texto.rfind("{\"version\": 6, \"profiles\": {\"" + clave_clip(v, 1.0, 3.0) + "\": {\"key\": ", 0), 0u);
  EXPECT_NE(texto.find(dorado_malo), std::string::npos) << texto;
  EXPECT_EQ(texto.find('\n'), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "clip_profiles.json.tmp"));
  // The clip past the end of the 6 s file has no frames either.
  EXPECT_EQ(r[clave_clip(v, 12.5, 20)]["shake"], 99.0);

  std::ostringstream otra;
  // The second pass finds all three keys in the file, including the two clips without frames, so
  // nothing is measured again and the text stays byte for byte the same.
  EXPECT_EQ(ensure_clip_profiles(plan, d, personas, false, otra), r);
  EXPECT_EQ(otra.str(), "  [Clips] 3 perfiles (1 pasan calidad, 0 nuevos)\n");
  EXPECT_EQ(leer(d / "clip_profiles.json"), texto);

  // A shorter timeline drops the others from the file; force measures again.
  std::ostringstream tercera;
  const Json corto = {{"timeline", {plan["timeline"][1]}}};
  EXPECT_EQ(ensure_clip_profiles(corto, d, personas, true, tercera).size(), 1u);
  // The text starts after two spaces and the eight characters of "[Clips] ", so this also shows
  // that the progress line comes first.
  EXPECT_EQ(tercera.str().find("analizando 1/1"), 2u + 8u);
  EXPECT_EQ(herramientas::cargar(leer(d / "clip_profiles.json"))["profiles"].size(), 1u);
}

TEST_F(Clips, UnaTomaDeVideocamaraEnMTSSeMideComoSuMP4) {
  // 6 s (its only key frame the first) and 10 s camcorder files; takes of 4 and 2.5 s.
  struct Caso {
    int segundos;
    double desde, hasta;
  };
  for (const Caso& c : {Caso{6, 1.0, 5.0}, Caso{10, 6.5, 9.0}}) {
    SCOPED_TRACE(c.segundos);
    const std::string mts = quibrano_prueba::toma_mts(c.segundos).string();
    const std::string mp4 = quibrano_prueba::toma_mp4(c.segundos).string();
    Perfil p = profile_clip(Json{{"video_file", mts}, {"start", c.desde}, {"end", c.hasta}}, personas);
    Perfil q = profile_clip(Json{{"video_file", mp4}, {"start", c.desde}, {"end", c.hasta}}, personas);
    EXPECT_EQ(p["sharp_curve"].size(), 12u);  // every sample read
    // Twelve samples have eleven gaps: a 4 s take gives 4 / 11, stored as 0.364, and the tolerance
    // covers that rounding to three decimals.
    EXPECT_NEAR(p["sample_step"].get<double>(), (c.hasta - c.desde) / 11, 0.0005);
    EXPECT_EQ(p["quality_ok"], true);
    for (Perfil* r : {&p, &q}) {
      // The path appears in these two fields, so they are the only ones allowed to differ; the
      // rest must be exactly equal.
      r->erase("key");
      r->erase("video_file");
    }
    EXPECT_EQ(p, q);
  }
}

TEST_F(Clips, LineaVaciaYArchivosDeOtraVersion) {
  const fs::path d = carpeta("vacia");
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(d / "clip_profiles.json") << R"({"version": 5, "profiles": {"x|0.00|1.00": {}}})";
  std::ostringstream out;
  EXPECT_TRUE(ensure_clip_profiles(Json::object(), d, personas, false, out).empty());
  EXPECT_EQ(out.str(), "  [Clips] 0 perfiles (0 pasan calidad, 0 nuevos)\n");
  // Profiles of version 5 are dropped, and the file is rewritten as version 6 even though the
  // timeline is empty.
  EXPECT_EQ(leer(d / "clip_profiles.json"), R"({"version": 6, "profiles": {}})");
  std::ofstream(d / "clip_profiles.json", std::ios::trunc) << "[1]";
  // Valid JSON that is not an object is an error, unlike an older version, which is just replaced.
  EXPECT_THROW(ensure_clip_profiles(Json::object(), d, personas, false, out), std::invalid_argument);
}

TEST_F(Clips, SiglipConModeloFalso) {
  const fs::path base = carpeta("base");
  // An empty folder is enough, as the loader below never reads weights from it.
  fs::create_directories(base / "modelos" / "siglip-base-patch16-224");
  ::setenv("QUELMORA_BASE", base.c_str(), 1);
  auto modelo = std::make_shared<ModeloFalso>();
  std::vector<std::string> carpetas;
  const CargadorSiglip cargador = [&](const std::string& c) {
    carpetas.push_back(c);
    return modelo;
  };
  std::vector<cv::Mat> doce(12, cv::Mat(90, 160, CV_8UC3, cv::Scalar(10, 20, 30)));
  auto r = siglip_analyze(doce, cargador);
  ASSERT_TRUE(r);
  // No loader is passed from here on: the model loaded by the first call is reused, which is why
  // the loader saw only one folder.
  siglip_analyze({doce[0], doce[1]});
  siglip_analyze({doce[0]});
  // Half of the frames are handed over, 6 of 12 and 1 of 2, but a single frame is still sent.
  EXPECT_EQ(modelo->imagenes, (std::vector<size_t>{6, 1, 1}));
  EXPECT_EQ(carpetas, (std::vector<std::string>{(base / "modelos" / "siglip-base-patch16-224").string()}));
  std::vector<std::string> claves;
  for (auto it = r->tags.begin(); it != r->tags.end(); ++it) claves.push_back(it.key());
  std::vector<std::string> tabla;
  for (auto it = config::CLIPINT()["tags"].begin(); it != config::CLIPINT()["tags"].end(); ++it)
    tabla.push_back(it.key());
  // The tags keep the order of the configuration table, which decides the winner when scores tie.
  EXPECT_EQ(claves, tabla);
  EXPECT_EQ(claves.size(), 13u);
  EXPECT_EQ(r->tags["dance_chair"], 0.7);
  // The embedding is scaled to length 1: 3 / 5 and 4 / 5.
  EXPECT_EQ(r->embedding, (std::vector<double>{0.6, 0.8, 0.0}));

  // In a clip profile: the first of the equal highest tags wins.
  const Perfil p =
      profile_clip(Json{{"video_file", quibrano_prueba::pan().string()}, {"start", 1.0}, {"end", 3.0}}, personas);
  EXPECT_EQ(p["siglip"], true);
  EXPECT_EQ(p["top_tag"], "dance_chair");
  EXPECT_TRUE(avisos.empty());
}

TEST_F(Clips, SinModeloUnAvisoYNingunReintento) {
  int cargas = 0;
  const CargadorSiglip cargador = [&](const std::string&) -> std::shared_ptr<ModeloSiglip> {
    ++cargas;
    throw std::runtime_error("pesos rotos");
  };
  const fs::path base = carpeta("rota");
  // The folder has to exist for the loader to be reached, so the failure tested is the loading
  // itself and not a missing model.
  fs::create_directories(base / "modelos" / "siglip-base-patch16-224");
  ::setenv("QUELMORA_BASE", base.c_str(), 1);
  const std::vector<cv::Mat> f{cv::Mat(90, 160, CV_8UC3, cv::Scalar(0))};
  EXPECT_FALSE(siglip_analyze(f, cargador));
  EXPECT_FALSE(siglip_analyze(f, cargador));
  // The failure is remembered: the second call returns nothing without loading again or repeating
  // the warning, which carries the text of the exception.
  EXPECT_EQ(cargas, 1);
  EXPECT_EQ(avisos, (std::vector<std::string>{"SigLIP no disponible (pesos rotos) \u2014 fallback heur\u00edstico"}));
}

}  // namespace
}  // namespace quibrano
