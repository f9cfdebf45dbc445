// Exact undo and redo: each change names a record by id and gives its whole list of pieces. Every
// check comes before the first change, and the file is written once at the end.
#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "filas/plan.h"
#include "firolento/firolento.h"
#include "firolento/interno.h"

namespace firolento {

using herramientas::miembro;

namespace {

// The keys a stored piece keeps, in this order.
const char* const kClaves[] = {filas::kVideo, "por", "regla", "hueco_s", "antes"};

struct Cambio {
  std::string id;
  Json piezas;  // every piece a map
};

// The stamp of a record made from `id`: its digits after the first character as milliseconds,
// else (not digits, or too many for a number) the current time.
std::int64_t ts_de_id(const std::string& id) {
  if (id.size() > 1) {
    const char* a = id.data() + 1;
    const char* b = id.data() + id.size();
    std::int64_t ms = 0;
    const auto [p, ec] = std::from_chars(a, b, ms);
    if (ec == std::errc() && p == b && std::all_of(a, b, [](char c) { return c >= '0' && c <= '9'; })) return ms / 1000;
  }
  return reloj_ms()() / 1000;
}

// Each given piece over the stored one of the same file (or a chosen piece), cut to kClaves.
Json piezas_de(const Json& dadas, const Json* previo) {
  std::map<std::string, Json> conocidas;
  if (previo)
    for (const Json& p : (*previo)["piezas"]) conocidas[filas::Tramo(p).video_exigido()] = p;
  Json r = Json::array();
  for (const Json& dada : dadas) {
    const Json& vf = filas::Tramo(dada).video_guardado();
    Json base = {{"por", "usuario"}};
    if (vf.is_string())
      if (const auto it = conocidas.find(vf.get<std::string>()); it != conocidas.end()) base = it->second;
    for (const char* k : kClaves)
      if (dada.contains(k)) base[k] = dada[k];
    Json p = Json::object();
    for (const char* k : kClaves)
      if (base.contains(k)) p[k] = base[k];
    r.push_back(std::move(p));
  }
  return r;
}

void aplicar_cambio(const Cambio& c, const Json& fa, Json& lista) {
  const Json* previo = nullptr;
  for (const Json& r : lista)
    if (r["id"] == Json(c.id)) {
      previo = &r;
      break;
    }
  const Json ordenadas = _orden(fa, piezas_de(c.piezas, previo));
  const Vecindad antes_de = _vecinos_de(previo ? (*previo)["piezas"] : ordenadas);
  const Json nuevas = _rehuecos(fa, ordenadas, antes_de);
  Json ts;
  if (previo && herramientas::verdadero(miembro(*previo, "ts"))) ts = (*previo)["ts"];
  else ts = ts_de_id(c.id);

  const std::set<std::string> rutas = archivos(Json::array({Json{{"piezas", nuevas}}}));
  Json resto = Json::array();
  for (const Json& r : lista) {
    if (r["id"] == Json(c.id)) continue;
    Json piezas = Json::array();
    for (const Json& p : r["piezas"])
      if (!rutas.count(filas::Tramo(p).video_exigido())) piezas.push_back(p);
    if (piezas.empty()) continue;
    Json copia = r;
    copia["piezas"] = std::move(piezas);
    resto.push_back(std::move(copia));
  }
  if (!nuevas.empty()) resto.push_back(Json{{"id", c.id}, {"ts", ts}, {"piezas", nuevas}});
  lista = std::move(resto);
}

}  // namespace

Json poner(const fs::path& d, const Json& cambios) {
  const Contexto ctx = _contexto(d);
  if (!cambios.is_array()) throw Invalido(cambios.dump());
  std::vector<Cambio> lista_cambios;
  for (const Json& c : cambios) {
    const Json& id = miembro(c, "id");
    const Json& piezas = miembro(c, "piezas");
    if (!c.is_object() || !id.is_string() || id.get_ref<const std::string&>().empty() || !piezas.is_array())
      throw Invalido(c.dump());
    Cambio k{id.get<std::string>(), Json::array()};
    for (const Json& p : piezas) k.piezas.push_back(p.is_object() ? p : Json{{filas::kVideo, p}});
    lista_cambios.push_back(std::move(k));
  }
  Json lista;
  bajo_cerrojo(d, [&] {
    lista = _cargar(d);
    const std::set<std::string> guardados = archivos(lista);
    for (const Cambio& c : lista_cambios)
      for (const Json& p : c.piezas) {
        const Json& vf = filas::Tramo(p).video_guardado();
        if (!(vf.is_string() && guardados.count(vf.get<std::string>()))) _es_video(ctx.fa, vf, d);
      }
    for (const Cambio& c : lista_cambios) aplicar_cambio(c, ctx.fa, lista);
    guardar(d, lista);
  });
  return lista;
}

}  // namespace firolento
