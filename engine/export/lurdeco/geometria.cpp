/*
 * Works out sizes, turns and names for the sequences and their clips. secuencia_dominante weighs
 * frame sizes by duration, and secuencia_para turns the winner. For the clips, girar_para_premiere
 * settles the target editor once, fills missing geometry from the analysis metadata and passes
 * each clip through _visto and como_lo_ve; motion_block turns a size and a rotation into filter
 * text. Numeric clip fields are read through numero, where an absent field takes its default but a
 * present null throws.
 */
#include "lurdeco/geometria.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "filas/plan.h"
#include "lurdeco/tablas.h"
#include "plataforma/modulos.h"
#include "plataforma/sistema.h"

namespace lurdeco {

// Read on each get_file_info call, so a change takes effect from the next file on.
std::atomic<bool> HAS_CV2{true};

namespace {

// A number field (`v` as stored, named `clave`, `tiene` when the record holds it): absent gives
// `defecto`; present and not a number (null included) throws.
double numero(bool tiene, const Json& v, std::string_view clave, double defecto) {
  if (!tiene) return defecto;
  if (!v.is_number()) throw std::invalid_argument("campo no numérico: " + std::string(clave));
  return v.get<double>();
}

// The cast drops the fraction instead of rounding: 1079.9 becomes 1079.
int entero(bool tiene, const Json& v, std::string_view clave, int defecto) {
  return static_cast<int>(numero(tiene, v, clave, defecto));
}

// The same read off the record `r` by its key.
int entero(const Json& r, const char* clave, int defecto) {
  const bool tiene = r.is_object() && r.contains(clave);
  return entero(tiene, herramientas::miembro(r, clave), clave, defecto);
}

// The stretch's rotation, 0 when it has none.
int rotacion(const filas::Tramo& t) {
  return entero(t.tiene_rotacion(), t.rotacion_guardada(), filas::kRotacion, 0);
}

// Pads but never cuts: 7 gives "07" and 123 gives "123". The buffer has room for the longest long
// long.
std::string dos_cifras(long long run) {
  char b[32];
  std::snprintf(b, sizeof b, "%02lld", run);
  return b;
}

}  // namespace

// Adds up the seconds per upright frame size and returns the largest total. For example, two
// 1920×1080 clips of 4 and 3 seconds beat one 1080×1920 clip of 5.
Tamano secuencia_dominante(const Json& clips) {
  std::vector<std::pair<Tamano, double>> totales;  // in the order first met
  for (const Json& c : clips) {
    const filas::Tramo tramo(c);
    Tamano t{entero(c, "clip_width", 1920), entero(c, "clip_height", 1080)};
    // Sizes are compared as shown after the turn, so a 1920×1080 clip turned by 90 counts as
    // 1080×1920.
    if (std::abs(rotacion(tramo)) == 90) std::swap(t.ancho, t.alto);
    // A clip whose end lies before its start counts as 0 seconds instead of taking time from its
    // size; the size is still recorded.
    const double dur = std::max(0.0, numero(tramo.tiene_hasta(), tramo.hasta_guardado(), filas::kHasta, 0) -
                                         numero(tramo.tiene_desde(), tramo.desde_guardado(), filas::kDesde, 0));
    auto it = std::find_if(totales.begin(), totales.end(), [&](const auto& e) { return e.first == t; });
    if (it == totales.end()) {
      totales.emplace_back(t, dur);
    } else {
      it->second += dur;
    }
  }
  if (totales.empty()) return {1920, 1080};
  auto mejor = totales.begin();
  for (auto it = totales.begin(); it != totales.end(); ++it) {
    // The strict comparison keeps the earlier entry on a tie, which is why the totals sit in a
    // vector and not in a sorted map.
    if (it->second > mejor->second) mejor = it;
  }
  return mejor->first;
}

// Sorting the sides first makes the answer independent of how the dominant clip lies: 1080×1920
// asked for as "horizontal" gives 1920×1080, and a square stays as it is.
Tamano secuencia_para(const Json& clips, std::string_view orientacion) {
  const Tamano t = secuencia_dominante(clips);
  const int menor = std::min(t.ancho, t.alto), mayor = std::max(t.ancho, t.alto);
  if (orientacion == "vertical") return {menor, mayor};
  if (orientacion == "horizontal") return {mayor, menor};
  return t;
}

std::string nombre_secuencia(long long run, bool music, std::string_view idioma, bool sumados, bool completa,
                             bool cambios) {
  // Music wins over the other flags and ignores the language. Among the rest, cambios goes before
  // completa and completa before sumados.
  if (music) return "Music " + dos_cifras(run);
  const int slot = cambios ? 4 : completa ? 3 : sumados ? 2 : 0;
  return std::string(NOMBRES(idioma)[slot]) + " " + dos_cifras(run);
}

Tamano select_sequence_preset(std::istream& entrada, std::ostream& salida) {
  std::string linea;
  // The line character takes several bytes in UTF-8, so it is appended as a string and not through
  // the fill constructor.
  for (int i = 0; i < 41; ++i) linea += "─";
  salida << "\n┌" << linea << "┐\n"
         << "│        Seleccionar tipo de secuencia       │\n"
         << "├" << linea << "┤\n";
  for (const auto& [clave, p] : SEQUENCE_PRESETS) {
    salida << "│  [" << clave << "] " << p.ancho << "×" << p.alto << "  " << p.etiqueta
           << (clave == "1" ? " ← predeterminado" : "") << "\n";
  }
  salida << "└" << linea << "┘\n"
         << "Opción [1]: " << std::flush;
  std::string respuesta;
  // Ended input throws, whereas an empty or blank line goes on and picks preset "1".
  if (!std::getline(entrada, respuesta)) throw std::runtime_error("fin de la entrada");
  constexpr const char* blancos = " \t\r\n\v\f";
  const size_t a = respuesta.find_first_not_of(blancos);
  respuesta = a == std::string::npos ? "" : respuesta.substr(a, respuesta.find_last_not_of(blancos) - a + 1);
  if (respuesta.empty()) respuesta = "1";
  const Preset* p = preset(respuesta);
  if (!p) {
    salida << "  Opción inválida — usando 1920×1080\n";
    // The pointer is used below without another check, so the preset table must keep an entry "1".
    p = preset("1");
  }
  salida << "  → Secuencia: " << p->ancho << "×" << p->alto << " (" << p->etiqueta << ")\n\n" << std::flush;
  return {p->ancho, p->alto};
}

Tamano select_sequence_preset() { return select_sequence_preset(std::cin, std::cout); }

InfoArchivo get_file_info(const std::filesystem::path& path, double max_end_secs) {
  // The flag is tested before the module is asked for, so turning it off also avoids loading the
  // video library.
  if (HAS_CV2.load())
    if (const auto i = plataforma::entrada<FirmaLectorInfo>("lurdeco_video", "lurdeco_leer_info")(path)) return *i;
  // An estimate at 30 frames per second: 10.02 seconds give 300.6, rounded to 301 frames.
  return {redondear_par(max_end_secs * 30), 30.0};
}

std::vector<std::filesystem::path> raices_premiere_por_defecto() {
  return {"/Applications", "C:/Program Files/Adobe"};
}

namespace {

// Major version of etiquetas.json's `version` in `carpeta`; nullopt on any failure.
std::optional<int> version_del_buzon(const std::optional<std::filesystem::path>& carpeta) {
  try {
    const std::filesystem::path dir = carpeta ? *carpeta : plataforma::buzon_conector();
    const Json doc = herramientas::leer_json(dir / "etiquetas.json");
    const Json& v = herramientas::miembro(doc, "version");
    std::string texto;
    if (v.is_string()) {
      texto = v.get<std::string>();
    } else if (v.is_number_integer()) {
      texto = std::to_string(v.get<long long>());
    } else if (v.is_number()) {
      texto = herramientas::volcar(v);
    } else {
      return std::nullopt;
    }
    // Keeps the major part: "26.3.1" becomes "26". Without a dot, find returns npos and substr
    // keeps the whole text.
    texto = texto.substr(0, texto.find('.'));
    // Whole text as an integer, blanks around it allowed.
    size_t a = texto.find_first_not_of(" \t\r\n"), b = texto.find_last_not_of(" \t\r\n");
    if (a == std::string::npos) return std::nullopt;
    texto = texto.substr(a, b - a + 1);
    size_t usado = 0;
    const int n = std::stoi(texto, &usado);
    // stoi accepts a numeric prefix, so "26beta" would pass as 26; comparing the characters used
    // with the length refuses it.
    if (usado != texto.size()) return std::nullopt;
    return n;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int> version_instalada(const std::vector<std::filesystem::path>& raices) {
  static const std::regex patron("Pro (20\\d\\d)");
  std::optional<int> mejor;
  for (const auto& raiz : raices) {
    std::error_code ec;
    // The error_code forms do not throw for a root that is missing or unreadable: the loop is
    // skipped or ended and the search goes on with the next root.
    for (std::filesystem::directory_iterator it(raiz, ec), fin; !ec && it != fin; it.increment(ec)) {
      const std::string nombre = it->path().filename().string();
      if (nombre.rfind("Adobe Premiere Pro 20", 0) != 0) continue;
      std::smatch m;
      if (!std::regex_search(nombre, m, patron)) continue;
      // Brings the folder's year to the scale of the mailbox version: 2026 becomes 26.
      const int v = std::stoi(m[1].str()) - 2000;
      if (!mejor || v > *mejor) mejor = v;
    }
  }
  return mejor;
}

}  // namespace

std::string editor_premiere(const std::optional<std::filesystem::path>& carpeta,
                            const std::vector<std::filesystem::path>& raices) {
  std::optional<int> version = version_del_buzon(carpeta);
  // The disk is searched only when the mailbox gives no version, so a readable mailbox version
  // wins even over a newer installed program.
  if (!version) version = version_instalada(raices);
  return version.value_or(27) < 27 ? "premiere26" : "premiere";
}

// `falta` is the part of the container's tag that the editor does not apply itself. That part is
// taken off the rotation, and a quarter turn also swaps the sides back. For example, 1080×1920
// with rotation 0 and an unapplied tag of 90 becomes 1920×1080 with rotation -90.
Vista como_lo_ve(int ancho, int alto, int rotacion, int marca, std::string_view editor) {
  const int falta = MARCAS_APLICADAS(editor).count(std::abs(marca)) ? 0 : marca;
  int g = (rotacion - falta) % 360;
  // The remainder of a negative number is negative in C++; this brings it to 0..359, and the
  // return folds it to -179..180, so 270 comes out as -90.
  if (g < 0) g += 360;
  if (std::abs(falta) == 90) std::swap(ancho, alto);
  return {ancho, alto, g > 180 ? g - 360 : g};
}

int giro_en_premiere(int rotacion, int marca, std::string_view editor) {
  const std::string destino = editor.empty() ? editor_premiere() : std::string(editor);
  // The sizes do not affect the rotation, so zeros will do.
  return como_lo_ve(0, 0, rotacion, marca, destino).rotacion;
}

Json _visto(const Json& c, const Json& m, std::string_view editor) {
  const Vista v = como_lo_ve(entero(c, "clip_width", 1920), entero(c, "clip_height", 1080),
                             rotacion(filas::Tramo(c)), entero(m, "rot_flag", 0), editor);
  Json r = Json::object();
  r["clip_width"] = v.ancho;
  r["clip_height"] = v.alto;
  filas::TramoEditable(r).fijar_rotacion(v.rotacion);
  return r;
}

// Three layers settle the geometry: the file's metadata first, the clip's own fields over it, and
// the editor's view on top. A clip that states 1920×1080 keeps that size as input even when the
// metadata says 3840×2160.
Json girar_para_premiere(const Json& clips, const Json& footage_analysis, std::string_view editor) {
  const std::string destino = editor.empty() ? editor_premiere() : std::string(editor);
  Json salida = Json::array();
  for (const Json& c : clips) {
    Json m = Json::object();
    const Json& vf = filas::Tramo(c).video_guardado();
    if (vf.is_string()) {
      const Json& meta = filas::de_tabla(footage_analysis, vf.get<std::string>()).metadata();
      if (meta.is_object()) m = meta;
    }
    Json base = Json::object();
    // Width, height and rotation are taken together or not at all, so a half-filled record does
    // not mix its values with the defaults.
    if (herramientas::verdadero(herramientas::miembro(m, "width")) &&
        herramientas::verdadero(herramientas::miembro(m, "height"))) {
      base["clip_width"] = m["width"];
      base["clip_height"] = m["height"];
      const filas::Metadatos md(m);
      filas::TramoEditable(base).fijar_rotacion(md.tiene_rotacion() ? md.rotacion_guardada() : Json(0));
    }
    if (c.is_object()) {
      for (const auto& [k, v] : c.items()) base[k] = v;
    }
    const Json visto = _visto(base, m, destino);
    // Starts from the clip and not from `base`, so its other fields pass through unchanged and
    // only the three geometry fields are replaced.
    Json r = c;
    for (const auto& [k, v] : visto.items()) r[k] = v;
    salida.push_back(std::move(r));
  }
  return salida;
}

namespace {

std::string espacios(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The texts are inserted without XML escaping, so callers must pass values free of markup
// characters, as the literals and numbers below are. The leading line break lets the blocks be
// appended one after another.
std::string parametro(const char* id, const char* nombre, const char* min, const char* max, const std::string& valor) {
  return "\n" + espacios(26) + "<parameter authoringApp=\"PremierePro\">\n" + espacios(28) + "<parameterid>" + id +
         "</parameterid><name>" + nombre + "</name>\n" + espacios(28) + "<valuemin>" + min + "</valuemin><valuemax>" +
         max + "</valuemax><value>" + valor + "</value>\n" + espacios(26) + "</parameter>";
}

}  // namespace

std::string motion_block(int rotation, int clip_w, int clip_h, int seq_w, int seq_h, bool escalar) {
  const bool cuarto = std::abs(rotation) == 90;
  const int w = cuarto ? clip_h : clip_w, h = cuarto ? clip_w : clip_h;
  double escala = 1.0;
  if (escalar && w > 0 && h > 0) {
    // The larger ratio fills the frame and lets the excess run over. A 1920×1080 clip in a
    // 1080×1920 sequence gives max(0.5625, 1.7778), written as 177.7778.
    escala = std::max(static_cast<double>(seq_w) / w, static_cast<double>(seq_h) / h);
  } else if (cuarto) {
    // After a quarter turn the clip's width stands upright, so it is fitted to the sequence
    // height: 1920×1080 in a 1080-high sequence gives 0.5625, written as 56.25 percent.
    escala = clip_w > 0 ? static_cast<double>(seq_h) / clip_w : 1.0;
  }
  // The tolerance absorbs floating-point noise in the ratio. A half turn at scale 1 still needs
  // the filter, hence the test on the rotation.
  if (rotation == 0 && std::fabs(escala - 1.0) < 1e-6) return "";
  std::string s = "\n" + espacios(20) + "<filter>\n" + espacios(22) + "<effect>\n" + espacios(24) +
                  "<name>Basic Motion</name><effectid>basic</effectid>\n" + espacios(24) +
                  "<effectcategory>motion</effectcategory><effecttype>motion</effecttype>\n" + espacios(24) +
                  "<mediatype>video</mediatype>";
  s += parametro("scale", "Scale", "0", "1000", decimal(redondear(escala * 100, 4)));
  if (rotation != 0) s += parametro("rotation", "Rotation", "-8640", "8640", std::to_string(rotation));
  s += "\n" + espacios(22) + "</effect>\n" + espacios(20) + "</filter>";
  return s;
}

}  // namespace lurdeco
