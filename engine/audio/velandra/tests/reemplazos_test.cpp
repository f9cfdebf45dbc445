#include "velandra/reemplazos.h"

#include <gtest/gtest.h>

namespace velandra {
namespace {

constexpr double kT = 10000.0;  // the clip's in-point on the event clock
const std::string kClip = "/cam/A/C0001.MP4";

// A recording synced to the frame that places every take named C0001 by its file position: its
// second 0 at `epoch`, `largo` seconds long.
Json ficha(double epoch, double largo, Json extra = Json::object()) {
  Json f = {{"clase", "voz"},
            {"duracion_s", largo},
            {"nivel_db", -30.0},
            {"sincronia", {{"estado", "fino"}, {"epoch", epoch}, {"camaras", {"C0001"}}, {"saltos", Json::array()}}}};
  f.update(extra);
  return f;
}

Json con_copia(const std::string& ruta, Json f) {
  f["audio_corregido"] = ruta + ".corregido.wav";
  return f;
}

Json clip(double dur, double inicio = 0.0, bool habla = true) {
  return {{"video_file", kClip}, {"start", inicio}, {"end", inicio + dur}, {"absolute_start", kT}, {"is_speech", habla}};
}

// The recordings in the order given (path, record).
Json fichas(std::initializer_list<std::pair<std::string, Json>> lista) {
  Json r = Json::object();
  for (const auto& [ruta, f] : lista) r[ruta] = con_copia(ruta, f);
  return r;
}

// A reader that records its calls and gives constant samples: camera 0.1, microphone 0.2.
struct LectorFalso {
  std::vector<std::tuple<std::string, double, double>> llamadas;
  LectorPcm lector() {
    return [this](const std::filesystem::path& p, double ini, std::optional<double> dur) -> std::optional<Muestras> {
      llamadas.emplace_back(p.string(), ini, dur.value_or(-1.0));
      return Muestras(160, p.string().ends_with(".wav") ? 0.2f : 0.1f);
    };
  }
};

std::string que_suena(const std::map<std::size_t, Json>& plan) { return plan.at(0)["archivo"].get<std::string>(); }

TEST(Reemplazos, OrdenDeLasGrabaciones) {
  const Json claro = {{"claridad", Json::array({Json::array({0.0, 100000.0, -0.2})})}};
  const Json turbio = {{"claridad", Json::array({Json::array({0.0, 100000.0, -1.0})})}};
  struct Caso {
    const char* nombre;
    Json fichas;
    std::string suena;
    std::vector<std::string> otras;
  };
  const std::string a = "/rec/A/ZOOM0001.WAV", b = "/rec/B/ZOOM0001.WAV", d = "/rec/A/ZOOM0001_D.WAV";
  auto gemelos = [&](double rp, double rc) {
    return fichas({{a, ficha(kT - 100, 600, {{"recortes_min", rp}, {"claridad", turbio["claridad"]}})},
                   {d, ficha(kT - 100, 600, {{"recortes_min", rc}, {"duplicado_de", a}, {"claridad", claro["claridad"]}})}});
  };
  const std::vector<Caso> casos = {
      // 60.00 and 59.98 s tie on coverage (less than a frame): the clearer plays.
      {"empate de cobertura", fichas({{a, ficha(kT - 100, 600, turbio)}, {b, ficha(kT + 0.02, 600, claro)}}), b, {a}},
      // 60.00 against 59.95 s: the one that covers more, whatever the clarity.
      {"cobertura decide", fichas({{a, ficha(kT - 100, 600, turbio)}, {b, ficha(kT + 0.05, 600, claro)}}), a, {b}},
      // Twins neither clipping: the copy carries its main's mark, and the main is preferred.
      {"gemelos sin recortes", gemelos(0.0, 0.0), a, {d}},
      {"principal 3.0, copia 1.0", gemelos(3.0, 1.0), d, {a}},
      {"principal 4.0, copia 2.0", gemelos(4.0, 2.0), d, {a}},
      {"principal 4.0, copia 2.5", gemelos(4.0, 2.5), a, {d}},
      // A copy whose main is not among the records keeps its own mark and preference 0.5: with
      // no phrase on either side, the level decides.
      {"copia sin principal",
       fichas({{b, ficha(kT - 100, 600, {{"nivel_db", -40.0}})},
               {d, ficha(kT - 100, 600, {{"duplicado_de", "/rec/otro.WAV"}, {"nivel_db", -20.0}})}}),
       d, {b}},
      // No phrase at all (−99) comes after one with a phrase, even louder.
      {"sin claridad", fichas({{a, ficha(kT - 100, 600, {{"nivel_db", -10.0}})}, {b, ficha(kT - 100, 600, turbio)}}), b, {a}},
      // Clipping at or above the limit ranks after one that does not clip, whatever the clarity.
      {"recortes", fichas({{a, ficha(kT - 100, 600, {{"recortes_min", 2.0}, {"claridad", claro["claridad"]}})},
                           {b, ficha(kT - 100, 600, turbio)}}), b, {a}},
  };
  for (const Caso& k : casos) {
    const auto plan = reemplazos_de_audio(Json::array({clip(60.0)}), k.fichas);
    ASSERT_EQ(plan.size(), 1u) << k.nombre;
    EXPECT_EQ(que_suena(plan), k.suena + ".corregido.wav") << k.nombre;
    std::vector<std::string> otras;
    for (const Json& o : plan.at(0)["otras"]) otras.push_back(o["archivo"].get<std::string>());
    std::vector<std::string> esperadas;
    for (const auto& o : k.otras) esperadas.push_back(o + ".corregido.wav");
    EXPECT_EQ(otras, esperadas) << k.nombre;
  }
}

TEST(Reemplazos, BordesYNivelDeLaCamara) {
  struct Caso {
    const char* nombre;
    double inicio_en_clip;  // clip second where the recording begins
    double largo;
    double dur;
    Json esperado;  // the first four fields
    std::vector<std::pair<double, double>> relleno;
  };
  const double s = 5.0;  // the clip's in-point in its video
  const std::vector<Caso> casos = {
      {"empieza a 0.7 s", 0.7, 600.0, 30.0, {0.0, 29.3, 0.7}, {}},
      {"empieza a 1.0 s", 1.0, 600.0, 30.0, {0.0, 29.0, 1.0}, {}},
      {"empieza a 2.5 s", 2.5, 600.0, 30.0, {0.0, 27.5, 2.5}, {{s + 0.0, 2.5}}},
      {"40 s desde el segundo 12 de 60", 12.0, 40.0, 60.0, {0.0, 40.0, 12.0}, {{s + 0.0, 12.0}, {s + 52.0, 8.0}}},
  };
  const std::string a = "/rec/A/ZOOM0001.WAV";
  for (const Caso& k : casos) {
    LectorFalso lector;
    const Json f = fichas({{a, ficha(kT + k.inicio_en_clip, k.largo)}});
    const auto plan = reemplazos_de_audio(Json::array({clip(k.dur, s)}), f, true, {}, lector.lector());
    ASSERT_EQ(plan.size(), 1u) << k.nombre;
    const Json& e = plan.at(0);
    EXPECT_EQ(e["inicio_en_archivo"], k.esperado[0]) << k.nombre;
    EXPECT_EQ(e["duracion"], k.esperado[1]) << k.nombre;
    EXPECT_EQ(e["desde"], k.esperado[2]) << k.nombre;
    EXPECT_EQ(e["pista"], "A/ZOOM#") << k.nombre;
    EXPECT_EQ(e["otras"], Json::array()) << k.nombre;
    if (k.relleno.empty()) {
      EXPECT_FALSE(e.contains("ajuste_camara_db")) << k.nombre;
      EXPECT_TRUE(lector.llamadas.empty()) << k.nombre;
      continue;
    }
    // Camera and microphone over the piece, then the fill stretches in order (a raise).
    ASSERT_EQ(lector.llamadas.size(), 2 + k.relleno.size()) << k.nombre;
    EXPECT_EQ(std::get<0>(lector.llamadas[0]), kClip);
    EXPECT_DOUBLE_EQ(std::get<1>(lector.llamadas[0]), s + k.esperado[2].get<double>()) << k.nombre;
    EXPECT_EQ(std::get<0>(lector.llamadas[1]), a + ".corregido.wav");
    for (std::size_t i = 0; i < k.relleno.size(); ++i) {
      EXPECT_DOUBLE_EQ(std::get<1>(lector.llamadas[2 + i]), k.relleno[i].first) << k.nombre << i;
      EXPECT_DOUBLE_EQ(std::get<2>(lector.llamadas[2 + i]), k.relleno[i].second) << k.nombre << i;
    }
    EXPECT_EQ(e["ajuste_camara_db"], 6.0) << k.nombre;
    const std::vector<std::string> orden = {"archivo", "inicio_en_archivo", "duracion", "desde", "pista", "otras",
                                            "ajuste_camara_db"};
    std::vector<std::string> claves;
    for (const auto& [c, _] : e.items()) claves.push_back(c);
    EXPECT_EQ(claves, orden) << k.nombre;
  }
}

TEST(Reemplazos, QueClipsEntran) {
  const std::string a = "/rec/A/ZOOM0001.WAV";
  Json f = fichas({{a, ficha(kT - 100, 600)}});
  Json ligada = clip(30.0, 0.0, false);
  ligada["video_file"] = "/cam/B/ligado.MP4";
  Json otra = clip(30.0, 0.0, false);
  otra["video_file"] = "/cam/B/otro.MP4";
  // The linked clip is placed by the user's own measurement.
  f["/rec/B/ENLACE.WAV"] = {{"duracion_s", 100.0},
                            {"audio_corregido", "/rec/B/ENLACE.WAV"},
                            {"sincronia", {{"por_clip", {{"/cam/B/ligado.MP4", {{"pos_s", 3.0}, {"ok", true}, {"por", "usuario"}}}}}}}};
  Json lejos = clip(30.0);
  lejos["absolute_start"] = 0.0;  // no recording there
  const Json timeline = Json::array({clip(30.0, 0.0, false), ligada, otra, lejos, clip(30.0)});
  auto plan = reemplazos_de_audio(timeline, f);
  std::vector<std::size_t> claves;
  for (const auto& [i, _] : plan) claves.push_back(i);
  EXPECT_EQ(claves, (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(plan.at(1)["inicio_en_archivo"], 3.0);
  // The voice rule lets in the clips it says have voice.
  plan = reemplazos_de_audio(timeline, f, true, [](const Json& c) { return c["video_file"] == kClip; });
  claves.clear();
  for (const auto& [i, _] : plan) claves.push_back(i);
  EXPECT_EQ(claves, (std::vector<std::size_t>{0, 1, 4}));
  // Every clip with a candidate when not only speeches.
  EXPECT_EQ(reemplazos_de_audio(timeline, f, false).size(), 3u);
  // No placeable recording, no timeline.
  EXPECT_TRUE(reemplazos_de_audio(timeline, Json::object()).empty());
  EXPECT_TRUE(reemplazos_de_audio(nullptr, f).empty());
}

TEST(Reemplazos, CadenaEnOtrasYSinAjuste) {
  // Two files of one lane chained under a 100 s clip, and a partial of another lane.
  const Json f = fichas({{"/rec/A/ZOOM0001.WAV", ficha(kT - 10, 60)},
                         {"/rec/A/ZOOM0002.WAV", ficha(kT + 50.0, 600)},
                         {"/rec/B/TASCAM0001.WAV", ficha(kT + 50.0, 600, {{"nivel_db", -10.0}})}});
  LectorFalso lector;
  auto plan = reemplazos_de_audio(Json::array({clip(100.0)}), f, true, {}, lector.lector());
  const Json& e = plan.at(0);
  ASSERT_TRUE(e.contains("siguen"));
  EXPECT_EQ(e["duracion"], 50.0);
  ASSERT_EQ(e["siguen"].size(), 1u);
  EXPECT_EQ(e["siguen"][0]["desde"], 50.0);
  EXPECT_EQ(e["siguen"][0]["inicio_en_archivo"], 0.0);
  EXPECT_FALSE(e["siguen"][0].contains("siguen"));
  EXPECT_FALSE(e.contains("ajuste_camara_db"));
  EXPECT_TRUE(lector.llamadas.empty());
  ASSERT_EQ(e["otras"].size(), 1u);
  EXPECT_EQ(e["otras"][0]["pista"], "B/TASCAM#");
  EXPECT_EQ(e["otras"][0]["desde"], 50.0);
}

TEST(Candidatas, EnterasCadenasYParciales) {
  auto u = [](std::string ruta, double inicio_en_clip, double largo) {
    AudioUsable a;
    a.epoch = kT + inicio_en_clip;
    a.largo = largo;
    a.archivo = a.ruta = std::move(ruta);
    a.camaras = std::nullopt;
    return a;
  };
  // 100 s clip: one file missing exactly 1.0 s is whole; partials of 40 and 25 s in one lane, 25
  // and 40 in two others; 9.99 s and a 1.5 s start edge never qualify.
  const std::vector<AudioUsable> usables = {
      u("/r/L1/a0001.wav", 0.0, 99.0),   u("/r/L2/b0001.wav", 60.0, 600.0), u("/r/L2/b0002.wav", 75.0, 600.0),
      u("/r/L3/c0001.wav", 75.0, 600.0), u("/r/L4/d0001.wav", 0.0, 40.0),   u("/r/L5/e0001.wav", 90.01, 600.0),
      u("/r/L6/f0001.wav", 1.5, 50.0),   u("/r/L1/a0002.wav", 0.0, 50.0)};
  const auto [dur, c] = _candidatas(clip(100.0), usables);
  std::vector<std::string> rutas;
  for (const Candidata& k : c) rutas.push_back(k.ruta);
  EXPECT_EQ(rutas, (std::vector<std::string>{"/r/L1/a0001.wav", "/r/L2/b0001.wav", "/r/L4/d0001.wav", "/r/L3/c0001.wav"}));
  EXPECT_FALSE(c[0].piezas.has_value());
  EXPECT_DOUBLE_EQ(c[1].cubierto, 40.0);
  // Exactly 10.0 s qualifies.
  const auto [d2, c2] = _candidatas(clip(100.0), {u("/r/L5/e0001.wav", 90.0, 600.0)});
  EXPECT_EQ(c2.size(), 1u);
  // Nothing under the clip.
  EXPECT_TRUE(_candidatas(clip(100.0), {u("/r/L5/e0001.wav", 500.0, 600.0)}).second.empty());
}

TEST(Candidatas, Bordes) {
  EXPECT_TRUE(_bordes_validos(60.0, 1.0, 60.0));
  EXPECT_FALSE(_bordes_validos(60.0, 1.5, 60.0));
  EXPECT_TRUE(_bordes_validos(60.0, 2.0, 60.0));
  EXPECT_FALSE(_bordes_validos(60.0, 0.0, 58.5));
  EXPECT_TRUE(_bordes_validos(60.0, 0.0, 58.0));
}

TEST(Candidatas, Claridad) {
  EXPECT_DOUBLE_EQ(_claridad_en({}, {{0.0, 10.0}}), -99.0);
  EXPECT_DOUBLE_EQ(_claridad_en({{0.0, 10.0, -0.5}}, {}), -99.0);
  EXPECT_DOUBLE_EQ(_claridad_en({{0.0, 10.0, -0.5}}, {{10.0, 20.0}}), -99.0);
  EXPECT_DOUBLE_EQ(_claridad_en({{10.0, 20.0, -0.3}}, {{15.0, 30.0}}), -0.3);
  EXPECT_NEAR(_claridad_en({{10.0, 20.0, -0.3}, {25.0, 26.0, -1.0}}, {{15.0, 30.0}}), (-0.3 * 5 - 1.0) / 6, 1e-12);
  // A phrase inside two overlapping stretches weighs twice.
  EXPECT_NEAR(_claridad_en({{0.0, 2.0, -1.0}, {10.0, 12.0, -0.1}}, {{0.0, 5.0}, {1.0, 5.0}, {10.0, 12.0}}),
              (-1.0 * 2 - 1.0 * 1 - 0.1 * 2) / 5, 1e-12);
}

TEST(Piezas, UnaPorCandidataRedondeadas) {
  const std::map<std::string, double> largo = {{"/x/a0001.wav", 600.0}, {"/x/b0001.wav", 20.0}, {"/x/c0001.wav", 100.0}};
  const std::vector<Candidata> orden = {{30.0, 0.0, 12.5, "/x/a0001.wav", "/x/a0001.wav", std::nullopt},
                                        {20.0, 0.0, -0.4, "/x/b0001.wav", "/x/b0001.wav", std::nullopt},
                                        {25.0, 0.0, 75.0, "/x/c0001.wav", "/x/c0001.wav", std::nullopt},
                                        {30.0, 0.0, 0.1, "/x/c0001.wav", "/x/c0001.wav", std::nullopt}};
  const auto p = _piezas(orden, largo, 30.0);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], (Json{{"archivo", "/x/a0001.wav"}, {"inicio_en_archivo", 12.5}, {"duracion", 30.0}, {"desde", 0.0}, {"pista", "x/a#"}}));
  EXPECT_EQ(p[1]["desde"], 0.4);
  EXPECT_EQ(p[1]["inicio_en_archivo"], 0.0);
  EXPECT_EQ(p[1]["duracion"], 20.0);
  EXPECT_EQ(p[2]["duracion"], 25.0);  // the file ends 5 s before the clip
  EXPECT_EQ(p[3]["inicio_en_archivo"], 0.1);
  // 0.1 + 0.2 in double precision is stored as 0.3.
  const auto q = _piezas({{1.0, 0.0, 0.1, "/x/c0001.wav", "/x/c0001.wav", std::nullopt}}, largo, 30.0);
  const auto r = _piezas({{1.0, 0.0, -0.2, "/x/c0001.wav", "/x/c0001.wav", std::vector<PiezaEncadenada>{
      {0.2, 0.3, 0.1, "/x/c0001.wav", "/x/c0001.wav"}, {0.3, 5.0, -0.3, "/x/c0002.wav", "/x/c0002.wav"}}}}, largo, 30.0);
  EXPECT_EQ(r[0]["inicio_en_archivo"], 0.3);
  EXPECT_EQ(r[0]["siguen"].size(), 1u);
  EXPECT_EQ(r[0]["siguen"][0]["pista"], "x/c#");
  EXPECT_EQ(q.size(), 1u);
}

TEST(Piezas, Vigentes) {
  AudioUsable por_posicion;
  por_posicion.epoch = 1000.0;
  por_posicion.archivo = "/c/pos.wav";
  por_posicion.camaras = std::set<std::string>{"C0009"};
  AudioUsable medida;
  medida.archivo = "/c/medida.wav";
  medida.propios[kClip] = 3.0;
  medida.camaras = std::set<std::string>{};
  AudioUsable sin_epoch = por_posicion;
  sin_epoch.archivo = "/c/sin_epoch.wav";
  sin_epoch.epoch = std::nullopt;
  sin_epoch.camaras = std::set<std::string>{"C0001"};
  AudioUsable otra_camara = por_posicion;  // a take of that name measured on another camera
  otra_camara.archivo = "/c/otra.wav";
  otra_camara.camaras = std::set<std::string>{"C0001"};
  otra_camara.propios["/cam/B/C0001.MP4"] = 7.0;
  AudioUsable toma = otra_camara;
  toma.archivo = "/c/toma.wav";
  toma.propios.clear();
  const std::vector<AudioUsable> u = {por_posicion, medida, sin_epoch, otra_camara, toma};

  Json c = clip(30.0);
  EXPECT_TRUE(piezas_vigentes(c, u).empty());
  c["velandra"] = {{"archivo", "/c/pos.wav"},
                   {"siguen", Json::array({{{"archivo", "/c/toma.wav"}}})},
                   {"otras", Json::array({Json::object(), {{"archivo", "/c/medida.wav"}}, {{"archivo", "/c/borrada.wav"}},
                                          {{"archivo", "/c/sin_epoch.wav"}}, {{"archivo", "/c/otra.wav"}}})}};
  const auto v = piezas_vigentes(c, u);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], &c["velandra"]["siguen"][0]);
  EXPECT_EQ(v[1], &c["velandra"]["otras"][1]);
}

}  // namespace
}  // namespace velandra
