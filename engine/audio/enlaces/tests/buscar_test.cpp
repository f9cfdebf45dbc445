#include "enlaces/buscar.h"
#include "enlaces/ondas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "media/generador.h"
#include "velandra/clip.h"
#include "velandra/tests/colocar_prueba.h"
#include "velandra/tests/fixturas.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using velandra::Muestras;
namespace vp = velandra::prueba;

// 20 minutes of speech at 16 kHz: the source of every recording here.
fs::path fuente() { return vp::voz(1200.0, 11); }

std::string num(double x) { return herramientas::fijo(x, 3); }

// The recorder: the speech through a small room (two reflections) over pink room noise.
fs::path grabadora() {
  return medios_prueba::por_ffmpeg(
      {"-i", "file:" + fuente().string(), "-f", "lavfi", "-i",
       "anoisesrc=color=pink:amplitude=0.02:sample_rate=16000:duration=1200:seed=3", "-filter_complex",
       "[0:a]aresample=16000,aecho=0.9:0.9:40|75:0.35|0.2,atrim=0:1200[v];[v][1:a]amix=inputs=2:duration=first[o]",
       "-map", "[o]", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le"},
      "wav");
}

// A camera clip: `largo` seconds of the speech from `desde`, over the camera's own hiss.
fs::path clip(double desde, double largo) {
  return medios_prueba::por_ffmpeg(
      {"-ss", num(desde), "-t", num(largo), "-i", "file:" + fuente().string(), "-f", "lavfi", "-i",
       "anoisesrc=color=white:amplitude=0.01:sample_rate=48000:seed=5:duration=" + num(largo), "-filter_complex",
       "[0:a][1:a]amix=inputs=2:duration=first[o]", "-map", "[o]", "-ac", "1", "-ar", "48000", "-c:a", "pcm_s16le"},
      "wav");
}

// A recording that holds speech seconds 743.2 … 758.2 twice, at 100 s and at 815 s, in two blocks.
fs::path con_lazo() {
  return medios_prueba::por_ffmpeg(
      {"-i", "file:" + fuente().string(), "-filter_complex",
       "[0:a]aresample=16000,asplit=6[a][b][c][d][e][f];"
       "[a]atrim=0:100,asetpts=N/SR/TB[p0];[b]atrim=743.2:758.2,asetpts=N/SR/TB[p1];"
       "[c]atrim=200:700,asetpts=N/SR/TB[p2];[d]atrim=1000:1200,asetpts=N/SR/TB[p3];"
       "[e]atrim=743.2:758.2,asetpts=N/SR/TB[p4];[f]atrim=760:860,asetpts=N/SR/TB[p5];"
       "[p0][p1][p2][p3][p4][p5]concat=n=6:v=0:a=1[o]",
       "-map", "[o]", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le"},
      "wav");
}

TEST(Buscar, UnClipDeQuinceSegundosEnUnaGrabacionDeVeinteMinutos) {
  const Json r = enlaces::buscar(clip(743.2, 15.0), grabadora());
  ASSERT_EQ(r.size(), 2u) << r.dump();
  EXPECT_EQ(r.begin().key(), "ok");
  EXPECT_EQ(r["ok"], true);
  EXPECT_NEAR(r["pos_s"].get<double>(), 743.2, 0.001);
  EXPECT_EQ(r["pos_s"].get<double>(), herramientas::redondear(r["pos_s"].get<double>(), 6));
}

TEST(Buscar, ElMismoSonidoEnDosLugaresNoSeColoca) {
  const Json r = enlaces::buscar(clip(743.2, 15.0), con_lazo());
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["motivo"], "varios_lugares");
  ASSERT_TRUE(r["sugerida"].is_number()) << r.dump();
  const double s = r["sugerida"].get<double>();
  EXPECT_TRUE(std::abs(s - 100.0) < 0.002 || std::abs(s - 815.0) < 0.002) << s;
}

// A recording that holds speech seconds 743.2 … 758.2 twice inside one search block, at 100 s
// and at 400 s.
fs::path con_lazo_en_un_bloque() {
  return medios_prueba::por_ffmpeg(
      {"-i", "file:" + fuente().string(), "-filter_complex",
       "[0:a]aresample=16000,asplit=5[a][b][c][d][e];"
       "[a]atrim=0:100,asetpts=N/SR/TB[p0];[b]atrim=743.2:758.2,asetpts=N/SR/TB[p1];"
       "[c]atrim=200:485,asetpts=N/SR/TB[p2];[d]atrim=743.2:758.2,asetpts=N/SR/TB[p3];"
       "[e]atrim=760:860,asetpts=N/SR/TB[p4];"
       "[p0][p1][p2][p3][p4]concat=n=5:v=0:a=1[o]",
       "-map", "[o]", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le"},
      "wav");
}

TEST(Buscar, DosVecesEnUnMismoBloqueNoSeColoca) {
  const fs::path audio = con_lazo_en_un_bloque();
  // Both places come out of the one block, each a place of its own.
  const auto c4 = velandra::pcm(clip(743.2, 15.0), 0.0, std::nullopt, enlaces::SR_BUSQUEDA);
  ASSERT_TRUE(c4);
  const auto l = enlaces::lugares_en_archivo(*c4, audio, enlaces::duracion_audio(audio));
  ASSERT_EQ(l.size(), 2u);
  std::vector<double> en;
  for (const auto& x : l) {
    EXPECT_GE(x.nitidez, velandra::MIN_NITIDEZ);
    EXPECT_LT(x.rival, enlaces::MAX_RIVAL);
    en.push_back(x.pos_s);
  }
  std::sort(en.begin(), en.end());
  EXPECT_NEAR(en[0], 100.0, 0.002);
  EXPECT_NEAR(en[1], 400.0, 0.002);

  const Json r = enlaces::buscar(clip(743.2, 15.0), audio);
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["motivo"], "varios_lugares") << r.dump();
  ASSERT_TRUE(r["sugerida"].is_number()) << r.dump();
  const double s = r["sugerida"].get<double>();
  EXPECT_TRUE(std::abs(s - 100.0) < 0.002 || std::abs(s - 400.0) < 0.002) << s;
}

TEST(Buscar, SinAudio) {
  const Json sin_audio = {{"ok", false}, {"motivo", "sin_audio"}, {"sugerida", nullptr}};
  medios_prueba::Grabacion g;
  g.duracion = 15.0;
  g.tipo = medios_prueba::TipoSonido::silencio;
  int lecturas = 0;
  enlaces::Fuentes espia;
  espia.leer = [&](const fs::path& ruta, double ini, std::optional<double> dur, int fs) {
    ++lecturas;
    return velandra::pcm(ruta, ini, dur, fs);
  };
  // A silent clip: only the clip itself is read.
  EXPECT_EQ(enlaces::buscar(medios_prueba::wav(g), grabadora(), velandra::CUADRO_S, espia), sin_audio);
  EXPECT_EQ(lecturas, 1);
  // A file of duration 0, or one that cannot be probed.
  espia.duracion = [](const fs::path&) { return 0.0; };
  EXPECT_EQ(enlaces::buscar(clip(743.2, 15.0), grabadora(), velandra::CUADRO_S, espia), sin_audio);
  EXPECT_EQ(lecturas, 2);
  EXPECT_EQ(enlaces::buscar(clip(743.2, 15.0), "/no/existe.wav"), sin_audio);
  EXPECT_EQ(enlaces::buscar("/no/existe.mp4", grabadora()), sin_audio);
}

TEST(Buscar, AlMasCuatroCandidatosDelMasNitido) {
  constexpr int kFs = enlaces::SR_BUSQUEDA;
  const Muestras c4 = vp::ruido(20 * kFs, 2);
  // Five blocks, each with the clip; in block 2 it lies under loud noise, which makes its place
  // the least distinct.
  Muestras archivo = vp::ruido(3000 * kFs, 9, 0.02f);
  const double lugares[] = {100.0, 700.0, 1300.0, 1900.0, 2500.0};
  for (double p : lugares) vp::poner(archivo, c4, std::llround(p * kFs));
  Muestras tapado = c4;
  const Muestras encima = vp::ruido(c4.size(), 4, 1.2f);
  for (std::size_t i = 0; i < tapado.size(); ++i) tapado[i] += encima[i];
  vp::poner(archivo, tapado, std::llround(1300.0 * kFs));
  enlaces::Fuentes f;
  f.duracion = [](const fs::path&) { return 3000.0; };
  f.leer = [&](const fs::path& ruta, double ini, std::optional<double> dur, int fs) -> std::optional<Muestras> {
    if (ruta == "clip") return fs == kFs ? c4 : vp::ruido(20 * fs, 2);
    const auto i0 = static_cast<std::size_t>(ini * fs);
    const auto i1 = std::min(archivo.size(), i0 + static_cast<std::size_t>(*dur * fs));
    if (i0 >= i1) return std::nullopt;
    return Muestras(archivo.begin() + static_cast<std::ptrdiff_t>(i0), archivo.begin() + static_cast<std::ptrdiff_t>(i1));
  };
  std::vector<double> probados;
  f.confirmar = [&](velandra::Vista cam, const fs::path&, double h, double cuadro) -> std::optional<double> {
    EXPECT_EQ(cam.size(), 20u * velandra::FS);
    EXPECT_EQ(cuadro, 0.04);
    probados.push_back(h);
    return std::nullopt;
  };
  const Json r = enlaces::buscar("clip", "audio", 0.04, f);
  ASSERT_EQ(probados.size(), enlaces::MAX_CANDIDATOS);
  for (double h : probados) EXPECT_GT(std::abs(h - 1300.0), 1.0) << h;
  EXPECT_EQ(r["motivo"], "no_esta");
  EXPECT_EQ(r["sugerida"], herramientas::redondear(probados.front(), 6));

  // Confirming every place: the first is kept, a second one more than 1.05 s away makes two.
  probados.clear();
  f.confirmar = [&](velandra::Vista, const fs::path&, double h, double) -> std::optional<double> {
    probados.push_back(h);
    return h;
  };
  EXPECT_EQ(enlaces::buscar("clip", "audio", 0.04, f)["motivo"], "varios_lugares");
  EXPECT_EQ(probados.size(), enlaces::MAX_CANDIDATOS);

  // One confirmation and the rest within 1.05 s of it: placed, and nothing measured twice.
  probados.clear();
  f.confirmar = [&](velandra::Vista, const fs::path&, double h, double) -> std::optional<double> {
    probados.push_back(h);
    return probados.size() == 1 ? std::optional<double>(h) : std::nullopt;
  };
  const Json una = enlaces::buscar("clip", "audio", 0.04, f);
  EXPECT_EQ(una, (Json{{"ok", true}, {"pos_s", herramientas::redondear(probados.front(), 6)}}));
}

// Confirmation on a recorder held in memory at the measurement rate.
struct Confirmacion : ::testing::Test {
  static constexpr int kFs = velandra::FS;
  static Muestras& voz() {
    static Muestras v = vp::leer(fuente(), kFs);
    return v;
  }
  // Speech seconds 10 … 210 over room noise, and a clip of `largo` s from speech second 90 (file second 80).
  Muestras pro = [] {
    Muestras p(voz().begin() + 10 * kFs, voz().begin() + 210 * kFs);
    const Muestras r = vp::ruido(p.size(), 4, 0.01f);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] += r[i];
    return p;
  }();
  Muestras corte(double largo) const {
    Muestras c(voz().begin() + 90 * kFs, voz().begin() + static_cast<std::ptrdiff_t>((90.0 + largo) * kFs));
    const Muestras r = vp::ruido(c.size(), 6, 0.01f);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] += r[i];
    return c;
  }
  enlaces::Lector lector() const {
    return [this](const fs::path&, double ini, std::optional<double> dur, int fs) -> std::optional<Muestras> {
      EXPECT_EQ(fs, kFs);
      const auto i0 = static_cast<std::size_t>(std::max(0.0, ini) * fs);
      const auto i1 = std::min(pro.size(), i0 + static_cast<std::size_t>(*dur * fs));
      if (i0 >= i1) return std::nullopt;
      return Muestras(pro.begin() + static_cast<std::ptrdiff_t>(i0), pro.begin() + static_cast<std::ptrdiff_t>(i1));
    };
  }
  // A clip measurement that answers `r` (its pos_s, when given, in file seconds) and counts.
  velandra::Medidores medidor(Json r, int& llamadas) const {
    velandra::Medidores m;
    m.medir_clip = [r, &llamadas](velandra::Vista, velandra::Vista, double off0, int, std::optional<double>) {
      ++llamadas;
      Json x = r;
      // The candidate is handed over in stretch seconds; answer relative to it.
      if (x.contains("pos_s") && x["pos_s"].is_number()) x["pos_s"] = off0 + x["pos_s"].get<double>();
      return x;
    };
    return m;
  }
};

TEST_F(Confirmacion, CadaLargoTieneSuRegla) {
  const Json falla = {{"pos_s", 0.0}, {"ok", false}, {"motivo", "no"}};
  const Json bien = {{"pos_s", 0.0}, {"ok", true}, {"motivo", ""}};
  const Json con_tramos = {{"pos_s", 0.0}, {"ok", true}, {"motivo", ""}, {"tramos", {{0.0, 5.0, 80.0}}}};
  const Json lejos = {{"pos_s", 1.2}, {"ok", true}, {"motivo", ""}};
  struct Caso {
    double largo;
    Json medida;
    bool confirma;
    int medidas;
  };
  for (const Caso& c : {Caso{9.0, bien, true, 0}, Caso{15.0, falla, true, 1}, Caso{15.0, con_tramos, true, 1},
                        Caso{25.0, falla, false, 1}, Caso{25.0, con_tramos, false, 1}, Caso{25.0, lejos, false, 1},
                        Caso{25.0, bien, true, 1}}) {
    SCOPED_TRACE(std::to_string(c.largo) + " " + c.medida.dump());
    int llamadas = 0;
    const auto p = enlaces::confirmar(corte(c.largo), "grabadora.wav", 80.0, velandra::CUADRO_S, kFs,
                                      medidor(c.medida, llamadas), lector());
    EXPECT_EQ(llamadas, c.medidas);
    ASSERT_EQ(p.has_value(), c.confirma);
    if (p) {
      EXPECT_NEAR(*p, 80.0, 0.002);
    }
  }
}

TEST_F(Confirmacion, CercaDelPrincipioSeLeeDesdeCero) {
  // The clip at file second 20: the stretch starts at 0 and the measurement gets h itself.
  Muestras c(pro.begin() + 20 * kFs, pro.begin() + 45 * kFs);
  double visto = -1.0;
  velandra::Medidores m;
  m.medir_clip = [&](velandra::Vista cam, velandra::Vista p, double off0, int fs, std::optional<double> tol) {
    visto = off0;
    EXPECT_EQ(tol, 0.04);
    return velandra::medir_clip(cam, p, off0, fs, tol);
  };
  const auto p = enlaces::confirmar(c, "grabadora.wav", 20.0, 0.04, kFs, m, lector());
  EXPECT_EQ(visto, 20.0);
  ASSERT_TRUE(p.has_value());
  EXPECT_NEAR(*p, 20.0, 0.001);
  EXPECT_FALSE(enlaces::confirmar(c, "grabadora.wav", 20.0, 0.04, kFs, {}, [](auto&&...) {
                 return std::optional<Muestras>();
               }).has_value());
}

TEST_F(Confirmacion, UnEcoDeSalaPasaPorLosPicosUnicos) {
  // The recorder hears the clip mostly through a reflection 40 ms late: every window peaks off
  // the clip's place, but each one peaks once.
  const Muestras c = corte(25.0);
  Muestras eco(pro.size(), 0.0f);
  const Muestras r = vp::ruido(pro.size(), 8, 0.01f);
  for (std::size_t i = 0; i < eco.size(); ++i) eco[i] = r[i];
  const long long en = 80LL * kFs, tarde = en + kFs * 40 / 1000;
  for (std::size_t i = 0; i < c.size(); ++i) {
    eco[static_cast<std::size_t>(en) + i] += 0.4f * c[i];
    eco[static_cast<std::size_t>(tarde) + i] += c[i];
  }
  EXPECT_FALSE(velandra::picos_unicos(c, eco, 80.0, kFs));
  EXPECT_TRUE(enlaces::_unicos(c, eco, 80.0, kFs));
  pro = eco;
  int llamadas = 0;
  const auto p = enlaces::confirmar(c, "grabadora.wav", 80.0, velandra::CUADRO_S, kFs,
                                    medidor({{"pos_s", 0.0}, {"ok", true}, {"motivo", ""}}, llamadas), lector());
  ASSERT_TRUE(p.has_value());
  EXPECT_NEAR(*p, 80.0, 0.001);
}

TEST_F(Confirmacion, LosPicosUnicosNoAceptanUnLazo) {
  // Half a second played over and over: every window has its rival.
  const Muestras trozo(voz().begin() + 100 * kFs, voz().begin() + 100 * kFs + kFs / 2);
  Muestras lazo;
  while (lazo.size() < 60u * kFs) lazo.insert(lazo.end(), trozo.begin(), trozo.end());
  const Muestras c(lazo.begin() + 10 * kFs, lazo.begin() + 30 * kFs);
  EXPECT_FALSE(enlaces::_unicos(c, lazo, 10.0, kFs));
  // The same windows without the loop pass.
  EXPECT_TRUE(enlaces::_unicos(corte(20.0), pro, 80.0, kFs));
  Muestras mudo(20 * kFs, 0.0f);
  EXPECT_FALSE(enlaces::_unicos(mudo, pro, 80.0, kFs));
}

}  // namespace
