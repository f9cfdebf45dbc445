// Invisible cuts between shots of one take: fuse, separate by the start, or trim the tail.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "filas/plan.h"
#include "trimming/trimming.h"
#include "tramonte/armado_comun.h"
#include "tramonte/ensamblado.h"

namespace tramonte {

using namespace armado;

namespace {

// The default holds when the key is missing or its value is not a number.
double clipint(const char* k, double d) {
  const Json& v = herramientas::miembro(config::CLIPINT(), k);
  return v.is_number() ? v.get<double>() : d;
}

bool debug_cortes() { return config::interruptor("RUVO_DEBUG_CORTES"); }

// The names of the bounds the cut moved to keep the segment apart from the one before (made an
// empty list when missing or not a list).
Json& separado(Json& seg) {
  if (!seg.contains("separado") || !seg["separado"].is_array()) seg["separado"] = Json::array();
  return seg["separado"];
}

// Walks the segments of one file by start time, comparing each with the last one still standing,
// p. Each pair ends in one of five ways: skipped, fused, already far enough apart, separated by
// moving a bound, or left as it is.
Cuentas un_archivo(std::vector<std::pair<Json*, Json*>> items, double min_dur, double max_fusion,
                   const VentanaOk& ventana_ok, const Medidas& m, Avisos& avisos) {
  Cuentas k;
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& x, const auto& y) { return filas::Tramo(*x.second).desde().value_or(0.0) < filas::Tramo(*y.second).desde().value_or(0.0); });
  std::unordered_map<Json*, std::unordered_set<const Json*>> fuera;  // clip -> its fused segments
  const bool sin_tope = std::isinf(max_fusion);
  for (std::size_t i = 1, p = 0; i < items.size(); ++i) {
    Json& A = *items[p].first;
    Json& a = *items[p].second;
    Json& B = *items[i].first;
    Json& b = *items[i].second;
    // A clip marked as dropped takes no part. If B stands it becomes the left neighbour; if B is
    // dropped, p stays, so A meets the next segment.
    if (si(A, "_cae") || si(B, "_cae")) {
      if (!si(B, "_cae")) p = i;
      continue;
    }
    const std::string v = filas::Tramo(B).video_exigido();
    const double md = m.min_dur_de(v, min_dur);
    const double a0 = filas::Tramo(a).desde_exigido(), a1 = filas::Tramo(a).hasta_exigido();
    const double b0 = filas::Tramo(b).desde_exigido(), b1 = filas::Tramo(b).hasta_exigido();
    // With a finite limit the kinds of segment choose the cap on the fused length: -1 for two
    // pieces, which no real span can meet, so they never fuse, and the moments' own maximum when
    // either is a moment.
    double tope = max_fusion;
    if (sin_tope) tope = std::numeric_limits<double>::infinity();
    else if (filas::Tramo(a).es_pieza() && filas::Tramo(b).es_pieza()) tope = -1;
    else if (filas::Tramo(a).es_momento() || filas::Tramo(b).es_momento()) tope = trimming::MOMENTOS_MAX_DUR;
    bool fundir = false;
    if (b1 - a0 <= tope) {
      // The gap test comes first and short-circuits, so distant pairs cost no measuring.
      fundir = b0 - a1 <= trimming::MERGE_GAP &&
               !guardado(avisos, v, true, [&] { return _medio_inaceptable(v, a1, b0, m); }) &&
               (!ventana_ok || guardado(avisos, v, false, [&] { return ventana_ok(v, a0, b1); }));
      // Second chance without a cap, for pairs that are not drone shots: any gap will do if each
      // stretch of it measures clean.
      if (!fundir && sin_tope && !filas::Tramo(a).es_dron() && !filas::Tramo(b).es_dron())
        fundir = guardado(avisos, v, false, [&] { return _hueco_limpio(v, a1, b0, m); });
    }
    if (fundir) {
      if (debug_cortes()) {
        std::ostringstream o;
        o << "    [fundido] " << tallo(v) << " " << herramientas::fijo(a0, 2) << "-" << herramientas::fijo(a1, 2) << " + "
          << herramientas::fijo(b0, 2) << "-" << herramientas::fijo(b1, 2) << "\n";
        std::cout << o.str() << std::flush;
      }
      // a takes over b's end and p does not advance, so a can go on absorbing: 0-4, 4.1-7 and
      // 7.1-9 become 0-9 if both joins pass.
      filas::TramoEditable(a).fijar_hasta_guardado(filas::Tramo(b).hasta_guardado());
      if (sin_tope) filas::TramoEditable(a).quitar_momento_y_pieza();
      // Removal waits until the loop ends, because erasing now would shift the array elements that
      // items points to.
      fuera[&B].insert(&b);
      ++k.fundidos;
      continue;
    }
    if (b0 - a1 >= trimming::VISIBLE_CUT_GAP) {
      // a cut that is seen
    } else if (const double ns = r3(a1 + trimming::VISIBLE_CUT_GAP); b1 - ns >= md) {
      // Moving the later start is tried before trimming the earlier tail. With a gap of 1 s and a
      // minimum of 3 s, 0-4 and 4.1-8 give a start of 5 and keep 3 s; if b ended at 7, a would end
      // at 3.1 instead.
      filas::TramoEditable(b).fijar_desde_guardado(ns);
      separado(b).push_back(filas::kDesde);
      ++k.separados;
    } else if (const double ne = r3(b0 - trimming::VISIBLE_CUT_GAP); ne - a0 >= md) {
      filas::TramoEditable(a).fijar_hasta_guardado(ne);
      separado(a).push_back(filas::kHasta);
      ++k.recortados;
    } else {
      // Either change would leave a segment under the minimum, so both bounds stay and the pair is
      // just counted.
      ++k.no_pudo;
    }
    p = i;
  }
  // Fused segments leave their clips, told apart by identity.
  for (auto& [clip, segs] : fuera) {
    // The list is rebuilt by address, so equal segments are not confused. Pointers into this
    // clip's old list are dead from here on.
    Json nuevo = Json::array();
    for (Json& s : (*clip)["segments"])
      if (!segs.count(&s)) nuevo.push_back(std::move(s));
    (*clip)["segments"] = std::move(nuevo);
  }
  return k;
}

}  // namespace

// Groups raw pointers into clips by file, in order of first appearance, so clips must not grow or
// be copied over while the result is in use. The file is the clip's, which puts all segments of a
// clip in one group.
ParesPorArchivo pares_por_archivo(Json& clips) {
  ParesPorArchivo r;
  std::unordered_map<std::string, std::size_t> idx;
  if (!clips.is_array()) return r;
  for (Json& c : clips) {
    if (si(c, "is_photo") || si(c, "is_speech") || !en(c, "segments").is_array()) continue;
    const std::string v = filas::Tramo(c).video();
    for (Json& sg : c["segments"]) {
      auto [it, nuevo] = idx.emplace(v, r.size());
      if (nuevo) r.push_back({v, {}});
      r[it->second].second.emplace_back(&c, &sg);
    }
  }
  return r;
}

bool _medio_inaceptable(const std::string& video_file, double desde, double hasta, const Medidas& m) {
  // Gaps under 0.35 s, overlaps included, are accepted without measuring.
  if (hasta - desde < 0.35) return false;
  const Json prof = m.perfil(video_file, desde, hasta);
  if (!prof.is_object() || prof.empty()) return false;
  const Json& nit = en(prof, "sharpness");
  if (nit.is_number() && nit.get<double>() < clipint("level1_min_sharpness", 380.0)) return true;
  const Json& tem = en(prof, "shake");
  if (tem.is_number() && tem.get<double>() > 2.0 * m.ctx_umbral(video_file, "level1_max_shake")) return true;
  // The middle is judged more leniently than a shot: twice the shake limit and one and a half
  // times the zoom limit, 1.05 with the default 0.7.
  return num(prof, "zoom_max") > 1.5 * clipint("level1_max_zoom_burst", 0.7);
}

// Splits the gap into equal stretches no longer than paso: 2.5 s with a step of 1 gives three of
// about 0.83 s. An empty gap is clean, while a stretch without a profile is not, unlike in
// _medio_inaceptable.
bool _hueco_limpio(const std::string& video_file, double desde, double hasta, const Medidas& m, double paso) {
  const double largo = hasta - desde;
  const long long n = static_cast<long long>(std::ceil(largo / paso));
  for (long long i = 0; i < n; ++i) {
    const double a = desde + static_cast<double>(i) * largo / static_cast<double>(n);
    const double b = desde + static_cast<double>(i + 1) * largo / static_cast<double>(n);
    const Json prof = m.perfil(video_file, a, b);
    if (!prof.is_object() || prof.empty()) return false;
    if (!m.bad_window(prof, video_file).is_null()) return false;
  }
  return true;
}

Cuentas _cortes_invisibles(ParesPorArchivo& por_archivo, double min_dur, double max_fusion, const VentanaOk& ventana_ok,
                           const Medidas& m) {
  std::vector<std::size_t> orden(por_archivo.size());
  for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = i;
  // The files with most segments go first, so a long one is not left running alone at the end.
  std::stable_sort(orden.begin(), orden.end(), [&](std::size_t x, std::size_t y) {
    return por_archivo[x].second.size() > por_archivo[y].second.size();
  });
  std::vector<Cuentas> res(orden.size());
  Avisos avisos;
  en_paralelo(orden.size(), m.trabajadores, [&](std::size_t i) {
    // Each task writes its own slot and touches the clips of one file only, so the counts need no
    // lock and are added up afterwards.
    res[i] = un_archivo(por_archivo[orden[i]].second, min_dur, max_fusion, ventana_ok, m, avisos);
  });
  Cuentas t;
  for (const Cuentas& c : res) {
    t.fundidos += c.fundidos;
    t.separados += c.separados;
    t.recortados += c.recortados;
    t.no_pudo += c.no_pudo;
  }
  if (t.fundidos > 0 || t.separados > 0 || t.recortados > 0 || t.no_pudo > 0)
    std::cout << "  [Plan] Corte invisible: " << t.fundidos << " par(es) fundidos en uno, " << t.separados
              << " separados por el arranque, " << t.recortados << " por la cola, " << t.no_pudo << " sin margen"
              << std::endl;
  return t;
}

}  // namespace tramonte
