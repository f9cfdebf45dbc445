#include "contexto/modelo.h"

#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "idiomas/texto.h"

namespace contexto {

using herramientas::Json;

namespace {

std::string minusculas(const std::string& s) {
  std::string r;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(r);
  return r;
}

std::string mayusculas(const std::string& s) {
  std::string r;
  icu::UnicodeString::fromUTF8(s).toUpper(icu::Locale::getRoot()).toUTF8String(r);
  return r;
}

// A tag value as text: texts as they are, truth values as the analysis has always shown them.
std::string texto(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  return herramientas::volcar(v);
}

bool empieza(std::string_view s, std::string_view prefijo) { return s.substr(0, prefijo.size()) == prefijo; }

}  // namespace

std::string modelo_camara(const Json& tags) {
  // Normalised tags: names in lower case (a later name wins), values trimmed, false values dropped.
  Json t = Json::object();
  if (tags.is_object()) {
    for (const auto& [k, v] : tags.items()) {
      if (!herramientas::verdadero(v)) continue;
      t[minusculas(k)] = idiomas::recortar(texto(v));
    }
  }
  auto valor = [&t](const char* k) { return t.contains(k) ? t[k].get<std::string>() : std::string(); };

  for (auto [marca, modelo] : {std::pair{"com.apple.quicktime.make", "com.apple.quicktime.model"}, std::pair{"make", "model"}}) {
    const std::string a = valor(marca), b = valor(modelo);
    if (!a.empty() || !b.empty()) return idiomas::recortar(a + " " + b);
  }
  const std::string enc = valor("encoder");
  if (!enc.empty()) {
    const std::string e = minusculas(enc);
    bool generico = false;
    for (const char* g : ENCODER_GENERICO) generico = generico || empieza(e, g);
    if (!generico) return enc;
  }
  if (empieza(mayusculas(valor("major_brand")), "XAVC")) return "Sony XAVC";
  return "";
}

}  // namespace contexto
