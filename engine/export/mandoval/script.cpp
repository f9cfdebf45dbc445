// The menu script `Quelmora.lua`: the order as a Lua literal above the fixed import code, its
// installation in Resolve's Utility scripts folder and the imported marks that the script keeps
// in Fusion's preferences.
#include <charconv>
#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "herramientas/archivos.h"
#include "mandoval/mandoval.h"
#include "plataforma/interrupcion.h"
#include "plataforma/archivos.h"

namespace mandoval {

namespace {

// Words that Lua's grammar claims. nombre_simple sends them to the bracketed form, because `{ end
// = 1 }` does not parse while `{ ["end"] = 1 }` does.
const std::set<std::string>& RESERVADAS() {
  static const std::set<std::string> r = {"and",   "break", "do",     "else", "elseif", "end",   "false",
                                          "for",   "function", "if",  "in",   "local",  "nil",   "not",
                                          "or",    "repeat", "return", "then", "true",  "until", "while", "goto"};
  return r;
}

// Works byte by byte and escapes just the quote, the backslash and the bytes below 32. UTF-8
// sequences pass through unchanged.
std::string texto_lua(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '\\') o += "\\\\";
    else if (c == '"') o += "\\\"";
    else if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c < 32) {
      char b[8];
      // Lua reads up to three digits after the backslash, so the code is padded to three. Byte 1
      // followed by the character `2` gives `\0012`; an unpadded `\12` would be read as byte 12.
      std::snprintf(b, sizeof b, "\\%03u", static_cast<unsigned>(c));
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

// Compares ASCII ranges by hand, so the locale has no say and an accented key goes to the
// bracketed form.
bool nombre_simple(const std::string& k) {
  if (k.empty() || RESERVADAS().count(k)) return false;
  const auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letra(k[0])) return false;
  for (char c : k)
    if (!letra(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string leer(const fs::path& p) {
  return plataforma::leer_bytes(p, plataforma::kTopeDecisiones);
}

}  // namespace

// Recurses through arrays and objects. A null or a non-finite number at any depth throws, so no
// partial literal is returned.
std::string _lua(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // The integer test also holds for unsigned values, hence the second test: a number above the
  // signed maximum would turn negative if it were read as `long long`.
  if (v.is_number_integer()) return v.is_number_unsigned() ? std::to_string(v.get<unsigned long long>())
                                                           : std::to_string(v.get<long long>());
  if (v.is_number_float()) {
    const double x = v.get<double>();
    if (!std::isfinite(x)) throw std::invalid_argument("un número no finito no tiene forma en Lua");
    char b[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // with a point whatever the locale. That text fits easily in 64 bytes.
    auto [p, ec] = std::to_chars(b, b + sizeof b, x);
    std::string s(b, p);
    // Keeps a float recognisable as one: 2.0 is printed as `2` and becomes `2.0`, while `1e+30`
    // already has its mark.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
  }
  if (v.is_string()) return texto_lua(v.get<std::string>());
  if (v.is_null()) throw std::invalid_argument("un valor ausente no tiene forma en Lua");
  std::string o = "{ ";
  bool primero = true;
  if (v.is_object()) {
    for (const auto& [k, x] : v.items()) {
      if (!primero) o += ", ";
      primero = false;
      o += nombre_simple(k) ? k + " = " : "[" + texto_lua(k) + "] = ";
      o += _lua(x);
    }
  } else {
    // Elements are written without keys, so Lua numbers them from 1. An empty array and an empty
    // object give the same empty table.
    for (const Json& x : v) {
      if (!primero) o += ", ";
      primero = false;
      o += _lua(x);
    }
  }
  return o + " }";
}

std::string script_lua(const Json& m) {
  return "-- Quelmora para DaVinci Resolve (conector v" + std::to_string(VERSION_CONECTOR) +
         ").\n"
         "-- Importa el último corte que mandaste desde Quelmora, con sus carpetas. Quelmora reescribe este\n"
         "-- archivo en cada envío: no hace falta tocarlo.\n"
         "local PEDIDO = " +
         _lua(m) + "\n\n" + IMPORTAR_LUA();
}

fs::path carpeta_scripts() { return soporte() / "Fusion" / "Scripts" / "Utility"; }

fs::path instalar(const Json& m) {
  const fs::path destino = carpeta_scripts() / SCRIPT;
  // The text is built before the disk is touched: an order that _lua refuses throws here and
  // leaves the installed script as it was.
  const std::string texto = script_lua(m);
  fs::create_directories(destino.parent_path());
  bool igual = false;
  try {
    // A script that cannot be read, for instance on the first installation, leaves `igual` false
    // and is written below.
    igual = leer(destino) == texto;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
  if (!igual) herramientas::escribir_texto(destino, texto);
  return destino;
}

std::string importados() {
  const fs::path perfiles = soporte() / "Fusion" / "Profiles";
  std::error_code ec;
  if (!fs::is_directory(perfiles, ec)) return "";
  std::optional<fs::path> nuevo;
  fs::file_time_type t{};
  for (const auto& e : fs::directory_iterator(perfiles, ec)) {
    const fs::path p = e.path() / "Fusion.prefs";
    std::error_code e2;
    if (!e.is_directory(e2) || !fs::is_regular_file(p, e2)) continue;
    const auto tp = fs::last_write_time(p, e2);
    if (e2) continue;
    // The most recently written preferences win; on equal times the first one met stays.
    if (!nuevo || tp > t) nuevo = p, t = tp;
  }
  if (!nuevo) return "";
  static const std::regex patron(R"re(Importados\s*=\s*"([^"]*)")re");
  const std::string texto = leer(*nuevo);
  std::smatch m;
  return std::regex_search(texto, m, patron) ? m[1].str() : "";
}

}  // namespace mandoval
