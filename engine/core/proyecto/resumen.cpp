/*
 * Builds the JSON summaries of a finished cut in two steps. resumen_corte works from the edit
 * plan: a first pass adds up the length, a second merges neighbouring shots into runs and places
 * the speech marks, and then the discards are tallied. resumen_proyecto starts from a state that
 * already carries the first step's `videos` and `hizo`, copies both, and completes them with the
 * analysis rows, the stage times and the hooks. Neither changes its inputs.
 */
#include "proyecto/resumen.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "filas/plan.h"
#include "filas/resumen.h"
#include "proyecto/comun.h"
#include "proyecto/descartes.h"
#include "proyecto/estado.h"
#include "proyecto/mantenimiento.h"

namespace proyecto {

namespace {

// Gives null both for a non-object and for a missing key, so lookups can be nested without checks;
// a stored null looks the same as an absent one.
Json campo(const Json& r, const char* clave) {
  if (!r.is_object()) return nullptr;
  auto it = r.find(clave);
  return it == r.end() ? Json(nullptr) : *it;
}

// A shot without a duration counts as 0.0: it still adds to the shot count but not to the length.
double duracion(const Json& entrada) {
  return filas::Tramo(entrada).duracion().value_or(0.0);
}

// Counts in the order each key was first counted.
void contar(Json& cuenta, const std::string& clave) {
  if (cuenta.contains(clave)) cuenta[clave] = cuenta[clave].get<long long>() + 1;
  else cuenta[clave] = 1;
}

// The count of distinct values `leer` gives over the entries of `lista`.
template <class Leer>
long long distintos(const Json& lista, Leer leer) {
  // A linear search over a list needs only equality between Json values. A, B, A gives 2, and a
  // null reading counts as one value of its own.
  std::vector<Json> vistos;
  for (const auto& e : lista) {
    Json v = leer(filas::Tramo(e));
    if (std::find(vistos.begin(), vistos.end(), v) == vistos.end()) vistos.push_back(std::move(v));
  }
  return static_cast<long long>(vistos.size());
}

size_t largo(const Json& v) { return v.is_array() ? v.size() : 0; }

}  // namespace

Json resumen_corte(const Json& plan, const std::set<std::string>& enteros, const ServiciosMantenimiento& m,
                  const Json& camaras) {
  // A plan without a saved line is read as an empty list, so the loops below do nothing and the
  // total stays 0.
  const Json timeline = filas::linea_guardada(plan).is_null() ? Json::array() : filas::linea_guardada(plan);
  double total = 0.0;
  // The total must be complete before the second pass, because each mark is a fraction of it.
  for (const auto& e : timeline) total += duracion(e);

  std::vector<std::pair<Json, double>> tramos;  // camera name, seconds
  Json marcas = Json::array();
  double t = 0.0;
  Json anterior = nullptr;
  bool hay_anterior = false;
  for (const auto& e : timeline) {
    const Json id = filas::Tramo(e).camara_guardada();
    Json nombre = id;
    // An id missing from `camaras` stands as its own name. Runs are compared by name, so two ids
    // that share a name join into one.
    if (camaras.is_object() && id.is_string() && camaras.contains(id.get<std::string>())) nombre = camaras[id.get<std::string>()];
    const double d = duracion(e);
    // Only the last run is compared, which keeps the order of the cut: A 3 s, A 2 s, B 4 s, A 1 s
    // gives A 5, B 4, A 1.
    if (!tramos.empty() && tramos.back().first == nombre) tramos.back().second += d;
    else tramos.emplace_back(nombre, d);
    const Json video = filas::Tramo(e).video_guardado();
    // Marks where a whole speech starts; further shots in a row from the same video add no mark,
    // but coming back to it after another video does. With a total of 40 s, a shot starting at 10
    // s is marked 0.25.
    if (video.is_string() && enteros.count(video.get<std::string>()) && (!hay_anterior || video != anterior))
      marcas.push_back(total != 0.0 ? redondear(t / total, 4) : 0.0);
    anterior = video;
    hay_anterior = true;
    // Advanced after the mark is written, so `t` there is the start of the shot and not its end.
    t += d;
  }
  Json por_camara = Json::array();
  for (const auto& [nombre, d] : tramos) {
    Json tramo = Json{{"camara", nombre}};
    // Rounded once per finished run, so the rounding errors of single shots do not pile up.
    filas::resumen::fijar_duracion(tramo, redondear(d, 1));
    por_camara.push_back(std::move(tramo));
  }

  const auto listados = descartes_listados(plan);
  Json descartes = Json::object();
  // This tally covers all saved discards, while `carpetas` and `afuera` count just the listed
  // ones, so their sums may differ.
  for (const auto& r : filas::descartes_guardados(plan)) contar(descartes, grupo_descarte(r, m));
  Json carpetas = Json::object();
  for (const Json* r : listados) contar(carpetas, m.rechazos_carpeta ? m.rechazos_carpeta(*r) : std::string("rechazados"));
  Json afuera = Json::object();
  for (const Json* r : listados) contar(afuera, grupo_descarte(*r, m));
  // An uncovered entry with discards of its own is passed over here.
  if (plan.contains("sin_cobertura"))
    for (const auto& s : plan["sin_cobertura"])
      // A take whose file is gone is told as missing, not as one without candidates.
      if (!verdad(campo(s, "descartes")) && campo(s, "motivo") != Json(filas::kMotivoSinArchivo))
        contar(afuera, "sin_candidatos");

  const long long planos = static_cast<long long>(timeline.size());
  const long long n_enteros = static_cast<long long>(enteros.size());
  Json r = Json::object();
  const auto de_video = [](const filas::Tramo& c) { return c.video_guardado(); };
  const auto de_camara = [](const filas::Tramo& c) { return c.camara_guardada(); };
  r["videos"] = Json{{"en_corte", distintos(timeline, de_video)}};
  // Twelve shots in the cut and thirty listed discards give 42 reviewed.
  r["fragmentos"] = Json{{"elegidos", planos}, {"revisados", planos + static_cast<long long>(listados.size())}};
  r["afuera"] = afuera;
  // The microphone count is a placeholder that resumen_proyecto overwrites.
  r["hizo"] = Json{{"microfonos", 0}, {"discursos", n_enteros}, {"camaras", distintos(timeline, de_camara)}};
  r["planos"] = planos;
  r["discursos_enteros"] = n_enteros;
  filas::resumen::fijar_duracion(r, redondear(total, 1));
  r["tramos"] = por_camara;
  r["discursos_en"] = marcas;
  r["descartes"] = descartes;
  r["carpetas"] = carpetas;
  return r;
}

Json resumen_proyecto(const fs::path& dir, const Json& p, const Json& analisis, const Json& estado,
                      const ServiciosMantenimiento& m) {
  const Json tiempos = p.contains("tiempos") && p["tiempos"].is_object() ? p["tiempos"] : Json::object();
  const Json ajustes = m.ajustes_leer ? m.ajustes_leer(dir) : Json{{"controles", nullptr}, {"preset", nullptr}};

  double material = 0.0;
  std::set<std::string> videos;
  for (const auto& [ruta, fila] : analisis.items()) {
    // Each row adds to the material, photos included if they have a duration, but only the other
    // rows enter the set handed to `rescates_sin_enviar`.
    material += duracion_analizada(fila);
    if (filas::Metraje(fila).tipo_guardado() != Json(filas::kFoto)) videos.insert(ruta);
  }

  Json r = Json::object();
  Json v = estado.at("videos");
  v["total"] = p.at("videos_total");
  r["videos"] = v;
  r["material_s"] = redondear(material, 1);
  // Both stage times are needed; with just one of them the result is null, not a partial sum.
  if (tiempos.contains("analizar") && tiempos.contains("armar"))
    r["tiempo_s"] = redondear(tiempos["analizar"].get<double>() + tiempos["armar"].get<double>(), 1);
  else
    r["tiempo_s"] = nullptr;
  Json hizo = estado.at("hizo");
  hizo["microfonos"] = estado.contains("microfonos") ? static_cast<long long>(largo(campo(estado["microfonos"], "sincronizados"))) : 0;
  r["hizo"] = hizo;
  const Json preset = campo(ajustes, "preset");
  // A missing, empty or non-text preset is told as "personalizado", which is also the result
  // without the `ajustes_leer` hook.
  r["ajuste"] = preset.is_string() && !preset.get<std::string>().empty() ? preset : Json("personalizado");
  r["rescates"] = m.rescates_leer ? static_cast<long long>(m.rescates_leer(dir).size()) : 0;
  r["rescates_sin_enviar"] = m.rescates_sin_enviar ? static_cast<long long>(m.rescates_sin_enviar(dir, videos).size()) : 0;
  return r;
}

}  // namespace proyecto
