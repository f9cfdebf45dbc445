// The sentences of a text sorted into love, hate and wish.
#include <gtest/gtest.h>

#include "zumbrate/zumbrate.h"

namespace {

using Pares = std::vector<std::pair<std::string, std::string>>;

TEST(Clasificar, Frases) {
  struct Caso {
    const char* texto;
    Pares esperado;
  };
  // Sentences without a keyword are dropped, and those kept hold their own letter case. "bad.love
  // it" stays whole because no white space follows the dot, and it comes out as love because that
  // category is tried before hate. "unbadged" gives hate since it contains "bad".
  const std::vector<Caso> casos = {
      {"", {}},
      {" \n\t\u00a0 ", {}},
      {"We love it. The worst day! I wish they had drones?",
       {{"We love it.", "love"}, {"The worst day!", "hate"}, {"I wish they had drones?", "wish"}}},
      {"I love and hate it.", {{"I love and hate it.", "love"}}},
      {"THE VIDEO WAS TERRIBLE.", {{"THE VIDEO WAS TERRIBLE.", "hate"}}},
      {"ÉRAMOS TAN FELICES. SO HAPPY", {{"SO HAPPY", "love"}}},
      {"bad.love it", {{"bad.love it", "love"}}},
      {"Why?\nlove it", {{"love it", "love"}}},
      {"Meh.\u00a0Perfect shots.\u2003Nothing.", {{"Perfect shots.", "love"}}},
      {"no mark here\nlove it", {{"no mark here\nlove it", "love"}}},
      {"  A scam, a waste, overpriced.  Okay. A scam, a waste, overpriced.",
       {{"A scam, a waste, overpriced.", "hate"}, {"A scam, a waste, overpriced.", "hate"}}},
      {"We needed more. It was unbadged...   Fine", {{"We needed more.", "wish"}, {"It was unbadged...", "hate"}}},
      {"Nothing here. Really!", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(zumbrate::classify_sentences(c.texto), c.esperado) << c.texto;
}

TEST(Clasificar, Tablas) {
  const auto& k = zumbrate::KEYWORDS();
  ASSERT_EQ(k.size(), 3u);
  // The order is part of the result: a sentence with words of two categories takes the earlier
  // one.
  EXPECT_EQ(k[0].nombre, "love");
  EXPECT_EQ(k[1].nombre, "hate");
  EXPECT_EQ(k[2].nombre, "wish");
  EXPECT_EQ(k[0].palabras.size(), 10u);
  EXPECT_EQ(k[1].palabras.size(), 13u);
  EXPECT_EQ(k[2].palabras.size(), 11u);
  // A keyword alone is one sentence and gives at most one pair, so "wished", which also holds
  // "wish", still counts once. Which category it lands in is not compared.
  for (const auto& c : k)
    for (const auto p : c.palabras) EXPECT_EQ(zumbrate::classify_sentences(p).size(), 1u) << p;
}

}  // namespace
