// The pins applied to the cut's chosen rows, after every decision of the engine.
#include <algorithm>
#include <cstddef>
#include <string>

#include "filas/mesa.h"
#include "filas/plan.h"
#include "plataforma/imagen.h"
#include "rescates/rescates.h"

namespace rescates {

namespace {

using herramientas::miembro;

// A row of the working list; `id` is its identity (rows are matched by it, never by content).
struct Trabajo {
  // Taken from a counter that is not reused, so two rows with equal content can still be removed
  // separately.
  std::size_t id;
  Json clip;
  Json seg;
};

std::string nombre(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// The value of `k` in `o`, or `defecto` when `o` has none (null counts as none).
Json o_bien(const Json& o, const char* k, Json defecto) {
  const Json& v = miembro(o, k);
  return v.is_null() ? defecto : v;
}

// `v`, or `defecto` when it is null.
Json o_defecto(const Json& v, Json defecto) { return v.is_null() ? defecto : v; }

// The first scene of the row that contains second `s`, else {}.
Json escena_en(const Json& fa, double s) {
  const Json& escenas = filas::Metraje(fa).escenas();
  if (!escenas.is_array()) return Json::object();
  for (const auto& e : escenas) {
    const auto a = filas::Escena(e).inicio(), b = filas::Escena(e).fin();
    // The end is exclusive: with scenes 0-4 and 4-9, second 4 belongs to the latter. A scene
    // lacking either bound is skipped.
    if (a && b && *a <= s && s < *b) return e;
  }
  return Json::object();
}

void sacar(std::vector<Trabajo>& w, const std::vector<std::size_t>& ids) {
  std::erase_if(w, [&](const Trabajo& t) { return std::find(ids.begin(), ids.end(), t.id) != ids.end(); });
}

}  // namespace

// Works on a copy of the rows in two passes, pins in and then pins out, so a pin out can also
// remove a row just rescued. `descartes` is changed in place: covered discards leave it and
// removed rows enter it. Rescued rows end up after the untouched ones, since each is appended.
Filas aplicar(const Filas& filas, const Json& lista, const Json& footage_analysis, Json& descartes,
              const Avisar& avisar) {
  std::vector<Trabajo> w;
  std::size_t siguiente = 0;
  for (const auto& [clip, seg] : filas) w.push_back(Trabajo{siguiente++, clip, seg});

  // Pins in, by (file, start); equal keys keep their order.
  std::vector<const Json*> dentro;
  for (const auto& p : lista)
    if (filas::mesa::Entrada(p).estado() == "dentro") dentro.push_back(&p);
  // A fixed order matters because a pin can merge with the row an earlier pin produced.
  std::stable_sort(dentro.begin(), dentro.end(), [](const Json* a, const Json* b) {
    const std::string ra = plataforma::orden_ruta(filas::Tramo(*a).video_exigido());
    const std::string rb = plataforma::orden_ruta(filas::Tramo(*b).video_exigido());
    if (ra != rb) return ra < rb;
    return filas::Tramo(*a).desde_exigido() < filas::Tramo(*b).desde_exigido();
  });
  for (const Json* pp : dentro) {
    const Json& p = *pp;
    const std::string vf = filas::Tramo(p).video_exigido();
    const filas::Metraje fila = filas::de_tabla(footage_analysis, vf);
    const Json& fa = fila.json();
    // A pin on a photo or on a file without a table entry is reported and skipped; rows and
    // discards stay as they were.
    if (!fa.is_object() || fa.empty() || fila.es_foto()) {
      if (avisar) avisar("rescate_sin_video", Json{{"archivo", nombre(vf)}});
      continue;
    }
    const Json& md = fila.metadata();
    const auto dur = fila.duracion();
    double s = std::max(0.0, filas::Tramo(p).desde_exigido());
    double e = filas::Tramo(p).hasta_exigido();
    // A pin of -1 to 12 on a 10 s video becomes 0 to 10. A missing or zero duration sets no upper
    // bound.
    if (dur && *dur != 0) e = std::min(e, *dur);
    // Drops a pin that begins past the end: 12 to 15 on a 10 s video leaves 10 - 12 = -2.
    if (e - s <= 0) continue;

    // These point into `w`, so `w` must not change until the last of them has been read. Rows that
    // merely touch the pin don't count as overlapping.
    std::vector<const Trabajo*> solapa;
    for (const auto& t : w)
      if (filas::Tramo(t.clip).video_guardado() == Json(vf) && filas::Tramo(t.seg).desde_exigido() < e &&
          filas::Tramo(t.seg).hasta_exigido() > s)
        solapa.push_back(&t);
    // A copy, because the row it comes from is erased further down.
    const Json base = solapa.empty() ? escena_en(fa, s) : solapa.front()->clip;

    Json clip = Json::object();
    const filas::TramoEditable nuevo(clip);
    const Json metadata = md.is_object() ? md : Json::object();
    // The order of writes sets the priority: defaults first, then the fields of the first
    // overlapping row, then the pin's own marks, which must not be overwritten.
    nuevo.fijar_rotacion(o_defecto(fila.rotacion_guardada(), 0));
    clip["clip_width"] = o_bien(metadata, "width", 1920);
    clip["clip_height"] = o_bien(metadata, "height", 1080);
    nuevo.fijar_tipo_escena(o_defecto(filas::Tramo(base).tipo_escena_guardado(), "detail"));
    if (!solapa.empty())
      for (const auto& [k, v] : base.items()) clip[k] = v;
    nuevo.fijar_video(vf);
    nuevo.fijar_motivo("rescatado_usuario");
    clip["rescatado_usuario"] = true;
    if (solapa.empty()) {
      clip["score"] = nullptr;
      clip["is_speech"] = false;
    }

    std::optional<Json> puntaje;
    std::vector<std::size_t> ids;
    for (const Trabajo* t : solapa) {
      // The new row spans the union: a pin of 5 to 9 over rows 3-6 and 8-12 gives 3 to 12. Overlap
      // is not tested again with the wider span.
      s = std::min(s, filas::Tramo(t->seg).desde_exigido());
      e = std::max(e, filas::Tramo(t->seg).hasta_exigido());
      ids.push_back(t->id);
      const Json& pj = miembro(t->seg, "puntaje");
      // Keeps the highest score in its stored JSON form; non-numeric scores are ignored.
      if (pj.is_number() && (!puntaje || pj.get<double>() > puntaje->get<double>())) puntaje = pj;
    }
    Json seg = Json::object();
    filas::TramoEditable(seg).fijar_desde_guardado(s);
    filas::TramoEditable(seg).fijar_hasta_guardado(e);
    seg["rescatado_usuario"] = true;
    if (puntaje) seg["puntaje"] = *puntaje;
    // Erasing shifts the elements and leaves `solapa` dangling, which is why the ids were gathered
    // first.
    sacar(w, ids);
    w.push_back(Trabajo{siguiente++, std::move(clip), std::move(seg)});

    // Discards the pin covers, by its own bounds.
    const double ps = filas::Tramo(p).desde_exigido(), pe = filas::Tramo(p).hasta_exigido();
    Json queda = Json::array();
    for (auto& r : descartes) {
      const filas::Tramo d(r);
      const auto a = d.desde(), b = d.hasta();
      // Both ends must lie inside the pin, give or take TOL; a discard that is partly covered, or
      // lacks a bound, stays.
      const bool cubierto = d.video_guardado() == Json(vf) && a && b && *a >= ps - TOL && *b <= pe + TOL;
      if (!cubierto) queda.push_back(std::move(r));
    }
    descartes = std::move(queda);
  }

  // Pins out, in file order, over every row (rescued ones included).
  for (const auto& p : lista) {
    if (filas::mesa::Entrada(p).estado() != "fuera") continue;
    const Json& vf = filas::Tramo(p).video_exigido_guardado();
    const double ps = filas::Tramo(p).desde_exigido(), pe = filas::Tramo(p).hasta_exigido();
    std::vector<std::size_t> ids;
    for (const auto& t : w) {
      if (filas::Tramo(t.clip).video_guardado() != vf) continue;
      const double a = filas::Tramo(t.seg).desde_exigido(), b = filas::Tramo(t.seg).hasta_exigido();
      if (!(a < pe && b > ps)) continue;
      // The row goes only when the pin covers more than half of it, and then it goes whole. For a
      // row of 0 to 10, a pin of 4 to 10 removes it (6 > 5) and one of 5 to 10 doesn't (5 is not
      // over 5).
      if (std::min(b, pe) - std::max(a, ps) <= 0.5 * (b - a)) continue;
      ids.push_back(t.id);
      // The discard records the row's full span, not the pin's, and keeps its score if it had one.
      Json r = Json::object();
      const filas::TramoEditable quitado(r);
      quitado.fijar_video_guardado(vf);
      quitado.fijar_desde_guardado(filas::Tramo(t.seg).desde_exigido_guardado());
      quitado.fijar_hasta_guardado(filas::Tramo(t.seg).hasta_exigido_guardado());
      quitado.fijar_motivo("quitado_usuario");
      if (t.seg.contains("puntaje")) r["puntaje"] = t.seg.at("puntaje");
      descartes.push_back(std::move(r));
    }
    // Done before the next pin, so a row covered by two pins is recorded once.
    sacar(w, ids);
  }

  Filas r;
  r.reserve(w.size());
  for (auto& t : w) r.emplace_back(std::move(t.clip), std::move(t.seg));
  return r;
}

}  // namespace rescates
