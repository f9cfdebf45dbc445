/*
 * Refines the coarse anchoring of recorder files by measuring their audio against the cameras that
 * overlap them. For each anchored file, sincronizar_todos picks a few cameras, measures one line
 * per camera in parallel, merges the lines into a record and then places the clips, either around
 * a single take or one by one. The measuring functions come in through Vecinos, while Archivo
 * carries what the steps of one file share. The recorder is decoded lazily, so the lines must be
 * measured before the code asks whether it was legible.
 */
#include "velandra/fina.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "config/potencia.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "herramientas/clave.h"
#include "herramientas/numerico.h"
#include "plataforma/repartir.h"
#include "velandra/consultas.h"
#include "velandra/fina_vecinos.h"
#include "velandra/saltos.h"

namespace velandra {

using herramientas::Json;
using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

std::optional<double> numero(const Json& o, std::string_view clave) {
  const Json& v = miembro(o, clave);
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::string texto(const Json& o, std::string_view clave) {
  const Json& v = miembro(o, clave);
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string tallo(const std::string& ruta) { return std::filesystem::path(ruta).stem().string(); }
std::string nombre(const std::string& ruta) { return std::filesystem::path(ruta).filename().string(); }

// Works on a copy, since the measurement is still needed whole after its summary goes into the
// record.
Json sin_detalle(const Json& r) {
  Json c = r;
  if (c.is_object()) c.erase("detalle");
  return c;
}

// A clip chosen to measure a line. `t0` is its start in day time, after any camera correction, and
// `solape` its overlap with the recorder file.
struct Elegido {
  std::string clip;
  double t0 = 0.0;
  double solape = 0.0;
  std::string clave;  // its key in the measurement map
};

// Builds an entry with the same `ok` and `motivo` members that measured clips are read by, so both
// kinds can share one per-clip table.
Json por_linea(double pos) {
  Json r = Json::object();
  filas::MedidaEditable(r).fijar_posicion(redondear(pos, 6));
  r["ok"] = true;
  r["motivo"] = "";
  return r;
}

// `o` when it is a non-empty object, else nullptr.
const Json* lleno(const Json& o) { return o.is_object() && !o.empty() ? &o : nullptr; }

bool en_una_toma(const Json& r) {
  const std::string modo = texto(r, "modo");
  return std::find(UNA_TOMA.begin(), UNA_TOMA.end(), modo) != UNA_TOMA.end();
}

}  // namespace

MapaClips todos_los_clips(const Json& footage) {
  MapaClips out;
  if (!footage.is_object()) return out;
  // Path order, not the rows' order: every walk of the map (chosen cameras, per-clip table)
  // follows this one.
  for (const auto& [ruta, fila] : filas_por_ruta(footage)) {
    const filas::Metraje m(*fila);
    if (!m.es_video()) continue;
    out.push_back({*ruta, m.inicio(), m.duracion()});
  }
  return out;
}

std::optional<std::string> camara_de(const Json& fila) {
  const Json& v = filas::Metraje(fila).camara_guardada();
  if (v.is_null()) return std::nullopt;
  // A camera stored as a number becomes its JSON text, 2 giving "2", so it can be looked up as a
  // key of the correction object.
  return v.is_string() ? v.get<std::string>() : v.dump();
}

std::shared_ptr<const MapaClips> clips_de_ficha(const Json& ficha, const Json& footage, std::shared_ptr<const MapaClips> todos) {
  if (!todos) todos = std::make_shared<const MapaClips>(todos_los_clips(footage));
  const Json* anclaje = lleno(filas::Grabadora(ficha).anclaje());
  const Json* correccion = anclaje ? lleno(filas::Medida(*anclaje).correccion_camaras()) : nullptr;
  // With nothing to correct, the shared map is returned as it is and no copy is made.
  if (!correccion) return todos;
  // The map is shared by all the recorder files, so this file's corrections go into a copy of its
  // own.
  auto out = std::make_shared<MapaClips>(*todos);
  for (Clip& c : *out) {
    if (!c.t0) continue;
    const auto cam = camara_de(filas::de_tabla(footage, c.ruta).json());
    if (!cam) continue;
    // The correction is added to the start: 100.0 with -0.5 becomes 99.5. Cameras without a
    // numeric entry stay where they were.
    if (const auto d = numero(*correccion, *cam)) c.t0 = *c.t0 + *d;
  }
  return out;
}

// The number of chosen cameras belongs in the key because a lone camera's result also carries its
// confirmation, which may change its offset and state; the same line measured among several does
// not. Rounding keeps float noise below a microsecond from splitting keys.
std::string memo_clave_recta(const std::string& ruta, const std::string& clip, double offset, std::size_t elegidos) {
  return herramientas::clave(Json::array({"recta", ruta, clip, redondear(offset, 6), elegidos}));
}

namespace {

// One recorder file being placed: what its steps share.
struct Archivo {
  // Holds references and plain pointers only, so it must not outlive the loop turn in
  // sincronizar_todos that builds it. A null `solo` means no narrowing, and a null `memo` means no
  // stored results.
  const Vecinos& v;
  const std::string& ruta;
  double ancla = 0.0;  // the anchoring's day time of the file's start
  double largo = 0.0;  // the file's length
  const MuestrasPro& pro;
  CacheCamaras* cache = nullptr;
  const std::set<std::string>* solo = nullptr;
  Memo* memo = nullptr;
};

// The best-overlapping clip of each of the best-overlapping cameras.
std::vector<Elegido> elegir_camaras(const Json& footage, double ancla, double largo, const MapaClips* clips,
                                    int max_camaras) {
  std::vector<Elegido> elegidos;
  std::vector<std::optional<std::string>> tomadas;
  for (const Cubre& c : clips_que_cubren(ancla, largo, clips)) {
    // A limit of zero or less chooses no camera, which leads to a "sin_medir" record.
    if (static_cast<int>(elegidos.size()) >= max_camaras) break;
    const auto cam = camara_de(filas::de_tabla(footage, c.clip).json());
    // Clips without a camera compare equal here, so together they count as one camera and only the
    // first is taken.
    if (std::find(tomadas.begin(), tomadas.end(), cam) != tomadas.end()) continue;
    tomadas.push_back(cam);
    std::string clave = tallo(c.clip);
    // Two cameras whose clips share a name keep both measurements.
    if (std::any_of(elegidos.begin(), elegidos.end(), [&](const Elegido& e) { return e.clave == clave; }))
      clave += "#" + cam.value_or("");
    elegidos.push_back({c.clip, c.t0, c.solape, std::move(clave)});
  }
  return elegidos;
}

// Each chosen camera's line, measured side by side (the recorder decoded once, by the first that
// needs it); the memo and the list are then filled in the chosen order.
std::vector<Medicion> medir_rectas(const Archivo& a, const std::vector<Elegido>& elegidos) {
  std::vector<Medicion> med;
  Cronometro t("rectas");
  struct Recta {
    std::string clave;
    std::optional<Json> r;  // none: its clip or the recorder could not be read
    bool nueva = false;
  };
  // Sized before the parallel part: each worker writes only its own slot, so the slots need no
  // lock.
  std::vector<Recta> rectas(elegidos.size());
  // The provider decodes on first use into a variable shared by the workers; without the lock two
  // of them could decode at once and race on it.
  std::mutex cerrojo_pro;
  plataforma::repartir(elegidos.size(), config::trabajadores(GB_POR_CLIP), [&](std::size_t i) {
    const Elegido& e = elegidos[i];
    Recta& recta = rectas[i];
    // Where the clip should start within the recorder file: a clip at 1030 and an anchor at 1000
    // give 30. It is negative when the clip starts first.
    const double offset = e.t0 - a.ancla;
    recta.clave = memo_clave_recta(a.ruta, e.clip, offset, elegidos.size());
    // Workers only read the memo. New results are added after the parallel part ends, so no lookup
    // meets an insertion.
    if (auto it = a.memo ? a.memo->find(recta.clave) : Memo::iterator{}; a.memo && it != a.memo->end()) {
      recta.r = it->second;
      return;
    }
    const Pcm cam = pcm_de_camara(e.clip, FS, a.cache);
    if (!cam) return;
    std::optional<Vista> p;
    {
      std::lock_guard lk(cerrojo_pro);
      p = a.pro();
    }
    if (!p) return;
    Json r = a.v.sincronizar(*cam, *p, offset);
    // A lone camera has no second line to agree with, so a fine or confirmable result gets its own
    // check here.
    if (elegidos.size() == 1 && (filas::Medida(r).estado() == "fino" || filas::Medida(r).confirmable())) {
      Json conf = a.v.confirmar_una_camara(*cam, *p, offset, r);
      conf["entrevista"] = a.v.es_entrevista(e.solape, a.largo);
      if (miembro(conf, "ok") == true) {
        // A successful check also refines the offset: 0.20 with a correction of -0.05 becomes
        // 0.15. This happens before the result reaches the memo, so stored lines already include
        // it.
        if (const auto d = numero(r, "desfase_s")) r["desfase_s"] = *d + numero(conf, "correccion_s").value_or(0.0);
        if (filas::Medida(r).confirmable()) {
          filas::MedidaEditable(r).fijar_estado("fino");
          r["motivo"] = "";
        }
      }
      // Stored whether or not the check succeeded, so the record shows why a lone camera was
      // turned down.
      filas::MedidaEditable(r).fijar_confirmacion(conf);
    }
    recta.r = std::move(r);
    recta.nueva = true;
  });
  for (std::size_t i = 0; i < elegidos.size(); ++i) {
    const Elegido& e = elegidos[i];
    Recta& recta = rectas[i];
    // Clips that could not be read, or whose recorder could not, drop out here instead of
    // appearing as failed measurements.
    if (!recta.r) continue;
    Json& r = *recta.r;
    // Has to come before the result is moved into the list below.
    if (a.memo && recta.nueva) (*a.memo)[recta.clave] = r;
    const auto d = numero(r, "desfase_s");
    // The refined day time of the file's start is the anchor minus the measured offset: 1000 and
    // 0.3 give 999.7. A line without an offset has no epoch and cannot place the file.
    const std::optional<double> inicio = d ? std::optional<double>(a.ancla - *d) : std::nullopt;
    // A repeated key replaces the earlier measurement in place, so the list holds one per key.
    auto ya = std::find_if(med.begin(), med.end(), [&](const Medicion& m) { return m.camara == e.clave; });
    if (ya != med.end()) {
      *ya = {e.clave, std::move(r), inicio};
    } else {
      med.push_back({e.clave, std::move(r), inicio});
    }
  }
  return med;
}

// The file's sync record from its lines: consolidated with each camera's detail, or "sin_medir".
Json registro_de(const Vecinos& v, const std::vector<Medicion>& med) {
  Json reg;
  // Bound while `reg` is still null. The assignments below change the value of the same object, so
  // the editor goes on writing to it.
  const filas::MedidaEditable sinc(reg);
  if (!med.empty()) {
    reg = v.consolidar(med);
    Json detalle = Json::object();
    for (const Medicion& m : med) detalle[m.camara] = sin_detalle(m.resultado);
    reg["detalle"] = std::move(detalle);
  } else {
    reg = Json::object();
    sinc.fijar_estado("sin_medir");
    sinc.fijar_epoca(nullptr);
    reg["camaras"] = Json::array();
    reg["motivo"] = "ninguna cámara la pisa";
  }
  return reg;
}

std::string primera_camara(const Json& reg) {
  const Json& c = miembro(reg, "camaras");
  return c.is_array() && !c.empty() && c[0].is_string() ? c[0].get<std::string>() : std::string();
}

// Points into the caller's vector, so it is valid only while that vector is unchanged; null when
// no choice has that key.
const Elegido* elegido_de(const std::vector<Elegido>& elegidos, const std::string& clave) {
  for (const Elegido& e : elegidos)
    if (e.clave == clave) return &e;
  return nullptr;
}

// One take: placed by the line, the other clips measured one by one.
void colocar_una_toma(const Archivo& a, Json& reg, const std::vector<Elegido>& elegidos, const MapaClips& clips) {
  const filas::MedidaEditable sinc(reg);
  Json por = Json::object();
  const Elegido* toma = elegido_de(elegidos, primera_camara(reg));
  // The record's own epoch is preferred; the anchor stands in when the record has none.
  const double epoch = sinc.epoca().value_or(a.ancla);
  MapaClips resto;
  // The take's clip is left out because the line already places it; measuring it again would
  // overwrite that entry in the loop below.
  for (const Clip& c : clips)
    if (!toma || c.ruta != toma->clip) resto.push_back(c);
  // Position is the clip's start minus the file's start: 1030 and 999.7 give 30.3.
  if (toma) por[toma->clip] = por_linea(toma->t0 - epoch);
  const Json medidos = a.v.medir_por_clip(a.pro, epoch, a.largo, &resto, a.cache, a.solo, a.memo, a.ruta);
  for (const auto& [k, e] : medidos.items()) por[k] = e;
  sinc.fijar_por_clip(por);
}

// A file no line placed, whose one fine camera agrees with that camera's clip measured one by one:
// the file is placed by that camera ("confirmado").
void confirmar_la_camara_fina(const Vecinos& v, Json& reg, const std::vector<Elegido>& elegidos,
                          const std::vector<Medicion>& med, const Json& por) {
  const filas::MedidaEditable sinc(reg);
  std::vector<const Medicion*> finas;
  for (const Medicion& m : med)
    if (filas::Medida(m.resultado).estado() == "fino" && m.epoch) finas.push_back(&m);
  // Exactly one fine camera is required, so there is a single line to compare with a single clip.
  if (finas.size() != 1) return;
  const Medicion& m = *finas[0];
  const Elegido* e = elegido_de(elegidos, m.camara);
  if (!e) return;
  const Json& medido = miembro(por, e->clip);
  // Compares the position the line predicts for the clip with the one found by measuring that clip
  // alone; nullopt tells the check that the clip has no entry.
  const Json c = v.confirmar_por_consistencia(m.resultado, e->t0 - *m.epoch,
                                              medido.is_null() ? std::nullopt : std::optional<Json>(medido));
  // Kept in the camera's detail for failed checks too.
  reg["detalle"][m.camara]["consistencia"] = c;
  if (miembro(c, "ok") == true) {
    sinc.fijar_estado("fino");
    reg["modo"] = "confirmado";
    sinc.fijar_epoca(*m.epoch);
    reg["camaras"] = Json::array({m.camara});
    sinc.fijar_desacuerdo(nullptr);
    reg["motivo"] = "";
    sinc.fijar_deriva(filas::Medida(m.resultado).deriva_guardada());
  } else if (numero(m.resultado, "de").value_or(0.0) >= MIN_VENTANAS_SOLO) {
    reg["motivo"] = "una sola cámara: " + texto(c, "motivo");
  }
}

// Every clip measured one by one (the chosen ones too when `solo` narrows them), the recorder's
// dropouts noted; a fine file places its fine cameras' clips by their lines.
void colocar_por_clip(const Archivo& a, Json& reg, bool fino, const std::vector<Elegido>& elegidos,
                      const std::vector<Medicion>& med, const MapaClips* clips) {
  const filas::MedidaEditable sinc(reg);
  std::set<std::string> union_solo;
  // The chosen clips must be measured even when `solo` leaves them out, because
  // confirmar_la_camara_fina looks up their entries in the table.
  if (a.solo) {
    union_solo = *a.solo;
    for (const Elegido& e : elegidos) union_solo.insert(e.clip);
  }
  const double desde = fino ? sinc.epoca().value_or(a.ancla) : a.ancla;
  Json por = a.v.medir_por_clip(a.pro, desde, a.largo, clips, a.cache, a.solo ? &union_solo : nullptr, a.memo, a.ruta);
  const Json saltos = saltos_del_archivo(por);
  const bool con_saltos = verdadero(saltos);
  if (con_saltos) {
    reg["saltos"] = saltos;
    double suma = 0.0;
    // The second element of each dropout is its length in seconds; the sum is printed with its
    // sign, so 0.50 and 0.25 show as +0.75.
    for (const Json& s : saltos) suma += s.at(1).get<double>();
    char b[64];
    std::snprintf(b, sizeof b, "%+.2f", suma);
    aviso("    el aparato perdió audio " + std::to_string(saltos.size()) + " vez/veces (" + b +
           " s): cada clip con su posición");
  }
  // After a dropout one line cannot hold for the whole file, so neither this confirmation nor the
  // placement by lines below applies.
  if (!fino && !con_saltos) confirmar_la_camara_fina(a.v, reg, elegidos, med, por);
  // Reads the state again because the call above may have raised it to "fino". That call also sets
  // `modo`, so a file confirmed there keeps its measured positions.
  if (sinc.estado() == "fino" && texto(reg, "modo").empty() && !con_saltos) {
    for (const Elegido& e : elegidos) {
      auto m = std::find_if(med.begin(), med.end(), [&](const Medicion& x) { return x.camara == e.clave; });
      if (m == med.end() || filas::Medida(m->resultado).estado() != "fino" || !m->epoch) continue;
      // Replaces the entry measured for this clip with the position from its camera's line.
      por[e.clip] = por_linea(e.t0 - *m->epoch);
    }
  }
  // An empty table is not written, so the record then gets no per-clip member from here.
  if (!por.empty()) {
    std::size_t buenos = 0;
    for (const auto& [k, e] : por.items()) buenos += miembro(e, "ok") == true;
    sinc.fijar_por_clip(por);
    aviso("    " + std::to_string(buenos) + " de " + std::to_string(por.size()) +
           " clip(s) sincronizados uno por uno");
  }
}

}  // namespace

Json sincronizar_todos(const Vecinos& v, const Json& fichas, const Json& footage, int max_camaras,
                       const std::set<std::string>* solo, Memo* memo) {
  const auto todos = std::make_shared<const MapaClips>(todos_los_clips(footage));
  // Lives across the whole loop, so a camera clip overlapped by several recorder files can be
  // reused between them.
  CacheCamaras cache(MAX_CACHE_CAMARAS, v.leer_camara);
  Json out = Json::object();
  if (!fichas.is_object()) return out;

  for (const auto& [ruta, ficha] : fichas.items()) {
    const filas::Grabadora g(ficha);
    const Json* anclaje = lleno(g.anclaje());
    if (!anclaje || filas::Medida(*anclaje).estado() != "anclado") continue;
    const auto epoch0 = filas::Medida(*anclaje).epoca();
    // An epoch of exactly 0.0 is treated like a missing one. Files skipped by these checks get no
    // entry in the result.
    if (!epoch0 || *epoch0 == 0.0) continue;
    const double ancla = *epoch0;
    const double largo = g.duracion().value_or(0.0);
    const auto clips = clips_de_ficha(ficha, footage, todos);
    const std::vector<Elegido> elegidos = elegir_camaras(footage, ancla, largo, clips.get(), max_camaras);

    // The recorder's samples, decoded on first need and kept for this file.
    std::optional<std::optional<Muestras>> leido;
    // The outer optional says whether reading was tried, the inner one whether it worked, so a
    // failed read is not repeated. The view returned points into `leido`, which must stay
    // untouched until this file is done.
    const MuestrasPro pro = [&]() -> std::optional<Vista> {
      if (!leido) leido = v.leer_grabadora(ruta);
      if (!*leido) return std::nullopt;
      return Vista(**leido);
    };
    const Archivo a{v, ruta, ancla, largo, pro, &cache, solo, memo};

    const std::vector<Medicion> med = medir_rectas(a, elegidos);
    // A recorder nobody asked for counts as legible: its lines may all have come from the memo, or
    // no camera was chosen. Only a read that was tried and failed makes this false, and then the
    // per-clip placement is skipped.
    const bool legible = !leido || leido->has_value();
    Json reg = registro_de(v, med);
    const filas::MedidaEditable sinc(reg);
    const bool fino = sinc.estado() == "fino";
    // The single-take route needs both a fine state and a one-take mode; other legible files have
    // their clips measured one by one.
    if (fino && en_una_toma(reg) && legible) {
      colocar_una_toma(a, reg, elegidos, *clips);
    } else if (legible) {
      colocar_por_clip(a, reg, fino, elegidos, med, clips.get());
    }
    aviso("  " + nombre(ruta) + ": sincronía " + sinc.estado());
    out[ruta] = std::move(reg);
  }
  return out;
}

}  // namespace velandra
