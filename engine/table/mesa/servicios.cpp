/*
 * Gives callers one function per service slot: it calls the slot when it is filled and otherwise
 * returns a neutral result, so callers need not test for an empty `std::function`, which would
 * throw if called. Most defaults are an empty list or object, but a few apply a rule to the
 * recorder record or read the saved controls. Some slots also receive the whole `Servicios`, so
 * their code can reach the other slots. The functions keep no state of their own; results depend
 * on the arguments, the slots and what those read.
 */
#include "mesa/servicios.h"

#include <utility>

#include "ajustes/ajustes.h"
#include "filas/grabadora.h"

namespace mesa {

namespace {

const Json& campo(const Json& o, const char* k) { return herramientas::miembro(o, k); }

}  // namespace

Json planos_del_plan(const Json& plan, const std::set<std::string>& enteros, const Indice& idx, double dur_min,
                     const Servicios& s) {
  // Bound by reference, so the stored function is not copied on each call. The other wrappers do
  // the same.
  auto& f = s.planos_del_plan;
  return f ? f(plan, enteros, idx, dur_min) : Json::array();
}

Json chinchetas(const std::filesystem::path& d, const Json& plan, const Json& archivos, const Json& planos,
                const Servicios& s) {
  auto& f = s.chinchetas;
  return f ? f(d, plan, archivos, planos, s) : Json::object();
}

Json discursos(const std::filesystem::path& d, const Indice& idx, const Json& plan, const Json& fa, const Servicios& s) {
  auto& f = s.discursos;
  return f ? f(d, idx, plan, fa, s) : Json::array();
}

// `discursos` is not const because the slot may change the rows in place. Callers that need the
// updated rows must read them after this call; the default leaves them untouched.
Enlazados enlazados(const std::filesystem::path& d, const Indice& idx, Json& discursos, const Json& plan,
                    const Json& fa, const Servicios& s) {
  auto& f = s.enlazados;
  return f ? f(d, idx, discursos, plan, fa, s) : Enlazados{};
}

Json microfonos(const Json& plan, const Indice& idx, const Json& discursos, const Json& extra, const Json& suyos,
                const Servicios& s) {
  auto& f = s.microfonos;
  return f ? f(plan, idx, discursos, extra, suyos) : Json::array();
}

Json mic(const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.mic;
  // The default is an explicit null, not an empty object.
  return f ? f(d) : Json(nullptr);
}

Json controles_del_armado(const std::filesystem::path& d, const Json& plan, const Json& sello, const Servicios& s) {
  auto& f = s.controles_del_armado;
  if (f) return f(d, plan, sello, s);
  // Goes through the wrapper below, so a filled `ajustes_leer` slot still applies here. `plan` and
  // `sello` play no part in this fallback, and `at` throws if `controles` is missing.
  return ajustes_leer(d, s).at("controles");
}

Json ajustes_leer(const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.ajustes_leer;
  return f ? f(d) : ajustes::leer(d);
}

// This and the next two have no slot and forward straight to `ajustes`.
double fac(double v) { return ajustes::fac(v); }

double min_dur(double base, double v) { return ajustes::min_dur(base, v); }

Json migrar(const Json& r) { return ajustes::migrar(r); }

Json rescates_leer(const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.rescates_leer;
  return f ? f(d) : Json::array();
}

Json hoja_refs(const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.hoja_refs;
  return f ? f(d) : Json::object();
}

long long firolento_rotos(const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.firolento_rotos;
  // Zero means no broken records, so the review list adds no notice for them.
  return f ? f(d) : 0;
}

Json firolento_leer(const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.firolento_leer;
  return f ? f(d) : Json::array();
}

Json velandra_leer(const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.velandra_leer;
  return f ? f(d) : Json::object();
}

Json velandra_sin_modelo(const std::filesystem::path& d, const Json& fichas, const Servicios& s) {
  auto& f = s.velandra_sin_modelo;
  return f ? f(d, fichas) : Json::array();
}

Json velandra_para_reemplazar(const Json& fichas, const Servicios& s) {
  auto& f = s.velandra_para_reemplazar;
  if (f) return f(fichas);
  Json r = Json::object();
  for (const auto& [ruta, x] : fichas.items()) {
    // All three conditions are required. A voice recording that is anchored but still `sin_medir`
    // is left out.
    const filas::Grabadora g(x);
    if (g.clase() == "voz" && g.estado_anclaje() == "anclado" && g.estado() == "fino") r[ruta] = x;
  }
  return r;
}

Json velandra_clips_sincronizados(const Json& ficha, const Servicios& s) {
  auto& f = s.velandra_clips_sincronizados;
  return f ? f(ficha) : Json::object();
}

Json enlaces_con_enlaces(const Json& fichas, const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.enlaces_con_enlaces;
  // Without a link step the records come back as a copy, unchanged.
  return f ? f(fichas, d) : fichas;
}

Json enlaces_inutiles(const std::filesystem::path& d, const Json& fa, const Servicios& s) {
  auto& f = s.enlaces_inutiles;
  return f ? f(d, fa) : Json::array();
}

Json velandra_audios_usables(const Json& fichas, const Servicios& s) {
  auto& f = s.velandra_audios_usables;
  return f ? f(fichas) : Json::array();
}

Json velandra_piezas_vigentes(const Json& entrada, const Json& usables, const Servicios& s) {
  auto& f = s.velandra_piezas_vigentes;
  return f ? f(entrada, usables) : Json::array();
}

VozDelPlano velandra_voz_sin_musica(const std::filesystem::path& d, const Json& fa, const Servicios& s) {
  auto& f = s.velandra_voz_sin_musica;
  // The default is an empty function, so whoever receives it must check it before calling it.
  return f ? f(d, fa) : VozDelPlano{};
}

Json velandra_planos_sin_micro(const Json& tl, const Json& fichas, const VozDelPlano& voz, const Servicios& s) {
  auto& f = s.velandra_planos_sin_micro;
  return f ? f(tl, fichas, voz) : Json::object();
}

long long velandra_version_medida(const std::filesystem::path& d, const Servicios& s) {
  auto& f = s.velandra_version_medida;
  // 5 is the lowest version the review list does not treat as old, so an empty slot never asks for
  // a new analysis.
  return f ? f(d) : 5;
}

bool velandra_por_posicion(const Json& ficha, const Servicios& sv) {
  auto& f = sv.velandra_por_posicion;
  if (f) return f(ficha);
  const filas::Grabadora g(ficha);
  const Json& s = g.sincronia();
  const Json& modo = campo(s, "modo");
  // Any truthy `saltos`, or one of the two named modes, rules the record out. A fine voice record
  // without `saltos` but with `modo` "confirmado" gives false.
  return g.clase() == "voz" && g.estado() == "fino" && !herramientas::verdadero(campo(s, "saltos")) &&
         modo != "entrevista" && modo != "confirmado";
}

std::string velandra_codigo_revisar(const Json& ficha, const Servicios& s) {
  auto& f = s.velandra_codigo_revisar;
  if (f) return f(ficha);
  const filas::Grabadora g(ficha);
  // Anchoring is checked first, so a record that is neither anchored nor measured gives
  // `mic_sin_ubicar`.
  if (g.estado_anclaje() != "anclado") return "mic_sin_ubicar";
  // Needs both no measurement and no `camaras`. An anchored, unmeasured record that does list
  // cameras falls through to `mic_sin_confirmar`.
  if (g.estado() == "sin_medir" && !herramientas::verdadero(campo(g.sincronia(), "camaras"))) return "mic_sin_video";
  return "mic_sin_confirmar";
}

}  // namespace mesa
