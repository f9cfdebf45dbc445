// Detection of audience reactions: runs of candidate windows, the detector's rules on window
// series, the window measurements and whole files decoded by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "chapurel/chapurel.h"
#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba_comun.h"

namespace fs = std::filesystem;

namespace chapurel {
namespace {

// Tests the detector from the inside out: grouping of windows into runs, the rules of
// detect_events, the measurement of windows from samples, and finally whole files through ffmpeg.
// The rule tests skip audio and set level and flatness directly in a `Serie`. Its runs cover less
// than half of the windows, so the median stays at 0.1 and each ratio can be worked out by hand: a
// flatness of 0.9 is 9 times the median. The decoder tests replace ffmpeg with small shell scripts
// to bring about each way it can fail.
TEST(Runs, MaximalRunsInclusive) {
  struct Caso {
    std::vector<bool> mask;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
  } casos[] = {
      {{}, {}},
      {{false, false}, {}},
      {{true}, {{0, 0}}},
      {{true, true, false, true}, {{0, 1}, {3, 3}}},
      {{false, true, true, true, false, false, true, true}, {{1, 3}, {6, 7}}},
  };
  for (const auto& c : casos) EXPECT_EQ(_runs(c.mask), c.runs);
}

// A window series at the default stamps: flatness 0.1 (the median) except the given runs.
struct Serie {
  std::vector<double> t, db, flat;
  explicit Serie(std::size_t n) : t(n), db(n, -20.0), flat(n, 0.1) {
    // Centre of window i with a hop of 800 samples and a window of 1600 at 16 kHz, which is 0.05 ·
    // (i + 1) s; window 100 is at 5.05 s.
    for (std::size_t i = 0; i < n; ++i) t[i] = (static_cast<double>(i) * 800 + 800) / 16000.0;
  }
  // Overwrites windows `desde` to `desde + largo - 1`, which must lie inside the series as nothing
  // checks it. Returns the series so that runs can be chained; at the default level a run differs
  // from the baseline in flatness alone.
  Serie& run(std::size_t desde, std::size_t largo, double f, double db_run = -20.0) {
    for (std::size_t i = desde; i < desde + largo; ++i) {
      flat[i] = f;
      db[i] = db_run;
    }
    return *this;
  }
};

// Settings without smoothing, so the candidate runs are exactly the runs of the series.
Json sin_suavizado() {
  Json c = config::AUDIO();
  // One hop long, so the average covers a single window.
  c["smooth"] = 0.05;
  return c;
}

// Length is measured between the centres of the first and last windows, so n windows last (n - 1)
// · 0.05 s: 12 give 0.55 s, 302 give 15.05 s. Merging comes before the length limits: two runs of
// 8 windows last 0.35 s each, too short alone, but joined they last 0.9 s and pass. In the same
// way two runs of 7.45 s join into 15.1 s and are dropped.
TEST(DetectEvents, DurationsMergingAndGates) {
  struct Caso {
    const char* que;
    Serie serie;
    // Expected kinds in time order; an empty list means that no event survives.
    std::vector<std::string> tipos;
  } casos[] = {
      {"12 windows: 0.55 s, too short", Serie(400).run(100, 12, 0.9), {}},
      {"14 windows: 0.65 s", Serie(400).run(100, 14, 0.9), {"reaccion"}},
      {"24 windows: 1.15 s", Serie(400).run(100, 24, 0.9), {"reaccion"}},
      {"26 windows: 1.25 s", Serie(400).run(100, 26, 0.9), {"aplauso"}},
      {"two runs 0.2 s apart make one", Serie(400).run(100, 8, 0.9).run(111, 8, 0.9), {"reaccion"}},
      {"two runs 0.35 s apart stay two", Serie(400).run(100, 14, 0.9).run(120, 14, 0.9), {"reaccion", "reaccion"}},
      {"302 windows: over 15 s, dropped", Serie(800).run(100, 302, 0.9), {}},
      {"merge turns two runs into one too long", Serie(800).run(100, 150, 0.9).run(253, 150, 0.9), {}},
      {"30 dB below the loudest: gated", Serie(400).run(100, 30, 0.9, -50.0), {}},
      {"29 dB below the loudest passes", Serie(400).run(100, 30, 0.9, -49.0), {"aplauso"}},
      {"below three times the median", Serie(400).run(100, 30, 0.29), {}},
  };
  for (auto& c : casos) {
    c.serie.db[0] = -20.0;  // the loudest window of the file
    const Json ev = detect_events(c.serie.t, c.serie.db, c.serie.flat, sin_suavizado());
    ASSERT_EQ(ev.size(), c.tipos.size()) << c.que << ev.dump();
    for (std::size_t i = 0; i < ev.size(); ++i) EXPECT_EQ(ev[i]["kind"], c.tipos[i]) << c.que;
  }
}

TEST(DetectEvents, MergedEventRecord) {
  // Runs of 8 windows at 0.9 and 0.45 with 3 baseline windows between: one event over 19 windows.
  Serie s(400);
  s.run(100, 8, 0.9).run(111, 8, 0.45);
  // A single higher window fixes the peak: window 104 is at 5.25 s and its ratio is 9.5. The mean
  // takes in the 3 baseline windows of the gap as well: (7 · 0.9 + 0.95 + 3 · 0.1 + 8 · 0.45) / 19
  // = 0.587.
  s.flat[104] = 0.95;
  const Json ev = detect_events(s.t, s.db, s.flat, sin_suavizado());
  ASSERT_EQ(ev.size(), 1u) << ev.dump();
  const Json esperado = {{"start", 5.05},   {"end", 5.95},     {"peak_t", 5.25},    {"strength", 1.0},
                         {"ratio", 9.5},    {"flatness", 0.587}, {"kind", "reaccion"}};
  // Comparing the dumps checks the rounding of the numbers as they are written, not just their
  // values.
  EXPECT_EQ(ev[0].dump(), esperado.dump());
  // Keys in the record's order.
  std::vector<std::string> claves;
  for (const auto& [k, _] : ev[0].items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"start", "end", "peak_t", "strength", "ratio", "flatness", "kind"}));
}

// The cases fit (ratio - 3) / 3 capped at 1: a peak of 0.45 is 4.5 times the median and gives 0.5,
// 0.33 gives 0.1, and from 0.6 upwards the strength stays at 1.
TEST(DetectEvents, StrengthFromTheRatio) {
  struct Caso {
    double pico, fuerza;
  } casos[] = {{0.45, 0.5}, {0.6, 1.0}, {0.9, 1.0}, {0.33, 0.1}};
  for (const auto& c : casos) {
    Serie s(400);
    s.run(100, 30, c.pico);
    const Json ev = detect_events(s.t, s.db, s.flat, sin_suavizado());
    ASSERT_EQ(ev.size(), 1u) << c.pico;
    EXPECT_DOUBLE_EQ(ev[0]["strength"].get<double>(), c.fuerza) << c.pico;
  }
}

TEST(DetectEvents, DefaultSmoothingAveragesEightWindows) {
  // 40 windows at 0.85 over 0.1: the average over windows i-4 … i+3 reaches 0.3 once 3 of them
  // are in the run, so the event starts 1 window before it and ends 2 windows after it.
  Serie s(400);
  // With two of the eight windows in the run the average is 0.2875, below the threshold of 0.3;
  // with three it is 0.381.
  s.run(100, 40, 0.85);
  const Json ev = detect_events(s.t, s.db, s.flat);
  ASSERT_EQ(ev.size(), 1u) << ev.dump();
  EXPECT_NEAR(ev[0]["start"].get<double>(), s.t[99], 1e-9);
  EXPECT_NEAR(ev[0]["end"].get<double>(), s.t[141], 1e-9);
  // Well inside the run all eight averaged windows are at 0.85, so smoothing does not lower the
  // peak.
  EXPECT_DOUBLE_EQ(ev[0]["ratio"].get<double>(), 8.5);
  // An empty series has no median or loudest window and must still give an empty list.
  EXPECT_TRUE(detect_events({}, {}, {}).empty());
}

TEST(Features, StampsLevelAndFlatness) {
  // One second: 19 windows at 0.05 … 0.95 s.
  std::vector<float> silencio(16000, 0.0f);
  const auto v = _features(silencio, 16000, 0.05, 0.1);
  ASSERT_EQ(v.t.size(), 19u);
  EXPECT_DOUBLE_EQ(v.t.front(), 0.05);
  EXPECT_DOUBLE_EQ(v.t.back(), 0.95);
  // A small floor of 1e-12 is added to the power, so digital silence reads 10 · log10(1e-12) =
  // -120 dB instead of minus infinity. All spectral bins then hold the same floor, which makes the
  // flatness 1: silence looks like perfect noise, and only the level gate keeps it out.
  for (std::size_t i = 0; i < v.t.size(); ++i) {
    EXPECT_NEAR(v.db[i], -120.0, 1e-9);
    EXPECT_NEAR(v.flat[i], 1.0, 1e-12);
  }
  // One sample short of the 1600 that a window needs.
  EXPECT_TRUE(_features(std::vector<float>(1599), 16000, 0.05, 0.1).t.empty());

  // A sine is tonal, white noise broadband; a full-scale sine's Hann-windowed level is
  // 10·log10(0.5 · 3/8) dB.
  std::vector<float> seno(16000), ruido(16000);
  // The fixed seed keeps the noise the same from run to run.
  std::mt19937 g(7);
  std::normal_distribution<float> n(0.0f, 0.1f);
  for (std::size_t i = 0; i < seno.size(); ++i) {
    seno[i] = static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    ruido[i] = n(g);
  }
  const auto a = _features(seno, 16000, 0.05, 0.1), b = _features(ruido, 16000, 0.05, 0.1);
  for (std::size_t i = 0; i < a.t.size(); ++i) {
    EXPECT_LT(a.flat[i], 0.01);
    // About -7.27 dB: 0.5 is the mean square of the sine and 3/8 that of the Hann window, whose
    // loss is not made up for.
    EXPECT_NEAR(a.db[i], 10 * std::log10(0.5 * 3.0 / 8.0), 0.05);
    // The power of white noise in a spectral bin is roughly exponentially distributed, which puts
    // its flatness near 0.56, inside these bounds.
    EXPECT_GT(b.flat[i], 0.4);
    EXPECT_LT(b.flat[i], 0.7);
  }
}

// The windows measured as the samples come in pieces of any size are those of the whole track.
TEST(Features, PiecesGiveTheWholeTracksWindows) {
  // The extra 123 samples leave a tail too short for another window.
  std::vector<float> x(16000 * 3 + 123);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(0.4 * std::sin(0.013 * static_cast<double>(i)) + 0.05 * std::sin(2.7 * i * i));
  struct Caso {
    double hop, win;
  };
  // Three layouts: overlapping windows, a hop longer than the window, where the samples in between
  // are counted but belong to no window, and windows laid end to end.
  for (const Caso c : {Caso{0.05, 0.1}, Caso{0.1, 0.05}, Caso{0.02, 0.02}}) {
    const auto entero = _features(x, 16000, c.hop, c.win);
    ASSERT_FALSE(entero.t.empty());
    // For the first layout 799 is one sample under the hop and 1603 just over the window, so piece
    // borders fall at shifting places inside the windows.
    for (std::size_t pieza : {std::size_t{1}, std::size_t{7}, std::size_t{799}, std::size_t{1603}, x.size()}) {
      Extractor e(16000, c.hop, c.win);
      for (std::size_t i = 0; i < x.size(); i += pieza)
        e.agregar(std::span<const float>(x.data() + i, std::min(pieza, x.size() - i)));
      EXPECT_EQ(e.muestras(), static_cast<long long>(x.size()));
      // `resultado` moves the series out and can only be called on an expiring object, so the
      // extractor is not used after this.
      const auto v = std::move(e).resultado();
      // Exact equality is meant: where the pieces are cut must not change even the rounding.
      EXPECT_EQ(v.t, entero.t) << c.hop << " " << pieza;
      EXPECT_EQ(v.db, entero.db) << c.hop << " " << pieza;
      EXPECT_EQ(v.flat, entero.flat) << c.hop << " " << pieza;
    }
  }
}

TEST(Features, MatchesNumpy) {
  // A chirp with a little noise, checked against the same measurement done in numpy.
  std::vector<float> x(8000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    x[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (200 + 1500 * t) * t) + 0.01 * std::sin(17.0 * i * i));
  }
  const auto v = _features(x, 16000, 0.05, 0.1);
  const fs::path in = prueba::carpeta("chapurel-np") / "entrada.f32";
  {
    std::FILE* f = std::fopen(in.c_str(), "wb");
    // Written in the machine's own byte order and read back as little-endian `<f4`, so the test
    // relies on a little-endian host.
    std::fwrite(x.data(), 4, x.size(), f);
    std::fclose(f);
  }
  // Hop and window are written here in samples, 800 and 1600, and must match the 0.05 and 0.1 s at
  // 16 kHz passed to _features above. np.hanning is the symmetric window whose end points are both
  // zero.
  const std::string script =
      "import numpy as np,sys\n"
      "x=np.fromfile(sys.argv[1],dtype='<f4')\n"
      "hop,win=800,1600\n"
      "n=1+(len(x)-win)//hop\n"
      "w=np.hanning(win).astype(np.float32)\n"
      "fr=np.stack([x[i*hop:i*hop+win] for i in range(n)])*w\n"
      "m=(fr.astype(np.float64)**2).mean(axis=1)\n"
      "db=20*np.log10(np.sqrt(m+1e-12))\n"
      "P=np.abs(np.fft.rfft(fr.astype(np.float64),axis=1))**2+1e-12\n"
      "fl=np.exp(np.log(P).mean(axis=1))/P.mean(axis=1)\n"
      "print(' '.join('%.12g %.12g'%(a,b) for a,b in zip(db,fl)))\n";
  // Needs numpy in the system's Python; without it the test fails rather than being skipped.
  const auto r = plataforma::ejecutar({"/usr/bin/python3", "-c", script, in.string()});
  fs::remove(in);
  ASSERT_EQ(r.codigo, 0);
  std::istringstream es(r.salida);
  for (std::size_t i = 0; i < v.t.size(); ++i) {
    double db = 0, fl = 0;
    ASSERT_TRUE(es >> db >> fl);
    EXPECT_NEAR(v.db[i], db, 1e-6) << i;
    // Flatness can be very small for a tonal signal, so the tolerance is mostly relative, with a
    // tiny absolute part for values near zero.
    EXPECT_NEAR(v.flat[i], fl, 1e-6 * fl + 1e-9) << i;
  }
}

TEST(ExtractReactions, GeneratedMedia) {
  prueba::RegistroPrueba reg;
  const Json aplausos = extract_reactions(prueba::rafaga().string());
  ASSERT_EQ(aplausos.size(), 1u) << aplausos.dump();
  EXPECT_EQ(aplausos[0]["kind"], "aplauso");
  // Smoothing can move an edge by a window or two, so 0.1 s, two hops, is allowed.
  EXPECT_NEAR(aplausos[0]["start"].get<double>(), 8.0, 0.1) << aplausos.dump();
  EXPECT_NEAR(aplausos[0]["end"].get<double>(), 11.0, 0.1) << aplausos.dump();

  medios_prueba::Video v;
  v.duracion = 4;
  for (auto tipo : {medios_prueba::TipoAudio::seno, medios_prueba::TipoAudio::voz, medios_prueba::TipoAudio::silencio,
                    medios_prueba::TipoAudio::ninguno}) {
    v.audio.tipo = tipo;
    v.audio.texto = "la luna llena ilumina la loma";  // few fricatives: those are broadband too
    EXPECT_EQ(extract_reactions(medios_prueba::video(v).string()), Json::array()) << static_cast<int>(tipo);
  }
  // Here ffmpeg does start and delivers nothing, which counts as no audio; that is why the log
  // stays empty, unlike with a decoder that cannot start.
  EXPECT_EQ(extract_reactions("/no/existe.mp4"), Json::array());
  EXPECT_TRUE(reg.lineas().empty());
}

TEST(ExtractReactions, NoDecoderIsOneDebugLine) {
  // Fetched before the decoder is replaced, so that making the clip does not depend on the broken
  // one.
  const fs::path rafaga = prueba::rafaga();
  prueba::RegistroPrueba reg;
  prueba::Entorno sin("RUVO_FFMPEG_DIR", prueba::carpeta_con_ffmpeg("exit 0", "roto"));
  fs::permissions(fs::path(config::ajuste("RUVO_FFMPEG_DIR")) / "ffmpeg", fs::perms::owner_read, fs::perm_options::replace);
  EXPECT_EQ(extract_reactions(rafaga.string()), Json::array());
  ASSERT_EQ(reg.lineas().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(reg.lineas()[0].rfind("chapurel: ", 0), 0u) << reg.lineas()[0];
}

TEST(DecodeMono, ArgumentsAndLimit) {
  // The decoder's argument vector, and a decoder that outlives its limit is no measurement.
  const fs::path dir = prueba::carpeta_con_ffmpeg("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"", "eco");
  prueba::Entorno e("RUVO_FFMPEG_DIR", dir.string());
  const auto x = _decode_mono("rel/clip.mov", 16000);
  ASSERT_TRUE(x.has_value());
  EXPECT_TRUE(x->empty());
  std::ifstream f(dir / "args");
  std::string todo((std::istreambuf_iterator<char>(f)), {});
  // The relative path is made absolute and gets the `file:` prefix, so ffmpeg cannot take a name
  // with a colon for a protocol or one with a leading dash for an option.
  EXPECT_EQ(todo, "-v\nquiet\n-i\nfile:" + (fs::current_path() / "rel/clip.mov").string() +
                      "\n-vn\n-ac\n1\n-ar\n16000\n-f\nf32le\npipe:1\n");

  prueba::RegistroPrueba reg;
  prueba::Entorno lento("RUVO_FFMPEG_DIR", prueba::carpeta_con_ffmpeg("sleep 5", "lento").string());
  // The script sleeps 5 s against a limit of 0.3 s: running out of time gives nullopt and one log
  // line, not an empty track.
  EXPECT_FALSE(_decode_mono("x.mov", 16000, 0.3).has_value());
  EXPECT_EQ(reg.lineas().size(), 1u);

  prueba::Entorno impar("RUVO_FFMPEG_DIR", prueba::carpeta_con_ffmpeg("printf abc", "impar").string());
  EXPECT_THROW(_decode_mono("x.mov", 16000), std::runtime_error);
}

}  // namespace
}  // namespace chapurel
