// The report page: one self-contained HTML text in one language (the stylesheet inside, no
// scripts, images or links), and its atomic save as pure ASCII in the project folder.
#include <stdexcept>

#include "confianza/confianza.h"
#include "filas/informe.h"
#include "herramientas/archivos.h"

namespace confianza {

const std::string CSS =
    "\n"
    ":root{color-scheme:light;--t:#1b1a17;--t2:#5d5a52;--l:#e4e0d6;--ok:#2f7a4a;--at:#a5641c}\n"
    "body{margin:0;background:#faf8f3;color:var(--t);font:15px/1.5 -apple-system,system-ui,\"Segoe UI\",sans-serif}\n"
    "main{max-width:760px;margin:0 auto;padding:48px 24px 64px}\n"
    "h1{font-size:30px;line-height:1.15;margin:0 0 8px;font-weight:700}\n"
    "h2{font-size:19px;margin:36px 0 10px;padding-bottom:6px;border-bottom:1px solid var(--l)}\n"
    "p{margin:0}.sub{color:var(--t2)}.aviso{margin-top:12px;color:var(--at)}\n"
    ".titular{margin:28px 0 0;padding:16px 20px;border:1px solid var(--l);border-radius:10px;background:#fff}\n"
    ".fila{display:grid;grid-template-columns:12px 1fr;gap:10px;padding:7px 0}\n"
    ".fila i{width:8px;height:8px;border-radius:50%;margin-top:8px;background:var(--l)}\n"
    ".ok i{background:var(--ok)}.atento i{background:var(--at)}\n"
    ".det{color:var(--t2);font-size:14px;margin-top:2px}.det summary{cursor:pointer;width:fit-content}\n"
    "footer{margin-top:48px;color:var(--t2);font-size:13px}\n"
    "@media print{body{background:#fff}main{padding:0}.titular{break-inside:avoid}h2{break-after:avoid}.fila{break-"
    "inside:avoid}}\n";

namespace {

std::string esc(const std::string& t) {
  std::string r;
  r.reserve(t.size());
  for (char c : t) switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&#x27;"; break;
      default: r += c;
    }
  return r;
}

// A member the page draws; a missing one throws std::out_of_range.
const Json& campo(const Json& o, const std::string& clave) {
  if (!o.is_object() || !o.contains(clave)) throw std::out_of_range("informe: falta " + clave);
  return o[clave];
}

// The text of a bilingual value in `idioma`.
std::string en(const Json& bilingue, const std::string& idioma) { return _plano(campo(bilingue, idioma)); }

bool presente(const Json& inf, const char* clave) {
  return inf.is_object() && inf.contains(clave) && inf[clave].is_object() && !inf[clave].empty();
}

std::string fila(const Json& f, const std::string& idioma) {
  const std::string estado = _plano(campo(f, filas::informe::kEstado));
  if (!_tiene(filas::informe::kEstado, estado)) throw std::out_of_range("estado de fila desconocido: " + estado);
  std::string r = "<div class=\"fila " + esc(estado) + "\" title=\"" + esc(_t_idioma(idioma, "estado." + estado)) +
                  "\"><i></i><div><p>" + esc(en(campo(f, "texto"), idioma)) + "</p>";
  if (presente(f, "detalle"))
    r += "<details class=\"det\"><summary>" + esc(_t_idioma(idioma, "detalle")) + "</summary><p>" +
         esc(en(f["detalle"], idioma)) + "</p></details>";
  return r + "</div></div>";
}

}  // namespace

std::string html_de(const Json& inf, const std::string& idioma) {
  const std::string titulo = _t_idioma(idioma, "titulo");  // an unknown language stops here
  std::string r = "<!doctype html><html lang=\"" + idioma + "\"><head><meta charset=\"utf-8\">" +
                  "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" + esc(titulo) + ": " +
                  esc(_plano(campo(inf, "proyecto"))) + "</title><style>" + CSS + "</style></head><body><main>";
  r += "<h1>" + esc(titulo) + "</h1>";
  r += "<p class=\"sub\">" + esc(en(campo(inf, "cabecera"), idioma)) + "</p>";
  r += "<p class=\"sub\">" + esc(en(campo(inf, "local"), idioma)) + "</p>";
  if (presente(inf, "en_curso")) r += "<p class=\"aviso\">" + esc(en(inf["en_curso"], idioma)) + "</p>";
  r += "<div class=\"titular\">";
  for (const auto& f : campo(inf, "titular")) r += fila(f, idioma);
  r += "</div>";
  for (const auto& s : campo(inf, "secciones")) {
    r += "<section><h2>" + esc(en(campo(s, "titulo"), idioma)) + "</h2>";
    for (const auto& f : campo(s, "filas")) r += fila(f, idioma);
    r += "</section>";
  }
  const std::string generado = _plano(campo(inf, "generado"));
  const std::string hora = generado.size() > 11 ? generado.substr(11, 5) : std::string();
  r += "<footer><p>" + esc(_t_idioma(idioma, "pie")) + "</p><p>" + esc(_fecha(campo(inf, "generado"), idioma)) + ", " +
       esc(hora) + "</p></footer></main></body></html>";
  return r;
}

std::string a_ascii(const std::string& texto) {
  std::string r;
  r.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const auto c = static_cast<unsigned char>(texto[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
      continue;
    }
    // One UTF-8 sequence, one reference; a byte that starts no valid sequence becomes U+FFFD.
    const int largo = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    char32_t cp = largo == 4 ? c & 0x07 : largo == 3 ? c & 0x0F : c & 0x1F;
    bool bien = largo != 0 && i + largo <= texto.size();
    for (int k = 1; bien && k < largo; ++k) {
      const auto b = static_cast<unsigned char>(texto[i + k]);
      bien = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (bien && ((largo == 3 && cp < 0x800) || (largo == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                 (cp >= 0xD800 && cp <= 0xDFFF)))
      bien = false;
    if (!bien) {
      r += "&#65533;";
      ++i;
      continue;
    }
    r += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
    i += static_cast<std::size_t>(largo);
  }
  return r;
}

fs::path guardar(const fs::path& d, const Json& inf, const std::string& idioma) {
  _t_idioma(idioma, "titulo");  // an unknown language fails before the temporary is opened
  const fs::path destino = d / ARCHIVO;
  herramientas::escribir_atomico(destino, [&](std::ostream& out) { out << a_ascii(html_de(inf, idioma)); });
  return destino;
}

}  // namespace confianza
