/*
 * Tests the clock correction from its small pieces up to the whole run: choosing the time camera,
 * planning the windows, measuring one, combining the measurements, and building each camera's
 * record. No real audio is decoded. audio_falso supplies services that mostly fail the test when
 * called, and each test replaces the ones it expects to be used with scripted answers. Expected
 * records are often compared as dumped text, so key order and the difference between 0 and 0.0
 * count as well as the values.
 */
#include "relojes/relojes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using herramientas::Json;
using relojes::Clip;
using relojes::Clips;

Clip clip(const std::string& path, double base, double dur, Json hora = Json::object()) {
  return {path, base, dur, std::move(hora)};
}

Json hora(double epoch, const char* fuente) { return {{"epoch", epoch}, {"fuente", fuente}}; }

// Audio services that fail the test when used, except the clock agreement check, which follows
// the real rule (3 h or three spans).
relojes::Audio audio_falso() {
  relojes::Audio a;
  a.pcm = [](const std::string&, double, double) -> std::optional<std::vector<float>> {
    // ADD_FAILURE marks the test as failed but does not stop it, so the fake still has to return
    // something valid.
    ADD_FAILURE() << "pcm";
    return std::nullopt;
  };
  a.sincronizar = [](std::span<const float>, std::span<const float>, double, int) {
    ADD_FAILURE() << "sincronizar";
    return Json::object();
  };
  // Returns an empty day envelope without asking the clip source for anything, which is why
  // envolvente_clip can stay unset here.
  a.envolvente_evento = [](const relojes::Horas&, const relojes::FuenteEnvolvente&) { return relojes::EnvolventeDia{}; };
  a.desfase_evento = [](std::span<const float>, double, std::span<const float>, double, std::optional<double>) {
    // The test of file-dated cameras expects this exact motive inside a detalle, so the two texts
    // must change together.
    return Json({{"offset", nullptr}, {"ok", false}, {"motivo", "una de las cámaras tiene menos de 10 minutos de audio"}});
  };
  a.check_timestamp_reliability = [](const Json& filas) {
    std::map<std::string, std::pair<double, double>> r;
    for (const auto& [p, f] : filas.items()) {
      const double t = f["recording_start_time"];
      // The first clip of a camera sets both ends of its span; for later clips try_emplace leaves
      // the pair alone and the two lines below widen it.
      auto [it, nuevo] = r.try_emplace(f["camera_id"], t, t);
      it->second.first = std::min(it->second.first, t);
      it->second.second = std::max(it->second.second, t);
    }
    if (r.size() < 2) return Json({{"reliable", true}});
    double mas_largo = 0, lo = 1e300, hi = -1e300;
    for (const auto& [c, mm] : r) {
      mas_largo = std::max(mas_largo, mm.second - mm.first);
      lo = std::min(lo, mm.first);
      // Cameras are compared by their first starts alone; their ends matter only for the longest
      // span.
      hi = std::max(hi, mm.first);
    }
    // When no camera has more than one start time there is no span, and an hour stands in. Three
    // of them make 10800 s, the same as the floor below.
    if (mas_largo <= 0) mas_largo = 3600;
    return Json({{"reliable", hi - lo <= std::max(3 * mas_largo, 10800.0)}});
  };
  a.envolvente_tramo = [](const std::string&, double, double) -> std::optional<std::vector<double>> {
    ADD_FAILURE() << "envolvente_tramo";
    return std::nullopt;
  };
  a.sincronia_fina = [](const std::optional<std::vector<double>>&, std::span<const float>, double) {
    ADD_FAILURE() << "sincronia_fina";
    return Json::object();
  };
  return a;
}

TEST(ElegirCamaraHora, EjemploYEmpates) {
  auto r = [](std::vector<Json> fuentes, double dur) { return relojes::Resumen{std::move(fuentes), dur}; };
  std::vector<Json> zona10(10, "zona"), nada12(12, nullptr);
  const auto cam1 = std::make_pair(std::string("cam_1"), r(zona10, 3600));
  const auto cam2 = std::make_pair(std::string("cam_2"), r({"red", "red", "red", "red", nullptr}, 900));
  const auto cam3 = std::make_pair(std::string("cam_3"), r(nada12, 5000));
  using P = std::pair<Json, Json>;
  // cam_2 filmed least but wins, because 4 of its 5 clips have a "red" hour. Without it cam_1 wins
  // with "zona", and filmed time decides only when no camera has enough clips with an hour.
  EXPECT_EQ(relojes::elegir_camara_hora({cam1, cam2, cam3}), P("cam_2", "red"));
  EXPECT_EQ(relojes::elegir_camara_hora({cam1, cam3}), P("cam_1", "zona"));
  EXPECT_EQ(relojes::elegir_camara_hora({cam3}), P("cam_3", "mas_filmo"));
  EXPECT_EQ(relojes::elegir_camara_hora({}), P(nullptr, nullptr));
  EXPECT_EQ(relojes::elegir_camara_hora({cam1, cam2, cam3}, "cam_3"), P("cam_3", "elegida"));
  // A chosen camera that is not among the cameras is ignored, and the automatic choice applies.
  EXPECT_EQ(relojes::elegir_camara_hora({cam1, cam3}, "cam_9"), P("cam_1", "zona"));
  // Exactly half qualifies; fewer does not.
  EXPECT_EQ(relojes::elegir_camara_hora({{"a", r({"red", "red", "zona", "zona"}, 1)}}), P("a", "red"));
  // One "red" in three is under half, so the camera qualifies by "zona" instead.
  EXPECT_EQ(relojes::elegir_camara_hora({{"a", r({"red", "zona", "zona"}, 1)}}), P("a", "zona"));
  // Equal seconds: the id first in code-point order, whatever the map order.
  EXPECT_EQ(relojes::elegir_camara_hora({{"cam_2", r({}, 10)}, {"cam_10", r({}, 10)}}), P("cam_10", "mas_filmo"));
}

struct Plan {
  double desde, dur;
  std::string ref;
};

std::vector<Plan> plan(const Clips& ref, const Clips& cam, double corr = 0.0) {
  std::vector<Plan> r;
  for (const auto& v : relojes::_ventanas(ref, cam, corr)) r.push_back({v.desde_s, v.dur_s, v.ref.path});
  return r;
}

TEST(Ventanas, PlanesDeMedicion) {
  // One pair of 600 s: six windows of 60 s at 0, 108 … 540.
  auto p = plan({clip("r", 0, 600)}, {clip("t", 0, 600)});
  // Stops the test here on a wrong count, because the loop below indexes six entries. The step is
  // (600 - 60) / 5 = 108 s, so the last window ends exactly with the clip.
  ASSERT_EQ(p.size(), 6u);
  for (int j = 0; j < 6; ++j) {
    EXPECT_DOUBLE_EQ(p[j].desde, 108.0 * j);
    EXPECT_DOUBLE_EQ(p[j].dur, 60.0);
  }
  // 200/100/30 s: capacities 3, 1, 1; five windows, the third pair's 30 s long.
  p = plan({clip("a", 0, 200), clip("b", 1000, 100), clip("c", 2000, 30)},
           {clip("x", 0, 200), clip("y", 1000, 100), clip("z", 2000, 30)});
  ASSERT_EQ(p.size(), 5u);
  // Three windows of 60 s fit in 200 s and are spread from 0 to the last possible start, 140,
  // hence the 70 s step. A pair shorter than 60 s still gets one window, as long as its overlap.
  const std::vector<std::pair<std::string, double>> esperado = {{"a", 0}, {"a", 70}, {"a", 140}, {"b", 0}, {"c", 0}};
  for (size_t i = 0; i < esperado.size(); ++i) {
    EXPECT_EQ(p[i].ref, esperado[i].first) << i;
    EXPECT_DOUBLE_EQ(p[i].desde, esperado[i].second) << i;
  }
  EXPECT_DOUBLE_EQ(p[4].dur, 30.0);
  // 300/90/45 s: 4, 1 and 1 windows.
  p = plan({clip("a", 0, 300), clip("b", 1000, 90), clip("c", 2000, 45)},
           {clip("x", 0, 300), clip("y", 1000, 90), clip("z", 2000, 45)});
  // 300 s would hold five windows, but the total is capped at six and each of the other pairs
  // keeps one. Four remain, spread over 240 s in steps of 80.
  ASSERT_EQ(p.size(), 6u);
  for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(p[j].desde, 80.0 * j);
  EXPECT_EQ(p[4].ref, "b");
  EXPECT_EQ(p[5].ref, "c");
  EXPECT_DOUBLE_EQ(p[5].dur, 45.0);
  // The correction moves the camera's clips; 20 s of overlap is a pair, 19.99 s is not.
  EXPECT_EQ(plan({clip("r", 0, 60)}, {clip("t", 40, 60)}).size(), 1u);
  EXPECT_EQ(plan({clip("r", 0, 60)}, {clip("t", 40.01, 60)}).size(), 0u);
  // With -1000 applied the clip starts at 40 and overlaps the reference from 40 to 60, the 20 s
  // that are just enough.
  EXPECT_EQ(plan({clip("r", 0, 60)}, {clip("t", 1040, 60)}, -1000).size(), 1u);
  // Eight pairs of 70 s: the first six in candidate order, one window each.
  Clips ref, cam;
  for (int i = 0; i < 8; ++i) {
    ref.push_back(clip("r" + std::to_string(i), 1000.0 * i, 70));
    cam.push_back(clip("t" + std::to_string(i), 1000.0 * i, 70));
  }
  p = plan(ref, cam);
  ASSERT_EQ(p.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i].ref, "r" + std::to_string(i));
}

TEST(MedirPar, PosicionesYSignos) {
  struct Pedido {
    std::string ruta;
    double ini, dur;
  };
  std::vector<Pedido> pedidos;
  double off0 = -1;
  // The fakes capture these by reference, so assigning a new value scripts the next call to
  // medir_par.
  Json veredicto, fina;
  std::vector<double> fina_args;
  relojes::Audio a = audio_falso();
  std::mutex m_pedidos;  // both stretches are asked for at once
  a.pcm = [&](const std::string& r, double ini, double dur) -> std::optional<std::vector<float>> {
    std::lock_guard lk(m_pedidos);
    pedidos.push_back({r, ini, dur});
    // The two decodes may arrive in either order. Sorting by path puts cam first and ref second,
    // whichever thread was quicker.
    std::sort(pedidos.begin(), pedidos.end(), [](const Pedido& x, const Pedido& y) { return x.ruta < y.ruta; });
    return std::vector<float>(10, 0.0f);
  };
  int hilos = 0;
  a.sincronizar = [&](std::span<const float>, std::span<const float>, double o, int h) {
    off0 = o;
    hilos = h;
    return veredicto;
  };
  // The envelope measure: the reference's stretch decoded for it, the target's as pcm gave it.
  std::vector<Pedido> tramos;
  a.envolvente_tramo = [&](const std::string& r, double ini, double dur) -> std::optional<std::vector<double>> {
    std::lock_guard lk(m_pedidos);
    tramos.push_back({r, ini, dur});
    return std::vector<double>(3, 1.0);
  };
  std::size_t muestras_fina = 0;
  a.sincronia_fina = [&](const std::optional<std::vector<double>>& env, std::span<const float> tgt, double b) {
    fina_args = {env ? static_cast<double>(env->size()) : -1.0, b};
    muestras_fina = tgt.size();
    return fina;
  };
  // The target from 20 s, the reference from 45 s for 75 s, expected at 5 s inside it.
  veredicto = {{"estado", "fino"}, {"desfase_s", 0.250004}};
  // The camera's clip starts 30 s into the reference and the window 20 s into the clip, so it lies
  // at 50 s of the reference. The excerpt begins 5 s earlier, at 45, and its 75 s reach 120, which
  // is 10 s past the window's end at 110. The target is therefore expected 50 - 45 = 5 s into the
  // excerpt.
  auto m = relojes::medir_par(a, "ref", 100.0, "cam", 130.0, 60.0, 20.0);
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].ruta, "cam");
  EXPECT_DOUBLE_EQ(pedidos[0].ini, 20.0);
  EXPECT_DOUBLE_EQ(pedidos[0].dur, 60.0);
  EXPECT_EQ(pedidos[1].ruta, "ref");
  EXPECT_DOUBLE_EQ(pedidos[1].ini, 45.0);
  EXPECT_DOUBLE_EQ(pedidos[1].dur, 75.0);
  EXPECT_DOUBLE_EQ(off0, 5.0);
  EXPECT_EQ(hilos, 1);
  // The measured 0.250004 comes back rounded, with its sign unchanged.
  EXPECT_EQ(m.ajuste_s, 0.25);
  EXPECT_EQ(m.metodo, "gcc");
  EXPECT_EQ(m.confianza, 1.0);
  // Near the reference's start the excerpt starts at 0 and the target is expected at 2 s.
  pedidos.clear();
  relojes::medir_par(a, "ref", 100.0, "cam", 102.0, 60.0, 0.0, 6);
  EXPECT_EQ(hilos, 6);
  // The window lies at 102 - 100 = 2 s of the reference. Starting 5 s earlier would give -3, so
  // the start is held at 0 and the expected position becomes 2 instead of 5.
  EXPECT_DOUBLE_EQ(pedidos[1].ini, 0.0);
  EXPECT_DOUBLE_EQ(off0, 2.0);
  // The line does not close: the envelope, negated, from 0.5 up.
  veredicto = {{"estado", "aproximado"}, {"desfase_s", 3.0}};
  fina = {{"offset", 0.12}, {"confianza", 0.61}, {"metodo", "audio_fino"}};
  tramos.clear();
  m = relojes::medir_par(a, "ref", 100.0, "cam", 130.0, 60.0, 20.0);
  ASSERT_EQ(tramos.size(), 1u);
  EXPECT_EQ(tramos[0].ruta, "ref");
  // The envelope measure takes exactly the window, 50 s to 110 s of the reference, with no margin
  // around it. The search radius goes to sincronia_fina as its own argument, the 5.0 checked
  // below.
  EXPECT_DOUBLE_EQ(tramos[0].ini, 50.0);
  EXPECT_DOUBLE_EQ(tramos[0].dur, 60.0);
  EXPECT_EQ(fina_args, (std::vector<double>{3.0, 5.0}));
  // These are the ten samples the pcm fake returned: the target is not decoded again for the
  // envelope.
  EXPECT_EQ(muestras_fina, 10u);
  EXPECT_EQ(m.ajuste_s, -0.12);
  EXPECT_EQ(m.metodo, "envolvente");
  EXPECT_EQ(m.confianza, 0.61);
  fina["confianza"] = 0.5;
  EXPECT_EQ(relojes::medir_par(a, "ref", 0, "cam", 0).ajuste_s, -0.12);
  fina["confianza"] = 0.499;
  m = relojes::medir_par(a, "ref", 0, "cam", 0);
  // Below the threshold nothing of the measurement remains: no shift, no method, and a confidence
  // of 0 instead of the 0.499 obtained.
  EXPECT_FALSE(m.ajuste_s);
  EXPECT_FALSE(m.metodo);
  EXPECT_EQ(m.confianza, 0.0);
  // A decode that fails goes straight to the envelope, with no target samples; an error inside
  // gives no measurement.
  a.pcm = [](const std::string&, double, double) -> std::optional<std::vector<float>> { return std::nullopt; };
  fina["confianza"] = 0.7;
  EXPECT_EQ(relojes::medir_par(a, "ref", 0, "cam", 0).metodo, "envolvente");
  EXPECT_EQ(muestras_fina, 0u);
  // The reference is decoded alongside the target: its error counts only when the target decoded.
  a.pcm = [](const std::string& r, double, double) -> std::optional<std::vector<float>> {
    if (r == "ref") throw std::runtime_error("ffmpeg");
    return std::nullopt;
  };
  EXPECT_EQ(relojes::medir_par(a, "ref", 0, "cam", 0).metodo, "envolvente");
  a.pcm = [](const std::string& r, double, double) -> std::optional<std::vector<float>> {
    if (r == "ref") throw std::runtime_error("ffmpeg");
    return std::vector<float>(10, 0.0f);
  };
  // The envelope fake would still give a confident 0.7 here, yet the result is empty: once the
  // target has decoded, an error on the reference ends the measurement instead of moving on to the
  // envelope.
  EXPECT_FALSE(relojes::medir_par(a, "ref", 0, "cam", 0).ajuste_s);
  a.envolvente_tramo = [](const std::string&, double, double) -> std::optional<std::vector<double>> {
    throw std::runtime_error("ffmpeg");
  };
  EXPECT_FALSE(relojes::medir_par(a, "ref", 0, "cam", 0).ajuste_s);
  // The envelope measure runs beside the decodes: its failure does not touch a line that closes.
  a.pcm = [](const std::string&, double, double) -> std::optional<std::vector<float>> {
    return std::vector<float>(10, 0.0f);
  };
  veredicto = {{"estado", "fino"}, {"desfase_s", -0.03}};
  // envolvente_tramo still throws from the step above, so a "gcc" result here shows that its error
  // was dropped.
  m = relojes::medir_par(a, "ref", 0, "cam", 0);
  EXPECT_EQ(m.ajuste_s, -0.03);
  EXPECT_EQ(m.metodo, "gcc");
}

TEST(Consolidar, MedianaBajaYTolerancia) {
  // The result is the lower median of all the estimates, and the confidence is the share of them
  // within the tolerance of it. For {0.0, 0.01, 0.5, 0.51} the lower median is 0.01 and two of
  // four lie near it, so 0.5. At least two must agree: a lone 0.30 has confidence 1.0 but gives no
  // ajuste.
  struct Caso {
    std::vector<double> x;
    std::optional<double> ajuste;
    double confianza;
  } casos[] = {
      {{0.10, 0.12}, 0.1, 1.0},
      {{0.10, 0.50}, std::nullopt, 0.5},
      {{0.30}, std::nullopt, 1.0},
      {{0.0, 0.01, 0.5, 0.51}, 0.01, 0.5},
      {{2.3, 2.31, 2.9}, 2.31, 2.0 / 3},
      {{2.30, 2.90}, std::nullopt, 0.5},
      // Differences of exactly the tolerance in binary: 0.5 and 0.5 + 2^-5 with tolerance 2^-5.
      {{0.5, 0.53125}, 0.5, 1.0},
      {{}, std::nullopt, 0.0},
  };
  for (const auto& c : casos) {
    // The binary case is recognised by its second value. 0.5, 0.53125 and 0.03125 are exact in a
    // double, so the difference equals the tolerance with no rounding and shows that the limit is
    // inclusive.
    const double tol = c.x.size() == 2 && c.x[1] == 0.53125 ? 0.03125 : 0.04;
    const auto r = relojes::consolidar(c.x, tol);
    EXPECT_EQ(r.ajuste_s, c.ajuste) << c.x.size();
    EXPECT_DOUBLE_EQ(r.confianza, c.confianza);
    EXPECT_EQ(r.n, static_cast<int>(c.x.size()));
  }
  // A billionth past the tolerance leaves one estimate agreeing with the median, too few for an
  // ajuste.
  EXPECT_FALSE(relojes::consolidar({0.5, 0.53125 + 1e-9}, 0.03125).ajuste_s);
}

TEST(Confirmado, CercaDelGrueso) {
  using M = std::vector<std::pair<double, std::string>>;
  // One "gcc" measurement close to the coarse result confirms it, while "envolvente" needs two.
  // Closeness is by absolute value and includes 1.0: {0.3, -0.6} passes, but in {0.3, 1.5, 2.2}
  // only the first is close enough.
  EXPECT_TRUE(relojes::_confirmado(M{{0.3, "gcc"}}));
  EXPECT_FALSE(relojes::_confirmado(M{{0.3, "envolvente"}}));
  EXPECT_TRUE(relojes::_confirmado(M{{0.3, "envolvente"}, {-0.6, "envolvente"}}));
  EXPECT_FALSE(relojes::_confirmado(M{{0.3, "envolvente"}, {1.5, "envolvente"}, {2.2, "envolvente"}}));
  EXPECT_TRUE(relojes::_confirmado(M{{1.0, "envolvente"}, {0.0, "envolvente"}}));
  EXPECT_FALSE(relojes::_confirmado(M{}));
  EXPECT_FALSE(relojes::_confirmado(M{{1.2, "gcc"}}));
}

TEST(Coinciden, TresHorasOTresTramos) {
  const auto a = audio_falso();
  using H = relojes::Horas;
  EXPECT_TRUE(relojes::_coinciden(a, {{"ref", H{{"r", 0}}}, {"cam", H{{"c", 10800}}}}));
  EXPECT_FALSE(relojes::_coinciden(a, {{"ref", H{{"r", 0}}}, {"cam", H{{"c", 10801}}}}));
  // A camera spanning two hours: the limit is six.
  EXPECT_TRUE(relojes::_coinciden(a, {{"ref", H{{"r", 0}, {"r2", 7200}}}, {"cam", H{{"c", 21600}}}}));
  // A camera without clips contributes no rows, so the check sees a single camera and finds
  // nothing to contradict.
  EXPECT_TRUE(relojes::_coinciden(a, {{"ref", H{{"r", 0}}}, {"cam", H{}}}));
}

TEST(PorHora, MedianasYFuente) {
  EXPECT_DOUBLE_EQ(relojes::_mediana({3, 1, 2}), 2.0);
  // An even count averages the two middle values, (2 + 3) / 2, unlike consolidar, which takes the
  // lower one.
  EXPECT_DOUBLE_EQ(relojes::_mediana({4, 1, 3, 2}), 2.5);
  const Clips ref = {clip("r", 1000, 60, hora(1100, "red"))};
  // Half the clips with an hour is enough; one of four is not.
  Clips cam = {clip("a", 0, 60, hora(3600.123456, "red")), clip("b", 0, 60, hora(3600.123456, "zona")),
               clip("c", 0, 60), clip("d", 0, 60, {{"epoch", 5.0}})};
  // An empty reference counts as having no difference between its hour and its clock, so the
  // result is the camera's own median, 3600.123456 rounded to four decimals. One "red" among the
  // two usable clips is enough to call it "red".
  auto h = relojes::_por_hora({}, cam);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->first, "red");
  EXPECT_DOUBLE_EQ(h->second, 3600.1235);
  h = relojes::_por_hora(ref, cam);
  // The reference's hour is 1100 - 1000 = 100 s ahead of its clock, and 3600.1235 - 100 =
  // 3500.1235.
  EXPECT_DOUBLE_EQ(h->second, 3500.1235);
  cam[1].hora = Json::object();
  // Only clip a is left. Clip d has an epoch but no fuente and does not count, or two of four
  // would have been enough.
  EXPECT_FALSE(relojes::_por_hora(ref, cam));
  EXPECT_FALSE(relojes::_por_hora(ref, {}));
  // Three usable of which one is "red": "zona".
  h = relojes::_por_hora({}, {clip("a", 0, 1, hora(10, "red")), clip("b", 0, 1, hora(10, "zona")),
                              clip("c", 0, 1, hora(10, "zona"))});
  EXPECT_EQ(h->first, "zona");
}

// One camera's correction, with a scripted coarse result and window measurements.
struct Una {
  Json grueso = {{"offset", nullptr}, {"ok", false}, {"motivo", "pico débil (3.2 sigmas, hacen falta 8.0)"}};
  std::vector<relojes::Medicion> medidas;
  bool confiable = true;
  // Both clips start at 1000 on their own clocks, while their hours are 1000 and 1010. The
  // metadata correction is thus 10 s, the 10.0 expected wherever the hour decides.
  Clips ref = {clip("r1", 1000, 600, hora(1000, "red"))};
  Clips cam = {clip("c1", 1000, 600, hora(1010, "red"))};
  // What _sincronizar_una passed on, kept for the assertions: the offset limit given to the coarse
  // search, and the target start of each window.
  std::optional<double> margen;
  std::vector<double> t0s;

  Json correr() {
    relojes::Audio a = audio_falso();
    a.desfase_evento = [this](std::span<const float>, double, std::span<const float>, double, std::optional<double> m) {
      margen = m;
      return grueso;
    };
    size_t i = 0;
    relojes::Medir medir = [&](const std::string&, double, const std::string&, double t0, double, double, int) {
      t0s.push_back(t0);
      // Once the scripted list runs out, the remaining windows get an empty Medicion. A case
      // therefore lists its measurements only up to the last one that succeeds.
      return i < medidas.size() ? medidas[i++] : relojes::Medicion{};
    };
    return relojes::_sincronizar_una(a, medir, ref, cam, {}, confiable,
                                     [](const relojes::Horas&) { return relojes::EnvolventeDia{}; });
  }
};

relojes::Medicion gcc(double x) { return {x, "gcc", 1.0}; }
relojes::Medicion env(double x) { return {x, "envolvente", 0.7}; }

TEST(SincronizarUna, CadaPrecision) {
  const Json ok12 = {{"offset", 12.34}, {"ok", true}, {"motivo", ""}};
  struct Caso {
    const char* nombre;
    Json grueso;
    // Decides what happens when the coarse result fails or is not confirmed. With reliable clocks
    // the windows are tried even without a coarse result, and the hour can replace an unconfirmed
    // one without asking for review. With unreliable clocks an unconfirmed coarse result stays, at
    // confidence 0.2 and marked for review, and a failed one skips the windows.
    bool confiable;
    // In "fina" five of six windows measure; their median is 0.11 and four of the five agree,
    // giving 12.34 + 0.11 = 12.45 at 0.8. In "fina_dudosa" the lower median is 0.12 and only three
    // of six agree, so 12.46 at 0.5 is marked for review. In "segundo" the two envelopes confirm
    // the coarse result but disagree with each other, so 12.34 stands as it was.
    std::vector<relojes::Medicion> medidas;
    bool sin_horas;
    Json esperado;
  } casos[] = {
      {"fina", ok12, false, {gcc(0.1), gcc(0.11), {}, gcc(0.12), gcc(0.9), gcc(0.1)}, false,
       {{"metodo", "audio"}, {"corr", 12.45}, {"confianza", 0.8}, {"revisar", false}, {"secuencia", false},
        {"detalle", "grueso +12.3s · 5/6 mediciones"}, {"ventanas", 6}, {"mediciones", 5}, {"precision", "fina"}}},
      {"fina_dudosa", ok12, false, {gcc(0.1), gcc(0.11), gcc(0.12), gcc(0.9), gcc(2.0), gcc(3.0)}, false,
       {{"metodo", "audio"}, {"corr", 12.46}, {"confianza", 0.5}, {"revisar", true}, {"secuencia", false},
        {"detalle", "grueso +12.3s · 6/6 mediciones"}, {"ventanas", 6}, {"mediciones", 6}, {"precision", "fina"}}},
      {"segundo", ok12, false, {env(-0.4), env(0.3)}, false,
       {{"metodo", "audio"}, {"corr", 12.34}, {"confianza", 0.5}, {"revisar", false}, {"secuencia", false},
        {"detalle", "grueso +12.3s · 2/6 mediciones"}, {"ventanas", 6}, {"mediciones", 2}, {"precision", "segundo"}}},
      {"sin_confirmar", ok12, false, {env(-0.4)}, false,
       {{"metodo", "audio"}, {"corr", 12.34}, {"confianza", 0.2}, {"revisar", true}, {"secuencia", false},
        {"detalle", "grueso +12.3s · 1/6 mediciones · grueso sin confirmar"}, {"ventanas", 6}, {"mediciones", 1},
        {"precision", "sin_confirmar"}}},
      {"hora_tras_grueso", ok12, true, {gcc(1.5)}, false,
       {{"metodo", "red"}, {"corr", 10.0}, {"confianza", 0.5}, {"revisar", false}, {"secuencia", false},
        {"detalle", "grueso +12.3s · 1/6 mediciones · grueso sin confirmar · por red"}, {"ventanas", 6},
        {"mediciones", 1}, {"precision", "hora"}}},
      {"ninguna_tras_ventanas", Json{{"offset", nullptr}, {"ok", false}, {"motivo", "corto"}}, true, {}, true,
       {{"metodo", "propio"}, {"corr", 0}, {"confianza", 0}, {"revisar", true}, {"secuencia", false},
        {"detalle", "grueso: corto · 0/6 mediciones"}, {"ventanas", 6}, {"mediciones", 0}, {"precision", "ninguna"}}},
      {"hora_sin_ventanas", Json{{"offset", nullptr}, {"ok", false}, {"motivo", "corto"}}, false, {}, false,
       {{"metodo", "red"}, {"corr", 10.0}, {"confianza", 0.5}, {"revisar", true}, {"secuencia", false},
        {"detalle", "grueso: corto · por red"}, {"ventanas", 0}, {"mediciones", 0}, {"precision", "hora"}}},
      {"ninguna_sin_ventanas",
       Json{{"offset", nullptr}, {"ok", false}, {"motivo", "pico débil (3.2 sigmas, hacen falta 8.0)"}}, false, {},
       true,
       {{"metodo", "propio"}, {"corr", 0}, {"confianza", 0}, {"revisar", true}, {"secuencia", true},
        {"detalle", "grueso: pico débil (3.2 sigmas, hacen falta 8.0)"}, {"ventanas", 0}, {"mediciones", 0},
        {"precision", "ninguna"}}},
  };
  for (const auto& c : casos) {
    Una u;
    u.grueso = c.grueso;
    u.confiable = c.confiable;
    u.medidas = c.medidas;
    // Without an hour on the camera's clip the metadata cannot help, and the record ends as
    // "propio".
    if (c.sin_horas) u.cam[0].hora = Json::object();
    const Json r = u.correr();
    EXPECT_EQ(r.dump(), c.esperado.dump()) << c.nombre;
    // The coarse search is limited to a maximum offset only when the clocks are reliable;
    // otherwise it gets no limit.
    EXPECT_EQ(u.margen.has_value(), c.confiable) << c.nombre;
    // Windows are measured with the coarse correction already applied, or on the camera's own
    // clock when there is none. Cases that skip the windows have no start to check.
    if (!u.t0s.empty()) { EXPECT_DOUBLE_EQ(u.t0s[0], 1000 + (c.grueso["ok"] == true ? 12.34 : 0.0)) << c.nombre; }
  }
  // Hours that would not make the clocks agree are not used before the windows.
  Una lejos;
  lejos.confiable = false;
  lejos.cam[0].hora = hora(1000 + 86400, "zona");
  // Applying the hour would put the clips 86400 s apart, far beyond the 10800 s the check allows,
  // so the camera keeps its own clock. In "hora_sin_ventanas" the clips end up 10 s apart and the
  // hour is accepted.
  EXPECT_EQ(lejos.correr()["metodo"], "propio");
}

Json fila(const char* cam, double raw, double dur, Json hora_meta = nullptr) {
  Json f = {{"type", "video"}, {"camera_id", cam}, {"recording_start_time_raw", raw}, {"metadata", {{"duration_seconds", dur}}}};
  if (!hora_meta.is_null()) f["hora_meta"] = hora_meta;
  return f;
}

TEST(ClipsPorCamara, FilasUsables) {
  const Json fa = {
      {"/f.jpg", {{"type", "photo"}, {"camera_id", "foto"}}},
      {"/b1", {{"type", "video"}, {"camera_id", "cam_b"}, {"time_source", "mtime"}, {"recording_start_time_raw", 5.0}}},
      {"/x1", {{"type", "video"}, {"recording_start_time_raw", 1000.0}, {"time_offset_applied", 12.5}}},
      {"/a1", {{"type", "video"}, {"camera_id", "cam_a"}, {"recording_start_time_raw", nullptr}}},
  };
  const auto r = relojes::clips_por_camara(fa);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].first, "cam_b");
  // A file-dated clip is left out, but its camera still gets an entry, so it is not lost from the
  // result. The same holds for cam_a, whose raw time is null.
  EXPECT_TRUE(r[0].second.empty());
  // A video row without a camera_id goes to cam_1.
  EXPECT_EQ(r[1].first, "cam_1");
  ASSERT_EQ(r[1].second.size(), 1u);
  // 1000 - 12.5: the offset applied earlier is taken off again to get back to the camera's own
  // clock.
  EXPECT_DOUBLE_EQ(r[1].second[0].base, 987.5);
  EXPECT_DOUBLE_EQ(r[1].second[0].dur, 0.0);
  EXPECT_EQ(r[1].second[0].hora, Json::object());
  EXPECT_EQ(r[2].first, "cam_a");
}

// The whole synchronisation with a fixed automatic result per camera.
Json sincronizar(const Json& fa, const Json& elegida, const Json& manual, const Json& previo) {
  relojes::Audio a = audio_falso();
  a.desfase_evento = [](std::span<const float>, double, std::span<const float>, double, std::optional<double>) {
    return Json({{"offset", 30.0}, {"ok", true}, {"motivo", ""}});
  };
  relojes::Medir medir = [](const std::string&, double, const std::string&, double, double, double, int) {
    // All windows agree on 0.5, so a camera placed by audio ends at 30 + 0.5 = 30.5.
    return gcc(0.5);
  };
  return relojes::sincronizar_camaras(a, fa, elegida, manual, medir, previo);
}

TEST(SincronizarCamaras, OrdenEleccionYManual) {
  Json fa = Json::object();
  fa["/c"] = fila("C", 1000, 600);
  fa["/b"] = fila("B", 1000, 300);
  fa["/a"] = fila("A", 1000, 900, hora(1000, "red"));
  Json r = sincronizar(fa, nullptr, nullptr, nullptr);
  EXPECT_EQ(r["camara_hora"], "A");
  EXPECT_EQ(r["motivo"], "red");
  std::vector<std::string> orden;
  for (const auto& [k, v] : r["camaras"].items()) orden.push_back(k);
  // The rows were given as C, B, A, so this order does not come from the input.
  EXPECT_EQ(orden, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(r["camaras"]["A"].dump(),
            R"({"metodo":"referencia","corr":0,"confianza":1,"revisar":false,"secuencia":false,"detalle":""})");
  EXPECT_EQ(r["camaras"]["B"]["precision"], "fina");
  EXPECT_EQ(r["camaras"]["B"]["corr"], 30.5);

  // A manual correction against the current time camera, and a bare number.
  const Json manual = {{"B", {{"corr", 2.5}, {"ref", "A"}}}, {"C", -1.25}, {"A", {{"corr", 9.0}, {"ref", nullptr}}}};
  r = sincronizar(fa, nullptr, manual, nullptr);
  // The manual entry for A has no effect, since the time camera's correction has to stay 0.
  EXPECT_EQ(r["camaras"]["A"]["metodo"], "referencia");
  // Refers into r, so it must not be used after r is assigned again below.
  const Json& b = r["camaras"]["B"];
  EXPECT_EQ(b["metodo"], "manual");
  EXPECT_EQ(b["corr"], 2.5);
  EXPECT_EQ(b["confianza"], 1);
  EXPECT_EQ(b["detalle"], "manual");
  // The automatic record is still computed and kept under "auto", next to the hand correction that
  // replaces it.
  EXPECT_EQ(b["auto"]["precision"], "fina");
  EXPECT_EQ(r["camaras"]["C"]["corr"], -1.25);

  // Made against A; B is the time camera now. The previous result bridges the two clocks.
  const Json previo = {{"camara_hora", "A"},
                       {"camaras",
                        {{"A", {{"metodo", "referencia"}, {"corr", 0}}},
                         {"B", {{"metodo", "audio"}, {"corr", 30}, {"secuencia", false}}}}}};
  const Json contra_a = {{"C", {{"corr", 12.34567}, {"ref", "A"}}}};
  r = sincronizar(fa, "B", contra_a, previo);
  EXPECT_EQ(r["camara_hora"], "B");
  EXPECT_EQ(r["motivo"], "elegida");
  // C was set 12.34567 s from A, and the previous result had B 30 s from A. Against B that is
  // 12.34567 - 30 = -17.65433, rounded to four decimals.
  EXPECT_EQ(r["camaras"]["C"]["corr"], -17.6543);
  // Refused: B placed in sequence, B on its own clock, no previous result.
  Json en_secuencia = previo, propio = previo;
  en_secuencia["camaras"]["B"]["secuencia"] = true;
  propio["camaras"]["B"]["metodo"] = "propio";
  for (const Json& p : {en_secuencia, propio, Json()}) {
    const Json c = sincronizar(fa, "B", contra_a, p)["camaras"]["C"];
    EXPECT_EQ(c["metodo"], "audio");
    // The audio result itself is good, but it is marked for review because a decision of the user
    // could not be honoured. The four windows come from C starting at 1030 against B ending at
    // 1300: 270 s hold four of 60 s.
    EXPECT_TRUE(c["revisar"].get<bool>());
    EXPECT_EQ(c["detalle"], "grueso +30.0s · 4/4 mediciones · la corrección a mano era contra A");
  }
  // No video rows: no time camera.
  r = sincronizar(Json{{"/f", {{"type", "photo"}}}}, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.dump(), R"({"camara_hora":null,"motivo":null,"camaras":{}})");
}

// A clip dated by its file's date, as the analysis leaves a camcorder's .MTS.
Json de_archivo(const char* cam, double raw, double dur) {
  Json f = fila(cam, raw, dur);
  f["time_source"] = "mtime";
  return f;
}

// Cameras whose clips carry no recording time of their own say so, as the audio services say
// for an empty envelope; the other cameras keep their own reasons, a hand correction its own.
TEST(SincronizarCamaras, SinHoraPropiaDiceElMotivo) {
  const std::string propia = relojes::SIN_HORA_PROPIA, de_la_hora = relojes::HORA_SIN_HORA_PROPIA;
  const std::string grueso = "grueso: una de las cámaras tiene menos de 10 minutos de audio";
  struct Caso {
    const char* nombre;
    Json fa, manual;
    std::map<std::string, std::string> detalle;  // camera -> its record's (or automatic record's) detalle
  };
  // The camera with one timed clip gets the ordinary audio reason, since not all its clips are
  // file-dated. That clip starts at 1900, just where A's ends, so there is no overlap and no
  // window to plan: 0/0.
  const std::vector<Caso> casos = {
      {"both file-dated", {{"/a1", de_archivo("A", 1000, 800)}, {"/a2", de_archivo("A", 1900, 60)}, {"/b1", de_archivo("B", 1000, 790)}},
       nullptr, {{"A", propia}, {"B", propia}}},
      {"one camera only", {{"/a1", de_archivo("A", 1000, 800)}}, nullptr, {{"A", propia}}},
      {"the time camera file-dated", {{"/a1", de_archivo("A", 1000, 900)}, {"/b1", fila("B", 1000, 800)}}, nullptr,
       {{"A", propia}, {"B", de_la_hora}}},
      {"the other camera file-dated", {{"/a1", fila("A", 1000, 900)}, {"/b1", de_archivo("B", 1000, 800)}}, nullptr,
       {{"A", ""}, {"B", propia}}},
      {"one clip of a camera timed", {{"/a1", fila("A", 1000, 900)}, {"/b1", de_archivo("B", 1000, 800)}, {"/b2", fila("B", 1900, 60)}},
       nullptr, {{"A", ""}, {"B", grueso + " · 0/0 mediciones"}}},
      {"a hand clock made against another camera", {{"/a1", de_archivo("A", 1000, 800)}, {"/b1", de_archivo("B", 1000, 790)}},
       {{"B", {{"corr", 5.0}, {"ref", "C"}}}}, {{"A", propia}, {"B", propia + " · la corrección a mano era contra C"}}},
  };
  for (const Caso& c : casos) {
    // An empty Medir selects medir_par over audio_falso, whose pcm fails the test when called.
    // These cases therefore also show that no window gets measured.
    const Json r = relojes::sincronizar_camaras(audio_falso(), c.fa, nullptr, c.manual, relojes::Medir());
    ASSERT_EQ(r["camaras"].size(), c.detalle.size()) << c.nombre << ": " << r.dump();
    for (const auto& [cam, detalle] : c.detalle) EXPECT_EQ(r["camaras"][cam]["detalle"], detalle) << c.nombre << " " << cam;
  }
  // A hand correction honoured keeps "manual"; its automatic record gets the reason.
  const Json fa = casos[0].fa;
  // A bare number names no reference camera, so it applies against whichever camera is the time
  // camera now.
  const Json r = relojes::sincronizar_camaras(audio_falso(), fa, nullptr, Json{{"B", 5.0}}, relojes::Medir());
  EXPECT_EQ(r["camaras"]["B"]["detalle"], "manual");
  EXPECT_EQ(r["camaras"]["B"]["auto"]["detalle"], propia);
}

}  // namespace
