#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <fstream>
#include <iterator>
#include <numbers>

#include "herramientas/registro.h"
#include "media/generador.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "herramientas/sha1.h"
#include "velandra/copias.h"
#include "velandra/por_clip.h"
#include "velandra/registro.h"

namespace velandra {
namespace {

using herramientas::Json;
constexpr int SR = 48000;

std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Samples of a 24-bit mono WAV written by the copy.
std::vector<double> leer24(const fs::path& p) {
  const std::string s = bytes(p);
  std::vector<double> r((s.size() - 44) / 3);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + 44 + 3 * i);
    std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
    if (v & 0x800000) v -= 0x1000000;
    r[i] = v / 8388608.0;
  }
  return r;
}

// The camera-clock sound: tones between 8 and 12 kHz, and one low one.
double fuente(double t) {
  const double w = 2 * std::numbers::pi;
  return 0.25 * std::sin(w * 9000.0 * t) + 0.2 * std::sin(w * 11300.0 * t + 0.4) + 0.2 * std::sin(w * 440.0 * t);
}

struct Salto {
  long long j, n;  // recorder sample, samples lost (> 0) or repeated (< 0)
};

// A recorder that runs `ppm` fast and lost or repeated audio at `saltos`, written as 24-bit PCM.
fs::path grabadora(const fs::path& p, double segundos, double ppm, const std::vector<Salto>& saltos) {
  const double k = 1.0 + ppm * 1e-6;
  std::vector<double> x(static_cast<std::size_t>(segundos * SR));
  for (std::size_t n = 0; n < x.size(); ++n) {
    long long corrido = 0;
    for (const auto& s : saltos)
      if (static_cast<long long>(n) >= s.j) corrido += s.n;
    x[n] = fuente(static_cast<double>(static_cast<long long>(n) + corrido) / (SR * k));
  }
  const std::string datos = _pcm24(std::span<const double>(x));
  std::ofstream(p, std::ios::binary) << cabecera_wav(SR, 3, static_cast<std::uint32_t>(datos.size())) << datos;
  return p;
}

// Residual of `copia` against the camera-clock sound over seconds [a, b) of the copy, in dB.
double residuo_db(const std::vector<double>& copia, double a, double b) {
  double e = 0, s = 0;
  for (auto m = static_cast<std::size_t>(a * SR); m < static_cast<std::size_t>(b * SR) && m < copia.size(); ++m) {
    const double v = fuente(static_cast<double>(m) / SR);
    e += (copia[m] - v) * (copia[m] - v);
    s += v * v;
  }
  return 10 * std::log10(e / s);
}

const EspacioLibre kSobra = [](const fs::path&) { return std::uintmax_t{1} << 50; };

// No child of the copy is left: every one was reaped.
bool sin_hijos() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

class CopiaCorregida : public ::testing::Test {
 protected:
  void SetUp() override {
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("velandra", [this](Nivel n, const std::string& l) {
          if (n == Nivel::debug) debug_.push_back(l);
        }));
    fijar_salida_avisos([this](const std::string& l) { avisos_.push_back(l); });
  }
  void TearDown() override {
    herramientas::fijar_registro_del_proceso({});
    fijar_salida_avisos({});
  }
  prueba::Carpeta c_;
  std::vector<std::string> debug_, avisos_;
};

TEST_F(CopiaCorregida, SigueElRelojDeLaCamaraConPerdidaYRepeticion) {
  const double ppm = 60.0, seg = 20.0;
  const Salto perdida{6 * SR, SR / 2}, repeticion{13 * SR, -3 * SR / 10};
  const fs::path origen = grabadora(c_ / "ZOOM0001.wav", seg, ppm, {perdida, repeticion});
  const Json saltos = Json::parse("[[13.0, -0.3], [6.0, 0.5]]");  // any order
  const fs::path destino = c_ / "velandra/ZOOM0001_corregido.wav";
  const auto r = preparar_audio_corregido(origen, destino, ppm, seg, saltos, kSobra);
  ASSERT_EQ(r, destino) << (debug_.empty() ? "" : debug_.back());
  EXPECT_FALSE(fs::exists(temporal_de(destino)));
  EXPECT_EQ(_formato_audio(destino), (FormatoAudio{SR, 1, "pcm_s24le"}));

  const auto copia = leer24(destino);
  const double k = 1.0 + ppm * 1e-6;
  const double previsto = (seg * SR + perdida.n + repeticion.n) / k;
  EXPECT_NEAR(static_cast<double>(copia.size()), previsto, 1.0);

  // Copy seconds of the two dropouts; the copy must follow the camera sound on every side.
  const double t1 = 6.0 / k, t2 = (13.0 + 0.5) / k;
  struct Tramo {
    const char* nombre;
    double a, b;
  };
  const Tramo tramos[] = {{"inicio", 0.05, 2.0},
                          {"antes de la perdida", t1 - 1.0, t1 - 0.05},
                          {"despues de la perdida", t1 + 0.5 / k + 0.05, t1 + 1.5},
                          {"antes de la repeticion", t2 - 1.0, t2 - 0.05},
                          {"despues de la repeticion", t2 + 0.05, t2 + 1.0},
                          {"final", copia.size() / double(SR) - 2.0, copia.size() / double(SR) - 0.05}};
  for (const auto& t : tramos) EXPECT_LT(residuo_db(copia, t.a, t.b), -60.0) << t.nombre;
  // The lost stretch is silence.
  double hueco = 0;
  for (auto m = static_cast<std::size_t>((t1 + 0.05) * SR); m < static_cast<std::size_t>((t1 + 0.45) * SR); ++m)
    hueco = std::max(hueco, std::abs(copia[m]));
  EXPECT_LT(hueco, 1e-3);
}

TEST_F(CopiaCorregida, CuandoElArchivoSuenaSinCopia) {
  medios_prueba::Grabacion g;
  g.duracion = 2.0;
  const fs::path mono = medios_prueba::wav(g);
  fs::copy_file(mono, c_ / "MAYUS.WAV");
  fs::copy_file(mono, c_ / "otro.bwf");
  g.canales = 2;
  const fs::path estereo = medios_prueba::wav(g);
  const fs::path adpcm = medios_prueba::por_ffmpeg({"-i", mono.string(), "-c:a", "adpcm_ms"}, "wav");
  struct Caso {
    const char* nombre;
    fs::path origen;
    double ppm, dur;
    Json saltos;
    bool suena_el_archivo;
  };
  const Caso casos[] = {
      {"2 ppm en 1000 s", mono, 2.0, 1000.0, nullptr, true},
      {"-2 ppm en 1000 s", mono, -2.0, 1000.0, Json::array(), true},
      {"2.5 ppm", mono, 2.5, 1000.0, nullptr, false},
      {"sin largo", mono, 500.0, 0.0, nullptr, true},
      {".WAV", c_ / "MAYUS.WAV", 0.0, 2.0, nullptr, true},
      {".bwf", c_ / "otro.bwf", 0.0, 2.0, nullptr, false},
      {"estereo", estereo, 0.0, 2.0, nullptr, false},
      {"no PCM", adpcm, 0.0, 2.0, nullptr, false},
      {"un salto", mono, 0.0, 2.0, Json::parse("[[1.0, 0.1]]"), false},
  };
  for (const auto& caso : casos) {
    const fs::path carpeta = c_ / "out" / caso.nombre;
    const fs::path destino = carpeta / "x_corregido.wav";
    const auto r = preparar_audio_corregido(caso.origen, destino, caso.ppm, caso.dur, caso.saltos, kSobra);
    if (caso.suena_el_archivo) {
      EXPECT_EQ(r, caso.origen) << caso.nombre;
      EXPECT_FALSE(fs::exists(carpeta)) << caso.nombre;
    } else {
      EXPECT_NE(r, caso.origen) << caso.nombre;
    }
  }
  // A stereo file gets a mono copy of its mix; a compressed one is not held to the length.
  EXPECT_EQ(preparar_audio_corregido(estereo, c_ / "e.wav", 0.0, 2.0, nullptr, kSobra), c_ / "e.wav");
  EXPECT_EQ(_formato_audio(c_ / "e.wav"), (FormatoAudio{48000, 1, "pcm_s24le"}));
  EXPECT_EQ(preparar_audio_corregido(adpcm, c_ / "a.wav", 0.0, 100.0, nullptr, kSobra), c_ / "a.wav");
}

TEST_F(CopiaCorregida, EspacioJusto) {
  medios_prueba::Grabacion g;
  const fs::path origen = medios_prueba::wav(g);
  const std::uintmax_t hora = 728115200;  // 3600 s × 48000 × 3 + 200 MiB
  std::uintmax_t libre = hora;
  const EspacioLibre lector = [&](const fs::path&) { return libre; };
  const Json saltos = Json::parse("[[1.0, 0.1]]");
  // Enough: the copy goes on (and is then too short for its stated length).
  EXPECT_EQ(preparar_audio_corregido(origen, c_ / "a_corregido.wav", 0.0, 3600.0, saltos, lector), std::nullopt);
  EXPECT_TRUE(avisos_.empty());
  libre = hora - 1;
  try {
    preparar_audio_corregido(origen, c_ / "a_corregido.wav", 0.0, 3600.0, saltos, lector);
    ADD_FAILURE() << "sin SinEspacioCopia";
  } catch (const SinEspacioCopia& e) {
    EXPECT_EQ(std::string(e.what()), origen.string());
  }
  ASSERT_EQ(avisos_.size(), 1u);
  EXPECT_EQ(avisos_[0], "[audio]   " + origen.filename().string() +
                            ": no hay espacio para la copia al ritmo de la cámara, sigo sin ella");
  EXPECT_TRUE(fs::is_empty(c_.ruta()));
}

TEST_F(CopiaCorregida, FallosNoDejanNadaYGuardanLaCopiaAnterior) {
  medios_prueba::Grabacion g;
  g.duracion = 3.0;
  const fs::path origen = medios_prueba::wav(g);
  const fs::path destino = c_ / "a_corregido.wav";
  c_.escribir("a_corregido.wav", "copia anterior");
  struct Caso {
    const char* nombre;
    double dur;
    Json saltos;
    bool con_linea;
  };
  const Caso casos[] = {
      {"salto que no es un par", 3.0, Json::parse("[[1.0]]"), true},
      {"copia corta", 100.0, Json::parse("[[1.0, 0.1]]"), false},
  };
  for (const auto& caso : casos) {
    debug_.clear();
    EXPECT_EQ(preparar_audio_corregido(origen, destino, 30.0, caso.dur, caso.saltos, kSobra), std::nullopt)
        << caso.nombre;
    EXPECT_EQ(bytes(destino), "copia anterior") << caso.nombre;
    EXPECT_FALSE(fs::exists(temporal_de(destino))) << caso.nombre;
    EXPECT_EQ(debug_.size(), caso.con_linea ? 1u : 0u) << caso.nombre;
    if (caso.con_linea) {
      EXPECT_EQ(debug_[0].rfind("copia corregida " + origen.string() + ": ", 0), 0u);
    }
  }
  EXPECT_EQ(preparar_audio_corregido(c_ / "no_hay.wav", destino, 30.0, 3.0, nullptr, kSobra), std::nullopt);
}

TEST_F(CopiaCorregida, UnaPausaPasaSinDejarTemporalNiHijo) {
  medios_prueba::Grabacion g;
  g.duracion = 3.0;
  const fs::path origen = medios_prueba::wav(g);
  const fs::path destino = c_ / "a_corregido.wav";
  plataforma::registrar_interrupcion(SIGTERM);
  EXPECT_THROW(preparar_audio_corregido(origen, destino, 30.0, 3.0, Json::parse("[[1.0, 0.1]]"), kSobra),
               plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  EXPECT_FALSE(fs::exists(temporal_de(destino)));
  EXPECT_FALSE(fs::exists(destino));
  EXPECT_TRUE(sin_hijos());
}

// A mono 16-bit WAV of the camera sound, its recorder `ppm` fast.
fs::path grabadora16(const fs::path& p, double segundos, double ppm) {
  const double k = 1.0 + ppm * 1e-6;
  std::string datos(2 * static_cast<std::size_t>(segundos * SR), '\0');
  for (std::size_t m = 0; m < datos.size() / 2; ++m) {
    const auto q = static_cast<std::int16_t>(fuente(static_cast<double>(m) / (SR * k)) * 32767.0);
    datos[2 * m] = static_cast<char>(q & 0xff);
    datos[2 * m + 1] = static_cast<char>((q >> 8) & 0xff);
  }
  std::ofstream(p, std::ios::binary) << cabecera_wav(SR, 2, static_cast<std::uint32_t>(datos.size())) << datos;
  return p;
}

// `wav` with a second `fmt ` chunk after its first, at `sr` Hz and `bits` bits a sample.
std::string con_segundo_fmt(std::string wav, std::uint32_t sr, std::uint16_t bits) {
  std::string fmt = wav.substr(12, 24);
  const std::uint32_t alineo = bits / 8;
  auto poner = [&](std::size_t i, std::uint32_t v, int n) {
    for (int b = 0; b < n; ++b) fmt[i + b] = static_cast<char>((v >> (8 * b)) & 0xff);
  };
  poner(12, sr, 4);
  poner(16, sr * alineo, 4);
  poner(20, alineo, 2);
  poner(22, bits, 2);
  wav.insert(36, fmt);
  const auto riff = static_cast<std::uint32_t>(wav.size() - 8);
  for (int b = 0; b < 4; ++b) wav[4 + b] = static_cast<char>((riff >> (8 * b)) & 0xff);
  return wav;
}

// The copy of a WAV starts on the header while the probe runs, its first blocks read from the file
// while the decoder starts. The decoder reads the first `fmt ` chunk of a file, the header reader
// the last one: with two that differ, what was begun is dropped and the copy follows the probe and
// the decoder, as from the file with the first chunk alone. Two cases: another rate (the probe
// disagrees) and another sample width at the same rate (the decoder's samples disagree with the
// file's as the header reads them; 70 s, so whole blocks come from the file). A header whose rate
// the probe refuses (0 Hz) gives no copy and leaves nothing.
TEST_F(CopiaCorregida, LaCopiaEmpezadaSobreLaCabeceraSigueAlSondeoYAlDecodificador) {
  struct Caso {
    const char* nombre;
    double segundos;
    std::uint32_t sr;
    std::uint16_t bits;
  };
  const Caso casos[] = {{"otra tasa", 4.0, 44100, 16}, {"otro ancho", 70.0, SR, 24}};
  const Json saltos = Json::parse("[[1.0, 0.25]]");
  for (const auto& caso : casos) {
    const fs::path simple = grabadora16(c_ / "simple.wav", caso.segundos, 60.0);
    c_.escribir("doble.wav", con_segundo_fmt(bytes(simple), caso.sr, caso.bits));
    const auto a = preparar_audio_corregido(simple, c_ / "simple_corregido.wav", 60.0, caso.segundos, saltos, kSobra);
    const auto d =
        preparar_audio_corregido(c_ / "doble.wav", c_ / "doble_corregido.wav", 60.0, caso.segundos, saltos, kSobra);
    ASSERT_EQ(a, c_ / "simple_corregido.wav") << caso.nombre;
    ASSERT_EQ(d, c_ / "doble_corregido.wav") << caso.nombre << ": " << (debug_.empty() ? "" : debug_.back());
    EXPECT_EQ(herramientas::sha1_hex(bytes(*d)), herramientas::sha1_hex(bytes(*a))) << caso.nombre;
    EXPECT_FALSE(fs::exists(temporal_de(*d))) << caso.nombre;
    EXPECT_TRUE(debug_.empty()) << caso.nombre;
  }

  std::string cero = bytes(c_ / "simple.wav");
  for (int i = 0; i < 4; ++i) cero[24 + i] = 0;
  c_.escribir("cero.wav", cero);
  const fs::path destino = c_ / "cero_corregido.wav";
  EXPECT_EQ(preparar_audio_corregido(c_ / "cero.wav", destino, 60.0, 70.0, saltos, kSobra), std::nullopt);
  EXPECT_FALSE(fs::exists(destino));
  EXPECT_FALSE(fs::exists(temporal_de(destino)));
  ASSERT_EQ(debug_.size(), 1u);
  EXPECT_EQ(debug_[0].rfind("formato " + (c_ / "cero.wav").string() + ": ", 0), 0u) << debug_[0];
  EXPECT_TRUE(sin_hijos());
}

// A disk that fills while the copy is written (root may mount a small tmpfs).
TEST_F(CopiaCorregida, UnDiscoQueSeLlenaAlEscribir) {
  const fs::path disco = c_ / "disco";
  fs::create_directories(disco);
  if (::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no se puede montar un tmpfs aquí: " << std::strerror(errno);
  struct Desmontar {
    fs::path p;
    ~Desmontar() { ::umount2(p.c_str(), MNT_DETACH); }
  } desmontar{disco};
  medios_prueba::Grabacion g;
  g.duracion = 20.0;  // a 2.9 MB copy
  const fs::path origen = medios_prueba::wav(g);
  const fs::path salida = disco / "velandra";
  fs::create_directories(salida);
  const std::string nombre = nombre_copia(origen.string(), Json::array({origen.string()}));
  std::ofstream(salida / nombre) << "copia anterior";
  Json fichas = {{origen.string(),
                  {{"clase", "voz"},
                   {"anclaje", {{"estado", "anclado"}}},
                   {"sincronia", {{"estado", "fino"}, {"deriva_ppm", 30.0}, {"saltos", Json::parse("[[5.0, 0.2]]")}}},
                   {"duracion_s", 20.0},
                   {"audio_corregido", (salida / nombre).string()}}}};
  // The free-space figure is told generously, so the disk fills only while writing.
  const HacerCopia con_sitio = [](const fs::path& o, const fs::path& d, double ppm, double dur, const Json& s) {
    return preparar_audio_corregido(o, d, ppm, dur, s, kSobra);
  };
  preparar_copias(fichas, salida, std::nullopt, nullptr, con_sitio);
  const Json& f = fichas[origen.string()];
  EXPECT_EQ(f["copia_fallo"], "sin_espacio");
  EXPECT_FALSE(f.contains("audio_corregido"));
  ASSERT_EQ(avisos_.size(), 1u);
  EXPECT_NE(avisos_[0].find("no hay espacio para la copia"), std::string::npos);
  EXPECT_EQ(bytes(salida / nombre), "copia anterior");
  EXPECT_FALSE(fs::exists(temporal_de(salida / nombre)));
}

// A stereo 16-bit recorder file: the left channel the camera sound, the right one a quieter copy
// delayed by 7 samples, so the decoder's downmix takes part in the copy.
fs::path grabadora_estereo(const fs::path& p, double segundos, double ppm) {
  const double k = 1.0 + ppm * 1e-6;
  const auto n = static_cast<std::size_t>(segundos * SR);
  std::string datos(4 * n, '\0');
  auto poner = [&](std::size_t i, double v) {
    const auto q = static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 32767.0);
    datos[2 * i] = static_cast<char>(q & 0xff);
    datos[2 * i + 1] = static_cast<char>((q >> 8) & 0xff);
  };
  for (std::size_t m = 0; m < n; ++m) {
    poner(2 * m, fuente(static_cast<double>(m) / (SR * k)));
    poner(2 * m + 1, 0.6 * fuente(static_cast<double>(m + 7) / (SR * k)));
  }
  std::string h = cabecera_wav(SR, 2, static_cast<std::uint32_t>(datos.size()));
  h[22] = 2;                                            // channels
  for (int b = 0; b < 4; ++b) h[28 + b] = static_cast<char>(((SR * 4) >> (8 * b)) & 0xff);  // bytes a second
  h[32] = 4;                                            // block align
  std::ofstream(p, std::ios::binary) << h << datos;
  return p;
}

// The copies' bytes are fixed: each case's SHA-1 was taken from the copy the three-stage
// resampler with 30 s blocks wrote for the same generated file (libsoxr 0.1.3, ffmpeg of this
// system). The inputs are computed here, so any change of the copy's samples shows.
TEST_F(CopiaCorregida, LosBytesDeLaCopiaNoCambian) {
  struct Caso {
    const char* nombre;
    bool estereo;
    double segundos, ppm;
    std::vector<Salto> saltos_reales;
    const char* saltos;
    const char* sha1;
  };
  const Caso casos[] = {
      // Dropouts on both sides of a 30 s block edge, one repeat running across it, one loss.
      {"mono 24 bits, tres saltos", false, 75.0, 60.0, {{20 * SR, SR / 2}, {29 * SR + SR / 2, -SR / 5}, {61 * SR, SR / 4}},
       "[[20.0, 0.5], [29.5, -0.2], [61.0, 0.25]]", "8381563170efc9ae5dd4227ce31de54afa6e4c66"},
      // A repeat at the first sample; the recorder runs slow.
      {"mono 24 bits, repeticion al inicio", false, 33.0, -120.0, {{0, -SR / 10}}, "[[0.0, -0.1]]", "7c5dfa10ef64c28a113a90fa0733321de5e9a460"},
      // Two channels into one by the decoder, no dropouts.
      {"estereo 16 bits", true, 41.0, 35.0, {}, "null", "12ebe8f5d85a36c49efdd0e580a777fc1545b4a8"},
  };
  for (const auto& c : casos) {
    const fs::path origen = c_ / (std::string(c.estereo ? "E" : "M") + std::to_string(&c - casos) + ".wav");
    if (c.estereo)
      grabadora_estereo(origen, c.segundos, c.ppm);
    else
      grabadora(origen, c.segundos, c.ppm, c.saltos_reales);
    const fs::path destino = c_ / "velandra" / (origen.stem().string() + "_corregido.wav");
    const auto r = preparar_audio_corregido(origen, destino, c.ppm, c.segundos, Json::parse(c.saltos), kSobra);
    ASSERT_EQ(r, destino) << c.nombre << ": " << (debug_.empty() ? "" : debug_.back());
    EXPECT_EQ(herramientas::sha1_hex(bytes(destino)), c.sha1) << c.nombre;
  }
}

// The same on the shared generator's recorder files: a stereo 44.1 kHz WAV (a tone: sox's speed
// effect dithers at random, so the file would change from one build of the cache to the next), and
// its AAC encoding (a decoder that is not PCM, frames of its own size). The SHA-1s were taken
// from the copies of the three-stage resampler with 30 s blocks on this system's ffmpeg and sox.
TEST_F(CopiaCorregida, LosBytesDeLaCopiaDeUnaGrabacionGeneradaNoCambian) {
  medios_prueba::Grabacion g;
  g.duracion = 70.0;
  g.tasa = 44100;
  g.canales = 2;
  g.frecuencia = 997.0;
  const fs::path wav = medios_prueba::wav(g);
  const fs::path aac = medios_prueba::por_ffmpeg({"-i", wav.string(), "-c:a", "aac", "-b:a", "128k"}, "m4a");
  struct Caso {
    const char* nombre;
    fs::path origen;
    double ppm;
    const char* saltos;
    const char* sha1;
  };
  const Caso casos[] = {
      // A loss just before the first block edge, a repeat that runs across the second.
      {"wav estereo", wav, 80.0, "[[29.9, 0.35], [59.8, -0.4]]", "b46e32ba805c34a8d262926c24885b5fb5d24bd8"},
      {"aac", aac, -45.0, "[[0.0, 0.02], [44.1, -0.25], [44.5, 0.1]]",
       "1f615fc89195f2858d3524ae09ff036f81e42b93"},
  };
  for (const auto& c : casos) {
    const fs::path destino = c_ / "velandra" / (std::string(c.nombre) + "_corregido.wav");
    const auto r = preparar_audio_corregido(c.origen, destino, c.ppm, g.duracion, Json::parse(c.saltos), kSobra);
    ASSERT_EQ(r, destino) << c.nombre << ": " << (debug_.empty() ? "" : debug_.back());
    EXPECT_EQ(herramientas::sha1_hex(bytes(destino)), c.sha1) << c.nombre;
  }
}

TEST(CorregirDeriva, PorInterpolacion) {
  std::vector<float> a(1000);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i);
  const auto r = corregir_deriva(a, 100.0);
  ASSERT_EQ(r.size(), 999u);
  EXPECT_FLOAT_EQ(r[500], static_cast<float>(500 * 1.0001));
  EXPECT_EQ(corregir_deriva(a, 0.0), a);
  EXPECT_TRUE(corregir_deriva({}, 50.0).empty());
}

}  // namespace
}  // namespace velandra
