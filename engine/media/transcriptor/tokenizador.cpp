/*
 * Turns text into token ids and back with byte-level BPE, for Whisper and RoBERTa vocabularies.
 * Loading reads one of two file layouts into a vocabulary, ranked merges and added tokens; the
 * constructor then checks the ids, builds the tables indexed by id and finds the special tokens.
 * Encoding splits the text into pieces, rewrites their bytes as printable characters and merges
 * those by rank; decoding walks the same byte map backwards. The encoding and decoding methods
 * only read what the constructor built.
 */
#include "transcriptor/tokenizador.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

#include "filas/tokenizador.h"
#include "herramientas/json.h"
#include "plataforma/texto.h"
#include "transcriptor/transcriptor.h"

namespace transcriptor {

using herramientas::Json;

namespace {

// Being noreturn lets functions that must return a value end in a call to it. The error carries no
// path; armar_de adds one to the constructor's errors.
[[noreturn]] void malo(const std::string& que) { throw ErrorModelo("ValueError", "tokenizador inválido: " + que); }

using plataforma::poner_utf8;

// Decodes UTF-8 into code points; a stray byte becomes U+FFFD.
std::vector<char32_t> puntos(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length of the sequence: 0xC3 >> 5 is 6, so two
    // bytes. Zero marks a byte that cannot start one.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so what follows a broken start is read again: C3 41 gives U+FFFD
      // and then "A".
      ++i;
      continue;
    }
    // The shift leaves just the payload bits of the first byte: 0x1F, 0x0F or 0x07 for two, three
    // or four bytes. For C3 B1 that is 3, and (3 << 6) | 0x31 = 0xF1, "ñ".
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// GPT-2's reversible map of the 256 byte values onto printable code points.
struct MapaBytes {
  char32_t a_punto[256];
  std::unordered_map<char32_t, unsigned char> a_byte;
  MapaBytes() {
    int n = 0;
    for (int b = 0; b < 256; ++b) {
      const bool visible = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      // Bytes without a visible character take code points from 256 up, in byte order. The space
      // is the 33rd of them, so it becomes 256 + 32 = U+0120. No two bytes share a code point,
      // which makes the map reversible.
      a_punto[b] = visible ? static_cast<char32_t>(b) : static_cast<char32_t>(256 + n++);
      a_byte[a_punto[b]] = static_cast<unsigned char>(b);
    }
  }
};
const MapaBytes& mapa() {
  // Built on first use, with the once-only initialization C++ guarantees for local statics, and
  // only read afterwards.
  static const MapaBytes m;
  return m;
}

bool es_letra(char32_t c) { return U_GET_GC_MASK(c) & U_GC_L_MASK; }
bool es_numero(char32_t c) { return U_GET_GC_MASK(c) & U_GC_N_MASK; }
// ICU's White_Space test leaves out the separators 0x1C to 0x1F, which Python's \s counts as
// blank; they are added so pieces are cut as the pattern does there.
bool es_blanco(char32_t c) { return u_isUWhiteSpace(c) || (c >= 0x1C && c <= 0x1F); }

// The pieces of GPT-2's pre-tokenizer:
// 's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
std::vector<std::vector<char32_t>> trocear(const std::vector<char32_t>& c) {
  std::vector<std::vector<char32_t>> piezas;
  const std::size_t n = c.size();
  std::size_t i = 0;
  // Emits the piece [i, j) and moves i to its end. Each caller must pass j > i, or the loop would
  // not advance.
  auto corte = [&](std::size_t j) {
    piezas.emplace_back(c.begin() + static_cast<long>(i), c.begin() + static_cast<long>(j));
    i = j;
  };
  while (i < n) {
    if (c[i] == '\'' && i + 1 < n) {
      // Past the end b is 0, which matches no letter, so a two-letter contraction cannot read
      // beyond the text. The match is case-sensitive and ignores what follows: "'some" gives "'s"
      // and "ome".
      const char32_t a = c[i + 1], b = i + 2 < n ? c[i + 2] : 0;
      if (a == 's' || a == 't' || a == 'm' || a == 'd') {
        corte(i + 2);
        continue;
      }
      if ((a == 'r' && b == 'e') || (a == 'v' && b == 'e') || (a == 'l' && b == 'l')) {
        corte(i + 3);
        continue;
      }
    }
    // Only one plain space may lead a piece; a tab or line break never does. If the character
    // after the space is blank too, the run of blanks is handled further down.
    std::size_t j = (c[i] == ' ' && i + 1 < n) ? i + 1 : i;
    if (!es_blanco(c[j])) {
      auto clase = [](char32_t x) { return es_letra(x) ? 0 : es_numero(x) ? 1 : 2; };
      const int k = clase(c[j]);
      std::size_t z = j;
      while (z < n && !es_blanco(c[z]) && clase(c[z]) == k) ++z;
      corte(z);
      continue;
    }
    std::size_t z = i;
    while (z < n && es_blanco(c[z])) ++z;
    // The test for more than one blank matters: taking the only one away, say a line break before
    // a word, would emit an empty piece and loop forever. With "  hola" the first blank is cut
    // here, and " hola" follows as one piece.
    if (z < n && z - i > 1) z -= 1;  // leave one blank to lead the next word
    corte(z);
  }
  return piezas;
}

std::string leer_texto(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw ErrorModelo("FileNotFoundError", "no se puede leer " + p.string(), p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Json leer_json_modelo(const std::filesystem::path& p) {
  try {
    // The missing-file error from leer_texto must keep its type, so it is rethrown before the
    // general handler can turn it into a ValueError.
    return herramientas::cargar(leer_texto(p));
  } catch (const ErrorModelo&) {
    throw;
  } catch (const std::exception& e) {
    malo(p.string() + ": " + e.what());
  }
}

std::unordered_map<std::string, int> mapa_ids(const Json& j, const std::string& que) {
  if (!j.is_object()) malo(que + " no es un objeto");
  std::unordered_map<std::string, int> m;
  for (const auto& [k, v] : j.items()) {
    // The range is checked in 64 bits before the value is narrowed to int.
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > INT_MAX) malo(que + ": id inválido");
    m[k] = v.get<int>();
  }
  return m;
}

// The tokenizer of the parts read from `archivo`: ids that do not fit its vocabulary name the file.
Tokenizador armar_de(const std::filesystem::path& archivo, std::unordered_map<std::string, int> vocab,
                     std::vector<std::pair<std::string, std::string>> fusiones,
                     std::unordered_map<std::string, int> agregados, Especiales tipo) {
  // The constructor does not know where its data came from, so its errors are rebuilt here with
  // the path, keeping their type.
  try {
    Tokenizador t(std::move(vocab), std::move(fusiones), std::move(agregados), tipo);
    t.archivo = archivo;
    return t;
  } catch (const ErrorModelo& e) {
    throw ErrorModelo(e.tipo(), archivo.string() + ": " + e.what(), archivo);
  }
}

std::pair<std::string, std::string> partir_fusion(const std::string& linea) {
  const auto p = linea.find(' ');
  // Both halves must be non-empty. The cut is at the first blank, which is unambiguous because a
  // space inside a token is written as U+0120.
  if (p == std::string::npos || p == 0 || p + 1 >= linea.size()) malo("fusión mal formada: " + linea);
  return {linea.substr(0, p), linea.substr(p + 1)};
}

}  // namespace

Tokenizador::Tokenizador(std::unordered_map<std::string, int> vocab,
                         std::vector<std::pair<std::string, std::string>> fusiones,
                         std::unordered_map<std::string, int> agregados, Especiales tipo)
    : vocab_(std::move(vocab)), tipo_(tipo) {
  // Added tokens replace a vocabulary entry with the same text. Merging them first also puts their
  // ids under the checks below, so especial_ can be indexed by them later.
  for (const auto& [t, id] : agregados) vocab_[t] = id;
  // Ids are nearly dense in a real vocabulary: one far past the count of tokens is a lie that
  // would size the tables by it (and the largest int would overflow the count).
  const long long tope = 2 * static_cast<long long>(vocab_.size()) + 4096;
  long long mayor = -1;
  // All ids are checked before any table is sized or indexed by one.
  for (const auto& [t, id] : vocab_) {
    if (id < 0) malo("id negativo: " + t);
    if (id >= tope) malo("id " + std::to_string(id) + " fuera del vocabulario de " + std::to_string(vocab_.size()));
    mayor = std::max<long long>(mayor, id);
  }
  // The size is the highest id plus one, not the number of tokens. Ids that no token uses keep an
  // empty text.
  tamano = static_cast<int>(mayor + 1);
  textos_.assign(tamano, std::string());
  especial_.assign(tamano, false);
  for (const auto& [t, id] : vocab_) textos_[id] = t;
  for (const auto& [t, id] : agregados) especial_[id] = true;
  // A merge's rank is its position in the list, and a repeated pair keeps its first rank. The \x01
  // between the halves keeps "a" + "bc" apart from "ab" + "c"; mapped text cannot contain it,
  // since byte 1 is itself mapped above 255.
  for (std::size_t r = 0; r < fusiones.size(); ++r)
    rangos_.emplace(fusiones[r].first + '\x01' + fusiones[r].second, static_cast<int>(r));

  // Returns the first of the given names that exists. When none does, the error mentions the
  // first.
  auto id_de = [&](std::initializer_list<const char*> nombres) {
    for (const char* n : nombres) {
      auto it = vocab_.find(n);
      if (it != vocab_.end()) return it->second;
    }
    malo(std::string("falta el token ") + *nombres.begin());
  };
  const auto& m = mapa();
  if (tipo == Especiales::roberta) {
    bos = id_de({"<s>"});
    eos = id_de({"</s>"});
    pad = id_de({"<pad>"});
    unk = id_de({"<unk>"});
    // The markers have to be flagged before the check below, because it skips special ids.
    for (int id : {bos, eos, pad, unk}) especial_[id] = true;
    // Every other id must be a text token whose characters map back to bytes.
    for (int id = 0; id < tamano; ++id)
      if (!especial_[id])
        for (char32_t c : puntos(textos_[id]))
          if (!m.a_byte.count(c)) malo("token de texto que no es de bytes: id " + std::to_string(id));
    return;
  }
  eot = id_de({"<|endoftext|>"});
  sot = id_de({"<|startoftranscript|>"});
  translate = id_de({"<|translate|>"});
  transcribe = id_de({"<|transcribe|>"});
  sot_lm = id_de({"<|startoflm|>"});
  sot_prev = id_de({"<|startofprev|>"});
  // Vocabularies use one of two names for this token, so either is accepted.
  no_speech = id_de({"<|nospeech|>", "<|nocaptions|>"});
  no_timestamps = id_de({"<|notimestamps|>"});
  auto ts = vocab_.find("<|0.00|>");
  // When the vocabulary does not list the timestamps, they are taken to start right after
  // no_timestamps.
  timestamp_begin = ts != vocab_.end() ? ts->second : no_timestamps + 1;
  // Other code depends on this order: decode treats ids from eot on as non-text, and the languages
  // are searched for between sot and translate.
  if (!(eot < sot && sot < translate && timestamp_begin > no_timestamps)) malo("tokens especiales fuera de orden");
  for (int id = sot + 1; id < translate; ++id) {
    const std::string& t = textos_[id];
    // A name needs more than four characters to leave a code between the marks: "<|es|>" gives
    // "es". The code and its id go to the same index of two parallel lists.
    if (t.size() > 4 && t.compare(0, 2, "<|") == 0 && t.compare(t.size() - 2, 2, "|>") == 0) {
      idiomas_.push_back(t.substr(2, t.size() - 4));
      tokens_idioma_.push_back(id);
    }
  }
  if (idiomas_.empty()) malo("sin tokens de idioma");
  // Every id up to eot must be a text token whose characters map back to bytes.
  for (int id = 0; id < eot; ++id)
    for (char32_t c : puntos(textos_[id]))
      if (!m.a_byte.count(c)) malo("token de texto que no es de bytes: id " + std::to_string(id));
}

Tokenizador Tokenizador::desde_carpeta(const std::filesystem::path& carpeta, Especiales tipo) {
  // With an error code the file checks do not throw; a path that cannot be examined counts as
  // absent. When tokenizer.json exists it is used, and the other layout is not read.
  std::error_code ec;
  const auto tj = carpeta / "tokenizer.json";
  // A failure names the file it is about.
  if (std::filesystem::is_regular_file(tj, ec))
    return del_archivo(tj, [&] {
      auto mal = [&](const std::string& que) { malo(tj.string() + ": " + que); };
      const Json j = leer_json_modelo(tj);
      // The order of the tests matters: "model" is looked up only once the document is known to be
      // an object that contains it.
      if (!j.is_object() || !j.contains("model") || !j["model"].is_object()) mal("sin \"model\"");
      const Json& modelo = j["model"];
      if (filas::tokenizador::tipo_modelo(modelo) != "BPE") mal("no es BPE");
      // A missing vocab arrives as null and is refused by mapa_ids, while missing merges below
      // count as an empty list.
      auto vocab = mapa_ids(modelo.value("vocab", Json()), tj.string() + ": vocab");
      std::vector<std::pair<std::string, std::string>> fusiones;
      const Json merges = modelo.value("merges", Json::array());
      if (!merges.is_array()) mal("merges no es una lista");
      for (const auto& f : merges) {
        // A merge may be one string, "h o", or a list of two, ["h", "o"]. Their order in the file
        // is kept because it becomes the rank.
        if (f.is_string()) {
          fusiones.push_back(partir_fusion(f.get<std::string>()));
        } else if (f.is_array() && f.size() == 2 && f[0].is_string() && f[1].is_string()) {
          fusiones.emplace_back(f[0].get<std::string>(), f[1].get<std::string>());
        } else {
          mal("fusión mal formada");
        }
      }
      std::unordered_map<std::string, int> agregados;
      const Json added = j.value("added_tokens", Json::array());
      if (!added.is_array()) mal("added_tokens no es una lista");
      for (const auto& a : added) {
        if (!a.is_object() || !a.contains("id") || !a.contains("content") || !a["id"].is_number_integer() ||
            !a["content"].is_string())
          mal("added_tokens mal formado");
        if (a["id"].get<long long>() < 0 || a["id"].get<long long>() > INT_MAX) mal("added_tokens: id inválido");
        agregados[a["content"].get<std::string>()] = a["id"].get<int>();
      }
      return armar_de(tj, std::move(vocab), std::move(fusiones), std::move(agregados), tipo);
    });
  const auto vj = carpeta / "vocab.json";
  const auto mt = carpeta / "merges.txt";
  if (!std::filesystem::is_regular_file(vj, ec) || !std::filesystem::is_regular_file(mt, ec))
    throw ErrorModelo("FileNotFoundError", "falta el tokenizador (tokenizer.json o vocab.json + merges.txt) en " +
                                               carpeta.string());
  auto vocab = del_archivo(vj, [&] { return mapa_ids(leer_json_modelo(vj), vj.string()); });
  std::vector<std::pair<std::string, std::string>> fusiones;
  del_archivo(mt, [&] {
    std::istringstream lineas(leer_texto(mt));
    std::string linea;
    while (std::getline(lineas, linea)) {
      // getline leaves the \r of a Windows line ending, which would otherwise become part of the
      // second half.
      if (!linea.empty() && linea.back() == '\r') linea.pop_back();
      if (linea.empty() || linea.rfind("#version", 0) == 0) continue;
      fusiones.push_back(partir_fusion(linea));
    }
  });
  std::unordered_map<std::string, int> agregados;
  const auto at = carpeta / "added_tokens.json";
  if (std::filesystem::is_regular_file(at, ec))
    agregados = del_archivo(at, [&] { return mapa_ids(leer_json_modelo(at), at.string()); });
  // vocab.json does not say which tokens are special, so names of the form "<|...|>" are taken as
  // such. emplace keeps an id already given by added_tokens.json. This must run before vocab is
  // moved away below.
  if (tipo == Especiales::whisper)
    for (const auto& [t, id] : vocab)
      if (t.size() > 4 && t.compare(0, 2, "<|") == 0 && t.compare(t.size() - 2, 2, "|>") == 0) agregados.emplace(t, id);
  return armar_de(vj, std::move(vocab), std::move(fusiones), std::move(agregados), tipo);
}

std::vector<int> Tokenizador::bpe(const std::string& palabra) const {
  std::vector<std::string> partes;
  for (char32_t c : puntos(palabra)) {
    std::string s;
    poner_utf8(s, c);
    partes.push_back(std::move(s));
  }
  // Each pass finds the adjacent pair with the lowest rank and joins it wherever it occurs, until
  // no ranked pair is left. With "h"+"o" at rank 0 and U+0120+"ho" at rank 1, three parts become
  // two and then one. Each pass removes at least one part, so the loop ends.
  while (partes.size() > 1) {
    int mejor = INT_MAX;
    std::size_t donde = 0;
    for (std::size_t i = 0; i + 1 < partes.size(); ++i) {
      auto it = rangos_.find(partes[i] + '\x01' + partes[i + 1]);
      if (it != rangos_.end() && it->second < mejor) {
        mejor = it->second;
        donde = i;
      }
    }
    if (mejor == INT_MAX) break;
    const std::string a = partes[donde], b = partes[donde + 1];
    std::vector<std::string> juntas;
    for (std::size_t i = 0; i < partes.size();) {
      // Pairs are joined from left to right without overlap: for the pair "a", "a", three parts
      // "a" become "aa" and "a".
      if (i + 1 < partes.size() && partes[i] == a && partes[i + 1] == b) {
        juntas.push_back(a + b);
        i += 2;
      } else {
        juntas.push_back(partes[i++]);
      }
    }
    partes = std::move(juntas);
  }
  std::vector<int> ids;
  for (const auto& p : partes) {
    auto it = vocab_.find(p);
    if (it != vocab_.end()) {
      ids.push_back(it->second);
      continue;
    }
    for (char32_t c : puntos(p)) {  // no token for the merged piece: fall back to its bytes
      std::string s;
      poner_utf8(s, c);
      auto b = vocab_.find(s);
      if (b != vocab_.end()) ids.push_back(b->second);
    }
  }
  return ids;
}

std::vector<int> Tokenizador::encode(std::string_view texto) const {
  const auto& m = mapa();
  std::vector<int> ids;
  // Invalid UTF-8 has become U+FFFD by this point, so its three bytes are what gets encoded.
  // Special names in the text get no special treatment: "<|endoftext|>" is split like other
  // symbols and letters.
  for (const auto& pieza : trocear(puntos(texto))) {
    std::string bytes;
    for (char32_t c : pieza) poner_utf8(bytes, c);
    std::string palabra;
    // The merges are defined on mapped bytes, not on characters: "ñ" is C3 B1 and enters bpe as
    // the two characters "Ã±".
    for (unsigned char b : bytes) poner_utf8(palabra, m.a_punto[b]);
    const auto parte = bpe(palabra);
    ids.insert(ids.end(), parte.begin(), parte.end());
  }
  return ids;
}

std::string Tokenizador::decode(const std::vector<int>& ids) const {
  const auto& m = mapa();
  std::string bytes;
  for (int id : ids) {
    // For Whisper the limit at eot also drops timestamps, which need not be flagged as special or
    // even be below tamano.
    if (id < 0 || id >= tamano || especial_[id] || (tipo_ == Especiales::whisper && id >= eot)) continue;
    for (char32_t c : puntos(textos_[id])) {
      auto it = m.a_byte.find(c);
      if (it != m.a_byte.end()) bytes += static_cast<char>(it->second);
    }
  }
  std::string texto;
  // UTF-8 is decoded only after the bytes of all tokens are joined, because one character can be
  // split between tokens. What is still incomplete then becomes U+FFFD.
  for (char32_t c : puntos(bytes)) poner_utf8(texto, c);
  return texto;
}

std::optional<int> Tokenizador::token_idioma(std::string_view codigo) const {
  for (std::size_t i = 0; i < idiomas_.size(); ++i)
    if (idiomas_[i] == codigo) return tokens_idioma_[i];
  return std::nullopt;
}

const std::string& Tokenizador::codigo_idioma(int id) const {
  for (std::size_t i = 0; i < tokens_idioma_.size(); ++i)
    if (tokens_idioma_[i] == id) return idiomas_[i];
  // The function returns a reference, so the empty result for an id that is no language needs an
  // object that outlives the call.
  static const std::string nada;
  return nada;
}

std::vector<int> Tokenizador::secuencia_inicio(bool multilingue, std::string_view idioma, std::string_view tarea) const {
  std::vector<int> s{sot};
  // Without languages the start is sot alone, and idioma and tarea are not examined, so an unknown
  // code is no error here.
  if (!multilingue) return s;
  const auto l = token_idioma(idioma);
  if (!l) throw std::invalid_argument("idioma desconocido para el modelo: " + std::string(idioma));
  s.push_back(*l);
  // Any task other than "translate" means transcribe.
  s.push_back(tarea == "translate" ? translate : transcribe);
  return s;
}

std::vector<int> Tokenizador::tokens_sin_habla() const {
  std::vector<std::string> simbolos;
  for (char32_t c : puntos("\"#()*+/:;<=>@[\\]^_`{|}~「」『』")) {
    std::string s;
    poner_utf8(s, c);
    simbolos.push_back(s);
  }
  for (const char* s : {"<<", ">>", "<<<", ">>>", "--", "---", "-(", "-[", "('", "(\"", "((", "))", "(((", ")))",
                        "[[", "]]", "{{", "}}", "♪♪", "♪♪♪"})
    simbolos.emplace_back(s);
  std::vector<std::string> varios;
  for (char32_t c : puntos("♩♪♫♬♭♮♯")) {
    std::string s;
    poner_utf8(s, c);
    varios.push_back(s);
  }
  std::vector<int> r;
  // Only the forms with a leading blank are listed, so a hyphen or apostrophe inside a word stays
  // possible.
  for (const char* s : {" -", " '"}) {
    const auto t = encode(s);
    if (!t.empty()) r.push_back(t[0]);
  }
  // Tries the symbol with and without a leading blank. Normally it is listed only if it is a
  // single token, since the first token of a longer sequence may also begin other text. With
  // siempre that first token is listed anyway, as the musical signs are often split into bytes.
  auto mirar = [&](const std::string& s, bool siempre) {
    for (const auto& t : {encode(s), encode(" " + s)})
      if (!t.empty() && (t.size() == 1 || siempre)) r.push_back(t[0]);
  };
  for (const auto& s : simbolos) mirar(s, false);
  for (const auto& s : varios) mirar(s, true);
  std::sort(r.begin(), r.end());
  // unique removes only adjacent repeats, so it needs the sort before it; callers can then search
  // the list by halves.
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

}  // namespace transcriptor
