/*
 * Checks how lost or repeated stretches of a recording are applied to a sample stream, converted
 * from seconds to samples, derived from camera clips and used to map recorder times to copy times.
 * In the stream tests a sample's value is its index, so the expected output shows which positions
 * were kept, dropped or preceded by zeros. _con_saltos changes both the pending list and the
 * state, so the same two objects must go from block to block in stream order. The JSON tests lead
 * from clip segments to [second, jump] pairs, and from those pairs to shifted times.
 */
#include "velandra/saltos.h"

#include <gtest/gtest.h>

#include <numeric>

namespace velandra {
namespace {

// hasta is exclusive and must not be below desde, because the difference becomes an unsigned size.
std::vector<float> serie(int desde, int hasta) {
  std::vector<float> v(static_cast<std::size_t>(hasta - desde));
  std::iota(v.begin(), v.end(), static_cast<float>(desde));
  return v;
}

std::vector<float> cat(std::initializer_list<std::vector<float>> partes) {
  std::vector<float> r;
  for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
  return r;
}

const std::vector<float> kSilencio2 = {0.0f, 0.0f};

TEST(Saltos, ConSaltosEnUnBloque) {
  struct Caso {
    const char* nombre;
    SaltosPendientes pendientes;
    std::vector<float> esperado;
    long long saltar_final;
  };
  // An entry is {position, count}: a positive count puts that many zeros before the position, a
  // negative one drops that many samples from it. With {2, -3} and {3, 2} the zeros still go in
  // although position 3 is being dropped, and the drop then goes on to 4, so the output resumes at
  // 5. With {8, -5} the block ends after 8 and 9, which leaves 3 samples to skip.
  const std::vector<Caso> casos = {
      {"perdida", {{3, 2}}, cat({serie(0, 3), kSilencio2, serie(3, 10)}), 0},
      {"repeticion", {{3, -2}}, cat({serie(0, 3), serie(5, 10)}), 0},
      {"perdida dentro de la repeticion", {{2, -3}, {3, 2}}, cat({serie(0, 2), kSilencio2, serie(5, 10)}), 0},
      {"cero muestras", {{4, 0}}, serie(0, 10), 0},
      {"ninguno", {}, serie(0, 10), 0},
      {"repeticion que sigue", {{8, -5}}, serie(0, 8), 3},
  };
  for (const auto& c : casos) {
    // The call consumes the list, so it works on a copy of the const case.
    SaltosPendientes p = c.pendientes;
    EstadoSaltos e;
    const auto x = serie(0, 10);
    EXPECT_EQ(_con_saltos(x, 0, p, e), c.esperado) << c.nombre;
    EXPECT_TRUE(p.empty()) << c.nombre;
    EXPECT_EQ(e.saltar, c.saltar_final) << c.nombre;
  }
}

TEST(Saltos, ConSaltosAtraviesaBloques) {
  // A repeat that continues into the next block.
  SaltosPendientes p = {{3, -3}};
  EstadoSaltos e;
  EXPECT_EQ(_con_saltos(serie(0, 4), 0, p, e), serie(0, 3));
  EXPECT_EQ(e.saltar, 2);
  EXPECT_EQ(_con_saltos(serie(4, 8), 4, p, e), serie(6, 8));
  EXPECT_EQ(e.saltar, 0);

  // An entry at the block's end waits for the next block; one past the file is dropped.
  p = {{4, 2}, {100, 5}};
  EXPECT_EQ(_con_saltos(serie(0, 4), 0, p, e), serie(0, 4));
  EXPECT_EQ(p.size(), 2u);
  EXPECT_EQ(_con_saltos(serie(4, 8), 4, p, e), cat({kSilencio2, serie(4, 8)}));
  EXPECT_TRUE(_con_saltos(std::span<const float>(), 8, p, e).empty());

  // Any block cut of one stream gives the same copy as the whole stream at once.
  const auto todo = serie(0, 50);
  // The list has a loss inside a repeat (12 lies in the dropped 9 to 15), two neighbouring entries
  // at 30 and 31, and a repeat at 47 that runs past the end of the stream.
  const SaltosPendientes lista = {{5, 3}, {9, -7}, {12, 4}, {30, -1}, {31, 2}, {47, -10}};
  SaltosPendientes pe = lista;
  EstadoSaltos ee;
  const auto entero = _con_saltos(todo, 0, pe, ee);
  for (int bloque : {1, 2, 3, 7, 16}) {
    SaltosPendientes pb = lista;
    EstadoSaltos eb;
    std::vector<float> r;
    for (int i0 = 0; i0 < 50; i0 += bloque) {
      const int fin = std::min(50, i0 + bloque);
      // Positions in the list count from the start of the stream, so the block's own start i0 goes
      // along with the samples. For 3, 7 and 16 the last block is shorter than the rest.
      const auto y = _con_saltos(std::span<const float>(todo).subspan(i0, fin - i0), i0, pb, eb);
      r.insert(r.end(), y.begin(), y.end());
    }
    EXPECT_EQ(r, entero) << bloque;
  }
}

TEST(Saltos, FormaEnMuestras) {
  // Seconds times rate: 50.0 becomes 2400000 and -0.4 becomes -19200. The result is ordered by
  // position and, at equal positions, by jump, whatever the input order.
  const auto p = saltos_en_muestras(Json::parse("[[60.0, 0.5], [50.0, -0.3], [50.0, -0.4]]"), 48000);
  EXPECT_EQ(p, (SaltosPendientes{{2400000, -19200}, {2400000, -14400}, {2880000, 24000}}));
  // Half a sample rounds to the even neighbour.
  EXPECT_EQ(saltos_en_muestras(Json::parse("[[2.5, 1.5]]"), 1), (SaltosPendientes{{2, 2}}));
  // 3.5 goes up to 4 and -0.5 goes to 0, and the entry stays in the list although its jump is now
  // zero.
  EXPECT_EQ(saltos_en_muestras(Json::parse("[[3.5, -0.5]]"), 1), (SaltosPendientes{{4, 0}}));
  EXPECT_TRUE(saltos_en_muestras(nullptr, 48000).empty());
}

TEST(Saltos, SegundoEnCopiaYCorrido) {
  const Json sin_saltos = {{"factor_copia", 1.00004}};
  EXPECT_DOUBLE_EQ(segundo_en_copia(sin_saltos, 100.0), 99.9960001599936);
  EXPECT_DOUBLE_EQ(segundo_en_copia(Json::object(), 7.25), 7.25);
  // A factor of 0 counts as no factor, so the time comes back unchanged instead of being divided
  // by zero.
  EXPECT_DOUBLE_EQ(segundo_en_copia({{"factor_copia", 0}}, 7.25), 7.25);

  const Json perdida = {{"sincronia", {{"saltos", {{50.0, 0.5}}}}}};
  const Json repeticion = {{"sincronia", {{"saltos", {{50.0, -0.3}}}}}};
  struct Caso {
    const Json* ficha;
    double t, esperado;
  };
  // A loss shifts times from its own second on, 50.0 included. Within a repeat the time stands
  // still: 50.1 and 50.3 both give 50.0, and after it 60.0 gives 59.7.
  const Caso casos[] = {{&perdida, 49.9, 49.9},    {&perdida, 50.0, 50.5},    {&perdida, 60.0, 60.5},
                        {&repeticion, 49.9, 49.9}, {&repeticion, 50.0, 50.0}, {&repeticion, 50.1, 50.0},
                        {&repeticion, 50.3, 50.0}, {&repeticion, 60.0, 59.7}};
  for (const auto& c : casos) EXPECT_NEAR(segundo_en_copia(*c.ficha, c.t), c.esperado, 1e-12) << c.t;
  Json escalado = perdida;
  escalado["factor_copia"] = 1.00004;
  // The jump is added before the division: 60.5 / 1.00004. Dividing first and then adding 0.5
  // would give about 60.4976001 and fail here.
  EXPECT_DOUBLE_EQ(segundo_en_copia(escalado, 60.0), 60.49758009679613);

  const Json& r = repeticion["sincronia"]["saltos"];
  EXPECT_EQ(corrido_por_saltos(r, 49.9), 0.0);
  EXPECT_DOUBLE_EQ(corrido_por_saltos(r, 50.0), -0.3);
  // Unlike segundo_en_copia, the running sum takes the whole -0.3 at once, even inside the
  // repeated stretch.
  EXPECT_DOUBLE_EQ(corrido_por_saltos(r, 50.1), -0.3);
  EXPECT_DOUBLE_EQ(corrido_por_saltos(r, 60.0), -0.3);
  EXPECT_EQ(corrido_por_saltos(nullptr, 10.0), 0.0);
  const Json dos = Json::parse("[[10.0, 1.0], [20.0, -0.5]]");
  EXPECT_DOUBLE_EQ(corrido_por_saltos(dos, 20.0), 0.5);
  EXPECT_DOUBLE_EQ(corrido_por_saltos(dos, 19.99), 1.0);
}

Json clip(bool ok, Json pos, Json tramos = nullptr) {
  Json e = {{"ok", ok}, {"pos_s", pos}};
  if (!tramos.is_null()) e["tramos"] = tramos;
  return e;
}

TEST(Saltos, SaltosDelArchivo) {
  // A segment is [from, to, offset]. The jump lies at the earlier offset plus its end, 1000 + 50 =
  // 1050, and its size is the earlier offset minus the later one, 1000 - 999.5 = 0.5.
  const Json dos_tramos = Json::parse("[[0, 50, 1000.0], [50.2, 120, 999.5]]");
  struct Caso {
    const char* nombre;
    Json por_clip;
    Json esperado;
  };
  const std::vector<Caso> casos = {
      {"ausente", nullptr, Json::array()},
      {"vacio", Json::object(), Json::array()},
      {"perdida", {{"a", clip(true, 1000.0, dos_tramos)}}, Json::parse("[[1050.0, 0.5]]")},
      {"repeticion", {{"a", clip(true, 10.0, Json::parse("[[0, 5, 10.0], [5, 9, 10.3]]"))}},
       Json::parse("[[15.0, -0.3]]")},
      {"sin confirmar", {{"a", clip(false, 1000.0, dos_tramos)}}, Json::array()},
      {"un tramo", {{"a", clip(true, 1000.0, Json::parse("[[0, 50, 1000.0]]"))}}, Json::array()},
      {"dos camaras", {{"b", clip(true, 1200.0, Json::parse("[[0, 35.9, 1200.0], [36, 60, 1199.4]]"))},
                       {"a", clip(true, 1200.0, Json::parse("[[0, 34.5, 1200.0], [35, 60, 1199.5]]"))}},
       Json::parse("[[1234.5, 0.5]]")},
      {"a dos segundos justos", {{"a", clip(true, 0.0, Json::parse("[[0, 100, 0.0], [100, 103, -1.0], [103, 200, -2.0]]"))}},
       Json::parse("[[100.0, 1.0]]")},
      {"contra la ultima entrada",
       {{"a", clip(true, 0.0, Json::parse("[[0, 100, 0.0], [100, 102.5, -1.0], [102.5, 104.5, -2.0], [104.5, 200, -3.0]]"))}},
       Json::parse("[[100.0, 1.0], [102.5, 1.0]]")},
  };
  // Jumps up to 2 s after the last kept one are merged into it, with the earliest kept: 1234.5
  // wins over 1235.9 although its clip is listed second. In the last case 101.5 is dropped against
  // 100, while 102.5 stays because it is compared with 100 and not with the dropped 101.5.
  for (const auto& c : casos) EXPECT_EQ(saltos_del_archivo(c.por_clip), c.esperado) << c.nombre;
}

TEST(Saltos, PosicionesEnCopia) {
  Json f = {{"factor_copia", 1.00004},
            {"sincronia",
             {{"saltos", Json::parse("[[1050.0, 0.5]]")},
              {"por_clip",
               {{"B", clip(true, 2000.0)},
                {"A", clip(true, 1000.0, Json::parse("[[0, 50, 1000.0], [50.2, 120, 999.5]]"))},
                {"nulo", clip(true, nullptr)},
                {"no", clip(false, 10.0)}}}}}};
  const Json p = posiciones_en_copia(f);
  ASSERT_EQ(p.size(), 2u);
  // B comes before A as in por_clip, so the order is not alphabetical. Clips with a null position
  // or without ok are left out.
  EXPECT_EQ(p.begin().key(), "B");
  EXPECT_NEAR(p["A"].get<double>(), 999.9600016, 1e-7);
  // B lies after the jump at 1050, so it gives (2000 + 0.5) / 1.00004, while A lies before it and
  // is just divided.
  EXPECT_NEAR(p["B"].get<double>(), 2000.4199832, 1e-7);

  f.erase("factor_copia");
  f["sincronia"].erase("saltos");
  const Json q = posiciones_en_copia(f);
  EXPECT_EQ(q["A"].get<double>(), 1000.0);
  EXPECT_EQ(q["B"].get<double>(), 2000.0);
  EXPECT_EQ(posiciones_en_copia(Json::object()), Json::object());
}

}  // namespace
}  // namespace velandra
