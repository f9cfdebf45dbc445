/*
 * Chooses which recordings can sound under each clip of a cut, ranks them, and writes the best as
 * the clip's entry with the rest in `otras`. reemplazos_de_audio goes over the timeline first to
 * gather the candidates and the stretches of each file they would use; only then can it judge each
 * file's clarity over the whole cut, sort the candidates and turn them into pieces. Where camera
 * sound has to fill an edge, it also works out a gain from decoded audio. plan_de_carpeta feeds
 * this from a project's stored files, while piezas_vigentes goes the other way and tests an
 * already stored entry against the present placing.
 */
#include "velandra/reemplazos.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <unordered_map>

#include "filas/grabadora.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "velandra/ajustes.h"
#include "velandra/consultas.h"
#include "velandra/encadenados.h"
#include "velandra/reemplazos_voz.h"
#include "velandra/resultados.h"

namespace velandra {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

double numero_o(const Json& v, double def) {
  if (!v.is_number()) return def;
  const double x = v.get<double>();
  return x == 0.0 ? def : x;
}

double r6(double x) { return herramientas::redondear(x, 6); }

// `p0` is the second of the file that falls on second 0 of the clip, negative when the file begins
// later than the clip. With p0 = -3 and desde = 3 the piece starts at second 0 of the file.
Json pieza(const std::string& archivo, const std::string& ruta, double p0, double desde, double hasta) {
  Json p = Json::object();
  p["archivo"] = archivo;
  p["inicio_en_archivo"] = r6(p0 + desde);
  p["duracion"] = r6(hasta - desde);
  p["desde"] = r6(desde);
  p["pista"] = _pista(ruta);
  return p;
}

double nivel_db(const Muestras& x, bool pico) {
  double a = 0.0;
  if (pico) {
    for (float v : x) a = std::max(a, static_cast<double>(std::fabs(v)));
  } else {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * static_cast<double>(v);
    a = x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
  }
  // The 1e-9 keeps the logarithm finite: silence or an empty buffer gives -180 dB.
  return 20.0 * std::log10(a + 1e-9);
}

// A file with no stored figure, or a null one, counts as 0, that is, as not clipped.
double recortes_de(const Json& fichas, const std::string& ruta) {
  return numero_o(filas::de_archivos(fichas, ruta).recortes_guardados(), 0.0);
}

}  // namespace

bool _bordes_validos(double dur, double desde, double hasta) {
  // The 1e-6 lets an edge of MAX_HUECO_S pass despite rounding; a length between the two limits is
  // refused.
  const auto vale = [](double tramo) { return tramo <= MAX_HUECO_S + 1e-6 || tramo >= MIN_TRAMO_CAMARA_S; };
  return vale(desde) && vale(dur - hasta);
}

double _claridad_en(const std::vector<Frase>& frases, const std::vector<TramoUsado>& tramos) {
  double suma = 0.0, peso = 0.0;
  for (const Frase& f : frases)
    for (const auto& [t0, t1] : tramos) {
      // Each overlap weighs by its seconds: a phrase at -0.2 heard for 3 s and one at -0.6 heard
      // for 1 s average -0.3.
      const double d = std::min(f.fin, t1) - std::max(f.inicio, t0);
      if (d > 0) {
        suma += f.avg_logprob * d;
        peso += d;
      }
    }
  return peso != 0.0 ? suma / peso : -99.0;
}

std::vector<Frase> frases_de(const Json& claridad) {
  std::vector<Frase> r;
  if (!claridad.is_array()) return r;
  for (const Json& t : claridad) {
    if (!t.is_array() || t.size() != 3 || !t[0].is_number() || !t[1].is_number() || !t[2].is_number()) continue;
    r.push_back({t[0].get<double>(), t[1].get<double>(), t[2].get<double>()});
  }
  return r;
}

std::pair<double, std::vector<Candidata>> _candidatas(const Json& c, const std::vector<AudioUsable>& usables) {
  auto [dur, todos] = cobertura(c, usables);
  std::vector<Candidata> sirven;
  for (const TramoCubierto& t : todos)
    if (cubre(dur, t.cub)) sirven.push_back({t.cub, t.nivel, t.p0, t.archivo, t.ruta, std::nullopt});
  for (PistaEncadenada& p : encadenadas(dur, todos))
    sirven.push_back({p.cubierto, p.nivel, p.p0, std::move(p.archivo), std::move(p.ruta), std::move(p.piezas)});
  // Gathered after both the singles and the chains are in, so a lane that a chain already fills
  // gets no partial either.
  std::set<std::string> llenas;
  for (const Candidata& s : sirven) llenas.insert(_pista(s.ruta));
  std::vector<const TramoCubierto*> por_cobertura;
  for (const TramoCubierto& t : todos) por_cobertura.push_back(&t);
  std::stable_sort(por_cobertura.begin(), por_cobertura.end(),
                   [](const TramoCubierto* a, const TramoCubierto* b) { return a->cub > b->cub; });
  std::set<std::string> con_parcial;
  for (const TramoCubierto* t : por_cobertura) {
    if (cubre(dur, t->cub) || t->cub < MIN_PARCIAL_S) continue;
    const std::string pista = _pista(t->ruta);
    if (llenas.contains(pista)) continue;
    // With p0 = -4, 10 s covered and a 20 s clip, the microphone runs from 4 to 14, leaving camera
    // edges of 4 s and 6 s to be judged.
    const double desde = std::max(0.0, -t->p0);
    if (!_bordes_validos(dur, desde, desde + t->cub)) continue;
    // The lane is marked only once a partial has passed the edge test, so a longer one with bad
    // edges does not shut out a shorter one that fits.
    if (!con_parcial.insert(pista).second) continue;
    sirven.push_back({t->cub, t->nivel, t->p0, t->archivo, t->ruta, std::nullopt});
  }
  return {dur, std::move(sirven)};
}

std::vector<Json> _piezas(const std::vector<Candidata>& orden, const std::map<std::string, double>& largo_de,
                          double dur) {
  std::vector<Json> r;
  r.reserve(orden.size());
  for (const Candidata& c : orden) {
    if (c.piezas && !c.piezas->empty()) {
      Json primera;
      Json siguen = Json::array();
      for (std::size_t i = 0; i < c.piezas->size(); ++i) {
        const PiezaEncadenada& p = (*c.piezas)[i];
        Json j = pieza(p.archivo, p.ruta, p.p0, p.desde, p.hasta);
        if (i == 0) primera = std::move(j);
        else siguen.push_back(std::move(j));
      }
      primera["siguen"] = std::move(siguen);
      r.push_back(std::move(primera));
    } else {
      const double desde = std::max(0.0, -c.p0);
      // With p0 = -2, a file of 10 s and a clip of 15 s, the piece runs from second 2 to 12 of the
      // clip. The `at` throws for a file missing from `largo_de`, so the map must come from the
      // same usable audios as the candidates.
      const double hasta = std::min(largo_de.at(c.archivo) - c.p0, dur);
      r.push_back(pieza(c.archivo, c.ruta, c.p0, desde, hasta));
    }
  }
  return r;
}

std::vector<const Json*> piezas_vigentes(const Json& c, const std::vector<AudioUsable>& usables) {
  std::unordered_map<std::string, const AudioUsable*> por_archivo;
  for (const AudioUsable& u : usables) por_archivo[u.archivo] = &u;
  const std::string video = filas::Tramo(c).video();
  const std::string stem = tallo(video);
  const auto valida = [&](const Json& p) {
    const Json& a = miembro(p, "archivo");
    if (!a.is_string()) return false;
    const auto it = por_archivo.find(a.get<std::string>());
    if (it == por_archivo.end()) return false;
    const AudioUsable& u = *it->second;
    // A piece holds if its file is still usable and either counts the video among its `propios` or
    // is placed by position.
    return (!video.empty() && u.propios.contains(video)) || coloca_por_posicion(u, video, stem);
  };
  std::vector<const Json*> r;
  const Json& entrada = miembro(c, "velandra");
  if (!verdadero(entrada)) return r;
  const auto andar = [&](const Json& e) {
    if (!verdadero(e)) return;
    // Head and followers are tested one by one: a head that no longer holds does not drop the
    // pieces chained after it.
    if (valida(e)) r.push_back(&e);
    const Json& siguen = miembro(e, "siguen");
    if (siguen.is_array())
      for (const Json& s : siguen)
        if (valida(s)) r.push_back(&s);
  };
  andar(entrada);
  const Json& otras = miembro(entrada, "otras");
  if (otras.is_array())
    for (const Json& o : otras) andar(o);
  return r;
}

std::optional<Muestras> leer_pcm(const std::filesystem::path& ruta, double ini, std::optional<double> dur) {
  return pcm(ruta, ini, dur, FS);
}

std::optional<double> ajuste_camara_db(const std::filesystem::path& video, double ini_video,
                                       const std::filesystem::path& archivo, double ini_archivo, double dur,
                                       const std::vector<std::pair<double, double>>& relleno, const LectorPcm& leer) {
  const double d = std::min(dur, 30.0);
  const auto cam = leer(video, ini_video, d);
  if (!cam || cam->empty()) return std::nullopt;
  const auto mic = leer(archivo, ini_archivo, d);
  if (!mic || mic->empty()) return std::nullopt;
  // Microphone minus camera: -20 dB against -26 dB gives +6, before the limits on cutting and
  // raising apply.
  double g = std::clamp(nivel_db(*mic, false) - nivel_db(*cam, false), -MAX_AJUSTE_CAMARA_DB, MAX_SUBIDA_CAMARA_DB);
  // Only a raise can push the fill over the peak limit, so a cut skips decoding those stretches.
  if (g > 0) {
    std::optional<double> pico;
    for (const auto& [t, largo] : relleno) {
      const auto x = leer(video, t, std::min(largo, 60.0));
      if (!x || x->empty()) continue;
      const double p = nivel_db(*x, true);
      pico = pico ? std::max(*pico, p) : p;
    }
    // If the loudest fill peaks 4 dB under the limit, a raise of 6 becomes 4. A fill already over
    // the limit brings the raise down to 0, never to a cut. When no fill stretch could be read the
    // raise stays as it was.
    if (pico) g = std::min(g, std::max(0.0, MAX_PICO_RELLENO_DB - *pico));
  }
  return herramientas::redondear(g, 1);
}

std::map<std::size_t, Json> reemplazos_de_audio(const Json& timeline, const Json& fichas, bool solo_discursos,
                                                const ConVoz& con_voz, const LectorPcm& leer, bool nivelar) {
  std::map<std::size_t, Json> plan;
  const std::vector<AudioUsable> usables = audios_usables(fichas);
  if (usables.empty()) return plan;
  std::map<std::string, double> largo_de;
  for (const AudioUsable& u : usables) largo_de[u.archivo] = u.largo;
  const std::set<std::string> ligados = enlazados(fichas);

  struct Guardado {
    std::size_t i;
    double dur;
    std::vector<Candidata> candidatas;
  };
  std::vector<Guardado> guardados;
  std::map<std::string, std::vector<TramoUsado>> tramos;
  if (timeline.is_array()) {
    for (std::size_t i = 0; i < timeline.size(); ++i) {
      const Json& c = timeline[i];
      if (solo_discursos) {
        const Json& vf = filas::Tramo(c).video_guardado();
        // `con_voz` may be empty, so it is tested before the call.
        const bool entra = verdadero(miembro(c, "is_speech")) || (con_voz && con_voz(c)) ||
                           (vf.is_string() && ligados.contains(vf.get<std::string>()));
        if (!entra) continue;
      }
      auto [dur, candidatas] = _candidatas(c, usables);
      if (candidatas.empty()) continue;
      // Stretches are in seconds of the file and come from all candidates, not just the later
      // winners, because the ranking looks up each candidate's `ruta` with `at`. For a single file
      // with p0 = 30 under a 12 s clip the stretch is 30 to 42; with p0 = -3 it is 0 to 9.
      for (const Candidata& k : candidatas) {
        if (k.piezas && !k.piezas->empty()) {
          for (const PiezaEncadenada& p : *k.piezas) tramos[p.ruta].emplace_back(p.p0 + p.desde, p.p0 + p.hasta);
        } else {
          tramos[k.ruta].emplace_back(k.p0 + std::max(0.0, -k.p0), k.p0 + dur);
        }
      }
      guardados.push_back({i, dur, std::move(candidatas)});
    }
  }

  std::map<std::string, double> claridad, recortes;
  for (const auto& [ruta, ts] : tramos) {
    claridad[ruta] = _claridad_en(frases_de(miembro(miembro(fichas, ruta), "claridad")), ts);
    recortes[ruta] = recortes_de(fichas, ruta);
  }
  std::map<std::string, std::string> pareja;
  for (const auto& [ruta, _] : tramos) {
    const std::string principal = filas::de_archivos(fichas, ruta).duplicado_de();
    if (!principal.empty() && fichas.contains(principal)) pareja[ruta] = principal;
  }
  // A copy takes its main's clarity, when the main is in use too, so that small transcript
  // differences do not decide between twins and the preference below does.
  for (const auto& [copia, principal] : pareja)
    if (const auto it = claridad.find(principal); it != claridad.end()) claridad[copia] = it->second;
  std::map<std::string, double> preferida;
  for (const auto& [ruta, _] : tramos) preferida[ruta] = 0.5;
  for (const auto& [copia, principal] : pareja) {
    const double rp = recortes_de(fichas, principal), rc = recortes_de(fichas, copia);
    // A copy beats its main only if the main reaches the clipping limit and the copy has at most
    // half as much: where 12 is over the limit, a copy at 6 gets 1.0 and one at 7 gets 0.0. Files
    // that are not paired copies stay at 0.5, so a copy ranks either above or below its main,
    // never level.
    preferida[copia] = rp >= MAX_RECORTES_MIN && 2.0 * rc <= rp ? 1.0 : 0.0;
  }

  for (Guardado& g : guardados) {
    double mejor = -INFINITY;
    for (const Candidata& k : g.candidatas) mejor = std::max(mejor, k.cubierto);
    const auto clave = [&](const Candidata& k) {
      // Compared from left to right. Coverage within CUADRO_S of the best counts as equal, so tiny
      // differences in length cannot outweigh clipping, clarity, twin preference and level; the
      // exact coverage only breaks what ties remain.
      return std::make_tuple(k.cubierto >= mejor - CUADRO_S, recortes.at(k.ruta) < MAX_RECORTES_MIN,
                             claridad.at(k.ruta), preferida.at(k.ruta), k.nivel, k.cubierto);
    };
    // Largest key first; being stable, it leaves full ties in the order _candidatas gave them.
    std::stable_sort(g.candidatas.begin(), g.candidatas.end(),
                     [&](const Candidata& a, const Candidata& b) { return clave(a) > clave(b); });
    std::vector<Json> piezas = _piezas(g.candidatas, largo_de, g.dur);
    // There is always a front piece, because clips without candidates were never put in
    // `guardados`.
    Json entrada = std::move(piezas.front());
    Json otras = Json::array();
    for (std::size_t k = 1; k < piezas.size(); ++k) otras.push_back(std::move(piezas[k]));
    entrada["otras"] = std::move(otras);

    // A chain is left out because its entry's `duracion` covers the first piece alone: the time
    // its followers fill would look like an edge for the camera.
    if (nivelar && !entrada.contains("siguen")) {
      const double desde = entrada["desde"].get<double>(), duracion = entrada["duracion"].get<double>();
      const double fin = desde + duracion;
      const Json& c = timeline[g.i];
      const double ini = filas::Tramo(c).desde().value_or(0.0);
      std::vector<std::pair<double, double>> relleno;
      // Fill stretches are in seconds of the video. For a clip from second 100, 20 s long, with
      // the microphone from 5 to 20, this adds (100, 5). Gaps of up to MAX_HUECO_S add nothing,
      // and without any fill no audio is decoded.
      if (desde > MAX_HUECO_S) relleno.emplace_back(ini + 0.0, desde);
      if (g.dur - fin > MAX_HUECO_S) relleno.emplace_back(ini + fin, g.dur - fin);
      if (!relleno.empty()) {
        const auto a = ajuste_camara_db(filas::Tramo(c).video(), ini + desde,
                                        entrada["archivo"].get<std::string>(),
                                        entrada["inicio_en_archivo"].get<double>(), duracion, relleno, leer);
        if (a) entrada["ajuste_camara_db"] = *a;
      }
    }
    plan.emplace(g.i, std::move(entrada));
  }
  return plan;
}

Json plan_como_json(const std::map<std::size_t, Json>& plan) {
  Json r = Json::object();
  for (const auto& [i, e] : plan) r[std::to_string(i)] = e;
  return r;
}

Json plan_de_carpeta(const std::filesystem::path& carpeta_datos, const std::function<Json(const Json&)>& con_enlaces) {
  Json fichas = leer_velandra(carpeta_datos);
  // The links go in before the test for emptiness, so what counts is the merged set of records.
  if (con_enlaces) fichas = con_enlaces(fichas);
  if (fichas.empty()) return Json::object();
  Json timeline = Json::array();
  try {
    const Json plan = herramientas::leer_json(carpeta_datos / "edit_plan.json");
    // A plan whose timeline is not a list leaves the empty array, which yields an empty plan.
    if (const Json& l = filas::linea(plan); l.is_array()) timeline = l;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return Json::object();
  }
  return plan_como_json(reemplazos_de_audio(timeline, fichas, true, voz_sin_musica(carpeta_datos)));
}

}  // namespace velandra
