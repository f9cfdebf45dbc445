/*
 * Prepares the transcripts that speeches are judged by. `preparar` first lays the recorders' words
 * over the camera transcripts, then joins the files of each chain into one transcript on the first
 * file's clock, so chains already contain the recorder's words. Each step depends on its own
 * switch. The results for chains go into four process-wide maps, emptied at the start of every
 * call, so values from an earlier call do not survive the next.
 */
#include "pelbrano/pelbrano.h"

#include <algorithm>
#include <tuple>

#include <unicode/unistr.h>

#include "config/interruptores.h"
#include "dicho/dicho.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"
#include "nodurel/nodurel.h"
#include "proyecto/archivos.h"

namespace pelbrano {

namespace {

using herramientas::miembro;

// The array is allocated once and never freed, so references to a map hold for the whole process.
// A map that was overwritten with something else becomes an empty object again.
Json& mapa(int i) {
  static Json* m = new Json[4]{Json::object(), Json::object(), Json::object(), Json::object()};
  if (!m[i].is_object()) m[i] = Json::object();
  return m[i];
}

double num0(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

std::string texto_de(const Json& seg) {
  const Json& t = miembro(seg, "text");
  return t.is_string() ? t.get<std::string>() : std::string();
}

const Json& segmentos(const Json& tr) {
  static const Json vacio = Json::array();
  const Json& s = miembro(tr, "segments");
  return s.is_array() ? s : vacio;
}

long long palabras(const std::string& t) { return static_cast<long long>(idiomas::palabras(t).size()); }

// The files the user answered "not a speech" (exactly false) in speech_overrides.json.
std::set<std::string> negados(const fs::path& d) {
  std::set<std::string> r;
  // A file that cannot be read negates nothing; the error goes no further.
  try {
    const Json o = herramientas::leer_json(d / "speech_overrides.json");
    const Json& f = miembro(o, "files");
    if (!f.is_object()) return r;
    for (const auto& [k, v] : f.items())
      if (v.is_boolean() && !v.get<bool>()) r.insert(k);
  } catch (const std::exception&) {
  }
  return r;
}

// Times are on the cameras' clock, with the recorder's epoch already added, not counted from the
// start of the recording.
struct Frase {
  double ini, fin;
  std::string texto;
  Json idioma;
};

}  // namespace

Json& TEXTO() { return mapa(0); }
Json& VOZ() { return mapa(1); }
Json& TR() { return mapa(2); }
Json& GRUPO() { return mapa(3); }

// Walks the videos by start time, ties by path, and asks `vecinos` for the chain from each one not
// yet taken. A file inside an earlier chain therefore never opens a shorter chain of its own.
// Videos without a start time cannot open one.
std::vector<std::vector<std::string>> _cadenas(const Vecinos& v, const fs::path& d, const Json& fa) {
  std::vector<std::vector<std::string>> r;
  if (!v.vecinos || !fa.is_object()) return r;
  const std::set<std::string> neg = negados(d);
  const Json voz = v.voz_del_dia ? v.voz_del_dia(d, fa) : Json();
  std::vector<std::pair<double, std::string>> inicios;
  for (const auto& [ruta, fila] : fa.items()) {
    const filas::Metraje m(fila);
    if (m.tipo() != filas::kTipoVideo) continue;
    if (const auto t = m.inicio()) inicios.emplace_back(*t, ruta);
  }
  std::sort(inicios.begin(), inicios.end());
  std::set<std::string> tomados;
  for (const auto& [t, ruta] : inicios) {
    if (tomados.count(ruta)) continue;
    std::vector<std::string> cadena;
    const Json piezas = v.vecinos(ruta, fa, voz, neg);
    if (piezas.is_array())
      for (const Json& p : piezas) cadena.push_back(filas::Tramo(p).video());
    tomados.insert(cadena.begin(), cadena.end());
    if (cadena.size() > 1) r.push_back(std::move(cadena));
  }
  return r;
}

Json _mic_por_archivo(const fs::path& d, const Json& fa, const Json& transcripts) {
  Json r = Json::object();
  const auto [contenido, ok] = dicho::leer(d / proyecto::ARCHIVO_VELANDRA);
  Json archivos = Json::object();
  if (ok && contenido.is_object() && dicho::version_leible(miembro(contenido, "version"))) {
    const Json& a = filas::archivos(contenido);
    if (a.is_object()) archivos = a;
  }
  std::vector<Frase> frases;
  for (const auto& [ruta, rec] : archivos.items()) {
    const filas::Grabadora g(rec);
    const Json& e = g.epoca_guardada();
    // Without a numeric anchor epoch the phrases have no place on the camera clock, and a
    // duplicate would count the same words twice.
    if (g.clase() != "voz" || g.es_duplicado() || g.estado_anclaje() != "anclado" || !e.is_number()) continue;
    const double epoch = e.get<double>();
    const Json& sg = miembro(rec, "segmentos");
    const Json& cl = miembro(rec, "claridad");
    const Json segs = sg.is_array() ? sg : Json::array();
    const Json clar = cl.is_array() ? cl : Json::array();
    std::vector<std::pair<double, std::string>> lista;
    for (const Json& it : segs) {
      const Json& tx = it.size() > 1 ? it[1] : Json();
      lista.emplace_back(dicho::numero(it[0]), tx.is_string() ? idiomas::recortar(tx.get<std::string>()) : std::string());
    }
    for (std::size_t j = 0; j < lista.size(); ++j) {
      const auto& [ini, texto] = lista[j];
      double fin;
      // The end comes from the clarity item of the same index, else from the next segment's start,
      // else from the text's length at ten characters a second plus 2 s: twelve characters give
      // 3.2 s.
      if (j < clar.size()) fin = dicho::numero(clar[j][1]);
      else if (j + 1 < lista.size()) fin = lista[j + 1].first;
      else fin = (ini + static_cast<double>(icu::UnicodeString::fromUTF8(texto).countChar32()) / 10.0) + 2.0;
      // Blank segments are dropped only here, because they keep the clarity indices aligned and
      // can still end the phrase before them: a blank at 130 closes one begun at 104.
      if (texto.empty()) continue;
      frases.push_back({epoch + ini, epoch + fin, texto, miembro(rec, "idioma")});
    }
  }
  if (!fa.is_object()) return r;
  for (const auto& [ruta, fila] : fa.items()) {
    const filas::Metraje m(fila);
    const std::optional<double> t0j = m.inicio();
    const double dur = m.duracion().value_or(0.0);
    if (m.tipo() != filas::kTipoVideo || !t0j || dur == 0.0) continue;
    const double t0 = *t0j;
    // A phrase belongs to the file in which it starts. The range excludes its end, so one starting
    // exactly where two files meet goes to the later file only.
    std::vector<const Frase*> suyas;
    for (const Frase& f : frases)
      if (f.ini >= t0 && f.ini < t0 + dur) suyas.push_back(&f);
    long long cam = 0, mic = 0;
    for (const Json& seg : segmentos(miembro(transcripts, ruta))) cam += palabras(texto_de(seg));
    for (const Frase* f : suyas) mic += palabras(f->texto);
    // A tie keeps the camera's transcript. Passing this test also means at least one phrase
    // exists, which `suyas.front()` below relies on.
    if (mic <= cam) continue;
    Json segs = Json::array();
    // Phrases keep the order of the recorders, not of time. An end past the file is cut to its
    // duration.
    for (const Frase* f : suyas)
      segs.push_back(Json{{filas::kDesde, herramientas::redondear(f->ini - t0, 3)},
                          {filas::kHasta, herramientas::redondear(std::min(f->fin, t0 + dur) - t0, 3)},
                          {"text", " " + f->texto}});
    r[ruta] = Json{{"segments", segs}, {"language", suyas.front()->idioma}, {"voz_del_microfono", true}};
  }
  return r;
}

// Returns either the caller's transcripts or the static mix, so the reference must not outlive the
// former or be kept across calls.
const Json& preparar(const Vecinos& vecinos, const fs::path& d, const Json& fa, const Json& transcripts) {
  for (int i = 0; i < 4; ++i) mapa(i).clear();
  const bool con_mic = config::voz_del_microfono();
  static Json* mezcla = new Json(Json::object());
  if (con_mic) {
    Json m = transcripts.is_object() ? transcripts : Json::object();
    const Json mic = _mic_por_archivo(d, fa, transcripts);
    // The recorder's record replaces the camera's whole entry for that path; nothing is merged
    // inside it.
    for (const auto& [k, v] : mic.items()) m[k] = v;
    *mezcla = std::move(m);
  }
  const Json& tr = con_mic ? *mezcla : transcripts;
  if (config::pelbrano()) {
    for (const auto& cadena : _cadenas(vecinos, d, fa)) {
      const double t0 = filas::de_tabla(fa, cadena.front()).inicio().value_or(0.0);
      Json segs = Json::array();
      Json idioma;
      for (const std::string& vf : cadena) {
        const Json& t = miembro(tr, vf);
        const double rst = filas::de_tabla(fa, vf).inicio().value_or(0.0);
        for (const Json& seg : segmentos(t)) {
          Json s = seg;
          const filas::Tramo leido(seg);
          const filas::TramoEditable puesto(s);
          // Shifts each time by the file's distance from the chain's start: an end at 40 in a file
          // begun at 1300, in a chain begun at 1000, becomes 340. A missing time counts as 0.
          // Reading from `seg` and writing to the copy `s` leaves the source untouched.
          puesto.fijar_desde_guardado((num0(leido.desde_guardado()) + rst) - t0);
          puesto.fijar_hasta_guardado((num0(leido.hasta_guardado()) + rst) - t0);
          segs.push_back(std::move(s));
        }
        const Json& l = miembro(t, "language");
        // The first file with a non-empty language sets it for the chain.
        if (idioma.is_null() && l.is_string() && !l.get<std::string>().empty()) idioma = l;
      }
      Json cad = Json{{"segments", segs}, {"language", idioma}};
      std::string texto;
      for (std::size_t i = 0; i < segs.size(); ++i) texto += (i ? " " : "") + texto_de(segs[i]);
      const double voz = nodurel::voice_seconds_in_range(cad);
      // Each file of the chain gets the same values, so a lookup by any of them finds the whole
      // take.
      for (const std::string& vf : cadena) {
        TEXTO()[vf] = texto;
        VOZ()[vf] = voz;
        TR()[vf] = cad;
        GRUPO()[vf] = cadena.front();
      }
    }
  }
  return tr;
}

}  // namespace pelbrano
