// Marking videos as speeches by hand: the call's context (the analysis and the user's "no"
// answers), the project-video check, the order of a record's pieces, and `marcar` itself, which
// brings each chosen video's chain into one record and joins the records a chain touches.
#include <algorithm>
#include <chrono>
#include <system_error>
#include <tuple>
#include <utility>

#include "filas/metraje.h"
#include "filas/plan.h"
#include "firolento/firolento.h"
#include "firolento/interno.h"

namespace plataforma {
std::string orden_ruta(const std::filesystem::path& ruta);
}

namespace firolento {

using herramientas::miembro;

std::function<std::int64_t()>& reloj_ms() {
  // Allocated once and not freed, so the returned reference stays valid through program exit.
  static auto* r = new std::function<std::int64_t()>([] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  });
  return *r;
}

std::optional<Json> _json(const fs::path& p) {
  try {
    Json v = herramientas::leer_json(p);
    if (v.is_object()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Contexto _contexto(const fs::path& d) {
  Contexto c;
  try {
    c.fa = herramientas::leer_json(d / "footage_analysis.json");
  } catch (const std::filesystem::filesystem_error& e) {
    // Just a missing file means "not analysed"; a permission or disk error keeps its own type.
    if (e.code() == std::errc::no_such_file_or_directory) throw SinAnalizar("footage_analysis.json");
    throw;
  }
  if (const auto o = _json(d / "speech_overrides.json")) {
    const Json& files = miembro(*o, "files");
    // An explicit false is what counts as the user's "no"; true, null or another type leaves the
    // video free to join chains.
    if (files.is_object())
      for (const auto& [ruta, v] : files.items())
        if (v.is_boolean() && !v.get<bool>()) c.negados.insert(ruta);
  }
  return c;
}

void _es_video(const Json& fa, const Json& v, const std::optional<fs::path>& d) {
  if (v.is_string()) {
    const std::string& ruta = v.get_ref<const std::string&>();
    // The analysis is asked first, so a finished video passes even if it is still listed in one of
    // the pending files.
    if (filas::de_tabla(fa, ruta).es_video()) return;
    if (d) {
      for (const char* nombre : {"provisorios.json", "cola_meta.json"}) {
        const auto o = _json(*d / nombre);
        if (o && o->contains(ruta)) throw SinAnalizar(ruta);
      }
    }
    throw Invalido(ruta);
  }
  throw Invalido(v.dump());
}

Json _orden(const Json& fa, const Json& piezas) {
  struct Clave {
    double t;
    std::string orden;
    std::size_t i;
  };
  // Keys are computed once per piece, before sorting. A piece without a start time gets 0 and so
  // goes ahead of those with a positive clock time.
  std::vector<Clave> claves;
  for (std::size_t i = 0; i < piezas.size(); ++i) {
    const Json& vf = filas::Tramo(piezas[i]).video_guardado();
    const std::string ruta = vf.is_string() ? vf.get<std::string>() : std::string();
    claves.push_back({inicio(fa, ruta).value_or(0.0), plataforma::orden_ruta(ruta), i});
  }
  std::stable_sort(claves.begin(), claves.end(),
                   [](const Clave& a, const Clave& b) { return std::tie(a.t, a.orden) < std::tie(b.t, b.orden); });
  Json r = Json::array();
  for (const Clave& c : claves) r.push_back(piezas[c.i]);
  return r;
}

namespace {

bool tiene_id(const Json& lista, const std::string& id) {
  return std::any_of(lista.begin(), lista.end(), [&](const Json& r) { return miembro(r, "id") == Json(id); });
}

bool contiene(const Json& registro, const std::string& vf) {
  for (const Json& p : miembro(registro, "piezas"))
    if (filas::Tramo(p).video_guardado() == Json(vf)) return true;
  return false;
}

void sumar_id(Json& cambiados, const Json& id) {
  if (std::find(cambiados.begin(), cambiados.end(), id) == cambiados.end()) cambiados.push_back(id);
}

// A new record's id: "m" and the milliseconds of now, raised by 1 while the list holds it.
std::pair<std::string, std::int64_t> id_nuevo(const Json& lista) {
  // If the clock gives 5000 and "m5000" is taken, the id is "m5001" and 5001 is returned with it,
  // so the record's `ts` comes from the same number as its id.
  std::int64_t ms = reloj_ms()();
  while (tiene_id(lista, "m" + std::to_string(ms))) ++ms;
  return {"m" + std::to_string(ms), ms};
}

// Step 5 of one video: its chain into the record it touches first (joining the others), or into
// a new record.
void marcar_uno(const std::string& v, const Json& fa, const Json& voz, const std::set<std::string>& negados,
                std::set<std::string>& marcados, Marcado& m) {
  Json& lista = m.lista;
  // Also covers a video that the chain of an earlier one in this same call has just brought in.
  if (archivos(lista).count(v)) return;
  const Json cadena = vecinos(v, fa, voz, negados);
  std::vector<std::size_t> tocan;
  for (std::size_t i = 0; i < lista.size(); ++i)
    for (const Json& p : cadena)
      if (contiene(lista[i], filas::Tramo(p).video_guardado().get<std::string>())) {
        // One shared file is enough, and leaving the inner loop keeps each record's index in
        // `tocan` once, in ascending order.
        tocan.push_back(i);
        break;
      }

  Json nuevas = Json::array();
  Json id;
  Json quitados = Json::array();
  if (!tocan.empty()) {
    // The touched record that comes first in the file survives and keeps its id and `ts`; the
    // others give it their pieces and disappear.
    Json& superviviente = lista[tocan[0]];
    id = superviviente["id"];
    std::set<std::string> tiene = archivos(Json::array({superviviente}));
    for (std::size_t k = 1; k < tocan.size(); ++k) {
      quitados.push_back(lista[tocan[k]]["id"]);
      for (const Json& p : lista[tocan[k]]["piezas"]) {
        const std::string vf = filas::Tramo(p).video_exigido();
        // `insert` reports whether the path was new, so a file held by two records enters once.
        // Absorbed pieces go in before the chain's, so a stored piece wins over the chain's fresh
        // copy of the same file.
        if (tiene.insert(vf).second) nuevas.push_back(p);
      }
    }
    for (const Json& p : cadena)
      if (tiene.insert(filas::Tramo(p).video_exigido()).second) nuevas.push_back(p);
    const Json& viejas = superviviente["piezas"];
    // Neighbours are noted from the survivor's old list, before the merge, so that `_rehuecos` can
    // tell whose neighbour changed. Pieces from elsewhere have no entry there and are measured
    // again.
    const Vecindad antes_de = _vecinos_de(viejas);
    Json todas = viejas;
    for (const Json& p : nuevas) todas.push_back(p);
    superviviente["piezas"] = _rehuecos(fa, _orden(fa, todas), antes_de);
    // Erasing from the highest index down keeps the remaining indices right: with `tocan` {1, 3,
    // 4}, 4 goes first, then 3, and 1 is the survivor.
    for (std::size_t k = tocan.size(); k-- > 1;) lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(tocan[k]));
  } else {
    const auto [nuevo, ms] = id_nuevo(lista);
    id = nuevo;
    // The id holds milliseconds while `ts` holds whole seconds.
    lista.push_back(Json{{"id", nuevo}, {"ts", ms / 1000}, {"piezas", cadena}});
    nuevas = cadena;
  }
  sumar_id(m.cambiados, id);
  for (const Json& q : quitados) sumar_id(m.cambiados, q);
  for (const Json& p : nuevas) {
    const std::string vf = filas::Tramo(p).video_exigido();
    // Pieces moved over from an absorbed record were already marked, so they are not reported as
    // added; neither is the video the user chose.
    if (miembro(p, "por") == Json("continua") && !marcados.count(vf))
      m.sumados.push_back(Json{{"id", id}, {filas::kVideo, vf}, {"regla", miembro(p, "regla")}, {"hueco_s", miembro(p, "hueco_s")}});
  }
  for (const Json& p : nuevas) marcados.insert(filas::Tramo(p).video_exigido());
}

}  // namespace

Marcado marcar(const fs::path& d, const std::vector<std::string>& videos) {
  const Contexto c = _contexto(d);
  // Every path is checked before the lock is taken, so one bad path rejects the whole call with
  // nothing written.
  for (const std::string& v : videos) _es_video(c.fa, Json(v), d);
  Marcado m;
  bajo_cerrojo(d, [&] {
    // Read inside the lock, so the list being changed is the one that the save replaces.
    m.lista = _cargar(d);
    if (videos.empty()) return;
    const Json voz = voz_del_dia(d, c.fa);
    std::set<std::string> marcados = archivos(m.lista);
    // `m.lista` grows between videos, so two videos of one chain end in one record.
    for (const std::string& v : videos) marcar_uno(v, c.fa, voz, c.negados, marcados, m);
    if (!m.cambiados.empty()) guardar(d, m.lista);
  });
  return m;
}

}  // namespace firolento
