/*
 * Answers questions about the stored recorder records: which may replace camera sound, where each
 * clip falls in a recording, its drift, what needs review and what was said during a take. Most
 * functions work on JSON handed in, while resumen, tomas_con_microfono and
 * texto_de_tomas_con_microfono load the records through leer_velandra on each call. Clip places
 * come from a shared epoch or from clip-by-clip measurements, and the latter win where both exist.
 * Malformed segments, claridad entries and confirmed clips read through clips_sincronizados throw
 * invalid_argument.
 */
#include "velandra/consultas.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "herramientas/numerico.h"
#include "velandra/resultados.h"
#include "velandra/sin_modelo.h"

namespace velandra {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

bool es(const Json& v, std::string_view texto) {
  return v.is_string() && v.get_ref<const std::string&>() == texto;
}

bool texto_lleno(const Json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

std::string nombre_de(const std::string& ruta) { return std::filesystem::path(ruta).filename().string(); }
std::string toma_de(const std::string& ruta) { return std::filesystem::path(ruta).stem().string(); }

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "año" measures 3 although
// it takes 4 bytes.
std::size_t puntos_de_codigo(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string recortar(const std::string& s) {
  constexpr std::string_view blancos = " \t\n\r\v\f";
  const auto i = s.find_first_not_of(blancos);
  if (i == std::string::npos) return "";
  return s.substr(i, s.find_last_not_of(blancos) - i + 1);
}

bool nombra(const Json& lista, const std::string& nombre) {
  if (!lista.is_array()) return false;
  return std::any_of(lista.begin(), lista.end(), [&](const Json& x) { return es(x, nombre); });
}

// Voice, synced to the frame in interview mode: the recording was made for its take.
bool microfono_propio(const Json& f) {
  const filas::Grabadora g(f);
  return g.clase() == CLASE_VOZ && es(miembro(g.sincronia(), "modo"), "entrevista") && g.estado() == "fino";
}

// Some clip confirmed one by one with its position. A confirmed entry without one breaks the
// record; the summary reads past it instead of failing the whole project's state.
bool con_clip_ubicado(const Json& f) {
  for (const auto& [_, e] : filas::Grabadora(f).por_clip().items())
    if (verdadero(miembro(e, "ok")) && filas::Medida(e).posicion_guardada().is_number()) return true;
  return false;
}

}  // namespace

// Gives callers an object they can iterate without checking. The fallback is static, so the
// returned reference outlives the call.
const Json& objeto(const Json& f, std::string_view clave) {
  static const Json vacio = Json::object();
  const Json& v = miembro(f, clave);
  return v.is_object() ? v : vacio;
}

bool reemplaza(const Json& ficha) {
  const filas::Grabadora g(ficha);
  return g.clase() == CLASE_VOZ && g.estado_anclaje() == "anclado" && g.estado() == "fino";
}

Json para_reemplazar(const Json& fichas) {
  Json r = Json::object();
  if (!fichas.is_object()) return r;
  for (const auto& [k, f] : fichas.items())
    if (reemplaza(f)) r[k] = f;
  return r;
}

// Entries not marked ok are skipped, but one marked ok without a numeric position stops the whole
// reading: leaving it out silently would lose a clip that the record calls confirmed.
Json clips_sincronizados(const Json& ficha) {
  Json r = Json::object();
  for (const auto& [clip, e] : filas::Grabadora(ficha).por_clip().items()) {
    if (!verdadero(miembro(e, "ok"))) continue;
    const Json& pos = filas::Medida(e).posicion_guardada();
    if (!pos.is_number()) throw std::invalid_argument("clip confirmado sin pos_s: " + clip);
    r[clip] = pos;
  }
  return r;
}

std::set<std::string> enlazados(const Json& fichas) {
  std::set<std::string> r;
  if (!fichas.is_object()) return r;
  for (const auto& [_, f] : fichas.items())
    for (const auto& [clip, e] : filas::Grabadora(f).por_clip().items())
      if (es(miembro(e, "por"), "usuario")) r.insert(clip);
  return r;
}

bool _fino(const Json& f) {
  const filas::Grabadora g(f);
  return g.estado() == "fino" && !filas::Medida(g.sincronia()).epoca_guardada().is_null();
}

// Returns pointers into footage, not copies: they hold only while footage is alive and unchanged.
// Sorting by path fixes the order whatever order the JSON object iterates in.
std::vector<std::pair<const std::string*, const Json*>> filas_por_ruta(const Json& footage) {
  std::vector<std::pair<const std::string*, const Json*>> r;
  if (!footage.is_object()) return r;
  for (auto it = footage.begin(); it != footage.end(); ++it) r.emplace_back(&it.key(), &*it);
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  return r;
}

Json _posiciones(const Json& f, const Json& footage) {
  Json r = Json::object();
  const Json& s = filas::Grabadora(f).sincronia();
  const Json& epoch = filas::Medida(s).epoca_guardada();
  if (_fino(f) && epoch.is_number() && footage.is_object()) {
    const Json& camaras = miembro(s, "camaras");
    for (const auto& [c, fila] : filas_por_ruta(footage)) {
      const std::string& clip = *c;
      const std::optional<double> inicio = filas::Metraje(*fila).inicio();
      if (!inicio || !nombra(camaras, toma_de(clip))) continue;
      // Both times count on the same clock, so the difference is the recording second at which the
      // clip starts: inicio 1000.5 and epoch 990 give 10.5.
      r[clip] = herramientas::redondear(*inicio - epoch.get<double>(), 6);
    }
  }
  // Written last so that a clip's own measurement replaces the place derived from the epoch.
  const Json uno_a_uno = clips_sincronizados(f);
  for (const auto& [clip, pos] : uno_a_uno.items()) r[clip] = pos;
  return r;
}

// Stops at the first source that answers: the fine measurement of the recording itself, the first
// fine entry in detalle, the median of its confirmed clips, the inherited value, and 0 when there
// is none.
double deriva_de(const Json& f) {
  const filas::Grabadora g(f);
  const Json& s = g.sincronia();
  const Json& propia = filas::Medida(s).deriva_guardada();
  if (g.estado() == "fino" && propia.is_number()) return propia.get<double>();
  for (const auto& [_, d] : objeto(s, "detalle").items()) {
    const Json& x = filas::Medida(d).deriva_guardada();
    if (filas::Medida(d).estado() == "fino" && x.is_number()) return x.get<double>();
  }
  std::vector<double> clips;
  for (const auto& [_, e] : g.por_clip().items()) {
    const Json& x = filas::Medida(e).deriva_guardada();
    // A drift of exactly 0 is left out, so it does not drag the median towards zero.
    if (verdadero(miembro(e, "ok")) && x.is_number() && x.get<double>() != 0.0) clips.push_back(x.get<double>());
  }
  if (!clips.empty()) return herramientas::mediana(clips);
  const Json& heredada = filas::Medida(s).deriva_heredada_guardada();
  return heredada.is_number() ? heredada.get<double>() : 0.0;
}

// The order matters: without an anchor the sync state is not looked at. An anchored recording in
// state sin_medir gives mic_sin_confirmar when camaras has names and mic_sin_video when it is
// absent or empty.
std::string codigo_revisar(const Json& ficha) {
  const filas::Grabadora g(ficha);
  if (g.estado_anclaje() != "anclado") return "mic_sin_ubicar";
  if (g.estado() == "sin_medir") return verdadero(miembro(g.sincronia(), "camaras")) ? "mic_sin_confirmar" : "mic_sin_video";
  return "mic_sin_confirmar";
}

// True only for a fine voice recording with no saltos whose modo is not in UNA_TOMA. A missing
// modo passes, since it equals none of them.
bool por_posicion(const Json& ficha) {
  const filas::Grabadora g(ficha);
  const Json& s = g.sincronia();
  if (g.clase() != CLASE_VOZ || g.estado() != "fino") return false;
  if (verdadero(miembro(s, "saltos"))) return false;
  const Json& modo = miembro(s, "modo");
  return std::none_of(UNA_TOMA.begin(), UNA_TOMA.end(), [&](std::string_view m) { return es(modo, m); });
}

Json resumen(const std::filesystem::path& carpeta_datos) {
  const Json fichas = leer_velandra(carpeta_datos);
  Json r = Json::object();
  r["medido"] = !fichas.empty();
  r["sincronizados"] = Json::array();
  r["revisar"] = Json::array();
  int sin_voz = 0;
  std::size_t soundbites = 0;
  std::vector<std::string> rutas;
  for (const auto& [k, f] : fichas.items()) {
    rutas.push_back(k);
    // Counted before the class filter below, so recordings that are not voice add to the total
    // too.
    const Json& sb = miembro(f, "soundbites");
    if (sb.is_array() || sb.is_object()) soundbites += sb.size();
  }
  std::sort(rutas.begin(), rutas.end());
  for (const auto& k : rutas) {
    const Json& f = fichas.at(k);
    const std::string nombre = nombre_de(k);
    const filas::Grabadora g(f);
    if (g.clase() != CLASE_VOZ) {
      ++sin_voz;
      continue;
    }
    // A duplicate that is itself placed is still listed as synced; one that is not goes in neither
    // list, so it does not ask for a review.
    if (reemplaza(f) || con_clip_ubicado(f)) {
      r["sincronizados"].push_back(nombre);
    } else if (!g.es_duplicado()) {
      const Json& ms = miembro(g.sincronia(), "motivo");
      const Json& ma = miembro(g.anclaje(), "motivo");
      Json e = Json::object();
      e["nombre"] = nombre;
      e["c"] = codigo_revisar(f);
      // The sync reason comes first, then the anchor's, then a fixed text, so motivo is never
      // empty.
      e["motivo"] = texto_lleno(ms) ? ms : texto_lleno(ma) ? ma : Json("sin ubicar");
      r["revisar"].push_back(std::move(e));
    }
  }
  // The recordings a measurement left unplaced because the speech model did not load.
  if (const auto sin = leer_sin_modelo(carpeta_datos)) {
    for (const auto& a : sin_modelo_sin_ficha(*sin, fichas)) {
      Json e = Json::object();
      e["nombre"] = nombre_de(a.ruta);
      e["c"] = "mic_sin_modelo";
      e["motivo"] = "no se pudo cargar el modelo de voz (" + sin->detalle + ")";
      e["modelo"] = sin->modelo;
      r["revisar"].push_back(std::move(e));
    }
  }
  r["sin_voz"] = sin_voz;
  r["soundbites"] = soundbites;
  return r;
}

std::set<std::string> tomas_con_microfono(const std::filesystem::path& carpeta_datos) {
  std::set<std::string> r;
  const Json fichas = leer_velandra(carpeta_datos);
  for (const auto& [_, f] : fichas.items()) {
    if (!microfono_propio(f)) continue;
    const Json& camaras = miembro(filas::Grabadora(f).sincronia(), "camaras");
    if (!camaras.is_array()) continue;
    for (const Json& c : camaras)
      if (c.is_string()) r.insert(c.get<std::string>());
  }
  return r;
}

// For each placed clip of a recording made for its take, joins the segments that start while the
// clip runs. Segment times and pos are both seconds of the recording, so they compare directly.
Json texto_de_tomas_con_microfono(const std::filesystem::path& carpeta_datos,
                                  const std::map<std::string, double>& duraciones) {
  Json out = Json::object();
  const Json fichas = leer_velandra(carpeta_datos);
  for (const auto& [ruta, f] : fichas.items()) {
    if (!microfono_propio(f)) continue;
    const filas::Grabadora g(f);
    const Json& s = g.sincronia();
    const Json& segmentos = miembro(f, "segmentos");
    for (const auto& [clip, e] : g.por_clip().items()) {
      const std::string t = toma_de(clip);
      const Json& pos_s = filas::Medida(e).posicion_guardada();
      if (!nombra(miembro(s, "camaras"), t) || !pos_s.is_number()) continue;
      const double pos = pos_s.get<double>();
      const auto d = duraciones.find(t);
      const double fin = pos + (d == duraciones.end() ? 0.0 : d->second);
      std::string texto;
      bool primero = true;
      if (segmentos.is_array()) {
        for (const Json& sg : segmentos) {
          if (!sg.is_array() || sg.size() != 2 || !sg[0].is_number() || !sg[1].is_string())
            throw std::invalid_argument("segmento mal formado en " + ruta);
          const double a = sg[0].get<double>();
          // Half-open and judged by the segment's start only: with pos = 30 and a 10 s clip, a
          // segment starting at 30 enters, one at 39.9 enters whole and one at 40 does not.
          // Without a known duration fin equals pos and nothing enters.
          if (!(pos <= a && a < fin)) continue;
          if (!primero) texto += ' ';
          texto += sg[1].get_ref<const std::string&>();
          primero = false;
        }
      }
      texto = recortar(texto);
      const std::size_t largo_previo = out.contains(t) ? puntos_de_codigo(out[t].get_ref<const std::string&>()) : 0;
      // Several recordings or clips can share a stem. The longest text wins and a tie goes to the
      // later one; even an empty text leaves an entry for the take.
      if (puntos_de_codigo(texto) >= largo_previo) out[t] = texto;
    }
  }
  return out;
}

// An absent claridad gives an empty list, but a present one is checked strictly: a single bad
// entry throws and no partial list comes back.
Json _claridad(const Json& t) {
  Json r = Json::array();
  const Json& c = miembro(t, "claridad");
  if (!verdadero(c)) return r;
  if (!c.is_array()) throw std::invalid_argument("claridad no es una lista");
  for (const Json& x : c) {
    if (!x.is_array() || x.size() != 3) throw std::invalid_argument("claridad: se esperaba un trío");
    Json trio = Json::array();
    for (const Json& v : x) {
      if (!v.is_number() && !v.is_boolean()) throw std::invalid_argument("claridad: valor no numérico");
      trio.push_back(herramientas::redondear(v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>(), 3));
    }
    r.push_back(std::move(trio));
  }
  return r;
}

}  // namespace velandra
