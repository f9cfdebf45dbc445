/*
 * Brings the rows of an existing footage_analysis.json up to date in two independent passes, each
 * of which loads the file, edits the rows in memory and writes it back once at the end. One pass
 * fills in missing camera models from the container tags. The other measures the orientation of
 * pending clips, possibly in parallel, and then lets a consensus over the whole analysis adjust
 * the results. An exception before the final write leaves the file as it was.
 */
#include "ostrival/camaras_mantenimiento.h"

#include <system_error>
#include <unordered_map>
#include <vector>

#include "filas/plan.h"
#include "contexto/modelo.h"
#include "herramientas/archivos.h"
#include "ostrival/camaras_modelo.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/detector_nombre.h"
#include "ostrival/orientacion_consenso.h"
#include "plataforma/modulos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/repartir.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// A path that cannot be examined counts as missing, so its row is skipped rather than ending the
// pass.
bool existe(const std::string& ruta) {
  std::error_code ec;
  return fs::exists(ruta, ec);
}

// The row's metadata record, made an empty object when absent.
Json& meta_de(Json& fila) {
  Json& m = filas::MetrajeEditable(fila).metadata_editable();
  if (!m.is_object()) m = Json::object();
  return m;
}

// An absent rotation reads as 0, so a row going from no rotation to 0 does not count as changed.
int rotacion_de(const Json& fila) { return static_cast<int>(filas::Metraje(fila).rotacion().value_or(0)); }

}  // namespace

Json leer_analisis(const fs::path& fa_path) {
  std::optional<Json> fa;
  try {
    fa = herramientas::leer_objeto_json(fa_path);
  } catch (const herramientas::ErrorJson& e) {
    throw herramientas::ErrorJson(fa_path.string() + ": no es JSON válido (" + e.what() + ")");
  }
  if (!fa) throw herramientas::ErrorJson(fa_path.string() + ": se espera un objeto ruta -> fila");
  return std::move(*fa);
}

// A missing or non-numeric version counts as pending. A row of the current version with no
// recorded detector does not, since there is no name to compare.
bool rotacion_pendiente(const Json& metadata, const std::string& detector) {
  if (!metadata.is_object()) return true;
  auto v = metadata.find("rotation_v");
  if (v == metadata.end() || !v->is_number() || v->get<double>() != ROTATION_V) return true;
  auto d = metadata.find("rot_detector");
  return d != metadata.end() && d->is_string() && d->get<std::string>() != detector;
}

int ensure_modelo_camara(const fs::path& data_folder) {
  const fs::path fa_path = data_folder / "footage_analysis.json";
  std::error_code ec;
  if (!fs::exists(fa_path, ec)) return 0;
  Json fa = leer_analisis(fa_path);
  int hechos = 0;
  for (auto& [ruta, fila] : fa.items()) {
    if (!fila.is_object()) continue;
    const Json& md = filas::Metraje(fila).metadata();
    // The key's presence decides, whatever its value, so a row is filled in once. Rows whose file
    // is missing or unreadable get no key and are tried again on the next call.
    const bool tiene = md.is_object() && md.contains("modelo_camara");
    if (tiene || !existe(ruta)) continue;
    auto tags = leer_tags(ruta);
    if (!tags) continue;
    meta_de(fila)["modelo_camara"] = contexto::modelo_camara(*tags);
    ++hechos;
  }
  if (hechos > 0) herramientas::escribir_json(fa_path, fa, herramientas::kFormaIndent2);
  return hechos;
}

ObtenerDetector detector_del_analisis() {
  // The module's entry is looked up when the returned function is called, not here, so building it
  // costs nothing if no row needs a detector.
  return [] { return plataforma::entrada<FirmaDetectorCompartido>(kModuloAnalisis, kEntradaDetectorCompartido)(); };
}

// The order matters: stamp the old answers that still hold, list the pending rows and note the
// current rotations, measure, store, run the consensus, then compare with the noted rotations.
int ensure_rotation(const fs::path& data_folder, const ObtenerDetector& obtener, const std::string& nombre_detector) {
  const fs::path fa_path = data_folder / "footage_analysis.json";
  std::error_code ec;
  if (!fs::exists(fa_path, ec)) return 0;
  Json fa = leer_analisis(fa_path);

  // Version-4 answers other than a half turn stand for the current version.
  int sellados = 0;
  for (auto& [ruta, fila] : fa.items()) {
    if (!fila.is_object()) continue;
    if (!filas::Metraje(fila).metadata().is_object() || filas::Metraje(fila).metadata().empty()) continue;
    Json& m = filas::MetrajeEditable(fila).metadata_editable();
    auto v = m.find("rotation_v");
    if (v == m.end() || !v->is_number() || v->get<double>() != 4) continue;
    // A half turn keeps its version 4. The other rows are stamped before the pending list is
    // built, so they are measured again only if their detector differs.
    if (filas::Metadatos(m).rotacion() == 180.0) continue;
    m["rotation_v"] = ROTATION_V;
    ++sellados;
  }

  // Rows are reached through pointers from here on (no row is added or removed).
  const std::string& detector = nombre_detector;
  std::vector<std::pair<std::string, Json*>> pend;
  struct Antes {
    std::string ruta;
    Json* fila;
    int rotacion;
  };
  // Rotations as they stood before any measurement or consensus; the count returned at the end is
  // taken against these.
  std::vector<Antes> antes;
  std::unordered_map<std::string, Json*> por_ruta;
  const Json vacio = Json::object();
  for (auto& [ruta, fila] : fa.items()) {
    antes.push_back({ruta, &fila, rotacion_de(fila)});
    por_ruta[ruta] = &fila;
    if (!fila.is_object()) continue;
    const filas::Metraje f(fila);
    if (rotacion_pendiente(f.tiene_metadata() ? f.metadata_guardada() : vacio, detector) && existe(ruta)) pend.emplace_back(ruta, &fila);
  }
  if (!pend.empty())
    consola_camaras("  [Rotation] revisando la orientación de " + std::to_string(pend.size()) + " archivo(s)…");
  // A detector that allows it measures a few clips side by side; the rows are written in order.
  int hilos = 1;
  try {
    // With fewer than two pending clips there is nothing to run side by side, so the detector is
    // not asked for here.
    if (pend.size() > 1 && plataforma::entrada<FirmaDetectorConcurrente>(kModuloAnalisis, kEntradaDetectorConcurrente)(obtener))
      hilos = 4;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    // Each clip's detection reports the failed load.
  }
  std::vector<long long> cuadros(pend.size(), 300);
  for (std::size_t i = 0; i < pend.size(); ++i) {
    // meta_de may replace the metadata with an empty object, so this runs before the parallel
    // part. A clip without a numeric frame_count keeps the assumed 300.
    const Json& meta = meta_de(*pend[i].second);
    if (auto f = meta.find("frame_count"); f != meta.end() && f->is_number()) cuadros[i] = f->get<long long>();
  }
  std::vector<Orientacion> medidas(pend.size());
  if (!pend.empty()) {
    const auto detectar = plataforma::entrada<FirmaOrientarClip>(kModuloAnalisis, kEntradaOrientarClip);
    // Each task writes only its own element of medidas and leaves the JSON alone, so the results
    // need no lock and do not depend on which clip finishes first.
    plataforma::repartir(pend.size(), hilos, [&](std::size_t i) { medidas[i] = detectar(pend[i].first, cuadros[i], obtener); });
  }
  for (std::size_t i = 0; i < pend.size(); ++i) {
    const auto& [ruta, fila] = pend[i];
    Json& meta = meta_de(*fila);
    const Orientacion& o = medidas[i];
    filas::MetadatosEditables(meta).fijar_rotacion(o.rotacion);
    meta["rot_scores"] = o.scores;
    // Keeps the clip's own answer, because the consensus below may replace the rotation set above.
    meta["rot_propio"] = o.rotacion;
    meta["rot_flag"] = o.rot_flag ? *o.rot_flag : rotacion_contenedor(ruta);
    meta["rotation_v"] = ROTATION_V;
    if (!o.detector.empty()) meta["rot_detector"] = o.detector;
  }

  // The consensus over the whole analysis; it only writes video_rotation.
  Json metas = Json::object();
  auto& lista = metas.get_ref<Json::object_t&>();
  for (auto& [ruta, fila] : fa.items())
    if (const filas::Metraje m(fila); m.tiene_metadata()) lista.emplace_back(ruta, m.metadata_guardada());
  // c.ruta must be a key of fa: operator[] would give a null pointer for any other path.
  for (const auto& c : rotar_por_camara(metas))
    filas::MetadatosEditables(filas::MetrajeEditable(*por_ruta[c.ruta]).metadata_editable()).fijar_rotacion(c.despues);

  int changed = 0;
  for (const auto& [ruta, fila, a] : antes) {
    const int nuevo = rotacion_de(*fila);
    // Only the net change counts: a row at 0 that is measured as 180 and brought back to 0 by the
    // consensus is not reported.
    if (nuevo == a) continue;
    ++changed;
    consola_camaras("  [Rotation] " + fs::path(ruta).filename().string() + ": " + std::to_string(a) + "° → " +
                    std::to_string(nuevo) + "°");
  }
  // Measured or stamped rows are saved even when no rotation changed; otherwise their new version
  // would be lost and the next call would repeat the work.
  if (!pend.empty() || changed > 0 || sellados > 0) herramientas::escribir_json(fa_path, fa, herramientas::kFormaIndent2);
  return changed;
}

}  // namespace ostrival
