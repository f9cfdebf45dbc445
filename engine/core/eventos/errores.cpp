/*
 * Turns a catalogue code and its data into the text the user reads. mensaje adds derived
 * placeholders to a copy of the data, tries the variants of the code in table order and falls back
 * to the fixed catalogue message. campos_error joins that message with the action and the original
 * data, and both error and lineas_error_y_fin use it, so the line emitted and the line made in
 * advance carry the same fields. linea_error builds the Spanish console form from the same parts.
 */
#include "eventos/errores.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <optional>
#include <string>

#include "eventos/canal.h"
#include "eventos/emisores.h"

namespace eventos {

namespace {

using herramientas::Json;

bool verdadero(const Json& datos, const char* clave) {
  auto it = datos.find(clave);
  return it != datos.end() && herramientas::verdadero(*it);
}

// A value as it reads inside a message: floats with six significant digits (decimal comma in
// Spanish), everything else in its plain form.
std::string escribir(const Json& v, bool es) {
  // Only floats get the decimal comma: 12.5 reads "12,5" in Spanish and "12.5" in English, and
  // 1234567.0 reads "1,23457e+06" in Spanish. Integers, lists and objects are dumped as JSON.
  switch (v.type()) {
    case Json::value_t::string: return v.get<std::string>();
    case Json::value_t::number_float: {
      char texto[64];
      std::snprintf(texto, sizeof texto, "%g", v.get<double>());
      std::string s = texto;
      if (es) {
        for (char& c : s) {
          if (c == '.') c = ',';
        }
      }
      return s;
    }
    case Json::value_t::boolean: return v.get<bool>() ? "True" : "False";
    case Json::value_t::null: return "None";
    default: return herramientas::volcar(v, herramientas::kFormaUtf8);
  }
}

std::string minusculas(const std::string& s) {
  std::string r;
  // Unicode lower case, so that "CÁMARA 2" matches the accented prefix; the root locale keeps the
  // result independent of the user's language.
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(r);
  return r;
}

bool ya_nombra_camara(const Json& nombre) {
  if (!nombre.is_string()) return false;
  const std::string m = minusculas(nombre.get<std::string>());
  for (const char* prefijo : {"cámara", "camara", "camera"}) {
    if (m.rfind(prefijo, 0) == 0) return true;
  }
  return false;
}

// Needs at least two names, which con_derivados checks. A, B and C give «A», «B» y «C»: the loop
// writes all but the last with commas, and the last follows the conjunction.
std::string juntar(const Json& nombres, const char* abre, const char* cierra, const char* y) {
  std::string r;
  for (size_t i = 0; i + 1 < nombres.size(); ++i) {
    if (i) r += ", ";
    r += abre + escribir(nombres[i], false) + cierra;
  }
  r += std::string(" ") + y + " " + abre + escribir(nombres.back(), false) + cierra;
  return r;
}

// The data plus the derived placeholders (never sent to the app).
Json con_derivados(const Json& datos) {
  Json copia = datos.is_object() ? datos : Json::object();
  auto cam = copia.find("camara");
  if (cam != copia.end() && herramientas::verdadero(*cam)) {
    const Json nombre = *cam;
    // A name that already starts with the word for camera is used bare, to avoid saying it twice:
    // "Cámara 2" stays as it is, while "Norte" becomes la cámara «Norte» and camera “Norte”.
    const bool prefijado = ya_nombra_camara(nombre);
    const std::string texto = escribir(nombre, false);
    copia["la_camara"] = prefijado ? texto : "la cámara «" + texto + "»";
    copia["the_camera"] = prefijado ? texto : "camera “" + texto + "”";
  }
  auto vol = copia.find("volumenes");
  if (vol != copia.end() && vol->is_array() && vol->size() > 1) {
    // A copy, because adding "los_discos" to copia can move the element vol points to before the
    // second call reads it.
    const Json nombres = *vol;
    copia["los_discos"] = juntar(nombres, "«", "»", "y");
    copia["the_drives"] = juntar(nombres, "“", "”", "and");
  }
  return copia;
}

// Fills "{campo}" placeholders; nullopt when a field is missing.
std::optional<std::string> llenar(const std::string& plantilla, const Json& datos, bool es) {
  std::string r;
  size_t i = 0;
  while (i < plantilla.size()) {
    const size_t abre = plantilla.find('{', i);
    if (abre == std::string::npos) {
      r.append(plantilla, i, std::string::npos);
      break;
    }
    const size_t cierra = plantilla.find('}', abre);
    if (cierra == std::string::npos) {
      // An opening brace that is never closed is plain text, and the rest is copied as it stands.
      r.append(plantilla, i, std::string::npos);
      break;
    }
    r.append(plantilla, i, abre - i);
    auto it = datos.find(plantilla.substr(abre + 1, cierra - abre - 1));
    // One missing field rejects the whole text, so the caller moves on to another variant and no
    // raw placeholder is shown.
    if (it == datos.end()) return std::nullopt;
    r += escribir(*it, es);
    // Scanning goes on after the closing brace of the template, so braces inside an inserted value
    // are not expanded.
    i = cierra + 1;
  }
  return r;
}

}  // namespace

Par mensaje(std::string_view codigo, const Json& datos) {
  const Json vacio = Json::object();
  const Json& d = datos.is_object() ? datos : vacio;
  const bool mitad = verdadero(d, "mitad");
  std::optional<Disco> disco;
  if (d.contains("disco")) {
    auto dp = d.find("del_proyecto");
    // The mere presence of "disco" selects a disk key. It is the project's disk unless
    // "del_proyecto" is there and false, so data with "disco" alone gives proyecto.
    disco = dp == d.end() || herramientas::verdadero(*dp) ? Disco::proyecto : Disco::otro;
  }
  const Json trabajo = con_derivados(d);

  auto probar = [&](Disco clave) -> std::optional<Par> {
    for (const Variante& v : CON_DATOS()) {
      // mitad has to match exactly in both passes: an error with mitad set never gets a variant
      // written without it.
      if (v.clave.codigo != codigo || v.clave.mitad != mitad || v.clave.disco != clave) continue;
      auto es = llenar(v.mensaje.es, trabajo, true);
      auto en = llenar(v.mensaje.en, trabajo, false);
      // Both languages must fill from the same variant, so the pair never mixes two wordings.
      if (es && en) return Par{*es, *en};
    }
    return std::nullopt;
  };
  if (disco) {
    if (auto p = probar(*disco)) return *p;
  }
  // Variants not tied to a disk come second, so a wording for the exact disk wins when its fields
  // are present.
  if (auto p = probar(Disco::ninguno)) return *p;
  return entrada_o_interno(codigo).mensaje;
}

namespace {

Json campos_error(std::string_view codigo, const Json& datos) {
  Json c = Json::object();
  c["codigo"] = std::string(codigo);
  c["mensaje"] = mensaje(codigo, datos).json();
  c["accion"] = entrada_o_interno(codigo).accion.json();
  if (datos.is_object()) {
    // Data goes last and from the original map, so the derived placeholders stay out. A data field
    // called "codigo", "mensaje" or "accion" would replace the value set above.
    for (auto it = datos.begin(); it != datos.end(); ++it) c[it.key()] = it.value();
  }
  return c;
}

}  // namespace

std::string linea_error(const ErrorMotor& e) {
  return "ERROR [" + e.codigo() + "]: " + mensaje(e.codigo(), e.datos()).es + " " +
         entrada_o_interno(e.codigo()).accion.es;
}

void error(std::string_view codigo, const Json& datos) { emitir("error", campos_error(codigo, datos)); }

std::string lineas_error_y_fin(std::string_view codigo, const Json& datos) {
  return linea_evento("error", campos_error(codigo, datos)) + "\n" + linea_evento("fin", campos_fin("error")) + "\n";
}

}  // namespace eventos
