/*
 * Checks the CLAP network on a tiny model against values computed by a Python script: first
 * features, token ids, embeddings and label scores, then failed loads and a full song analysis.
 * `raiz` runs the script on first use, and the model folder, the reference and the windows are all
 * read from what it leaves. Those files are shared by the tests, so a test that needs a different
 * or damaged model works on a copy. The load tests choose the model through `QUELMORA_BASE` and
 * collect the notices through a hook that their fixture sets and removes.
 */
#include "brelondo/red_clap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "brelondo/brelondo.h"
#include "herramientas/json.h"
#include "musica.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace brelondo {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// The tiny model, written once per test program by the fixture script: <raiz>/modelos/<name>,
// and beside that folder the reference, the windows, the weights as safetensors and less one tensor.
const fs::path& raiz() {
  // The lambda runs at the first call only, and later calls return the same folder. If it throws,
  // the static stays uninitialised and the next call runs the script again.
  static const fs::path r = [] {
    const fs::path base = prueba::carpeta("brelondo-red-clap");
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.entorno = {{"OMP_NUM_THREADS", "1"}};
    const auto res = plataforma::ejecutar(
        {RUVO_PYTHON, std::string(BRELONDO_TESTS_DIR) + "/hacer_clap.py",
         (base / "modelos" / "larger_clap_music_and_speech").string()},
        o);
    if (res.codigo != 0) throw std::runtime_error("hacer_clap.py: " + res.error);
    return base;
  }();
  return r;
}
fs::path carpeta() { return raiz() / "modelos" / "larger_clap_music_and_speech"; }
const Json& referencia() {
  static const Json j = herramientas::leer_json(raiz() / "modelos" / "referencia.json");
  return j;
}

// The file holds the windows end to end as raw 32-bit floats, with no header. Only `largos` says
// where each one ends, so its order must be the file's: lengths 3 and 5 would take 12 bytes and
// then 20.
std::vector<Ventana> ventanas() {
  std::ifstream f(raiz() / "modelos" / "ventanas.f32", std::ios::binary);
  std::vector<Ventana> r;
  for (const auto& n : referencia()["largos"]) {
    Ventana v(n.get<std::size_t>());
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
    r.push_back(std::move(v));
  }
  return r;
}

// The order matters: `ids` and the columns of `scores` in the reference are looked up by a label's
// position here.
const std::vector<std::string> kEtiquetas = {LABEL_FEM, LABEL_MASC, LABEL_INSTR};

TEST(RedClap, RasgosComoLaDftDeReferencia) {
  const auto r = rasgos_clap(carpeta(), ventanas());
  const auto forma = referencia()["forma_rasgos"].get<std::vector<long long>>();
  ASSERT_EQ((std::vector<long long>{r.ventanas, r.frames, r.mels}), forma);
  const auto esperado = referencia()["rasgos"].get<std::vector<double>>();
  // Must hold before the loop, which indexes `r.datos` over the range of `esperado`.
  ASSERT_EQ(r.datos.size(), esperado.size());
  double peor = 0;
  for (std::size_t i = 0; i < esperado.size(); ++i) peor = std::max(peor, std::abs(r.datos[i] - esperado[i]));
  EXPECT_LT(peor, 1e-4);  // dB, of values spanning about a hundred
}

TEST(RedClap, IdsComoElBpeDeReferencia) {
  for (std::size_t i = 0; i < kEtiquetas.size(); ++i)
    EXPECT_EQ(tokens_clap(carpeta(), kEtiquetas[i]), referencia()["ids"][i].get<std::vector<long long>>())
        << kEtiquetas[i];
}

// Both weight formats give the torch rendering's embeddings and zero-shot scores.
TEST(RedClap, EmbeddingYPuntajesComoLaRedEnTorch) {
  prueba::Carpeta c("brelondo-red-clap-st");
  const fs::path st = c.ruta() / "modelo";
  fs::create_directories(st);
  // The copy leaves out `pytorch_model.bin`, so the second pass can get its weights only from the
  // safetensors file.
  for (const auto& e : fs::directory_iterator(carpeta()))
    if (e.path().filename() != "pytorch_model.bin") fs::copy_file(e.path(), st / e.path().filename());
  fs::copy_file(raiz() / "modelos" / "pesos.safetensors", st / "model.safetensors");

  const auto v = ventanas();
  for (const fs::path& d : {carpeta(), st}) {
    SCOPED_TRACE(d.string());
    const auto red = cargar_clap(d);
    const auto emb = red->audio_emb(v);
    ASSERT_EQ(emb.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      const auto esperado = referencia()["emb"][i].get<std::vector<double>>();
      ASSERT_EQ(emb[i].size(), esperado.size());
      // Sum of squares of the embedding: 1 when the vector has unit length, which is checked apart
      // from the values themselves.
      double n = 0;
      for (std::size_t j = 0; j < esperado.size(); ++j) {
        EXPECT_NEAR(emb[i][j], esperado[j], 1e-5) << i << "," << j;
        n += double(emb[i][j]) * emb[i][j];
      }
      EXPECT_NEAR(n, 1.0, 1e-5);
    }
    const auto cls = red->clasificar(v, kEtiquetas);
    ASSERT_EQ(cls.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      ASSERT_EQ(cls[i].size(), kEtiquetas.size());
      // The scores of a window come back from highest to lowest, not in the order of `kEtiquetas`.
      // That is why the loop below finds each label by name before comparing its score.
      for (std::size_t k = 1; k < cls[i].size(); ++k) EXPECT_GE(cls[i][k - 1].score, cls[i][k].score);
      for (std::size_t j = 0; j < kEtiquetas.size(); ++j) {
        const auto it = std::find_if(cls[i].begin(), cls[i].end(), [&](const Puntaje& p) { return p.label == kEtiquetas[j]; });
        // Stops the test before `it` is dereferenced when a label is absent.
        ASSERT_NE(it, cls[i].end());
        EXPECT_NEAR(it->score, referencia()["scores"][i][j].get<double>(), 1e-5) << i << "," << j;
      }
    }
  }
}

// A window alone gets the scores it gets in a batch.
TEST(RedClap, UnaVentanaSolaComoEnElLote) {
  const auto red = cargar_clap(carpeta());
  const auto v = ventanas();
  const auto lote = red->audio_emb(v);
  // The reference must hold at least two windows. The tolerance is tighter than the one against
  // torch, since both sides come from the same network; padding or state leaking between windows
  // of a batch would show here.
  const auto sola = red->audio_emb({v[1]});
  ASSERT_EQ(sola.size(), 1u);
  for (std::size_t j = 0; j < sola[0].size(); ++j) EXPECT_NEAR(sola[0][j], lote[1][j], 1e-6);
}

// Gathers the loader's notices in `avisos`. The hook captures `this`, so it has to be removed in
// `TearDown`: a notice arriving later would write to a destroyed fixture.
class CargaClap : public ::testing::Test {
 protected:
  void SetUp() override { _fijar_avisos_clap([this](const std::string& t) { avisos.push_back(t); }); }
  void TearDown() override { _fijar_avisos_clap(nullptr); }
  std::vector<std::string> avisos;
};

// Rewrites the file with one change and keeps its other keys. The stream is a temporary, closed at
// the end of its statement, so the new text is on disk when the function returns.
void editar_json(const fs::path& p, const std::function<void(Json&)>& cambio) {
  Json j = herramientas::leer_json(p);
  cambio(j);
  std::ofstream(p) << herramientas::volcar(j);
}

TEST_F(CargaClap, UnaCargaFallidaAvisaUnaVezYQuedaSinVerificar) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path& modelo)> danar;  // on a copy of the folder
    const char* motivo;
  };
  const std::vector<Caso> casos = {
      {"sin carpeta", [](const fs::path& d) { fs::remove_all(d); }, "no hay modelo"},
      {"un tensor de menos",
       [](const fs::path& d) {
         // The weights are swapped for a file that lacks one tensor, and the notice has to name
         // that tensor.
         fs::remove(d / "pytorch_model.bin");
         fs::copy_file(carpeta().parent_path() / "sin_tensor.bin", d / "pytorch_model.bin");
       },
       "layers.1.blocks.1.attention.self.relative_position_bias_table"},
      {"pesos cortados",
       [](const fs::path& d) { fs::resize_file(d / "pytorch_model.bin", fs::file_size(d / "pytorch_model.bin") / 2); },
       ""},
      {"sin vocabulario", [](const fs::path& d) { fs::remove(d / "vocab.json"); }, "tokenizador"},
      {"recorte por fusión",
       [](const fs::path& d) { editar_json(d / "preprocessor_config.json", [](Json& j) { j["truncation"] = "fusion"; }); },
       "truncation fusion"},
      {"audio con fusión",
       [](const fs::path& d) { editar_json(d / "config.json", [](Json& j) { j["audio_config"]["enable_fusion"] = true; }); },
       "fusión"},
      {"config.json con otro ancho de texto",
       [](const fs::path& d) {
         // Only the configuration changes. The weights keep their shapes, so the two no longer
         // agree.
         editar_json(d / "config.json", [](Json& j) { j["text_config"]["intermediate_size"] = 48; });
       },
       "otra forma"},
      {"config.json con otras bandas",
       [](const fs::path& d) {
         editar_json(d / "config.json", [](Json& j) { j["audio_config"]["num_mel_bins"] = 32; });
       },
       "num_mel_bins"},
  };
  const fs::path cancion = brelondo_prueba::clic(120, 35.0);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // Each case's classifier kept apart from the process's, loaded by the module.
    ClapPerezoso propio("brelondo_clap", "brelondo_cargar_clap");
    const FuenteClap fuente{nullptr, {}, &propio};
    avisos.clear();
    prueba::Carpeta c("brelondo-red-clap-caso");
    // The same path below the base as in `raiz`, so that pointing `QUELMORA_BASE` at `c` leads the
    // module to this copy. The damage is done before the first load.
    const fs::path d = c.ruta() / "modelos" / "larger_clap_music_and_speech";
    fs::create_directories(d);
    for (const auto& e : fs::directory_iterator(carpeta())) fs::copy_file(e.path(), d / e.path().filename());
    caso.danar(d);
    prueba::Entorno base("QUELMORA_BASE", c.ruta().string());
    EXPECT_EQ(detect_vocal_gender(cancion, 35.0, fuente), std::nullopt);
    ASSERT_EQ(avisos.size(), 1u);
    // `rfind` with position 0 looks only at the start, so this asks that the notice begin with the
    // phrase.
    EXPECT_EQ(avisos[0].rfind("CLAP no disponible (", 0), 0u) << avisos[0];
    EXPECT_NE(avisos[0].find(caso.motivo), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find(") \u2014 voz queda sin verificar"), std::string::npos) << avisos[0];
    // Final: the sound model put back changes nothing, and nothing more is logged.
    prueba::Entorno sano("QUELMORA_BASE", raiz().string());
    EXPECT_EQ(clap_audio_emb(cancion, 35.0, fuente), std::nullopt);
    EXPECT_EQ(detect_instrumental(cancion, 35.0, fuente), std::nullopt);
    EXPECT_EQ(avisos.size(), 1u);
  }
}

// The module loaded by the first tag, on the tiny weights, through the song analysis.
TEST_F(CargaClap, AnalisisConVozYEmbedding) {
  prueba::Carpeta c("brelondo-red-clap-analisis");
  prueba::Entorno base("QUELMORA_BASE", raiz().string());
  const fs::path cancion = brelondo_prueba::copia(brelondo_prueba::clic(120, 35.0), c.ruta(), "cancion.wav");
  const Json r = analyze_track(cancion, true, true, true);
  EXPECT_EQ(r["vocal_gender_checked"], true);
  ASSERT_TRUE(r.contains("clap_emb"));
  // The embedding has to be the record's last key. Stepping back from the end needs a non-empty
  // object, which the assertion above ensures.
  EXPECT_EQ((--r.end()).key(), "clap_emb");
  double n = 0;
  for (const auto& x : r["clap_emb"]) n += x.get<double>() * x.get<double>();
  EXPECT_NEAR(n, 1.0, 1e-4);
  EXPECT_EQ(r["clap_emb"].size(), referencia()["emb"][0].size());
  // The streamed part is evaluated only on failure, that is, when `avisos` has an element, so
  // `front()` is never called on an empty vector.
  EXPECT_TRUE(avisos.empty()) << avisos.front();
}

}  // namespace
}  // namespace brelondo
