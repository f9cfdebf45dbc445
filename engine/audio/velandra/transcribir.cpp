/*
 * Turns calls (a file, an optional stretch, a language) into text with a Whisper model, one at a
 * time or as a batch in worker processes, and remembers results on disk. A call is written as a
 * JSON key that serves both as the task sent to a worker and as the index of its stored result.
 * precalcular fills that store and transcribir takes from it, running the model in this process
 * when nothing is there. Memoria wraps a transcriber with a lasting memo whose keys also hold the
 * engine and the file's signature, so a changed file is transcribed again.
 */
#include "velandra/transcribir.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "config/potencia.h"
#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "transcriptor/transcriptor.h"
#include "velandra/registro.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Both names are used twice, when registering and when the pool is set up, and the two uses must
// agree for a worker to find its code.
constexpr const char* kInicio = "velandra.whisper";
constexpr const char* kTarea = "velandra.transcribir";

std::unique_ptr<transcriptor::Modelo> cargar_modelo(const CargaModelo& cargar, const std::string& nombre) {
  return cargar ? cargar(nombre, SEMILLA_WHISPER) : transcriptor::cargar(nombre, SEMILLA_WHISPER);
}

std::string nombre_base(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// No language becomes null instead of being left out, so the key keeps its five elements.
Json idioma_json(const std::optional<std::string>& i) { return i ? Json(*i) : Json(); }

// ---- worker side: one model per worker process, loaded by the initialiser.

std::unique_ptr<transcriptor::Modelo>& modelo_proceso() {
  // Empty until iniciar_trabajador fills it. TranscriptorWhisper does not use it; it keeps its own
  // model in modelo_.
  static std::unique_ptr<transcriptor::Modelo> m;
  return m;
}

// The answer is [true, result] or [false, {tipo, mensaje}]. Errors travel as data because only
// text goes back to the parent, where transcribir turns them into an exception again.
std::string transcribir_en_proceso(const std::string& clave) {
  Json r;
  try {
    if (!modelo_proceso()) throw std::runtime_error("el trabajador no tiene modelo");
    r = Json::array({true, _transcribir_con(*modelo_proceso(), llamada_de_clave(clave))});
  } catch (const transcriptor::ErrorModelo& e) {
    r = Json::array({false, {{"tipo", e.tipo()}, {"mensaje", e.what()}}});
  } catch (const std::exception& e) {
    r = Json::array({false, {{"tipo", transcriptor::tipo_error(e)}, {"mensaje", e.what()}}});
  }
  return herramientas::volcar(r, herramientas::kFormaUtf8);
}

// Runs during static initialisation, so the names are known before main can enter worker mode. The
// bool exists just to give the lambda something to initialise.
[[maybe_unused]] const bool registrados = [] {
  plataforma::registrar_inicializador(kInicio, [](const std::string& argumento) { iniciar_trabajador(argumento, {}); });
  plataforma::registrar_tarea(kTarea, transcribir_en_proceso);
  return true;
}();

}  // namespace

// Argument: [model name, thread count].
void iniciar_trabajador(const std::string& argumento, const CargaModelo& cargar) {
  const Json a = herramientas::cargar(argumento);
  modelo_proceso() = cargar_modelo(cargar, a.at(0).get<std::string>());
  const int hilos = a.at(1).get<int>();
  // Zero or less leaves the network's thread count as it was.
  if (hilos > 0) transcriptor::fijar_hilos_red(hilos);
}

// Must stay in step with llamada_de_clave, which reads the same five elements by position. A call
// for seconds 4 to 8 in Spanish with segments gives [path, 4.0, 4.0, true, "es"].
std::string _clave(const Llamada& ll) {
  return herramientas::volcar(Json::array({ll.ruta, ll.ini, ll.dur, ll.con_segmentos, idioma_json(ll.idioma)}));
}

Llamada llamada_de_clave(const std::string& clave) {
  const Json k = herramientas::cargar(clave);
  // The types are checked before any conversion, so a bad key gives one clear error that quotes
  // it. Start and duration may be null, which stands for the whole file.
  if (!k.is_array() || k.size() != 5 || !k[0].is_string() || !k[3].is_boolean() ||
      !(k[4].is_null() || k[4].is_string()) || !(k[1].is_null() || k[1].is_number()) ||
      !(k[2].is_null() || k[2].is_number()))
    throw std::invalid_argument("llamada mal formada: " + clave);
  Llamada ll{k[0].get<std::string>(), k[1], k[2], k[3].get<bool>(), std::nullopt};
  if (k[4].is_string()) ll.idioma = k[4].get<std::string>();
  return ll;
}

Json _transcribir_con(transcriptor::Modelo& modelo, const Llamada& ll) {
  transcriptor::OpcionesTranscripcion o;
  o.vad_filter = true;
  o.language = ll.idioma;
  // A null or zero duration transcribes the whole file, and the start is then ignored. Otherwise
  // the stretch is given by its two ends: start 4.0 and duration 4.0 become 4.0 and 8.0.
  if (ll.dur.is_number() && ll.dur.get<double>() != 0.0) {
    const double ini = ll.ini.is_number() ? ll.ini.get<double>() : 0.0;
    o.clip_timestamps = std::vector<double>{ini, ini + ll.dur.get<double>()};
  }
  // Seeded again before each call, so a result does not depend on what the model did earlier.
  // Without this, a worker and a serial run could differ on the same call.
  modelo.sembrar(SEMILLA_WHISPER);
  const auto [segmentos, info] = modelo.transcribe(fs::path(ll.ruta), o);
  std::string texto;
  Json seg = Json::array(), claridad = Json::array();
  for (size_t i = 0; i < segmentos.size(); ++i) {
    const auto& s = segmentos[i];
    // The space is added whatever the segment starts with: two segments reading " hola" give "
    // hola  hola", with two spaces in the middle. Memoria joins old segments in the same way.
    if (i) texto += " ";
    texto += s.text;
    // Without the flag both lists stay empty but are still in the result, so its shape does not
    // change.
    if (ll.con_segmentos) {
      seg.push_back(Json::array({s.start, s.text}));
      claridad.push_back(Json::array({s.start, s.end, s.avg_logprob}));
    }
  }
  return Json{{"texto", texto},
              {"idioma", info.language},
              {"confianza", info.language_probability},
              {"segmentos", seg},
              {"claridad", claridad}};
}

int procesos_whisper() {
  // The division is between integers: 6 workers allow 2 processes, while 2 workers give 0, which
  // is raised to 1. The second limit can lower the number further.
  return std::max(1, std::min(config::trabajadores() / 3, config::trabajadores(2.0)));
}

int _procesos_mlx() { return config::procesos_whisper_mlx(); }

TranscriptorWhisper::TranscriptorWhisper(std::string nombre, bool al_usar, CargadorModelo cargador)
    : nombre_(std::move(nombre)), cargador_(std::move(cargador)) {
  // With al_usar the load waits for the first call that needs the model, and so does any error
  // from it.
  if (!al_usar) cargar();
}

void TranscriptorWhisper::cargar() {
  if (modelo_) return;
  // Throws the remembered failure again, so later calls fail at once with the same type and
  // message.
  if (fallo_) std::rethrow_exception(fallo_);
  try {
    modelo_ = cargar_modelo(cargador_.cargar, nombre_);
    // Read after loading so that precalcular can hand the same thread count to its workers.
    hilos_ = transcriptor::hilos_red();
  } catch (const plataforma::Interrupcion&) {
    // An interruption is not stored as a failure, so a later call may still load the model.
    throw;
  } catch (const transcriptor::ErrorModelo& e) {
    fallo_ = std::make_exception_ptr(ModeloNoCargado(e.tipo(), e.what()));
  } catch (const std::exception& e) {
    fallo_ = std::make_exception_ptr(ModeloNoCargado(transcriptor::tipo_error(e), e.what()));
  }
  // A model that did not load is not tried again.
  if (fallo_) std::rethrow_exception(fallo_);
}

TranscriptorWhisper::~TranscriptorWhisper() = default;

Json TranscriptorWhisper::transcribir(const Llamada& ll) {
  const std::string k = _clave(ll);
  if (const auto it = hechas_.find(k); it != hechas_.end()) {
    auto [ok, valor] = std::move(it->second);
    // The result is taken out before its entry is erased, and it serves once: the same call made
    // again goes to the model.
    hechas_.erase(it);
    if (!ok) {
      // A failure in a worker surfaces here, when its call is asked for, and not during the batch.
      // A missing type or message becomes an empty string.
      throw ErrorTranscripcion(herramientas::miembro(valor, "tipo").is_string() ? valor["tipo"].get<std::string>() : "",
                               herramientas::miembro(valor, "mensaje").is_string() ? valor["mensaje"].get<std::string>()
                                                                                   : "");
    }
    return valor;
  }
  cargar();
  return _transcribir_con(*modelo_, ll);
}

// A false return is not an error: the caller can go on with transcribir, which does whatever is
// not stored. True means that the batch was completed, possibly with some calls stored as
// failures.
bool TranscriptorWhisper::precalcular(const std::vector<Llamada>& llamadas, const Avance& avance) {
  std::vector<std::pair<std::string, std::string>> pendientes;  // key, file name
  std::set<std::string> vistas;
  for (const auto& ll : llamadas) {
    const std::string k = _clave(ll);
    // Repeated calls in the list and calls whose result is still waiting are not sent again.
    if (!vistas.insert(k).second || hechas_.count(k)) continue;
    pendientes.emplace_back(k, nombre_base(ll.ruta));
  }
  const bool mlx = transcriptor::motor() == "mlx";
  if (pendientes.size() < 2) return false;
  if (cargador_.cargar && cargador_.inicio.empty()) return false;  // the workers would load another model
  const int n = std::min<int>(static_cast<int>(pendientes.size()), mlx ? _procesos_mlx() : procesos_whisper());
  // Outside mlx a single worker would bring nothing over this process, so two are required; with
  // mlx one is enough.
  if (n < (mlx ? 1 : 2)) return false;
  cargar();  // here first: a model that does not load fails once, not in every worker
  if (avance) avance(0.0, pendientes.front().second);
  try {
    plataforma::OpcionesPiscina op;
    op.procesos = n;
    // The argument is the [name, threads] pair that iniciar_trabajador reads. hilos_ holds the
    // right number because cargar has already run.
    op.inicializador = plataforma::Inicializador{
        cargador_.inicio.empty() ? kInicio : cargador_.inicio,
        herramientas::volcar(Json::array({nombre_, hilos_}), herramientas::kFormaUtf8)};
    op.tareas_por_trabajador = 1;
    plataforma::Piscina piscina(op);
    std::vector<plataforma::Piscina::Pedido> pedidos;
    pedidos.reserve(pendientes.size());
    // Everything is sent before the first wait, so the workers run side by side. Requests keep the
    // order of pendientes, which lets the loop below match answer i with key i.
    for (const auto& [k, nombre] : pendientes) pedidos.push_back(piscina.enviar(kTarea, k));
    for (size_t i = 0; i < pedidos.size(); ++i) {
      const Json r = herramientas::cargar(pedidos[i].obtener());
      if (!r.is_array() || r.size() != 2 || !r[0].is_boolean() || (r[0].get<bool>() && !r[1].is_object()))
        throw std::runtime_error("respuesta mal formada de un trabajador");
      // Stored as it arrives, so if a later answer breaks the batch, the ones already received are
      // still used by transcribir. With 4 pending, the progress after this one is 0.25, then 0.5,
      // and so on.
      hechas_[pendientes[i].first] = {r[0].get<bool>(), r[1]};
      if (avance) avance(static_cast<double>(i + 1) / static_cast<double>(pendientes.size()), pendientes[i].second);
    }
    piscina.cerrar();
    return true;
  } catch (const std::exception& e) {
    // An interruption must go on upwards; without this line it would be logged as a parallel
    // failure and the work would continue one by one.
    plataforma::relanzar_interrupcion();
    log_aviso(std::string("Whisper en paralelo falló (") + e.what() + "): sigo de a uno");
    return false;
  }
}

std::unique_ptr<TranscriptorWhisper> nuevo_transcriptor(const std::string& nombre, bool al_usar,
                                                        const CargadorModelo& cargador) {
  return std::make_unique<TranscriptorWhisper>(nombre, al_usar, cargador);
}

// ---- the memo

std::optional<std::string> firma(const fs::path& ruta) {
  struct stat st {};
  // A file that cannot be examined has no signature, which the memo key writes as null.
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  // Size and modification time stand in for the content: 2048 bytes changed at 5 s and 7 ns give
  // "2048:5000000007".
  const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(ns);
}

namespace {

bool lista_verdadera(const Json& v) { return v.is_array() && !v.empty(); }

}  // namespace

// The wrapped transcriber is not owned and must outlive this object. Entries come first from the
// memo file and then from previas, the rows of an earlier analysis.
Memoria::Memoria(Transcriptor& envuelto, fs::path archivo, const Json& previas, std::string modelo,
                 std::optional<fs::file_time_type> medida_en)
    : envuelto_(envuelto), archivo_(std::move(archivo)) {
  try {
    const Json leido = herramientas::leer_json(archivo_);
    if (leido.is_object()) mem_ = leido;  // any other JSON value: an empty memo
  } catch (const std::exception&) {
    // A memo file that cannot be read leaves the memo empty instead of stopping the run; only an
    // interruption gets through.
    plataforma::relanzar_interrupcion();
  }
  // Keeps the engines' texts apart: the model "base" is tagged "base" under fw and "base|mlx"
  // otherwise.
  motor_ = transcriptor::motor() == "fw" ? modelo : modelo + "|mlx";
  if (!previas.is_object()) return;
  for (auto it = previas.begin(); it != previas.end(); ++it) {
    const Json& f = it.value();
    if (!f.is_object() || (!f.contains("claridad") && !f.contains("segmentos"))) continue;
    if (medida_en) {
      std::error_code ec;
      const auto cambio = fs::last_write_time(it.key(), ec);
      if (ec || cambio > *medida_en) continue;  // changed since: its old text does not hold
    }
    const Json& idioma = herramientas::miembro(f, "idioma");
    // An old row can answer just one kind of call: the whole file, with segments, and with the
    // same language it recorded. A call for a stretch has another key and goes to the model.
    Llamada ll{it.key(), nullptr, nullptr, true, std::nullopt};
    if (idioma.is_string()) ll.idioma = idioma.get<std::string>();
    const std::string k = clave(ll);
    // What the memo file already holds wins over the earlier analysis.
    if (mem_.contains(k)) continue;
    const Json seg = lista_verdadera(herramientas::miembro(f, "segmentos")) ? f["segmentos"] : Json::array();
    std::string texto;
    for (size_t i = 0; i < seg.size(); ++i) {
      if (i) texto += " ";
      // A segment is [start, text], so the text is element 1. Anything there that is not a string
      // is written as JSON, and a malformed segment adds "null".
      const Json& t = seg[i].is_array() && seg[i].size() > 1 ? seg[i][1] : Json();
      texto += t.is_string() ? t.get<std::string>() : herramientas::volcar(t);
    }
    // The same five fields as _transcribir_con gives, so callers cannot tell an adopted row from a
    // fresh result. It reaches the disk with the next guardar.
    mem_[k] = Json{{"texto", texto},
                   {"idioma", idioma},
                   {"confianza", herramientas::miembro(f, "confianza")},
                   {"segmentos", seg},
                   {"claridad", lista_verdadera(herramientas::miembro(f, "claridad")) ? f["claridad"] : Json::array()}};
  }
}

std::string Memoria::clave(const Llamada& ll) const {
  const auto fr = firma(ll.ruta);
  return herramientas::volcar(Json::array({motor_, fr ? Json(*fr) : Json(), ll.ruta, ll.ini, ll.dur, ll.con_segmentos,
                                           idioma_json(ll.idioma)}));
}

Json Memoria::transcribir(const Llamada& ll) {
  const std::string k = clave(ll);
  // Unlike the results waiting in hechas_, a remembered one stays and can be returned many times.
  if (const auto it = mem_.find(k); it != mem_.end()) return *it;
  // If this throws, nothing is stored, so a failed call is tried again next time.
  Json r = envuelto_.transcribir(ll);
  mem_[k] = r;
  // The whole memo is written after each new result, so stopping a long run does not throw away
  // the finished ones.
  guardar();
  return r;
}

bool Memoria::precalcular(const std::vector<Llamada>& llamadas, const Avance& avance) {
  std::vector<Llamada> faltan;
  for (const auto& ll : llamadas) {
    if (!mem_.contains(clave(ll))) faltan.push_back(ll);
  }
  // Only the calls not remembered go on. Their results wait in the wrapped transcriber and enter
  // the memo when transcribir asks for them. If nothing is missing, the list is empty and
  // TranscriptorWhisper answers false.
  return envuelto_.precalcular(faltan, avance);
}

void Memoria::guardar() {
  try {
    // A bare file name has no parent folder, and there is then nothing to create.
    if (archivo_.has_parent_path()) fs::create_directories(archivo_.parent_path());
    herramientas::escribir_json(archivo_, mem_, herramientas::kFormaUtf8);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    // Failing to save costs just the memory on disk: the result is still in mem_ and the caller
    // gets it.
    log_aviso("no se pudo guardar " + archivo_.filename().string() + ": " + e.what());
  }
}

std::unique_ptr<Memoria> con_memoria(Transcriptor* transcribir, const fs::path& archivo, const Json& previas,
                                     const std::string& modelo, std::optional<fs::file_time_type> medida_en) {
  // No transcriber gives no memo either, so callers can pass the null on and test for it later.
  if (!transcribir) return nullptr;
  return std::make_unique<Memoria>(*transcribir, archivo, previas, modelo, medida_en);
}

}  // namespace velandra
