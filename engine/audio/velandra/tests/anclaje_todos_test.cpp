/*
 * Runs anclar_todos on synthetic WAV files whose true start times are known, then checks the
 * anchors it returns and what it writes back into fichas. The first test simulates a day: camera
 * clips cut from a 180 s track, transcripts built from the same phrases the fake transcriber
 * returns, and recorder files whose dates hold their spacing. envolvente_del_evento has to run
 * first, because its env, t0 and islas are arguments of the call. The other tests cover silent
 * files without footage and an empty list. What precalcular returns decides whether progress is
 * reported per file.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "fixturas.h"
#include "prueba/carpeta.h"
#include "velandra/anclaje.h"
#include "velandra/trazo.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Writes mono 16-bit PCM behind a 44-byte header, so the RIFF size is 36 plus the data bytes.
// Integers go out in the machine's byte order, which matches WAV on a little-endian host.
void escribir_wav(const fs::path& ruta, Vista x, int fs) {
  std::ofstream f(ruta, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto datos = static_cast<std::uint32_t>(x.size() * 2);
  f.write("RIFF", 4);
  u32(36 + datos);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(fs));
  u32(static_cast<std::uint32_t>(fs * 2));
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(datos);
  for (float v : x) {
    // The upper limit sits one step below 1.0: 1.0 × 32768 would be 32768, which does not fit in
    // int16, while the clamped value gives 32767. At the other end -1.0 maps exactly to -32768.
    const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
    f.write(reinterpret_cast<const char*>(&s), 2);
  }
}

// Sets access and modification time, dropping any fraction of a second. A failed ASSERT here
// leaves this helper but not the calling test, which would go on with the file's old date.
void fijar_mtime(const fs::path& ruta, double t) {
  timeval tv[2];
  tv[0].tv_sec = tv[1].tv_sec = static_cast<time_t>(t);
  tv[0].tv_usec = tv[1].tv_usec = 0;
  ASSERT_EQ(::utimes(ruta.c_str(), tv), 0);
}

// Phrase k of the recorder's speech: four words of its own.
std::string frase(int k) {
  const std::string p = "palabra" + std::to_string(k);
  return p + "a " + p + "b " + p + "c " + p + "d";
}

// Says phrase k at second 5·k of the recorder file; records every call it gets.
class TranscriptorFalso : public Transcriptor {
 public:
  std::vector<Llamada> llamadas, lote;
  bool tiene_precalcular() const override { return true; }
  // Keeps the list for the test to inspect. Returning false says the batch was not run, so
  // anclar_todos reports progress file by file.
  bool precalcular(const std::vector<Llamada>& l, const Avance&) override {
    lote = l;
    return false;
  }
  Json transcribir(const Llamada& l) override {
    llamadas.push_back(l);
    Json segs = Json::array(), clar = Json::array();
    for (int k = 0; k < 36; ++k) {
      // The odd decimals make rounding visible in the stored record: 5.0004 has to come back as
      // 5.0, and 4.12345 as 4.123.
      segs.push_back(Json::array({5.0 * k + 0.0004, frase(k)}));
      clar.push_back(Json::array({5.0 * k, 5.0 * k + 4.12345, -0.25}));
    }
    return Json{{"texto", "…"}, {"idioma", "es"}, {"confianza", 0.9}, {"segmentos", segs}, {"claridad", clar}};
  }
};

TEST(AnclarTodos, DiaConDosCamarasYUnAparato) {
  ::prueba::Carpeta d;
  const double verdad = 1.77e9;  // the recorder file's first sample on the cameras' clock
  // Both tracks share semilla 3 and differ in ruido, so recorder and cameras can be matched
  // without having identical samples.
  const Muestras grabadora = prueba::leer(prueba::pista({.segundos = 180.0, .semilla = 3, .ruido = 2}), FS);
  const Muestras camara = prueba::leer(prueba::pista({.segundos = 180.0, .semilla = 3, .ruido = 1}), FS);

  fs::create_directories(d / "zoom");
  const fs::path voz = d / "zoom" / "ZOOM0001.wav", otro = d / "zoom" / "ZOOM0002.wav";
  escribir_wav(voz, grabadora, FS);
  // Repeats the first 30 s of the recording, but fichas classes it sin_voz, so its expected place
  // comes from the file dates.
  escribir_wav(otro, Vista(grabadora).subspan(0, 30 * FS), FS);
  // The recorder's clock is years off but its file dates keep their spacing.
  const double reloj = 1.2e9;
  // The date stands for the end of a recording: taking off the lengths, 180 and 30 s, gives starts
  // at reloj and reloj + 1200.
  fijar_mtime(voz, reloj + 180.0);
  fijar_mtime(otro, reloj + 1200.0 + 30.0);

  Json footage = Json::object(), transcripts = Json::object();
  // Cuts dur seconds of the camera track at pos and registers them under one path in footage and
  // transcripts. adelanto is how far that camera's clock runs ahead. pos + dur must stay within
  // 180 s or subspan would leave the track; the last clip ends at 176.
  auto clip = [&](const std::string& nombre, const char* cam, double conf, double pos, double dur, double adelanto) {
    const fs::path ruta = d / (nombre + ".wav");
    escribir_wav(ruta, Vista(camara).subspan(static_cast<std::size_t>(pos * FS), static_cast<std::size_t>(dur * FS)), FS);
    footage[ruta.string()] = {{"type", "video"},
                              {"recording_start_time", verdad + pos + adelanto},
                              {"metadata", {{"duration_seconds", dur}}},
                              {"camera_id", cam},
                              {"sync_confianza", conf}};
    Json segs = Json::array();
    // Keeps the phrases that begin inside the clip, timed from its start: a0 covers 10 to 26 s, so
    // phrases 2 to 5 land at 0, 5, 10 and 15.
    for (int k = 0; k < 36; ++k)
      if (5.0 * k >= pos && 5.0 * k < pos + dur) segs.push_back({{"start", 5.0 * k - pos}, {"text", frase(k)}});
    transcripts[ruta.string()] = {{"segments", segs}};
  };
  for (int k = 0; k < 6; ++k) {
    clip("a" + std::to_string(k), "cam1", 1.0, 10.0 + 28.0 * k, 16.0, 0.0);
    // cam2 runs 60 s fast with a sync_confianza of 0.2, against cam1's correct clock and 1.0.
    clip("b" + std::to_string(k), "cam2", 0.2, 24.0 + 28.0 * k, 12.0, 60.0);
  }
  // A camera segment whose start is not a number is skipped; a start written as text is read.
  transcripts[(d / "a0.wav").string()]["segments"].push_back({{"start", "pronto"}, {"text", frase(30)}});
  // The text equals the number it replaces: a1 starts at 38 s and its first phrase, number 8, at
  // 40.
  transcripts[(d / "a1.wav").string()]["segments"][0]["start"] = "2";
  footage[(d / "foto.jpg").string()] = {{"type", "photo"}, {"recording_start_time", verdad}};
  footage[(d / "sin_fecha.mp4").string()] = {{"type", "video"}, {"metadata", {{"duration_seconds", 30.0}}}};

  const TrazoDia dia = envolvente_del_evento(footage);
  Json fichas = {{voz.string(), {{"clase", "voz"}, {"duracion_s", 180.0}, {"idioma", "es"}}},
                 {otro.string(), {{"clase", "sin_voz"}, {"duracion_s", 30.0}}},
                 {(d / "zoom" / "perdido.wav").string(), {{"clase", "voz"}, {"duracion_s", 10.0}}}};
  TranscriptorFalso tr;
  std::vector<std::pair<double, std::string>> avances;
  // fichas is input and output: segments and clarity are stored in it, while the anchors come back
  // in r, keyed by path.
  const Json r = anclar_todos(fichas, footage, transcripts, &tr, dia.env, dia.t0, SR_HUELLA,
                              [&](double f, const std::string& n) { avances.emplace_back(f, n); }, dia.islas);

  // The batch holds the voice files longest first; the per-file progress names the voice files.
  ASSERT_EQ(tr.lote.size(), 2u);
  EXPECT_EQ(tr.lote[0].ruta, voz.string());
  EXPECT_TRUE(tr.lote[0].con_segmentos);
  EXPECT_EQ(tr.lote[0].idioma, std::optional<std::string>("es"));
  // The fractions count three fichas in key order, so perdido.wav, the third, reports 2/3 although
  // the sin_voz file before it is not named.
  EXPECT_EQ(avances, (std::vector<std::pair<double, std::string>>{{0.0, "ZOOM0001.wav"}, {2.0 / 3.0, "perdido.wav"}}));
  ASSERT_EQ(tr.llamadas.size(), 1u);  // the missing file is dropped before its transcription

  ASSERT_EQ(r.size(), 2u);
  EXPECT_FALSE(r.contains((d / "zoom" / "perdido.wav").string()));
  const Json& a = r[voz.string()];
  EXPECT_EQ(a["estado"], "anclado") << a.dump();
  EXPECT_NEAR(a["epoch"].get<double>(), verdad, 0.1) << a.dump();
  EXPECT_GE(a["metodos"].size(), 2u) << a.dump();
  EXPECT_NE(std::find(a["metodos"].begin(), a["metodos"].end(), Json("gcc")), a["metodos"].end());
  // Negative because it is added to cam2's times to undo the 60 s lead.
  EXPECT_NEAR(a["correccion_camaras"]["cam2"].get<double>(), -60.0, 0.1) << a.dump();
  EXPECT_FALSE(a["votos_gcc"].empty());
  EXPECT_FALSE(a.contains("aparato"));  // the device's anchor

  const Json& s = r[otro.string()];
  EXPECT_EQ(s["estado"], "dudoso") << s.dump();
  EXPECT_EQ(s["aparato"], "zoom");
  EXPECT_EQ(s["metodos"], Json({"dispositivo"}));
  // Doubles near this epoch are about 2.4e-7 apart, so 1e-6 demands the exact spacing of the file
  // dates, carried over from the first file's anchor.
  EXPECT_NEAR(s["epoch"].get<double>(), a["epoch"].get<double>() + 1200.0, 1e-6);
  EXPECT_FALSE(s.contains("votos_gcc"));

  // The voice file's record carries its segments (rounded) and clarity.
  const Json& f = fichas[voz.string()];
  EXPECT_EQ(f["segmentos"][1], Json::array({5.0, frase(1)}));
  EXPECT_EQ(f["claridad"][0], Json::array({0.0, 4.123, -0.25}));
  EXPECT_FALSE(fichas[otro.string()].contains("segmentos"));
}

// Runs the batch itself and answers every file with nothing.
class TranscriptorMudo : public Transcriptor {
 public:
  std::vector<Llamada> lote;
  int llamadas = 0;
  bool tiene_precalcular() const override { return true; }
  // Returning true says the batch ran, which silences the per-file progress; transcribir is still
  // called for both files afterwards.
  bool precalcular(const std::vector<Llamada>& l, const Avance&) override {
    lote = l;
    return true;
  }
  Json transcribir(const Llamada&) override {
    ++llamadas;
    return nullptr;
  }
};

TEST(AnclarTodos, LoteMasLargoPrimeroYArchivosSinPistas) {
  ::prueba::Carpeta d;
  // Both files hold one second of zeros, so the batch order can come only from duracion_s in
  // fichas, 600 against 2400.
  const Muestras silencio(FS, 0.0f);
  fs::create_directories(d / "x");
  fs::create_directories(d / "y");
  const fs::path a = d / "x" / "a.wav", b = d / "y" / "b.wav";
  escribir_wav(a, silencio, FS);
  escribir_wav(b, silencio, FS);
  Json fichas = {{a.string(), {{"clase", "voz"}, {"duracion_s", 600.0}}},
                 {b.string(), {{"clase", "voz"}, {"duracion_s", 2400.0}, {"idioma", "en"}}}};
  TranscriptorMudo tr;
  int avances = 0;
  const Json r = anclar_todos(fichas, Json::object(), Json::object(), &tr, {}, 0.0, SR_HUELLA,
                              [&](double, const std::string&) { ++avances; });
  ASSERT_EQ(tr.lote.size(), 2u);
  EXPECT_EQ(tr.lote[0].ruta, b.string());
  EXPECT_EQ(tr.lote[0].idioma, std::optional<std::string>("en"));
  EXPECT_EQ(tr.lote[1].idioma, std::nullopt);
  EXPECT_EQ(tr.llamadas, 2);
  EXPECT_EQ(avances, 0);  // the batch reported its own progress
  for (const fs::path& p : {a, b}) {
    // Compares the whole record, so an extra key would fail too; epoch is present as null rather
    // than left out.
    EXPECT_EQ(r[p.string()], Json({{"epoch", nullptr}, {"estado", "sin_anclar"}, {"metodos", Json::array()},
                                   {"motivo", "ningún método dio resultado"}}));
    // A null transcription still leaves both keys in the record, as empty arrays.
    EXPECT_EQ(fichas[p.string()]["segmentos"], Json::array());
    EXPECT_EQ(fichas[p.string()]["claridad"], Json::array());
  }
}

TEST(AnclarTodos, SinArchivos) {
  TranscriptorFalso tr;
  // Seeded with one entry so that an empty lote afterwards proves precalcular replaced it.
  tr.lote = {Llamada{}};
  Json fichas = Json::object();
  int avances = 0;
  const Json r = anclar_todos(fichas, Json::object(), Json::object(), &tr, {}, 0.0, SR_HUELLA,
                              [&](double, const std::string&) { ++avances; });
  EXPECT_TRUE(r.empty());
  EXPECT_TRUE(tr.lote.empty());  // called once, with the empty list
  EXPECT_EQ(avances, 0);
}

}  // namespace
}  // namespace velandra
