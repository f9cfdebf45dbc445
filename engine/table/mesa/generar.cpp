// The table builder and its file and camera entries.
#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "filas/mesa.h"
#include "filas/metraje.h"
#include "medios/indice.h"
#include "medios/sonda.h"
#include "mesa/mesa.h"
#include "proyecto/camaras.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"

namespace mesa {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

// Builds the whole table of a project as one JSON document. `generar` loads the project's files
// into a `Contexto`, settles a sorted list of paths, and takes from it the positions by which
// shots, speeches and links refer to files. With a valid plan the shots come from the cut; without
// one they come from the stored provisional rows, and videos still queued get analysis rows made
// in memory. `indexar` has to run once those rows are in, because the lookups hold pointers, and
// the file entries must exist before the cameras that count them.
bool existe(const std::string& ruta) {
  std::error_code ec;
  return fs::exists(ruta, ec);
}

std::string nombre_de(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// An object read tolerantly: anything else is an empty map.
Json objeto_de(const fs::path& f) {
  Json j = json_de(f, Json::object());
  return j.is_object() ? j : Json::object();
}

// Gives back a reference to the argument itself when it is an object, so the argument must outlive
// the result.
const Json& objeto_o_vacio(const Json& v) {
  static const Json vacio = Json::object();
  return v.is_object() ? v : vacio;
}

// Path components without empty or "." parts, for folder containment.
std::vector<std::string> partes(const std::string& ruta) {
  std::vector<std::string> r;
  for (const auto& p : fs::path(ruta)) {
    const std::string s = p.string();
    if (!s.empty() && s != ".") r.push_back(s);
  }
  return r;
}

// The camera of a queued video: the deepest camera folder that holds it; the greater id on a tie.
Json camara_de(const std::string& ruta, const Json& p, const std::vector<std::string>& ids) {
  const auto pr = partes(ruta);
  const Json& cams = p.at("camaras");
  Json mejor = nullptr;
  std::size_t hondo = 0;
  // Ids and cameras are paired by position, and the loop ends with the shorter of the two.
  for (std::size_t i = 0; i < ids.size() && i < cams.size(); ++i) {
    const Json& carpeta = miembro(cams[i], "carpeta");
    if (!carpeta.is_string()) continue;
    const auto pc = partes(carpeta.get<std::string>());
    // Compares whole components, so /v/cam1 does not hold /v/cam10/a.mp4 as a text prefix would. A
    // folder with no components is skipped, since it would match every path.
    if (pc.empty() || pc.size() > pr.size() || !std::equal(pc.begin(), pc.end(), pr.begin())) continue;
    // For /v/a/b/c.mp4 the folder /v/a/b (four parts, counting the root) beats /v/a (three),
    // whichever comes first.
    if (mejor.is_null() || pc.size() > hondo || (pc.size() == hondo && ids[i] > mejor.get<std::string>())) {
      mejor = ids[i];
      hondo = pc.size();
    }
  }
  return mejor;
}

// Makes an analysis row for a video that has none yet. Metadata comes from the scene cache, or
// else is just the duration noted in the queue, or else is empty; the start comes from the queue
// in all three cases.
Json fila_en_cola(const std::string& ruta, const Json& p, const std::vector<std::string>& ids, const Json& cache,
                  const Json& cola) {
  Json fila = Json::object();
  const filas::MetrajeEditable m(fila);
  m.fijar_camara_guardada(camara_de(ruta, p, ids));
  const Json& meta = miembro(miembro(cache, ruta), "meta");
  const Json& c = miembro(cola, ruta);
  if (meta.is_object() && !meta.empty()) {
    m.fijar_metadata(meta);
  } else if (filas::Metadatos(c).tiene_duracion()) {
    Json md = Json::object();
    filas::MetadatosEditables(md).fijar_duracion(filas::Metadatos(c).duracion_guardada());
    m.fijar_metadata(md);
  } else {
    m.fijar_metadata(Json::object());
  }
  m.fijar_inicio_guardado(filas::Metraje(c).inicio_guardado());
  return fila;
}

}  // namespace

// Rebuilds the lookups as pointers into `fa`, `medios` and `prov`. Call it after the last change
// to those maps, or the lookups miss new rows or point at removed ones.
void Contexto::indexar() {
  filas.clear();
  entradas.clear();
  for (const auto& [k, v] : fa.items()) filas[k] = &v;
  if (medios.is_object())
    for (const auto& [k, v] : medios.items()) entradas[k] = &v;
  provs.clear();
  for (const auto& [k, v] : prov.items()) provs[k] = &v;
}

// Tells whether the proxy and waveform of a media entry still belong to the file, by computing its
// key again and comparing it with the stored one. The key takes the stored rotation, 0 when there
// is none.
bool vigente(const Contexto& c, const std::string& ruta, const Json& entrada) {
  long long giro = 0;
  auto f = c.filas.find(ruta);
  if (f != c.filas.end()) {
    const Json& rot = filas::Metraje(*f->second).rotacion_guardada();
    // A rotation stored as a decimal is cut to a whole number: 90.0 gives 90.
    if (rot.is_number()) giro = rot.is_number_float() ? static_cast<long long>(rot.get<double>()) : rot.get<long long>();
  }
  std::string k;
  try {
    k = medios::clave(ruta, giro);
  } catch (const std::system_error&) {
    return true;  // missing, detached or unreadable: the entry stays
  }
  const Json& guardada = miembro(entrada, "clave");
  // An entry without a text key counts as out of date.
  return guardada.is_string() && guardada.get_ref<const std::string&>() == k;
}

Json archivo(const Contexto& c, const std::string& ruta) {
  static const Json vacia = Json::object();
  auto f = c.filas.find(ruta);
  const Json& fila = f != c.filas.end() ? *f->second : vacia;
  auto e = c.entradas.find(ruta);
  const Json& entrada = e != c.entradas.end() && e->second->is_object() ? *e->second : vacia;

  std::string estado;
  // The first match decides: a file gone from disk is "falta" even with a plan, and provisional
  // rows matter only when there is no plan.
  if (!existe(ruta)) estado = "falta";
  else if (!c.plan.is_null()) estado = "listo";
  else if (auto pv = c.provs.find(ruta); pv != c.provs.end() && !pv->second->is_null()) estado = "provisorio";
  else estado = "cola";
  // Governs `proxy` and `onda`, which become null when out of date; `tec` is passed on either way.
  const bool actual = vigente(c, ruta, entrada);

  Json r = Json::object();
  r["n"] = nombre_de(ruta);
  r["ruta"] = ruta;
  const filas::Metraje m(fila);
  const Json& id = m.camara_guardada();
  // A camera id that the project does not list ends up as a null position, like a row with no
  // camera.
  auto pc = id.is_string() ? c.pos_camara.find(id.get<std::string>()) : c.pos_camara.end();
  r["c"] = pc != c.pos_camara.end() ? Json(pc->second) : Json(nullptr);
  r["t"] = m.inicio_guardado();
  r["d"] = m.duracion_guardada();
  filas::mesa::EntradaEditable(r).fijar_estado(estado);
  r["proxy"] = actual ? miembro(entrada, "proxy") : Json(nullptr);
  r["onda"] = actual ? miembro(entrada, "onda") : Json(nullptr);
  r["tec"] = miembro(entrada, "tec");
  return r;
}

Json camara(const Contexto& c, std::size_t i, const Json& cam) {
  std::vector<std::pair<std::string, int>> cuenta;  // models in order of first appearance
  for (const auto& a : c.archivos) {
    const Json& ci = a["c"];
    // `c` is the position that `archivo` took from the camera ids, so it can be compared with `i`;
    // files with a null camera are skipped.
    if (!ci.is_number_integer() || ci.get<long long>() != static_cast<long long>(i)) continue;
    auto e = c.entradas.find(a["ruta"].get<std::string>());
    if (e == c.entradas.end()) continue;
    const Json& modelo = miembro(miembro(*e->second, "tec"), "modelo");
    if (!modelo.is_string() || modelo.get_ref<const std::string&>().empty()) continue;
    const std::string& m = modelo.get_ref<const std::string&>();
    auto it = std::find_if(cuenta.begin(), cuenta.end(), [&](const auto& x) { return x.first == m; });
    if (it == cuenta.end()) cuenta.emplace_back(m, 1);
    else ++it->second;
  }
  Json modelo = nullptr;
  int mas = 0;
  for (const auto& [m, n] : cuenta)
    if (n > mas) {
      modelo = m;
      mas = n;
    }
  const Json& lista = miembro(c.relojes, "camaras");
  Json reloj;
  if (lista.is_array() && i < lista.size()) {
    reloj = lista[i];
  } else {
    // A camera with no clock entry keeps its own time, with no correction and nothing to review.
    reloj = Json{{"metodo", "propio"}, {"corr", 0.0}, {"confianza", 1.0}, {"revisar", false}};
  }
  Json r = Json::object();
  r["nombre"] = cam.at("nombre");
  r["modelo"] = std::move(modelo);
  r["reloj"] = std::move(reloj);
  return r;
}

Json generar(const fs::path& d, const Servicios& s) {
  // 1-6. The project's files.
  const Json p = proyecto::leer(d);
  Contexto c;
  c.fa = objeto_de(d / "footage_analysis.json");
  c.medios = medios::leer(d);
  c.relojes = json_de(d / "relojes.json");
  c.plan = proyecto::plan_valido(d);
  // Stays null when there is a plan, so the loops over `c.prov` below then do nothing.
  if (c.plan.is_null()) c.prov = objeto_de(d / "provisorios.json");
  const std::vector<std::string> ids = proyecto::ids_camaras(p);
  for (std::size_t i = 0; i < ids.size(); ++i) c.pos_camara.emplace(ids[i], static_cast<long long>(i));

  // 7. The sorted path list, with in-memory rows for the videos still queued.
  std::set<std::string> rutas;
  for (const auto& [k, v] : c.fa.items())
    if (v.is_object() && !filas::Metraje(v).es_foto()) rutas.insert(k);
  std::vector<std::string> nuevas;
  {
    // Holds views of the keys of `c.fa`, not copies; the block ends it before new rows are added
    // there.
    std::unordered_set<std::string_view> en_fa;
    for (const auto& [k, _] : c.fa.items()) en_fa.insert(k);
    for (const auto& [k, _] : c.prov.items()) {
      rutas.insert(k);
      if (!en_fa.count(k)) nuevas.push_back(k);
    }
  }
  if (!nuevas.empty()) {
    std::sort(nuevas.begin(), nuevas.end());
    const Json cache = objeto_de(d / "escenas_cache.json");
    const Json cola = objeto_de(d / "cola_meta.json");
    // The rows exist in `c.fa` for this build only, so the steps below can treat a queued video
    // like an analysed one.
    for (const auto& k : nuevas) c.fa[k] = fila_en_cola(k, p, ids, cache, cola);
  }
  c.rutas.assign(rutas.begin(), rutas.end());
  c.indexar();

  // 8-9. File index and file entries.
  Indice idx;
  // Follows the same order as `c.archivos` on the next line, so a position in `idx` is also the
  // place of the file's entry in the table.
  for (std::size_t i = 0; i < c.rutas.size(); ++i) idx.emplace(c.rutas[i], static_cast<long long>(i));
  for (const auto& r : c.rutas) c.archivos.push_back(archivo(c, r));

  // 10-11. Fragment rows.
  const double dur_min = _dur_min();
  Json planos = Json::array();
  if (!c.plan.is_null()) {
    planos = planos_del_plan(c.plan, proyecto::camaras_y_enteros(d, s.archivos_a_mano).enteros, idx, dur_min, s);
    momentos_vistos(planos, c.archivos);
    piezas_de_rejilla(planos, c.plan, c);
  } else {
    // The stored rows move into the table: nothing reads the provisional map after the entries.
    c.provs.clear();
    for (auto& [k, filas] : c.prov.items()) {
      auto a = idx.find(k);
      if (a == idx.end() || !filas.is_array()) continue;
      for (auto& f : filas) {
        if (!f.is_object()) continue;
        Json fila = std::move(f);
        fila["a"] = a->second;
        planos.push_back(std::move(fila));
      }
    }
  }

  // 12-13. Thumbnails and pins.
  const Json refs = hoja_refs(d, s);
  // Pointers into `refs`, copied into the shots right below. A shot without a match gets an
  // explicit null, so `m` is present in every row.
  std::unordered_map<std::string, const Json*> ref_de;
  if (refs.is_object())
    for (const auto& [k, v] : refs.items()) ref_de[k] = &v;
  for (auto& f : planos) {
    const Json& id = miembro(f, "id");
    auto it = id.is_string() ? ref_de.find(id.get<std::string>()) : ref_de.end();
    f["m"] = it != ref_de.end() ? *it->second : Json(nullptr);
  }
  const Json pines = chinchetas(d, c.plan, c.archivos, planos, s);
  std::unordered_map<std::string, const Json*> pin_de;
  if (pines.is_object())
    for (const auto& [k, v] : pines.items()) pin_de[k] = &v;
  for (auto& f : planos) {
    const Json& id = miembro(f, "id");
    auto it = id.is_string() ? pin_de.find(id.get<std::string>()) : pin_de.end();
    f["fijado"] = it != pin_de.end() ? *it->second : Json(nullptr);
  }

  // 14-16. Speeches, links, speech membership.
  Json hablas = discursos(d, idx, c.plan, c.fa, s);
  // Receives `hablas` to change in place, so it stands after the speech rows are built and before
  // the microphone lanes read their colours.
  Enlazados enl = enlazados(d, idx, hablas, c.plan, c.fa, s);
  std::unordered_map<long long, std::string> habla_de;
  for (const auto& h : hablas) {
    const Json& id = miembro(h, "id");
    // Assignment overwrites, so a file listed by two speeches belongs to the later row.
    for (const auto& a : filas::mesa::Entrada(h).archivos_guardados())
      if (a.is_number_integer()) habla_de[a.get<long long>()] = id.is_string() ? id.get<std::string>() : "";
  }
  for (auto& f : planos) {
    const Json& a = miembro(f, "a");
    if (!a.is_number_integer()) continue;
    auto it = habla_de.find(a.get<long long>());
    if (it != habla_de.end() && !it->second.empty()) f["dc"] = it->second;
  }

  // 17-19. Stamp, cameras, review list.
  const Json sello = c.plan.is_null() ? Json(nullptr) : _sello(d);
  Json camaras = Json::array();
  const Json& cams = p.at("camaras");
  // `camara` counts models over `c.archivos`, so this must run before those entries are moved into
  // the document.
  for (std::size_t i = 0; i < cams.size(); ++i) camaras.push_back(camara(c, i, cams[i]));
  Json revisar = lista_revisar(d, c.fa, c.plan, camaras, idx, s);

  // 20. The document.
  bool sin_razones = false;
  // One shot without a reason is enough to set it; a table with no shots leaves it false.
  for (const auto& f : planos) sin_razones = sin_razones || miembro(f, "r").is_null();
  const Json& rel = objeto_o_vacio(c.relojes);
  Json m = Json::object();
  m["version"] = VERSION;
  m["esquema"] = ESQUEMA;
  m["proyecto"] = miembro(p, "nombre");
  m["camaras"] = std::move(camaras);
  m["revisar"] = std::move(revisar);
  // `rel` is const, and indexing a const object by an absent key is not allowed, hence the
  // `contains` test.
  m["camara_hora"] = rel.contains("camara_hora") ? rel["camara_hora"] : Json(0);
  m["motivo"] = miembro(rel, "motivo");
  m["durMin"] = dur_min;
  // Without a plan the stored settings are shown; with one, the controls are worked out from the
  // plan and its stamp.
  m["ajustes"] = c.plan.is_null() ? ajustes_leer(d, s).at("controles") : controles_del_armado(d, c.plan, sello, s);
  filas::mesa::fijar_archivos(m, std::move(c.archivos));
  m["planos"] = std::move(planos);
  m["mic"] = mic(d, s);
  // Computed before `hablas` is moved into the document on the next line, since the lanes depend
  // on the speech rows.
  Json lanes = microfonos(c.plan, idx, hablas, enl.extra, enl.suyos, s);
  m["discursos"] = std::move(hablas);
  m["microfonos"] = std::move(lanes);
  m["enlazados"] = std::move(enl.lista);
  m["sin_razones"] = sin_razones;
  m["visor_en_pausa"] = verdadero(miembro(p, "visor_en_pausa"));
  m["armado_de"] = sello;
  return m;
}

}  // namespace mesa
