#include "hoja/hoja.h"

#include <gtest/gtest.h>

#include "herramientas/sha1.h"

namespace {

TEST(Hoja, LaClaveEsElComienzoDelResumenDeRutaYTramo) {
  EXPECT_EQ(hoja::clave("/a/C0001.MP4", 1.0, 6.5), herramientas::sha1_hex("/a/C0001.MP4|1.00|6.50").substr(0, 16));
  // Two decimals: bounds that round alike name one fragment; the text is UTF-8 as given.
  EXPECT_EQ(hoja::clave("/a/x.mp4", 10.004, 15.0), hoja::clave("/a/x.mp4", 10.0, 15.001));
  EXPECT_NE(hoja::clave("/a/x.mp4", 10.0, 15.0), hoja::clave("/a/x.mp4", 10.01, 15.0));
  EXPECT_EQ(hoja::clave("/ñ/ä.mov", 0, 2).size(), 16u);
  EXPECT_EQ(herramientas::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
