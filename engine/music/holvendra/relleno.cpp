// Block filling: slot by slot the best available clip whose clean window fills the slot's exact
// length and that passes the quality, duplicate, adjacency, framing and same-file gates; the gates
// of framing and then of the same file relax when nothing passes.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "filas/cancion.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "holvendra/comun.h"
#include "holvendra/holvendra.h"
#include "quibrano/ventanas.h"

namespace holvendra {

namespace {

using herramientas::miembro;

// Fills one block from a shrinking pool of clips. The greedy pass goes slot by slot: it ranks what
// is left, takes the first clip that gets through the gates and removes it, so a key is used at
// most once. `keys` and `chosen` grow in step and are the history the later gates compare against,
// which makes the slot order matter. When that pass chooses nothing, one clip is forced in without
// the gates. What stays in the pool becomes the discard list, with the last reason noted for each
// clip.
struct Disponible {
  std::string clave;
  Json clip;
};

// The number a variety key holds, its default when absent, a failure when required and absent.
double variedad(const Json& v, const char* clave, std::optional<double> defecto) {
  if (v.is_object() && v.contains(clave)) return v.at(clave).get<double>();
  if (!defecto) throw std::runtime_error(std::string("variety sin '") + clave + "'");
  return *defecto;
}

// The copy of `clip` showing the window (in, out).
Json con_ventana(const Json& clip, double in, double out) {
  Json c = clip;
  const filas::TramoEditable t(c);
  // The setters write through `t` into `c`, so the source clip keeps its own bounds. The duration
  // is rounded from the raw difference, not taken from the two rounded bounds.
  t.fijar_desde_guardado(r3(in));
  t.fijar_hasta_guardado(r3(out));
  t.fijar_duracion(r3(out - in));
  return c;
}

// A record pick_window reads: `start` and `end` as numbers.
Json numerico(const Json& clip) {
  Json c = clip;
  const filas::Tramo o(clip);
  const filas::TramoEditable t(c);
  t.fijar_desde_guardado(numero_de(o.desde_guardado(), filas::kDesde, clip));
  t.fijar_hasta_guardado(numero_de(o.hasta_guardado(), filas::kHasta, clip));
  return c;
}

}  // namespace

std::pair<Json, Json> fill_block_slots(const Json& block, const Json& profiles, const Json& slots, const Json& tpl) {
  const Json& clips = miembro(block, "clips").is_array() ? block.at("clips") : Json::array();
  // The first clip's section stands for the whole block when scoring; "dance" applies when there
  // is no clip or no section.
  std::string phase = "dance";
  if (!clips.empty())
    if (auto s = filas::Tramo(clips[0]).seccion()) phase = *s;
  const Json& var = miembro(tpl, "variety");
  // These two keys have defaults. `max_embed_sim` and `max_same_framing_run` have none and are
  // read inside their gates, so a template without them fails only once a candidate gets that far.
  const double max_adj = variedad(var, "max_adjacent_sim", 0.85);
  const long long gap = static_cast<long long>(variedad(var, "min_scene_gap", 2.0));

  // The store is ordered (a lookup walks it): each profile found once by key.
  std::unordered_map<std::string, const Json*> indice;
  if (profiles.is_object())
    for (const auto& [k, v] : profiles.items()) indice.emplace(k, &v);
  // Static because `perfil` hands out a reference to it for keys without a profile.
  static const Json vacio = Json::object();
  auto perfil = [&](const std::string& k) -> const Json& {
    const auto it = indice.find(k);
    return it == indice.end() ? vacio : *it->second;
  };

  const auto chrono = _chrono_rank(clips);
  std::vector<Disponible> disp;
  std::unordered_map<std::string, double> base;
  for (const auto& c : clips) {
    const std::string k = clip_key(c);
    auto it = std::find_if(disp.begin(), disp.end(), [&](const Disponible& d) { return d.clave == k; });
    // A repeated key keeps its first place in the pool but takes the data of the later clip.
    if (it != disp.end()) it->clip = c;
    else disp.push_back({k, c});
  }
  for (const auto& d : disp) base[d.clave] = score_clip(d.clip, perfil(d.clave), phase, tpl);

  Json chosen = Json::array();
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::string> razon;
  const std::size_t n = slots.is_array() ? slots.size() : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dur = slots[i].at("dur").get<double>();
    // The slot's place in the block, 0 to 1, on the same scale as `chrono`: slot 2 of 5 gives 0.5.
    // A single slot gives 0, which favours the earliest footage.
    const double p = static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(1, n - 1));
    std::vector<std::size_t> orden(disp.size());
    for (std::size_t j = 0; j < orden.size(); ++j) orden[j] = j;
    auto valor = [&](std::size_t j) {
      const auto& k = disp[j].clave;
      // Chronology adds 0.1 at most: at p = 0.5 a clip of rank 0.5 gains 0.1 and one of rank 0
      // gains 0.05, so it mainly settles near ties in content score.
      return base[k] + 0.1 * (1.0 - std::abs(chrono.at(k) - p));
    };
    // Stable, so clips of equal value stay in pool order and the plan comes out the same on each
    // run.
    std::stable_sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) { return valor(a) > valor(b); });

    std::optional<std::size_t> elegido;
    quibrano::Tramo ventana;
    // Level 0 applies all the gates, level 1 drops the framing run, level 2 also drops the
    // same-file gate. Profile, quality, similarity and window are demanded at each level.
    for (int nivel = 0; nivel <= 2 && !elegido; ++nivel) {
      for (const std::size_t j : orden) {
        const auto& [k, clip] = disp[j];
        // Later slots and levels overwrite the reason, so a discard reports the clip's latest
        // rejection, not its first.
        auto rechazar = [&](const char* r) { razon[k] = r; };
        if (!indice.count(k)) { rechazar("sin perfil"); continue; }
        const Json& pf = *indice.at(k);
        if (miembro(pf, "quality_ok").is_boolean() && !pf.at("quality_ok").get<bool>()) { rechazar("calidad"); continue; }
        const Json& emb = miembro(pf, "embedding");
        bool dup = false;
        for (const auto& ck : keys)
          if (emb_sim(emb, miembro(perfil(ck), "embedding")) > variedad(var, "max_embed_sim", std::nullopt)) dup = true;
        if (dup) { rechazar("duplicado"); continue; }
        if (!keys.empty() && emb_sim(emb, miembro(perfil(keys.back()), "embedding")) > max_adj) {
          rechazar("adyacencia");
          continue;
        }
        if (nivel == 0) {
          const auto run = static_cast<std::size_t>(variedad(var, "max_same_framing_run", std::nullopt));
          // With a run of 2, a candidate is turned away when the last two chosen clips both have
          // its framing; with fewer than two chosen the gate does not apply.
          if (keys.size() >= run) {
            bool igual = true;
            for (std::size_t q = keys.size() - run; q < keys.size(); ++q)
              if (miembro(perfil(keys[q]), "framing") != miembro(pf, "framing")) igual = false;
            if (igual) { rechazar("racha de encuadre"); continue; }
          }
        }
        if (nivel <= 1 && gap > 1) {
          bool misma = false;
          // Looks back over the last gap - 1 choices: a gap of 3 with 5 chosen compares entries 3
          // and 4. A gap of 1 switches the gate off.
          const std::size_t desde = keys.size() > static_cast<std::size_t>(gap - 1) ? keys.size() - (gap - 1) : 0;
          for (std::size_t q = desde; q < chosen.size(); ++q)
            if (filas::Tramo(chosen[q]).video_exigido_guardado() == filas::Tramo(clip).video_exigido_guardado()) misma = true;
          if (misma) { rechazar("misma escena contigua"); continue; }
        }
        const Json num = numerico(clip);
        const auto w = quibrano::pick_window(num, pf, dur, false);
        if (!w) {
          const filas::Tramo t(num);
          // The reason depends on length alone: a clip long enough for the slot had no acceptable
          // window, a shorter one could never fill it.
          const double largo = t.hasta_exigido() - t.desde_exigido();
          rechazar(largo >= dur ? "zoom/inestable en toda ventana" : "muy corto para el slot");
          continue;
        }
        elegido = j;
        ventana = *w;
        break;
      }
    }
    // The first slot that no clip fits ends the block, so the choices match an unbroken run of
    // slots from the start, with no hole in the middle.
    if (!elegido) break;
    chosen.push_back(con_ventana(disp[*elegido].clip, ventana.first, ventana.second));
    keys.push_back(disp[*elegido].clave);
    razon.erase(disp[*elegido].clave);
    disp.erase(disp.begin() + static_cast<std::ptrdiff_t>(*elegido));
  }

  // Coverage of last resort: the clip with the best content score goes in even if the gates turned
  // it down, and the entry is flagged.
  if (chosen.empty() && !disp.empty()) {
    std::size_t mejor = 0;
    for (std::size_t j = 1; j < disp.size(); ++j)
      if (base[disp[j].clave] > base[disp[mejor].clave]) mejor = j;
    const Json num = numerico(disp[mejor].clip);
    const Json& pf = perfil(disp[mejor].clave);
    const double start = filas::Tramo(num).desde_exigido(), end = filas::Tramo(num).hasta_exigido();
    // Capped at the clip's own length, which keeps `end - dur` from falling before `start` in the
    // clamp below.
    const double dur = std::min(n > 0 ? slots[0].at("dur").get<double>() : 2.0, end - start);
    auto w = quibrano::pick_window(num, pf, dur, true);
    if (!w) {
      double peak = herramientas::numero(miembro(pf, "motion_peak_t")).value_or(0.0);
      if (peak == 0.0) peak = (start + end) / 2.0;
      // Centres the shot on the motion peak and keeps it inside the clip: for 10 to 14 s, a 1 s
      // shot and a peak at 13.8, the start 13.3 is pulled back to 13.0. A peak of 0 counts as
      // absent and the middle is used.
      const double s = std::min(std::max(start, peak - dur / 2.0), end - dur);
      w = quibrano::Tramo{r3(s), r3(s + dur)};
    }
    Json e = con_ventana(disp[mejor].clip, w->first, w->second);
    e["coverage_fallback"] = true;
    chosen.push_back(std::move(e));
    disp.erase(disp.begin() + static_cast<std::ptrdiff_t>(mejor));
  }

  Json discards = Json::array();
  for (const auto& d : disp) {
    // Clips without a noted reason were never turned down: the block ended before they were
    // needed.
    const auto it = razon.find(d.clave);
    discards.push_back({{"clip", d.clave}, {filas::cancion::kMotivo, it != razon.end() ? it->second : "sin lugar (canción manda)"}});
  }
  return {chosen, discards};
}

}  // namespace holvendra
