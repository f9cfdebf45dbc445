// Classification of recorder files: the features and the class rule, the text quality, the
// fingerprint and the two twin tests, voice per second, the sample stretches and a whole folder
// with a fake transcriber.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "media/generador.h"
#include "prueba/carpeta.h"
#include "transcriptor/vad.h"
#include "velandra/clasificar.h"
#include "velandra/registro.h"
#include "fixturas.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using velandra::Muestras;
using herramientas::volcar;

// At this rate the 20 ms frame used throughout is 320 samples, a number written out below, so
// another rate would mean changing those places too.
constexpr int FS = 16000;

// A 16-bit mono WAV of `x` at `fs`.
void escribir_wav(const fs::path& p, const Muestras& x, int fs = FS) {
  std::ofstream o(p, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  // Two bytes per sample, so 1000 samples give 2000 here. The integers are written as they lie in
  // memory, which matches WAV's little-endian fields on a little-endian host.
  const std::uint32_t datos = static_cast<std::uint32_t>(x.size() * 2);
  o.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: of the 44 header bytes 36 are counted, plus
  // the data.
  u32(36 + datos);
  o.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(fs);
  // Bytes per second for mono 16-bit, 32000 at 16 kHz. It has to agree with the block size of 2
  // and the 16 bits that follow.
  u32(fs * 2);
  u16(2);
  u16(16);
  o.write("data", 4);
  u32(datos);
  for (float v : x) {
    // Full scale 1.0 becomes 32768, one more than 16 bits hold, and is clamped to 32767; without
    // the clamp it would wrap to a loud negative sample.
    const auto s = static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
    o.write(reinterpret_cast<const char*>(&s), 2);
  }
}

Muestras seno(double segundos, double amplitud, double hz = 440.0) {
  // Rounded and not truncated, so that a product such as 19.6 * 16000 falling a hair under the
  // whole number does not lose a sample.
  Muestras x(static_cast<size_t>(std::llround(segundos * FS)));
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(amplitud * std::sin(2 * M_PI * hz * i / FS));
  return x;
}

// Steady tone with `picos` loud 20 ms frames spread evenly.
Muestras parejo_con_picos(double segundos, int picos) {
  // The base has amplitude 0.05 and a loud frame reaches 0.75, so the peaks stay below full scale.
  Muestras x = seno(segundos, 0.05);
  const size_t cuadros = x.size() / 320;
  for (int p = 0; p < picos; ++p) {
    // Spreads by whole-number division: 30 s are 1500 frames, and 15 peaks land on frames 0, 100,
    // 200 and so on. Peaks fall on different frames as long as there are no more of them than
    // frames; two on one frame would multiply it twice.
    const size_t c = cuadros * p / std::max(1, picos);
    for (size_t j = c * 320; j < (c + 1) * 320; ++j) x[j] *= 15.0f;
  }
  return x;
}

// The seed fixes the noise: equal seeds give the same take again, different seeds give unrelated
// takes of the same loudness, which the twin tests need.
Muestras ruido(double segundos, double amplitud, unsigned semilla) {
  std::mt19937 g(semilla);
  std::normal_distribution<double> n(0.0, 1.0);
  Muestras x(static_cast<size_t>(segundos * FS));
  // Level varies slowly so that quiet frames exist.
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(amplitud * (0.55 + 0.45 * std::sin(2 * M_PI * i / (FS * 1.7))) * n(g));
  return x;
}

TEST(ReglaDeClase, SinTranscripcion) {
  struct Caso {
    const char* nombre;
    Muestras a;
    double voz_vad;
    Json clase;
    std::string motivo;
  };
  // A sine's RMS is its amplitude over the square root of 2, so the amplitude is scaled up by that
  // root to hit the level: -45.3 dB needs about 0.00768.
  const double amp_453 = std::sqrt(2.0) * std::pow(10.0, -45.3 / 20.0);
  const double amp_4499 = std::sqrt(2.0) * std::pow(10.0, -44.99 / 20.0);
  const std::vector<Caso> casos = {
      {"vacío", {}, 0.0, "vacio", "dura 0s"},
      {"19.6 s", parejo_con_picos(19.6, 300), 0.0, "vacio", "dura 20s"},
      {"20.0 s", parejo_con_picos(20.0, 300), 0.0, nullptr, ""},
      {"-45.3 dB", seno(30.0, amp_453), 0.0, "vacio", "nivel de -45 dB"},
      {"-44.99 dB, parejo", seno(30.0, amp_4499), 0.0, "sin_voz",
       "suena parejo todo el tiempo (0.0% de picos): ruido de sala, no voz"},
      {"ceros", Muestras(30 * FS, 0.0f), 0.0, "vacio", "nivel de -180 dB"},
      {"1% de picos, voz 0.1", parejo_con_picos(30.0, 15), 0.1, "sin_voz",
       "suena parejo todo el tiempo (1.0% de picos): ruido de sala, no voz"},
      {"1% de picos, voz 0.2", parejo_con_picos(30.0, 15), 0.2, nullptr, ""},
  };
  for (const auto& c : casos) {
    const Json r = velandra::clasificar_muestras(c.a, FS, nullptr, c.voz_vad);
    // Keys are gathered in iteration order and compared as a list, so their order is part of the
    // contract. It is not alphabetical, which means the Json type has to keep insertion order.
    std::vector<std::string> claves;
    for (auto it = r.begin(); it != r.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"duracion_s", "nivel_db", "pico_db", "actividad", "clase", "motivo",
                                                "necesita_transcripcion"}))
        << c.nombre;
    EXPECT_EQ(r["clase"], c.clase) << c.nombre;
    EXPECT_EQ(r["motivo"], c.motivo) << c.nombre;
    // A transcription is asked for exactly when no rule has settled the class, that is, when it is
    // null.
    EXPECT_EQ(r["necesita_transcripcion"], c.clase.is_null()) << c.nombre;
  }
  // Digital silence has a finite floor of -180 dB instead of minus infinity. It differs from the
  // -999 that stands for having no samples at all.
  EXPECT_DOUBLE_EQ(velandra::clasificar_muestras(Muestras(30 * FS, 0.0f))["nivel_db"].get<double>(), -180.0);
}

TEST(ReglaDeClase, Rasgos) {
  const auto vacio = velandra::rasgos_de_muestras({});
  EXPECT_EQ(vacio.duracion_s, 0.0);
  EXPECT_EQ(vacio.nivel_db, -999.0);
  EXPECT_EQ(vacio.pico_db, -999.0);
  // Shorter than a frame: one envelope value, no activity.
  const Muestras corto(100, 0.5f);
  // A constant signal of 0.5 has RMS and peak both at 0.5, so both figures come to about -6.02 dB.
  const auto r = velandra::rasgos_de_muestras(corto);
  EXPECT_EQ(r.actividad, 0.0);
  EXPECT_NEAR(r.nivel_db, 20 * std::log10(0.5), 1e-9);
  EXPECT_NEAR(r.pico_db, 20 * std::log10(0.5), 1e-9);
  // The tail after the last whole frame counts in the level, not in the envelope.
  Muestras cola(640 + 10, 0.0f);
  // 640 samples are two whole frames of zeros and the last 10 are a tail at full scale. Counted
  // over all 650 samples, the level is the root of 10/650, about -18.1 dB.
  for (size_t i = 640; i < cola.size(); ++i) cola[i] = 1.0f;
  const auto c = velandra::rasgos_de_muestras(cola);
  EXPECT_NEAR(c.nivel_db, 20 * std::log10(std::sqrt(10.0 / 650.0)), 1e-9);
  // The peak is 0 dB although the only loud samples lie in the tail, so it too is taken beyond the
  // last whole frame.
  EXPECT_EQ(c.pico_db, 0.0);
  EXPECT_EQ(c.actividad, 0.0);
  // 15 loud frames among 1500 are a share of 0.01.
  EXPECT_NEAR(velandra::rasgos_de_muestras(parejo_con_picos(30.0, 15)).actividad, 0.01, 1e-12);
}

// Text quality is judged before the language: the empty transcription lacks both, and its reason
// speaks of words. A missing confidence counts as 0, and 0.5 is enough both for confidence and for
// quality.
TEST(ReglaDeClase, ConTranscripcion) {
  // With a voice share of 0.2 this audio stays undecided on its own, so each row's class comes
  // from its transcription.
  const Muestras a = parejo_con_picos(30.0, 15);
  struct Caso {
    Json t;
    std::string clase, motivo;
    double calidad;
  };
  const std::vector<Caso> casos = {
      {{{"texto", "2-3-4-4 4-3-4-!"}, {"idioma", "es"}, {"confianza", 0.9}}, "sin_voz",
       "lo transcripto no son palabras (0%)", 0.0},
      {{{"texto", "hola a todos"}, {"idioma", "es"}}, "sin_voz", "no reconoce el idioma (confianza 0.00)", 1.0},
      {{{"texto", "hola a todos"}, {"idioma", "es"}, {"confianza", 0.5}}, "voz", "", 1.0},
      {{{"texto", "hola 123"}, {"idioma", "es"}, {"confianza", 0.8}}, "voz", "", 0.5},
      {{{"texto", "ok! 12a 12b"}, {"confianza", 0.8}}, "sin_voz", "lo transcripto no son palabras (33%)", 0.333},
      {Json::object(), "sin_voz", "lo transcripto no son palabras (0%)", 0.0},
  };
  for (const auto& c : casos) {
    const Json r = velandra::clasificar_muestras(a, FS, &c.t, 0.2);
    std::vector<std::string> claves;
    for (auto it = r.begin(); it != r.end(); ++it) claves.push_back(it.key());
    // With a transcription necesita_transcripcion stands before clase and motivo, unlike the order
    // without one.
    EXPECT_EQ(claves, (std::vector<std::string>{"duracion_s", "nivel_db", "pico_db", "actividad", "idioma", "confianza",
                                                "calidad_texto", "necesita_transcripcion", "clase", "motivo"}));
    EXPECT_EQ(r["clase"], c.clase) << c.t;
    EXPECT_EQ(r["motivo"], c.motivo) << c.t;
    // Compared exactly, so the stored quality has to be rounded to three decimals: one word of
    // three is 0.333, shown as 33% in the reason.
    EXPECT_EQ(r["calidad_texto"].get<double>(), c.calidad) << c.t;
    EXPECT_EQ(r["idioma"], herramientas::miembro(c.t, "idioma")) << c.t;
    // Confidence stays a floating number even where the transcription has none, so written results
    // do not switch between number types.
    EXPECT_TRUE(r["confianza"].is_number_float());
  }
  // Rules 1 to 3 never look at the transcription.
  const Json t = {{"texto", "hola"}, {"confianza", 1.0}};
  // A confident, readable word does not rescue a 5 s file, because the length rule has already
  // decided.
  EXPECT_EQ(velandra::clasificar_muestras(seno(5.0, 0.5), FS, &t)["motivo"], "dura 5s");
}

// The rows fit a word being good when more than half of its code points are letters: "ok!" has 2
// of 3, "12a" 1 of 3. Combining accents count as characters but not as letters, so one extra
// accent on "café" passes and two on a lone "a" do not. Text without words gives 0 and not a
// division by zero.
TEST(CalidadTexto, PalabrasDeCualquierEscritura) {
  struct Caso {
    const char* texto;
    double calidad;
  };
  for (const Caso& c : {Caso{"a", 1.0}, {"ok!", 1.0}, {"12a", 0.0}, {"שלום", 1.0}, {"日本語", 1.0}, {"", 0.0},
                        {"   ", 0.0}, {"hola 123", 0.5}, {"café\u0301", 1.0}, {"a\u0301\u0301", 0.0}}) {
    EXPECT_DOUBLE_EQ(velandra::calidad_texto(c.texto), c.calidad) << c.texto;
  }
}

TEST(Gemelos, MismoAudioPorHuella) {
  std::vector<double> h(500);
  // Two sines of unrelated periods give a positive curve, between 0.03 and 0.17, whose shape does
  // not simply repeat, so a match has to come from the shape itself.
  for (size_t i = 0; i < h.size(); ++i) h[i] = 0.1 + 0.05 * std::sin(i * 0.37) + 0.02 * std::sin(i * 1.3);
  // Builds a variant of the print by gain, added constant and length. A gain of 0.07 is about 23
  // dB down.
  auto por = [&](double g, double mas, size_t largo) {
    std::vector<double> r(largo);
    for (size_t i = 0; i < largo; ++i) r[i] = h[i % h.size()] * g + mas;
    return r;
  };
  struct Caso {
    const char* nombre;
    std::vector<double> b;
    bool mismo;
  };
  const std::vector<Caso> casos = {
      {"copia 23 dB abajo", por(0.07, 0.0, 500), true},
      {"con una constante", por(1.0, 0.3, 500), true},
      {"25 cuadros más corta", por(1.0, 0.0, 475), true},
      {"26 cuadros más corta", por(1.0, 0.0, 474), false},
      {"constante", std::vector<double>(500, 0.2), false},
      {"vacía", {}, false},
  };
  // Gain and offset do not matter, but the lengths may differ by 25 frames at most: 475 against
  // 500 passes, 474 does not.
  for (const auto& c : casos) EXPECT_EQ(velandra::son_el_mismo_audio(h, c.b, 50), c.mismo) << c.nombre;
  // Two equal but flat prints are no match either: without variation there is no shape to compare.
  EXPECT_FALSE(velandra::son_el_mismo_audio(std::vector<double>(500, 0.1), std::vector<double>(500, 0.1), 50));
}

TEST(Gemelos, HuellaYMismaToma) {
  prueba::Carpeta d;
  const Muestras a = ruido(30.0, 0.2, 1);
  Muestras flojo = a, invertido = a, ceros(30 * FS, 0.0f);
  for (auto& v : flojo) v *= 0.07f;
  // Flipping the sign leaves the loudness envelope as it was, so an answer of false here shows
  // that the envelope alone is not enough and the waveform is compared too.
  for (auto& v : invertido) v = -v;
  escribir_wav(d / "a.wav", a);
  escribir_wav(d / "flojo.wav", flojo);
  escribir_wav(d / "invertido.wav", invertido);
  escribir_wav(d / "otro.wav", ruido(30.0, 0.2, 2));
  escribir_wav(d / "ceros.wav", ceros);
  escribir_wav(d / "mil.wav", Muestras(1000, 0.1f));
  escribir_wav(d / "poco.wav", Muestras(300, 0.1f));
  // A file that is not audio has to end in an ordinary false below and not in an exception.
  d.escribir("roto.wav", "no es audio");
  struct Caso {
    const char* b;
    double dur_s;
    bool misma;
  };
  for (const Caso& c : {Caso{"flojo.wav", 30.0, true}, {"flojo.wav", 5.0, true}, {"invertido.wav", 30.0, false},
                        {"otro.wav", 30.0, false}, {"ceros.wav", 30.0, false}, {"roto.wav", 30.0, false},
                        {"poco.wav", 30.0, false}}) {
    // The quiet copy matches also when 5 s are given as the duration for files of 30 s, so the
    // result does not depend on passing the full length.
    EXPECT_EQ(velandra::misma_toma(d / "a.wav", d / c.b, c.dur_s), c.misma) << c.b << " " << c.dur_s;
  }
  // 1000 samples hold 3 whole frames of 320; the 40 left over add no envelope value but remain in
  // the samples.
  const auto [h, x] = velandra::_huella(d / "mil.wav");
  ASSERT_TRUE(h && x);
  EXPECT_EQ(h->size(), 3u);
  EXPECT_EQ(x->size(), 1000u);
  // 300 samples do not fill one frame, so there is no fingerprint while the samples are still
  // returned. Callers have to test the two results separately.
  const auto [h2, x2] = velandra::_huella(d / "poco.wav");
  EXPECT_FALSE(h2);
  EXPECT_TRUE(x2);
  const auto [h3, x3] = velandra::_huella(d / "roto.wav");
  EXPECT_FALSE(h3 || x3);
}

TEST(Tramos, MasFuerteYConMasVoz) {
  // At 50 frames a second this envelope lasts 2 s, and the loud part, frames 40 to 49, starts at
  // 0.8 s.
  std::vector<double> env(100, 0.1);
  for (int i = 40; i < 50; ++i) env[i] = 1.0;
  const auto f = velandra::tramo_mas_fuerte(env, 0.2, 50);  // 10 frames
  EXPECT_EQ(f.first, 40.0 / 50);
  EXPECT_EQ(f.second, 0.2);
  EXPECT_EQ(velandra::tramo_mas_fuerte(env, 2.0, 50).second, std::nullopt) << "not longer than the stretch";
  // With no envelope there is nothing to choose from, and the empty length again stands for no
  // stretch.
  EXPECT_EQ(velandra::tramo_mas_fuerte(std::nullopt, 1.0).second, std::nullopt);
  EXPECT_EQ(velandra::tramo_mas_fuerte(std::vector<double>(100, 0.5), 0.2, 50).first, 0.0) << "earliest on ties";

  // One flag per second. A 3 s window starting at 2 holds two voiced seconds and one starting at 5
  // holds three, so 5.0 wins. The flags are enough by themselves: the samples passed with them are
  // empty.
  const velandra::Flags voz{0, 0, 1, 1, 0, 1, 1, 1, 0};
  const auto v = velandra::tramo_con_mas_voz({}, 3.0, FS, voz);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->first, 5.0);
  EXPECT_EQ(v->second, 3.0);
  // Nine flags cannot offer a choice of 9 s windows, so there is no stretch.
  EXPECT_FALSE(velandra::tramo_con_mas_voz({}, 9.0, FS, voz));
  ASSERT_TRUE(velandra::tramo_con_mas_voz(seno(20.0, 0.5), 3.0, FS)) << "the level source";
  // A factory may return a null source to say that no detector is available; that gives no stretch
  // and not an error.
  const velandra::FabricaFuenteVoz ninguna = [] { return std::unique_ptr<transcriptor::FuenteVoz>(); };
  EXPECT_FALSE(velandra::tramo_con_mas_voz(seno(20.0, 0.5), 3.0, FS, std::nullopt, ninguna)) << "no detector";
}

TEST(VozPorSegundo, MuestrasYArchivo) {
  // The count is the whole seconds plus one: 40000 samples are 2.5 s and give 3 flags, while
  // exactly 12 s give 13 further down.
  EXPECT_EQ(velandra::voz_por_segundo(Muestras(40000, 0.0f), FS)->size(), 3u);
  EXPECT_FALSE(velandra::voz_por_segundo(Muestras{}, FS));
  EXPECT_FALSE(velandra::voz_por_segundo(std::nullopt, FS));
  // Loud from 4 s to 6 s of 12 s: speech there (with the detector's margins), none far away.
  Muestras x(12 * FS, 0.0f);
  const Muestras tono = seno(2.0, 0.3);
  std::copy(tono.begin(), tono.end(), x.begin() + 4 * FS);
  const auto f = velandra::voz_por_segundo(x, FS);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->size(), 13u);
  // Seconds 4 and 5 hold the tone. Seconds 3 and 6 are left unchecked because the detector's
  // margins may reach them.
  EXPECT_EQ((*f)[4], 1.0);
  EXPECT_EQ((*f)[5], 1.0);
  EXPECT_EQ((*f)[0], 0.0);
  EXPECT_EQ((*f)[10], 0.0);

  prueba::Carpeta d;
  Muestras larga(25 * FS, 0.0f);
  std::copy(tono.begin(), tono.end(), larga.begin() + 19 * FS);  // across the chunk border at 20 s
  escribir_wav(d / "larga.wav", larga);
  // The same audio read in one go is the reference for the reading in 10 s chunks.
  const auto entera = velandra::voz_por_segundo(larga, FS);
  const auto troceada = velandra::voz_por_segundo_archivo(d / "larga.wav", 25.0, 10.0);
  ASSERT_TRUE(troceada);
  EXPECT_EQ(troceada->size(), 26u);
  EXPECT_EQ((*troceada)[19], 1.0);
  EXPECT_EQ((*troceada)[20], 1.0);
  // The number of voiced seconds has to match the whole reading, so a sound that crosses a chunk
  // border is neither cut short nor widened there.
  EXPECT_EQ(std::count(troceada->begin(), troceada->end(), 1.0), std::count(entera->begin(), entera->end(), 1.0));
  // The number of flags follows the duration passed in and not the file's own 25 s: a duration of
  // 0 leaves one flag.
  EXPECT_EQ(velandra::voz_por_segundo_archivo(d / "larga.wav", 0.0)->size(), 1u);
  EXPECT_FALSE(velandra::voz_por_segundo_archivo(d / "no_hay.wav", 25.0));
  // A detector that fails to load throws here; the function has to turn that into an empty result
  // so that a folder can still be classified.
  const velandra::FabricaFuenteVoz sin_pesos = []() -> std::unique_ptr<transcriptor::FuenteVoz> {
    throw std::runtime_error("sin pesos");
  };
  EXPECT_FALSE(velandra::voz_por_segundo_archivo(d / "larga.wav", 25.0, velandra::TRAMO_VOZ_S, velandra::FS, sin_pesos));
}

// A fake transcriber: a fixed answer per file name; records its calls.
class Falso : public velandra::Transcriptor {
 public:
  // Keyed by file name without its folder, since the tests' folders are temporary.
  std::map<std::string, Json> respuestas;
  std::vector<velandra::Llamada> llamadas, precalculadas;
  int veces_precalcular = 0;
  bool con_precalcular = true;
  // Records the call before looking up the answer, so failed calls are counted as well. A file
  // without an answer throws, which stands for a failed transcription.
  Json transcribir(const velandra::Llamada& ll) override {
    llamadas.push_back(ll);
    const auto it = respuestas.find(fs::path(ll.ruta).filename().string());
    if (it == respuestas.end()) throw std::runtime_error("no entiendo");
    return it->second;
  }
  bool tiene_precalcular() const override { return con_precalcular; }
  // Reports progress once, at 1.0, even for an empty batch; the tests count on that single report.
  bool precalcular(const std::vector<velandra::Llamada>& ll, const velandra::Avance& avance) override {
    ++veces_precalcular;
    precalculadas = ll;
    if (avance) avance(1.0, "x");
    return true;
  }
};

std::vector<std::string> claves_de(const Json& o) {
  std::vector<std::string> r;
  for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
  return r;
}

// One folder serves all the tests of this fixture, because generating its audio is the slow part.
// The tests must not change it, or their results would depend on their order.
class Carpeta : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    d_ = new prueba::Carpeta;
    auto copiar = [](const fs::path& desde, const std::string& a) {
      // Needed for names with a subfolder, such as respaldo/viejo.wav; copying into a missing
      // folder would fail.
      fs::create_directories((d_->ruta() / a).parent_path());
      fs::copy_file(desde, d_->ruta() / a);
    };
    velandra::prueba::Pista voz;
    voz.segundos = 30.0;
    copiar(velandra::prueba::pista(voz), "voz.wav");
    // Same track, 23 dB quieter, so that it is recognised as the safety copy of voz.wav.
    voz.ganancia_db = -23.0;
    copiar(velandra::prueba::pista(voz), "voz_respaldo.wav");
    medios_prueba::Grabacion g;
    g.duracion = 30.0;
    g.tipo = medios_prueba::TipoSonido::ruido;
    copiar(medios_prueba::wav(g), "ruido.wav");
    g.tipo = medios_prueba::TipoSonido::silencio;
    copiar(medios_prueba::wav(g), "silencio.wav");
    g.tipo = medios_prueba::TipoSonido::tono;
    g.duracion = 5.0;
    copiar(medios_prueba::wav(g), "corto.wav");
    // This hidden file and the next one, inside a subfolder, must not show up in the results.
    copiar(medios_prueba::wav(g), ".oculto.wav");
    copiar(medios_prueba::wav(g), "respaldo/viejo.wav");
    d_->escribir("roto.wav", "no es audio");
  }
  static void TearDownTestSuite() { delete d_; }
  // Results are keyed by the full path as text, so lookups have to go through this.
  static std::string ruta(const std::string& n) { return (d_->ruta() / n).string(); }
  static prueba::Carpeta* d_;
};
prueba::Carpeta* Carpeta::d_ = nullptr;

TEST_F(Carpeta, ClasesCopiasFormasYAvance) {
  Falso t;
  t.respuestas["voz.wav"] = {{"texto", "hola a todos los presentes"}, {"idioma", "es"}, {"confianza", 0.9}};
  t.respuestas["ruido.wav"] = {{"texto", "2-3-4-4 4-3-4-!"}, {"idioma", "en"}, {"confianza", 0.3}};
  std::vector<std::pair<double, std::string>> avance;
  const Json f = velandra::clasificar_carpeta(d_->ruta(), &t, velandra::DUR_MUESTRA_S,
                                              [&](double x, const std::string& n) { avance.emplace_back(x, n); });
  EXPECT_EQ(claves_de(f), (std::vector<std::string>{ruta("corto.wav"), ruta("roto.wav"), ruta("ruido.wav"),
                                                    ruta("silencio.wav"), ruta("voz.wav"), ruta("voz_respaldo.wav")}));
  const std::vector<std::string> rasgos{"duracion_s", "nivel_db", "pico_db", "actividad"};
  // Appends keys to the four measured features, which come first in the entry of any file that
  // could be read.
  auto con = [&](std::vector<std::string> mas) {
    std::vector<std::string> r = rasgos;
    r.insert(r.end(), mas.begin(), mas.end());
    return r;
  };
  const Json& roto = f[ruta("roto.wav")];
  // An unreadable file has no features at all, just the three keys of the decision.
  EXPECT_EQ(volcar(roto), R"({"clase": "vacio", "motivo": "ffmpeg no pudo leerlo", "necesita_transcripcion": false})");
  EXPECT_EQ(claves_de(f[ruta("corto.wav")]), con({"clase", "motivo", "necesita_transcripcion"}));
  EXPECT_EQ(f[ruta("corto.wav")]["motivo"], "dura 5s");
  EXPECT_EQ(f[ruta("silencio.wav")]["motivo"], "nivel de -180 dB");
  const auto transcrito = con({"idioma", "confianza", "calidad_texto", "necesita_transcripcion", "clase", "motivo", "muestra_s"});
  EXPECT_EQ(claves_de(f[ruta("voz.wav")]), transcrito);
  EXPECT_EQ(f[ruta("voz.wav")]["clase"], "voz");
  EXPECT_EQ(volcar(f[ruta("voz.wav")]["muestra_s"]), "[0.0, null]") << "shorter than the sample: transcribed whole";
  // Steady loud noise reads as voice to the level detector; its sample transcription decides.
  EXPECT_EQ(claves_de(f[ruta("ruido.wav")]), transcrito);
  EXPECT_EQ(f[ruta("ruido.wav")]["motivo"], "lo transcripto no son palabras (0%)");
  const Json& copia = f[ruta("voz_respaldo.wav")];
  // The copy keeps its own measured features but gets no language or sample keys, as it is not
  // transcribed.
  EXPECT_EQ(claves_de(copia), con({"clase", "motivo", "necesita_transcripcion", "duplicado_de"}));
  EXPECT_EQ(copia["clase"], "vacio");
  EXPECT_EQ(copia["motivo"], "es la copia de seguridad de voz.wav");
  EXPECT_EQ(copia["duplicado_de"], ruta("voz.wav"));
  // One batch with every sample, then one call per sample; never the copy.
  EXPECT_EQ(t.veces_precalcular, 1);
  // Both candidates start at 0.0 with a null length, since a 30 s file is shorter than the default
  // sample. They come in path order.
  const std::vector<velandra::Llamada> esperadas{{ruta("ruido.wav"), 0.0, nullptr, false, std::nullopt},
                                                 {ruta("voz.wav"), 0.0, nullptr, false, std::nullopt}};
  EXPECT_EQ(t.precalculadas, esperadas);
  EXPECT_EQ(t.llamadas, esperadas);
  // An integer 0 would compare equal to 0.0 above, so the type is checked separately.
  EXPECT_TRUE(t.precalculadas[0].ini.is_number_float());
  // 6 files in pass 1 (0 .. 0.4), the batch mapped into 0.4 .. 1, 2 candidates in pass 3.
  std::vector<double> x;
  for (const auto& [v, n] : avance) x.push_back(v);
  // Nine reports: six files, one from the batch and two candidates.
  ASSERT_EQ(x.size(), 9u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], 0.4 * i / 6, 1e-12);
  EXPECT_DOUBLE_EQ(x[6], 1.0);
  // The third pass starts again at 0.4 after the batch has reached 1.0 and gives 0.4 + 0.6 * 1/2 =
  // 0.7 for the second candidate, so a caller cannot count on rising values.
  EXPECT_DOUBLE_EQ(x[7], 0.4);
  EXPECT_DOUBLE_EQ(x[8], 0.7);
  EXPECT_EQ(avance[8].second, "voz.wav");
}

TEST_F(Carpeta, MuestrasCortasFallosYSinTranscriptor) {
  // 10 s samples of a 30 s file: the loudest stretch, and the most-voiced one when far enough.
  Falso t;
  // Without batch support the samples go straight to single calls. Just voz.wav has an answer, so
  // those for the noise fail.
  t.con_precalcular = false;
  t.respuestas["voz.wav"] = {{"texto", "hola a todos"}, {"idioma", "es"}, {"confianza", 0.9}};
  const Json f = velandra::clasificar_carpeta(d_->ruta(), &t, 10.0);
  ASSERT_FALSE(t.llamadas.empty());
  std::vector<velandra::Llamada> de_voz;
  for (const auto& ll : t.llamadas) {
    if (ll.ruta == ruta("voz.wav")) de_voz.push_back(ll);
  }
  ASSERT_GE(de_voz.size(), 1u);
  EXPECT_EQ(de_voz[0].dur, 10.0);
  // The second sample is optional: it is taken when its start lies at least a third of the sample
  // length, 3.33 s, from the first. One call is as valid as two.
  if (de_voz.size() == 2) {
    EXPECT_GE(std::abs(de_voz[1].ini.get<double>() - de_voz[0].ini.get<double>()), 10.0 / 3);
  }
  const Json& voz = f[ruta("voz.wav")];
  EXPECT_EQ(voz["muestra_s"][1], 10.0);
  // The stored start is that of the first sample, rounded to one decimal.
  EXPECT_EQ(voz["muestra_s"][0], herramientas::redondear(de_voz[0].ini.get<double>(), 1));
  // Every sample of the noise failed: it stays undecided.
  const Json& ruido = f[ruta("ruido.wav")];
  EXPECT_TRUE(ruido["clase"].is_null());
  EXPECT_EQ(ruido["necesita_transcripcion"], true);
  EXPECT_FALSE(ruido.contains("muestra_s"));

  // No transcriber: no voice detector, candidates undecided, twins still marked.
  const Json s = velandra::clasificar_carpeta(d_->ruta());
  EXPECT_TRUE(s[ruta("voz.wav")]["clase"].is_null());
  EXPECT_EQ(s[ruta("voz.wav")]["necesita_transcripcion"], true);
  // Without the voice detector the steady noise is settled by its lack of peaks; with one it
  // counted as voice and became a candidate.
  EXPECT_EQ(s[ruta("ruido.wav")]["clase"], "sin_voz");
  EXPECT_EQ(s[ruta("voz_respaldo.wav")]["duplicado_de"], ruta("voz.wav"));
}

TEST(ClasificarCarpeta, VaciaLlamaUnaVezAPrecalcular) {
  prueba::Carpeta d;
  Falso t;
  int avances = 0;
  const Json f = velandra::clasificar_carpeta(d.ruta(), &t, 90.0, [&](double, const std::string&) { ++avances; });
  EXPECT_EQ(f, Json::object());
  // The batch call is made even with nothing to transcribe, so an implementation has to accept an
  // empty list.
  EXPECT_EQ(t.veces_precalcular, 1);
  EXPECT_TRUE(t.precalculadas.empty());
  EXPECT_EQ(avances, 1) << "only the batch's own report";
}

TEST(ClasificarCarpeta, CadenasDeTresGemelos) {
  // At 3 s these files are too short to be classed as voice, yet twins are still looked for among
  // them.
  const Muestras base = ruido(3.0, 0.1, 7);
  struct Caso {
    std::vector<double> ganancias;  // A, B, C
    std::map<std::string, std::string> copias;
  };
  // The louder file of a pair is the original, and on equal gain the earlier one. Copies are not
  // redirected afterwards: with gains 0.6, 0.3 and 1.0, B points to A and A to C, so following
  // duplicado_de once may lead to another copy.
  const std::vector<Caso> casos = {
      {{0.3, 1.0, 0.6}, {{"A", "B"}, {"C", "B"}}},
      {{1.0, 0.6, 0.3}, {{"B", "A"}, {"C", "A"}}},
      {{0.6, 0.3, 1.0}, {{"B", "A"}, {"A", "C"}}},
      {{0.5, 0.5, 0.2}, {{"B", "A"}, {"C", "A"}}},
  };
  for (const auto& c : casos) {
    prueba::Carpeta d;
    for (int i = 0; i < 3; ++i) {
      Muestras x = base;
      for (auto& v : x) v *= static_cast<float>(c.ganancias[i]);
      escribir_wav(d / (std::string(1, static_cast<char>('A' + i)) + ".wav"), x);
    }
    const Json f = velandra::clasificar_carpeta(d.ruta());
    std::map<std::string, std::string> copias;
    for (auto it = f.begin(); it != f.end(); ++it) {
      // Unmarked files are left out of the map, so an unexpected extra copy makes the comparison
      // fail too.
      if (it.value().contains("duplicado_de"))
        copias[fs::path(it.key()).stem().string()] = fs::path(it.value()["duplicado_de"].get<std::string>()).stem().string();
    }
    EXPECT_EQ(copias, c.copias) << c.ganancias[0] << " " << c.ganancias[1] << " " << c.ganancias[2];
  }
}

}  // namespace
