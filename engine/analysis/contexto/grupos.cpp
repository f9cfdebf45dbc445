// Camera groups by folder model and folder movement, the per-group motion threshold and the
// groups without people.
#include <algorithm>
#include <cmath>
#include <limits>

#include "contexto/comun.h"
#include "contexto/contexto.h"
#include "filas/plan.h"
#include "filas/metraje.h"

namespace contexto {

using detalle::campo;

namespace {

// A row whose stored type is missing or is not a text counts as a video. The type test must come
// first, because get_ref throws on any other JSON type.
bool es_foto(const Json& fila) {
  const Json& t = filas::Metraje(fila).tipo_guardado();
  return t.is_string() && t.get_ref<const std::string&>() == filas::kFoto;
}

// The camera folder: a non-empty camera id, else the path without its last component.
std::string carpeta(const std::string& ruta, const Json& fila) {
  // The id and the path share one key space. Without an id, find_last_not_of also drops repeated
  // slashes: "/a//b.mp4" gives "/a", "/x.jpg" gives "/", and a path with no slash gives "".
  const Json& c = filas::Metraje(fila).camara_guardada();
  if (c.is_string() && !c.get_ref<const std::string&>().empty()) return c.get<std::string>();
  const auto barra = ruta.rfind('/');
  if (barra == std::string::npos) return "";
  const auto fin = ruta.find_last_not_of('/', barra);
  return fin == std::string::npos ? "/" : ruta.substr(0, fin + 1);
}

// Recording time for nearness: missing, null, zero or not a number count as 0.
double hora(const Json& fila) { return filas::Metraje(fila).inicio().value_or(0.0); }

// What one folder gathers while the rows are read, and the label worked out from it afterwards.
// The label is complete only once all rows are in, since a late row can change both the votes and
// the median.
struct Carpeta {
  std::map<std::string, int> votos;
  std::vector<double> movimiento;
  // Position of first appearance, which breaks ties between folders of equal motion.
  std::size_t orden = 0;
  double mediana = 0.0;
  std::string modelo, etiqueta;
};

}  // namespace

// Takes its own copy because it sorts. An even count averages the middle pair, so 4 1 3 2 gives
// 2.5, and an empty list gives 0.
double _mediana(std::vector<double> vals) {
  if (vals.empty()) return 0.0;
  std::sort(vals.begin(), vals.end());
  const std::size_t n = vals.size();
  return n % 2 ? vals[n / 2] : (vals[n / 2 - 1] + vals[n / 2]) / 2.0;
}

// Works in passes: collect votes and motion per folder, label the folders, give each video its
// folder's label, then let each photo borrow the label of the video nearest in time. Photos
// neither vote nor add motion here.
Grupos grupos_camara(const Json& footage_analysis) {
  struct Video {
    const std::string* ruta;
    double t;
    const Carpeta* carpeta;
  };
  // Pointers to these folders are kept below. That works because a std::map never moves its
  // elements when others are inserted.
  std::map<std::string, Carpeta> carpetas;
  std::vector<std::pair<const std::string*, Carpeta*>> videos_carpeta;
  for (const auto& [ruta, fila] : footage_analysis.items()) {
    if (es_foto(fila)) continue;
    auto [it, nueva] = carpetas.try_emplace(carpeta(ruta, fila));
    Carpeta& c = it->second;
    // The size already includes the new folder, so the first one gets 0.
    if (nueva) c.orden = carpetas.size() - 1;
    const Json& m = campo(filas::Metraje(fila).metadata_guardada(), "modelo_camara");
    if (m.is_string() && !m.get_ref<const std::string&>().empty()) ++c.votos[m.get<std::string>()];
    detalle::movimientos(fila, c.movimiento);
    videos_carpeta.emplace_back(&ruta, &c);
  }

  // Folder model (most votes, then the smaller text) and folder motion; folders by model.
  std::map<std::string, std::vector<Carpeta*>> por_modelo;
  for (auto& [_, c] : carpetas) {
    int mas = 0;
    // The map is walked in text order and only a strictly larger count replaces the choice, so 2
    // votes for Zeta and 2 for Beta give Beta. With no votes the model stays "".
    for (const auto& [modelo, n] : c.votos)
      if (n > mas) {
        mas = n;
        c.modelo = modelo;
      }
    c.mediana = _mediana(c.movimiento);
    por_modelo[c.modelo].push_back(&c);
  }
  for (auto& [modelo, lista] : por_modelo) {
    // The folders arrive in key order, so appearance order is restored first and the stable sort
    // then keeps it among equal medians.
    std::sort(lista.begin(), lista.end(), [](const Carpeta* a, const Carpeta* b) { return a->orden < b->orden; });
    std::stable_sort(lista.begin(), lista.end(), [](const Carpeta* a, const Carpeta* b) { return a->mediana < b->mediana; });
    int n = 0;
    std::optional<double> base;
    for (Carpeta* c : lista) {
      // The base is the calmest folder of the current group, not the previous folder, so small
      // steps cannot chain: with medians 4, 5 and 5.1 the last is compared with 4 and opens a new
      // group.
      if (base && c->mediana > *base * PROPORCION_MONTAJE) {
        ++n;
        // Clearing the base lets the next check take this same folder as the base of the new
        // group.
        base.reset();
      }
      if (!base) base = c->mediana;
      c->etiqueta = modelo + "#" + std::to_string(n);
    }
  }

  Grupos r;
  std::vector<Video> videos;
  videos.reserve(videos_carpeta.size());
  for (const auto& [ruta, c] : videos_carpeta) {
    r.poner(*ruta, c->etiqueta);
    videos.push_back({ruta, 0.0, c});
  }
  // Times are filled in by position: this loop skips photos just as the first one did, so index i
  // meets the same video. Changing the filter in one loop means changing it in both.
  std::size_t i = 0;
  for (const auto& [ruta, fila] : footage_analysis.items())
    if (!es_foto(fila)) videos[i++].t = hora(fila);

  for (const auto& [ruta, fila] : footage_analysis.items()) {
    if (!es_foto(fila)) continue;
    // Without videos there is no label to borrow, so the photos share the group of the empty
    // model.
    if (videos.empty()) {
      r.poner(ruta, "#0");
      continue;
    }
    const double t = hora(fila);
    const Video* mejor = nullptr;
    double distancia = 0.0;
    for (const auto& v : videos) {
      const double d = std::abs(v.t - t);
      // On equal distance the smaller path wins, whatever the row order. A photo at 150 between
      // videos at 100 and 200 takes the one whose path sorts first.
      if (!mejor || d < distancia || (d == distancia && *v.ruta < *mejor->ruta)) {
        mejor = &v;
        distancia = d;
      }
    }
    r.poner(ruta, mejor->carpeta->etiqueta);
  }
  return r;
}

std::map<std::string, double> umbral_movimiento(const Json& footage_analysis, const Grupos& grupos,
                                                double motion_reject, double rel) {
  std::map<std::string, std::vector<double>> listas;
  // Photo scenes count too. Indexing creates the list even when a row adds nothing, so a group
  // without scores still gets a threshold; a row absent from grupos throws out_of_range.
  for (const auto& [ruta, fila] : footage_analysis.items()) detalle::movimientos(fila, listas[grupos.at(ruta)]);
  std::map<std::string, double> r;
  for (auto& [etiqueta, l] : listas) {
    if (l.empty()) {
      r[etiqueta] = motion_reject;
      continue;
    }
    // The upper middle value, not the mean of the middle pair.
    std::nth_element(l.begin(), l.begin() + static_cast<long>(l.size() / 2), l.end());
    // For 10 20 30 40 index 2 holds 30, so a rel of 1.25 gives 37.5; a motion_reject of 50 would
    // win instead.
    r[etiqueta] = std::max(motion_reject, rel * l[l.size() / 2]);
  }
  return r;
}

std::set<std::string> grupos_sin_gente(const Json& footage_analysis, const Grupos& grupos, const PersonaMedida& persona,
                                       std::map<std::string, std::string>* fuente) {
  struct Escena {
    bool caras;
    std::optional<bool> medida;
  };
  // Groups stay in order of first appearance. The index map stores positions, not pointers,
  // because this vector may move its elements as it grows.
  std::vector<std::pair<std::string, std::vector<Escena>>> por_grupo;
  std::map<std::string, std::size_t> indice;
  auto numero = [](const Json& v) { return v.is_number() ? v.get<double>() : 0.0; };
  for (const auto& [ruta, fila] : footage_analysis.items()) {
    const std::string& g = grupos.at(ruta);
    auto [it, nuevo] = indice.try_emplace(g, por_grupo.size());
    if (nuevo) por_grupo.emplace_back(g, std::vector<Escena>{});
    auto& lista = por_grupo[it->second].second;
    const Json& escenas = filas::Metraje(fila).escenas_guardadas();
    // The group is registered before this check, so one without scenes still appears in fuente.
    if (!escenas.is_array()) continue;
    for (const auto& s : escenas) {
      const Json& q = filas::Escena(s).calidad_guardada();
      if (q.is_string() && q.get_ref<const std::string&>() == "too_short") continue;
      const Json& fc = campo(s, "face_count");
      const bool caras = fc.is_boolean() ? fc.get<bool>() : numero(fc) > 0;
      std::optional<bool> medida;
      if (persona) medida = persona(ruta, numero(filas::Escena(s).inicio_guardado()), numero(filas::Escena(s).fin_guardado()));
      lista.push_back({caras, medida});
    }
  }
  std::set<std::string> r;
  for (const auto& [g, lista] : por_grupo) {
    const double k = static_cast<double>(lista.size());
    std::size_t medidas = 0;
    for (const auto& e : lista) medidas += e.medida.has_value();
    // Detector results are used only when enough of the group's scenes were measured. The empty
    // check comes first to avoid dividing zero by zero.
    const bool detector = !lista.empty() && static_cast<double>(medidas) / k >= COBERTURA_RFDETR;
    std::size_t con_gente = 0;
    // A face counts even when the detector saw nobody, and an unmeasured scene adds no person.
    for (const auto& e : lista) con_gente += e.caras || (detector && e.medida.value_or(false));
    if (fuente) (*fuente)[g] = detector ? "rfdetr" : "haar";
    // The bound is strict, and a group with no eligible scenes is never reported as being without
    // people.
    if (!lista.empty() && static_cast<double>(con_gente) / k < SIN_GENTE_HASTA) r.insert(g);
  }
  return r;
}

}  // namespace contexto
