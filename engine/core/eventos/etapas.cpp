/*
 * Plans the stages of a command and tracks which one is running. configurar stores what is left
 * out and calls anunciar, which turns the fixed table into this run's plan, keeps it in the shared
 * run state and emits it. repesar may redo that plan until the first stage starts. etapa then
 * places each stage in the plan and stores its base and weight as fractions of the run. The public
 * calls that touch the run state hold cerrojo(); the helpers expect it to be held already.
 */
#include "eventos/etapas.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ajustes_base/ajustes.h"
#include "eventos/canal.h"
#include "eventos/interno.h"
#include "eventos/senal.h"
#include "plataforma/interrupcion.h"

namespace eventos {

namespace {

using Lista = std::vector<Etapa>;

const Lista* lista_tabla(std::string_view comando) {
  for (const auto& [c, l] : ETAPAS()) {
    if (c == comando) return &l;
  }
  return nullptr;
}

// The pointer goes into the vector and lasts only until poner adds an entry to the same map.
template <typename V>
V* buscar(std::vector<std::pair<std::string, V>>& mapa, std::string_view clave) {
  for (auto& [k, v] : mapa) {
    if (k == clave) return &v;
  }
  return nullptr;
}

template <typename V>
void poner(std::vector<std::pair<std::string, V>>& mapa, std::string_view clave, V valor) {
  if (V* v = buscar(mapa, clave)) {
    *v = std::move(valor);
  } else {
    mapa.emplace_back(std::string(clave), std::move(valor));
  }
}

Json nombre(const Etapa& e) {
  Json j = Json::object();
  j["es"] = e.es;
  j["en"] = e.en;
  return j;
}

// Computes the plan of `comando` (a command of the table), stores it and emits "etapas".
void anunciar(std::string_view comando, const std::optional<Pesos>& pesos) {
  auto& c = interno::corrida();
  const std::vector<std::string>* sin = buscar(c.sin, comando);
  Lista fijas;
  for (const Etapa& e : *lista_tabla(comando)) {
    if (sin && std::find(sin->begin(), sin->end(), e.id) != sin->end()) continue;
    // Copied from the table each time, so a second announcement starts from the table's weights
    // and not from earlier estimates.
    fijas.push_back(e);
  }

  std::map<std::string, double> estimados;
  if (pesos) {
    for (const auto& [id, s] : *pesos) {
      // Missing, zero and negative estimates are dropped here; if none remain, the table's weights
      // are used unchanged.
      if (s && *s > 0) estimados[id] = *s;
    }
  }
  if (!estimados.empty()) {
    double total_s = 0.0;
    for (const Etapa& e : fijas) {
      auto it = estimados.find(e.id);
      // Only stages in this plan count towards the total, so an estimate for a stage left out does
      // not inflate the others.
      if (it != estimados.end()) total_s += it->second;
    }
    // Reached when the estimates name only stages outside the plan; a factor of 1 leaves the
    // table's weights as they are.
    if (total_s == 0.0) total_s = 1.0;
    for (Etapa& e : fijas) {
      auto it = estimados.find(e.id);
      // A stage without an estimate gets its table weight times the estimated total. In "analizar"
      // with escenas at 60 s and transcripcion at 40 s, total_s is 100 and curvas (0.21) gets 21
      // s. The nine stages then add up to 169, so escenas is announced as 60/169, or 0.355.
      e.peso = it != estimados.end() ? it->second : e.peso * total_s;
    }
  }
  // Stored with raw weights; only the emitted list is normalised, and etapa does its own division.
  poner(c.activas, comando, fijas);

  double total = 0.0;
  for (const Etapa& e : fijas) total += e.peso;
  // Avoids dividing by zero when the weights add up to nothing.
  if (total == 0.0) total = 1.0;
  Json lista = Json::array();
  for (const Etapa& e : fijas) {
    Json item = Json::object();
    item["id"] = e.id;
    item["nombre"] = nombre(e);
    item["peso"] = interno::redondear(e.peso / total, 4);
    lista.push_back(std::move(item));
  }
  Json campos = Json::object();
  campos["comando"] = std::string(comando);
  campos["lista"] = std::move(lista);
  emitir("etapas", campos);
}

}  // namespace

const std::vector<std::pair<std::string, std::vector<Etapa>>>& ETAPAS() {
  // Weights are relative within a command and need not add up to 1 (those of "analizar" add up to
  // 1.22), since anunciar and etapa divide by the sum. The order here is the order announced. The
  // table is never destroyed, so pointers from lista_tabla stay valid.
  static const auto* tabla = new std::vector<std::pair<std::string, Lista>>{
      {"inspeccionar", {{"leyendo", 1.0, "Leyendo las carpetas", "Reading folders"}}},
      {"medios", {{"copias", 1.0, "Preparando el visor", "Preparing the viewer"}}},
      {"_espera", {{"pasos", 1.0, "Esperando", "Waiting"}}},
      {"reloj", {{"relojes", 1.0, "Sincronizando los relojes", "Syncing camera clocks"}}},
      {"analizar",
       {{"escenas", 0.3, "Detectando escenas", "Detecting scenes"},
        {"curvas", 0.21, "Midiendo cada clip", "Measuring each clip"},
        {"audio", 0.02, "Escuchando reacciones", "Listening for reactions"},
        {"calidad", 0.19, "Midiendo calidad y movimiento", "Measuring quality and motion"},
        {"transcripcion", 0.23, "Transcribiendo", "Transcribing"},
        {"microfonos", 0.1, "Sincronizando el audio de micrófonos", "Syncing microphone audio"},
        {"personas", 0.02, "Buscando personas", "Finding people"},
        {"foco", 0.1, "Midiendo el foco en las personas", "Measuring focus on people"},
        {"discursos", 0.05, "Buscando discursos", "Finding speeches"}}},
      {"armar",
       {{"curvas", 0.5, "Midiendo cada clip", "Measuring each clip"},
        {"gente", 0.4, "Buscando personas en cada clip", "Finding people in each clip"},
        {"candidatos", 0.15, "Eligiendo candidatos", "Choosing candidates"},
        {"medicion", 0.2, "Midiendo cada plano", "Measuring each shot"},
        {"personas", 0.15, "Buscando personas", "Finding people"},
        {"recorte", 0.3, "Recortando planos", "Trimming shots"},
        {"cortes", 0.18, "Uniendo tomas", "Joining takes"},
        {"xml", 0.02, "Escribiendo la secuencia", "Writing the sequence"}}},
  };
  return *tabla;
}

void configurar(std::string_view comando, const std::vector<std::string>& sin, double piso,
                const std::optional<Pesos>& pesos) {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  auto& c = interno::corrida();
  c.tramos.clear();
  c.fondo.clear();
  c.partes.clear();
  c.t_cfg = ahora();
  // The fraction never goes back: a piso below the current value changes nothing.
  c.global = std::max(c.global, piso);
  if (!lista_tabla(comando)) return;
  // Stored before announcing because anunciar reads it, and kept so that repesar leaves out the
  // same stages.
  poner(c.sin, comando, sin);
  anunciar(comando, pesos);
}

void repesar(std::string_view comando, const std::optional<Pesos>& pesos) {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  auto& c = interno::corrida();
  if (!pesos || pesos->empty()) return;
  // Once tramos has an entry a stage has started, and new weights would shift the base and share
  // already in use. A command with no active plan is ignored too.
  if (!buscar(c.activas, comando) || !c.tramos.empty()) return;
  anunciar(comando, pesos);
}

namespace {

// RUVO_PRUEBA_PAUSA="<command>:<stage>" (tests): as that stage begins the engine asks itself to
// pause, as the order "pausar" on standard input does; "<command>:<stage>:sigterm" sends itself
// SIGTERM with no order, as the system or another program does.
void pausa_de_prueba(std::string_view comando, std::string_view id) {
  // Read once per process; later changes to the setting have no effect.
  static const std::optional<std::string> pedida = config::texto("RUVO_PRUEBA_PAUSA");
  if (!pedida) return;
  const std::string aqui = std::string(comando) + ":" + std::string(id);
  if (pedida == aqui + ":sigterm") {
    ::kill(::getpid(), SIGTERM);
    return;
  }
  if (aqui != pedida) return;
  // The order is placed before the interruption is registered; the sigterm form above sends its
  // signal with no order behind it.
  pedir("pausado");
  plataforma::registrar_interrupcion(SIGINT);
}

}  // namespace

void etapa(std::string_view comando, std::string_view id) {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  auto& c = interno::corrida();
  // Reset even when the call returns early below, as for a command outside the plan.
  c.ultimo_progreso = 0.0;
  const Lista* planeada = buscar(c.activas, comando);
  // Once some command has a plan, stages of commands without one are ignored; with no plan at all,
  // the fixed table serves.
  if (!c.activas.empty() && !planeada) return;
  // A plan left empty, with every stage left out, also falls back to the table.
  const Lista* lista = planeada && !planeada->empty() ? planeada : lista_tabla(comando);
  if (!lista) throw std::out_of_range("comando sin etapas: " + std::string(comando));

  auto it = std::find_if(lista->begin(), lista->end(), [&](const Etapa& e) { return e.id == id; });
  // A stage left out of the plan changes neither the current stage nor its detail text, and emits
  // nothing.
  if (it == lista->end()) return;
  const size_t i = static_cast<size_t>(it - lista->begin());
  c.detalle.clear();
  double total = 0.0, antes = 0.0;
  for (size_t k = 0; k < lista->size(); ++k) {
    total += (*lista)[k].peso;
    if (k < i) antes += (*lista)[k].peso;
  }
  c.etapa = std::string(id);
  // With the full "analizar" table, calidad is the fourth of nine: 0.53 of 1.22 lies before it, so
  // base is about 0.434 and its share 0.19/1.22 is about 0.156.
  c.base = antes / total;
  c.peso = it->peso / total;
  // This entry also closes the window in which repesar may act.
  c.tramos.emplace_back(std::string(id), ahora());

  Json campos = Json::object();
  campos["id"] = std::string(id);
  campos["nombre"] = nombre(*it);
  campos["indice"] = static_cast<long long>(i + 1);
  campos["total"] = static_cast<long long>(lista->size());
  emitir("etapa", campos);
  // Comes after the event, so the stage has been announced before the test pause begins.
  pausa_de_prueba(comando, id);
}

double global() {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  return interno::corrida().global;
}

std::optional<std::string> etapa_actual() {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  return interno::corrida().etapa;
}

std::pair<double, double> base_y_peso() {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  const auto& c = interno::corrida();
  return {c.base, c.peso};
}

std::optional<std::vector<Etapa>> plan(std::string_view comando) {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  // Returns a copy, so the caller can use it after the lock is released.
  if (const Lista* l = buscar(interno::corrida().activas, comando)) return *l;
  return std::nullopt;
}

}  // namespace eventos
