// Camera-to-camera sync: the clock offset search, day envelopes, the reliability check, the
// start-of-recording lag and the fine offset of two stretches on generated speech.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/registro.h"
#include "media/generador.h"
#include "medios/pcm.h"
#include "prueba/carpeta.h"
#include "sync/sync.h"

namespace fs = std::filesystem;

namespace sincro {
namespace {

// Collects what the module logs on its channel while the object lives. The lock lets the sink be
// called from several threads; the tests read lineas without it, so they must do so only after the
// logging calls have returned.
struct Registro {
  std::mutex m;
  std::vector<std::pair<Nivel, std::string>> lineas;
  // The sink captures this, so the object has to stay at one address for as long as the sink is
  // installed. The mutex member already rules out copying and moving.
  Registro() {
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("sync", [this](Nivel n, const std::string& l) {
          std::lock_guard lk(m);
          lineas.emplace_back(n, l);
        }));
  }
  // Installing an empty sink drops the lambda that points into this object, so a later log line
  // cannot reach a destroyed vector.
  ~Registro() { herramientas::fijar_registro_del_proceso({}); }
};

// Makes launching ffmpeg fail while the object lives, by pointing RUVO_FFMPEG_DIR at a folder
// whose ffmpeg has no execute permission. The variable belongs to the whole process, so anything
// that must really decode has to run before this is built or after it is gone.
struct SinFfmpeg {
  fs::path dir = prueba::carpeta("sync-sin-ffmpeg");
  SinFfmpeg() {
    fs::create_directories(dir);
    std::ofstream(dir / "ffmpeg") << "#!/bin/sh\n";
    // The permissions are replaced, not added to, so no execute bit is left for any user. The file
    // is written first because it is read-only from here on.
    fs::permissions(dir / "ffmpeg", fs::perms::owner_read, fs::perm_options::replace);  // cannot start
    ::setenv("RUVO_FFMPEG_DIR", dir.c_str(), 1);
  }
  // The variable goes first, so that it does not name a folder that has been removed.
  ~SinFfmpeg() {
    ::unsetenv("RUVO_FFMPEG_DIR");
    fs::remove_all(dir);
  }
};

// A day-like envelope: slow swings plus a deterministic irregular part.
std::vector<float> dia(std::size_t n, unsigned semilla = 1) {
  std::vector<float> v(n);
  unsigned x = semilla;
  for (std::size_t i = 0; i < n; ++i) {
    // A linear congruential step in unsigned arithmetic, where overflow wraps by definition, so a
    // given seed yields the same envelope on each run.
    x = x * 1103515245u + 12345u;
    // The swing repeats about every 1885 s (2π × 300) and stays within 50 to 150; the irregular
    // part adds 0 to 39. The high bits are used because the low bits of such a generator repeat
    // after very few steps.
    v[i] = static_cast<float>(100 + 50 * std::sin(static_cast<double>(i) / 300.0) + (x >> 16) % 40);
  }
  return v;
}

TEST(DesfaseEvento, RefusalsAndVerdicts) {
  // Exactly MIN_SOLAPE_S values, so two of these only have enough sound in common when they line
  // up completely.
  const auto seiscientos = dia(600);
  // corto is one value under the minimum. The 700 zeros leave shifts from -100 to 100 that keep
  // 600 s in common; they all score 0, so the first one, -100, is the offset expected in the
  // table.
  std::vector<float> corto(599, 1.0f), ceros(700, 0.0f);
  struct Caso {
    const char* que;
    Json r;
    std::optional<double> offset;
    bool ok;
    std::string motivo;
  } casos[] = {
      {"599 values", desfase_evento(corto, 0, seiscientos, 0), std::nullopt, false,
       "una de las cámaras tiene menos de 10 minutos de audio"},
      {"no overlap within the bound", desfase_evento(seiscientos, 0, seiscientos, 700, std::nullopt, 120), std::nullopt,
       false,
       "sus relojes difieren en más de 2 minutos, lo que alcanza la búsqueda, o no grabaron 10 minutos a la vez: la hora "
       "de esta cámara se puede poner a mano"},
      {"identical", desfase_evento(seiscientos, 0, seiscientos, 0), 0.0, true, ""},
      {"target clock an hour ahead", desfase_evento(seiscientos, 1000, seiscientos, 4600), -3600.0, true, ""},
      {"all zeros", desfase_evento(ceros, 0, ceros, 0), -100.0, false, "pico débil (0.0 sigmas, hacen falta 8.0)"},
  };
  for (const auto& c : casos) {
    // A case without an offset is a refusal: the search had nothing to compare, so offset is null
    // and the overlap 0. A weak peak is different: it still reports its offset, with ok false.
    if (c.offset) {
      EXPECT_DOUBLE_EQ(c.r["offset"].get<double>(), *c.offset) << c.que;
    } else {
      EXPECT_TRUE(c.r["offset"].is_null()) << c.que;
      EXPECT_EQ(c.r["solape_s"], 0) << c.que;
    }
    EXPECT_EQ(c.r["ok"], c.ok) << c.que;
    EXPECT_EQ(c.r["motivo"], c.motivo) << c.que;
  }
  // A perfect match over 600 s has correlation 1 and √600 ≈ 24.5 sigmas, well above the 8
  // required.
  const Json id = desfase_evento(seiscientos, 0, seiscientos, 0);
  EXPECT_NEAR(id["correlacion"].get<double>(), 1.0, 1e-12);
  EXPECT_NEAR(id["sigmas"].get<double>(), std::sqrt(600.0), 1e-9);
  EXPECT_EQ(id["solape_s"], 600);
  // The order of the keys is part of the result. It is not alphabetical, so Json must keep
  // insertion order for this to hold.
  std::vector<std::string> claves;
  for (const auto& [k, _] : id.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"offset", "sigmas", "correlacion", "solape_s", "ok", "motivo"}));
}

TEST(DesfaseEvento, ShiftRangeAndEndDistance) {
  // The target's copy starts 250 s into the reference: shift 250.
  const auto ref = dia(3000, 3);
  const std::vector<float> tgt(ref.begin() + 250, ref.end());
  const Json r = desfase_evento(ref, 100.0, tgt, 5000.0);
  // The offset is t_ref - t_tgt + shift, here 100 - 5000 + 250 = -4650.
  EXPECT_DOUBLE_EQ(r["offset"].get<double>(), 100.0 - 5000.0 + 250);
  EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
  // Offsets tried with a cap of 2 s around 10.4: −1.4 … 1.6 only.
  const Json cap = desfase_evento(ref, 0.0, ref, 10.4, 5000.0, 2.0);
  // Both envelopes are the same, so their exact match is shift 0, which means an offset of -10.4
  // and lies outside the cap. The search has to choose among the four shifts that remain inside
  // it.
  EXPECT_LE(std::abs(cap["offset"].get<double>()), 2.0);
  EXPECT_NEAR(cap["offset"].get<double>(), -0.4, 1e-9) << cap.dump();  // shift 10 lines the copies up best
  // The same day ending 3601 s apart: doubtful.
  std::vector<float> largo = ref;
  // The zeros at the end leave the starts lined up and put the ends 3601 s apart, one second over
  // MAX_FIN_DISTINTO_S. The message shows that distance rounded to 60 min.
  largo.resize(ref.size() + 3601, 0.0f);
  const Json lejos = desfase_evento(ref, 0.0, largo, 0.0, 100.0);
  EXPECT_EQ(lejos["ok"], false);
  EXPECT_EQ(lejos["motivo"], "los finales quedan a 60 min: alineación dudosa") << lejos.dump();
}

// Two cameras that share 13 minutes of sound, one clock 40 minutes ahead: the search bounded to 15
// minutes around the clocks never reaches it and says so, with what mends it; unbounded it finds it.
TEST(DesfaseEvento, ClockFartherOffThanTheBoundIsTold) {
  const auto ref = dia(900, 4);                                           // 15 minutes from 10:00:00
  const std::vector<float> tgt(ref.begin() + 60, ref.begin() + 60 + 780);  // 13 of them, from 10:01:00
  // The target starts at 38460 on its own clock. The reference ends at 36900, so 600 s in common
  // need the target to start by 36300 on the reference clock: an offset of -2160 or lower, far
  // outside the 900 s bound used next.
  const double t_ref = 36000.0, t_tgt = t_ref + 60.0 + 2400.0;             // on a clock 40 minutes ahead
  const Json acotado = desfase_evento(ref, t_ref, tgt, t_tgt, std::nullopt, 900.0);
  EXPECT_EQ(acotado["ok"], false);
  EXPECT_EQ(acotado["motivo"],
            "sus relojes difieren en más de 15 minutos, lo que alcanza la búsqueda, o no grabaron 10 minutos a la vez: "
            "la hora de esta cámara se puede poner a mano");
  // Without a bound the search reaches shift 60, and 36000 - 38460 + 60 = -2400.
  const Json libre = desfase_evento(ref, t_ref, tgt, t_tgt);
  EXPECT_EQ(libre["ok"], true) << libre.dump();
  EXPECT_DOUBLE_EQ(libre["offset"].get<double>(), -2400.0);
}

// The pairs cover different and identical envelopes, a margin and a cap. The whole results are
// compared with exact equality, so the fast search must give the same doubles as the direct sums,
// not merely the same shift.
TEST(DesfaseEvento, FastSearchAgreesWithDirectSums) {
  struct Caso {
    std::size_t la, lb;
    unsigned s1, s2;
    std::optional<double> margen, cap;
  } casos[] = {{5000, 4000, 1, 2, std::nullopt, std::nullopt},
               {3000, 3000, 5, 5, std::nullopt, std::nullopt},
               {4000, 2500, 7, 9, 900.0, std::nullopt},
               {4000, 4000, 11, 11, std::nullopt, 30.0}};
  for (const auto& c : casos) {
    const auto a = dia(c.la, c.s1), b = dia(c.lb, c.s2);
    EXPECT_EQ(desfase_evento(a, 0, b, 3.0, c.margen, c.cap), desfase_evento_directo(a, 0, b, 3.0, c.margen, c.cap))
        << c.la << " " << c.lb;
  }
}

TEST(EnvolventeEvento, GridFromClips) {
  const std::map<std::string, std::vector<float>> envs = {
      {"a", {1, 2, 3, 4, 5}}, {"b", {9, 0.5f}}, {"c", {}}, {"d", {7, 7, 7}}};
  auto fuente = [&](const std::string& p) { return envs.at(p); };
  EXPECT_EQ(envolvente_evento({}).valores.size(), 0u);
  // Five values make a grid of seven: the grid runs past the last value and the extra cells stay
  // at 0.
  const auto uno = envolvente_evento({{"a", 100.0}}, fuente);
  EXPECT_EQ(uno.valores, (std::vector<float>{1, 2, 3, 4, 5, 0, 0}));
  EXPECT_DOUBLE_EQ(uno.t_ini, 100.0);
  // b starts 1.7 s later: its first value lands at 1; the louder value wins on overlap, whatever
  // the order; a silent clip starting last still sets the length.
  for (const auto& lista : {std::vector<std::pair<std::string, double>>{{"a", 100.0}, {"b", 101.7}, {"c", 110.5}},
                            std::vector<std::pair<std::string, double>>{{"c", 110.5}, {"b", 101.7}, {"a", 100.0}}}) {
    // The 1.7 s are cut to cell 1, not rounded to 2. There 9 beats 2, and in cell 2 the 3 beats
    // 0.5. Clip c has no values, yet its start 10.5 s in stretches the grid to 13 cells.
    const auto r = envolvente_evento(lista, fuente);
    EXPECT_EQ(r.valores, (std::vector<float>{1, 9, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0})) << r.valores.size();
  }
}

TEST(EnvolventeClip, GeneratedMediaAndFailures) {
  medios_prueba::Grabacion g;
  g.duracion = 2.5;
  const auto dos = envolvente_clip(medios_prueba::wav(g).string());
  ASSERT_EQ(dos.size(), 2u);
  // A 440 Hz tone's RMS in 16-bit units is its peak over √2.
  EXPECT_GT(dos[0], 1000.0f);
  // Less than one whole second gives no value at all, just as the half second left over from 2.5 s
  // gave none above.
  g.duracion = 0.8;
  Registro reg;
  EXPECT_TRUE(envolvente_clip(medios_prueba::wav(g).string()).empty());
  EXPECT_TRUE(envolvente_clip("/no/existe.mov").empty());
  // A clip that is too short and a file that does not exist both give an empty envelope without a
  // log line; only the failed launch below leaves one.
  EXPECT_TRUE(reg.lineas.empty());
  SinFfmpeg sin;
  EXPECT_TRUE(envolvente_clip("x.mov").empty());
  ASSERT_EQ(reg.lineas.size(), 1u);
  EXPECT_EQ(reg.lineas[0].first, Nivel::debug);
  // A search from the end limited to position 0 is a test for a prefix. What follows the path is
  // left open.
  EXPECT_EQ(reg.lineas[0].second.rfind("audio x.mov: ", 0), 0u) << reg.lineas[0].second;
}

// Builds one analysis row. A null fuente or cam leaves its key out, while a missing start is
// written as an explicit null, so the tables can tell an absent key from a null value.
Json fila(const char* cam, std::optional<double> t, const char* fuente = "metadata", const char* tipo = "video") {
  Json f = {{"type", tipo}};
  if (fuente) f["time_source"] = fuente;
  f["recording_start_time"] = t ? Json(*t) : Json(nullptr);
  if (cam) f["camera_id"] = cam;
  return f;
}

TEST(Reliability, Table) {
  struct Caso {
    const char* que;
    Json fa;
    bool reliable;
    std::string reason;
  } casos[] = {
      {"no rows", Json::object(), true, "single camera or all mtime"},
      {"mtime, missing source, photo, null start",
       {{"1", fila("a", 0)}, {"2", fila("b", 5, "mtime")}, {"3", fila("c", 9, nullptr)}, {"4", fila("d", 1, "metadata", "photo")},
        {"5", fila("e", std::nullopt)}},
       true, "single camera or all mtime"},
      {"one clip each, 10800 s apart", {{"1", fila("a", 0)}, {"2", fila(nullptr, 10800)}}, true,
       "clock spread 3.00h vs threshold 3.00h"},
      {"10801 s apart", {{"1", fila("a", 0)}, {"2", fila("cam_0", 10801)}}, false, "clock spread 3.00h vs threshold 3.00h"},
      {"a 5 h span raises the threshold",
       {{"1", fila("a", 0)}, {"2", fila("a", 18000)}, {"3", fila("b", 40000)}}, true,
       "clock spread 11.11h vs threshold 15.00h"},
      {"a start in text is no start; a camera id that is no text is the unnamed camera",
       {{"1", fila("a", 0)},
        {"2", Json{{"type", "video"}, {"time_source", "metadata"}, {"recording_start_time", "5"}, {"camera_id", "b"}}},
        {"3", Json{{"type", "video"}, {"time_source", "metadata"}, {"recording_start_time", 10801}, {"camera_id", 7}}}},
       false, "clock spread 3.00h vs threshold 3.00h"},
      {"spread from earliest starts only", {{"1", fila("a", 1000)}, {"2", fila("b", 0)}, {"3", fila("b", 90000)}}, true,
       "clock spread 0.28h vs threshold 75.00h"},
  };
  // The expected thresholds are three times the longest span of one camera, with a floor of 3 h:
  // 18000 s is 5 h and gives 15, 90000 s is 25 h and gives 75. A spread equal to the threshold
  // still passes. 10800 s and 10801 s both print as 3.00h but get opposite verdicts, so the
  // comparison must use the unrounded seconds.
  for (const auto& c : casos) {
    const Json r = check_timestamp_reliability(c.fa);
    EXPECT_EQ(r["reliable"], c.reliable) << c.que;
    EXPECT_EQ(r["reason"], c.reason) << c.que;
  }
  const Json r = check_timestamp_reliability({{"1", fila("a", 1000)}, {"2", fila("b", 0)}, {"3", fila("b", 90000)}});
  EXPECT_DOUBLE_EQ(r["spread_h"].get<double>(), 1000.0 / 3600.0);
  EXPECT_EQ(r["cam_ranges"].dump(),
            R"({"a":{"min":1000.0,"max":1000.0,"duration":0.0},"b":{"min":0.0,"max":90000.0,"duration":90000.0}})");
}

// Samples at 1 Hz whose 10 s windows have the given RMS.
std::vector<float> ventanas(const std::vector<float>& rms) {
  std::vector<float> x;
  // Ten equal samples have that same value as their RMS, and at 1 Hz they fill exactly one 10 s
  // window.
  for (float v : rms) x.insert(x.end(), 10, v);
  return x;
}

TEST(RmsCorrelate, Table) {
  struct Caso {
    std::vector<float> ref, tgt;
    double lag, conf;
  } casos[] = {
      {{1, 1, 1, 9, 1, 1}, {1, 9, 1, 1, 1, 1}, 20.0, 5.6 / 6},
      {{1, 9, 1, 1, 1, 1}, {1, 1, 1, 9, 1, 1}, -20.0, 5.6 / 6},
      {{4, 4, 4, 4}, {1, 9, 1, 1}, -30.0, 0.0},  // constant reference: all scores 0, first shift
      {{1, 9}, {1, 9, 1}, 0.0, 0.0},             // under 3 windows
  };
  // In the first case the peak sits in window 3 of the reference and window 1 of the target, so
  // the lag is 2 × 10 s. Normalized, a 9 becomes √5 and a 1 becomes -1/√5; the four windows in
  // common sum to 5 + 3 × 0.2 = 5.6, divided by all 6 windows and not by the 4 that overlap.
  // Swapping the inputs flips the sign.
  for (const auto& c : casos) {
    const auto [lag, conf] = rms_correlate(ventanas(c.ref), ventanas(c.tgt), 1);
    EXPECT_DOUBLE_EQ(lag, c.lag);
    EXPECT_NEAR(conf, c.conf, 1e-6);
  }
  // 29 s at 16 kHz is 2 windows, 30 s is 3.
  std::vector<float> x29(29 * 16000, 100.0f), x30(30 * 16000, 100.0f);
  EXPECT_EQ(rms_correlate(x29, x29, 16000), std::make_pair(0.0, 0.0));
  // Only the second window is louder. With a constant level the normalized envelope would be all
  // zeros and the confidence 0.
  for (std::size_t i = 160000; i < 320000; ++i) x30[i] = 900.0f;
  const auto [lag, conf] = rms_correlate(x30, x30, 16000);
  EXPECT_EQ(lag, 0.0);
  EXPECT_NEAR(conf, 1.0, 1e-6);
}

TEST(AudioSyncOffsets, RowsWithoutStartAndNoSound) {
  Registro reg;
  // Camera b's only row has no start: one camera left, nothing to measure.
  const Json solo = {{"/x/a.mov", fila("a", 100)}, {"/x/b.mov", fila("b", std::nullopt)}};
  EXPECT_EQ(audio_sync_offsets(solo), Json::object());
  EXPECT_TRUE(reg.lineas.empty());
  SinFfmpeg sin;
  testing::internal::CaptureStdout();
  // Both cameras have a start, so the measurement begins, and it is the extraction of the
  // reference that fails. The result is an empty object and no progress line follows the first.
  const Json r = audio_sync_offsets({{"/x/a.mov", fila("a", 100)}, {"/x/b.mov", fila("b", 200)}});
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, Json::object());
  EXPECT_EQ(salida, "  [sync] Extracting reference audio (a, ≤300s)…\n");
  // Other lines may be logged before the final warning, so only the last is compared; back() needs
  // the list not to be empty.
  ASSERT_FALSE(reg.lineas.empty());
  EXPECT_EQ(reg.lineas.back(), std::make_pair(Nivel::aviso, std::string("[sync] Reference audio extraction failed — skipping audio sync")));
}

TEST(ExtractAudio, ClipsInOrderUpToTheDuration) {
  medios_prueba::Grabacion g;
  g.duracion = 3;
  const auto a = medios_prueba::wav(g);
  g.frecuencia = 880;
  const auto b = medios_prueba::wav(g);
  // 3 s come from the first clip and 1.5 s from the second, which makes 4.5 × 1000 samples; the
  // third clip is not needed.
  const auto x = extract_audio({a.string(), b.string(), a.string()}, 4.5, 1000);
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->size(), 4500u);
  EXPECT_FALSE(extract_audio({"/no/existe.wav"}, 4, 1000).has_value());
}

// A spoken sentence of `dur` seconds at `tasa` Hz.
medios_prueba::Grabacion voz(const char* texto, double dur, int tasa) {
  medios_prueba::Grabacion g;
  g.tipo = medios_prueba::TipoSonido::voz;
  g.texto = texto;
  g.duracion = dur;
  g.tasa = tasa;
  return g;
}

TEST(SincroniaFina, DelayedSpeech) {
  medios_prueba::Grabacion g =
      voz("Queridos amigos, gracias por acompañarnos en este día tan especial para nosotros.", 7, 16000);
  const auto ref = medios_prueba::wav(g);
  g.retraso_s = 0.57;
  const auto tgt = medios_prueba::wav(g);
  const Json r = sincronia_fina(ref.string(), 0.0, tgt.string(), 0.0, 6.0);
  // The tolerance is one step of the 1 ms envelope. The offset is positive because the speech
  // comes later in the target.
  EXPECT_NEAR(r["offset"].get<double>(), 0.57, 0.001) << r.dump();
  EXPECT_GE(r["confianza"].get<double>(), 0.5) << r.dump();
  EXPECT_EQ(r["metodo"], "audio_fino");
  EXPECT_EQ(sincronia_fina(ref.string(), 0.0, ref.string(), 0.0, 6.0).dump(),
            R"({"offset":0.0,"confianza":1.0,"metodo":"audio_fino"})");
  // A stretch that cannot be read is told apart by metodo: sin_audio here, against audio_fino with
  // confidence 0 when both envelopes exist but are too short to compare.
  EXPECT_EQ(sincronia_fina(ref.string(), 0.0, "/no/existe.wav", 0.0).dump(),
            R"({"offset":0.0,"confianza":0.0,"metodo":"sin_audio"})");
  // Half a second in common is not enough.
  EXPECT_EQ(sincronia_fina(ref.string(), 0.0, ref.string(), 0.0, 0.5).dump(),
            R"({"offset":0.0,"confianza":0.0,"metodo":"audio_fino"})");
}

TEST(SincroniaFina, EnvolventeDeMuestrasYaDecodificadas) {
  // The samples of a stretch decoded once (16-bit values over 32768) give the envelope its own
  // decode gives, value for value.
  const medios_prueba::Grabacion g = voz("Queridos amigos, gracias por acompañarnos.", 6, 48000);
  const auto wav = medios_prueba::wav(g);
  // The last stretch starts 0.1 s before the end of a 6 s recording and asks for 3 s, so it covers
  // a decode that returns far less than requested.
  for (const auto& [ini, dur] : {std::pair{0.0, 5.0}, std::pair{0.37, 4.2}, std::pair{5.9, 3.0}}) {
    medios::PedidoPcm p;
    p.archivo = wav;
    p.desde = std::to_string(ini);
    p.durante = std::to_string(dur);
    std::vector<float> x;
    ASSERT_EQ(medios::pcm_s16(p, [&](std::span<const std::int16_t> m) {
                // Samples are appended because the callback may receive them in several blocks.
                // Dividing a 16-bit value by a power of two is exact in a float, which is what
                // allows the exact comparison of envelopes below.
                for (const std::int16_t v : m) x.push_back(static_cast<float>(v) / 32768.0f);
              }).codigo,
              0);
    const auto directa = envolvente_tramo(wav.string(), ini, dur);
    ASSERT_TRUE(directa) << ini;
    EXPECT_EQ(envolvente_de(x), directa) << ini;
    // Leaves out the stretch at 5.9 s, whose 0.1 s of sound is too short to give an offset with
    // any confidence.
    if (ini + 1.0 < g.duracion) {
      EXPECT_EQ(sincronia_fina_de(directa, envolvente_de(x)).dump(), R"({"offset":0.0,"confianza":1.0,"metodo":"audio_fino"})");
    }
  }
  // A block is 16000 / 1000 = 16 samples, so 15 give no envelope and 32 give two values, each 0.5
  // × 32768 = 16384.
  EXPECT_EQ(envolvente_de(std::vector<float>(15, 0.5f)), std::nullopt);
  EXPECT_EQ(envolvente_de(std::vector<float>(32, 0.5f)), (std::vector<double>{16384.0, 16384.0}));
  EXPECT_EQ(sincronia_fina_de(std::nullopt, std::vector<double>(2000, 1.0)).dump(),
            R"({"offset":0.0,"confianza":0.0,"metodo":"sin_audio"})");
}

TEST(DesfaseEnvolventes, LagSignAndSearchLimit) {
  std::vector<double> a(3000), b(3000);
  // The sine alone repeats about every 232 samples and would offer several near-equal lags within
  // ±3 s; the spikes every 97 samples break those ties.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::sin(static_cast<double>(i) / 37.0) + (i % 97 == 0 ? 5 : 0);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = i >= 250 ? a[i - 250] : 0.0;  // 0.25 s later in the target
  const auto [off, conf] = _desfase_envolventes(a, b, 1000, 3.0);
  EXPECT_DOUBLE_EQ(off, 0.25);
  EXPECT_GT(conf, 0.8);
  // The first 250 values of b are zeros with no counterpart in a, so the match cannot be perfect.
  EXPECT_LT(conf, 1.0);
  // A window of ±0.1 s cannot reach the true lag.
  EXPECT_LE(std::abs(_desfase_envolventes(a, b, 1000, 0.1).first), 0.1);
  const std::vector<double> plano(3000, 7.0);
  // A flat reference normalizes to zeros and all lags score 0, so the first one tried, the
  // negative end of the search, is returned with confidence 0.
  EXPECT_EQ(_desfase_envolventes(plano, b, 1000, 1.0), std::make_pair(-1.0, 0.0));
}

}  // namespace
}  // namespace sincro
