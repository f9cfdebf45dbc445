/*
 * Checks the day's trace, which puts the loudness envelopes of many clips on one time axis, and
 * the file that caches it. montar_dia shortens long gaps and returns islands that link compact
 * positions to dense ones; montar_evento builds the uncut trace, which serves as the reference for
 * the lookups. The cache tests go through envolvente_del_evento with a fake decoder, so they can
 * count decodes and compare a rebuilt trace with a reused one. Python with numpy writes and reads
 * the same files to check the format from outside.
 */
#include "velandra/trazo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "herramientas/npz.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "velandra/por_clip.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Consecutive values make each sample recognisable: the value found at a position tells which
// input sample landed there.
std::vector<double> rampa(std::size_t n, double desde) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = desde + static_cast<double>(i);
  return v;
}

// Collects the progress lines for the life of the object.
struct Avisos {
  std::vector<std::string> lineas;
  Avisos() {
    // Drops the eight characters of "[audio] " so that tests compare the message alone. The
    // callback keeps this object's address, and the destructor removes it.
    fijar_salida_avisos([this](const std::string& l) { lineas.push_back(l.rfind("[audio] ", 0) == 0 ? l.substr(8) : l); });
  }
  ~Avisos() { fijar_salida_avisos({}); }
  bool alguna(const std::string& trozo) const {
    for (const auto& l : lineas)
      if (l.find(trozo) != std::string::npos) return true;
    return false;
  }
};

// Clip A at 1000.0 s with 10000 frames (values 1 …), clip B at 2400.0 s with 100 frames (1001 …).
std::vector<Parte> ejemplo() { return {{1000.0, rampa(10000, 1.0)}, {2400.0, rampa(100, 1001.0)}}; }

TEST(Trazo, TrazaDelEjemplo) {
  const auto partes = ejemplo();
  // At 50 frames per second A fills 0 to 9999, and B starts at (2400 - 1000) * 50 = 70000. The gap
  // of 60000 exceeds the limit and is cut to 30000, so B sits at 40000 in the compact trace. Each
  // island is a pair of compact start and dense start. Two extra zeros end the trace: 40000 + 100
  // + 2.
  const TrazoDia t = montar_dia(partes, 50);
  EXPECT_EQ(t.islas, (Islas{{0, 0}, {40000, 70000}}));
  ASSERT_EQ(t.env.size(), 40102u);
  EXPECT_EQ(t.t0, 1000.0);
  EXPECT_EQ(t.env[0], 1.0);
  EXPECT_EQ(t.env[9999], 10000.0);
  EXPECT_EQ(t.env[10000], 0.0);
  EXPECT_EQ(t.env[39999], 0.0);
  EXPECT_EQ(t.env[40000], 1001.0);
  EXPECT_EQ(t.env[40099], 1100.0);
  EXPECT_EQ(t.env[40100], 0.0);

  // The window's last sample decides the island. From 39990, 20 samples reach 40009, inside B's
  // island, so 30000 is added; 10 samples end at 39999 and stay in the first. From 39991, 10
  // samples end exactly at 40000 and already belong to B.
  EXPECT_EQ(_indice_denso(t.islas, 39990, 20), 69990);
  EXPECT_EQ(_indice_denso(t.islas, 39990, 10), 39990);
  EXPECT_EQ(_indice_denso(t.islas, 39991, 10), 69991);
  EXPECT_EQ(_indice_denso(t.islas, 40000), 70000);
  // The window ends at -2, before the first island, so there is no offset to apply.
  EXPECT_THROW(_indice_denso(t.islas, -3, 2), std::logic_error);
  EXPECT_THROW(_indice_denso(Islas{}, 0), std::logic_error);

  const auto [denso, t0] = montar_evento(partes, 50);
  ASSERT_EQ(denso.size(), 70102u);
  EXPECT_EQ(t0, 1000.0);

  // Takes dense positions: 9000 to 9999 are A's last thousand values, and the rest lies in the gap
  // and reads as zero.
  auto a = _tramo_denso(t.env, t.islas, 9000, 2000);
  ASSERT_EQ(a.size(), 2000u);
  EXPECT_EQ(a[0], 9001.0);
  EXPECT_EQ(a[999], 10000.0);
  EXPECT_EQ(a[1000], 0.0);
  EXPECT_EQ(a[1999], 0.0);
  // 69950 falls in the part of the gap that was cut out, so its 50 zeros are not read from the
  // trace but filled in.
  auto b = _tramo_denso(t.env, t.islas, 69950, 100);
  ASSERT_EQ(b.size(), 100u);
  EXPECT_EQ(b[49], 0.0);
  EXPECT_EQ(b[50], 1001.0);
  EXPECT_EQ(b[99], 1050.0);
  // Positions before the start read as zero, while a window past the end is cut short, or empty if
  // it starts there.
  auto c = _tramo_denso(t.env, t.islas, -5, 10);
  EXPECT_EQ(c, (std::vector<double>{0, 0, 0, 0, 0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(_tramo_denso(t.env, t.islas, 70102, 3).empty());
  EXPECT_TRUE(_tramo_denso(t.env, t.islas, 5, 0).empty());
  // The same slices taken from the uncut trace must agree. The last window runs over the end and
  // gives 102 values instead of 500.
  for (auto [i0, n] : {std::pair{9000, 2000}, {69950, 100}, {0, 70102}, {70000, 500}}) {
    auto s = _tramo_denso(t.env, t.islas, i0, n);
    const auto fin = std::min<std::size_t>(denso.size(), static_cast<std::size_t>(i0 + n));
    EXPECT_EQ(s, std::vector<double>(denso.begin() + i0, denso.begin() + static_cast<std::ptrdiff_t>(fin))) << i0;
  }
}

TEST(Trazo, HuecoJustoEnElLimite) {
  // At 50 frames per second the limit is 30000 samples: 30000 stays whole, 30001 is cut to 30000.
  for (auto [hueco, islas] : {std::pair{30000, Islas{{0, 0}}}, {30001, Islas{{0, 0}, {30100, 30101}}}}) {
    std::vector<Parte> p{{0.0, rampa(99, 1.0)}, {0.0, rampa(100, 1.0)}};  // overlap: the longest end counts
    // Both clips start at 0 with 99 and 100 samples, so the gap is counted from 100. With 30001
    // the clip's dense start is 30101 and its compact start 30100; the total length is the same in
    // both cases.
    p.push_back({(100.0 + hueco) / 50.0, rampa(10, 1.0)});
    const TrazoDia t = montar_dia(p, 50);
    EXPECT_EQ(t.islas, islas) << hueco;
    EXPECT_EQ(t.env.size(), 100u + 30000u + 10u + 2u);
  }
}

TEST(Trazo, ClipsSolapadosPorMaximoYVaciosIgnorados) {
  // At 4 frames per second the second clip starts at index 1. The overlap keeps the larger value:
  // max(5, 3) = 5, then max(-2, 1) = 1, then 7 alone, then the two closing zeros. The empty clip
  // at 3.0 does not pull the start back from 10.0.
  std::vector<Parte> p{{10.0, {1.0, 5.0, -2.0}}, {10.25, {3.0, 1.0, 7.0}}, {3.0, {}}};
  const TrazoDia t = montar_dia(p, 4);
  EXPECT_EQ(t.t0, 10.0);
  EXPECT_EQ(t.env, (std::vector<double>{1.0, 5.0, 1.0, 7.0, 0.0, 0.0}));
  // With no samples at all the trace is empty, yet it still has the one island {0, 0}.
  const TrazoDia nada = montar_dia(std::vector<Parte>{{5.0, {}}}, 50);
  EXPECT_TRUE(nada.env.empty());
  EXPECT_EQ(nada.t0, 0.0);
  EXPECT_EQ(nada.islas, (Islas{{0, 0}}));
}

// Compares the compact lookup with the uncut trace over 200 layouts. The seed is fixed, so a
// failing case repeats.
TEST(Trazo, TramoDensoIgualAlTrazoDensoEnDisposicionesAlAzar) {
  std::mt19937 g(7);
  for (int caso = 0; caso < 200; ++caso) {
    std::uniform_int_distribution<int> n_clips(1, 6), largo(1, 40), hueco_d(1, 30);
    std::uniform_real_distribution<double> inicio(0.0, 200.0);
    const double hueco_max = hueco_d(g) / 10.0;  // 0.1 … 3 s at 10 frames per second
    std::vector<Parte> p;
    for (int k = n_clips(g); k > 0; --k) {
      std::vector<double> e(static_cast<std::size_t>(largo(g)));
      for (double& v : e) v = std::uniform_real_distribution<double>(-0.2, 1.0)(g);
      // Starts near 1.0e9 are as large as real epoch seconds, so rounding of big times is tested
      // too.
      p.push_back({1.0e9 + inicio(g), std::move(e)});
    }
    const TrazoDia t = montar_dia(p, 10, hueco_max);
    const auto [denso, t0] = montar_evento(p, 10);
    ASSERT_EQ(t.t0, t0);
    const Isla& u = t.islas.back();
    // The last island's dense start minus its compact start is the total amount cut, and adding
    // the compact length must give the dense length.
    ASSERT_EQ(u[1] + static_cast<std::int64_t>(t.env.size()) - u[0], static_cast<std::int64_t>(denso.size()));
    for (int r = 0; r < 20; ++r) {
      // Starts up to five past the end are drawn, to include windows that must come back empty.
      const auto i0 = std::uniform_int_distribution<std::int64_t>(0, static_cast<std::int64_t>(denso.size()) + 5)(g);
      const auto n = std::uniform_int_distribution<std::int64_t>(0, 60)(g);
      const auto fin = std::min<std::int64_t>(static_cast<std::int64_t>(denso.size()), i0 + n);
      const std::vector<double> esperado =
          i0 >= fin ? std::vector<double>{} : std::vector<double>(denso.begin() + i0, denso.begin() + fin);
      ASSERT_EQ(_tramo_denso(t.env, t.islas, i0, n), esperado) << "caso " << caso << " i0 " << i0 << " n " << n;
    }
  }
}

TEST(Trazo, LimiteDeTamano) {
  // sr 1 and no gap cut: the trace is the span of two one-frame clips plus two samples.
  const double inf = std::numeric_limits<double>::infinity();
  {
    Avisos av;
    // 13107197 + 1 + 2 = 13107200 samples of 8 bytes are exactly 100 MiB, the largest trace
    // allowed. The next one has a single sample more and is refused with a message and an empty
    // trace.
    const TrazoDia t = montar_dia(std::vector<Parte>{{0.0, {1.0}}, {13107197.0, {1.0}}}, 1, inf);
    EXPECT_EQ(t.env.size(), 13107200u);
    EXPECT_TRUE(av.lineas.empty());
  }
  Avisos av;
  const TrazoDia t = montar_dia(std::vector<Parte>{{0.0, {1.0}}, {13107198.0, {1.0}}}, 1, inf);
  EXPECT_TRUE(t.env.empty());
  EXPECT_EQ(t.islas, (Islas{{0, 0}}));
  ASSERT_EQ(av.lineas.size(), 1u);
  EXPECT_EQ(av.lineas[0],
            "el trazo del día ocuparía 100 MB: no se arma, los micrófonos se ubican con las otras pistas");
  // 235 days between two cameras: the islands keep it small.
  const TrazoDia lejos = montar_dia(std::vector<Parte>{{0.0, {1.0}}, {235.0 * 86400.0, {1.0}}}, 50);
  EXPECT_EQ(lejos.env.size(), 1u + 30000u + 1u + 2u);
}

// The envelope has one root mean square per full block of 320 samples. Fewer than 320 give no
// envelope, and 639 give one value, with the incomplete tail dropped.
TEST(Trazo, Envolvente) {
  EXPECT_FALSE(_envolvente(std::vector<float>(319, 1.0f)));
  EXPECT_EQ(_envolvente(std::vector<float>(320, 0.5f))->size(), 1u);
  std::vector<float> x(639, 0.0f);
  x[0] = 1.0f;
  x[400] = 9.0f;  // in the dropped tail
  const auto e = _envolvente(x);
  ASSERT_EQ(e->size(), 1u);
  EXPECT_NEAR((*e)[0], std::sqrt(1.0 / 320.0), 1e-12);
  // The mean of alternating -0.5 and 0.5 is 0 but the root mean square is 0.5, so this tells the
  // two apart. 32000 / 320 gives 100 values.
  std::vector<float> alterna(32000);
  for (std::size_t i = 0; i < alterna.size(); ++i) alterna[i] = i % 2 ? 0.5f : -0.5f;
  const auto c = _envolvente(alterna);
  ASSERT_EQ(c->size(), 100u);
  for (double v : *c) EXPECT_NEAR(v, 0.5, 1e-12);
}

// ---- the cache

int python(const std::string& codigo) {
  const fs::path guion = ::prueba::carpeta("trazo_test") / "guion.py";
  // The stream is a temporary, so the script is flushed and closed before Python runs it. A failed
  // assert in the script makes the returned status non-zero.
  std::ofstream(guion) << codigo;
  const int rc = std::system(("/usr/bin/python3 " + guion.string()).c_str());
  fs::remove(guion);
  return rc;
}

// A fake decoder: each clip "c<k>" is k seconds of a tone whose level is k / 10.
struct Decodificador {
  std::atomic<int> llamadas = 0;  // called from several threads
  bool falla = false;
  // Tests pass it through std::ref, so the count and the failure switch are those of the test's
  // own object and not of a copy.
  std::optional<Muestras> operator()(const std::string& ruta, int fs) {
    ++llamadas;
    if (falla) return std::nullopt;
    // The number starts after the first 'c' of the path, so no folder name before it may contain
    // that letter; parsing stops at the first non-digit, as in "c2.mp4".
    const int k = std::stoi(ruta.substr(ruta.find('c') + 1));
    Muestras m(static_cast<std::size_t>(k * fs));
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<float>(k / 10.0 * std::sin(0.05 * i));
    return m;
  }
};

// Just c2 and c3 can be placed: the others are a photo, a start time of 0 and a missing start
// time. The later clip is listed first, so the trace has to find the earliest start by itself.
Json footage() {
  return Json{{"/m/c2.mp4", {{"type", "video"}, {"recording_start_time", 5000.0}}},
              {"/m/c3.mp4", {{"type", "video"}, {"recording_start_time", 1000.0}}},
              {"/m/c4.mp4", {{"type", "photo"}, {"recording_start_time", 1500.0}}},
              {"/m/c5.mp4", {{"type", "video"}, {"recording_start_time", 0}}},
              {"/m/c6.mp4", {{"type", "video"}}}};
}

TEST(TrazoCache, ArmaGuardaYReusa) {
  prueba::Carpeta d;
  const fs::path cache = d / "velandra" / ARCHIVO_TRAZO;  // its folder does not exist yet
  Decodificador dec;
  Avisos av;
  const TrazoDia t = envolvente_del_evento(footage(), SR_HUELLA, cache, std::ref(dec));
  EXPECT_EQ(dec.llamadas, 2);
  EXPECT_EQ(av.lineas.front(), "armando el trazo del día con 2 clips…");
  EXPECT_EQ(t.t0, 1000.0);
  // c3 takes 3 s * 50 = 150 frames, then 30000 of shortened gap, so c2 begins at 30150. Its dense
  // start is (5000 - 1000) * 50 = 200000.
  EXPECT_EQ(t.islas, (Islas{{0, 0}, {30150, 200000}}));
  ASSERT_TRUE(fs::exists(cache));
  // The temporary name used while writing must be gone once the file is in place.
  EXPECT_FALSE(fs::exists(d / "velandra" / ("." + std::string(ARCHIVO_TRAZO) + ".tmp")));

  // Debian's numpy reads it member for member.
  std::ostringstream py;
  // The script checks names, types, shapes and some levels: the root mean square of a tone is its
  // peak over the square root of 2, so about 0.212 for c3 and 0.141 for c2.
  py << "import numpy as np, sys\n"
     << "z = np.load('" << cache.string() << "', allow_pickle=False)\n"
     << "assert list(z.files) == ['env', 't0', 'islas'], z.files\n"
     << "env, t0, islas = z['env'], z['t0'], z['islas']\n"
     << "assert env.dtype == np.float64 and env.shape == (" << t.env.size() << ",), (env.dtype, env.shape)\n"
     << "assert t0.dtype == np.float64 and t0.shape == () and float(t0) == 1000.0\n"
     << "assert islas.dtype == np.int64 and islas.tolist() == [[0, 0], [30150, 200000]]\n"
     << "assert abs(env[0] - 0.3 / np.sqrt(2)) < 5e-3 and env[149] > 0.1 and env[150] == 0, env[145:155]\n"
     << "assert abs(env[30150] - 0.2 / np.sqrt(2)) < 5e-3\n";
  EXPECT_EQ(python(py.str()), 0);

  // Reused whatever the footage says now: nothing decoded, nothing printed.
  av.lineas.clear();
  // The empty footage would give an empty trace if anything were rebuilt, so equal contents prove
  // that the file was read.
  const TrazoDia otra = envolvente_del_evento(Json::object(), SR_HUELLA, cache, std::ref(dec));
  EXPECT_EQ(dec.llamadas, 2);
  EXPECT_TRUE(av.lineas.empty());
  EXPECT_EQ(otra.env, t.env);
  EXPECT_EQ(otra.t0, t.t0);
  EXPECT_EQ(otra.islas, t.islas);
}

TEST(TrazoCache, SinCacheNoEscribeNada) {
  prueba::Carpeta d;
  Decodificador dec;
  Avisos av;
  // No path and an empty path mean the same: build the trace and keep it in memory.
  for (const std::optional<fs::path>& c : {std::optional<fs::path>{}, std::optional<fs::path>{fs::path{}}}) {
    const TrazoDia t = envolvente_del_evento(footage(), SR_HUELLA, c, std::ref(dec));
    EXPECT_FALSE(t.env.empty());
  }
  EXPECT_TRUE(fs::is_empty(d.ruta()));
}

TEST(TrazoCache, TrazoVacioNoSeGuarda) {
  prueba::Carpeta d;
  const fs::path cache = d / ARCHIVO_TRAZO;
  Decodificador dec;
  dec.falla = true;
  Avisos av;
  const TrazoDia t = envolvente_del_evento(footage(), SR_HUELLA, cache, std::ref(dec));
  EXPECT_TRUE(t.env.empty());
  // A stored trace is reused without looking at the footage, so saving an empty one would hide the
  // clips from later runs.
  EXPECT_FALSE(fs::exists(cache));
  // The next run with working decodes builds the trace.
  dec.falla = false;
  EXPECT_FALSE(envolvente_del_evento(footage(), SR_HUELLA, cache, std::ref(dec)).env.empty());
  EXPECT_TRUE(fs::exists(cache));
}

TEST(TrazoCache, LeeElTrazoDensoAntiguoDeNumpy) {
  prueba::Carpeta d;
  std::ostringstream py;
  py << "import numpy as np\n"
     << "np.savez('" << (d / ARCHIVO_TRAZO_DENSO).string()
     << "', env=np.array([0.0, 0.5, 0.25]), t0=np.float64(1234.5))\n";
  ASSERT_EQ(python(py.str()), 0);
  Decodificador dec;
  Avisos av;
  // The older file has no islands and sits under another name beside the new one. It is read as a
  // single uncut island, without decoding, and is neither converted nor removed.
  const TrazoDia t = envolvente_del_evento(footage(), SR_HUELLA, d / ARCHIVO_TRAZO, std::ref(dec));
  EXPECT_EQ(t.env, (std::vector<double>{0.0, 0.5, 0.25}));
  EXPECT_EQ(t.t0, 1234.5);
  EXPECT_EQ(t.islas, (Islas{{0, 0}}));
  EXPECT_EQ(dec.llamadas, 0);
  EXPECT_FALSE(fs::exists(d / ARCHIVO_TRAZO));
  EXPECT_TRUE(fs::exists(d / ARCHIVO_TRAZO_DENSO));
}

TEST(TrazoCache, ArchivoIlegibleSeNombraSeBorraYSeRearma) {
  prueba::Carpeta d;
  const fs::path cache = d / ARCHIVO_TRAZO;
  const std::string f = cache.string();
  // Each case names the way the file is broken, the Python that writes it with F as the path, and
  // the error name expected in the warning. "islas imposibles" starts an island at 9 in a trace of
  // 3 samples. "cabecera absurda" declares 99999999999999 numbers over 16 bytes of data, so the
  // size must be checked before memory is taken.
  const struct {
    const char* caso;
    std::string python;  // writes the file
    const char* clase;
  } casos[] = {
      {"cero bytes", "open(F, 'wb').close()", "EOFError"},
      {"no es zip", "open(F, 'wb').write(b'esto no es un archivo npz')", "ValueError"},
      {"zip dañado", "np.savez(F, env=np.zeros(100), t0=np.float64(1)); b = open(F, 'rb').read(); "
                     "open(F, 'wb').write(b[:len(b) // 2])", "BadZipFile"},
      {"zip con la entrada alterada", "np.savez(F, env=np.zeros(100), t0=np.float64(1)); b = bytearray(open(F, 'rb').read()); "
                                      "b[200] ^= 0xFF; open(F, 'wb').write(bytes(b))", "BadZipFile"},
      {"sin t0", "np.savez(F, env=np.zeros(3))", "KeyError"},
      {"un .npy suelto", "np.save(open(F, 'wb'), np.zeros(3))", "ValueError"},
      {"arreglo de objetos", "np.savez(F, env=np.array([{}, 1], dtype=object), t0=np.float64(1))", "ValueError"},
      {"enteros de 32 bits", "np.savez(F, env=np.zeros(3, dtype=np.int32), t0=np.float64(1))", "ValueError"},
      {"orden Fortran", "np.savez(F, env=np.zeros(3), t0=np.float64(1), islas=np.asfortranarray(np.zeros((2, 2), dtype=np.int64)))", "ValueError"},
      {"islas imposibles", "np.savez(F, env=np.zeros(3), t0=np.float64(1), islas=np.array([[0, 0], [9, 20]]))", "ValueError"},
      {"cabecera absurda",
       "import zipfile; h = b\"{'descr': '<f8', 'fortran_order': False, 'shape': (99999999999999,), }\"; "
       "h += b' ' * (63 - (len(h) + 10) % 64) + b'\\n'; "
       "z = zipfile.ZipFile(F, 'w'); z.writestr('env.npy', b'\\x93NUMPY\\x01\\x00' + len(h).to_bytes(2, 'little') + h + b'\\0' * 16); "
       "z.writestr('t0.npy', b''); z.close()", "ValueError"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // The previous case ends with a good rebuilt file, which must not be there when the next one
    // is written.
    fs::remove(cache);
    ASSERT_EQ(python("import numpy as np\nF = '" + f + "'\n" + c.python + "\n"), 0);
    Decodificador dec;
    Avisos av;
    const TrazoDia t = envolvente_del_evento(footage(), SR_HUELLA, cache, std::ref(dec));
    ASSERT_FALSE(av.lineas.empty());
    EXPECT_EQ(av.lineas[0], std::string("el trazo del día guardado no se puede leer (") + c.clase + "): lo rearmo");
    EXPECT_EQ(dec.llamadas, 2);  // rebuilt
    EXPECT_EQ(t.t0, 1000.0);
    // Reading it directly shows that the broken file was replaced, not just worked around for this
    // run.
    const TrazoDia guardado = leer_trazo(cache);  // written again, and readable
    EXPECT_EQ(guardado.env, t.env);
  }
}

TEST(TrazoCache, EscrituraFallidaAvisaYNoDejaRestos) {
  prueba::Carpeta d;
  const fs::path cache = d / ARCHIVO_TRAZO;
  // The temporary's name is held by a folder: the write fails with an operating-system error.
  fs::create_directory(d / ("." + std::string(ARCHIVO_TRAZO) + ".tmp"));
  Decodificador dec;
  Avisos av;
  const TrazoDia t = envolvente_del_evento(footage(), SR_HUELLA, cache, std::ref(dec));
  EXPECT_FALSE(t.env.empty());
  ASSERT_EQ(av.lineas.size(), 2u);
  // The first line announces the build, so the warning is the second. The trace is returned all
  // the same: failing to save costs a later rebuild, not this result.
  EXPECT_EQ(av.lineas[1].rfind("no se pudo guardar el trazo del día ([Errno ", 0), 0u) << av.lineas[1];
  EXPECT_NE(av.lineas[1].find("): sigo sin guardarlo"), std::string::npos);
  // The folder that blocked the temporary name is gone too, so a leftover there cannot stop later
  // runs from saving.
  EXPECT_TRUE(fs::is_empty(d.ruta()));
  if (::geteuid() != 0) {  // root writes anywhere
    // Without write permission no temporary can be created at all, a failure at an earlier step
    // than the one above. The permission is given back before the folder is checked.
    fs::permissions(d.ruta(), fs::perms::owner_read | fs::perms::owner_exec);
    av.lineas.clear();
    envolvente_del_evento(footage(), SR_HUELLA, cache, std::ref(dec));
    fs::permissions(d.ruta(), fs::perms::owner_all);
    EXPECT_TRUE(av.alguna("Permission denied"));
    EXPECT_TRUE(fs::is_empty(d.ruta()));
  }
}

// The clips are decoded side by side: the trace is the one made clip after clip.
TEST(TrazoCache, ClipsALaParComoEnFila) {
  Json f = Json::object();
  for (int k = 1; k <= 12; ++k)
    f["/m/c" + std::to_string(k) + ".mp4"] = {{"type", "video"}, {"recording_start_time", 1000.0 + 7.5 * k * k}};
  std::vector<TrazoDia> t;
  for (const char* hilos : {"1", "6"}) {
    const prueba::Entorno e("RUVO_WORKERS", hilos);
    Decodificador dec;
    t.push_back(envolvente_del_evento(f, SR_HUELLA, std::nullopt, std::ref(dec)));
    EXPECT_EQ(dec.llamadas, 12);
  }
  ASSERT_FALSE(t[0].env.empty());
  EXPECT_EQ(t[1].t0, t[0].t0);
  // Exact equality of doubles: the order in which threads finish must not affect the sum of the
  // parts.
  EXPECT_EQ(t[1].env, t[0].env);
  EXPECT_EQ(t[1].islas, t[0].islas);
}

TEST(TrazoCache, ProgresoCada150Clips) {
  Json f = Json::object();
  for (int i = 0; i < 301; ++i)
    f["/m/c1_" + std::to_string(i)] = {{"type", "video"}, {"recording_start_time", 1000.0 + i}};
  std::atomic<int> llamadas = 0;  // the clips are decoded side by side
  Avisos av;
  // 640 samples make two envelope frames, enough for a clip to count while keeping 301 decodes
  // cheap.
  envolvente_del_evento(f, SR_HUELLA, std::nullopt, [&](const std::string&, int) -> std::optional<Muestras> {
    ++llamadas;
    return Muestras(640, 0.1f);
  });
  EXPECT_EQ(llamadas, 301);
  // A line appears at each full 150 clips and none for the last odd one. The lines must come in
  // order although the decoding is spread over threads.
  EXPECT_EQ(av.lineas, (std::vector<std::string>{"armando el trazo del día con 301 clips…", "  150/301", "  300/301"}));
}

}  // namespace
}  // namespace velandra
