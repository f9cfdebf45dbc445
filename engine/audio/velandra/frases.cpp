/*
 * Loads and stores the key phrases, and turns a recorder file's transcript segments or detector
 * events into sorted moments. Phrases and transcript go through the same _tokens, so case, accents
 * and punctuation play no part in a match. Reading falls back to the default phrases when the file
 * is broken, while saving lets its errors reach the caller.
 */
#include "velandra/frases.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "herramientas/archivos.h"
#include "idiomas/texto.h"
#include "plataforma/interrupcion.h"
#include "velandra/registro.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {
// The list is allocated once per caller, through a function-level static, and is never freed, so
// the references handed out stay valid until the very end of the program, even while other statics
// are being destroyed.
template <size_t N>
const std::vector<std::string>* como_lista(const std::array<std::string_view, N>& a) {
  return new std::vector<std::string>(a.begin(), a.end());
}
}  // namespace

const std::vector<std::string>& frases_por_defecto() {
  static const auto* f = como_lista(FRASES_POR_DEFECTO);
  return *f;
}

const std::vector<std::string>& frases_sugeridas() {
  static const auto* f = como_lista(FRASES_SUGERIDAS);
  return *f;
}

// momentos_por_risa compares these with finished tokens as they stand, so a mark can match only if
// it is written in lower case and without accents.
const std::vector<std::string>& marcas_de_risa() {
  static const auto* m = como_lista(MARCAS_DE_RISA);
  return *m;
}

namespace {

// The text of one element of the phrase list: a string as it is, anything else in its JSON form.
std::string como_texto(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Booleans and null don't take their JSON form: true becomes "True" and null becomes "None". A
  // null element is therefore a phrase of its own and isn't dropped as empty.
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_null()) return "None";
  return herramientas::volcar(v, herramientas::kFormaUtf8);
}

// Keeps order and repeats: {" mazal tov ", "  "} gives {"mazal tov"}.
std::vector<std::string> limpias(const std::vector<std::string>& frases) {
  std::vector<std::string> r;
  for (const auto& f : frases) {
    std::string t = idiomas::recortar(f);
    if (!t.empty()) r.push_back(std::move(t));
  }
  return r;
}

}  // namespace

std::vector<std::string> leer_frases_clave(const fs::path& carpeta_datos) {
  return leer_frases_clave(carpeta_datos, frases_por_defecto());
}

std::vector<std::string> leer_frases_clave(const fs::path& carpeta_datos, const std::vector<std::string>& por_defecto) {
  const fs::path ruta = carpeta_datos / ARCHIVO_FRASES;
  std::error_code ec;
  // Only plain absence is silent. If the check itself fails, `ec` is set and the read below is
  // tried, so the problem ends up in the warning.
  if (!fs::exists(ruta, ec) && !ec) return por_defecto;
  try {
    const Json v = herramientas::leer_json(ruta);
    if (!v.is_object()) throw std::runtime_error("no es un objeto JSON");
    const Json& frases = herramientas::miembro(v, "frases");
    std::vector<std::string> textos;
    // A readable file with an empty list means no phrases at all; the defaults don't come back in
    // that case.
    if (frases.is_array()) {
      for (const auto& f : frases) textos.push_back(como_texto(f));
    } else if (frases.is_string()) {
      textos.push_back(frases.get<std::string>());
    } else if (herramientas::verdadero(frases)) {
      throw std::runtime_error("\"frases\" no es una lista");
    }
    return limpias(textos);
  } catch (const std::exception& e) {
    // Comes before the warning so that an interruption passing through this handler goes on up
    // instead of being taken for an unreadable file.
    plataforma::relanzar_interrupcion();
    log_aviso(std::string(ARCHIVO_FRASES) + " ilegible: " + e.what());
    return por_defecto;
  }
}

// The file is replaced whole and holds only `frases`; other keys of an earlier file are not
// carried over.
fs::path guardar_frases_clave(const fs::path& carpeta_datos, const std::vector<std::string>& frases) {
  const fs::path ruta = carpeta_datos / ARCHIVO_FRASES;
  fs::create_directories(carpeta_datos);
  Json lista = Json::array();
  for (auto& f : limpias(frases)) lista.push_back(std::move(f));
  herramientas::escribir_json(ruta, Json{{"frases", lista}}, herramientas::kFormaIndent2Utf8);
  return ruta;
}

// NFD splits an accented letter into its base and a mark, which the loop can then drop:
// "¡Mazal-Tov, José!" gives "mazal", "tov", "jose".
std::vector<std::string> _tokens(std::string_view texto) {
  UErrorCode estado = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(estado);
  const icu::UnicodeString entrada =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
  icu::UnicodeString d = U_SUCCESS(estado) ? nfd->normalize(entrada, estado) : entrada;
  // If ICU can't normalise, the text is still split into words, but precomposed accented letters
  // keep their accents.
  if (U_FAILURE(estado)) d = entrada;
  std::vector<std::string> r;
  icu::UnicodeString run;
  auto cerrar = [&] {
    // Several separators in a row close an empty run, which must not become an empty word.
    if (run.isEmpty()) return;
    // The root locale makes the result independent of the machine's language; under Turkish rules
    // "I" would not become "i".
    run.toLower(icu::Locale::getRoot());
    std::string s;
    run.toUTF8String(s);
    r.push_back(std::move(s));
    run.remove();
  };
  for (int32_t i = 0; i < d.length();) {
    const UChar32 c = d.char32At(i);
    i += U16_LENGTH(c);
    const int8_t tipo = u_charType(c);
    // Skipped before the word test, so a mark doesn't end the run; otherwise "canción" would break
    // into "cancio" and "n".
    if (tipo == U_NON_SPACING_MARK) continue;
    const bool palabra = c == '_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    if (palabra) {
      run.append(c);
    } else {
      cerrar();
    }
  }
  // Stores the last word when the text doesn't end in a separator.
  cerrar();
  return r;
}

std::vector<Segmento> segmentos_de_json(const Json& segmentos) {
  std::vector<Segmento> r;
  if (segmentos.is_null()) return r;
  if (!segmentos.is_array()) throw std::invalid_argument("segmentos no es una lista");
  for (const auto& s : segmentos) {
    // The size is tested before the elements are indexed. One bad element refuses the whole list.
    if (!s.is_array() || s.size() != 2 || !s[0].is_number() || !s[1].is_string())
      throw std::invalid_argument("segmento mal formado: " + herramientas::volcar(s));
    r.emplace_back(s[0].get<double>(), s[1].get<std::string>());
  }
  return r;
}

namespace {

std::vector<Momento> ordenados_sin_repetir(std::vector<Momento> m) {
  // unique only removes neighbours, so the sort must come first. Two different phrases at the same
  // second both stay.
  std::sort(m.begin(), m.end());
  m.erase(std::unique(m.begin(), m.end()), m.end());
  return m;
}

}  // namespace

std::vector<Momento> momentos_por_frase(const std::vector<Segmento>& segmentos, const std::vector<std::string>& frases) {
  std::vector<std::vector<std::string>> buscadas;
  for (const auto& f : frases) {
    auto t = _tokens(f);
    // A phrase of pure punctuation leaves no tokens and is dropped here, because an empty pattern
    // would be found in every segment that has words.
    if (!t.empty()) buscadas.push_back(std::move(t));
  }
  std::vector<Momento> r;
  if (buscadas.empty()) return r;
  for (const auto& [inicio, texto] : segmentos) {
    const auto toks = _tokens(texto);
    for (const auto& b : buscadas) {
      if (toks.size() < b.size()) continue;
      // The words must be whole and consecutive within one segment: "mazal tov" is found in "un
      // mazal tov grande", but "mazal to" is not. Repeats inside a segment give one moment.
      if (std::search(toks.begin(), toks.end(), b.begin(), b.end()) == toks.end()) continue;
      std::string que;
      // The moment carries the tokens, not the user's spelling, so "Mazal Tov!" and "mazal tov"
      // end up as one moment.
      for (const auto& w : b) que += (que.empty() ? "" : " ") + w;
      r.emplace_back(inicio, std::move(que));
    }
  }
  return ordenados_sin_repetir(std::move(r));
}

std::vector<Momento> momentos_por_risa(const std::vector<Segmento>& segmentos) {
  std::vector<Momento> r;
  for (const auto& [inicio, texto] : segmentos) {
    const auto toks = _tokens(texto);
    const bool risa = std::any_of(toks.begin(), toks.end(), [](const std::string& t) {
      // Prefix match, so a mark also accepts longer laughter that starts with it. The moment gets
      // the segment's start, not the second of the laugh itself.
      return std::any_of(marcas_de_risa().begin(), marcas_de_risa().end(),
                         [&](const std::string& m) { return t.starts_with(m); });
    });
    if (risa) r.emplace_back(inicio, "risa");
  }
  return ordenados_sin_repetir(std::move(r));
}

std::vector<Momento> momentos_por_reaccion(const fs::path& ruta, const DetectorReacciones& detector) {
  std::vector<Momento> r;
  // Having no detector is a normal case and leaves no debug line, unlike a detector that throws.
  if (!detector) return r;
  std::vector<Reaccion> eventos;
  try {
    eventos = detector(ruta.string());
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    log_debug("reacciones de " + ruta.string() + ": " + e.what());
    return r;
  }
  for (const auto& e : eventos) r.emplace_back(e.start.value_or(0.0), e.kind.value_or("reaccion"));
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace velandra
