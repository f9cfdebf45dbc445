// Language detection by vote over 30-second pieces: the first piece whose top language passes
// the threshold decides; otherwise the language that topped most pieces (the earliest on a tie)
// with the highest probability it won with.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "transcriptor/transcriptor.h"

namespace transcriptor {

struct Deteccion {
  std::string idioma;
  double prob = 0;
  ProbIdiomas todos;  // of the last piece examined, highest first
};

// Sorts by probability, highest first; equal probabilities keep their order.
inline ProbIdiomas ordenar_idiomas(ProbIdiomas p) {
  std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return p;
}

// `pieza(i)` answers the language probabilities of piece i (0 <= i < piezas, piezas >= 1).
inline Deteccion votar_idioma(int piezas, const std::function<ProbIdiomas(int)>& pieza, double umbral) {
  std::vector<std::pair<std::string, std::vector<double>>> votos;  // in order of first vote
  Deteccion d;
  for (int i = 0; i < std::max(1, piezas); ++i) {
    d.todos = ordenar_idiomas(pieza(i));
    if (d.todos.empty()) throw std::runtime_error("detección de idioma sin idiomas");
    const auto& [idioma, prob] = d.todos.front();
    if (prob > umbral) {
      d.idioma = idioma;
      d.prob = prob;
      return d;
    }
    auto it = std::find_if(votos.begin(), votos.end(), [&](const auto& v) { return v.first == idioma; });
    if (it == votos.end()) {
      votos.emplace_back(idioma, std::vector<double>{prob});
    } else {
      it->second.push_back(prob);
    }
  }
  const auto* mejor = &votos.front();
  for (const auto& v : votos)
    if (v.second.size() > mejor->second.size()) mejor = &v;
  d.idioma = mejor->first;
  d.prob = *std::max_element(mejor->second.begin(), mejor->second.end());
  return d;
}

}  // namespace transcriptor
