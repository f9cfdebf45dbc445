// The assembly's measuring neighbours and their defaults.
#include <algorithm>

#include "config/tablas.h"
#include "config/aperturas.h"
#include "quibrano/perfil_ventana.h"
#include "quibrano/ventanas.h"
#include "tramonte/armado_comun.h"
#include "tramonte/ensamblado.h"

namespace tramonte {

using namespace armado;

// Built on the first call and shared from then on, so callers get a reference to one set that
// lives for the whole program.
const std::set<std::string>& QUALITY_DISCARD() {
  static const std::set<std::string> s = {"no_frames", "overexposed", "too_short", "too_dark", "blurry", "error"};
  return s;
}

namespace {

// Sweeps a cursor over a sorted copy of the spans and emits the gaps it jumps over. With 0 to 10
// and spans 2-4, 3-6 and 9-12, it yields 0-2 and 6-9: the overlap only moves the cursor to 6, and
// the last span takes it past 10, so no tail is left.
std::vector<Tramo> restar_simple(double a, double b, const std::vector<Tramo>& tramos) {
  std::vector<Tramo> orden = tramos;
  std::sort(orden.begin(), orden.end());
  std::vector<Tramo> r;
  double cur = a;
  for (const auto& [s, e] : orden) {
    if (e <= cur || s >= b) continue;
    if (s > cur && s - cur > 1e-6) r.emplace_back(cur, std::min(s, b));
    cur = std::max(cur, e);
    if (cur >= b) break;
  }
  if (b - cur > 1e-6) r.emplace_back(cur, b);
  return r;
}

double clipint(const std::string& k, double d) {
  const Json& v = herramientas::miembro(config::CLIPINT(), k);
  return v.is_number() ? v.get<double>() : d;
}

}  // namespace

// Fills in just the hooks the caller left empty, so each can be replaced on its own.
Medidas completar(Medidas m, const EstadoCorrida* st) {
  // The hooks returned share this copy of the state and so do not depend on how long `st` lives; a
  // null `st` gives a default state.
  auto estado = std::make_shared<const EstadoCorrida>(st ? *st : EstadoCorrida{});
  if (!m.perfil)
    m.perfil = [](const std::string& v, double a, double b) -> Json {
      // A missing profile becomes an empty object, which the default gate below reports as not
      // measured.
      const quibrano::PerfilPtr p = quibrano::window_profile(v, a, b);
      return p ? *p : Json::object();
    };
  if (!m.pick_window)
    m.pick_window = [](const Json& clip, const Json& prof, double dur, bool sucio) {
      return quibrano::pick_window(clip, prof, dur, sucio);
    };
  // Null means "nothing wrong", so this default rejects nothing. It has to be set before the gate,
  // which copies it.
  if (!m.bad_window) m.bad_window = [](const Json&, const std::string&) { return Json(); };
  if (!m.gate_medida) {
    auto malo = m.bad_window;
    m.gate_medida = [malo](const Json& prof, const std::string& v) -> std::pair<Json, Json> {
      if (!prof.is_object() || prof.empty()) return {Json(NO_MEDIDO), Json()};
      return {malo(prof, v), Json()};
    };
  }
  if (!m.min_dur_de)
    m.min_dur_de = [estado](const std::string& v, double md) {
      // With a request of 2.0 and a base of 1.2 a video in `habla` gets 1.2; a base of 0 leaves
      // the request as it is.
      if (estado->habla.count(v) && estado->min_dur_base != 0.0) return std::min(md, estado->min_dur_base);
      return md;
    };
  if (!m.ctx_umbral)
    m.ctx_umbral = [estado](const std::string& v, const std::string& k) {
      // A numeric threshold of the video's group wins; without a group, an entry or a number
      // there, the configured value applies, or else 0.
      if (const long long* g = estado->ctx_grupo.buscar(v)) {
        auto it = estado->ctx_umbral.find(*g);
        if (it != estado->ctx_umbral.end() && herramientas::miembro(it->second, k).is_number())
          return it->second[k].get<double>();
      }
      return clipint(k, 0.0);
    };
  if (!m.shake_max)
    m.shake_max = [estado](const std::string& v) {
      double f = estado->shake_factor;
      // The factor can loosen the limit for these videos but not tighten it: 0.8 counts as 1,
      // while 1.5 stays 1.5.
      if (estado->habla.count(v)) f = std::max(1.0, f);
      return clipint("level1_max_shake", 12.0) * f;
    };
  if (!m.razones) m.razones = [](const Json&, const std::string&) { return Json(); };
  if (!m.restar) m.restar = restar_simple;
  if (m.trabajadores <= 0) m.trabajadores = std::max(1, config::trabajadores_video(estado->mp));
  return m;
}

}  // namespace tramonte
