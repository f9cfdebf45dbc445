/*
 * Turns the colour labels of a saved Premiere project into entries of a JSON file of review marks.
 * `leer_marcas` walks the project graph and gives back each labelled clip with a usable span;
 * `importar_marcas` chooses the project, matches those clips to analysed files and appends the
 * ones not yet recorded. The existing marks document is loaded and checked before the project is
 * opened, and it is written once, at the end, only if something was added. Nothing is kept between
 * calls: the file itself is the memory of what was already imported.
 */
#include "tisbrande/tisbrande.h"

#include <iostream>
#include <set>
#include <tuple>
#include <unordered_map>

#include "eventos/error_motor.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"

namespace tisbrande {

namespace {

using herramientas::Json;
using herramientas::redondear;

// The index at the end of a label name, or none when it is not a whole number.
std::optional<int> indice_de(const std::string& etiqueta) {
  // The prefix must stand at the very start; the number is then what follows the last dot, so
  // "BE.Prefs.LabelColors.9" gives 9 and a final "rojo" gives none.
  if (etiqueta.rfind(PREFIJO, 0) != 0) return std::nullopt;
  const std::string t = plataforma::recortar(etiqueta.substr(etiqueta.rfind('.') + 1));
  std::size_t i = t.empty() || (t[0] != '+' && t[0] != '-') ? 0 : 1;
  if (i == t.size()) return std::nullopt;
  long long v = 0;
  for (std::size_t k = i; k < t.size(); ++k) {
    // The bound is tested before multiplying: `v` is at most 100000000 there, so the result stays
    // at or below 1000000009 and fits an int.
    if (t[k] < '0' || t[k] > '9' || v > 100000000) return std::nullopt;
    v = v * 10 + (t[k] - '0');
  }
  return static_cast<int>(t[0] == '-' ? -v : v);
}

eventos::ErrorMotor danado() { return eventos::ErrorMotor("proyecto_danado", {{"archivo", ARCHIVO}}); }

// The user's marks as they stand; missing: a fresh document; unreadable: proyecto_danado.
Json leer_etiquetas(const fs::path& ruta) {
  std::error_code ec;
  // Only a clear "not there" starts a fresh document. If the check itself fails, the file is
  // treated as present and has to be read, so a user's file is not replaced just because it could
  // not be looked at.
  if (!fs::exists(ruta, ec) && !ec) return Json{{"source", "marcas de color en Premiere"}, {"labels", Json::array()}};
  Json doc;
  try {
    doc = herramientas::cargar(plataforma::leer_texto(ruta));  // not UTF-8 fails here
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    throw danado();
  }
  if (!doc.is_object() || !doc.contains("labels") || !doc["labels"].is_array()) throw danado();
  // `importar_marcas` later demands these three values of each entry, so their types are settled
  // here. The order number may be missing.
  for (const Json& e : doc["labels"])
    if (!e.is_object() || !filas::Tramo(e).video_guardado().is_string() || !filas::Tramo(e).desde_guardado().is_number() ||
        !filas::Tramo(e).hasta_guardado().is_number())
      throw danado();
  return doc;
}

// Past any recording's length: a point beyond it is no point of a source.
constexpr double kFinMaximoS = 1e6;

// A mark's span in seconds (to the millisecond); none when a point is not a finite number or the
// span is none a source holds (a negative start, an end not after the start, an end past any
// recording).
std::optional<std::pair<double, double>> tramo_de(const std::string& in, const std::string& out) {
  double a = 0.0, b = 0.0;
  try {
    // Rounding comes before the comparison below, so a span that shrinks to nothing at millisecond
    // precision is refused too.
    a = redondear(marnepo::numero_de(in) / TICKS, 3);
    b = redondear(marnepo::numero_de(out) / TICKS, 3);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  if (a < 0.0 || b <= a || b > kFinMaximoS) return std::nullopt;
  return std::make_pair(a, b);
}

// The part after the last slash. Known marks are compared by this alone, so files of the same name
// in two folders count as one.
std::string nombre_de(const std::string& ruta) {
  const std::size_t b = ruta.rfind('/');
  return b == std::string::npos ? ruta : ruta.substr(b + 1);
}

}  // namespace

std::vector<Marca> leer_marcas(const fs::path& prproj, const marnepo::Limites& limites) {
  const marnepo::Grafo g = marnepo::leer_grafo(prproj, limites);
  std::vector<Marca> r;
  // Each item leads to a sub-object, which holds the name, and from there to the clip, which holds
  // the label and the points. An item with a broken link is skipped.
  for (const std::int32_t ref : g.items_video) {
    const marnepo::Objeto* sub = g.resolver(ref);
    if (!sub) continue;
    const marnepo::Objeto* clip = g.resolver(sub->clip);
    if (!clip) continue;
    const std::string etiqueta = clip->etiqueta == marnepo::NINGUNO ? "" : g.texto(clip->etiqueta);
    const std::optional<int> i = indice_de(etiqueta);
    // Indexes without a meaning still pass, so that the import can tell the user about them.
    if (!i || *i == AZUL_DEFAULT || *i == AMARILLO_PROG) continue;
    const std::string nombre = sub->nombre == marnepo::NINGUNO ? "" : plataforma::recortar(g.texto(sub->nombre));
    if (nombre.empty() || clip->in == marnepo::NINGUNO || clip->out == marnepo::NINGUNO) continue;
    const std::string &in = g.texto(clip->in), &out = g.texto(clip->out);
    if (in.empty() || out.empty()) continue;
    const auto tramo = tramo_de(in, out);
    if (!tramo) {
      std::cout << "  [Marcas] " << nombre << ": los puntos «" << in << "» y «" << out << "» no son un tramo; la marca se deja"
                << std::endl;
      continue;
    }
    r.push_back({nombre, *i, tramo->first, tramo->second});
  }
  return r;
}

long long importar_marcas(const fs::path& data_folder, const std::optional<fs::path>& pedido) {
  std::optional<fs::path> prproj = pedido;
  std::error_code ec;
  if (!prproj) {
    const fs::path plan = data_folder / "edit_plan.json";
    // Without a plan the time limit is 0.
    prproj = marnepo::find_project(data_folder, fs::exists(plan, ec) ? marnepo::hora_de_archivo(plan) : 0.0);
  }
  if (!prproj || prproj->empty()) return 0;
  const fs::path fa_ruta = data_folder / "footage_analysis.json";
  if (!fs::exists(fa_ruta, ec)) return 0;

  const Json fa = herramientas::leer_json(fa_ruta);
  if (!fa.is_object()) throw std::runtime_error("footage_analysis.json no es un objeto JSON");
  std::unordered_map<std::string, std::string> por_nombre;
  for (const auto& [ruta, _] : fa.items()) {
    const auto [entero, tallo] = marnepo::formas_de_archivo(ruta);
    // Each file is entered under two forms of its name; on a clash the later path wins.
    por_nombre[entero] = ruta;
    por_nombre[tallo] = ruta;
  }

  const fs::path destino = data_folder / ARCHIVO;
  Json doc = leer_etiquetas(destino);
  // A reference into `doc`: what is appended to it is what gets written.
  Json& labels = doc["labels"];
  std::set<std::tuple<std::string, double, double>> ya;
  long long orden = 0;
  for (const Json& e : labels) {
    const filas::Tramo t(e);
    // Ends are compared to a tenth of a second, so 12.34 and 12.3 are the same mark while 12.36 is
    // another.
    ya.emplace(nombre_de(t.video_exigido()), redondear(t.desde_exigido(), 1), redondear(t.hasta_exigido(), 1));
    const Json& o = t.orden_guardado();
    if (o.is_number_integer()) orden = std::max(orden, o.get<long long>());
  }

  long long nuevas = 0;
  for (const Marca& m : leer_marcas(*prproj)) {
    if (const auto o = OTRAS.find(m.indice); o != OTRAS.end()) {
      std::cout << "  [Marcas] " << m.nombre << " " << herramientas::fijo(m.start, 2) << "-" << herramientas::fijo(m.end, 2) << ": "
                << o->second << " (instrucción de armado, no va al examen)" << std::endl;
      continue;
    }
    const auto s = SIGNIFICADO.find(m.indice);
    if (s == SIGNIFICADO.end()) {
      std::cout << "  [Marcas] color " << m.indice << " en " << m.nombre << " — no sé qué significa, preguntale al usuario"
                << std::endl;
      continue;
    }
    const auto f = por_nombre.find(marnepo::base_de_nombre(m.nombre));
    if (f == por_nombre.end()) continue;
    // `ya` holds only what the file had at the start, so one span labelled twice in the project
    // with different colours gives two entries.
    if (ya.count({nombre_de(f->second), redondear(m.start, 1), redondear(m.end, 1)})) continue;
    ++orden;
    ++nuevas;
    labels.push_back({{filas::kOrden, orden}, {filas::kVideo, f->second}, {filas::kDesde, m.start}, {filas::kHasta, m.end}, {"label", s->second},
                      {"ronda", "color"}, {"note", "marca de color " + std::to_string(m.indice) + " en el timeline de Premiere"}});
  }
  // With nothing new the file is not touched, not even its time.
  if (nuevas > 0) {
    herramientas::escribir_json(destino, doc, herramientas::kFormaIndent2Utf8);
    std::cout << "  [Marcas] " << nuevas << " marca(s) de color nuevas → " << ARCHIVO << " (" << labels.size() << " en total)"
              << std::endl;
  }
  return nuevas;
}

}  // namespace tisbrande
