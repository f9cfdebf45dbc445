// The user's decisions on a project, each answered with one `resultado`: the table controls
// (`ajustes`), the hand pins of the table and the command line (`fijar`, `rescatar`, through
// `_fijar`, which also logs each pin in marnepo.jsonl with what the engine had decided before),
// and the audio files linked to clips without a microphone (`enlazar-audio`). None takes the
// project lock; every shared file changes under its own update lock.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ajustes/ajustes.h"
#include "config/habilidad.h"
#include "config/tablas.h"
#include "enlaces/aplicar.h"
#include "enlaces/archivo.h"
#include "enlaces/buscar.h"
#include "enlaces/ondas.h"
#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "filas/enlaces.h"
#include "filas/grabadora.h"
#include "filas/mesa.h"
#include "filas/metraje.h"
#include "filas/ordenes.h"
#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "marnepo/marnepo.h"
#include "mesa/mesa.h"
#include "plataforma/interrupcion.h"
#include "proyecto/actualizar.h"
#include "proyecto/comun.h"
#include "proyecto/descartes.h"
#include "proyecto/estado.h"
#include "rescates/rescates.h"
#include "ruvo/a_mitad.h"
#include "ruvo/comandos.h"
#include "sugerencias/sugerencias.h"
#include "velandra/ajustes.h"
#include "velandra/carpeta.h"
#include "velandra/resultados.h"

namespace ruvo {

namespace {

// Whole seconds since the system clock's epoch, the `ts` of each log line.
long long ahora_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Entries of the user's log; a failed append is told in the technical log and goes no further.
void anotar(const fs::path& d, const std::vector<Json>& lineas) {
  try {
    marnepo::anexar_lineas(d / marnepo::LOG, lineas);
  } catch (const std::exception& e) {
    // Called first in the catch so that an interruption continues upwards instead of being
    // reported as a failed append.
    plataforma::relanzar_interrupcion();
    std::cerr << "no se pudo escribir " << marnepo::LOG << ": " << herramientas::tipo_error(e) << ": " << e.what()
              << std::endl;
  }
}

using herramientas::miembro;

// ---- ajustes ------------------------------------------------------------------------------

void cmd_ajustes(const Opciones& o) {
  const fs::path d = _proyecto(o);
  // Holds only the controls given on the command line, so one left out keeps its stored or preset
  // value in the merge below.
  Json nuevos = Json::object();
  for (const char* k : {"mov", "nit", "foc", "luz", "exi", "dur"})
    if (const auto v = o.numero(k)) nuevos[k] = *v;
  for (const char* k : {"frag", "cont"})
    if (const auto v = o.entero(k)) nuevos[k] = *v;
  // Migrated before the emptiness test and the merge, so both work on the migrated controls and
  // not on the raw option names.
  nuevos = ajustes::migrar(nuevos);
  const std::string preset = o.texto("preset").value_or("");
  Json r;
  // With nothing to change this is a plain read: no lock is taken, nothing is stored and no log
  // line is added.
  if (preset.empty() && nuevos.empty()) {
    r = ajustes::leer(d);
  } else {
    if (!preset.empty() && !ajustes::PRESETS().contains(preset))
      throw eventos::ErrorMotor("ajustes_invalidos", {{"detalle", "no hay un preset «" + preset + "»"}});
    // Read, merge and store under the file's lock: two settings at once both count.
    proyecto::con_cerrojo(d / ajustes::ARCHIVO, [&] {
      // Three layers, the later ones winning: stored controls, preset, single controls. If a
      // preset sets luz to 2 and --luz 3 comes with it, 3 is stored.
      Json c = ajustes::leer(d)["controles"];
      if (!preset.empty())
        for (const auto& [k, v] : ajustes::PRESETS()[preset].items()) c[k] = v;
      for (const auto& [k, v] : nuevos.items()) c[k] = v;
      // The merged whole is validated, not just the new values. A refusal leaves the lambda before
      // guardar, so the stored settings stay as they were.
      try {
        ajustes::validar(c);
      } catch (const std::invalid_argument& e) {
        throw eventos::ErrorMotor("ajustes_invalidos", {{"detalle", e.what()}});
      }
      r = ajustes::guardar(d, c);
    });
    // Logged after the lock is released, with the controls that guardar returned.
    anotar(d, {Json{{"accion", "controles"}, {"controles", r["controles"]}, {"ts", ahora_s()}}});
  }
  r["presets"] = ajustes::PRESETS();
  // Added to reads and changes alike, but only when the criterion is on. The suggestions are
  // computed for the minimum duration that follows from the `dur` now in force.
  if (herramientas::verdadero(config::CRITERIO()["duracion_aprendida"])) {
    const double base = config::MIN_CLIP_DURATION;
    r["sugerencias"] = sugerencias::calcular(ajustes::min_dur(base, r["controles"]["dur"].get<double>()));
  }
  eventos::resultado(r);
}

// ---- Pins ---------------------------------------------------------------------------------

bool estado_valido(const std::string& e) { return e == "dentro" || e == "fuera" || e == "libre"; }

// Zero-length and reversed spans are refused: 5 to 5 fails i < f. A NaN in either bound fails a
// comparison, and an infinite end is caught by isfinite, which also leaves no room for an infinite
// start.
bool tramo_valido(double i, double f) { return i >= 0 && i < f && std::isfinite(f); }

// Throws on anything but a number; in previo_del_plan that exception is what ends the search at a
// malformed entry.
double numero_de(const Json& v) {
  if (!v.is_number()) throw std::invalid_argument("no es un número");
  return v.get<double>();
}

// What the plan had decided about the span: the first overlapping discard and chosen shot. A
// plan that cannot be read or an entry out of shape ends the search with what was found.
struct Previo {
  std::optional<Json> descarte, toma;
};

// Never fails because of the plan's shape: a null plan, as _fijar passes when the file could not
// be read, throws at plan.at and comes back as an empty Previo.
Previo previo_del_plan(const Json& plan, const std::string& v, double i, double f) {
  Previo p;
  try {
    const auto primero = [&](const char* lista) -> std::optional<Json> {
      for (const Json& x : plan.at(lista)) {
        const filas::Tramo t(x);
        const bool mismo = t.video_guardado() == v;
        // Spans that only touch do not overlap. For a pin from 4 to 6, an entry from 5 to 8
        // matches (5 < 6 and 8 > 4), but one from 6 to 8 does not, since 6 < 6 is false.
        if (mismo && numero_de(t.desde_exigido_guardado()) < f && numero_de(t.hasta_exigido_guardado()) > i) return x;
        // The bounds of other videos are read only for their exception, so a malformed entry ends
        // the search whichever video it belongs to.
        if (!mismo) {
          numero_de(t.desde_exigido_guardado());
          numero_de(t.hasta_exigido_guardado());
        }
      }
      return std::nullopt;
    };
    // Discards are searched first: if they throw, the chosen shots are not searched; if the shots
    // throw, the discard already found is kept.
    p.descarte = primero(filas::kDescartes);
    p.toma = primero(filas::kLinea);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
  return p;
}

// One pin asked for: its span, its estado and, from the table, the row it pins (null without).
struct Pedido {
  std::string video;
  // Kept as JSON so the log and the change record repeat the number as it was given, for example 3
  // and not 3.0. _fijar converts to double for the pin and the comparisons, so both must hold
  // numbers.
  Json inicio, fin;
  std::string estado;
  Json fila = nullptr;
};

// Stores the pins in their order and logs each one with what the plan (or the table's row) had
// decided about its span: (the project's pins, the change record of each pin). The plan is read
// once and the pins file written once, however many pins there are.
std::pair<Json, Json> _fijar(const fs::path& d, const std::vector<Pedido>& pedidos, const std::string& accion) {
  // Parallel to `pedidos`: the loop below pairs them by index. All requests are checked in this
  // pass, so one invalid span or estado stops the command before any pin is stored.
  std::vector<rescates::Pin> pines;
  for (const Pedido& p : pedidos) {
    const double a = p.inicio.get<double>(), b = p.fin.get<double>();
    if (!estado_valido(p.estado) || !tramo_valido(a, b)) throw eventos::ErrorMotor("rescate_invalido");
    pines.push_back({p.video, a, b, p.estado});
  }
  // Stays null when the plan is missing or unreadable. Pinning goes on without it, and the log
  // then has null for what the plan would have told.
  Json plan = nullptr;
  try {
    plan = herramientas::leer_json(d / "edit_plan.json");
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
  std::vector<Json> lineas;
  Json cambios = Json::array();
  for (std::size_t n = 0; n < pedidos.size(); ++n) {
    const Pedido& q = pedidos[n];
    const Previo p = previo_del_plan(plan, q.video, pines[n].start, pines[n].end);
    // What is not known is logged as null. When the span overlaps both a discard and a chosen
    // shot, the reason, the excess and `r` come from the discard.
    Json motivo = nullptr, exceso = nullptr, r = nullptr;
    if (p.descarte) {
      motivo = proyecto::grupo_control(*p.descarte);
      exceso = miembro(*p.descarte, "exceso");
      r = miembro(*p.descarte, "r");
    } else if (p.toma) {
      r = miembro(*p.toma, "r");
    }
    // Protection is read from the chosen shot even when a discard was found too.
    bool prot = p.toma && proyecto::verdad(miembro(*p.toma, "prot"));
    const Json& mesa = q.fila;
    // The table's row overrides the plan field by field; a key that the row lacks keeps the value
    // found in the plan.
    if (mesa.is_object() && !mesa.empty()) {
      if (mesa.contains("mot")) motivo = mesa["mot"];
      if (mesa.contains("ex")) exceso = mesa["ex"];
      if (mesa.contains("r")) r = mesa["r"];
      if (mesa.contains("prot")) prot = proyecto::verdad(mesa["prot"]);
    }
    lineas.push_back(Json{{"accion", accion},
                          {filas::kVideo, q.video},
                          {"usuario", Json::array({q.inicio, q.fin})},
                          {filas::mesa::kEstado, q.estado},
                          {"motivo_previo", motivo},
                          {"exceso", exceso},
                          {"r", r},
                          {"ts", ahora_s()}});
    Json cambio = {{filas::kVideo, q.video}, {filas::kDesde, q.inicio}, {filas::kHasta, q.fin}, {filas::mesa::kEstado, q.estado}};
    // The key appears only when a protected shot is pinned out, so the caller can tell the user.
    // In other cases it is absent, not false.
    if (q.estado == "fuera" && prot) cambio["protegido"] = true;
    cambios.push_back(std::move(cambio));
  }
  Json lista;
  try {
    // Stored before the log lines are appended, so a refused write leaves no log entry for pins
    // that were not kept.
    lista = rescates::fijar_varios(d, pines);
  } catch (const rescates::Ilegible&) {
    throw eventos::ErrorMotor("rescates_ilegibles");
  }
  anotar(d, lineas);
  return {std::move(lista), std::move(cambios)};
}

// A bound of a change by span: a number, or a text that reads as one.
std::optional<Json> limite(const Json& v) {
  // "3.5" gives 3.5 and "3" gives the double 3.0. "3s" is refused because stod stops at the s
  // before the end, and empty or out-of-range text throws and gives none. stod also reads "inf"
  // and "nan", so callers must still check that the value is finite.
  if (v.is_number() && !v.is_boolean()) return v;
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    std::size_t n = 0;
    try {
      const double x = std::stod(s, &n);
      if (n == s.size() && !s.empty()) return x;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// One checked change of cmd_fijar. `cambio` keeps the original object because its estado and its
// id are read again after the checks; `fila` stays null for a change given by span.
struct Entrada {
  Json cambio;
  std::string video;
  Json inicio, fin;
  Json fila;
};

// Works in two stages: each change is resolved to a video and a span and checked, then the whole
// batch goes to _fijar in one call. An error in the last change therefore stores none of the
// earlier ones.
void cmd_fijar(const Opciones& o) {
  const fs::path d = _proyecto(o);
  Json cambios;
  try {
    cambios = herramientas::cargar(o.texto("cambios").value_or(""));
  } catch (const herramientas::ErrorJson&) {
    throw eventos::ErrorMotor("rescate_invalido");
  }
  if (!cambios.is_array()) throw eventos::ErrorMotor("rescate_invalido");
  bool con_id = false;
  for (const Json& c : cambios) {
    if (!c.is_object()) throw eventos::ErrorMotor("rescate_invalido");
    con_id = con_id || c.contains("id");
  }
  // The table's index is built only if at least one change names a row by id; a batch made of
  // spans alone does not need the table.
  const auto indice = con_id ? mesa::indice(d) : std::map<std::string, mesa::FilaIndice>{};
  std::vector<Entrada> lote;
  for (std::size_t n = 0; n < cambios.size(); ++n) {
    const Json& c = cambios[n];
    // The position of the change in the list, counted from 0, goes with the error so the caller
    // knows which one was refused.
    const Json numero = {{"cambio", n}};
    Entrada e{c, {}, nullptr, nullptr, nullptr};
    Json video;
    if (c.contains("id")) {
      // An id that is not text is treated like one that is not in the table: plano_inexistente,
      // with the id repeated in the error.
      const auto it = c["id"].is_string() ? indice.find(c["id"].get<std::string>()) : indice.end();
      if (it == indice.end()) throw eventos::ErrorMotor("plano_inexistente", {{"cambio", n}, {"id", c["id"]}});
      e.fila = it->second.fila;
      video = it->second.ruta;
      // The span comes from the table's row. Bounds written next to an id in the change are not
      // read.
      const auto i = limite(miembro(e.fila, "i")), f = limite(miembro(e.fila, "f"));
      if (!i || !f) throw eventos::ErrorMotor("rescate_invalido", numero);
      e.inicio = *i;
      e.fin = *f;
    } else {
      const auto i = limite(filas::Tramo(c).desde_guardado()), f = limite(filas::Tramo(c).hasta_guardado());
      if (!filas::Tramo(c).tiene_video() || !i || !f) throw eventos::ErrorMotor("rescate_invalido", numero);
      video = filas::Tramo(c).video_guardado();
      e.inicio = *i;
      e.fin = *f;
    }
    const Json& estado = filas::mesa::Entrada(c).estado_guardado();
    // Common to both ways of naming a span. The type tests stand before each get<std::string>(),
    // which would throw on another type.
    if (!video.is_string() || video.get<std::string>().empty() || !estado.is_string() ||
        !estado_valido(estado.get<std::string>()) || !tramo_valido(e.inicio.get<double>(), e.fin.get<double>()))
      throw eventos::ErrorMotor("rescate_invalido", numero);
    e.video = video.get<std::string>();
    lote.push_back(std::move(e));
  }
  std::vector<Pedido> pedidos;
  for (const Entrada& e : lote) pedidos.push_back({e.video, e.inicio, e.fin, filas::mesa::Entrada(e.cambio).estado_guardado().get<std::string>(), e.fila});
  Json fijados;
  try {
    fijados = _fijar(d, pedidos, "fijado").second;
  } catch (const eventos::ErrorMotor& err) {
    // Every change was checked above: what fails here fails before the first one is stored.
    Json datos = err.datos();
    datos["cambio"] = 0;
    datos["fijados"] = Json::array();
    throw eventos::ErrorMotor(err.codigo(), datos);
  }
  // _fijar adds exactly one change record per request and in the same order, so position n is the
  // same change in both lists.
  for (std::size_t n = 0; n < lote.size(); ++n)
    if (lote[n].cambio.contains("id")) fijados[n]["id"] = lote[n].cambio["id"];
  eventos::resultado({{"fijados", fijados}});
}

void cmd_rescatar(const Opciones& o) {
  const fs::path d = _proyecto(o);
  const std::string video = o.texto(filas::ordenes::kVideo).value_or("");
  if (video.empty()) throw eventos::ErrorMotor("rescate_invalido");
  const bool quitar = o.interruptor("quitar");
  // Has no table row, so the log tells only what the plan had decided. Removing a pin is the same
  // operation with the estado "libre". The span is checked inside _fijar, and the answer uses its
  // first result, the project's pins.
  const auto lista =
      _fijar(d, {{video, *o.numero("inicio"), *o.numero("fin"), quitar ? "libre" : "dentro"}}, quitar ? "quitado" : "rescatado")
          .first;
  eventos::resultado({{"rescates", lista}});
}

// ---- enlazar-audio ------------------------------------------------------------------------

[[noreturn]] void enlace_invalido() { throw eventos::ErrorMotor("enlace_invalido"); }

struct Proyecto {
  fs::path d;
  Json fa;
  enlaces::Clips clips;  // the keys of `fa`, looked up in constant time

  // Returns a reference into the argument, not into `clips`, so it lasts only as long as the JSON
  // value passed in. A caller that keeps the path must copy it, as _ondas does.
  const std::string& clip_valido(const Json& c) const {
    if (!c.is_string() || !clips.count(c.get_ref<const std::string&>())) enlace_invalido();
    return c.get_ref<const std::string&>();
  }
};

// The answer of a search or of a change: the links as they were and as they are, then the ones
// among them that the cut cannot use, in the table's review form.
void responder(const Proyecto& p, const char* primero, Json valor, Json previos, Json lista) {
  Json r = Json::object();
  if (primero) r[primero] = std::move(valor);
  r["antes"] = std::move(previos);
  const Json fichas = velandra::leer_velandra(p.d);
  // Computed before the next line moves `lista` into the answer; swapping the two would review an
  // emptied list.
  Json inutiles = enlaces::revisar_inutiles(enlaces::inutiles(lista, &p.clips, &fichas));
  r["enlaces"] = std::move(lista);
  r["inutiles"] = std::move(inutiles);
  eventos::resultado(r);
}

// The audio file as an absolute path: a link outlives this command's working folder.
std::string audio_valido(const Json& a) {
  if (!a.is_string() || a.get_ref<const std::string&>().empty()) enlace_invalido();
  std::error_code ec;
  fs::path ruta;
  // Drops the "." parts, so /a/./b.wav and /a/b.wav become the same link. ".." is kept, since
  // removing it by text could name another file when a folder is a symbolic link.
  for (const auto& parte : fs::absolute(a.get<std::string>(), ec))
    if (parte != ".") ruta /= parte;
  // `ec` from fs::absolute must be tested first, because is_regular_file overwrites it.
  if (ec || !velandra::extension_de_audio(ruta.filename().string()) || !fs::is_regular_file(ruta, ec))
    enlace_invalido();
  return ruta.string();
}

Json cargar_o_invalido(const std::string& texto) {
  try {
    return herramientas::cargar(texto);
  } catch (const herramientas::ErrorJson&) {
    enlace_invalido();
  }
}

// `pos_s` of the waveform request: a finite number or a text that reads as one.
double posicion(const Json& v) {
  if (v.is_boolean()) enlace_invalido();
  const auto x = limite(v);
  // The finite test is needed because limite accepts the texts "inf" and "nan".
  if (!x || !std::isfinite(x->get<double>())) enlace_invalido();
  return x->get<double>();
}

// Only reads: it checks the three members and answers with the waveforms, and the stored links are
// neither consulted nor changed.
void _ondas(const Proyecto& p, const std::string& texto) {
  const Json o = cargar_o_invalido(texto);
  if (!o.is_object() || !o.contains("clip") || !o.contains("audio") || !filas::enlaces::tiene_posicion(o)) enlace_invalido();
  const std::string clip = p.clip_valido(o["clip"]);
  const std::string audio = audio_valido(o["audio"]);
  const double pos = posicion(filas::enlaces::posicion_guardada(o));
  eventos::resultado(enlaces::ondas(clip, audio, pos));
}

// The length of one frame in seconds, but not less than CUADRO_S. 25 fps gives 1/25 = 0.04, used
// if it is larger than CUADRO_S; a missing or zero rate gives CUADRO_S without dividing.
double cuadro_de(const Json& fila) {
  const double fps = filas::Metraje(fila).fps().value_or(0.0);
  return fps > 0 ? std::max(velandra::CUADRO_S, 1.0 / fps) : velandra::CUADRO_S;
}

// Second 0 of the audio file on the day clock, from its stored record; none without one.
std::optional<double> epoca_del_audio(const fs::path& d, const std::string& audio) {
  // The record is looked up by the path text itself, so `audio` must be spelled as in the stored
  // key. _buscar passes the absolute path from audio_valido.
  return filas::Grabadora(miembro(velandra::leer_velandra(d), audio.c_str())).epoca();
}

double redondear(double x, int decimales) {
  // Scales, rounds and scales back: 12.3456 with 3 decimals becomes 12345.6, then 12346, then
  // 12.346.
  const double m = std::pow(10.0, decimales);
  return std::nearbyint(x * m) / m;
}

// Searches each clip in the one audio file, stores the matches as "auto" links in a single write
// and answers with each result, found or not.
void _buscar(const Proyecto& p, const std::string& archivo, const std::vector<std::string>& clips,
             const std::map<std::string, Json>& antes) {
  const std::string a = audio_valido(archivo);
  // All clips are checked before the first search starts, so a wrong one does not waste the
  // others' work. It also guarantees that the const lookup p.fa[c] below finds its key.
  for (const auto& c : clips) p.clip_valido(c);
  const double dur = enlaces::duracion_audio(a);
  Json resultados = Json::array();
  for (const auto& c : clips) {
    Json item = {{"clip", c}};
    const Json hallado = enlaces::buscar(c, a, cuadro_de(p.fa[c]));
    for (const auto& [k, v] : hallado.items()) item[k] = v;
    resultados.push_back(std::move(item));
  }
  if (const auto epoca = epoca_del_audio(p.d, a)) {
    for (Json& item : resultados) {
      const auto t = filas::de_tabla(p.fa, item["clip"].get<std::string>()).inicio();
      // Only a failed search without a suggestion gets one from the clocks. A clip that starts at
      // 36030.5 with audio that starts at 36000 is suggested at 30.5; a clip that starts before
      // the audio is suggested at 0.
      if (item["ok"] == false && miembro(item, "sugerida").is_null() && t)
        item["sugerida"] = redondear(std::max(0.0, *t - *epoca), 3);
    }
  }
  Json hallados = Json::array(), previos = Json::array();
  for (const Json& item : resultados) {
    if (item["ok"] != true) continue;
    hallados.push_back(
        {{"clip", item["clip"]}, {"audio", a}, {filas::enlaces::kPosicion, filas::enlaces::posicion_guardada(item)}, {"modo", "auto"}, {"dur_s", dur}});
    // Only clips that matched and already had a link go into "antes"; a failed search leaves its
    // link alone.
    if (const auto it = antes.find(item["clip"].get<std::string>()); it != antes.end()) previos.push_back(it->second);
  }
  // Without a match nothing is written, and the answer has the links as they are stored.
  Json lista = hallados.empty() ? enlaces::leer(p.d) : enlaces::poner(p.d, hallados);
  responder(p, "resultados", std::move(resultados), std::move(previos), std::move(lista));
}

void _poner(const Proyecto& p, const std::string& texto, const std::vector<std::string>& quitar,
            const std::map<std::string, Json>& antes) {
  // Empty text means no new links, which lets --quitar be used alone.
  const Json nuevas = texto.empty() ? Json::array() : cargar_o_invalido(texto);
  if (!nuevas.is_array()) enlace_invalido();
  // The whole list is validated before the loop below indexes "clip" and "audio", and nothing is
  // stored until both loops have passed.
  for (const Json& e : nuevas)
    if (!enlaces::valido(e)) enlace_invalido();
  // A copy, so that the audio paths can be made absolute for storage while `nuevas` stays as
  // received.
  Json guardar = nuevas;
  for (Json& e : guardar) {
    p.clip_valido(e["clip"]);
    e["audio"] = audio_valido(e["audio"]);
  }
  // New links and removals go in one call, with one resulting list.
  Json lista = enlaces::poner(p.d, guardar, quitar);
  // A map used as a sorted set: a clip that is both removed and linked again contributes its
  // earlier link to "antes" once.
  std::map<std::string, Json> tocados;
  for (const auto& c : quitar) tocados.emplace(c, nullptr);
  for (const Json& e : nuevas) tocados.emplace(e["clip"].get<std::string>(), nullptr);
  Json previos = Json::array();
  for (const auto& [c, _] : tocados)
    if (const auto it = antes.find(c); it != antes.end()) previos.push_back(it->second);
  responder(p, nullptr, nullptr, std::move(previos), std::move(lista));
}

// Loads the analysis and its clip keys first, because each mode checks its clips against them,
// then picks one mode: waveforms, search, or put and remove.
void cmd_enlazar_audio(const Opciones& o) {
  Proyecto p{_proyecto(o), Json::object()};
  p.fa = proyecto::leer_analisis(p.d);
  p.clips = enlaces::clips_de(p.fa);
  // Comes before the check of the links file because waveforms do not use it, so they still work
  // when that file is unreadable.
  if (const auto ondas = o.texto("ondas"); ondas && !ondas->empty()) return _ondas(p, *ondas);
  // An unreadable links file would read as none: it is refused before any search or write.
  if (enlaces::ilegible(p.d))
    throw eventos::ErrorMotor("enlaces_ilegibles", {{"archivo", (p.d / enlaces::ARCHIVO).string()}});
  // The links by clip as they were before this command. It is taken before any write, since
  // "antes" in the answer is built from it.
  std::map<std::string, Json> antes;
  for (const Json& e : enlaces::leer(p.d)) antes[e["clip"].get<std::string>()] = e;
  // A non-empty --archivo selects the search, and --poner and --quitar are then not read.
  if (const auto archivo = o.texto("archivo"); archivo && !archivo->empty())
    return _buscar(p, *archivo, o.lista("clip"), antes);
  _poner(p, o.texto("poner").value_or(""), o.lista("quitar"), antes);
}

Opcion proyecto() { return {.nombre = "--proyecto", .requerida = true}; }
Opcion numero(const char* nombre) { return {.nombre = nombre, .valor = Valor::numero}; }
Opcion entero(const char* nombre) { return {.nombre = nombre, .valor = Valor::entero}; }

// cmd_rescatar dereferences --inicio and --fin without a test, so they must stay `.requerida`. In
// `ajustes`, --frag and --cont are declared as integers and the other controls as numbers,
// matching the two loops of cmd_ajustes.
std::vector<Comando> comandos_decisiones() {
  std::vector<Comando> r;
  r.push_back({.palabra = "ajustes",
               .opciones = {proyecto(), {.nombre = "--preset"}, numero("--mov"), numero("--nit"), numero("--foc"),
                            numero("--luz"), numero("--exi"), numero("--dur"), entero("--frag"), entero("--cont")},
               .manejador = cmd_ajustes});
  r.push_back({.palabra = "rescatar",
               .opciones = {proyecto(),
                            {.nombre = "--video", .requerida = true},
                            {.nombre = "--inicio", .valor = Valor::numero, .requerida = true},
                            {.nombre = "--fin", .valor = Valor::numero, .requerida = true},
                            {.nombre = "--quitar", .valor = Valor::interruptor}},
               .manejador = cmd_rescatar});
  r.push_back({.palabra = "fijar",
               .opciones = {proyecto(),
                            {.nombre = "--cambios",
                             .requerida = true,
                             .ayuda = "JSON: [{\"id\"|(\"video_file\",\"start\",\"end\"), \"estado\": dentro|fuera|libre}]"}},
               .manejador = cmd_fijar});
  r.push_back({.palabra = "enlazar-audio",
               .opciones = {proyecto(), {.nombre = "--archivo", .ayuda = "audio elegido: se buscan en él los --clip"},
                            {.nombre = "--clip", .repetible = true, .muestra = "RUTA"},
                            {.nombre = "--poner", .muestra = "JSON", .ayuda = "[{clip, audio, pos_s, modo}] tal cual (a mano, rehacer)"},
                            {.nombre = "--quitar", .repetible = true, .muestra = "RUTA", .ayuda = "clip que deja de tener audio enlazado"},
                            {.nombre = "--ondas", .muestra = "JSON", .ayuda = "{clip, audio, pos_s}: las dos ondas para alinear a mano"}},
               .manejador = cmd_enlazar_audio});
  return r;
}

}  // namespace

RUVO_AREA(comandos_decisiones);

}  // namespace ruvo
