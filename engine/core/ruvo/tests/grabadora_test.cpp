// The typed key phrases: the splitter of the command line's phrase text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ruvo/grabadora.h"

namespace {

using Frases = std::vector<std::string>;

// Checks that commas, semicolons and line ends all split phrases, that outer blanks are trimmed
// and that empty pieces vanish, so " ; ,\n , " gives no phrase. Inner spaces, letter case and
// repeats that differ in case are kept.
TEST(Frases, PartirPorComasPuntoYComaYLineas) {
  struct Caso {
    std::string texto;
    Frases esperado;
  };
  const std::vector<Caso> casos = {
      {" salud ; un brindis,\tpor los novios \n felicidades", {"salud", "un brindis", "por los novios", "felicidades"}},
      {"salud\r\nun brindis\r\n", {"salud", "un brindis"}},
      {" ; ,\n , ", {}},
      {"", {}},
      {"   mazal tov   ", {"mazal tov"}},
      {"Salud,salud,SALUD", {"Salud", "salud", "SALUD"}},
      {"¡Qué alegría!; olé", {"¡Qué alegría!", "olé"}},
  };
  for (const auto& c : casos) EXPECT_EQ(ruvo::_partir_frases(c.texto), c.esperado) << c.texto;
}

}  // namespace
