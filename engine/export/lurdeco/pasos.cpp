/*
 * Orders and links timeline items that already exist as XML strings, so starts, ids and links are
 * found by scanning the text instead of parsing it. In ordenar_a1 the items are first sorted by
 * the start that inicio_a1 reads, then id_a1 fills a map from id to place, and renumerar writes
 * those places into the links. That order matters, because a place is final only after the sort.
 * The other functions compute margins, wrap tracks, convert seconds to frames and build sort keys,
 * and share no state.
 */
#include "lurdeco/pasos.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "lurdeco/tablas.h"

namespace lurdeco {

// Both limits begin at the head's own range and can only widen, so neither margin is negative. A
// head at 100 to 200 with an angle at 90 to 210 gives {10, 10}; a head with no angles gives {0,
// 0}.
std::map<long long, std::pair<long long, long long>> bordes(const std::vector<Bloque>& bloques) {
  std::map<long long, std::pair<long long, long long>> salida;
  for (const Bloque& b : bloques) {
    long long ini = b.cabeza->tl_start, fin = b.cabeza->tl_end;
    for (const Plano* a : b.angulos) {
      ini = std::min(ini, a->tl_start);
      fin = std::max(fin, a->tl_end);
    }
    // Keyed by ci: a later block with the same ci replaces the earlier entry.
    salida[b.cabeza->ci] = {b.cabeza->tl_start - ini, fin - b.cabeza->tl_end};
  }
  return salida;
}

long long inicio_a1(std::string_view item) {
  constexpr std::string_view marca = "<start>";
  const size_t p = item.find(marca);
  if (p == std::string_view::npos) throw std::invalid_argument("un elemento de A1 sin <start>");
  size_t i = p + marca.size();
  const bool negativo = i < item.size() && item[i] == '-';
  // The sign is skipped before the digits are counted, so "-12" gives -12 while a lone "-" still
  // throws below.
  if (negativo) ++i;
  const size_t desde = i;
  long long n = 0;
  for (; i < item.size() && std::isdigit(static_cast<unsigned char>(item[i])); ++i) n = n * 10 + (item[i] - '0');
  if (i == desde) throw std::invalid_argument("un elemento de A1 sin número en <start>");
  return negativo ? -n : n;
}

namespace {

// The id "seq-a<digits>" an item opens with (after blanks), or "".
std::string id_a1(std::string_view item) {
  size_t i = item.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos) return "";
  constexpr std::string_view abre = "<clipitem id=\"seq-a";
  if (item.substr(i, abre.size()) != abre) return "";
  size_t j = i + abre.size();
  const size_t cifras = j;
  while (j < item.size() && std::isdigit(static_cast<unsigned char>(item[j]))) ++j;
  // At least one digit must be followed at once by the closing quote and bracket; an id with a
  // suffix or a further attribute yields "".
  if (j == cifras || item.substr(j, 2) != "\">") return "";
  return std::string(item.substr(i + 14, j - i - 14));  // from "seq-a"
}

// One pass over `texto`: each link to "seq-a<digits>" on audio track 1 gets the place `lugar` holds.
void renumerar(std::string& texto, const std::map<std::string, long long>& lugar) {
  constexpr std::string_view ref = "<linkclipref>seq-a";
  constexpr std::string_view resto = "</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex><clipindex>";
  std::string salida;
  salida.reserve(texto.size() + 16);
  size_t i = 0;
  while (true) {
    const size_t p = texto.find(ref, i);
    if (p == std::string::npos) break;
    size_t j = p + ref.size();
    const size_t cifras = j;
    while (j < texto.size() && std::isdigit(static_cast<unsigned char>(texto[j]))) ++j;
    // The position may lie past the end of the text here. The loop below then stops at once, and
    // the checks of `enlace` run left to right, so compare is not called with a start beyond the
    // text, which would throw.
    size_t k = j + resto.size();
    size_t fin_num = k;
    while (fin_num < texto.size() && std::isdigit(static_cast<unsigned char>(texto[fin_num]))) ++fin_num;
    const bool enlace = j > cifras && texto.compare(j, resto.size(), resto) == 0 && fin_num > k &&
                        texto.compare(fin_num, 12, "</clipindex>") == 0;
    // Not a link of the expected shape: the text is copied unchanged through the matched prefix
    // and the search resumes after it, which also guarantees progress.
    if (!enlace) {
      salida.append(texto, i, p + ref.size() - i);
      i = p + ref.size();
      continue;
    }
    // 13 is the length of "<linkclipref>", so the id keeps its "seq-a" and matches the keys made
    // by id_a1.
    const std::string id = texto.substr(p + 13, j - p - 13);
    auto it = lugar.find(id);
    // Copies up to the opening clipindex tag; the old number is dropped because the scan resumes
    // at `fin_num`.
    salida.append(texto, i, k - i);
    salida += std::to_string(it == lugar.end() ? 0 : it->second);
    i = fin_num;
  }
  salida.append(texto, i, std::string::npos);
  texto = std::move(salida);
}

}  // namespace

void ordenar_a1(std::vector<std::string>& seq_audio, std::vector<std::string>& seq_video,
                std::map<int, std::vector<std::string>>& seq_video_extra) {
  std::vector<std::pair<long long, std::string>> claves;
  claves.reserve(seq_audio.size());
  // std::move is only a cast here; the string is moved inside emplace_back, after inicio_a1 has
  // read it.
  for (auto& t : seq_audio) claves.emplace_back(inicio_a1(t), std::move(t));
  std::stable_sort(claves.begin(), claves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t k = 0; k < claves.size(); ++k) seq_audio[k] = std::move(claves[k].second);
  std::map<std::string, long long> lugar;
  for (size_t k = 0; k < seq_audio.size(); ++k) {
    const std::string id = id_a1(seq_audio[k]);
    // Items without a recognised id get no entry but still take up a place, so the item after one
    // is numbered accordingly.
    if (!id.empty()) lugar[id] = static_cast<long long>(k + 1);
  }
  for (auto& t : seq_audio) renumerar(t, lugar);
  for (auto& t : seq_video) renumerar(t, lugar);
  for (auto& [n, pista] : seq_video_extra) {
    for (auto& t : pista) renumerar(t, lugar);
  }
}

// An empty list still yields a track, with a blank line between its tags.
std::string pista_xml(const std::vector<std::string>& items) {
  std::string s(16, ' ');
  s += "<track>\n";
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "\n" : "") + items[i];
  return s + "\n" + std::string(16, ' ') + "</track>";
}

std::string pistas_extra_xml(const std::map<int, std::vector<std::string>>& seq_video_extra) {
  std::string s;
  for (const auto& [n, items] : seq_video_extra) s += (s.empty() ? "" : "\n") + pista_xml(items);
  return s;
}

long long cuadro(double t, long long tf, double dur, double seq_fps) {
  // A time at the end, or within a microsecond of it, gives the file's full frame count, whatever
  // t * seq_fps would round to. Earlier times are rounded and held to 0..tf: with 60 frames, 2
  // seconds and 30 fps, second 1 is frame 30.
  if (t >= dur - 1e-06) return tf;
  return std::clamp<long long>(s2f(t, seq_fps), 0, tf);
}

std::pair<size_t, std::string> clave_camara(const std::string& k, const std::vector<std::string>& orden_camaras) {
  const auto it = std::find(orden_camaras.begin(), orden_camaras.end(), k);
  // For an absent id `it` is the end, so the first member equals the list's size and the camera
  // sorts after the known ones; the id then decides between absent cameras.
  return {static_cast<size_t>(it - orden_camaras.begin()), k};
}

}  // namespace lurdeco
