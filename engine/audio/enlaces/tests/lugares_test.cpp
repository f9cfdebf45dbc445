#include "enlaces/lugares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velandra/tests/colocar_prueba.h"

namespace {

namespace fs = std::filesystem;
using velandra::Muestras;
namespace vp = velandra::prueba;

constexpr int kFs = enlaces::SR_BUSQUEDA;

// An audio file held in memory at kFs: reads answer like velandra::pcm and are noted.
struct Archivo {
  Muestras x;
  std::vector<std::pair<double, double>> lecturas;
  enlaces::Lector lector() {
    return [this](const fs::path&, double ini, std::optional<double> dur, int fs) -> std::optional<Muestras> {
      EXPECT_EQ(fs, kFs);
      lecturas.emplace_back(ini, dur.value_or(-1.0));
      const auto i0 = static_cast<std::size_t>(std::max(0.0, ini) * fs);
      if (i0 >= x.size()) return std::nullopt;
      const std::size_t i1 = dur ? std::min(x.size(), i0 + static_cast<std::size_t>(*dur * fs)) : x.size();
      return Muestras(x.begin() + static_cast<std::ptrdiff_t>(i0), x.begin() + static_cast<std::ptrdiff_t>(i1));
    };
  }
};

// `segundos` of quiet room noise with the clip laid at file second `en`.
Archivo con_clip(double segundos, const Muestras& clip, double en) {
  Archivo a{vp::ruido(static_cast<std::size_t>(segundos * kFs), 7, 0.02f), {}};
  vp::poner(a.x, clip, std::llround(en * kFs));
  return a;
}

TEST(Lugares, UnBloquePorCadaSeiscientosSegundos) {
  const Muestras clip = vp::ruido(20 * kFs, 1);
  struct Caso {
    double dur;
    std::size_t lecturas, lugares;
  };
  for (const auto& [dur, lecturas, lugares] :
       {Caso{600.0, 1, 1}, Caso{600.5, 2, 1}, Caso{0.0, 1, 1}, Caso{-3.0, 1, 1}, Caso{1200.001, 3, 2}}) {
    SCOPED_TRACE(dur);
    Archivo a = con_clip(std::max(dur, 1.0), clip, 0.0);
    const auto r = enlaces::lugares_en_archivo(clip, "x.wav", dur, kFs, a.lector());
    ASSERT_EQ(a.lecturas.size(), lecturas);
    for (std::size_t k = 0; k < lecturas; ++k) {
      EXPECT_EQ(a.lecturas[k].first, 600.0 * static_cast<double>(k));
      EXPECT_DOUBLE_EQ(a.lecturas[k].second, 620.0);
    }
    // Blocks of less than one second are left out: the 0.5 s tail, the 1 s file read past its end.
    EXPECT_EQ(r.size(), lugares);
  }
  Archivo corto{Muestras(kFs - 1, 0.1f), {}};
  EXPECT_TRUE(enlaces::lugares_en_archivo(clip, "x.wav", 30.0, kFs, corto.lector()).empty());
}

TEST(Lugares, LaPosicionEsDelSegundoCeroDelClip) {
  struct Caso {
    double largo;  // clip seconds
    double en;     // file second of the clip's second 0
    double archivo;
    std::size_t bloque;  // the block that holds it whole
  };
  for (const Caso& c : {Caso{130.0, 300.0, 700.0, 0}, Caso{30.0, 900.0, 1300.0, 1}, Caso{60.0, -20.0, 400.0, 0},
                        Caso{30.0, 1245.5, 1300.0, 2}}) {
    SCOPED_TRACE(c.en);
    const Muestras clip = vp::ruido(static_cast<std::size_t>(c.largo * kFs), 3);
    Archivo a = con_clip(c.archivo, clip, c.en);
    const auto r = enlaces::lugares_en_archivo(clip, "x.wav", c.archivo, kFs, a.lector());
    // The 130 s clip is searched by its seconds 5 … 125.
    EXPECT_DOUBLE_EQ(a.lecturas[0].second, 600.0 + std::min(c.largo, 120.0));
    std::size_t mejor = 0;
    for (std::size_t k = 1; k < r.size(); ++k)
      if (r[k].nitidez > r[mejor].nitidez) mejor = k;
    ASSERT_FALSE(r.empty());
    EXPECT_NEAR(r[mejor].pos_s, c.en, 0.5 / kFs);
    EXPECT_GT(r[mejor].nitidez, 20.0);
    EXPECT_LT(r[mejor].rival, 0.5);
    EXPECT_EQ(mejor, c.bloque);
  }
}

TEST(Lugares, ElPicoEsElPrimerMaximoYSusMedidas) {
  std::vector<double> v(4000, 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i % 7) * 0.01;
  v[1000] = 1.0;
  v[3000] = 1.0;  // a tie: the earlier lag
  auto l = enlaces::_pico(v, 500, kFs);
  EXPECT_DOUBLE_EQ(l.pos_s, 500.0 / kFs);
  EXPECT_DOUBLE_EQ(l.rival, 1.0);
  EXPECT_GT(l.nitidez, 10.0);

  v[3000] = 0.0;
  v[1000 + 599] = 0.9;  // nearer than the rival distance: only noise for the sharpness
  v[1000 + 600] = 0.5;
  l = enlaces::_pico(v, 0, kFs);
  EXPECT_DOUBLE_EQ(l.rival, 0.5);

  const std::vector<double> plano(100, 2.0);
  l = enlaces::_pico(plano, 10, kFs);
  EXPECT_EQ(l.nitidez, 0.0);
  EXPECT_DOUBLE_EQ(l.pos_s, -10.0 / kFs);
  EXPECT_EQ(l.rival, 0.0);  // nothing 0.15 s away
}

TEST(Lugares, CadaPicoComoElMasAltoEsUnLugar) {
  std::vector<double> v(4000, 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i % 7) * 0.01;
  v[1000] = 1.0;
  // One peak: the place of _pico as it stands.
  auto r = enlaces::_picos(v, 500, kFs);
  ASSERT_EQ(r.size(), 1u);
  const auto solo = enlaces::_pico(v, 500, kFs);
  EXPECT_EQ(r[0].pos_s, solo.pos_s);
  EXPECT_EQ(r[0].nitidez, solo.nitidez);
  EXPECT_EQ(r[0].rival, solo.rival);

  // The same sound twice, a weak side peak, and one nearer than the rival distance: two places,
  // each with the side peak as its rival.
  v[3000] = 0.9;
  v[2000] = 0.3;
  v[1000 + 100] = 0.95;
  r = enlaces::_picos(v, 500, kFs);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0].pos_s, 500.0 / kFs);
  EXPECT_DOUBLE_EQ(r[1].pos_s, 2500.0 / kFs);
  EXPECT_GE(r[1].nitidez, velandra::MIN_NITIDEZ);
  EXPECT_NEAR(r[1].nitidez, 0.9 * r[0].nitidez, 1e-9);
  EXPECT_DOUBLE_EQ(r[0].rival, 0.3);
  EXPECT_DOUBLE_EQ(r[1].rival, 0.3 / 0.9);

  // Many copies: the four highest, each rival taken away from all of them.
  for (std::size_t p : {1700u, 2400u, 3600u}) v[p] = 0.8;
  r = enlaces::_picos(v, 0, kFs);
  EXPECT_EQ(r.size(), enlaces::MAX_LUGARES_BLOQUE);
  for (const auto& l : r) EXPECT_LT(l.rival, 0.5);
  EXPECT_TRUE(enlaces::_picos(std::vector<double>{}, 0, kFs).empty());
}

TEST(Lugares, UbicarConsideraSoloLasDemorasQueDejanElCentroDentro) {
  const Muestras a = vp::ruido(10 * kFs, 5);
  // b holds a's second half only: a starts 5 s before b.
  const Muestras b(a.begin() + 5 * kFs, a.end());
  auto l = enlaces::_ubicar(a, b, kFs);
  EXPECT_NEAR(l.pos_s, -5.0, 0.5 / kFs);
  // b holds only a's last 4 s: the place would put a's middle outside b, so it is not found there.
  const Muestras c(a.begin() + 6 * kFs, a.end());
  l = enlaces::_ubicar(a, c, kFs);
  EXPECT_GE(l.pos_s, -5.0);

  // A clip repeated in the stretch: the rival ratio gives it away.
  Muestras lazo(30 * kFs, 0.0f);
  vp::poner(lazo, a, 2 * kFs);
  vp::poner(lazo, a, 16 * kFs);
  l = enlaces::_ubicar(a, lazo, kFs);
  EXPECT_GT(l.rival, 0.9);
}

}  // namespace
