/*
 * Checks how songs are cut into windows, scored and turned into voice, instrumental, genre and
 * embedding answers, with a scripted classifier instead of the real model. Synthetic ramps reveal
 * where each window starts, and the script decides what the classifier says about it. Most tests
 * hand that classifier over directly; the loading tests go through a counting loader and a holder
 * that remembers the outcome. Warnings are collected in a list, so a test can tell a silent
 * "unverified" from a reported failure. Two tests run the whole song analysis, one with both tags
 * and one proving that without them the model library is not mapped.
 */
#include "brelondo/clap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "brelondo/brelondo.h"
#include "musica.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace brelondo {
namespace {

namespace fs = std::filesystem;

// The value of every sample is its time / 100: a window's first sample tells where it starts.
fs::path rampa(double segundos) { return brelondo_prueba::por_aevalsrc("t/100", segundos, CLAP_SR); }

// Scores the windows as told: window i gets `guion[i]` (the last one repeated), and the labels
// and window counts it was asked with are kept.
class Guion : public ClasificadorClap {
 public:
  std::vector<Clasificacion> guion;
  std::vector<std::vector<float>> embs;
  bool fallar = false;
  // One entry per successful clasificar call; `ventanas` also grows with audio_emb. A failing call
  // throws before recording anything, so an empty `ventanas` alone does not prove that the
  // classifier was left alone while `fallar` is set.
  std::vector<std::vector<std::string>> pedidos;
  std::vector<size_t> ventanas;

  std::vector<Clasificacion> clasificar(const std::vector<Ventana>& v, const std::vector<std::string>& labels) override {
    if (fallar) throw std::runtime_error("roto");
    pedidos.push_back(labels);
    ventanas.push_back(v.size());
    std::vector<Clasificacion> r;
    // With 2 scripted entries and 5 windows the indices are 0, 1, 1, 1, 1. The script needs at
    // least one entry, since size() - 1 wraps around on an empty one.
    for (size_t i = 0; i < v.size(); ++i) r.push_back(guion[std::min(i, guion.size() - 1)]);
    return r;
  }
  std::vector<std::vector<float>> audio_emb(const std::vector<Ventana>& v) override {
    if (fallar) throw std::runtime_error("roto");
    ventanas.push_back(v.size());
    // Gives one vector per window while they last, so a test on the mean must set as many as there
    // are windows.
    return std::vector<std::vector<float>>(embs.begin(), embs.begin() + static_cast<long>(std::min(v.size(), embs.size())));
  }
};

// The labels are listed from the highest score down; the first one is the window's top label.
const Clasificacion kInstr = {{LABEL_INSTR, 0.7}, {LABEL_FEM, 0.2}, {LABEL_MASC, 0.1}};
const Clasificacion kFem = {{LABEL_FEM, 0.6}, {LABEL_INSTR, 0.3}, {LABEL_MASC, 0.1}};

// Holds a fresh script and warning list for each test. The warning sink captures `this`, so
// TearDown has to remove it before the fixture is destroyed.
class Clap : public ::testing::Test {
 protected:
  void SetUp() override {
    guion = std::make_shared<Guion>();
    _fijar_avisos_clap([this](const std::string& t) { avisos.push_back(t); });
  }
  void TearDown() override { _fijar_avisos_clap(nullptr); }
  std::shared_ptr<Guion> guion;
  std::vector<std::string> avisos;
};

TEST_F(Clap, VentanasDeUnaCancionDe30s) {
  const auto v = _clap_segments(rampa(30.0), 30.0);
  ASSERT_EQ(v.size(), 5u);
  // Start seconds; the ramp holds time / 100, so the tolerance of 2e-3 allows 0.2 s. The last
  // window starts at 24 s with only 6 s left, and it is kept short rather than padded to 10.
  const double inicios[] = {6, 10, 15, 19, 24};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(v[i].front(), inicios[i] / 100.0, 2e-3) << i;
    EXPECT_EQ(v[i].size(), size_t(i < 4 ? 10 : 6) * CLAP_SR) << i;
  }
}

// The starts follow the duration passed in, not the audio decoded: the third window begins at 30
// s, half of 60, as it begins at 15 s for a 30 s song. Only three windows survive because the
// audio ends at 40 s.
TEST_F(Clap, MenosAudioQueLaDuracionDadaDejaTresVentanas) {
  const auto v = _clap_segments(rampa(40.0), 60.0);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[2].front(), 0.30, 2e-3);
}

TEST_F(Clap, InstrumentalPorVentanas) {
  struct Caso {
    double decodificado_s, duracion;
    size_t instrumentales;
    std::optional<bool> esperado;
  };
  // A plain majority is not enough for true: 3 of 5 and 2 of 3 stay undecided, while 2 of 5 and 1
  // of 3 give false.
  const Caso casos[] = {{30, 30, 5, true}, {30, 30, 3, std::nullopt}, {30, 30, 2, false},
                        {40, 60, 3, true}, {40, 60, 2, std::nullopt}, {40, 60, 1, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.instrumentales) + " de " + std::to_string(c.duracion));
    // The script holds the instrumental windows first and one vocal entry, which Guion repeats for
    // the rest: 3 of 5 becomes three kInstr and two kFem.
    guion->guion.assign(c.instrumentales, kInstr);
    guion->guion.push_back(kFem);
    EXPECT_EQ(detect_instrumental(rampa(c.decodificado_s), c.duracion, {guion}), c.esperado);
    EXPECT_EQ(guion->pedidos.back(), (std::vector<std::string>{LABEL_FEM, LABEL_MASC, LABEL_INSTR}));
  }
}

TEST(ClapVoz, AgregadoDeVotos) {
  // 0.5 and 0.25 are exact in binary, so the ratio is exactly 2 and tests the strict comparison;
  // fem3 lies just above it at 0.52 / 0.24, about 2.17.
  const Clasificacion fem2 = {{LABEL_FEM, 0.5}, {LABEL_MASC, 0.25}, {LABEL_INSTR, 0.25}};
  const Clasificacion fem3 = {{LABEL_FEM, 0.52}, {LABEL_MASC, 0.24}, {LABEL_INSTR, 0.24}};
  const Clasificacion masc = {{LABEL_MASC, 0.8}, {LABEL_FEM, 0.1}, {LABEL_INSTR, 0.1}};
  // Equal scores: the label listed first is on top.
  const Clasificacion empate = {{LABEL_INSTR, 0.4}, {LABEL_FEM, 0.4}, {LABEL_MASC, 0.2}};
  EXPECT_EQ(_aggregate_gender({fem3, kInstr, kInstr}), std::nullopt);  // one vocal window
  EXPECT_EQ(_aggregate_gender({fem2, fem2}), std::nullopt);            // exactly twice
  EXPECT_EQ(_aggregate_gender({fem3, fem3, kInstr}), "female");
  EXPECT_EQ(_aggregate_gender({masc, masc, empate}), "male");
  // The tie counts as instrumental, which leaves one vocal window. Were it taken as female, the
  // sums would be 0.92 against 0.44, more than twice, and the answer would change.
  EXPECT_EQ(_aggregate_gender({fem3, empate}), std::nullopt);
  EXPECT_EQ(_aggregate_gender({}), std::nullopt);
}

TEST_F(Clap, GeneroDeLaVozDelClasificador) {
  // Played over five windows this gives two vocal and three instrumental ones. Two are enough for
  // a verdict: 1.2 female against 0.2 male.
  guion->guion = {kFem, kFem, kInstr};
  EXPECT_EQ(detect_vocal_gender(rampa(30.0), 30.0, {guion}), "female");
  EXPECT_EQ(guion->ventanas.back(), 5u);
}

TEST(ClapGenero, Etiquetas) {
  using V = std::vector<std::string>;
  // Wanted genres come first, followed by the four fixed rivals; a wanted genre that is also a
  // rival, such as pop, is listed once.
  EXPECT_EQ(_genre_labels({"salsa"}, {}),
            (V{"salsa music", "pop music", "rock music", "electronic dance music", "reggaeton music"}));
  EXPECT_EQ(_genre_labels({"pop"}, {}), (V{"pop music", "rock music", "electronic dance music", "reggaeton music"}));
  EXPECT_EQ(_genre_labels({}, {}), (V{"pop music", "rock music", "electronic dance music", "reggaeton music"}));
}

TEST(ClapGenero, Veredicto) {
  struct Caso {
    const char* nombre;
    // Scores summed over the windows, in label order; the order matters because the first of two
    // equal sums is taken as the top.
    SumaEtiquetas agg;
    std::vector<std::string> want, avoid;
    VeredictoGenero esperado;
  };
  // A rival on top drops the song only when it exceeds 1.5 times the wanted sum: 2.0 against 2.1
  // is undecided, against 1.8 is a drop. An avoided genre on top needs no such margin: 2.0 drops
  // although 1.5 x 1.9 is 2.85. A wanted label missing from the sums counts as zero, so even 0.1
  // is enough.
  const std::vector<Caso> casos = {
      {"2.0 no pasa de 1.5 x 1.4", {{"pop music", 2.0}, {"salsa music", 1.4}, {"rock music", 0.6}}, {"salsa"}, {},
       {std::nullopt, "pop music"}},
      {"2.0 pasa de 1.5 x 1.2", {{"pop music", 2.0}, {"salsa music", 1.2}, {"rock music", 0.8}}, {"salsa"}, {},
       {"drop", "pop music"}},
      {"el querido arriba", {{"salsa music", 2.0}, {"pop music", 1.0}}, {"salsa"}, {}, {"ok", "salsa music"}},
      {"evitado arriba", {{"salsa music", 1.9}, {"reggaeton music", 2.0}}, {"salsa"}, {"reggaeton"},
       {"drop", "reggaeton music"}},
      {"sin listas", {{"rock music", 1.0}, {"pop music", 3.0}}, {}, {}, {"ok", "pop music"}},
      {"empate: el primero", {{"rock music", 2.0}, {"salsa music", 2.0}}, {"salsa"}, {}, {std::nullopt, "rock music"}},
      {"querido ausente", {{"rock music", 0.1}}, {"cumbia"}, {}, {"drop", "rock music"}},
  };
  for (const auto& c : casos) EXPECT_EQ(_genre_verdict(c.agg, c.want, c.avoid), c.esperado) << c.nombre;
}

TEST_F(Clap, GeneroSumaLasVentanas) {
  // The single entry is repeated for all five windows, so pop adds up to 2.0 and salsa to 1.2; 2.0
  // exceeds 1.5 x 1.2 = 1.8 and the song is dropped.
  guion->guion = {{{"pop music", 0.4}, {"salsa music", 0.24}, {"rock music", 0.2}, {"electronic dance music", 0.1},
                   {"reggaeton music", 0.06}}};
  EXPECT_EQ(detect_genre(rampa(30.0), 30.0, {"salsa"}, {}, {guion}), (VeredictoGenero{"drop", "pop music"}));
  EXPECT_EQ(guion->pedidos.back()[0], "salsa music");
  guion->fallar = true;
  EXPECT_EQ(detect_genre(rampa(30.0), 30.0, {"salsa"}, {}, {guion}), VeredictoGenero{});
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0], "CLAP género falló (roto)");
}

TEST_F(Clap, EmbeddingMedioDeLargoUno) {
  // The vectors add up to (2, 2, 3) and are divided by 5. They are deliberately not of unit
  // length, and one is zero, so scaling each window first or skipping the empty one would give
  // another mean.
  guion->embs = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 2.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  const auto e = clap_audio_emb(rampa(30.0), 30.0, {guion});
  ASSERT_TRUE(e);
  ASSERT_EQ(e->size(), 3u);
  // The mean (0.4, 0.4, 0.6) over its length.
  const double n = std::sqrt(0.16 + 0.16 + 0.36);
  EXPECT_DOUBLE_EQ((*e)[0], std::round(0.4 / n * 1e5) / 1e5);
  EXPECT_DOUBLE_EQ((*e)[2], std::round(0.6 / n * 1e5) / 1e5);
  // Each component is rounded to 5 decimals after scaling, here to 0.48507 and 0.72761, so the
  // length is 1 only within a small tolerance.
  EXPECT_NEAR(std::sqrt((*e)[0] * (*e)[0] + (*e)[1] * (*e)[1] + (*e)[2] * (*e)[2]), 1.0, 1e-5);
  guion->fallar = true;
  EXPECT_FALSE(clap_audio_emb(rampa(30.0), 30.0, {guion}));
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0], "CLAP emb falló (roto)");
}

TEST_F(Clap, ClasificadorQueFallaDejaSinVerificar) {
  guion->fallar = true;
  EXPECT_EQ(detect_instrumental(rampa(30.0), 30.0, {guion}), std::nullopt);
  EXPECT_EQ(detect_vocal_gender(rampa(30.0), 30.0, {guion}), std::nullopt);
  // Every failed classification warns anew, unlike a failed load, which is remembered and reported
  // once.
  EXPECT_EQ(avisos, (std::vector<std::string>{"CLAP falló (roto)", "CLAP falló (roto)"}));
}

// An undecodable song is undecided without a warning, and the classifier is never asked. The
// stated 60 s keep the short-song rule from answering first.
TEST_F(Clap, DecodificacionFallidaDejaSinVerificar) {
  prueba::Carpeta c("brelondo-clap");
  std::ofstream(c.ruta() / "roto.wav") << "esto no es audio";
  guion->guion = {kInstr};
  EXPECT_EQ(detect_instrumental(c.ruta() / "roto.wav", 60.0, {guion}), std::nullopt);
  EXPECT_EQ(clap_audio_emb(c.ruta() / "roto.wav", 60.0, {guion}), std::nullopt);
  EXPECT_TRUE(guion->ventanas.empty());
  EXPECT_TRUE(avisos.empty());
}

// A model folder under the base and a loader that counts its calls.
class ClapCarga : public Clap {
 protected:
  // The base SetUp comes first because it creates the `guion` that the loader hands out. An empty
  // model folder is enough, since the loader reads nothing from it.
  void SetUp() override {
    Clap::SetUp();
    cargador = [this](const fs::path& carpeta) -> std::shared_ptr<ClasificadorClap> {
      ++cargas;
      EXPECT_EQ(carpeta.filename(), "larger_clap_music_and_speech");
      if (romper) throw std::runtime_error("falta model.safetensors");
      return guion;
    };
    fs::create_directories(base.ruta() / "modelos" / "larger_clap_music_and_speech");
  }
  // The classifier kept for this test only, loaded by `cargador`.
  FuenteClap fuente() { return {nullptr, cargador, &propio}; }
  CargadorClap cargador;
  // Remembers the load, successful or failed, across the calls of one test. Being a member, it
  // starts unloaded in the next test, so a failure does not carry over.
  ClapPerezoso propio{"brelondo_clap", "brelondo_cargar_clap"};
  prueba::Carpeta base{"brelondo-clap-base"};
  // Must come after `base`, whose path it uses; the model folder is looked up under this variable.
  prueba::Entorno quelmora{"QUELMORA_BASE", base.ruta().string()};
  int cargas = 0;
  bool romper = false;
};

TEST_F(ClapCarga, Menos30sSinDecodificarConElModeloCargado) {
  prueba::Carpeta vacia("brelondo-sin-ffmpeg");
  prueba::Entorno sin_ffmpeg("PATH", vacia.ruta().string());  // a decode would not even start
  const fs::path nada = vacia.ruta() / "no-existe.wav";
  // The first call loads the model although the song is too short to be analysed; the next three
  // reuse it, so the count stays at 1.
  EXPECT_EQ(detect_instrumental(nada, 29.9, fuente()), std::nullopt);
  EXPECT_EQ(cargas, 1);
  EXPECT_EQ(detect_vocal_gender(nada, 29.9, fuente()), std::nullopt);
  EXPECT_EQ(detect_genre(nada, 29.9, {"salsa"}, {}, fuente()), VeredictoGenero{});
  EXPECT_EQ(clap_audio_emb(nada, 29.9, fuente()), std::nullopt);
  EXPECT_EQ(cargas, 1);
  EXPECT_TRUE(guion->ventanas.empty());
}

TEST_F(ClapCarga, CargaFallidaUnAvisoYDespuesNada) {
  romper = true;
  EXPECT_EQ(detect_instrumental(rampa(30.0), 30.0, fuente()), std::nullopt);
  // The loader would succeed from here on, but the failure is remembered: no second attempt and no
  // second warning.
  romper = false;
  EXPECT_EQ(detect_vocal_gender(rampa(30.0), 30.0, fuente()), std::nullopt);
  EXPECT_EQ(clap_audio_emb(rampa(30.0), 30.0, fuente()), std::nullopt);
  EXPECT_EQ(cargas, 1);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0], "CLAP no disponible (falta model.safetensors) \u2014 voz queda sin verificar");
  EXPECT_TRUE(guion->ventanas.empty());
}

TEST_F(ClapCarga, SinCarpetaNoSeCargaNada) {
  fs::remove_all(base.ruta() / "modelos");
  EXPECT_EQ(clap_audio_emb(rampa(30.0), 30.0, fuente()), std::nullopt);
  EXPECT_EQ(cargas, 0);
  ASSERT_EQ(avisos.size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the message varies with the temporary
  // folder.
  EXPECT_EQ(avisos[0].rfind("CLAP no disponible (no hay modelo en ", 0), 0u) << avisos[0];
}

TEST_F(Clap, AnalisisConVozYEmbedding) {
  prueba::Carpeta c("brelondo-clap-analisis");
  const fs::path cancion = brelondo_prueba::copia(brelondo_prueba::clic(120, 35.0), c.ruta(), "cancion.wav");
  guion->guion = {kFem};
  // Five equal vectors have themselves as mean; its length is 0.5, which gives 0.6 and -0.8.
  // Rounding removes the float error of 0.3f and -0.4f, so the exact comparison below holds.
  guion->embs.assign(5, {0.3f, -0.4f});
  ServiciosCancion s;
  s.etiquetas = Etiquetas{[this](const fs::path& a, double d) { return detect_vocal_gender(a, d, {guion}); },
                          [this](const fs::path& a, double d) { return clap_audio_emb(a, d, {guion}); }};
  const auto r = analyze_track(cancion, false, true, true, s);
  EXPECT_EQ(r["vocal_gender_checked"], true);
  EXPECT_EQ(r["vocal_gender"], "female");
  ASSERT_TRUE(r.contains("clap_emb"));
  EXPECT_EQ(r["clap_emb"], herramientas::Json({0.6, -0.8}));
  EXPECT_EQ((--r.end()).key(), "clap_emb");
}

TEST_F(Clap, SinVozNiEmbeddingNoSeMapeaLibTorch) {
  prueba::Carpeta c("brelondo-clap-mapas");
  // The folder exists so that a mistaken attempt to load would not stop at the missing-folder
  // check.
  fs::create_directories(c.ruta() / "modelos" / "larger_clap_music_and_speech");
  prueba::Entorno quelmora("QUELMORA_BASE", c.ruta().string());
  const fs::path cancion = brelondo_prueba::copia(brelondo_prueba::clic(120, 35.0), c.ruta(), "cancion.wav");
  const auto r = analyze_track(cancion, true, false, false);
  EXPECT_EQ(r["vocal_gender_checked"], false);
  // Linux lists here each file mapped into the process. The check covers the whole process, so it
  // relies on no earlier test having loaded the real model; the others use the script or the fake
  // loader.
  std::ifstream f("/proc/self/maps");
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str().find("libtorch"), std::string::npos);
  EXPECT_EQ(s.str().find("libbrelondo_clap"), std::string::npos);
  EXPECT_TRUE(avisos.empty());
}

}  // namespace
}  // namespace brelondo
