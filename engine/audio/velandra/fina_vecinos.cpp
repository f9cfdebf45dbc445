/*
 * Builds a complete set of neighbour functions out of a partly filled one. The wrappers in sueltos
 * adapt the real functions to the slot signatures, fixing the sample rate, window and thread
 * arguments, and con_reales moves one of them into each slot the caller left empty. The fine sync
 * and the continuity check come last, because they call other neighbours: both work on a shared
 * snapshot of the set taken once the slots they need are filled. Slots without a real function
 * here, such as the classification or the copy maker, pass through as they came.
 */
#include "velandra/fina_vecinos.h"

#include <memory>
#include <utility>

#include "config/potencia.h"
#include "velandra/anclaje.h"
#include "velandra/clip.h"
#include "velandra/continuidad.h"
#include "velandra/reemplazos_voz.h"
#include "velandra/fina.h"
#include "velandra/planos_voz.h"
#include "velandra/sincronia.h"
#include "velandra/trazo.h"
#include "velandra/voz_planos.h"

namespace velandra {

using herramientas::Json;

namespace {

// A filled slot wins, so a test's fake survives. The real function is moved out of `origen`, which
// is why con_reales builds a fresh set on each call.
template <class F>
void tomar(F& destino, F& origen) {
  if (!destino) destino = std::move(origen);
}

// The real functions that call no other neighbour.
Vecinos sueltos() {
  Vecinos v;
  v.leer_grabadora = [](const std::string& ruta) { return pcm(ruta, 0.0, std::nullopt, FS); };
  // The caller chooses the rate here, while the recorder reader is tied to FS. The measuring
  // wrappers below assume FS for both signals, so camera samples handed to them must have been
  // decoded at FS as well.
  v.leer_camara = [](const std::string& ruta, int fs) { return pcm(ruta, 0.0, std::nullopt, fs); };
  // The delays of all windows are measured and reduced to one verdict in the same call. The thread
  // count is asked for on each call, not fixed when the set is built.
  v.sincronizar = [](Vista cam, Vista pro, double off0) {
    return veredicto(medir_retardos(cam, pro, off0, FS, VENTANA_S, PASO_S, config::hilos(HILOS_VENTANAS)));
  };
  v.confirmar_una_camara = [](Vista cam, Vista pro, double off0, const Json& r) {
    return confirmar_una_camara(cam, pro, off0, r, FS);
  };
  v.consolidar = [](const std::vector<Medicion>& m) { return consolidar(m); };
  v.confirmar_por_consistencia = [](const Json& r, double pos, const std::optional<Json>& medido) {
    return confirmar_por_consistencia(r, pos, medido);
  };
  v.medir_por_clip = [](const MuestrasPro& pro, double epoch, double dur_s, const MapaClips* clips, CacheCamaras* cache,
                        const std::set<std::string>* solo, Memo* memo, const std::optional<std::string>& ruta) {
    return medir_por_clip(pro, epoch, dur_s, clips, FS, cache, solo, memo, ruta);
  };
  v.medir_clip = [](Vista cam, Vista pro, double off0) { return medir_clip(cam, pro, off0, FS); };
  v.es_entrevista = [](double solape, double duracion) { return es_entrevista(solape, duracion); };
  v.anclar = [](Json& fichas, const Json& footage, const Json& transcripts, Transcriptor* transcribir,
               const std::vector<double>& env, double t0, int sr,
               const std::function<void(double, const std::string&)>& avance,
               const std::vector<std::pair<long long, long long>>& islas) {
    // The slot speaks in plain pairs, so the islands are rebuilt in the anchoring's own type; the
    // envelope wrapper below does the reverse conversion.
    Islas is;
    is.reserve(islas.size());
    for (const auto& [a, b] : islas) is.push_back({a, b});
    return anclar_todos(fichas, footage, transcripts, transcribir, env, t0, sr, avance, is);
  };
  v.envolvente_del_evento = [](const Json& footage, int sr, const std::filesystem::path& cache,
                               std::vector<double>& env, double& t0, std::vector<std::pair<long long, long long>>& islas) {
    TrazoDia t = envolvente_del_evento(footage, sr, cache);
    env = std::move(t.env);
    t0 = t.t0;
    // The caller's vector may hold islands from an earlier call; the envelope and its start are
    // overwritten, but this list is appended to and must be emptied first.
    islas.clear();
    for (const auto& i : t.islas) islas.emplace_back(i[0], i[1]);
  };
  v.voz_sin_musica = [](const std::filesystem::path& d, const Json& footage) {
    return static_cast<bool>(voz_sin_musica(d, &footage));
  };
  v.habla = [](const Json& segmentos) { return !_habla(segmentos).empty(); };
  v.completar_planos_de_voz = [](const std::filesystem::path& d) -> long long { return completar_planos_de_voz(d); };
  return v;
}

}  // namespace

// `v` is taken by value, so the caller's set stays as it was. Put fakes in before calling this:
// the defaults made at the end keep their own snapshot and don't see slots replaced in the
// returned set.
Vecinos con_reales(Vecinos v) {
  Vecinos r = sueltos();
  tomar(v.leer_grabadora, r.leer_grabadora);
  tomar(v.leer_camara, r.leer_camara);
  tomar(v.sincronizar, r.sincronizar);
  tomar(v.confirmar_una_camara, r.confirmar_una_camara);
  tomar(v.consolidar, r.consolidar);
  tomar(v.confirmar_por_consistencia, r.confirmar_por_consistencia);
  tomar(v.medir_por_clip, r.medir_por_clip);
  tomar(v.medir_clip, r.medir_clip);
  tomar(v.es_entrevista, r.es_entrevista);
  tomar(v.anclar, r.anclar);
  tomar(v.envolvente_del_evento, r.envolvente_del_evento);
  // The voice shots completed with the run's own hand-marked speeches.
  if (!v.completar_planos_de_voz && v.archivos_a_mano) {
    // Must run before the default is taken for this slot, or the slot would already be full and
    // the hand-marked speeches would be ignored. Everything is captured by value because the
    // function outlives this call.
    ServiciosPlanos planos = servicios_planos_por_defecto();
    planos.clips_de_voz = [a_mano = v.archivos_a_mano](const std::filesystem::path& d, bool con_habla) {
      return clips_de_voz_con(d, con_habla, a_mano);
    };
    v.completar_planos_de_voz = [planos](const std::filesystem::path& d) -> long long {
      return completar_planos_de_voz(d, std::nullopt, {}, planos);
    };
  }
  tomar(v.completar_planos_de_voz, r.completar_planos_de_voz);
  tomar(v.voz_sin_musica, r.voz_sin_musica);
  tomar(v.habla, r.habla);
  // Neither calls the other: each sees the set without the two.
  const auto base = std::make_shared<const Vecinos>(v);
  // Both closures share ownership of `base`, which keeps it alive as long as either of them
  // exists.
  if (!v.sincronizar_todos)
    v.sincronizar_todos = [base](const Json& fichas, const Json& footage, const std::set<std::string>* solo, Memo* memo) {
      // The slot has no parameter for the number of cameras, so the limit of 2 is set here.
      return sincronizar_todos(*base, fichas, footage, 2, solo, memo);
    };
  if (!v.confirmar_continuidad)
    v.confirmar_continuidad = [base](const std::string& ruta, const std::string& clip, double pos,
                                     CacheContinuidad* cache) { return confirmar_continuidad(*base, ruta, clip, pos, cache); };
  return v;
}

Vecinos vecinos_reales() { return con_reales({}); }

}  // namespace velandra
