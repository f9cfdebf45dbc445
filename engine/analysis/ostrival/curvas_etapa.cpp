/*
 * Runs the curve stage: gathers each clip's scenes and metadata, sorts the clips by recording
 * start, lists those without a stored curve and has the store measure them. Meanwhile the feed
 * turns each arriving curve into provisional fragments, republishes them at intervals and moves
 * clip states. The feed needs its missing list before the first clip is started, and its indices
 * before any state can be emitted. Views of the clips that were missing reach the background
 * detector only after measuring. An ordinary failure while measuring is printed, and the ordered
 * clip list is still returned.
 */
#include "ostrival/curvas_etapa.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include "config/habilidad.h"
#include "config/video.h"
#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "filas/mesa.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/mesa_cola.h"
#include "ostrival/orientacion_consenso.h"
#include "ostrival/servicios.h"
#include "plataforma/imagen.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

namespace {

std::string nombre_archivo(const std::string& ruta) { return fs::path(ruta).filename().string(); }

std::string error_texto(const std::exception& e) { return herramientas::tipo_error(e) + ": " + e.what(); }

// A path absent from the table counts as rotation 0, both when comparing measurements and when
// naming view folders.
int rotacion_de(const Rotaciones& rot, const std::string& v) {
  auto it = rot.find(v);
  return it == rot.end() ? 0 : it->second;
}

}  // namespace

// Allocated on first use and never deleted, so no destructor runs at exit while another thread may
// still hold the reference.
EstadoPersonas& PERSONAS() {
  static auto* e = new EstadoPersonas();
  return *e;
}

// ---- feed ----

FeedMesa::FeedMesa(fs::path output_dir, bool con_mesa, std::vector<std::string> videos, Json escenas, Json metas,
                   PublicarMesa publicar, ProvisoriosMesa provisorios)
    : output_dir_(std::move(output_dir)),
      con_mesa_(con_mesa),
      videos_(std::move(videos)),
      escenas_(std::move(escenas)),
      metas_(std::move(metas)),
      publicar_(std::move(publicar)),
      provisorios_(std::move(provisorios)) {
  // Null means "no curve yet" and is tested as such later; a measured clip without fragments holds
  // an empty array instead.
  for (const auto& v : videos_) prov_[v] = nullptr;
}

void FeedMesa::por_medir(std::vector<std::string> faltan, int en_vuelo) {
  faltan_ = std::move(faltan);
  // At least one: with zero, the index computed in al_medir would point at the clip just finished
  // instead of the next.
  en_vuelo_ = static_cast<size_t>(std::max(1, en_vuelo));
}

double FeedMesa::dur(const std::string& vp) const {
  const Json& m = herramientas::miembro(metas_, vp);
  return filas::Metadatos(m).duracion().value_or(0.0);
}

// Seconds of work per second of video over the finished clips, 0.2 until one finishes. Clips of
// 100 and 50 s done in 30 and 15 s give 45/150 = 0.3.
double FeedMesa::ritmo() const {
  if (hechos_.empty()) return 0.2;
  double video = 0, trabajo = 0;
  for (const auto& [d, t] : hechos_) {
    video += d;
    trabajo += t;
  }
  return trabajo / std::max(1e-06, video);
}

void FeedMesa::clip(const std::string& vp, const std::string& estado, std::optional<double> pct) {
  // A path without an index is dropped silently, so a run without a mesa, which sets no indices,
  // emits no clip states.
  auto it = idx_.find(vp);
  if (it != idx_.end()) eventos::clip(it->second, estado, pct);
}

void FeedMesa::publicar() {
  // Set before the early return, so the interval check in al_medir also works without a mesa.
  ultimo_ = eventos::ahora();
  if (!con_mesa_) return;
  herramientas::escribir_json(output_dir_ / ARCHIVO_PROVISORIOS, prov_, herramientas::kFormaUtf8);
  publicar_mesa_registrado(output_dir_, publicar_);
  for (const auto& [vp, t0] : inicio_) {
    const double d = dur(vp);
    // Elapsed time over expected time: a 60 s clip at 0.2 is expected to take 12 s, so 6 s after
    // its start it shows 0.5. The cap of 0.95 holds until the curve arrives; an unknown duration
    // (0) is skipped, as it would divide by zero.
    if (prov_[vp].is_null() && d != 0) clip(vp, "analizando", std::min(0.95, (ultimo_ - t0) / (d * ritmo())));
  }
}

// Takes a position in the missing list; one past the end or already started does nothing. The
// store's callbacks don't report starts, so start times are inferred from queue order.
void FeedMesa::empezar(size_t k) {
  if (k >= faltan_.size()) return;
  const std::string& v = faltan_[k];
  if (std::any_of(inicio_.begin(), inicio_.end(), [&](const auto& e) { return e.first == v; })) return;
  inicio_.emplace_back(v, eventos::ahora());
  clip(v, "analizando", 0.0);
}

void FeedMesa::al_medir(const std::string& vp, const Curva& c) {
  try {
    const Json& esc = herramientas::miembro(escenas_, vp);
    prov_[vp] = provisorios_mesa(provisorios_, c, vp, esc.is_null() ? Json::array() : esc, config::DEFAULT_SKILL());
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    // An empty array rather than null: the curve exists, so the clip must not go back to the queue
    // at the end.
    prov_[vp] = Json::array();
    tprint("  [Curvas] " + nombre_archivo(vp) + ": sin fragmentos provisorios (" + error_texto(e) + ")");
  }
  // Curves that were already stored also arrive here but were never started, so they neither
  // distort the pace nor advance the queue.
  auto it = std::find_if(inicio_.begin(), inicio_.end(), [&](const auto& e) { return e.first == vp; });
  if (it != inicio_.end()) {
    hechos_.emplace_back(dur(vp), eventos::ahora() - it->second);
    // With 3 in flight, positions 0 to 2 start at once; the first finish starts 1 + 3 - 1 = 3, the
    // second 4. Only the count matters, so clips may finish in any order.
    empezar(hechos_.size() + en_vuelo_ - 1);
  }
  clip(vp, "provisorio");
  if (eventos::ahora() - ultimo_ >= MESA_CADA) publicar();
}

void FeedMesa::al_faltar(long long) {
  // Fewer missing than clips means some curves were already stored; their fragments are shown
  // before the long measuring begins.
  if (faltan_.size() < videos_.size()) publicar();
}

// ---- stage ----

namespace {

// The scenes and metadata of every clip the analysis knows, by path.
struct EscenasYMetas {
  Json escenas = Json::object();
  Json metas = Json::object();
};

// The analysis's own rows first, then the scene and metadata maps given, which win.
EscenasYMetas escenas_y_metas(const Json& footage_analysis, const Json& scene_map, const Json& meta_map) {
  EscenasYMetas r;
  Json& escenas = r.escenas;
  Json& metas = r.metas;
  if (footage_analysis.is_object()) {
    for (const auto& [v, fila] : footage_analysis.items()) {
      // A photo gets no scene entry from its row, which keeps it out of the clip list built from
      // these keys; its metadata is still kept below.
      if (fila.is_object() && filas::Metraje(fila).tipo_exigido_o_vacio() != filas::kFoto) {
        const Json& s = filas::Metraje(fila).escenas_guardadas();
        // A clip without scenes keeps an empty list, because its key alone is what gets it a
        // curve.
        escenas[v] = herramientas::verdadero(s) ? s : Json::array();
      }
      if (const filas::Metraje m(fila); m.tiene_metadata()) metas[v] = m.metadata_guardada();
    }
  }
  if (scene_map.is_object()) {
    for (const auto& [v, lista] : scene_map.items()) {
      Json conv = Json::array();
      // Renames the keys to the stored form. Both must be present: at throws, and this runs
      // outside the stage's try block.
      for (const auto& s : lista) conv.push_back(Json{{filas::kInicioEscena, s.at("start_sec")}, {filas::kFinEscena, s.at("end_sec")}});
      escenas[v] = conv;
    }
  }
  if (meta_map.is_object())
    for (const auto& [v, m] : meta_map.items()) metas[v] = m;
  return r;
}

// The clips of `escenas` in recording order: by the start the analysis or the queue's metadata
// holds (those without one last), then by path.
std::vector<std::string> en_orden_de_grabacion(const fs::path& output_dir, const Json& footage_analysis,
                                               const Json& escenas) {
  Json cola = Json::object();
  try {
    cola = herramientas::leer_json(output_dir / COLA_META);
    if (!cola.is_object()) cola = Json::object();
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    // The queue's metadata is optional; without it, the order rests on the analysis and the paths.
    cola = Json::object();
  }
  auto hora = [&](const std::string& v) -> std::optional<double> {
    const Json& r = filas::de_tabla(footage_analysis, v).inicio_guardado();
    // A start that verdadero refuses falls through to the queue's, where any number is accepted,
    // zero included.
    if (herramientas::verdadero(r) && r.is_number()) return r.get<double>();
    const Json& c = filas::de_tabla(cola, v).inicio_guardado();
    if (c.is_number()) return c.get<double>();
    return std::nullopt;
  };
  std::vector<std::tuple<bool, double, std::string, std::string>> claves;
  for (const auto& [v, s] : escenas.items()) {
    const auto h = hora(v);
    // False sorts before true, so clips without a start go last and their 0.0 is only a filler:
    // starts 200, none, 100 come out as 100, 200, none.
    claves.emplace_back(!h.has_value(), h.value_or(0.0), plataforma::orden_ruta(v), v);
  }
  std::stable_sort(claves.begin(), claves.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) < std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  std::vector<std::string> videos;
  for (const auto& k : claves) videos.push_back(std::get<3>(k));
  return videos;
}

// Why the single read's measurements are not reused: each clip's reason, then the count of each.
void motivos_de_la_pasada(const std::map<std::string, std::shared_ptr<CurvaPasada>>& pasada, const Rotaciones& rot,
                          double paso) {
  // A vector instead of a map, so the counts print in the order the reasons first appear.
  std::vector<std::pair<std::string, long long>> motivos;
  for (const auto& [v, p] : pasada) {
    if (!p) continue;
    std::string m;
    const int r = rotacion_de(rot, v);
    // Signed, so the tolerance of 3 can't wrap on a short list. With confiar, 97 of 100 still
    // serves and 96 doesn't; without it, all 100 are needed.
    const long long n_idx = static_cast<long long>(p->idx.size());
    if (p->paso != paso)
      m = "paso";
    else if (!p->ok)
      m = "ok=False";
    else if (r != p->rot)
      m = "rotación " + std::to_string(p->rot) + "≠" + std::to_string(r);
    else if (p->sig < n_idx - (p->confiar ? 3 : 0))
      m = "cuadros " + std::to_string(p->sig) + "/" + std::to_string(n_idx);
    else
      m = "sirve";
    // Groups by the first word, so "cuadros 96/100" and "cuadros 40/90" both count under
    // "cuadros".
    const std::string palabra = m.substr(0, m.find(' '));
    auto it = std::find_if(motivos.begin(), motivos.end(), [&](const auto& e) { return e.first == palabra; });
    if (it == motivos.end())
      motivos.emplace_back(palabra, 1);
    else
      ++it->second;
    if (m != "sirve") tprint("  [Curvas] " + nombre_archivo(v) + ": la de la pasada no sirve (" + m + ")");
  }
  std::string texto = "{";
  for (size_t i = 0; i < motivos.size(); ++i)
    texto += (i ? ", '" : "'") + motivos[i].first + "': " + std::to_string(motivos[i].second);
  tprint("  [Curvas] de la pasada: " + texto + "}");
}

// The background person detector, when one runs, is handed each newly measured clip's view.
void personas_de_los_clips(const std::optional<fs::path>& vista, const std::vector<std::string>& faltan,
                           const Rotaciones& rot) {
  std::shared_ptr<DetectorPersonasFondo> fondo;
  {
    // The lock covers only the copy of the pointer; the copy keeps the detector alive while clips
    // are queued without holding the lock.
    std::lock_guard lk(PERSONAS().cerrojo);
    fondo = PERSONAS().fondo;
  }
  if (!vista || !fondo) return;
  for (const auto& v : faltan) {
    // Caught per clip, so one failing view doesn't keep the rest from being queued.
    try {
      fondo->clip(*vista / carpeta_personas(v, rotacion_de(rot, v)));
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      tprint("  [Personas] " + nombre_archivo(v) + ": sin personas en la curva (" + error_texto(e) +
             "); el armado las mide");
    }
  }
}

}  // namespace

std::vector<std::string> _etapa_curvas(const fs::path& output_dir, const Json& footage_analysis, const Json& scene_map,
                                       const Json& meta_map, const ServiciosAnalisis& servicios) {
  const AlmacenCurvas& almacen = servicios.curvas.almacen;
  const std::string carpeta = output_dir.string();

  // 1-2. Scenes and metadata of every clip the analysis knows.
  const EscenasYMetas em = escenas_y_metas(footage_analysis, scene_map, meta_map);
  const Json& escenas = em.escenas;
  const Json& metas = em.metas;

  // 3-4. Rotations the edit builder will measure with; the stage event.
  if (servicios.rotaciones.fijar) servicios.rotaciones.fijar(rotaciones_del_armado(metas));
  const Rotaciones rot = servicios.rotaciones.leer ? servicios.rotaciones.leer() : Rotaciones{};
  eventos::etapa("analizar", "curvas");

  // 5-6. Recording order.
  std::vector<std::string> videos = en_orden_de_grabacion(output_dir, footage_analysis, escenas);

  // 7-13.
  tprint("PHASE 1.2: curva de cada clip, " + std::to_string(videos.size()) + " archivos");
  tprint(std::string(50, '-'));
  const bool con_mesa = hay_mesa(output_dir);
  FeedMesa feed(output_dir, con_mesa, videos, escenas, metas, servicios.publicar_mesa, servicios.provisorios_mesa);
  const double paso = servicios.piezas.paso_carpeta ? servicios.piezas.paso_carpeta(output_dir) : 0.1;
  std::vector<std::string> faltan;
  // Filled in recording order, which the feed relies on to guess which clip starts next.
  for (const auto& v : videos)
    if (!almacen.cargar_curva(carpeta, v, paso)) faltan.push_back(v);
  const int n = config::trabajadores_video();
  const int en_vuelo = n >= 2 && faltan.size() >= 2 ? n : 1;
  feed.por_medir(faltan, en_vuelo);

  // 14. Why the single read's measurements are not reused.
  const auto pasada = curvas();
  if (!pasada.empty()) motivos_de_la_pasada(pasada, rot, paso);

  // 15-23. Nothing here fails the analysis.
  try {
    if (con_mesa) {
      // Published before mesa.json is read, so each index is the clip's position in the list as it
      // now stands.
      feed.publicar();
      const Json m = herramientas::leer_json(output_dir / "mesa.json");
      std::map<std::string, long long> idx;
      long long i = 0;
      for (const auto& a : filas::mesa::archivos_exigidos(m)) idx[a.at("ruta").get<std::string>()] = i++;
      feed.con_indices(std::move(idx));
    }
    // Every clip is queued first, then the first ones in flight move on; the reverse order would
    // set those back to "cola".
    for (const auto& v : videos) feed.clip(v, "cola");
    for (int k = 0; k < en_vuelo; ++k) feed.empezar(static_cast<size_t>(k));
    const std::optional<fs::path> vista = ajustes_pasada().personas;
    OpcionesCurvas o;
    o.workers = n;
    o.paso = paso;
    o.al_medir = [&feed](const std::string& v, const Curva& c) { feed.al_medir(v, c); };
    o.al_faltar = [&feed](long long k) { feed.al_faltar(k); };
    // Only the step is filtered here; the other reasons printed above don't keep a measurement
    // from being offered.
    for (const auto& [v, p] : pasada)
      if (p && p->paso == paso) o.ya.emplace_back(v, p);
    o.vista = vista;
    const long long medidas = almacen.ensure_curvas(carpeta, videos, o);
    // Ignores the interval, so curves that arrived since the last publication are not left out.
    feed.publicar();
    // Clips still without a curve return to the queue state instead of staying at "analizando".
    for (const auto& v : faltan)
      if (feed.prov()[v].is_null()) feed.clip(v, "cola");
    tprint("  → " + std::to_string(medidas) + " curvas medidas, " + std::to_string(videos.size() - faltan.size()) +
           " ya estaban");
    tprint("");
    personas_de_los_clips(vista, faltan, rot);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Curvas] no disponibles (" + error_texto(e) + "); las mide el armado");
    tprint("");
  }
  return videos;
}

void piezas_curvas(Piezas& p) {
  // The slot passes the analysis as mutable, but the stage takes it as const and leaves it
  // unchanged.
  p.etapa_curvas = [](const fs::path& salida, Json& fa, const Json& scene_map, const Json& meta_map,
                      const ServiciosAnalisis& s) {
    return _etapa_curvas(salida, fa, scene_map, meta_map, s);
  };
}

}  // namespace ostrival
