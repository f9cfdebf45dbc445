// The scene pool merges: narrative runs, short scenes split by the lights, whole short takes.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "config/tablas.h"
#include "filas/plan.h"
#include "tramonte/armado_comun.h"
#include "tramonte/ensamblado.h"

namespace tramonte {

using namespace armado;

namespace {

// Entries grouped by file, files in order of first appearance, entries in input order.
std::vector<std::pair<std::string, std::vector<const EntradaEscena*>>> por_archivo(const Piscina& pool) {
  std::vector<std::pair<std::string, std::vector<const EntradaEscena*>>> g;
  // Holds positions in g rather than pointers to its elements, which would dangle when push_back
  // makes g grow.
  std::unordered_map<std::string, std::size_t> idx;
  for (const auto& e : pool) {
    auto [it, nuevo] = idx.emplace(e.video, g.size());
    if (nuevo) g.push_back({e.video, {}});
    // The groups borrow from `pool`: they hold only while the pool lives and keeps its elements in
    // place. The merges copy entries into their result before returning.
    g[it->second].second.push_back(&e);
  }
  return g;
}

// A scene with no start sorts as if it began at 0. The stable sort leaves equal starts in pool
// order, so the same pool gives the same merges.
void por_inicio(std::vector<const EntradaEscena*>& v) {
  std::stable_sort(v.begin(), v.end(), [](const EntradaEscena* a, const EntradaEscena* b) {
    return filas::Escena(a->escena).inicio().value_or(0.0) < filas::Escena(b->escena).inicio().value_or(0.0);
  });
}

// The first member, in order, that is not "too_short" decides; a null quality counts as "good" and
// ends the search. When every member is "too_short" the result is "good", as their shortness no
// longer applies once joined.
Json calidad_unida(const std::vector<Json>& escenas) {
  for (const Json& s : escenas) {
    const Json& q = filas::Escena(s).calidad_guardada();
    if (q.is_null()) return "good";
    if (q != Json("too_short")) return q;
  }
  return "good";
}

// Each scene weighs the same whatever its length; an empty list gives 0 instead of dividing by
// zero.
double media(const std::vector<Json>& escenas, const char* k) {
  double t = 0;
  for (const Json& s : escenas) t += num(s, k);
  return escenas.empty() ? 0.0 : t / static_cast<double>(escenas.size());
}

// Items keep member order and repeats are kept. A member whose `k` is not an array adds nothing,
// so the result is an array even when no member has one.
Json unir_listas(const std::vector<Json>& escenas, const char* k) {
  Json r = Json::array();
  for (const Json& s : escenas)
    if (en(s, k).is_array())
      for (const Json& x : s[k]) r.push_back(x);
  return r;
}

double max_caras(const std::vector<Json>& escenas) {
  double m = 0;
  // Lets the first value replace the initial 0, so that 0 does not take part in the maximum; it is
  // the answer for an empty list.
  bool hay = false;
  for (const Json& s : escenas) {
    const double f = num(s, "face_count");
    if (!hay || f > m) m = f;
    hay = true;
  }
  return m;
}

// The end is returned as stored. Members between the first and the last are not consulted.
Json fin_unido(const Json& primero, const Json& ultimo) {
  if (filas::Escena(ultimo).tiene_fin()) return filas::Escena(ultimo).fin_guardado();
  if (filas::Escena(primero).tiene_fin()) return filas::Escena(primero).fin_guardado();
  return 0;
}

Json entero_o_real(const std::vector<Json>& escenas, const char* k) {
  // face_count keeps its integer form when every member's value is an integer.
  bool enteros = true;
  // Only a stored float makes the result real: 2 and 3 give 3, while 2 and 3.0 give 3.0. A missing
  // count leaves the integer form.
  for (const Json& s : escenas)
    if (en(s, k).is_number_float()) enteros = false;
  const double m = max_caras(escenas);
  return enteros ? Json(static_cast<long long>(m)) : Json(m);
}

}  // namespace

// Expects the members in start order, since the first supplies the start and the last the end.
// Fields not set below keep the first member's value.
Json _escena_unida(const std::vector<Json>& escenas) {
  if (escenas.empty()) return Json::object();
  const Json& primero = escenas.front();
  const Json& ultimo = escenas.back();
  Json r = primero.is_object() ? primero : Json::object();
  const filas::EscenaEditable unida(r);
  unida.fijar_calidad(calidad_unida(escenas));
  // The longest member lends its type to the whole. The comparison is strict, so on a tie the
  // earlier one wins.
  const Json* largo = &escenas.front();
  for (const Json& s : escenas)
    if (filas::Escena(s).duracion().value_or(0.0) > filas::Escena(*largo).duracion().value_or(0.0)) largo = &s;
  unida.fijar_tipo(filas::Escena(*largo).tiene_tipo() ? filas::Escena(*largo).tipo_guardado() : filas::Escena(primero).tipo_guardado());
  unida.fijar_fin(fin_unido(primero, ultimo));
  if (ultimo.contains("timecode_end")) r["timecode_end"] = ultimo["timecode_end"];
  // Measured from start to end, so gaps between members count: 0 to 1 and 1.5 to 3 give 3, not the
  // 2.5 of the summed durations.
  unida.fijar_duracion(r3(filas::Escena(ultimo).fin().value_or(0.0) - filas::Escena(primero).inicio().value_or(0.0)));
  r["motion_score"] = herramientas::redondear(media(escenas, "motion_score"), 2);
  r["blur_score"] = herramientas::redondear(media(escenas, "blur_score"), 2);
  r["face_count"] = entero_o_real(escenas, "face_count");
  r["stable_segments"] = unir_listas(escenas, "stable_segments");
  r["highlight_regions"] = unir_listas(escenas, "highlight_regions");
  return r;
}

namespace {

// Needs at least one member, as front() is read unchecked; the caller passes two or more. Unlike
// _escena_unida, it leaves the first member's type and quality in place and works out the speaker
// presence.
Json narrativa_unida(const std::vector<Json>& escenas) {
  const Json& primero = escenas.front();
  const Json& ultimo = escenas.back();
  Json r = primero;
  const filas::EscenaEditable unida(r);
  unida.fijar_fin(fin_unido(primero, ultimo));
  unida.fijar_duracion(r3(filas::Escena(ultimo).fin().value_or(0.0) - filas::Escena(primero).inicio().value_or(0.0)));
  r["motion_score"] = herramientas::redondear(media(escenas, "motion_score"), 2);
  r["blur_score"] = herramientas::redondear(media(escenas, "blur_score"), 2);
  r["face_count"] = entero_o_real(escenas, "face_count");
  r["stable_segments"] = unir_listas(escenas, "stable_segments");
  r["highlight_regions"] = unir_listas(escenas, "highlight_regions");
  double suma = 0, pesos = 0, plana = 0;
  int con = 0;
  for (const Json& s : escenas) {
    const Json& p = filas::Escena(s).presencia_orador_guardada();
    // Members without a numeric presence add neither value nor weight. The rest weigh by duration:
    // 0.8 over 2 s and 0.2 over 6 s give 2.8 / 8 = 0.35.
    if (!p.is_number()) continue;
    const double w = filas::Escena(s).duracion().value_or(0.0);
    suma += p.get<double>() * w;
    pesos += w;
    plana += p.get<double>();
    ++con;
  }
  // With no weight among the valued members, their plain mean.
  if (con > 0) unida.fijar_presencia_orador(r3(pesos != 0.0 ? suma / pesos : plana / con));
  return r;
}

// A scene without a type is looked up as "", so it counts only if the list holds an empty string.
bool es_narrativa(const Json& s, const std::vector<std::string>& tipos) {
  const std::string t = filas::Escena(s).tipo().value_or("");
  return std::find(tipos.begin(), tipos.end(), t) != tipos.end();
}

}  // namespace

Piscina _merge_narrative_scenes(const Piscina& pool, const std::vector<std::string>& narrative_types, double max_gap,
                                const std::set<std::string>& demoted) {
  Piscina r;
  for (auto& [video, entradas] : por_archivo(pool)) {
    // Demoted files pass through unmerged and in pool order, before any sorting.
    if (demoted.count(video)) {
      for (const auto* e : entradas) r.push_back(*e);
      continue;
    }
    por_inicio(entradas);
    for (std::size_t i = 0; i < entradas.size();) {
      if (!es_narrativa(entradas[i]->escena, narrative_types)) {
        r.push_back(*entradas[i++]);
        continue;
      }
      std::size_t j = i + 1;
      // Each gap is measured from the scene just before, so a run has no length limit, and
      // overlapping scenes (negative gap) join. With max_gap 0.5, scenes 0-4, 4.3-8 and 9-12 give
      // one run of two and the third alone.
      while (j < entradas.size() && es_narrativa(entradas[j]->escena, narrative_types) &&
             filas::Escena(entradas[j]->escena).inicio().value_or(0.0) - filas::Escena(entradas[j - 1]->escena).fin().value_or(0.0) <= max_gap)
        ++j;
      if (j - i == 1) {
        r.push_back(*entradas[i]);
      } else {
        std::vector<Json> miembros;
        for (std::size_t k = i; k < j; ++k) miembros.push_back(entradas[k]->escena);
        r.push_back({video, narrativa_unida(miembros), entradas[i]->transcripcion});
      }
      i = j;
    }
  }
  return r;
}

Piscina _merge_short_scenes(const Piscina& pool, double min_dur, const Medidas& m, double max_gap) {
  Piscina r;
  for (auto& [video, entradas] : por_archivo(pool)) {
    por_inicio(entradas);
    // The minimum can differ by file, so it is asked for once per group.
    const double minimo = m.min_dur_de(video, min_dur);
    for (std::size_t i = 0; i < entradas.size();) {
      std::size_t j = i + 1;
      double suma = filas::Escena(entradas[i]->escena).duracion().value_or(0.0);
      // Takes following scenes only until the minimum is reached. With a minimum of 2, durations
      // 0.8, 0.9, 0.7 and 3 join the first three (2.4) and leave the last alone. A gap over
      // max_gap ends the run even if it is still short.
      while (suma < minimo && j < entradas.size() &&
             filas::Escena(entradas[j]->escena).inicio().value_or(0.0) - filas::Escena(entradas[j - 1]->escena).fin().value_or(0.0) <= max_gap) {
        suma += filas::Escena(entradas[j]->escena).duracion().value_or(0.0);
        ++j;
      }
      if (j - i == 1) {
        r.push_back(*entradas[i]);
      } else {
        std::vector<Json> miembros;
        for (std::size_t k = i; k < j; ++k) miembros.push_back(entradas[k]->escena);
        r.push_back({video, _escena_unida(miembros), entradas[i]->transcripcion});
      }
      i = j;
    }
  }
  return r;
}

bool _toma_limpia(const Json& prof, const std::string& video_file, const Medidas& m) {
  auto curva = [&](const char* k) {
    std::vector<double> v;
    const Json& c = en(prof, k);
    // A sample that is not a number becomes 0, which pulls the lowest sharpness down but adds no
    // shake.
    if (c.is_array())
      for (const Json& x : c) v.push_back(x.is_number() ? x.get<double>() : 0.0);
    return v;
  };
  std::vector<double> nitidez = curva("sharp_curve");
  const std::vector<double> temblor = curva("shake_curve");
  // Without sharpness samples the take cannot pass; without shake samples the peak is taken as 0.
  if (nitidez.empty()) return false;
  std::sort(nitidez.begin(), nitidez.end());
  // The median, or the upper middle for an even count: 4, 10, 12, 20 give 12. With a ratio of 0.5
  // the lowest sample would need 6, so 4 fails.
  const double ref = nitidez[nitidez.size() / 2];
  if (nitidez.front() < config::CLIPINT()["level1_settle_sharp_ratio"].get<double>() * ref)
    return false;
  const double peor = temblor.empty() ? 0.0 : *std::max_element(temblor.begin(), temblor.end());
  return peor <= m.shake_max(video_file);
}

VentanaOk ventana_toma_entera(const Medidas& m) {
  // `m` is captured by value because the returned function can outlive the argument.
  return [m](const std::string& v, double a, double b) {
    const Json prof = m.perfil(v, a, b);
    if (!prof.is_object() || prof.empty()) return false;
    if (!m.bad_window(prof, v).is_null()) return false;
    return _toma_limpia(prof, v, m);
  };
}

Piscina _tomas_cortas_enteras(const Piscina& pool, double min_dur, double max_dur, const VentanaOk& ventana_ok,
                              const MapaOrden<double>& file_dur, const Medidas& m, double max_gap) {
  auto grupos = por_archivo(pool);
  struct Candidata {
    std::size_t grupo;
    std::vector<const EntradaEscena*> orden;
    double ini, fin;
  };
  std::vector<Candidata> cands;
  for (std::size_t g = 0; g < grupos.size(); ++g) {
    const auto& [video, entradas] = grupos[g];
    const double* d = file_dur.buscar(video);
    const double dur = d ? *d : 0.0;
    // The lower bound is strict and the upper inclusive: with limits 2 and 6, a 2 s file is left
    // out and a 6 s one qualifies. An unlisted file counts as 0 s.
    if (!(m.min_dur_de(video, min_dur) < dur && dur <= max_dur)) continue;
    bool ok = true;
    for (const auto* e : entradas) {
      // One photo or discarded quality rules out the whole file. "too_short" is let through, since
      // playing the take whole resolves it.
      const std::string q = filas::Escena(e->escena).calidad().value_or("");
      if (si(e->escena, "is_photo") || (q != "too_short" && QUALITY_DISCARD().count(q))) ok = false;
    }
    if (!ok) continue;
    // Sorts a copy, so a file that fails later still goes out in pool order.
    std::vector<const EntradaEscena*> orden = entradas;
    por_inicio(orden);
    for (std::size_t k = 1; k < orden.size() && ok; ++k)
      if (filas::Escena(orden[k]->escena).inicio().value_or(0.0) - filas::Escena(orden[k - 1]->escena).fin().value_or(0.0) > max_gap) ok = false;
    if (!ok) continue;
    cands.push_back({g, orden, filas::Escena(orden.front()->escena).inicio().value_or(0.0), filas::Escena(orden.back()->escena).fin().value_or(0.0)});
  }
  // One char per candidate, not vector<bool>, whose packed bits would make parallel writes to
  // neighbouring slots a data race.
  std::vector<char> pasa(cands.size(), 0);
  Avisos avisos;
  en_paralelo(cands.size(), m.trabajadores, [&](std::size_t i) {
    const std::string& v = grupos[cands[i].grupo].first;
    pasa[i] = guardado(avisos, v, false, [&] { return ventana_ok(v, cands[i].ini, cands[i].fin); }) ? 1 : 0;
  });
  // Index of the file's passing candidate, or -1. A file yields at most one candidate, so nothing
  // is overwritten.
  std::vector<int> entera(grupos.size(), -1);
  for (std::size_t i = 0; i < cands.size(); ++i)
    if (pasa[i]) entera[cands[i].grupo] = static_cast<int>(i);
  Piscina r;
  for (std::size_t g = 0; g < grupos.size(); ++g) {
    if (entera[g] < 0) {
      for (const auto* e : grupos[g].second) r.push_back(*e);
      continue;
    }
    const auto& orden = cands[entera[g]].orden;
    std::vector<Json> escenas;
    for (const auto* e : orden) escenas.push_back(e->escena);
    Json rec = escenas.size() >= 2 ? _escena_unida(escenas) : escenas.front();
    // Needed for a lone scene, which skips _escena_unida and would otherwise keep its "too_short".
    filas::EscenaEditable(rec).fijar_calidad(calidad_unida(escenas));
    rec["_toma_entera"] = true;
    // The transcript comes from the file's first entry in pool order, which need not be the
    // earliest scene.
    r.push_back({grupos[g].first, std::move(rec), grupos[g].second.front()->transcripcion});
  }
  return r;
}

}  // namespace tramonte
