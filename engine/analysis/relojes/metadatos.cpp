/*
 * Turns a clip's tags or its sidecar XML into a record of epoch and source. hora_por_metadatos
 * drives it: it takes the given tags or probes the clip, tries the phone dates, and opens the
 * sidecar only when those give nothing. Each date text passes through epoch_de, which refuses one
 * without an offset. A failed probe or an unreadable sidecar becomes an empty map, so the caller
 * sees no time instead of an error.
 */
#include "relojes/metadatos.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "filas/hora.h"
#include "herramientas/herramientas.h"
#include "herramientas/sondeo.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "plataforma/texto.h"
#include "relojes/fechas.h"

namespace relojes {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// A camera's sidecar XML is a few KiB.
constexpr std::uint64_t kTopeLateral = std::uint64_t{16} << 20;

// UTF-8 text with the bytes that do not decode dropped.
std::string utf8_limpio(const std::string& b) {
  std::string r;
  r.reserve(b.size());
  size_t i = 0;
  while (i < b.size()) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    // The top bits of the lead byte give the length: 0xC3 shifted by 5 is 6, so two bytes. A stray
    // continuation byte gives 0 and is dropped.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= b.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(b[i + k]) >> 6) == 2;
    if (ok && n > 1) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      unsigned cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(b[i + k]) & 0x3F);
      // For example 0xC0 0xAF decodes to 0x2F, which fits in one byte, so it is refused.
      ok = !((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
             (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF);
    }
    if (ok) {
      r.append(b, i, n);
      i += n;
    } else {
      // Skips one byte only, so a valid character right after a broken sequence is kept.
      ++i;
    }
  }
  return r;
}

// The pointer leads into `obj` and is good only while that value lives unchanged.
const Json* campo(const Json& obj, const char* clave) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(clave);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::string ruta_para_ffmpeg(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p.string() : a.string();
}

Json tags_de(const Json& sondeo) {
  Json r = Json::object();
  if (!sondeo.is_object()) return r;
  auto copiar = [&r](const Json* tags) {
    if (!tags || !tags->is_object()) return;
    for (const auto& [k, v] : tags->items()) r[k] = v;
  };
  if (const Json* f = campo(sondeo, "format"); f && f->is_object()) copiar(campo(*f, "tags"));
  if (const Json* s = campo(sondeo, "streams"); s && s->is_array())
    for (const auto& st : *s) copiar(campo(st, "tags"));
  return r;
}

Json epoch_de(const Json& s) {
  if (!s.is_string()) return nullptr;
  // The whole text must match. "2024-05-01T10:00:00+0200" splits into the date, "+02" and "00" and
  // is rebuilt with "+02:00"; an offset of hours alone matches neither branch and gives null.
  static const std::regex patron(R"((.+?)([+-]\d\d):?(\d\d)|(.+?)Z)");
  const std::string t = plataforma::recortar(s.get<std::string>());
  std::smatch m;
  if (!std::regex_match(t, m, patron)) return nullptr;
  std::string texto = m[1].matched ? m[1].str() + m[2].str() + ":" + m[3].str() : m[4].str() + "+00:00";
  auto f = leer_iso8601(texto);
  if (!f || !f->desfase_s) return nullptr;
  return segundos_de(*f);
}

Json tags_del_archivo(const fs::path& video_path) {
  try {
    auto r = herramientas::sondear({"-v", "quiet", "-print_format", "json", "-show_streams", "-show_format"},
                                   video_path);
    if (r.vencido || r.codigo != 0) return Json::object();
    return tags_de(herramientas::cargar(r.salida));
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return Json::object();
  }
}

fs::path sidecar_sony(const fs::path& video_path) {
  return video_path.parent_path() / (video_path.stem().string() + "M01.XML");
}

Json leer_xml_sony(const fs::path& video_path) {
  const fs::path ruta = sidecar_sony(video_path);
  std::error_code ec;
  if (!fs::is_regular_file(ruta, ec)) return Json::object();
  std::string bytes;
  try {
    bytes = plataforma::leer_bytes(ruta, kTopeLateral);
  } catch (const std::system_error&) {
    // An unreadable sidecar gives an empty map, while one read without a date gives a null
    // creacion. hora_por_metadatos takes both as no time.
    return Json::object();
  }
  // [^>]* keeps the search inside the CreationDate tag, so the value of a later element is not
  // picked up.
  static const std::regex patron(R"re(<CreationDate[^>]*value="([^"]+)")re");
  const std::string texto = utf8_limpio(bytes);
  std::smatch m;
  Json r = Json::object();
  r["creacion"] = std::regex_search(texto, m, patron) ? epoch_de(m[1].str()) : Json(nullptr);
  return r;
}

Json hora_por_metadatos(const fs::path& video_path, const std::optional<Json>& tags) {
  const Json crudos = tags ? *tags : tags_del_archivo(video_path);
  // Keys are lowered so the lookups below match any letter case; of two keys that differ only in
  // case, the later one stays.
  Json t = Json::object();
  if (crudos.is_object())
    for (const auto& [k, v] : crudos.items()) t[plataforma::minusculas_ascii(k)] = v;
  auto valor = [&t](const char* k) { return t.contains(k) ? t[k] : Json(nullptr); };
  Json epoch = epoch_de(valor("com.apple.quicktime.creationdate"));
  // creation_time counts only beside the Android tag; from other recorders it is ignored even when
  // it states a zone.
  if (epoch.is_null() && t.contains("com.android.version")) epoch = epoch_de(valor("creation_time"));
  Json r = Json::object();
  if (!epoch.is_null()) {
    filas::hora::fijar_epoca(r, epoch);
    r["fuente"] = "red";
    return r;
  }
  const Json sony = leer_xml_sony(video_path);
  const Json creacion = sony.contains("creacion") ? sony["creacion"] : Json(nullptr);
  filas::hora::fijar_epoca(r, creacion);
  r["fuente"] = creacion.is_null() ? Json(nullptr) : Json("zona");
  return r;
}

}  // namespace relojes
