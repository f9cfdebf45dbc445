// The console lines: each one whole with its line feed, also when several threads write at once.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eventos/consola.h"

namespace {

TEST(Consola, CadaLineaSaleEnteraConSuSaltoAunDesdeVariosHilos) {
  // The second text has a line feed inside it, so the output can't be checked by splitting it into
  // lines; the loop below matches whole texts instead.
  const std::vector<std::string> textos = {std::string(3000, 'a'), "  [Curvas] dos\n  líneas", std::string(5000, 'c')};
  testing::internal::CaptureStdout();
  std::vector<std::thread> hilos;
  for (const auto& t : textos)
    hilos.emplace_back([&t] {
      for (int i = 0; i < 50; ++i) eventos::consola(t);
    });
  for (auto& h : hilos) h.join();
  eventos::consola("");
  const std::string salida = testing::internal::GetCapturedStdout();

  std::multiset<std::string> vistos;
  std::size_t i = 0;
  // The last byte is left out because it belongs to the empty text written after the joins. Before
  // it must come 3 * 50 = 150 blocks, each one a full text plus its line feed, in any order
  // between threads.
  while (i < salida.size() - 1) {
    bool hallado = false;
    for (const auto& t : textos)
      if (salida.compare(i, t.size() + 1, t + "\n") == 0) {
        vistos.insert(t);
        i += t.size() + 1;
        hallado = true;
        break;
      }
    ASSERT_TRUE(hallado) << "a line broken at byte " << i;
  }
  EXPECT_EQ(salida.substr(i), "\n");
  for (const auto& t : textos) EXPECT_EQ(vistos.count(t), 50u);
}

}  // namespace
