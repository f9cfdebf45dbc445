/*
 * Turns the plan and the footage analysis into flat JSON lists, one entry per whole video file or
 * per hand pin, carrying the size, rotation and channel keys that build_xml reads. completa_de and
 * cambios_de share the same course: check and collect, sort by shooting time, probe the channels
 * of the distinct files in one parallel batch, then write the entries. Range bounds travel as the
 * stored JSON values and are converted to double only to be compared.
 */
#include "lurdeco/completa.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "filas/mesa.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "herramientas/sondeo.h"
#include "lurdeco/geometria.h"
#include "plataforma/subproceso.h"

namespace lurdeco {

std::optional<long long> _canales_audio(const std::filesystem::path& f) {
  plataforma::ResultadoProceso r;
  try {
    // ffprobe prints one channel count per audio stream, so "2" and "1" on two lines add up to 3,
    // and a file without audio prints nothing and gives 0. Only a system_error becomes nullopt
    // here; other exceptions pass through to canales_de.
    r = herramientas::sondear({"-v", "error", "-select_streams", "a", "-show_entries", "stream=channels", "-of", "csv=p=0"},
                              f);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (r.vencido || r.codigo != 0) return std::nullopt;
  std::istringstream piezas(r.salida);
  long long total = 0;
  for (std::string p; piezas >> p;) {
    size_t usado = 0;
    long long n = 0;
    try {
      n = std::stoll(p, &usado, 10);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // stoll stops at the first character that is no digit, so "2,x" would pass as 2 without this
    // check on the length.
    if (usado != p.size()) return std::nullopt;
    total += n;
  }
  return total;
}

// Up to eight threads draw indexes from one atomic counter, and each writes only the slot it drew,
// so the results need no lock. The first exception is kept, and moving the counter to the end
// stops the others from taking new files.
std::vector<std::optional<long long>> canales_de(const std::vector<std::string>& archivos) {
  std::vector<std::optional<long long>> salida(archivos.size());
  std::atomic<size_t> siguiente{0};
  std::exception_ptr fallo;
  std::mutex cerrojo;
  {
    // The inner scope makes the jthreads join before fallo is read and before the locals they
    // capture by reference are destroyed.
    std::vector<std::jthread> hilos;
    for (size_t h = 0; h < std::min<size_t>(8, archivos.size()); ++h) {
      hilos.emplace_back([&] {
        for (size_t i; (i = siguiente++) < archivos.size();) {
          try {
            salida[i] = _canales_audio(archivos[i]);
          } catch (...) {  // a pause or cancel request: the caller sees it after the pool closes
            std::lock_guard<std::mutex> g(cerrojo);
            if (!fallo) fallo = std::current_exception();
            siguiente = archivos.size();
          }
        }
      });
    }
  }
  if (fallo) std::rethrow_exception(fallo);
  return salida;
}

namespace {

// A bound of a stretch (`v` as stored, named `clave`, `tiene` when the stretch holds it): a number,
// or a failure naming it.
double numero(bool tiene, const Json& v, const char* clave) {
  if (!tiene) throw std::invalid_argument(std::string("falta ") + clave);
  if (!v.is_number()) throw std::invalid_argument(std::string(clave) + " no es un número");
  return v.get<double>();
}

std::string archivo(const Json& r) {
  const Json& v = filas::Tramo(r).video_guardado();
  if (!v.is_string()) throw std::invalid_argument("falta video_file");
  return v.get<std::string>();
}

// A file without a start time counts as 0.0, so it sorts ahead of files with a positive time.
double hora(const filas::Metraje& fila) { return fila.inicio().value_or(0.0); }

Json metadatos(const filas::Metraje& fila) {
  const Json& m = fila.metadata();
  return m.is_object() ? m : Json::object();
}

// The size and rotation keys as the editor shows the file, when the analysis measured a size.
void geometria(Json& entrada, const Json& m, const std::string& editor) {
  // Without both sizes the entry gets no geometry keys, and build_xml then falls back to 1920x1080
  // and no rotation.
  if (!herramientas::verdadero(herramientas::miembro(m, "width")) ||
      !herramientas::verdadero(herramientas::miembro(m, "height"))) {
    return;
  }
  Json c = Json::object();
  c["clip_width"] = m.at("width");
  c["clip_height"] = m.at("height");
  const filas::Metadatos md(m);
  filas::TramoEditable(c).fijar_rotacion(md.tiene_rotacion() ? md.rotacion_guardada() : Json(0));
  // Named so that the object outlives the loop: items() only refers to it.
  const Json visto = _visto(c, m, editor);
  for (const auto& [k, v] : visto.items()) entrada[k] = v;
}

}  // namespace

Json completa_de(const Json& plan, const Json& footage_analysis, std::string_view editor) {
  const std::string destino = editor.empty() ? editor_premiere() : std::string(editor);
  // Ranges keep the numbers as the plan wrote them.
  using Rango = std::pair<Json, Json>;
  std::map<std::string, std::vector<Rango>> rangos;
  const Json& timeline = filas::linea_guardada(plan);
  if (timeline.is_array()) {
    for (const Json& c : timeline) {
      const filas::Tramo t(c);
      // Called for the check alone; the value pushed below is the stored one. A bad clip therefore
      // fails before any file is probed.
      numero(t.tiene_desde(), t.desde_guardado(), filas::kDesde);
      numero(t.tiene_hasta(), t.hasta_guardado(), filas::kHasta);
      rangos[archivo(c)].emplace_back(t.desde_guardado(), t.hasta_guardado());
    }
  }
  std::vector<std::pair<double, std::string>> archivos;
  if (footage_analysis.is_object()) {
    for (const auto& [ruta, fila] : footage_analysis.items()) {
      const filas::Metraje m(fila);
      if (m.es_foto()) continue;
      archivos.emplace_back(hora(m), ruta);
    }
  }
  // The pair orders by shooting time and then by path, which makes files of the same time come out
  // in a fixed order.
  std::sort(archivos.begin(), archivos.end());
  std::vector<std::string> rutas;
  for (const auto& a : archivos) rutas.push_back(a.second);
  const auto canales = canales_de(rutas);

  Json salida = Json::array();
  for (size_t i = 0; i < rutas.size(); ++i) {
    const filas::Metraje fila(footage_analysis.at(rutas[i]));
    const Json m = metadatos(fila);
    auto r = rangos[rutas[i]];
    const auto d = [](const Json& x) { return x.get<double>(); };
    std::sort(r.begin(), r.end(), [&](const Rango& a, const Rango& b) {
      return std::make_pair(d(a.first), d(a.second)) < std::make_pair(d(b.first), d(b.second));
    });
    std::vector<Rango> unidos;
    for (const auto& [s, e] : r) {
      // Merges ranges that overlap or touch: [0,5], [3,8], [8,9], [12,15] become [0,9] and
      // [12,15]. A range inside the previous one changes nothing, as its end is not greater.
      if (!unidos.empty() && d(s) <= d(unidos.back().second)) {
        if (d(e) > d(unidos.back().second)) unidos.back().second = e;
      } else {
        unidos.emplace_back(s, e);
      }
    }
    Json elegidos = Json::array();
    for (const auto& [s, e] : unidos) elegidos.push_back({s, e});
    const Json& dur = fila.duracion_guardada();
    Json entrada = {{filas::kVideo, rutas[i]}, {"dur", herramientas::verdadero(dur) ? dur : Json(0)}, {"elegidos", elegidos}};
    // An unknown count leaves the key out, which build_xml reads as two channels; a count of 0 is
    // written and means no audio items.
    if (canales[i]) entrada["canales"] = *canales[i];
    geometria(entrada, m, destino);
    salida.push_back(std::move(entrada));
  }
  return salida;
}

Json cambios_de(const Json& fijados, const Json& footage_analysis, std::string_view editor) {
  const std::string destino = editor.empty() ? editor_premiere() : std::string(editor);
  struct Pin {
    double hora;
    std::string vf;
    double start;
    Json start_tal, end_tal;  // as stored
    std::string estado;
  };
  std::vector<Pin> pins;
  if (fijados.is_array()) {
    for (const Json& p : fijados) {
      const filas::mesa::Entrada m(p);
      // A pin with no state counts as "dentro". One whose state yields no text becomes "" and is
      // dropped by the next line, before its file and bounds are checked.
      const std::string estado = m.estado_texto().value_or(m.tiene_estado() ? "" : "dentro");
      if (estado != "dentro" && estado != "fuera") continue;
      const std::string vf = archivo(p);
      const filas::Tramo t(p);
      numero(t.tiene_hasta(), t.hasta_guardado(), filas::kHasta);
      const double start = numero(t.tiene_desde(), t.desde_guardado(), filas::kDesde);
      pins.push_back(
          {hora(filas::de_tabla(footage_analysis, vf)), vf, start, t.desde_guardado(), t.hasta_guardado(), estado});
    }
  }
  // Stable, so pins with equal time, path and start keep the order they were given in.
  std::stable_sort(pins.begin(), pins.end(), [](const Pin& a, const Pin& b) {
    return std::tie(a.hora, a.vf, a.start) < std::tie(b.hora, b.vf, b.start);
  });
  std::vector<std::string> rutas;
  for (const Pin& p : pins) {
    // Each file enters once, so several pins on it cost one ffprobe run; the loop below looks up
    // its index again.
    if (std::find(rutas.begin(), rutas.end(), p.vf) == rutas.end()) rutas.push_back(p.vf);
  }
  const auto canales = canales_de(rutas);
  Json salida = Json::array();
  for (const Pin& p : pins) {
    Json entrada = {{filas::kVideo, p.vf}, {filas::kDesde, p.start_tal}, {filas::kHasta, p.end_tal}, {filas::mesa::kEstado, p.estado}};
    const size_t i = std::find(rutas.begin(), rutas.end(), p.vf) - rutas.begin();
    if (canales[i]) entrada["canales"] = *canales[i];
    geometria(entrada, metadatos(filas::de_tabla(footage_analysis, p.vf)), destino);
    salida.push_back(std::move(entrada));
  }
  return salida;
}

}  // namespace lurdeco
