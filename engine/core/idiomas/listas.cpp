/*
 * Turns typed text into catalogue codes and settles which language to use when the detected one is
 * not on the user's list. interpretar cuts the text at the separators, looks up each trimmed piece
 * whole and only then word by word, and sends what it can't match to `raros`. elegir_idioma is
 * independent of it: it takes codes and compares them exactly as given.
 */
#include "idiomas/listas.h"

#include <algorithm>
#include <charconv>

#include "idiomas/texto.h"

namespace idiomas {

namespace {

void anadir_codigo(std::vector<std::string>& codigos, const std::string& codigo) {
  if (std::find(codigos.begin(), codigos.end(), codigo) == codigos.end()) codigos.push_back(codigo);
}

// Works byte by byte, which cannot cut a UTF-8 character because the separators are ASCII.
// Adjacent separators give empty pieces, "a,,b" three in all, and the caller skips the empty ones.
std::vector<std::string> piezas(std::string_view texto) {
  std::vector<std::string> salida(1);
  for (char c : texto) {
    if (SEPARADORES.find(c) != std::string_view::npos) {
      salida.emplace_back();
    } else {
      salida.back().push_back(c);
    }
  }
  return salida;
}

bool contiene(const std::vector<std::string>& lista, const std::string& x) {
  return std::find(lista.begin(), lista.end(), x) != lista.end();
}

std::string dos_decimales(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

}  // namespace

ListaInterpretada interpretar(std::optional<std::string_view> texto, std::string_view ui) {
  const auto indice = _indice(ui);
  ListaInterpretada r;
  for (const std::string& cruda : piezas(texto.value_or(""))) {
    const std::string pieza = recortar(cruda);
    if (pieza.empty()) continue;
    // The whole piece goes first so that a name of several words, such as "chino mandarín", gives
    // one code and leaves no word over.
    if (const auto it = indice.find(_plano(pieza)); it != indice.end()) {
      anadir_codigo(r.codigos, it->second);
      continue;
    }
    const std::vector<std::string> ws = palabras(pieza);
    // Pointers into `indice`, which outlives them and is not changed here; null marks an unknown
    // word.
    std::vector<const std::string*> hallados;
    bool alguno = false;
    for (const std::string& w : ws) {
      const auto it = indice.find(_plano(w));
      hallados.push_back(it == indice.end() ? nullptr : &it->second);
      alguno = alguno || it != indice.end();
    }
    // One known word is enough to split: "hebreo y inglés" gives he and en, with "y" in `raros`.
    // With none known, "lengua rara" stays in one part.
    if (ws.size() >= 2 && alguno) {
      for (size_t i = 0; i < ws.size(); ++i) {
        if (hallados[i] != nullptr) {
          anadir_codigo(r.codigos, *hallados[i]);
        } else {
          r.raros.push_back(ws[i]);
        }
      }
      continue;
    }
    r.raros.push_back(pieza);
  }
  return r;
}

Eleccion elegir_idioma(const std::string& detectado, std::optional<double> probabilidad,
                       const std::optional<Probabilidades>& todas, const std::vector<std::string>& permitidos,
                       double vara) {
  if (permitidos.empty() || contiene(permitidos, detectado)) return {detectado, "detectado"};
  if (probabilidad && *probabilidad >= vara)
    return {detectado, "detectado con confianza " + dos_decimales(*probabilidad)};
  const std::pair<std::string, double>* mejor = nullptr;
  if (todas) {
    for (const auto& par : *todas) {
      if (!contiene(permitidos, par.first)) continue;
      // The strict comparison keeps the earlier entry of `todas` on a tie, whatever the order of
      // `permitidos`.
      if (mejor == nullptr || par.second > mejor->second) mejor = &par;
    }
  }
  // front() has an element here, because an empty list returned at the top.
  return {mejor != nullptr ? mejor->first : permitidos.front(), "de tu lista"};
}

}  // namespace idiomas
