/*
 * Exercises the tables and small converters the export writes its document with: XML escaping,
 * presets and translated names, seconds to frames, and the rate block. Most tests are lists of
 * input and expected output, so a new rule is usually one more row. The tests share no state and
 * can run in any order. The rate test ties three functions together: what `velocidad_xml` returns
 * has to give the same `rate_block` as the raw rate, and `s2f` counts with it.
 */
#include "lurdeco/tablas.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace lurdeco;

// Escaping is not idempotent: `&amp;` comes out as `&amp;amp;`, so a text may pass through `_x`
// only once. Integers print bare, while a whole double keeps its `.0`.
TEST(TablasTest, EscapaLasCincoMarcasYNadaMas) {
  EXPECT_EQ(_x("Cám <A> & \"B\" 'ñ'"), "Cám &lt;A&gt; &amp; &quot;B&quot; &apos;ñ&apos;");
  EXPECT_EQ(_x("ya &amp; escapado"), "ya &amp;amp; escapado");
  EXPECT_EQ(_x(3), "3");
  EXPECT_EQ(_x(12LL), "12");
  EXPECT_EQ(_x(2.5), "2.5");
  EXPECT_EQ(_x(3.0), "3.0");
  EXPECT_EQ(_x("tab\tlf\ncr\r"), "tab\tlf\ncr\r");
}

// A character that is well formed but barred from XML gives one replacement, so the six bytes of
// U+FFFE and U+FFFF give two. Malformed UTF-8 gives one for each byte: the surrogate's three bytes
// give three, the cut sequence's two give two.
TEST(TablasTest, LoQueXmlNoAdmiteSaleComoReemplazo) {
  const std::string r = "\xEF\xBF\xBD";
  struct Caso {
    std::string entrada, salida;
  };
  // The explicit lengths keep the control and NUL bytes inside the string, and the split literal
  // stops `b` from being read as another hex digit of `\x01`.
  for (const auto& c : std::vector<Caso>{
           {std::string("a\x01" "b", 3), "a" + r + "b"},
           {std::string("\0", 1), r},
           {"x\x7F", "x\x7F"},                  // DEL is allowed in XML 1.0
           {"\xEF\xBF\xBE\xEF\xBF\xBF", r + r},  // U+FFFE, U+FFFF
           {"Boda\xE9.wav", "Boda" + r + ".wav"},  // Latin-1 byte of a Linux file name
           {"\xC0\xAF", r + r},                  // overlong
           {"\xED\xA0\x80", r + r + r},          // surrogate
           {"\xF0\x9F\x8E\xA5 cámara", "\xF0\x9F\x8E\xA5 cámara"},
           {"corte\xE2\x82", "corte" + r + r},   // cut sequence at the end
       }) {
    EXPECT_EQ(_x(c.entrada), c.salida);
  }
}

// Preset keys match exactly, with no trimming or numeric reading, so "03" finds nothing. A
// language without a table falls back to Spanish, but an unknown host throws, which keeps it apart
// from a host whose set is empty.
TEST(TablasTest, Tablas) {
  ASSERT_NE(preset("3"), nullptr);
  EXPECT_EQ(preset("3")->ancho, 1080);
  EXPECT_STREQ(preset("3")->etiqueta, "1:1 Square");
  EXPECT_EQ(preset("03"), nullptr);
  EXPECT_EQ(preset(" 3"), nullptr);
  EXPECT_STREQ(NOMBRES("fr")[0], "Seleccionados");
  EXPECT_STREQ(NOMBRES("en")[4], "My changes");
  EXPECT_STREQ(CARPETAS("en").microfonos, "Microphone audio");
  EXPECT_STREQ(CARPETAS("xx").microfonos, "Audio de micrófonos");
  EXPECT_TRUE(MARCAS_APLICADAS("premiere").empty());
  EXPECT_EQ(MARCAS_APLICADAS("resolve"), (std::set<int>{90, 180}));
  EXPECT_THROW(MARCAS_APLICADAS("final cut"), std::out_of_range);
}

// A label is translated piece by piece around " + " with its spaces; an unknown piece stays as it
// is, and case counts.
TEST(TablasTest, Traducir) {
  EXPECT_EQ(traducir("aplauso + risa", "en"), "applause + laughter");
  EXPECT_EQ(traducir("aplauso + risa", "es"), "aplauso + risa");
  EXPECT_EQ(traducir("brindis + risa", "en"), "brindis + laughter");
  EXPECT_EQ(traducir("aplauso+risa", "en"), "aplauso+risa");
  EXPECT_EQ(traducir("Risa + reacción", "en"), "Risa + reacción");
  EXPECT_EQ(traducir("", "en"), "");
}

// Exact halves go to the even frame: 0.5 s at 25 is 12.5 and gives 12, while 1.5 s is 37.5 and
// gives 38.
TEST(TablasTest, CuadrosConMitadesAlPar) {
  struct Caso {
    double secs, fps;
    long long cuadros;
  };
  for (const auto& c : std::vector<Caso>{{0.5, 25, 12},
                                         {1.5, 25, 38},
                                         {0.1, 30, 3},
                                         {-2.5, 1, -2},
                                         {0, 23.976, 0},
                                         {1620, 30000.0 / 1001.0, 48551},
                                         {10, 25, 250}}) {
    EXPECT_EQ(s2f(c.secs, c.fps), c.cuadros) << c.secs << " s a " << c.fps;
  }
  EXPECT_EQ(s2f(10), 300);
  EXPECT_THROW(s2f(INFINITY, 30), std::invalid_argument);
  EXPECT_THROW(s2f(1, NAN), std::invalid_argument);
}

// The rate written and the rate counted come from one rule, so a position counted at the
// counting rate lands where the host puts it.
TEST(TablasTest, VelocidadEscritaEsLaContada) {
  struct Caso {
    double fps;
    double cuenta;
    const char* rate;
  };
  const double ntsc24 = 24000.0 / 1001.0, ntsc30 = 30000.0 / 1001.0;
  // Near rates snap to the closer of the whole and the 1000/1001 rate: 29.98 goes to 30000/1001,
  // 29.99 to 30. A rate halfway between whole timebases is doubled, so 12.5 counts at 25 and 24.5
  // at 49.
  for (const auto& c : std::vector<Caso>{
           {23.976, ntsc24, "<rate><timebase>24</timebase><ntsc>TRUE</ntsc></rate>"},
           {23.98, ntsc24, "<rate><timebase>24</timebase><ntsc>TRUE</ntsc></rate>"},
           {24, 24, "<rate><timebase>24</timebase><ntsc>FALSE</ntsc></rate>"},
           {25, 25, "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"},
           {29.97, ntsc30, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
           {29.98, ntsc30, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
           {29.96, ntsc30, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
           {29.99, 30, "<rate><timebase>30</timebase><ntsc>FALSE</ntsc></rate>"},
           {30, 30, "<rate><timebase>30</timebase><ntsc>FALSE</ntsc></rate>"},
           {59.94, 60000.0 / 1001.0, "<rate><timebase>60</timebase><ntsc>TRUE</ntsc></rate>"},
           {60, 60, "<rate><timebase>60</timebase><ntsc>FALSE</ntsc></rate>"},
           {119.88, 120000.0 / 1001.0, "<rate><timebase>120</timebase><ntsc>TRUE</ntsc></rate>"},
           {0, 0, "<rate><timebase>0</timebase><ntsc>FALSE</ntsc></rate>"},
           {10, 10, "<rate><timebase>10</timebase><ntsc>FALSE</ntsc></rate>"},
           {11, 11, "<rate><timebase>11</timebase><ntsc>FALSE</ntsc></rate>"},
           {12.5, 25, "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"},
           {11.988, 12000.0 / 1001.0, "<rate><timebase>12</timebase><ntsc>TRUE</ntsc></rate>"},
           {12.4875, 25000.0 / 1001.0, "<rate><timebase>25</timebase><ntsc>TRUE</ntsc></rate>"},
           {24.5, 49, "<rate><timebase>49</timebase><ntsc>FALSE</ntsc></rate>"},
       }) {
    EXPECT_DOUBLE_EQ(velocidad_xml(c.fps), c.cuenta) << c.fps;
    EXPECT_EQ(rate_block(c.fps), c.rate) << c.fps;
    // What the writer hands on is the counting rate: it must describe itself the same way.
    EXPECT_EQ(rate_block(velocidad_xml(c.fps)), c.rate) << c.fps;
  }
  EXPECT_EQ(rate_block(), "<rate><timebase>30</timebase><ntsc>FALSE</ntsc></rate>");
  EXPECT_EQ(s2f(10, velocidad_xml(10)), 100);
  // Ten seconds at 12.5 are 250 frames and not 125, because positions are counted at the doubled
  // rate that is written.
  EXPECT_EQ(s2f(10, velocidad_xml(12.5)), 250);
}

// The shortest digits that name the value, with a decimal point even for whole numbers.
TEST(TablasTest, DecimalMasCorto) {
  EXPECT_EQ(decimal(100.0), "100.0");
  EXPECT_EQ(decimal(56.25), "56.25");
  EXPECT_EQ(decimal(177.7778), "177.7778");
  EXPECT_EQ(decimal(1.0), "1.0");
}

}  // namespace
