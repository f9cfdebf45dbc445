// The command table: the fixed order of the words, and the gathering of the registered areas.
#include <map>
#include <mutex>
#include <stdexcept>

#include "eventos/error_motor.h"
#include "filas/ordenes.h"
#include "plataforma/modulos.h"
#include "ruvo/comandos.h"

namespace ruvo {

namespace {

// Built on first use, so a RegistroArea in another source file can add to it during static
// initialization, whatever the order of the files. It is never deleted, so it also stays usable
// during exit.
std::vector<Area>& areas() {
  static auto* a = new std::vector<Area>;
  return *a;
}

// The order of COMANDO.
const std::vector<std::string>& orden_tabla() {
  // This list is also the set of accepted words: armar_tabla rejects a registered word that is not
  // here and a word here that no area registers. A new command has to be added in both places.
  static const auto* o = new std::vector<std::string>{
      "version", "diagnostico", "informe", "inspeccionar", "crear", filas::ordenes::kEstado, "hoja", "miniaturas",
      "cuadros", "dicho", "confianza", "decidir-discursos", "enlazar-audio", "enviar", "abrir-resolve",
      "licencias", "vista-previa", "descartar", "_espera", "camaras", "audio", "frases", "contar-audio",
      "extensiones", "ajustes", "rescatar", "fijar", "mesa", "medios", "espacio", "liberar", "reloj",
      "audio-camara", "detener", "duplicar", "analizar", "discursos", "armar"};
  return *o;
}

// The order in which the command line lists the words.
const std::vector<std::string>& orden_linea() {
  // Holds the same words as orden_tabla in another order. Nothing compares the two lists, and a
  // word found only here would put a null pointer in comandos_de_la_linea.
  static const auto* o = new std::vector<std::string>{
      "version", "diagnostico", "informe", "inspeccionar", "crear", "audio-camara", "frases", "extensiones",
      "licencias", "contar-audio", "audio", "analizar", "discursos", filas::ordenes::kEstado, "descartar", "hoja", "mesa",
      "espacio", "dicho", "miniaturas", "medios", "confianza", "liberar", "detener", "ajustes", "rescatar",
      "fijar", "reloj", "duplicar", "camaras", "armar", "decidir-discursos", "enlazar-audio", "enviar",
      "abrir-resolve", "cuadros", "vista-previa", "_espera"};
  return *o;
}

struct Tabla {
  std::vector<Comando> todos;
  std::vector<const Comando*> en_orden;
};

Tabla armar_tabla() {
  Tabla t;
  // All areas are gathered before any pointer is taken, since push_back may move the elements.
  for (Area a : areas()) {
    for (auto& c : a()) t.todos.push_back(std::move(c));
  }
  std::string errores;
  for (const auto& c : t.todos) {
    int veces = 0;
    // The count includes the command itself, so 1 is normal. A word registered twice is reported
    // twice, once for each copy.
    for (const auto& d : t.todos) veces += d.palabra == c.palabra;
    if (veces > 1) errores += " repetido: " + c.palabra + ";";
    bool conocida = false;
    for (const auto& w : orden_tabla()) conocida |= w == c.palabra;
    if (!conocida) errores += " desconocido: " + c.palabra + ";";
    if (!c.manejador) errores += " sin manejador: " + c.palabra + ";";
  }
  for (const auto& w : orden_tabla()) {
    const Comando* hallado = nullptr;
    for (const auto& c : t.todos) {
      if (c.palabra == w) hallado = &c;
    }
    if (!hallado) errores += " falta: " + w + ";";
    // A null can be stored here, but then errores is not empty and the throw below discards the
    // table; a finished table holds no nulls.
    t.en_orden.push_back(hallado);
  }
  if (!errores.empty()) throw std::logic_error("tabla de comandos inválida:" + errores);
  return t;
}

const Tabla& tabla() {
  static std::once_flag hecho;
  static Tabla* t = nullptr;
  // If armar_tabla throws, call_once leaves the flag unset and the next call tries again. Once the
  // table is built, areas registered later do not enter it.
  std::call_once(hecho, [] { t = new Tabla(armar_tabla()); });
  return *t;
}

}  // namespace

// No lock is taken here, so areas must not be registered while another thread registers one or
// builds the table.
RegistroArea::RegistroArea(Area area) { areas().push_back(area); }

namespace {

struct Manejadores {
  std::mutex m;
  std::map<std::string, Manejador> por_palabra;
};

Manejadores& manejadores() {
  static auto* m = new Manejadores;
  return *m;
}

}  // namespace

RegistroManejador::RegistroManejador(const char* palabra, Manejador manejador) {
  auto& m = manejadores();
  std::lock_guard<std::mutex> l(m.m);
  // A second registration of the same word replaces the first without an error, unlike in
  // armar_tabla.
  m.por_palabra[palabra] = std::move(manejador);
}

Manejador en_modulo(std::string modulo) {
  return [modulo = std::move(modulo)](const Opciones& o) {
    // The load has to come before the lookup, so that handlers the module registers while loading
    // are found, and outside the lock, because RegistroManejador takes the same mutex.
    plataforma::cargar_modulo(modulo);  // the entry reports a module that cannot be loaded
    // The handler is copied under the lock and called after its release, so a long command does
    // not hold the map and may itself register or look up handlers.
    Manejador h;
    {
      auto& m = manejadores();
      std::lock_guard<std::mutex> l(m.m);
      auto it = m.por_palabra.find(o.comando);
      if (it != m.por_palabra.end()) h = it->second;
    }
    if (!h) throw eventos::ErrorMotor("interno", {{"detalle", "el módulo " + modulo + " no sirve " + o.comando}});
    h(o);
  };
}

const std::vector<std::string>& COMANDOS() {
  // Leaves out two words of orden_tabla, "licencias" and "_espera".
  static const auto* c = new std::vector<std::string>{
      "version", "diagnostico", "inspeccionar", "crear", "analizar", "discursos", "decidir-discursos",
      "vista-previa", "armar", filas::ordenes::kEstado, "enviar", "descartar", "camaras", "hoja", "miniaturas", "cuadros",
      "audio", "audio-camara", "frases", "contar-audio", "informe", "ajustes", "rescatar", "fijar",
      "duplicar", "mesa", "medios", "reloj", "detener", "extensiones", "abrir-resolve", "espacio", "liberar",
      "dicho", "confianza", "enlazar-audio"};
  return *c;
}

const std::vector<std::string>& LARGOS() {
  static const auto* l = new std::vector<std::string>{"analizar", "discursos", "armar", "medios"};
  return *l;
}

const std::vector<const Comando*>& COMANDO() { return tabla().en_orden; }

const Comando* comando(const std::string& palabra) {
  // The entries can be read without a null check because armar_tabla refuses a table with gaps. An
  // unknown word gives nullptr.
  for (const Comando* c : COMANDO()) {
    if (c->palabra == palabra) return c;
  }
  return nullptr;
}

std::vector<const Comando*> comandos_de_la_linea() {
  std::vector<const Comando*> r;
  for (const auto& w : orden_linea()) r.push_back(comando(w));
  return r;
}

void no_disponible(const Opciones& o) {
  throw eventos::ErrorMotor("comando_no_disponible",
                            {{"comando", o.comando}, {"detalle", "comando no disponible en este motor: " + o.comando}});
}

}  // namespace ruvo
