// Chains of one camera's files: the day's voice evidence (camera transcripts and the phrases of
// placed voice recorders), the verdict on one window, the joining rule for two consecutive files
// and the walk from a chosen video backwards and forwards while its neighbours continue it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dicho/dicho.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/segmentos.h"
#include "firolento/firolento.h"
#include "firolento/interno.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"
#include "proyecto/archivos.h"

namespace firolento {

using herramientas::miembro;

namespace {

// A phrase: a text that is not blank once trimmed. Anything but text or nothing raises.
bool es_frase(const Json& texto, const char* donde) {
  // Null means no phrase, so the caller skips it. A value of another type throws instead of
  // passing for silence.
  if (texto.is_null()) return false;
  if (!texto.is_string()) throw dicho::ErrorForma(std::string(donde) + ": un texto que no es texto");
  return !idiomas::recortar(texto.get_ref<const std::string&>()).empty();
}

// `v` as an object, or an empty one when absent; any other value raises.
const Json& objeto_o_vacio(const Json& v, const char* donde) {
  // Static, so the returned reference stays valid after the call.
  static const Json vacio = Json::object();
  if (v.is_null()) return vacio;
  if (!v.is_object()) throw dicho::ErrorForma(std::string(donde) + " no es un objeto");
  return v;
}

// `v` as a list, or an empty one when absent; any other value raises.
const Json& lista_o_vacia(const Json& v, const char* donde) {
  static const Json vacia = Json::array();
  if (v.is_null()) return vacia;
  if (!v.is_array()) throw dicho::ErrorForma(std::string(donde) + " no es una lista");
  return v;
}

// Maps each file's path to its phrase starts, kept in seconds from the start of that file; `_voz`
// adds the file's clock time later. Transcripts of files absent from `fa` are skipped before their
// shape is checked.
Json frases_de_camaras(const fs::path& d, const Json& fa) {
  Json cam = Json::object();
  const Json tr = dicho::leer(d / "transcripts.json").first;
  if (!tr.is_object()) return cam;
  for (const auto& [ruta, transcript] : tr.items()) {
    if (!fa.is_object() || !fa.contains(ruta)) continue;
    const Json& segs = lista_o_vacia(miembro(objeto_o_vacio(transcript, "transcripción"), "segments"), "segments");
    Json inicios = Json::array();
    for (const Json& s : segs) {
      if (!s.is_object()) throw dicho::ErrorForma("segmento que no es un objeto");
      // Blank segments are dropped before the start is checked, so only a segment with words must
      // have one.
      if (!es_frase(miembro(s, "text"), "segmento")) continue;
      const filas::segmentos::Segmento seg(s);
      if (!seg.tiene_inicio()) throw dicho::ErrorForma("segmento sin start");
      inicios.push_back(dicho::numero(seg.inicio_guardado()));
    }
    // A file without phrases gets no entry, so `_voz` reads it as unknown rather than silent.
    if (!inicios.empty()) cam[ruta] = std::move(inicios);
  }
  return cam;
}

// Adds the recorders' phrases to `mic` as clock times and their recorded spans to `cubre` as
// [start, end] pairs. An unreadable version leaves both lists as they came.
void frases_de_grabadoras(const fs::path& d, Json& mic, Json& cubre) {
  const Json v = dicho::leer(d / proyecto::ARCHIVO_VELANDRA).first;
  if (!v.is_object() || !dicho::version_leible(miembro(v, "version"))) return;
  std::vector<double> inicios;
  for (const auto& [ruta, ficha] : objeto_o_vacio(filas::archivos(v), filas::kArchivos).items()) {
    if (!ficha.is_object()) throw dicho::ErrorForma("ficha que no es un objeto: " + ruta);
    const filas::Grabadora g(ficha);
    const Json& sinc = objeto_o_vacio(g.sincronia_guardada(), filas::kSincronia);
    const Json& anc = objeto_o_vacio(g.anclaje_guardado(), filas::kAnclaje);
    // The synchronised epoch wins over the anchored one, yet the state tested below is the
    // anchor's in either case.
    const Json& epoch = !filas::Medida(sinc).epoca_guardada().is_null() ? filas::Medida(sinc).epoca_guardada()
                                                                        : filas::Medida(anc).epoca_guardada();
    if (g.clase() != "voz" || g.es_duplicado() || filas::Medida(anc).estado() != "anclado" || epoch.is_null())
      continue;
    const double t0 = dicho::numero(epoch);
    for (const Json& it : lista_o_vacia(miembro(ficha, "segmentos"), "segmentos")) {
      if (!it.is_array() || it.size() != 2) throw dicho::ErrorForma("segmento de grabadora que no es un par: " + ruta);
      // Phrase offsets count from the recorder's start: epoch 990 and offset 12.5 give 1002.5.
      if (es_frase(it[1], "segmento de grabadora")) inicios.push_back(t0 + dicho::numero(it[0]));
    }
    const Json& dur = g.duracion_guardada();
    const double largo = dur.is_null() ? 0.0 : dicho::numero(dur);
    // Without a positive length the recorder proves no silence, though its phrases still count.
    if (largo > 0) cubre.push_back(Json::array({t0, t0 + largo}));
  }
  // `_voz` searches `mic` by bisection, so the phrases of all recorders must end up in one
  // ascending list.
  std::sort(inicios.begin(), inicios.end());
  for (double x : inicios) mic.push_back(x);
}

bool dentro(double x, double ini, double fin) { return ini <= x && x <= fin; }

}  // namespace

Json voz_del_dia(const fs::path& d, const Json& fa) {
  Json voz = {{"cam", frases_de_camaras(d, fa)}, {"mic", Json::array()}, {"cubre", Json::array()}};
  frases_de_grabadoras(d, voz["mic"], voz["cubre"]);
  return voz;
}

// Three answers for the window [ini, fin] in clock time: true when a phrase starts inside it,
// false when a recorder covered it and none does, nullopt when nothing tells. `t0` is the clock
// start of `vf`.
std::optional<bool> _voz(const Json& voz, const std::string& vf, double t0, double ini, double fin) {
  const Json& cam = miembro(voz, "cam");
  if (cam.is_object()) {
    const auto it = cam.find(vf);
    if (it != cam.end())
      for (const Json& x : *it)
        if (dentro(t0 + x.get<double>(), ini, fin)) return true;
  }
  const Json& mic = miembro(voz, "mic");
  if (mic.is_array()) {
    // The first phrase at or after `ini` decides: if it lies past `fin`, so do the rest.
    const auto p = std::lower_bound(mic.begin(), mic.end(), ini,
                                    [](const Json& x, double v) { return x.get<double>() < v; });
    if (p != mic.end() && p->get<double>() <= fin) return true;
  }
  // One span must hold the whole window; two that only cover it together prove nothing. This comes
  // after both phrase searches, since coverage means silence only once no phrase was found.
  const Json& cubre = miembro(voz, "cubre");
  if (cubre.is_array())
    for (const Json& c : cubre)
      if (c[0].get<double>() <= ini && fin <= c[1].get<double>()) return false;
  return std::nullopt;
}

// Decides whether `b` continues `a`, which comes first in time. `nuevo` is whichever of the two
// the walk would add, and only that one is checked against `negados`.
std::optional<Json> une(const Evidencia& e, const std::string& a, const std::string& b, const std::string& nuevo) {
  const double la = largo(e.fa, a), lb = largo(e.fa, b);
  const auto ta = inicio(e.fa, a), tb = inicio(e.fa, b);
  if (e.negados.count(nuevo) || la == 0 || lb == 0 || !ta || !tb) return std::nullopt;
  const double fin_a = *ta + la;
  // Negative when the files overlap: `a` from 1000 lasting 100 and `b` from 1099.5 give -0.5.
  const double hueco = *tb - fin_a;
  if (hueco < -TOL_ATRAS_S || hueco > HUECO_MAX_S) return std::nullopt;
  // Looks at the end of `a` and the beginning of `b`, each window clamped to its file, so a file
  // shorter than the window is judged whole.
  const auto va = _voz(e.voz, a, *ta, std::max(*ta, fin_a - VENTANA_VOZ_S), fin_a);
  const auto vb = _voz(e.voz, b, *tb, *tb, std::min(*tb + lb, *tb + VENTANA_VOZ_S));
  std::string regla;
  // An empty optional equals neither true nor false. Voice on both sides joins across any gap
  // allowed above; a gap of at most HUECO_PEGADO_S also joins when a side is unknown, but not when
  // one is known to be silent.
  if (va == true && vb == true) regla = "voz";
  else if (hueco <= HUECO_PEGADO_S && va != false && vb != false) regla = "pegado";
  else return std::nullopt;
  // Rounded for the record only; the limits were tested on the exact gap.
  return Json{{"regla", regla}, {"hueco_s", herramientas::redondear(hueco, 2)}};
}

// Returns the chain in time order, with the chosen video between the files before and after it.
Json vecinos(const std::string& video_file, const Json& fa, const Json& voz, const std::set<std::string>& negados) {
  const Json elegido = {{filas::kVideo, video_file}, {"por", "usuario"}};
  const filas::Metraje fila = filas::de_tabla(fa, video_file);
  if (!fila.es_video()) throw Invalido(video_file);
  // Without a start time it has no place in the order, so it stands alone.
  if (!inicio(fa, video_file)) return Json::array({elegido});
  const Json& camara = fila.camara_guardada();
  std::vector<std::pair<double, std::string>> orden;
  for (const auto& [ruta, f] : fa.items()) {
    const filas::Metraje m(f);
    if (!m.es_video() || m.camara_guardada() != camara) continue;
    if (const auto t = inicio(fa, ruta)) orden.emplace_back(*t, ruta);
  }
  // Equal starts fall back to path order, which keeps the result repeatable.
  std::sort(orden.begin(), orden.end());
  // The chosen video passed these same filters, so it is in `orden` and the search needs no bound.
  std::size_t i = 0;
  while (orden[i].second != video_file) ++i;

  const Evidencia e{fa, voz, negados};
  Json antes = Json::array(), despues = Json::array();
  // Each file is tested against its neighbour in the chain, not against the chosen video. The
  // first failure ends the walk, so a denied file also cuts off those beyond it.
  for (std::size_t j = i; j > 0; --j) {
    const std::string& a = orden[j - 1].second;
    const auto u = une(e, a, orden[j].second, a);
    if (!u) break;
    // Going backwards, each new file is earlier than the last, so inserting at the front keeps
    // time order.
    antes.insert(antes.begin(), Json{{filas::kVideo, a}, {"por", "continua"}, {"regla", (*u)["regla"]},
                                     {"hueco_s", (*u)["hueco_s"]}, {"antes", true}});
  }
  for (std::size_t j = i; j + 1 < orden.size(); ++j) {
    const std::string& b = orden[j + 1].second;
    const auto u = une(e, orden[j].second, b, b);
    if (!u) break;
    despues.push_back(Json{{filas::kVideo, b}, {"por", "continua"}, {"regla", (*u)["regla"]}, {"hueco_s", (*u)["hueco_s"]}});
  }
  Json r = std::move(antes);
  r.push_back(elegido);
  for (Json& p : despues) r.push_back(std::move(p));
  return r;
}

}  // namespace firolento
