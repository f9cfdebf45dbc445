#include "mesa/servicios.h"

#include <utility>

#include "ajustes/ajustes.h"
#include "filas/grabadora.h"

namespace mesa {

namespace {

const Json& campo(const Json& o, const char* k) { return herramientas::miembro(o, k); }

Servicios& instalados() {
  static Servicios s;
  return s;
}

}  // namespace

void instalar_servicios(Servicios s) { instalados() = std::move(s); }

const Servicios& servicios() { return instalados(); }

Json planos_del_plan(const Json& plan, const std::set<std::string>& enteros, const Indice& idx, double dur_min) {
  auto& f = servicios().planos_del_plan;
  return f ? f(plan, enteros, idx, dur_min) : Json::array();
}

Json chinchetas(const std::filesystem::path& d, const Json& plan, const Json& archivos, const Json& planos) {
  auto& f = servicios().chinchetas;
  return f ? f(d, plan, archivos, planos) : Json::object();
}

Json discursos(const std::filesystem::path& d, const Indice& idx, const Json& plan, const Json& fa) {
  auto& f = servicios().discursos;
  return f ? f(d, idx, plan, fa) : Json::array();
}

Enlazados enlazados(const std::filesystem::path& d, const Indice& idx, Json& discursos, const Json& plan,
                    const Json& fa) {
  auto& f = servicios().enlazados;
  return f ? f(d, idx, discursos, plan, fa) : Enlazados{};
}

Json microfonos(const Json& plan, const Indice& idx, const Json& discursos, const Json& extra, const Json& suyos) {
  auto& f = servicios().microfonos;
  return f ? f(plan, idx, discursos, extra, suyos) : Json::array();
}

Json mic(const std::filesystem::path& d) {
  auto& f = servicios().mic;
  return f ? f(d) : Json(nullptr);
}

Json controles_del_armado(const std::filesystem::path& d, const Json& plan, const Json& sello) {
  auto& f = servicios().controles_del_armado;
  if (f) return f(d, plan, sello);
  return ajustes_leer(d).at("controles");
}

Json ajustes_leer(const std::filesystem::path& d) {
  auto& f = servicios().ajustes_leer;
  return f ? f(d) : ajustes::leer(d);
}

double fac(double v) {
  auto& f = servicios().ajustes_fac;
  return f ? f(v) : ajustes::fac(v);
}

double min_dur(double base, double v) {
  auto& f = servicios().ajustes_min_dur;
  return f ? f(base, v) : ajustes::min_dur(base, v);
}

Json migrar(const Json& r) {
  auto& f = servicios().ajustes_migrar;
  return f ? f(r) : ajustes::migrar(r);
}

Json rescates_leer(const std::filesystem::path& d) {
  auto& f = servicios().rescates_leer;
  return f ? f(d) : Json::array();
}

Json hoja_refs(const std::filesystem::path& d) {
  auto& f = servicios().hoja_refs;
  return f ? f(d) : Json::object();
}

long long firolento_rotos(const std::filesystem::path& d) {
  auto& f = servicios().firolento_rotos;
  return f ? f(d) : 0;
}

Json firolento_leer(const std::filesystem::path& d) {
  auto& f = servicios().firolento_leer;
  return f ? f(d) : Json::array();
}

Json velandra_leer(const std::filesystem::path& d) {
  auto& f = servicios().velandra_leer;
  return f ? f(d) : Json::object();
}

Json velandra_para_reemplazar(const Json& fichas) {
  auto& f = servicios().velandra_para_reemplazar;
  if (f) return f(fichas);
  Json r = Json::object();
  for (const auto& [ruta, x] : fichas.items()) {
    const filas::Grabadora g(x);
    if (g.clase() == "voz" && g.estado_anclaje() == "anclado" && g.estado() == "fino") r[ruta] = x;
  }
  return r;
}

Json velandra_clips_sincronizados(const Json& ficha) {
  auto& f = servicios().velandra_clips_sincronizados;
  return f ? f(ficha) : Json::object();
}

Json enlaces_con_enlaces(const Json& fichas, const std::filesystem::path& d) {
  auto& f = servicios().enlaces_con_enlaces;
  return f ? f(fichas, d) : fichas;
}

Json velandra_audios_usables(const Json& fichas) {
  auto& f = servicios().velandra_audios_usables;
  return f ? f(fichas) : Json::array();
}

Json velandra_piezas_vigentes(const Json& entrada, const Json& usables) {
  auto& f = servicios().velandra_piezas_vigentes;
  return f ? f(entrada, usables) : Json::array();
}

VozDelPlano velandra_voz_sin_musica(const std::filesystem::path& d, const Json& fa) {
  auto& f = servicios().velandra_voz_sin_musica;
  return f ? f(d, fa) : VozDelPlano{};
}

Json velandra_planos_sin_micro(const Json& tl, const Json& fichas, const VozDelPlano& voz) {
  auto& f = servicios().velandra_planos_sin_micro;
  return f ? f(tl, fichas, voz) : Json::object();
}

long long velandra_version_medida(const std::filesystem::path& d) {
  auto& f = servicios().velandra_version_medida;
  return f ? f(d) : 5;
}

bool velandra_por_posicion(const Json& ficha) {
  auto& f = servicios().velandra_por_posicion;
  if (f) return f(ficha);
  const filas::Grabadora g(ficha);
  const Json& s = g.sincronia();
  const Json& modo = campo(s, "modo");
  return g.clase() == "voz" && g.estado() == "fino" && !herramientas::verdadero(campo(s, "saltos")) &&
         modo != "entrevista" && modo != "confirmado";
}

std::string velandra_codigo_revisar(const Json& ficha) {
  auto& f = servicios().velandra_codigo_revisar;
  if (f) return f(ficha);
  const filas::Grabadora g(ficha);
  if (g.estado_anclaje() != "anclado") return "mic_sin_ubicar";
  if (g.estado() == "sin_medir" && !herramientas::verdadero(campo(g.sincronia(), "camaras"))) return "mic_sin_video";
  return "mic_sin_confirmar";
}

}  // namespace mesa
