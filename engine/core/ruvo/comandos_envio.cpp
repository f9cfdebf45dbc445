// The cut handed to the editing host. `enviar` builds the send document (the sequences and rate
// asked for, or only the shots pinned in since the last send), then either leaves it in the
// connector mailbox with an order `pedido.json` and waits a few seconds for the panel's answer,
// or hands it to the Resolve order and its menu script; each counted send appends the pins it
// carried to envios.json. `abrir-resolve` starts Resolve. Module ruvo_envio: the timeline document
// brings the video libraries, so the program loads it only for these two words.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "config/tablas.h"
#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "filas/mesa.h"
#include "filas/metraje.h"
#include "filas/ordenes.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "lurdeco/completa.h"
#include "lurdeco/documento.h"
#include "lurdeco/etiquetas.h"
#include "lurdeco/geometria.h"
#include "lurdeco/grabadoras.h"
#include "lurdeco/linea.h"
#include "lurdeco/rotulos.h"
#include "lurdeco/tablas.h"
#include "mandoval/mandoval.h"
#include "medios/indice.h"
#include "mesa/mesa.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "plataforma/sistema.h"
#include "proyecto/actualizar.h"
#include "proyecto/comun.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "rescates/rescates.h"
#include "ruvo/a_mitad.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/reemplazables.h"

namespace ruvo {

namespace {

// A JSON list in the project folder, one record per counted send; its last record is the baseline
// that --solo-sumados compares against.
inline constexpr const char* ENVIOS = "envios.json";
// In seconds: an order in the mailbox older than this no longer counts as pending when another
// project writes over it.
inline constexpr long long UN_DIA_S = 86400;
// The values --secuencias accepts, compared exactly, case included. The empty string is not among
// them, which is how _opciones_envio refuses an empty piece.
const std::set<std::string> SECUENCIAS = {"seleccionados", "rechazados", "completa", "cambios"};

// A missing key, or an `o` that is no object, gives a reference to one shared null, so callers
// test the type of the result and need no check first. Otherwise the reference points into `o` and
// is good only while `o` lives.
const Json& miembro(const Json& o, const char* k) {
  static const Json nulo;
  return o.is_object() && o.contains(k) ? o[k] : nulo;
}

// Wall clock, because the `creado` of an order is compared by a later run. The wait for the answer
// uses the steady clock instead.
double ahora_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The text's JSON, or null when it cannot be read or parsed.
Json leer_o_nulo(const fs::path& f) {
  try {
    return herramientas::cargar(plataforma::leer_texto(f));
  } catch (const std::exception&) {
    // Called before the null is returned: if it throws, that exception leaves the function and is
    // not taken for an unreadable file.
    plataforma::relanzar_interrupcion();
    return nullptr;
  }
}

// Trims spaces, tabs and line ends; a blank text gives "". The + 1 turns the last index into a
// length: for "  ab " the first index is 2 and the last 3, so two characters are kept.
std::string recortar(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// ---- Options ------------------------------------------------------------------------------

std::pair<std::optional<std::set<std::string>>, std::optional<double>> _opciones_envio(const Opciones& o) {
  // Both results stay empty when their option is absent. cmd_enviar needs that difference: with
  // neither option and no saved timeline it sends the existing cut as it stands.
  std::optional<std::set<std::string>> secuencias;
  if (const auto s = o.texto("secuencias")) {
    secuencias.emplace();
    std::stringstream in(*s);
    std::string pieza;
    // getline yields no piece from an empty text, so the empty piece is added by hand for the
    // check below to refuse.
    if (s->empty()) secuencias->insert("");
    while (std::getline(in, pieza, ',')) secuencias->insert(recortar(pieza));
    // getline also drops what follows a final comma: "completa," would give just "completa". The
    // added empty piece makes that text invalid too.
    if (!s->empty() && s->back() == ',') secuencias->insert("");
    for (const auto& x : *secuencias)
      if (!SECUENCIAS.contains(x)) throw eventos::ErrorMotor("secuencias_invalidas");
    // An added-shots send has its own single sequence, so a choice of sequences contradicts it,
    // however valid the names.
    if (o.interruptor("solo_sumados")) throw eventos::ErrorMotor("secuencias_invalidas");
  }
  std::optional<double> fps;
  if (const auto f = o.texto(filas::ordenes::kFps)) {
    const std::string t = recortar(*f);
    std::size_t n = 0;
    double v = 0;
    try {
      v = std::stod(t, &n);
    } catch (const std::exception&) {
      throw eventos::ErrorMotor("fps_invalido");
    }
    // `n` is how many characters stod consumed: "25fps" gives 2 of 5 and is refused, "23.976"
    // gives 6 of 6 and passes. The range is written as a negated test so that nan, which fails
    // both comparisons, is refused as well; inf fails the upper limit.
    if (t.empty() || n != t.size() || !(v > 0 && v < 1000)) throw eventos::ErrorMotor("fps_invalido");
    fps = v;
  }
  return {secuencias, fps};
}

// ---- Documents ----------------------------------------------------------------------------

std::string texto_o(const Json& v, const std::string& defecto) { return v.is_string() ? v.get<std::string>() : defecto; }

// The options shared by the full send and the added-shots send. `clips` are the shots that go into
// the document; `rechazados` only adds files to the audio question further down. Callers set the
// sequences, rate and discards themselves on the result.
lurdeco::OpcionesXml _parametros_xml(const fs::path& d, const Json& p, const Json& plan, const Json& fa,
                                     const Json& clips, const Json& rechazados = Json::array()) {
  lurdeco::OpcionesXml o;
  const Json timeline = filas::linea(plan).is_array() ? filas::linea(plan) : Json::array();
  std::string sec = texto_o(miembro(p, "secuencia"), "1920x1080");
  if (sec == "auto" || sec == "vertical" || sec == "horizontal") {
    // The frame is chosen from the plan's whole timeline, not from `clips`, so a document with a
    // few added shots gets the same size as the full one.
    const auto t = lurdeco::secuencia_para(timeline, sec);
    o.seq_w = t.ancho;
    o.seq_h = t.alto;
  } else if (const auto it = std::find_if(lurdeco::SEQUENCE_PRESETS.begin(), lurdeco::SEQUENCE_PRESETS.end(),
                                          [&](const auto& x) { return x.first == sec; });
             it != lurdeco::SEQUENCE_PRESETS.end()) {
    o.seq_w = it->second.ancho;
    o.seq_h = it->second.alto;
  } else {
    // Lowercased so that "1280X720" splits at the x into 1280 and 720. A text without an x throws
    // here, and stoi throws when a side does not start with a number.
    for (auto& c : sec) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto x = sec.find('x');
    if (x == std::string::npos) throw std::invalid_argument("secuencia no válida: " + sec);
    o.seq_w = std::stoi(sec.substr(0, x));
    o.seq_h = std::stoi(sec.substr(x + 1));
  }
  // The discards filed and named as the cut's own document files and names them.
  o.rechazos = lurdeco::rechazos_de_rotulos();
  o.escalar = proyecto::verdad(miembro(p, "escalar"));
  o.idioma = texto_o(miembro(p, "interfaz"), "es");
  // The run number goes into the sequence names; a plan without an integer one counts as run 1,
  // the same default cmd_enviar uses.
  o.run = miembro(plan, "run").is_number_integer() ? plan["run"].get<long long>() : 1;
  // The recorder audio under the clips; a failure leaves what was had and the camera audio.
  Json fichas = Json::object(), reemplazos = Json::object();
  try {
    const lurdeco::ServiciosMicrofonos m = lurdeco::microfonos_de_grabadoras();
    o.sin_modelo = m.sin_modelo(d);
    // The records come before the replacements, which are worked out from them. If the
    // replacements throw, the records already assigned are still used below.
    fichas = m.registros(d);
    reemplazos = m.reemplazos(clips, fichas, d);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
  // With the switch off the field keeps its own default. With it on, a project that did not ask
  // for camera audio gets an explicit empty set.
  if (config::INTERRUPTOR_AUDIO_CAMARA)
    o.con_audio = proyecto::verdad(miembro(p, "audio_camara")) ? medios::con_audio(d) : std::set<std::string>{};
  // The files whose lack of audio has to be known. A shot must name its video; a discard may have
  // none and is then skipped.
  std::vector<std::string> pedir;
  for (const Json& c : clips) pedir.push_back(filas::Tramo(c).video_exigido());
  for (const Json& r : rechazados)
    if (const Json& v = filas::Tramo(r).video_guardado(); v.is_string() && !v.get<std::string>().empty())
      pedir.push_back(v.get<std::string>());
  o.sin_audio = medios::sin_audio(d, pedir);
  // One entry per analysed file: its camera, or "" when that is not text, and the pair of frame
  // count and rate, with 0 for a count that is not a number.
  for (const auto& [ruta, fila] : fa.items()) {
    const Json& cam = filas::Metraje(fila).camara_guardada();
    o.camaras[ruta] = cam.is_string() ? cam : Json("");
    const Json& md = filas::Metraje(fila).metadata_guardada();
    const Json& n = miembro(md, "frame_count");
    o.info_archivos[ruta] = Json::array({n.is_number() ? n : Json(0), filas::Metadatos(md).fps_guardado()});
  }
  o.reemplazos = reemplazos;
  o.velandra = fichas;
  o.orden_camaras = lurdeco::orden_del_proyecto(d);
  if (o.orden_camaras) {
    const Json& camaras = miembro(p, "camaras");
    // The two lists are paired by position and the loop stops at the shorter: with three cameras
    // in the order and two in the project, the third gets no entry. An entry without `nombre`
    // gives null.
    for (std::size_t i = 0; i < o.orden_camaras->size() && camaras.is_array() && i < camaras.size(); ++i)
      o.nombres_camaras[(*o.orden_camaras)[i]] = miembro(camaras[i], "nombre");
  }
  return o;
}

Json analisis(const fs::path& d) { return proyecto::leer_analisis(d); }

// Builds the full document and returns its path with the sequence names, the first of which
// cmd_enviar asks the editor to open. `editor` is "resolve" or empty, empty standing for Premiere.
std::pair<fs::path, std::vector<std::string>> _xml_envio(const fs::path& d, const Json& p, const Json& plan,
                                                         const std::set<std::string>& secuencias,
                                                         std::optional<double> fps, const std::string& editor = "") {
  const Json fa = analisis(d);
  const Json timeline = filas::linea(plan).is_array() ? filas::linea(plan) : Json::array();
  const Json descartes = filas::descartes(plan).is_array() ? filas::descartes(plan) : Json::array();
  std::optional<Json> cambios;
  if (secuencias.contains("cambios")) cambios = lurdeco::cambios_de(mesa::rescates_vigentes(d, servicios_de_la_mesa()), fa, editor);
  // An empty list of changes is an error only when nothing else was asked for; next to other
  // sequences the send goes on with it.
  if (cambios && cambios->empty() && secuencias == std::set<std::string>{"cambios"})
    throw eventos::ErrorMotor("sin_cambios");
  lurdeco::OpcionesXml o =
      _parametros_xml(d, p, plan, fa, timeline, secuencias.contains("rechazados") ? descartes : Json::array());
  // The discards are set whatever the choice of sequences, which `o.secuencias` carries; only the
  // audio question above depends on "rechazados".
  o.rejected_clips = lurdeco::girar_para_premiere(descartes, fa, editor);
  o.secuencias = secuencias;
  o.fps = fps;
  if (secuencias.contains("completa")) o.completa = lurdeco::completa_de(plan, fa, editor);
  o.cambios = cambios;
  // A file of its own, so timeline.xml, the cut itself, is not overwritten by a send.
  const fs::path salida = d / "timeline_envio.xml";
  auto nombres = lurdeco::build_xml(lurdeco::girar_para_premiere(timeline, fa, editor), salida, o);
  return {salida, std::move(nombres)};
}

// `ahora` and `anteriores` are lists of [video, start, end]. Gives nothing, and writes nothing,
// when no shot of the plan covers a pin that is new since the last send.
std::optional<fs::path> _xml_sumados(const fs::path& d, const Json& p, const Json& plan, const Json& ahora,
                                     const Json& anteriores, const std::string& editor = "") {
  const Json nuevos = rescates::nuevos(ahora, anteriores);
  Json clips = Json::array();
  for (const Json& c : filas::linea(plan).is_array() ? filas::linea(plan) : Json::array()) {
    // A shot the cut chose by itself is left out even if it overlaps a new pin; the flag has to be
    // literally true.
    if (miembro(c, "rescatado_usuario") != true) continue;
    for (const Json& n : nuevos) {
      const filas::Tramo t(c);
      // Same video and a real overlap: a shot from 10 to 15 matches a pin from 12 to 20, as 10 <
      // 20 and 15 > 12. One from 20 to 25 only touches it and does not match.
      if (t.video_exigido_guardado() == n[0] && t.desde_exigido() < n[2].get<double>() && t.hasta_exigido() > n[1].get<double>()) {
        clips.push_back(c);
        // A shot that overlaps two new pins goes in once.
        break;
      }
    }
  }
  if (clips.empty()) return std::nullopt;
  const Json fa = analisis(d);
  lurdeco::OpcionesXml o = _parametros_xml(d, p, plan, fa, clips);
  o.sumados = true;
  const fs::path salida = d / "timeline_sumados.xml";
  lurdeco::build_xml(lurdeco::girar_para_premiere(clips, fa, editor), salida, o);
  return salida;
}

// The sequence names of a document, in document order; none for a file that cannot be read or
// parsed. No network, no external DTD, no entities.
std::vector<std::string> _nombres_en_xml(const fs::path& xml) {
  std::vector<std::string> r;
  std::string texto;
  try {
    texto = plataforma::leer_texto(xml);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return r;
  }
  // XML_PARSE_HUGE lifts the parser's built-in size limits, which a long timeline could reach. The
  // two NO flags for errors and warnings keep libxml2 from printing, since a bad file simply gives
  // no names.
  xmlDocPtr doc = xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (!doc) return r;
  // Depth first, in document order.
  const std::function<void(xmlNodePtr)> recorrer = [&](xmlNodePtr n) {
    for (; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (xmlStrEqual(n->name, BAD_CAST "sequence")) {
        // Only direct children are looked at, and only the first `name`: clips and tracks deeper
        // in the sequence have names of their own that must not be taken for it.
        for (xmlNodePtr h = n->children; h; h = h->next) {
          if (h->type == XML_ELEMENT_NODE && xmlStrEqual(h->name, BAD_CAST "name")) {
            xmlChar* t = xmlNodeGetContent(h);
            if (t && *t) r.emplace_back(reinterpret_cast<const char*>(t));
            // xmlNodeGetContent returns an allocated copy that belongs to the caller, so it is
            // freed here, after the text has been copied into the result.
            xmlFree(t);
            break;
          }
        }
      }
      // The walk also enters a sequence it has just named, so a nested sequence is listed after
      // the one that holds it.
      recorrer(n->children);
    }
  };
  recorrer(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return r;
}

// ---- The send log -------------------------------------------------------------------------

Json leer_envios(const fs::path& d) {
  // A log that is missing, unreadable or not a list reads as no sends, so --solo-sumados then
  // compares the pins against an empty list.
  const Json e = leer_o_nulo(d / ENVIOS);
  return e.is_array() ? e : Json::array();
}

std::string hora_local() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char b[32];
  // Local time without an offset, such as 2024-05-01T09:30:00: 19 characters and the terminator,
  // well inside the buffer.
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  return b;
}

// Appends one record under the file's lock: two sends at once both stay.
void registrar_envio(const fs::path& d, long long run, const Json& ahora, const std::string& id) {
  proyecto::con_cerrojo(d / ENVIOS, [&] {
    // Read again inside the lock, not taken from the list cmd_enviar read earlier; otherwise a
    // record added in between would be lost on writing.
    Json lista = leer_envios(d);
    // `rescates` holds the full list of pins at this send, not just the new ones, so the last
    // record is enough as a baseline. `pedido` lets another project find and drop this record if
    // it replaces the order.
    lista.push_back({{"run", run}, {"ts", hora_local()}, {"rescates", ahora}, {"pedido", id}});
    herramientas::escribir_json(d / ENVIOS, lista, herramientas::kFormaIndent2Utf8);
  });
}

// Another project's record of a replaced order is dropped: only in a folder that holds a
// project, only from a regular file that reads as a list of objects, under its lock.
void quitar_envio_de_otro(const fs::path& otro, const std::string& id) {
  try {
    std::error_code ec;
    const fs::path f = otro / ENVIOS;
    // symlink_status does not follow links, so a log that is a link is left alone. With the error
    // code a missing path gives false and does not throw.
    if (!fs::is_regular_file(otro / "proyecto.json", ec) || !fs::is_regular_file(fs::symlink_status(f, ec)))
      return;
    proyecto::con_cerrojo(f, [&] {
      const Json lista = herramientas::cargar(plataforma::leer_texto(f));
      if (!lista.is_array()) return;
      Json queda = Json::array();
      for (const Json& r : lista) {
        // One entry that is no object leaves the whole file unwritten. A text that does not parse
        // throws out of the lock to the handler below, with the same outcome.
        if (!r.is_object()) return;
        if (r.contains("pedido") && r["pedido"] == id) continue;
        queda.push_back(r);
      }
      // Written only when a record was dropped, so a log that never held this order keeps its
      // bytes.
      if (queda.size() != lista.size()) herramientas::escribir_json(f, queda, herramientas::kFormaIndent2Utf8);
    });
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
}

// ---- The mailbox --------------------------------------------------------------------------

std::optional<Json> _pendiente_de_otro(const fs::path& buzon, const fs::path& d, const std::string& nombre) {
  // Finds an order that this send is about to replace and that belongs to another project. An
  // order without a numeric `creado`, older than a day, already answered under its own id, or from
  // this same project gives nothing.
  const Json pedido = leer_o_nulo(buzon / "pedido.json");
  if (!pedido.is_object() || !miembro(pedido, "creado").is_number()) return std::nullopt;
  if (ahora_s() - pedido["creado"].get<double>() > UN_DIA_S) return std::nullopt;
  const Json respuesta = leer_o_nulo(buzon / "respuesta.json");
  if (respuesta.is_object() && respuesta.contains("id") && respuesta["id"] == miembro(pedido, "id")) return std::nullopt;
  const Json& de = miembro(pedido, "proyecto");
  std::error_code ec;
  if (de.is_string() && !de.get<std::string>().empty()) {
    // Both sides are canonical paths, since cmd_enviar stores the project that way; a relative
    // path or a link to the same folder still matches. The name decides only for an order that
    // carries no path.
    if (de.get<std::string>() == fs::canonical(d, ec).string()) return std::nullopt;
  } else if (miembro(pedido, "nombre") == nombre) {
    return std::nullopt;
  }
  return pedido;
}

// The panel's answer to order `id`, polled until `espera` seconds have passed.
std::optional<Json> esperar_respuesta(const fs::path& buzon, const std::string& id, double espera) {
  // The steady clock keeps a change of the system time from stretching or cutting the wait. With
  // `espera` at 0 or below the loop never runs and there is no answer.
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(espera);
  while (std::chrono::steady_clock::now() < hasta) {
    // An answer that is no object reads as none yet.
    const Json r = leer_o_nulo(buzon / "respuesta.json");
    // The file may still hold the answer to an earlier order; comparing the id keeps it from being
    // taken for this one.
    if (r.is_object() && r.contains("id") && r["id"] == id) return r;
    plataforma::dormir(0.25);
  }
  return std::nullopt;
}

void cmd_enviar(const Opciones& o) {
  const fs::path d = _proyecto(o);
  reemplazables(d, {"edit_plan.json"});  // refused as the cut refuses it, not taken for no cut
  const auto [secuencias, fps] = _opciones_envio(o);
  const fs::path corte = d / "timeline.xml";
  std::error_code ec;
  if (!fs::exists(corte, ec)) throw eventos::ErrorMotor("sin_corte");
  const std::string editor = o.texto("editor").value_or("premiere");
  if (editor != "premiere" && editor != "resolve") {
    // For an editor other than these two the command just reports where the cut is: nothing is
    // built, delivered or logged.
    eventos::resultado({{"xml", corte.string()}, {"editor", editor}, {"importado", false}});
    return;
  }
  // Without Resolve nothing is built: a refused send leaves the project as it was.
  if (editor == "resolve" && !mandoval::app()) throw eventos::ErrorMotor("resolve_no_instalado");
  const fs::path buzon = plataforma::buzon_conector();
  // One id ties the order, the panel's answer and the record in envios.json together.
  const std::string id = mandoval::id_pedido();
  const Json p = proyecto::leer(d);
  const std::string nombre = texto_o(miembro(p, "nombre"), "");
  const std::string idioma = texto_o(miembro(p, "interfaz"), "es");
  Json plan = Json::object();
  if (fs::exists(d / "edit_plan.json", ec)) {
    plan = proyecto::plan_valido(d);
    // A missing plan is accepted and leaves an empty object, but a plan that is there and not
    // valid stops the send.
    if (plan.is_null()) throw eventos::ErrorMotor("sin_corte");
  }
  const long long run = miembro(plan, "run").is_number_integer() ? plan["run"].get<long long>() : 1;
  Json ahora = Json::array();
  // The pins that are in the cut now: a pin without a state counts as "dentro", and one with
  // another state is left out.
  for (const Json& r : rescates::leer(d))
    if (const filas::Tramo t(r); filas::mesa::Entrada(r).estado_texto().value_or("dentro") == "dentro")
      ahora.push_back(Json::array({t.video_guardado(), t.desde_guardado(), t.hasta_guardado()}));
  const std::string variante = editor == "resolve" ? "resolve" : "";
  const Json envios = leer_envios(d);
  const bool sumados = o.interruptor("solo_sumados");

  fs::path documento;
  std::string abrir;
  std::vector<std::string> nombres;
  if (sumados) {
    // The log was read before this send is recorded, so its last entry is the previous send. With
    // no entry the comparison starts from an empty list.
    const Json anteriores = envios.empty() ? Json::array() : miembro(envios.back(), "rescates");
    const auto x = _xml_sumados(d, p, plan, ahora, anteriores.is_array() ? anteriores : Json::array(), variante);
    if (!x) {
      // With no new shot to send, the command ends normally and logs nothing, so the baseline
      // stays where it was.
      eventos::resultado({{"xml", corte.string()}, {"editor", editor}, {"importado", false}, {"detalle", "nada_nuevo"}});
      return;
    }
    documento = *x;
    abrir = lurdeco::nombre_secuencia(run, false, idioma, true);
    nombres = {abrir};
  } else if (secuencias || fps || !filas::linea_guardada(plan).empty()) {
    // Reached with --secuencias, with --fps, or with neither when the plan has a saved timeline;
    // the default sequences fill in for a missing choice.
    auto [x, n] = _xml_envio(d, p, plan, secuencias.value_or(lurdeco::SECUENCIAS_POR_DEFECTO), fps, variante);
    documento = x;
    nombres = n;
    abrir = nombres.empty() ? "" : nombres.front();
  } else {
    // Without options or a saved timeline there is nothing to rebuild from, so timeline.xml goes
    // as it is and its sequence names are read back from the file.
    documento = corte;
    abrir = lurdeco::nombre_secuencia(run, false, idioma);
    nombres = _nombres_en_xml(corte);
  }
  const std::string envio = mandoval::nombre_carpeta(nombre, sumados);

  if (editor == "resolve") {
    const auto e = mandoval::enviar(documento, id, envio, abrir.empty() && !nombres.empty() ? nombres.front() : abrir,
                                    idioma, d, std::llround(ahora_s()));
    // Logged at once: the user finishes this import from the Resolve menu, and the command does
    // not wait for it. Had the delivery thrown, no record would be left.
    registrar_envio(d, run, ahora, id);
    Json r = {{"xml", documento.string()}, {"editor", "resolve"}, {"importado", false}, {"secuencias", nombres},
              {"espera", "menu"}, {"abierto", mandoval::abierto()}, {"script", e.script.string()}};
    if (e.reemplazado) r["reemplazado"] = *e.reemplazado;
    eventos::resultado(r);
    return;
  }

  fs::create_directories(buzon);
  // Has to be read before pedido.json is written below, which replaces the order it looks for.
  const auto pisado = _pendiente_de_otro(buzon, d, nombre);
  const fs::path copia = buzon / (envio + ".xml");
  // The copy goes in before the order, so a panel that sees the order finds the document it points
  // to.
  herramientas::copiar_atomico(documento, copia);
  herramientas::escribir_json(buzon / "pedido.json",
                              Json{{"id", id},
                                   {"xml", copia.string()},
                                   {"nombre", nombre},
                                   {"secuencia", abrir},
                                   {"creado", std::llround(ahora_s())},
                                   {"proyecto", fs::canonical(d).string()}},
                              herramientas::kFormaUtf8);
  // The replaced order can no longer be picked up from the mailbox, so its project must not count
  // those pins as sent. An order without a path or a text id is still reported as replaced, but no
  // log is touched.
  if (pisado) {
    const Json& de = miembro(*pisado, "proyecto");
    if (de.is_string() && !de.get<std::string>().empty() && miembro(*pisado, "id").is_string())
      quitar_envio_de_otro(de.get<std::string>(), (*pisado)["id"].get<std::string>());
  }
  const auto respuesta = esperar_respuesta(buzon, id, o.numero("espera").value_or(10.0));
  if (!respuesta) eventos::advertencia("premiere_cerrado");
  const bool ok = respuesta && miembro(*respuesta, "ok") == true;
  // Silence counts as a send, because the order stays in the mailbox for the panel to find later.
  // A refusal does not, so its pins are still new for the next --solo-sumados.
  if (!respuesta || ok) registrar_envio(d, run, ahora, id);
  Json r = {{"xml", documento.string()}, {"editor", editor}, {"importado", ok}, {"secuencias", nombres}};
  if (ok) r["secuencia"] = miembro(*respuesta, "secuencia");
  if (respuesta && !ok) {
    const Json& e = miembro(*respuesta, "error");
    // The panel's own error text when it gave one, or a fixed word so that a refusal is never
    // reported without a detail.
    r["detalle"] = e.is_string() && !e.get<std::string>().empty() ? e : Json("rechazado");
  }
  if (pisado) r["reemplazado"] = texto_o(miembro(*pisado, "nombre"), "");
  eventos::resultado(r);
}

void cmd_abrir_resolve(const Opciones&) {
  const auto app = mandoval::app();
  if (!app) throw eventos::ErrorMotor("resolve_no_instalado");
  mandoval::abrir_app(*app);
  eventos::resultado({{"abierto", true}});
}

}  // namespace

// Each word must match its `palabra` in the program's table, whose descriptor holds the options
// that these handlers read.
RUVO_MANEJADOR("enviar", cmd_enviar);
RUVO_MANEJADOR("abrir-resolve", cmd_abrir_resolve);

}  // namespace ruvo

// The name is the one the table passes to en_modulo for both words; changing it here alone would
// leave them without their module.
RUVO_MODULO(ruvo_envio) {}
