// The plan rows: the chronological key, the shot-duration control, the per-file cap and the
// covering of invisible cuts with another camera.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <unordered_map>

#include "trimming/trimming.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/rejilla.h"
#include "tramonte/armado_comun.h"
#include "tramonte/ensamblado.h"

namespace tramonte {

using namespace armado;

namespace {

// Every run of decimal digits (any script) of `s`, by value; saturates on overflow.
std::vector<std::uint64_t> cifras(const std::string& s) {
  std::vector<std::uint64_t> r;
  bool dentro = false;
  std::uint64_t v = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    const int32_t d = c >= 0 && u_isdigit(c) ? u_charDigitValue(c) : -1;
    if (d >= 0) {
      constexpr std::uint64_t tope = std::numeric_limits<std::uint64_t>::max();
      v = v > (tope - static_cast<std::uint64_t>(d)) / 10 ? tope : v * 10 + static_cast<std::uint64_t>(d);
      dentro = true;
    } else if (dentro) {
      r.push_back(v);
      v = 0;
      dentro = false;
    }
  }
  if (dentro) r.push_back(v);
  return r;
}

const Json& fila_de(const Json& footage_analysis, const std::string& video) {
  static const Json vacia = Json::object();
  if (!footage_analysis.is_object()) return vacia;
  auto it = footage_analysis.find(video);
  return it == footage_analysis.end() || !it->is_object() ? vacia : *it;
}

// The footage rows by path, for passes that look many rows up (the analysis map searches in order).
class Indice {
 public:
  explicit Indice(const Json& fa) {
    if (fa.is_object())
      for (const auto& [k, v] : fa.items())
        if (v.is_object()) filas_.emplace(k, &v);
  }
  const Json& operator()(const std::string& video) const {
    static const Json vacia = Json::object();
    auto it = filas_.find(video);
    return it == filas_.end() ? vacia : *it->second;
  }

 private:
  std::unordered_map<std::string, const Json*> filas_;
};

ClaveTimeline clave(const Json& clip, const Json& fila, std::optional<double> seg_start);

Json descarte(const Json& c, const Json& sg, const char* motivo, const Json& ini, const Json& fin, const Json* puntaje) {
  Json d = Json::object();
  const filas::TramoEditable t(d);
  t.fijar_video_guardado(filas::Tramo(c).video_guardado());
  t.fijar_indice_escena(filas::Tramo(c).indice_escena_guardado_o_cero());
  t.fijar_seccion(filas::Tramo(c).tipo_escena_guardado_o_vacio());
  t.fijar_motivo(motivo);
  t.fijar_extremos(ini, fin);
  d["score"] = c.contains("score") ? c["score"] : Json(0);
  if (puntaje) d["puntaje"] = *puntaje;
  const Json& ventana = filas::Tramo(sg).ventana_r_guardada();
  if (herramientas::verdadero(ventana)) t.fijar_ventana_r(ventana);
  t.fijar_duracion(r3((fin.is_number() ? fin.get<double>() : 0.0) - (ini.is_number() ? ini.get<double>() : 0.0)));
  return d;
}

}  // namespace

std::uint64_t _clip_seq_num(const std::string& path) {
  const std::vector<std::uint64_t> v = cifras(std::filesystem::path(path).stem().string());
  return v.empty() ? 0 : v.back();
}

ClaveTimeline _timeline_sort_key(const Json& clip, const Json& footage_analysis, std::optional<double> seg_start) {
  return clave(clip, fila_de(footage_analysis, filas::Tramo(clip).video()), seg_start);
}

namespace {

ClaveTimeline clave(const Json& clip, const Json& fila, std::optional<double> seg_start) {
  const std::string video = filas::Tramo(clip).video();
  ClaveTimeline k;
  const filas::Metraje m(fila);
  k.dia = m.sesion().value_or(0);
  const std::optional<double> inicio = m.inicio();
  const std::string fuente = m.fuente_hora_texto().value_or("mtime");
  const bool confiable = inicio && fuente != "mtime" && m.metodo_sync() != "sequence_fallback";
  if (confiable) {
    k.forma = 0;
    k.hora = *inicio + (seg_start ? *seg_start : filas::Tramo(clip).entrada().value_or(0.0));
    return k;
  }
  k.forma = 1;
  k.secuencia = _clip_seq_num(video);
  const std::string cam = filas::Metraje(fila).camara();
  const std::vector<std::uint64_t> c = cifras(cam);
  k.camara = c.empty() ? 0 : c.front();
  k.in_point = filas::Tramo(clip).entrada().value_or(0.0);
  return k;
}

}  // namespace

void ordenar_filas(std::vector<Fila>& filas, const Json& footage_analysis) {
  const Indice indice(footage_analysis);
  std::vector<std::pair<ClaveTimeline, std::size_t>> claves;
  claves.reserve(filas.size());
  for (std::size_t i = 0; i < filas.size(); ++i) {
    const Json& s = filas::Tramo(filas[i].second).desde_guardado();
    claves.emplace_back(clave(filas[i].first, indice(filas::Tramo(filas[i].first).video()),
                              s.is_number() ? std::optional<double>(s.get<double>()) : std::nullopt),
                        i);
  }
  std::stable_sort(claves.begin(), claves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Fila> r;
  r.reserve(filas.size());
  for (const auto& [k, i] : claves) r.push_back(std::move(filas[i]));
  filas = std::move(r);
}

std::pair<double, double> _en_cuadros(double inicio, double fin, double largo, double fps) {
  return filas::en_cuadros(inicio, fin, largo, fps);
}

bool _exento_de_controles(const Json& c, const Json& sg) {
  if (si(c, "is_speech")) return true;
  const Json& r = filas::Tramo(sg).motivo_guardado();
  const std::string t = r.is_string() ? r.get<std::string>() : (r.is_null() ? std::string() : herramientas::volcar(r));
  if (t.rfind("full_speech", 0) == 0) return true;
  return si(sg, "rescatado_usuario") || si(c, "rescatado_usuario");
}

std::pair<std::vector<Fila>, Json> _duracion_elegida(std::vector<Fila> filas, std::optional<double> minimo,
                                                     std::optional<double> tope, const Json& footage_analysis,
                                                     const Medidas& m) {
  Json discards = Json::array();
  if (tope && *tope == 0) tope.reset();
  if (minimo && *minimo == 0) minimo.reset();
  if (!tope && !minimo) return {std::move(filas), discards};
  const double cap = tope.value_or(0.0), piso = minimo.value_or(0.0);
  const Indice indice(footage_analysis);
  std::vector<Fila> kept;
  for (auto& [c, sg] : filas) {
    if (_exento_de_controles(c, sg) || si(c, "is_photo")) {
      kept.emplace_back(std::move(c), std::move(sg));
      continue;
    }
    const std::string video = filas::Tramo(c).video();
    const double fps = filas::Metraje(indice(video)).fps().value_or(0.0);
    const double medio = fps > 0 ? 0.5 / fps : 0.0;
    double i = filas::Tramo(sg).desde().value_or(0.0), f = filas::Tramo(sg).hasta().value_or(0.0);
    Json seg = std::move(sg);
    if (tope && f - i > cap + medio + 0.001) {
      std::optional<double> ini;
      try {
        Json prof = m.perfil(video, i, f);
        if (!prof.is_object()) prof = Json::object();
        if (auto w = m.pick_window(Json{{filas::kDesde, i}, {filas::kHasta, f}}, prof, cap, true)) ini = w->first;
      } catch (const plataforma::Interrupcion&) {
        throw;
      } catch (const herramientas::SalidaPedida&) {
        throw;
      } catch (const std::exception&) {
      }
      const double desde = ini ? *ini : i + (f - i - cap) / 2;
      std::tie(i, f) = _en_cuadros(std::max(i, desde), f, cap, fps);
      filas::TramoEditable(seg).fijar_extremos(i, f);
    }
    if (minimo && f - i < piso - medio - 0.001) {
      discards.push_back(descarte(c, seg, "corto_tras_unir", Json(i), Json(f), nullptr));
      continue;
    }
    kept.emplace_back(std::move(c), std::move(seg));
  }
  return {std::move(kept), discards};
}

std::pair<std::vector<Fila>, Json> _limitar_fragmentos(std::vector<Fila> filas, std::optional<long long> n) {
  std::vector<Fila>& marcadas = filas;
  std::vector<char> cuenta(filas.size(), 0);
  for (std::size_t i = 0; i < filas.size(); ++i) {
    auto& [c, sg] = filas[i];
    if (_exento_de_controles(c, sg)) continue;
    const Json& propio = en(sg, "score");
    const Json puntaje = !propio.is_null() ? propio : (c.contains("score") ? c["score"] : Json(0));
    sg["puntaje"] = puntaje;
    cuenta[i] = 1;
  }
  if (!n || *n == 0) return {std::move(filas), Json::array()};
  std::vector<std::pair<std::string, std::vector<std::size_t>>> grupos;
  std::unordered_map<std::string, std::size_t> idx;
  for (std::size_t i = 0; i < marcadas.size(); ++i) {
    if (!cuenta[i]) continue;
    const std::string v = filas::Tramo(marcadas[i].first).video();
    auto [it, nuevo] = idx.emplace(v, grupos.size());
    if (nuevo) grupos.push_back({v, {}});
    grupos[it->second].second.push_back(i);
  }
  std::vector<char> sobra(marcadas.size(), 0);
  for (auto& [v, filas_g] : grupos) {
    std::stable_sort(filas_g.begin(), filas_g.end(), [&](std::size_t a, std::size_t b) {
      return num(marcadas[a].second, "puntaje") > num(marcadas[b].second, "puntaje");
    });
    for (std::size_t k = static_cast<std::size_t>(std::max(0LL, *n)); k < filas_g.size(); ++k) sobra[filas_g[k]] = 1;
  }
  std::vector<Fila> kept;
  Json discards = Json::array();
  for (std::size_t i = 0; i < marcadas.size(); ++i) {
    if (!sobra[i]) {
      kept.push_back(std::move(marcadas[i]));
      continue;
    }
    const auto& [c, sg] = marcadas[i];
    discards.push_back(descarte(c, sg, "limite_por_clip", filas::Tramo(sg).desde_guardado(), filas::Tramo(sg).hasta_guardado(), &sg["puntaje"]));
  }
  return {kept, discards};
}

std::pair<std::vector<Fila>, long long> _tapar_cortes_invisibles(std::vector<Fila> filas,
                                                                 const Json& footage_analysis, double max_desvio_s) {
  // Per row: its file, camera and day time, looked up once and moved with the row.
  struct Dato {
    std::string video, cam;
    double hora, ini, fin;
  };
  const Indice indice(footage_analysis);
  std::vector<Dato> datos;
  datos.reserve(filas.size());
  std::set<std::string> camaras;
  for (const auto& f : filas) {
    const std::string v = filas::Tramo(f.first).video();
    const Json& fila = indice(v);
    const filas::Metraje m(fila);
    std::string cam = m.camara();
    camaras.insert(cam);
    datos.push_back({v, std::move(cam), m.inicio().value_or(0.0) + filas::Tramo(f.second).desde().value_or(0.0), filas::Tramo(f.second).desde().value_or(0.0),
                     filas::Tramo(f.second).hasta().value_or(0.0)});
  }
  if (camaras.size() < 2) return {std::move(filas), 0};
  std::vector<std::size_t> orden(filas.size());
  for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = i;
  long long cuenta = 0;
  std::size_t i = 0;
  while (i + 1 < orden.size()) {
    const Dato& a = datos[orden[i]];
    const Dato& b = datos[orden[i + 1]];
    if (a.video != b.video || b.ini - a.fin >= trimming::VISIBLE_CUT_GAP) {
      ++i;
      continue;
    }
    const double corte = a.hora + (a.fin - a.ini);
    const std::size_t hasta = std::min(orden.size(), i + 14);
    std::optional<std::size_t> j;
    for (std::size_t k = i + 2; k < hasta; ++k)
      if (datos[orden[k]].cam != a.cam && std::abs(datos[orden[k]].hora - corte) <= max_desvio_s) {
        j = k;
        break;
      }
    if (!j) {
      ++i;
      continue;
    }
    const std::size_t mover = orden[*j];
    orden.erase(orden.begin() + static_cast<std::ptrdiff_t>(*j));
    orden.insert(orden.begin() + static_cast<std::ptrdiff_t>(i + 1), mover);
    ++cuenta;
    i += 2;
  }
  std::vector<Fila> r;
  r.reserve(filas.size());
  for (std::size_t k : orden) r.push_back(std::move(filas[k]));
  return {r, cuenta};
}

namespace {

// The longest a shot of `tipo` may last under the skill.
double largo_de_regla(const std::string& tipo, const Json& skill) {
  const Json& def = trimming::DEFAULT_SKILL();
  const Json& nt = en(skill, "narrative_types").is_array() ? skill["narrative_types"] : def["narrative_types"];
  for (const Json& t : nt)
    if (t == Json(tipo)) return num(skill, "narrative_max_duration", def["narrative_max_duration"].get<double>());
  return num(skill, "max_clip_duration", def["max_clip_duration"].get<double>());
}

using Tramos = std::vector<std::pair<double, double>>;

// [a, b] minus the spans of `tomados` (any order), the pieces in order.
Tramos restar(double a, double b, const Tramos& tomados) {
  Tramos r = {{a, b}};
  for (const auto& [x, y] : tomados) {
    Tramos n;
    for (const auto& [p, q] : r) {
      if (y <= p || x >= q) {
        n.emplace_back(p, q);
        continue;
      }
      if (x > p) n.emplace_back(p, x);
      if (y < q) n.emplace_back(y, q);
    }
    r = std::move(n);
  }
  return r;
}

double union_de(Tramos t) {
  std::sort(t.begin(), t.end());
  double total = 0, hasta = -std::numeric_limits<double>::infinity();
  for (const auto& [a, b] : t) {
    if (b <= hasta) continue;
    total += b - std::max(a, hasta);
    hasta = b;
  }
  return total;
}

double puntaje_de(const Fila& f) {
  const Json& p = en(f.second, "puntaje");
  if (p.is_number()) return p.get<double>();
  const Json& s = en(f.second, "score");
  if (s.is_number()) return s.get<double>();
  return num(f.first, "score");
}

}  // namespace

namespace {

// The step a grid kept from an earlier cut gives `sec`, when it was laid for shots of this length.
std::optional<double> paso_guardado(const Json& rejilla, const std::string& sec, double regla) {
  const Json& x = en(rejilla, sec.c_str());
  if (!x.is_array() || x.size() != 2 || !x[0].is_number() || !x[1].is_number()) return std::nullopt;
  if (std::fabs(x[1].get<double>() - regla) > 1e-9 || !(x[0].get<double>() >= regla)) return std::nullopt;
  return x[0].get<double>();
}

// What the rules read of a row besides its JSON.
struct Dato {
  double rst = 0, fps = 0;
  bool habla = false, libre = false;  // libre: no length or section rule applies
  bool fijo = false;                  // the user's own: never moved nor dropped
  bool piso = false;                  // a take's floor: kept whole, last to take its moment
};

std::vector<Dato> datos_de(const std::vector<Fila>& filas, const Json& footage_analysis) {
  const Indice indice(footage_analysis);
  std::vector<Dato> datos;
  datos.reserve(filas.size());
  for (const auto& [c, sg] : filas) {
    const Json& fila = indice(filas::Tramo(c).video());
    Dato d;
    d.rst = filas::Metraje(fila).inicio().value_or(0.0);
    d.fps = filas::Metraje(fila).fps().value_or(0.0);
    d.habla = _exento_de_controles(c, sg) && !si(sg, "rescatado_usuario") && !si(c, "rescatado_usuario");
    d.libre = _exento_de_controles(c, sg) || si(c, "is_photo") || si(sg, "entera");
    d.fijo = si(sg, "rescatado_usuario") || si(c, "rescatado_usuario") || herramientas::verdadero(en(sg, "discurso_usuario")) ||
             si(c, "is_photo");
    d.piso = si(sg, "piso");
    d.libre = d.libre || d.fijo || d.piso;
    datos.push_back(d);
  }
  return datos;
}

// The grid's step of each section: it spreads the section's material over its target (never closer
// than a visible cut apart); a step `rejilla` kept stays. Each step goes into `r.rejilla`.
std::map<std::string, double> pasos_de_rejilla(const std::vector<Fila>& filas, const std::vector<Dato>& datos,
                                               ReglasCorte& r, const Json& skill, const Json& targets,
                                               const std::map<std::string, double>& densidad, const Json& rejilla) {
  std::map<std::string, std::pair<Tramos, Tramos>> por_seccion;  // section -> (b-roll, speech) day spans
  for (std::size_t i = 0; i < filas.size(); ++i) {
    const double a = datos[i].rst + filas::Tramo(filas[i].second).desde().value_or(0.0), b = datos[i].rst + filas::Tramo(filas[i].second).hasta().value_or(0.0);
    auto& t = por_seccion[filas::Tramo(filas[i].first).tipo_escena().value_or("")];
    (datos[i].habla ? t.second : t.first).emplace_back(a, b);
  }
  std::map<std::string, double> paso;
  for (const auto& [sec, t] : por_seccion) {
    const double regla = largo_de_regla(sec, skill);
    const double objetivo = targets.is_object() && targets.contains(sec) && targets[sec].is_number() ? targets[sec].get<double>() : 30.0;
    const double falta = std::max(regla, objetivo - union_de(t.second));
    const auto d = densidad.find(sec);
    paso[sec] = std::max(regla + trimming::VISIBLE_CUT_GAP,
                         regla * union_de(t.first) / falta * (d == densidad.end() ? 1.0 : d->second));
    if (const auto guardado = paso_guardado(rejilla, sec, regla)) paso[sec] = *guardado;
    r.rejilla[sec] = Json::array({paso[sec], regla});
  }
  return paso;
}

// A shot longer than its rule becomes shots of the rule's length on the section's grid of the day
// clock. Each row keeps what its take gave in `_desde` / `_hasta`.
void partir_en_rejilla(std::vector<Fila>& filas, std::vector<Dato>& datos, ReglasCorte& r, const Json& skill,
                       std::map<std::string, double>& paso, double min_dur) {
  std::vector<Fila> partidas;
  std::vector<Dato> datos_p;
  for (std::size_t i = 0; i < filas.size(); ++i) {
    auto& [c, sg] = filas[i];
    const std::string sec = filas::Tramo(c).tipo_escena().value_or("");
    const double regla = largo_de_regla(sec, skill);
    const double a = filas::Tramo(sg).desde().value_or(0.0), b = filas::Tramo(sg).hasta().value_or(0.0);
    const double medio = datos[i].fps > 0 ? 0.5 / datos[i].fps : 0.0;
    sg["_desde"] = a;
    sg["_hasta"] = b;
    if (datos[i].libre || b - a <= regla + medio + 0.001) {
      partidas.emplace_back(std::move(c), std::move(sg));
      datos_p.push_back(datos[i]);
      continue;
    }
    for (const auto& [u, v] : filas::piezas_en_rejilla(a, b, datos[i].rst, datos[i].fps, paso[sec], regla, min_dur,
                                                        trimming::VISIBLE_CUT_GAP)) {
      Json pieza = sg;
      filas::TramoEditable(pieza).fijar_extremos(u, v);
      partidas.emplace_back(c, std::move(pieza));
      datos_p.push_back(datos[i]);
    }
    ++r.acortados;
  }
  filas = std::move(partidas);
  datos = std::move(datos_p);
}

// Whether [x, y] of `video` holds a phrase of its transcript only in part.
bool corta_frase(const Json& transcripts, const std::string& video, double x, double y) {
  const Json& frases = en(en(transcripts, video.c_str()), "segments");
  if (!frases.is_array()) return false;
  for (const Json& f : frases) {
    const double fa = filas::Tramo(f).desde().value_or(0.0), fb = filas::Tramo(f).hasta().value_or(0.0);
    if (std::min(y, fb) - std::max(x, fa) > 0.05 && (x > fa + 0.05 || y < fb - 0.05)) return true;
  }
  return false;
}

// A shot that would cut a phrase of its file's transcript moves (within what its take gave) to hold
// the phrase whole or to stay clear of it; one that cannot leaves.
void frases_enteras(std::vector<Fila>& filas, std::vector<Dato>& datos, ReglasCorte& r, const Json& transcripts) {
  std::vector<Fila> quedan;
  std::vector<Dato> datos_q;
  for (std::size_t i = 0; i < filas.size(); ++i) {
    auto& [c, sg] = filas[i];
    const Json& tr = en(transcripts, filas::Tramo(c).video().c_str());
    const Json& frases = en(tr, "segments");
    if (datos[i].libre || !frases.is_array() || frases.empty()) {
      quedan.emplace_back(std::move(c), std::move(sg));
      datos_q.push_back(datos[i]);
      continue;
    }
    const double u = filas::Tramo(sg).desde().value_or(0.0), v = filas::Tramo(sg).hasta().value_or(0.0), largo = v - u;
    const double lo = num(sg, "_desde", u), hi = num(sg, "_hasta", v);
    const std::string video = filas::Tramo(c).video();
    auto corta = [&](double x, double y) { return corta_frase(transcripts, video, x, y); };
    std::optional<double> mejor;
    if (!corta(u, v)) {
      mejor = u;
    } else {
      std::vector<double> inicios;
      for (const Json& f : frases) {
        const double fa = filas::Tramo(f).desde().value_or(0.0), fb = filas::Tramo(f).hasta().value_or(0.0);
        inicios.insert(inicios.end(), {fa - 0.3, fb + 0.3 - largo, fb + 0.05, fa - 0.05 - largo});
      }
      for (double x : inicios) {
        if (x < lo - 1e-6 || x + largo > hi + 1e-6 || corta(x, x + largo)) continue;
        if (!mejor || std::fabs(x - u) < std::fabs(*mejor - u)) mejor = x;
      }
    }
    if (!mejor) {
      r.descartes.push_back(descarte(c, sg, "corta_una_frase", filas::Tramo(sg).desde_guardado(), filas::Tramo(sg).hasta_guardado(), nullptr));
      continue;
    }
    if (*mejor != u) {
      const auto [x, y] = _en_cuadros(*mejor, hi, largo, datos[i].fps);
      filas::TramoEditable(sg).fijar_extremos(x, y);
    }
    quedan.emplace_back(std::move(c), std::move(sg));
    datos_q.push_back(datos[i]);
  }
  filas = std::move(quedan);
  datos = std::move(datos_q);
}

// The rows that match a span the replaced cut left over (the user's own and a take's floor never do).
std::vector<char> sobrantes_guardados(const std::vector<Fila>& filas, const std::vector<Dato>& datos,
                                      const Json& sobrantes_previos) {
  std::vector<char> sobrantes(filas.size(), 0);
  for (std::size_t i = 0; !sobrantes_previos.is_null() && i < filas.size(); ++i) {
    const Json& tramos = en(sobrantes_previos, texto(filas[i].first, filas::kVideo).c_str());
    if (!tramos.is_array() || datos[i].fijo || datos[i].piso) continue;
    const double a = num(filas[i].second, filas::kDesde), b = num(filas[i].second, filas::kHasta);
    for (const Json& t : tramos)
      if (t.is_array() && t.size() == 2 && t[0].is_number() && t[1].is_number() &&
          std::fabs(t[0].get<double>() - a) < 0.01 && std::fabs(t[1].get<double>() - b) < 0.01)
        sobrantes[i] = 1;
  }
  return sobrantes;
}

// The smallest piece of a shot's span that its account records when the shot gives it up (as the
// stretches of a scene the cut leaves uncovered).
constexpr double kPiezaMinima = 0.5;

// Row `f` (its day facts `d`) against the day spans already `tomados`: whole when none overlaps
// it; else cut to its longest free stretch on its own frames, kept inside it (at least `min_dur`;
// a shot no rule may cut, or one whose stretch would cut a phrase of its file, is not cut), the
// pieces it gives up recorded as the same moment; else out, its whole span recorded so. The day
// span it keeps; none when it leaves.
std::optional<std::pair<double, double>> ceder_momento(Fila& f, const Dato& d, const Tramos& tomados, ReglasCorte& r,
                                                       double min_dur, const Json& transcripts) {
  auto& [c, sg] = f;
  const double u = filas::Tramo(sg).desde().value_or(0.0), v = filas::Tramo(sg).hasta().value_or(0.0);
  const double a = d.rst + u, b = d.rst + v;
  Tramos libres = restar(a, b, tomados);
  std::pair<double, double> mejor{a, a};
  for (const auto& t : libres)
    if (t.second - t.first > mejor.second - mejor.first) mejor = t;
  if (mejor.first == a && mejor.second == b) return mejor;
  double x = mejor.first - d.rst, y = mejor.second - d.rst;
  if (d.fps > 0) {
    x = std::ceil(x * d.fps - 1e-6) / d.fps;
    y = std::floor(y * d.fps + 1e-6) / d.fps;
  }
  x = r3(x);
  y = r3(y);
  const double piso = d.libre ? std::min(min_dur, b - a) : min_dur;
  if (d.libre || y - x < piso - 0.001 || corta_frase(transcripts, filas::Tramo(c).video(), x, y)) {
    r.descartes.push_back(descarte(c, sg, "mismo_momento", filas::Tramo(sg).desde_guardado(), filas::Tramo(sg).hasta_guardado(), nullptr));
    ++r.repetidos;
    return std::nullopt;
  }
  for (const auto& [p, q] : restar(u, v, {{x, y}}))
    if (q - p >= kPiezaMinima) r.descartes.push_back(descarte(c, sg, "mismo_momento", Json(r3(p)), Json(r3(q)), nullptr));
  filas::TramoEditable(sg).fijar_extremos(x, y);
  return std::pair{d.rst + x, d.rst + y};
}

// One moment once: speech first (its angles may share it), then the shots by score. A shot whose
// moment is partly taken keeps its longest free stretch, or leaves.
void un_momento_una_vez(std::vector<Fila>& filas, const std::vector<Dato>& datos, std::vector<char>& fuera,
                        ReglasCorte& r, double min_dur, const Json& transcripts) {
  std::vector<std::size_t> turno(filas.size());
  for (std::size_t i = 0; i < turno.size(); ++i) turno[i] = i;
  std::stable_sort(turno.begin(), turno.end(), [&](std::size_t a, std::size_t b) {
    if (datos[a].fijo != datos[b].fijo) return datos[a].fijo;
    if (datos[a].piso != datos[b].piso) return datos[b].piso;
    if (datos[a].habla != datos[b].habla) return datos[a].habla;
    return puntaje_de(filas[a]) > puntaje_de(filas[b]);
  });
  Tramos tomados;
  for (std::size_t i : turno) {
    if (fuera[i]) continue;
    const Json& sg = filas[i].second;
    if (si(filas[i].first, "is_photo")) continue;  // a still takes no time of the day
    if (datos[i].habla || datos[i].fijo || datos[i].piso) {
      tomados.emplace_back(datos[i].rst + filas::Tramo(sg).desde().value_or(0.0), datos[i].rst + filas::Tramo(sg).hasta().value_or(0.0));
      continue;
    }
    if (const auto t = ceder_momento(filas[i], datos[i], tomados, r, min_dur, transcripts)) tomados.push_back(*t);
    else fuera[i] = 1;
  }
}

// What section `s` plays of the rows still in: speech by the day spans it covers, the rest by length.
// A take's floor comes on top of the section: it leaves no other shot out.
double largo_de_seccion(const std::vector<Fila>& filas, const std::vector<Dato>& datos, const std::vector<char>& fuera,
                        const std::string& s) {
  Tramos habla;
  double resto = 0;
  for (std::size_t i = 0; i < filas.size(); ++i) {
    if (fuera[i] || datos[i].piso || filas::Tramo(filas[i].first).tipo_escena().value_or("") != s) continue;
    const double a = filas::Tramo(filas[i].second).desde().value_or(0.0), b = filas::Tramo(filas[i].second).hasta().value_or(0.0);
    if (datos[i].habla) habla.emplace_back(datos[i].rst + a, datos[i].rst + b);
    else resto += b - a;
  }
  return resto + union_de(habla);
}

// Sections within their targets: the lowest-scored shots leave first, speeches last, as long as the
// section keeps four fifths of its target. Whether a shot left that had not left before.
bool secciones_en_objetivo(const std::vector<Fila>& filas, const std::vector<Dato>& datos, std::vector<char>& fuera,
                           std::vector<char>& sobrantes, ReglasCorte& r, const Json& targets) {
  bool nuevos = false;
  std::vector<std::string> secciones;
  for (std::size_t i = 0; i < filas.size(); ++i) {
    const std::string s = filas::Tramo(filas[i].first).tipo_escena().value_or("");
    if (!fuera[i] && std::find(secciones.begin(), secciones.end(), s) == secciones.end()) secciones.push_back(s);
  }
  for (const std::string& s : secciones) {
    const double objetivo = targets.is_object() && targets.contains(s) && targets[s].is_number() ? targets[s].get<double>() : 30.0;
    double total = largo_de_seccion(filas, datos, fuera, s);
    for (int vuelta = 0; vuelta < 2 && total > objetivo; ++vuelta) {
      std::vector<std::size_t> cand;
      for (std::size_t i = 0; i < filas.size(); ++i)
        if (!fuera[i] && !datos[i].fijo && !datos[i].piso && filas::Tramo(filas[i].first).tipo_escena().value_or("") == s && (vuelta == 0) == !datos[i].habla &&
            (vuelta == 1 || !datos[i].libre || si(filas[i].second, "entera")))
          cand.push_back(i);
      std::stable_sort(cand.begin(), cand.end(),
                       [&](std::size_t a, std::size_t b) { return puntaje_de(filas[a]) < puntaje_de(filas[b]); });
      for (std::size_t i : cand) {
        if (total <= objetivo) break;
        fuera[i] = 1;
        const double queda = largo_de_seccion(filas, datos, fuera, s);
        if (queda < 0.8 * objetivo) {
          fuera[i] = 0;
          continue;
        }
        total = queda;
        sobrantes[i] = 1;
        nuevos = true;
        const auto& [c, sg] = filas[i];
        r.descartes.push_back(descarte(c, sg, "sobra_en_seccion", filas::Tramo(sg).desde_guardado(), filas::Tramo(sg).hasta_guardado(), nullptr));
        ++r.sobrantes;
      }
    }
  }
  return nuevos;
}

// One moment once, then each section within its target. A shot that leaves its section frees the
// moments it held: the rounds start again from the same rows without the shots that left, until no
// more leave. The shots the replaced cut left over stay over; no other leaves for its section.
// Which rows are out.
std::vector<char> rondas(std::vector<Fila>& filas, const std::vector<Dato>& datos, ReglasCorte& r, const Json& targets,
                         double min_dur, const Json& transcripts, const Json& sobrantes_previos) {
  const std::vector<Fila> previas = filas;
  const std::size_t descartes_previos = r.descartes.size();
  std::vector<char> sobrantes = sobrantes_guardados(filas, datos, sobrantes_previos);
  const bool secciones_guardadas = !sobrantes_previos.is_null();
  std::vector<char> fuera;
  for (int ronda = 0;; ++ronda) {
    filas = previas;
    r.descartes.erase(r.descartes.begin() + static_cast<std::ptrdiff_t>(descartes_previos), r.descartes.end());
    r.repetidos = r.sobrantes = 0;
    fuera.assign(filas.size(), 0);
    for (std::size_t i = 0; i < filas.size(); ++i)
      if (sobrantes[i]) {
        fuera[i] = 1;
        auto& [c, sg] = filas[i];
        r.descartes.push_back(descarte(c, sg, "sobra_en_seccion", filas::Tramo(sg).desde_guardado(), filas::Tramo(sg).hasta_guardado(), nullptr));
        ++r.sobrantes;
      }
    un_momento_una_vez(filas, datos, fuera, r, min_dur, transcripts);
    const bool nuevos = !secciones_guardadas && secciones_en_objetivo(filas, datos, fuera, sobrantes, r, targets);
    // A round that removes nothing new is the last; each round removes at least one more shot.
    if (!nuevos || ronda >= 8) break;
  }
  return fuera;
}

// Two shots of one take closer than a visible cut would play as a jump: the later one starts a
// visible cut after the earlier, or leaves when what is left is too short or cuts a phrase.
void separar_del_plano(std::vector<Fila>& filas, const std::vector<Dato>& datos, std::vector<char>& fuera,
                       ReglasCorte& r, double min_dur, const Json& transcripts) {
  std::map<std::string, std::vector<std::size_t>> por_video;
  for (std::size_t i = 0; i < filas.size(); ++i)
    if (!fuera[i] && !si(filas[i].first, "is_photo")) por_video[filas::Tramo(filas[i].first).video()].push_back(i);
  for (auto& [video, idx] : por_video) {
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
      return filas::Tramo(filas[a].second).desde().value_or(0.0) < filas::Tramo(filas[b].second).desde().value_or(0.0);
    });
    std::optional<std::size_t> previa;
    for (std::size_t i : idx) {
      auto& [c, sg] = filas[i];
      if (previa) {
        const double fin_previa = filas::Tramo(filas[*previa].second).hasta().value_or(0.0);
        const double a = filas::Tramo(sg).desde().value_or(0.0), b = filas::Tramo(sg).hasta().value_or(0.0);
        if (a - fin_previa < trimming::VISIBLE_CUT_GAP - 1e-6 && !datos[i].libre && !datos[*previa].libre) {
          // A frame more, so that rounding to frames keeps the cut visible.
          const double desde = fin_previa + trimming::VISIBLE_CUT_GAP + (datos[i].fps > 0 ? 1.0 / datos[i].fps : 0.0);
          if (b - desde < min_dur - 0.001 || corta_frase(transcripts, video, desde, b)) {
            r.descartes.push_back(descarte(c, sg, "separado_del_plano", filas::Tramo(sg).desde_guardado(), filas::Tramo(sg).hasta_guardado(), nullptr));
            fuera[i] = 1;
            continue;
          }
          const auto [x, y] = _en_cuadros(desde, b, b - desde, datos[i].fps);
          filas::TramoEditable(sg).fijar_extremos(x, y);
        }
      }
      previa = i;
    }
  }
}

// One pass of the rules with the grid of each section made denser by `densidad` (1 or less); a
// section `rejilla` holds keeps that step.
ReglasCorte reglas_con_densidad(std::vector<Fila> filas, const Json& footage_analysis, const Json& transcripts,
                                const Json& skill, const Json& targets, double min_dur,
                                const std::map<std::string, double>& densidad, const Json& rejilla,
                                const Json& sobrantes_previos) {
  ReglasCorte r;
  std::vector<Dato> datos = datos_de(filas, footage_analysis);
  // Lengths: two cameras' shots of one stretch fall on the same moments of the day's grid.
  std::map<std::string, double> paso = pasos_de_rejilla(filas, datos, r, skill, targets, densidad, rejilla);
  partir_en_rejilla(filas, datos, r, skill, paso, min_dur);
  frases_enteras(filas, datos, r, transcripts);
  std::vector<char> fuera = rondas(filas, datos, r, targets, min_dur, transcripts, sobrantes_previos);
  separar_del_plano(filas, datos, fuera, r, min_dur, transcripts);

  for (std::size_t i = 0; i < filas.size(); ++i)
    if (!fuera[i]) {
      filas[i].second.erase("_desde");
      filas[i].second.erase("_hasta");
      r.filas.push_back(std::move(filas[i]));
    }
  for (Json& d : r.descartes) {
    d.erase("_desde");
    d.erase("_hasta");
  }
  ordenar_filas(r.filas, footage_analysis);
  return r;
}

}  // namespace

std::vector<Fila> _filas_por_escenas(std::vector<Fila> filas, const Json& footage_analysis, double min_dur) {
  const Indice indice(footage_analysis);
  std::vector<Fila> r;
  r.reserve(filas.size());
  for (auto& f : filas) {
    auto& [c, sg] = f;
    const Json& escenas = en(indice(filas::Tramo(c).video()), filas::kEscenas);
    if (_exento_de_controles(c, sg) || si(c, "is_photo") || si(sg, "entera") ||
        herramientas::verdadero(en(sg, "discurso_usuario")) || !escenas.is_array()) {
      r.push_back(std::move(f));
      continue;
    }
    const double a = filas::Tramo(sg).desde().value_or(0.0), b = filas::Tramo(sg).hasta().value_or(0.0);
    // Runs of one scene type over [a, b]: (type, start, end).
    std::vector<std::tuple<std::string, double, double>> tramos;
    for (const Json& e : escenas) {
      if (si(e, "is_photo")) continue;
      const double x = std::max(a, filas::Escena(e).inicio().value_or(0.0)), y = std::min(b, filas::Escena(e).fin().value_or(0.0));
      if (y - x <= 1e-6) continue;
      const std::string tipo = filas::Escena(e).tipo().value_or("");
      if (!tramos.empty() && std::get<0>(tramos.back()) == tipo && x - std::get<2>(tramos.back()) < 0.5) {
        std::get<2>(tramos.back()) = std::max(std::get<2>(tramos.back()), y);
        continue;
      }
      tramos.emplace_back(tipo, x, y);
    }
    // A stretch too short for a shot stays with the stretch before it (the first, with the next).
    for (std::size_t i = 0; i < tramos.size() && tramos.size() > 1;) {
      auto& [t, x, y] = tramos[i];
      if (y - x >= min_dur) {
        ++i;
        continue;
      }
      if (i > 0) std::get<2>(tramos[i - 1]) = y;
      else std::get<1>(tramos[1]) = x;
      tramos.erase(tramos.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (tramos.empty() || (tramos.size() == 1 && (std::get<0>(tramos[0]).empty() || std::get<0>(tramos[0]) == filas::Tramo(c).tipo_escena().value_or("")))) {
      r.push_back(std::move(f));
      continue;
    }
    std::get<1>(tramos.front()) = a;
    std::get<2>(tramos.back()) = b;
    for (std::size_t i = 0; i < tramos.size(); ++i) {
      const auto& [tipo, x, y] = tramos[i];
      Json clip = c;
      if (!tipo.empty()) filas::TramoEditable(clip).fijar_tipo_escena(tipo);
      Json pieza = sg;
      filas::TramoEditable(pieza).fijar_extremos(i == 0 ? filas::Tramo(sg).desde_guardado() : Json(r3(x)),
                                              i + 1 == tramos.size() ? filas::Tramo(sg).hasta_guardado() : Json(r3(y)));
      r.emplace_back(std::move(clip), std::move(pieza));
    }
  }
  return r;
}

ReglasCorte _reglas_del_corte(std::vector<Fila> filas, const Json& footage_analysis, const Json& transcripts,
                              const Json& skill, const Json& targets, double min_dur, const Json& rejilla,
                              const Json& sobrantes) {
  // The grid spreads a section's material over its target before shots that repeat a moment or
  // cut a phrase leave; a section left well short gets a denser grid, a few times at most.
  const Indice indice(footage_analysis);
  filas = _filas_por_escenas(std::move(filas), footage_analysis, min_dur);
  std::map<std::string, double> densidad;
  for (int vez = 0;; ++vez) {
    ReglasCorte r = reglas_con_densidad(filas, footage_analysis, transcripts, skill, targets, min_dur, densidad, rejilla, sobrantes);
    if (vez == 3) return r;
    std::map<std::string, std::pair<Tramos, double>> por_seccion;  // section -> (speech day spans, other seconds)
    for (const auto& [c, sg] : r.filas) {
      auto& [habla, resto] = por_seccion[filas::Tramo(c).tipo_escena().value_or("")];
      const double rst = filas::Metraje(indice(filas::Tramo(c).video())).inicio().value_or(0.0);
      const double a = filas::Tramo(sg).desde().value_or(0.0), b = filas::Tramo(sg).hasta().value_or(0.0);
      if (_exento_de_controles(c, sg)) habla.emplace_back(rst + a, rst + b);
      else resto += b - a;
    }
    bool otra = false;
    for (const auto& [sec, t] : por_seccion) {
      const double objetivo =
          targets.is_object() && targets.contains(sec) && targets[sec].is_number() ? targets[sec].get<double>() : 30.0;
      const double largo = t.second + union_de(t.first);
      if (objetivo <= 0 || largo >= 0.85 * objetivo || paso_guardado(rejilla, sec, largo_de_regla(sec, skill))) continue;
      double& d = densidad.emplace(sec, 1.0).first->second;
      d *= std::max(0.5, largo / objetivo);
      otra = true;
    }
    if (!otra) return r;
  }
}

ReglasCorte _momentos_tras_pines(std::vector<Fila> filas, const Json& footage_analysis, const Json& transcripts,
                                 double min_dur) {
  ReglasCorte r;
  const std::vector<Dato> datos = datos_de(filas, footage_analysis);
  auto del_usuario = [&](std::size_t i) {
    return si(filas[i].second, "rescatado_usuario") || si(filas[i].first, "rescatado_usuario");
  };
  auto dia = [&](std::size_t i) {
    const filas::Tramo t(filas[i].second);
    return std::pair{datos[i].rst + t.desde().value_or(0.0), datos[i].rst + t.hasta().value_or(0.0)};
  };
  std::vector<std::size_t> pines;
  for (std::size_t i = 0; i < filas.size(); ++i)
    if (del_usuario(i) && !si(filas[i].first, "is_photo")) pines.push_back(i);
  std::vector<char> fuera(filas.size(), 0);
  for (std::size_t i = 0; !pines.empty() && i < filas.size(); ++i) {
    if (datos[i].habla || datos[i].fijo || datos[i].piso || si(filas[i].first, "is_photo")) continue;
    const std::string video = filas::Tramo(filas[i].first).video();
    Tramos tomados;
    for (std::size_t k : pines)
      if (filas::Tramo(filas[k].first).video() != video) tomados.push_back(dia(k));
    const auto antes = std::pair{filas::Tramo(filas[i].second).desde(), filas::Tramo(filas[i].second).hasta()};
    if (!ceder_momento(filas[i], datos[i], tomados, r, min_dur, transcripts)) fuera[i] = 1;
    else if (antes != std::pair{filas::Tramo(filas[i].second).desde(), filas::Tramo(filas[i].second).hasta()}) ++r.acortados;
  }
  for (std::size_t i = 0; i < filas.size(); ++i)
    if (!fuera[i]) r.filas.push_back(std::move(filas[i]));
  return r;
}

ControlesFilas controles_de(const Json& skill, const EstadoCorrida& st) {
  ControlesFilas c;
  const Json& md = en(skill, "min_clip_duration");
  if (md.is_number() && md.get<double>() > st.min_dur_base + 0.000001) c.minimo = md.get<double>();
  if (st.continuidad) c.tope = st.tope_cont;
  const Json& frag = en(skill, "fragmentos_por_clip");
  if (frag.is_number()) c.fragmentos = static_cast<long long>(frag.get<double>());
  return c;
}

std::vector<Fila> filas_del_plan(const Json& clips, const Json& footage_analysis, const ControlesFilas& ctl,
                                 Json& discards, const Medidas& m) {
  std::vector<Fila> filas;
  if (clips.is_array())
    for (const Json& c : clips)
      if (en(c, "segments").is_array())
        for (const Json& sg : c["segments"]) filas.emplace_back(c, sg);
  ordenar_filas(filas, footage_analysis);
  auto [tras_duracion, d1] = _duracion_elegida(std::move(filas), ctl.minimo, ctl.tope, footage_analysis, m);
  for (auto& d : d1) discards.push_back(std::move(d));
  auto [tras_tope, d2] = _limitar_fragmentos(std::move(tras_duracion), ctl.fragmentos);
  for (auto& d : d2) discards.push_back(std::move(d));
  std::cout << "  [Plan] Armando el orden del timeline…" << std::endl;
  auto [final, tapados] = _tapar_cortes_invisibles(std::move(tras_tope), footage_analysis);
  if (tapados != 0)
    std::cout << "  [Plan] Corte invisible: " << tapados << " tapado(s) con un plano de la otra cámara" << std::endl;
  return final;
}

}  // namespace tramonte
