/*
 * Checks how a recording gets its place in time from weighted candidates of several methods.
 * consenso_grueso merges the candidates of one file; the device functions compare a recorder's own
 * clock with those candidates to find its offset, and anclar_con_dispositivo joins both, adding a
 * device candidate to the caller's map before the consensus is taken again. Times are in seconds,
 * and each case is small enough to work out by hand.
 */
#include "velandra/dispositivos.h"

#include <gtest/gtest.h>

#include "velandra/anclaje_consenso.h"

namespace velandra {
namespace {

using herramientas::Json;

// Takes a plain double, so the cases for a candidate without an epoch spell out the braces with
// std::nullopt instead.
Candidato C(double e, const char* m, double p) { return {e, m, p}; }

// The common tail of the reason given for a doubtful placement; the cases put "sólo" and the
// method in front of it.
const std::string kSolo = " lo ubicó; ningún otro método lo confirma";

TEST(Consenso, Tabla) {
  const struct {
    const char* caso;
    Candidatos c;
    double tol;
    // Json rather than double, so that a case can expect null when nothing places the file.
    Json epoch;
    const char* estado;
    std::vector<std::string> metodos;
    std::string motivo;
  } casos[] = {
      {"nada", {}, 5.0, nullptr, "sin_anclar", {}, "ningún método dio resultado"},
      {"sin epoch", {{std::nullopt, "gcc", 3.0}}, 5.0, nullptr, "sin_anclar", {}, "ningún método dio resultado"},
      {"dos métodos", {C(1000, "texto", 6), C(1003, "envolvente", 8)}, 5.0, (1000.0 * 6 + 1003.0 * 8) / 14,
       "anclado", {"envolvente", "texto"}, ""},
      {"a 5.0 s", {C(1000, "texto", 6), C(1005, "envolvente", 8)}, 5.0, (1000.0 * 6 + 1005.0 * 8) / 14, "anclado",
       {"envolvente", "texto"}, ""},
      {"a 5.1 s", {C(1000, "texto", 6), C(1005.1, "envolvente", 8)}, 5.0, 1005.1, "dudoso", {"envolvente"},
       "sólo envolvente" + kSolo},
      {"el aparato confirma sin mover", {C(1000, "texto", 6), C(1100, "dispositivo", 1)}, 5.0, 1000.0, "anclado",
       {"dispositivo", "texto"}, ""},
      {"gcc manda", {C(1000, "texto", 6), C(1000, "envolvente", 8), C(5000, "gcc", 3)}, 5.0, 5000.0, "anclado",
       {"gcc"}, ""},
      {"gcc con aparato a 100 s", {C(5000, "gcc", 3), C(5100, "dispositivo", 1), C(5006, "texto", 4)}, 5.0, 5000.0,
       "anclado", {"dispositivo", "gcc"}, ""},
      {"dos textos no son grupo", {C(1000, "texto", 6), C(1000, "texto", 5)}, 5.0, 1000.0, "dudoso", {"texto"},
       "sólo texto" + kSolo},
      {"clips solo", {C(700, "clips", 6)}, 5.0, 700.0, "anclado", {"clips"}, ""},
      {"envolvente sola", {C(700, "envolvente", 8)}, 5.0, 700.0, "dudoso", {"envolvente"}, "sólo envolvente" + kSolo},
      {"tres métodos ganan a dos más pesados",
       {C(100, "texto", 1), C(101, "clips", 1), C(102, "envolvente", 1), C(900, "texto", 50), C(901, "clips", 50)},
       5.0, 101.0, "anclado", {"clips", "envolvente", "texto"}, ""},
      {"entre dos el más pesado", {C(100, "texto", 4), C(101, "clips", 5), C(900, "texto", 9), C(902, "envolvente", 8)},
       5.0, (900.0 * 9 + 902.0 * 8) / 17, "anclado", {"envolvente", "texto"}, ""},
      {"tolerancia 200", {C(1000, "texto", 6), C(1190, "envolvente", 8), C(1390, "dispositivo", 1)}, 200.0,
       (1000.0 * 6 + 1190.0 * 8) / 14, "anclado", {"dispositivo", "envolvente", "texto"}, ""},
  };
  // Agreement is inclusive at the tolerance: 1000 and 1005 merge into (6000 + 8040) / 14 =
  // 1002.857, while at 5.1 s apart the heavier one stands alone and is doubtful. The number of
  // distinct methods counts before weight, so three of weight 1 beat two of weight 50. A device
  // candidate confirms without moving the mean; with tolerance 200, 1390 counts because it is 200
  // from 1190, though 281 from the mean.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const Json r = consenso_grueso(c.c, c.tol);
    // Exactly four keys: the "aparato" key is added by the device pass, not here.
    ASSERT_EQ(r.size(), 4u);
    if (c.epoch.is_null()) EXPECT_TRUE(r["epoch"].is_null());
    else EXPECT_NEAR(r["epoch"].get<double>(), c.epoch.get<double>(), 1e-9);
    EXPECT_EQ(r["estado"], c.estado);
    // Arrays compare in order, so the methods must come out sorted by name, whatever order the
    // candidates had.
    EXPECT_EQ(r["metodos"], Json(c.metodos));
    EXPECT_EQ(r["motivo"], c.motivo);
  }
  EXPECT_NEAR(consenso_grueso({C(1000, "texto", 6), C(1003, "envolvente", 8)})["epoch"].get<double>(), 1001.714, 1e-3);
  // Each call must hand out a result of its own: changing one must not show up in the next empty
  // consensus.
  Json a = consenso_grueso({});
  a["estado"] = "cambiado";
  EXPECT_EQ(consenso_grueso({})["estado"], "sin_anclar");
  // The device tolerance has a floor of 120 s and grows with a larger general one; other methods
  // use the value given.
  EXPECT_EQ(_tol("dispositivo", 5.0), 120.0);
  EXPECT_EQ(_tol("dispositivo", 200.0), 200.0);
  EXPECT_EQ(_tol("texto", 5.0), 5.0);
}

TEST(Dispositivos, RelojesDelAparato) {
  // A modification time marks the end of a file, so the start is 1000 - 60 = 940. Without a known
  // duration, b keeps its time as it is.
  EXPECT_EQ(inicios_locales({{"a", 60.0}}, {{"a", 1000.0}, {"b", 2000.0}}), (PorRuta<double>{{"a", 940.0}, {"b", 2000.0}}));
  EXPECT_FALSE(mtimes_confiables({{"a", 0.0}}, {{"a", 10.0}}));
  EXPECT_TRUE(mtimes_confiables({{"a", 0.0}, {"b", 7300.0}}, {{"a", 3600.0}, {"b", 600.0}}));
  // The limit from both sides: with the same durations, starts 7300 s apart are accepted and 7200
  // s apart are not.
  EXPECT_FALSE(mtimes_confiables({{"a", 0.0}, {"b", 7200.0}}, {{"a", 3600.0}, {"b", 600.0}}));
  // Each start plus its duration gives 5000, so all three files carry the same modification time
  // and tell nothing about when they were recorded.
  EXPECT_FALSE(mtimes_confiables({{"a", 4400.0}, {"b", 3800.0}, {"c", 4700.0}},
                                 {{"a", 600.0}, {"b", 1200.0}, {"c", 300.0}}));
  EXPECT_TRUE(mtimes_confiables({{"a", 0.0}, {"b", 3.0}}, {}));

  const PorRuta<double> loc{{"a", 100.0}, {"b", 500.0}, {"c", 900.0}};
  const PorRuta<Candidatos> cands{{"a", {C(10100.0, "texto", 6)}},
                                  {"b", {C(10530.0, "envolvente", 8)}},
                                  {"c", {C(20900.0, "texto", 5)}}};
  auto [d, apoyo] = ajustar_dispositivo(cands, loc);
  ASSERT_TRUE(d);
  // Epoch minus local start gives 10000 for a, 10030 for b and 20000 for c. The first two agree
  // and their middle is 10015; c is far off and gives no support.
  EXPECT_EQ(*d, 10015.0);
  EXPECT_EQ(apoyo, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ajustar_dispositivo(cands, loc, "a").first, std::nullopt);
  // The offsets are 1000 and 1000 + dif, so this pins the agreement limit at 120 s, inclusive.
  for (auto [dif, acuerdan] : {std::pair{121.0, false}, {120.0, true}}) {
    const PorRuta<Candidatos> dos{{"a", {C(1100.0, "texto", 1)}}, {"b", {C(1500.0 + dif, "gcc", 1)}}};
    EXPECT_EQ(ajustar_dispositivo(dos, loc).first.has_value(), acuerdan) << dif;
  }
  // Device candidates, candidates without epoch and files without a local start never count.
  const PorRuta<Candidatos> no_cuentan{{"a", {C(10100.0, "texto", 6)}},
                                       {"b", {C(10500.0, "dispositivo", 1), {std::nullopt, "gcc", 3}}},
                                       {"z", {C(10100.0, "texto", 6)}}};
  EXPECT_EQ(ajustar_dispositivo(no_cuentan, loc).first, std::nullopt);
  // Two candidates of one file agree with each other but are still one file, and a fit needs two.
  EXPECT_EQ(ajustar_dispositivo({{"a", {C(10100.0, "texto", 6), C(10101.0, "gcc", 6)}}}, loc).first, std::nullopt);

  // The anchor's offset is 10100 - 100 = 10000, which moves b from 400 to 10400. An anchor that
  // has no local start gives an empty map.
  EXPECT_EQ(propagar_por_dispositivo({{"a", 100.0}, {"b", 400.0}}, "a", 10100.0),
            (PorRuta<double>{{"a", 10100.0}, {"b", 10400.0}}));
  EXPECT_TRUE(propagar_por_dispositivo({{"a", 100.0}}, "x", 1.0).empty());
}

TEST(Dispositivos, SegundaPasada) {
  // A anchored by gcc and texto, B by clips alone, C and D with nothing: A anchors the device.
  PorRuta<Candidatos> cands{{"A", {C(10000.0, "gcc", 5), C(10001.0, "texto", 6)}},
                            {"B", {C(20000.0, "clips", 6)}},
                            {"C", {}},
                            {"D", {}},
                            {"E", {C(777.0, "texto", 4)}}};
  const PorRuta<std::string> disp{{"A", "zoom"}, {"B", "zoom"}, {"C", "zoom"}, {"D", "zoom"}, {"E", "otro"}};
  const PorRuta<double> loc{{"A", 0.0}, {"B", 5000.0}, {"C", 9000.0}, {"D", 20000.0}, {"E", 5.0}};
  const std::map<std::string, double> dur{{"A", 600.0}, {"B", 600.0}, {"C", 600.0}, {"D", 600.0}, {"E", 60.0}};
  // cands is not const because the call appends device candidates to it. A is placed by gcc at
  // 10000 with local start 0, so the offset is 10000: C lands on 19000, D on 30000, and B would
  // land on 15000.
  const Json r = anclar_con_dispositivo(cands, disp, loc, dur);
  EXPECT_EQ(r["A"]["estado"], "anclado");
  // The file that anchors the device gets no candidate from it, since it would only be confirming
  // itself.
  EXPECT_FALSE(r["A"].contains("aparato"));
  EXPECT_EQ(r["C"]["estado"], "dudoso");
  EXPECT_EQ(r["C"]["epoch"], 19000.0);
  EXPECT_EQ(r["C"]["motivo"], "sólo dispositivo" + kSolo);
  EXPECT_EQ(r["C"]["aparato"], "zoom");
  EXPECT_EQ(r["D"]["epoch"], 30000.0);
  // B's own clips put it 5000 s off what the device says: the clips rule keeps it, marked.
  EXPECT_EQ(r["B"]["epoch"], 20000.0);
  EXPECT_EQ(r["B"]["aparato"], "zoom");
  // The device's candidate goes after the file's own, with weight 1.
  EXPECT_EQ(*en(cands, "B"), (Candidatos{C(20000.0, "clips", 6), C(15000.0, "dispositivo", 1)}));
  EXPECT_FALSE(r["E"].contains("aparato"));  // a device of one file
  EXPECT_EQ(r["E"]["estado"], "dudoso");
  std::vector<std::string> orden;
  for (const auto& [k, v] : r.items()) orden.push_back(k);
  EXPECT_EQ(orden, (std::vector<std::string>{"A", "B", "C", "D", "E"}));

  // Without an anchored file the fitted offset places every file, also those that made it.
  PorRuta<Candidatos> sin{{"a", {C(10100.0, "texto", 6)}}, {"b", {C(10530.0, "envolvente", 8)}}, {"c", {}}};
  const Json s = anclar_con_dispositivo(sin, {{"a", "x"}, {"b", "x"}, {"c", "x"}},
                                        {{"a", 100.0}, {"b", 500.0}, {"c", 900.0}}, {{"a", 60.0}, {"b", 60.0}});
  // The fitted offset is 10015, so a receives a device candidate at 10115. That is within 120 s of
  // its text at 10100 and confirms it without moving it.
  EXPECT_EQ(s["a"]["estado"], "anclado");
  EXPECT_EQ(s["a"]["metodos"], Json({"dispositivo", "texto"}));
  EXPECT_EQ(s["a"]["epoch"], 10100.0);
  // 900 + 10015, although c has neither candidates nor a duration.
  EXPECT_EQ(s["c"]["epoch"], 10915.0);
  EXPECT_EQ(s["c"]["aparato"], "x");

  // Copied files (all modification times together): the device is left alone.
  PorRuta<Candidatos> copia{{"a", {C(10100.0, "texto", 6)}}, {"b", {}}};
  // 4400 + 600 and 3800 + 1200 both end at 5000, so b gets no place from this device even though a
  // has a candidate.
  const Json k = anclar_con_dispositivo(copia, {{"a", "x"}, {"b", "x"}}, {{"a", 4400.0}, {"b", 3800.0}},
                                        {{"a", 600.0}, {"b", 1200.0}});
  EXPECT_FALSE(k["b"].contains("aparato"));
  EXPECT_EQ(k["b"]["estado"], "sin_anclar");
  // No devices: the first pass alone.
  PorRuta<Candidatos> una{{"a", {C(1.0, "clips", 6)}}};
  EXPECT_EQ(anclar_con_dispositivo(una, {}, {}, {})["a"], consenso_grueso({C(1.0, "clips", 6)}));
}

}  // namespace
}  // namespace velandra
