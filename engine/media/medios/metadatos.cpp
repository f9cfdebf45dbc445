/*
 * Derives partial clip records from two sources: regular expressions over a sidecar's text, and a
 * lookup in the file's tags. Both readers send their date text through `_tz`, and both answer with
 * an empty object when their source has nothing to say. No XML parser is involved, so attributes
 * are found wherever they stand in the text.
 */
#include "medios/metadatos.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "medios/sonda.h"
#include "plataforma/archivos.h"

namespace medios {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// A camera's sidecar XML is a few KiB.
constexpr std::uint64_t kTopeLateral = std::uint64_t{16} << 20;

// The bytes that decode as UTF-8; the others are dropped.
std::string solo_utf8(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int largo = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Checks the lead byte's length, the room left and the continuation bytes. On failure only one
    // byte is skipped: a stray 0xE9 before "ab" is dropped and both letters survive.
    bool bien = largo > 0 && i + largo <= s.size();
    for (int k = 1; bien && k < largo; ++k) bien = (static_cast<unsigned char>(s[i + k]) >> 6) == 0x2;
    if (bien) {
      r.append(s, i, static_cast<std::size_t>(largo));
      i += static_cast<std::size_t>(largo);
    } else {
      ++i;
    }
  }
  return r;
}

std::optional<std::string> primer_grupo(const std::string& texto, const std::regex& re) {
  std::smatch m;
  if (std::regex_search(texto, m, re)) return m[1].str();
  return std::nullopt;
}

// The number must span the whole text; trailing characters make it nullopt instead of a truncated
// value.
std::optional<double> decimal(const std::string& s) {
  double v = 0.0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const std::map<std::string, std::string>& MODELOS() {
  // Allocated once and never freed, so the reference stays valid even while static objects are
  // being destroyed at exit.
  static const auto* m = new std::map<std::string, std::string>{
      {"ILCE-7M4", "Sony A7 IV"},   {"ILCE-7M3", "Sony A7 III"},   {"ILCE-7SM3", "Sony A7S III"},
      {"ILME-FX3", "Sony FX3"},     {"ILME-FX30", "Sony FX30"},    {"ILCE-1", "Sony A1"},
      {"ILCE-6400", "Sony A6400"},  {"ILCE-6600", "Sony A6600"},   {"ZV-E1", "Sony ZV-E1"}};
  return *m;
}

// The sidecar name comes from the clip's stem, so "C0001.MP4" looks for "C0001M01.XML" in the same
// folder. An absent file, or a read that throws a system error, gives an empty record.
Json _sony(const std::string& ruta) {
  fs::path clip(ruta);
  fs::path lateral = clip.parent_path() / (clip.stem().string() + "M01.XML");
  std::error_code ec;
  if (!fs::is_regular_file(lateral, ec)) return Json::object();
  std::string bytes;
  try {
    bytes = plataforma::leer_bytes(lateral, kTopeLateral);
  } catch (const std::system_error&) {
    return Json::object();
  }
  const std::string texto = solo_utf8(bytes);

  static const std::regex re_modelo(R"re(modelName="([^"]+)")re");
  static const std::regex re_captura(R"re(captureFps="([\d.]+))re");
  static const std::regex re_formato(R"re(formatFps="([\d.]+))re");
  static const std::regex re_fecha(R"re(<CreationDate[^>]*value="([^"]+)")re");

  Json r = Json::object();
  if (auto codigo = primer_grupo(texto, re_modelo)) {
    auto it = MODELOS().find(*codigo);
    // A code missing from the table still gives a usable name, the brand followed by the raw code.
    r["modelo"] = it != MODELOS().end() ? it->second : "Sony " + *codigo;
  }
  auto captura = primer_grupo(texto, re_captura);
  auto formato = primer_grupo(texto, re_formato);
  if (captura && formato) {
    // A rate such as "59.9.4" is not a number: no factor, the rest of the record stays.
    auto c = decimal(*captura);
    auto p = decimal(*formato);
    // Slow motion needs a capture rate more than 1.5 times the playback rate: 120 over 25 stores
    // 4.8, while 30 over 25 is only 1.2 and stores nothing. The zero test keeps the division
    // defined.
    if (c && p && *p != 0.0 && *c > 1.5 * *p) r["lenta"] = redondear(*c / *p, 1);
  }
  if (auto fecha = primer_grupo(texto, re_fecha)) {
    auto tz = _tz(*fecha);
    // A date without an offset stores an explicit null, whereas a sidecar without the date leaves
    // `tz` out altogether.
    r["tz"] = tz ? Json(*tz) : Json(nullptr);
  }
  return r;
}

// Keys are lowercased first, so lookups ignore case; if two keys differ only in case, the later
// one in iteration order wins. Values that are not strings read as empty text.
Json _celular(const Json& tags) {
  Json bajas = Json::object();
  if (tags.is_object()) {
    for (const auto& [k, v] : tags.items()) bajas[minusculas(k)] = v;
  }
  auto texto = [&](const char* k) -> std::string {
    auto it = bajas.find(k);
    return it != bajas.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string marca = texto("com.apple.quicktime.make");
  std::string modelo = texto("com.apple.quicktime.model");
  // The Android tags are consulted only when both QuickTime ones are empty, so make and model are
  // never mixed from the two families.
  if (marca.empty() && modelo.empty()) {
    marca = texto("com.android.manufacturer");
    modelo = texto("com.android.model");
  }
  if (marca.empty() && modelo.empty()) return Json::object();
  std::string nombre = marca;
  // The space goes in only when there is a make before it, so a model alone has no leading blank.
  if (!modelo.empty()) nombre += (nombre.empty() ? "" : " ") + modelo;
  auto fecha = texto("com.apple.quicktime.creationdate");
  auto tz = _tz(fecha.empty() ? std::nullopt : std::optional<std::string>(fecha));
  return Json{{"modelo", nombre}, {"hora_red", true}, {"tz", tz ? Json(*tz) : Json(nullptr)}};
}

// The offset must close the text: "10:20:30+0200" and "10:20:30+02:00" both give "+02:00", while a
// final "Z" or trailing blank gives nullopt.
std::optional<std::string> _tz(const std::optional<std::string>& fecha) {
  static const std::regex re(R"(([+-])(\d\d):?(\d\d)$)");
  std::string t = fecha.value_or("");
  std::smatch m;
  if (!std::regex_search(t, m, re)) return std::nullopt;
  return m[1].str() + m[2].str() + ":" + m[3].str();
}

}  // namespace medios
