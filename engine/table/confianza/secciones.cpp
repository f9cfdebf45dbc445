// The seven section builders of the report: cameras, angles, microphones, speeches, what was
// left out, transcription and the review list. Each reads only what it is handed, through the
// owners' rules, and returns its rows and figures (the cameras section stores them itself).
#include <algorithm>
#include <map>
#include <set>

#include "confianza/confianza.h"
#include "confianza/lectura.h"
#include "filas/grabadora.h"
#include "filas/mesa.h"
#include "filas/plan.h"
#include "herramientas/clave.h"
#include "herramientas/numerico.h"
#include "plataforma/texto.h"
#include "proyecto/archivos.h"
#include "proyecto/camaras.h"
#include "proyecto/descartes.h"
#include "proyecto/mantenimiento.h"
#include "rechazos/rechazos.h"
#include "rescates/rescates.h"
#include "velandra/ajustes.h"
#include "velandra/consultas.h"
#include "velandra/planos_sin_micro.h"
#include "velandra/reemplazos.h"
#include "velandra/reemplazos_voz.h"
#include "velandra/resultados.h"
#include "velandra/sin_modelo.h"
#include "velandra/usables.h"

namespace confianza {

using namespace lectura;

namespace {

// A bilingual text built per language by `f(idioma)`.
template <class F>
Json por_idioma(F f) {
  // f runs once per language, so it must be repeatable and leave no state behind between the two
  // calls.
  return Json{{"es", f("es")}, {"en", f("en")}};
}

// (code, count) pairs by count, largest first; equal counts keep their order.
std::vector<std::pair<std::string, Json>> por_cuenta(const Json& o) {
  // Copies the pairs out, since the object itself has to keep its order for the data. A count that
  // is not a number sorts as 0. With {"a": 2, "b": 5, "c": 2} the result is b, a, c.
  std::vector<std::pair<std::string, Json>> v;
  for (const auto& [k, n] : o.items()) v.emplace_back(k, n);
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return num(a.second).value_or(0.0) > num(b.second).value_or(0.0);
  });
  return v;
}

}  // namespace

// ---- Cameras ----

void _camaras(const fs::path& d, const Json& p, const Json& sinc, Json& filas_por_seccion, Json& datos) {
  const std::vector<std::string> ids = proyecto::ids_camaras(p);
  std::vector<Json> nombres;
  // Names are matched to ids by position, so this list has to follow the same camera order as ids.
  // An empty name still takes its place, or the later ones would shift.
  for (const auto& c : lista(p, "camaras")) nombres.push_back(txt(c, "nombre"));
  // An empty object counts as no clock result at all, the same as a value that is not an object.
  const bool hay = sinc.is_object() && !sinc.empty();
  const Json& regs = hay ? herramientas::miembro(sinc, "camaras") : vacio_objeto();
  long long sincronizadas = 0;
  Json filas = Json::array();

  // Turns a camera id into its bilingual label: the position in ids gives the letter, and the name
  // sits at the same index. An id that is not in the manifest, or not a string, shows as "?" with
  // the raw value beside it.
  auto etiqueta = [&](const Json& c) {
    const auto it = c.is_string() ? std::find(ids.begin(), ids.end(), c.get<std::string>()) : ids.end();
    if (it == ids.end()) return _t("cam", {"?", c});
    const auto i = static_cast<std::size_t>(it - ids.begin());
    return _t("cam", {_letra(static_cast<long long>(i)), i < nombres.size() ? nombres[i] : Json(nullptr)});
  };
  // n is a bilingual label, so n[l] picks the name already written in the language of the sentence
  // around it.
  auto frase = [](const std::string& clave, const Json& n) {
    return por_idioma([&](const char* l) { return _t_idioma(l, clave, {n[l]}); });
  };

  // With fewer than two cameras there is nothing to align, so this goes before the check for
  // missing clock data; otherwise a one-camera project would be flagged for lacking it. In this
  // branch and the next, sincronizadas stays 0.
  if (ids.size() < 2) {
    filas.push_back(_fila("neutro", _t("unaCamara")));
  } else if (!hay || !regs.is_object()) {
    filas.push_back(_fila("atento", _t("sinSincronia")));
  } else {
    const Json& hora = herramientas::miembro(sinc, "camara_hora");
    std::string motivo = txt(sinc, "motivo");
    // The reason becomes part of a text key, so one without a text falls back to "mas_filmo". The
    // fallback touches the row alone: the figures below keep the stored value.
    if (!_tiene("motivo", motivo)) motivo = "mas_filmo";
    const Json h = etiqueta(hora);
    filas.push_back(_fila("neutro", por_idioma([&](const char* l) {
                            return _t_idioma(l, "hora", {h[l], _t_idioma(l, "motivo." + motivo)});
                          })));
    // The time camera counts as synced, being the reference for the rest. With three cameras, one
    // of them confirmed by fine audio and one corrected by zone, the figure is 2 of 3.
    sincronizadas = 1;
    for (const auto& c : ids) {
      if (hora.is_string() && hora.get<std::string>() == c) continue;
      const Json& x = herramientas::miembro(regs, c);
      // A camera without a usable record gets no row, yet it still counts in the total, which
      // comes from the manifest.
      if (!x.is_object()) continue;
      const Json n = etiqueta(c);
      const std::string metodo = txt(x, "metodo");
      const Json corr = _t("correccion", {num(x, "corr").value_or(0.0)});
      if (metodo == "audio") {
        // The stored confidence is read as the share of measurements that agree, so k turns it
        // back into a count: 5 measurements at 0.8 give "4 of 5". An absent or non-finite
        // confidence gives 0 of them, and with no measurements the sentence is dropped instead of
        // saying "0 of 0".
        const Json m = cuenta(herramientas::miembro(x, "mediciones"));
        const double mv = num(m).value_or(0.0);
        const long long k =
            mv == 0.0 ? 0 : redondo(mv * num(x, "confianza").value_or(0.0));
        const Json cuenta_m = mv != 0.0 ? _t("mediciones", {k, m}) : Json(nullptr);
        const std::string precision = txt(x, "precision");
        // Tested before the precision: a record marked for review is a warning even when its
        // precision is "fina", and it must not reach the synced count.
        if (verdad(x, "revisar")) {
          filas.push_back(_fila("atento", frase("audioDudosa", n), _unir({corr, cuenta_m})));
        } else if (precision == "fina") {
          const Json confirmada = mv != 0.0 ? _t("confirmada", {k, m}) : Json(nullptr);
          filas.push_back(_fila("ok", _unir({frase("audioFina", n), confirmada}), _unir({corr, cuenta_m})));
          // Of the per-camera branches, this is the one that raises the count. Second-level audio,
          // manual, network and zone corrections get a row but do not count as synced.
          ++sincronizadas;
        } else if (precision == "segundo") {
          filas.push_back(_fila("neutro", frase("audioSegundo", n), corr));
        } else {
          // Takes the audio records whose precision is missing or is neither of the two values
          // above.
          filas.push_back(_fila("neutro", frase("audioViejo", n), corr));
        }
      } else if (metodo == "manual") {
        // A manual correction wins, but if the record also holds a numeric automatic one it is
        // shown next to it, so the reader can compare the two.
        const Json& a = obj(x, "auto");
        const auto y = num(a, "corr");
        filas.push_back(_fila("neutro", frase("manual", n), _unir({corr, y ? _t("manualAuto", {*y}) : Json(nullptr)})));
      } else if (metodo == "red") {
        filas.push_back(_fila(verdad(x, "revisar") ? "atento" : "neutro", frase("red", n), corr));
      } else if (metodo == "zona") {
        filas.push_back(_fila("atento", frase("zona", n), corr));
      } else {
        // Any other method, an empty one included, ends here. These rows carry no correction,
        // unlike those of the branches above.
        filas.push_back(_fila("atento", frase(verdad(x, "secuencia") ? "secuencia" : "propio", n)));
      }
    }
  }
  filas_por_seccion["camaras"] = filas;

  // The figures get a filtered copy of each record: a key outside the list, such as "auto", is
  // left out. A field that the figures must show has to be added to the list. Records that are not
  // objects are skipped, and the time camera's own record is kept although its row is built apart.
  Json detalle = Json::object();
  if (hay && regs.is_object())
    for (const auto& [id, r] : regs.items()) {
      if (!r.is_object()) continue;
      static const std::set<std::string> claves = {"metodo",  "corr",      "confianza",  "revisar",
                                                   "secuencia", "ventanas", "mediciones", "precision"};
      Json copia = Json::object();
      for (const auto& [k, v] : r.items())
        if (claves.count(k)) copia[k] = v;
      detalle[id] = copia;
    }
  datos["camaras"] = Json{{"total", static_cast<long long>(ids.size())},
                          {"sincronizadas", sincronizadas},
                          {"camara_hora", hay ? herramientas::miembro(sinc, "camara_hora") : Json(nullptr)},
                          {"motivo", hay ? herramientas::miembro(sinc, "motivo") : Json(nullptr)},
                          {"detalle", detalle}};
}

// ---- Angles ----

Seccion _angulos(const Json& plan) {
  // The map sorts by reference, so orden keeps the order of first appearance on the timeline,
  // which is the order of the rows. The groups hold pointers to the timeline's pieces, so the plan
  // must not change while they are in use.
  std::vector<std::string> orden;
  std::map<std::string, std::vector<const Json*>> grupos;
  for (const auto& e : filas::linea(plan)) {
    const std::string ref = txt(e, "stack_ref");
    if (ref.empty()) continue;
    if (!grupos.count(ref)) orden.push_back(ref);
    grupos[ref].push_back(&e);
  }
  Json filas = Json::array();
  for (const auto& ref : orden) {
    const auto& cs = grupos[ref];
    // The pieces name the one they are stacked on, which is not in the group itself, hence the
    // extra one: two pieces with the same reference make three angles.
    const long long n = static_cast<long long>(cs.size()) + 1;
    // A piece with no sync method counts as placed by clock. The others feed a minimum, so the row
    // shows the weakest match: 0.9 and 0.7 give 0.7, and a missing confidence pulls it down to 0.
    // A single clock piece is enough to turn the whole stack into a warning, and the minimum is
    // then not shown.
    long long reloj = 0;
    std::optional<double> c;
    for (const Json* e : cs) {
      const std::string metodo = txt(*e, "sync_metodo");
      if (metodo.empty() || metodo == "reloj") {
        ++reloj;
        continue;
      }
      const double v = num(filas::Tramo(*e).confianza_sync_guardada()).value_or(0.0);
      c = c ? std::min(*c, v) : v;
    }
    if (reloj > 0)
      filas.push_back(_fila("atento", _t("apiladoReloj", {_nombre(ref), n, reloj})));
    else
      filas.push_back(_fila("ok", _t("apilado", {_nombre(ref), n}), _t("coincidencia", {c.value_or(0.0)})));
  }
  // A set of video keys, so a file discarded in several stretches for this reason counts once.
  std::set<std::string> fuera;
  for (const auto& r : filas::descartes(plan))
    if (filas::Tramo(r).motivo().value_or("") == "discurso_otro_angulo")
      fuera.insert(herramientas::clave(filas::Tramo(r).video_guardado()));
  if (!fuera.empty()) filas.push_back(_fila("atento", _t("angulosFuera", {static_cast<long long>(fuera.size())})));
  return {filas, Json{{"discursos_apilados", static_cast<long long>(orden.size())},
                      {"angulos_fuera", static_cast<long long>(fuera.size())}}};
}

// ---- Microphones ----

Seccion _microfonos(const fs::path& d, const Json& p, const Json& plan, const Json& fa, const Json* leidas) {
  Json filas = Json::array();
  const std::string audio = txt(p, "audio");
  std::error_code ec;
  // An empty path means that no audio folder was set, which is not a warning. The error_code
  // overload keeps an unreachable path from throwing.
  if (!audio.empty() && !fs::is_directory(audio, ec)) filas.push_back(_fila("atento", _t("micDesconectado")));
  // The file is read raw here because the check is on its stored version number, whatever the
  // records handed in. A result that is not an object gives no row, while an object with a missing
  // or unlisted version does.
  const Json crudo = _json(d / proyecto::ARCHIVO_VELANDRA);
  if (crudo.is_object()) {
    const auto v = num(crudo, "version");
    const bool leible = v && std::find(proyecto::VELANDRA_LEIBLES.begin(), proyecto::VELANDRA_LEIBLES.end(), *v) != proyecto::VELANDRA_LEIBLES.end();
    if (!leible) filas.push_back(_fila("atento", _t("micViejo")));
  }

  // Records the caller has already read are used as they are; the folder is read when the pointer
  // is null.
  const Json fichas = leidas ? *leidas : velandra::leer_velandra(d);
  const Json colocables = velandra::para_reemplazar(fichas);
  // Voice recordings that are not duplicates, sorted by path so that the rows come out in the same
  // order on each run. The placed and unplaced lists are both filled from this one.
  std::vector<std::string> voz;
  for (const auto& [ruta, f] : fichas.items())
    if (filas::Grabadora(f).clase() == velandra::CLASE_VOZ && !filas::Grabadora(f).es_duplicado())
      voz.push_back(ruta);
  std::sort(voz.begin(), voz.end());

  std::vector<std::string> colocados;
  std::vector<std::pair<std::string, std::vector<std::string>>> no_colocados;
  // Files a path under its code. Codes stay in the order they first appear, which is also the
  // order of their rows, and a linear search is enough for so few.
  auto dejar = [&](const std::string& codigo, const std::string& ruta) {
    auto it = std::find_if(no_colocados.begin(), no_colocados.end(), [&](const auto& x) { return x.first == codigo; });
    if (it == no_colocados.end()) it = no_colocados.insert(no_colocados.end(), {codigo, {}});
    it->second.push_back(ruta);
  };
  for (const auto& ruta : voz) {
    const Json& f = fichas[ruta];
    // A failed copy for lack of space is tested first, so such a recording is reported as not
    // placed even if it has synced clips. After that, being placeable or having at least one
    // synced clip is enough to count as placed.
    if (txt(f, "copia_fallo") == "sin_espacio")
      dejar("mic_sin_espacio", ruta);
    else if (colocables.contains(ruta) || !velandra::clips_sincronizados(f).empty())
      colocados.push_back(ruta);
    else
      dejar(velandra::codigo_revisar(f), ruta);
  }
  // What a measurement left unplaced because the speech model did not load.
  if (const auto sin = velandra::leer_sin_modelo(d))
    for (const auto& a : velandra::sin_modelo_sin_ficha(*sin, fichas)) dejar("mic_sin_modelo", a.ruta);

  for (const auto& ruta : colocados) {
    const Json& f = fichas[ruta];
    const Json& s = filas::Grabadora(f).sincronia();
    const filas::Medida sinc(s);
    const std::string nombre = _nombre(ruta);
    // Measured clips against those whose sync came out ok; a table that is not an object counts as
    // empty. With no measured clips the row just says the recorder was placed, without "0 of 0".
    long long medidos = 0, sincronizados = 0;
    for (const auto& [clip, m] : (sinc.por_clip().is_object() ? sinc.por_clip() : vacio_objeto()).items()) {
      ++medidos;
      if (verdad(m, "ok")) ++sincronizados;
    }
    // Picks the camera line that backs the detail: among the fine ones with a numeric residue, the
    // one with the largest "de". The first wins a tie, and the null test lets a line with 0 be
    // chosen when it is the first candidate. The pointer aims into the record, so fichas must stay
    // alive and unchanged.
    const Json* mejor = nullptr;
    double mejor_de = 0.0;
    for (const auto& [camara, linea] : obj(s, "detalle").items()) {
      if (filas::Medida(linea).estado() != "fino" || !num(linea, "residuo_s")) continue;
      const double de = num(linea, "de").value_or(0.0);
      if (!mejor || de > mejor_de) mejor = &linea, mejor_de = de;
    }
    const double deriva_medida = velandra::deriva_de(f);
    // A drift that is not finite becomes 0 before it is rounded or printed, so it reads as no
    // drift.
    const double deriva = std::isfinite(deriva_medida) ? deriva_medida : 0.0;
    const long long saltos = static_cast<long long>(lista(s, "saltos").size());
    const bool aproximado = sinc.estado() != "fino";
    // The correction is mentioned when the record says the audio was corrected and the drift
    // rounds to at least 1: a drift of -1.2 qualifies, one of 0.4 does not.
    const bool corregido = herramientas::verdadero(filas::Grabadora(f).audio_corregido_guardado()) &&
                           redondo(std::fabs(deriva)) >= 1;
    // A null stands for a sentence that does not apply. The frame-accurate one needs both a fine
    // camera line and a fine state overall, because one good camera does not vouch for the whole
    // recording.
    const Json texto = _unir({medidos > 0 ? _t("micPlanos", {nombre, sincronizados, medidos}) : _t("micColocado", {nombre}),
                              mejor && !aproximado ? _t("alCuadro") : Json(nullptr),
                              corregido ? _t("deriva") : Json(nullptr),
                              saltos > 0 ? _t("saltos", {saltos}) : Json(nullptr),
                              aproximado ? _t("aproximado") : Json(nullptr)});
    // The residue is stored in seconds and shown in milliseconds, so 0.012 becomes 12.
    // Dereferencing num is valid because the search above accepts a line only if its residue is a
    // number; loosening that filter would break this.
    const Json detalle = _unir(
        {mejor ? _t("residuo", {*num(*mejor, "residuo_s") * 1000.0, cuenta(herramientas::miembro(*mejor, "inliers")),
                                cuenta(herramientas::miembro(*mejor, "de"))})
               : Json(nullptr),
         corregido ? _t("ppm", {deriva}) : Json(nullptr)});
    filas.push_back(_fila(saltos > 0 || aproximado ? "atento" : "ok", texto, detalle, nombre));
  }

  const auto usables = velandra::audios_usables(fichas);
  const Json& tl = filas::linea(plan);
  // Speech pieces are counted on track 0 alone, and a missing track reads as 0, so pieces on other
  // tracks do not inflate the total. To count as heard through a microphone, a piece needs its
  // mark and at least one part still current against the usable audio.
  long long planos_voz = 0, con_mic = 0;
  for (const auto& c : tl) {
    if (!verdad(c, "is_speech") || num(c, "track").value_or(0.0) != 0.0) continue;
    ++planos_voz;
    if (herramientas::verdadero(herramientas::miembro(c, "velandra")) && !velandra::piezas_vigentes(c, usables).empty())
      ++con_mic;
  }
  // The row is "ok" when each speech piece has its microphone; 3 of 4 is neutral. With no recorder
  // placed the row is left out.
  if (!colocados.empty() && planos_voz > 0)
    filas.push_back(_fila(con_mic == planos_voz ? "ok" : "neutro", _t("suena", {con_mic, planos_voz})));
  long long sin_micro = 0;
  if (!usables.empty() && !tl.empty()) {
    const auto con_voz = velandra::voz_sin_musica(d, &fa);
    // The same timeline index can come up under several recordings, so they go through a set: [3,
    // 7] for one and [7] for another make 2 pieces, not 3.
    std::set<std::string> indices;
    const Json por_archivo = velandra::planos_sin_micro(tl, fichas, con_voz);
    for (const auto& [ruta, lista_i] : por_archivo.items())
      for (const auto& i : lista_i) indices.insert(i.dump());
    sin_micro = static_cast<long long>(indices.size());
  }
  if (sin_micro > 0) filas.push_back(_fila("atento", _t("sinMicro", {sin_micro})));

  Json por_motivo = Json::object();
  // The code completes the text key, so each code passed to dejar needs its own "noColocados."
  // text. The file names go as the detail, identical in both languages.
  for (const auto& [codigo, rutas] : no_colocados) {
    std::string nombres;
    for (const auto& r : rutas) nombres += (nombres.empty() ? "" : ", ") + _nombre(r);
    filas.push_back(_fila("atento", _t("noColocados." + codigo, {static_cast<long long>(rutas.size())}),
                          Json{{"es", nombres}, {"en", nombres}}));
    por_motivo[codigo] = static_cast<long long>(rutas.size());
  }
  // These run over all the records, not just the voice ones. The duplicate test is independent of
  // the class, so a silent copy counts both as silent and as a copy.
  long long sin_voz = 0, vacios = 0, copias = 0;
  for (const auto& [ruta, f] : fichas.items()) {
    const std::string clase = filas::Grabadora(f).clase();
    if (clase == velandra::CLASE_SIN_VOZ) ++sin_voz;
    if (clase == velandra::CLASE_VACIO) ++vacios;
    if (filas::Grabadora(f).es_duplicado()) ++copias;
  }
  if (sin_voz > 0) filas.push_back(_fila("neutro", _t("sinVoz", {sin_voz})));
  if (vacios > 0) filas.push_back(_fila("neutro", _t("vacios", {vacios})));
  if (copias > 0) filas.push_back(_fila("neutro", _t("copias", {copias})));

  // The entries left for lack of a model are added after the voice list is split, so no_colocados
  // can add up to more than con_voz minus colocados.
  return {filas, Json{{"audios", static_cast<long long>(fichas.size())},
                      {"con_voz", static_cast<long long>(voz.size())},
                      {"colocados", static_cast<long long>(colocados.size())},
                      {"planos_voz", planos_voz},
                      {"planos_con_mic", con_mic},
                      {"planos_sin_micro", sin_micro},
                      {"no_colocados", por_motivo},
                      {"sin_voz", sin_voz},
                      {"vacios", vacios},
                      {"copias", copias}}};
}

// ---- Speeches ----

Seccion _discursos(const Json& mesa) {
  long long total = 0, si = 0, no = 0, pendientes = 0;
  long long verde = 0, ambar = 0, gris = 0;
  for (const auto& x : lista(mesa, "discursos")) {
    if (!x.is_object()) continue;
    ++total;
    const std::string estado = txt(x, filas::mesa::kEstado);
    // Each comparison adds 0 or 1. A speech in a state not listed here raises the total alone, so
    // the three figures can add up to less than it.
    si += estado == "si";
    no += estado == "no";
    pendientes += estado == "sugerido" || estado == "dudoso";
    // A rejected speech keeps its place in the counts above but is left out of the microphone
    // colours, which describe the ones still in play.
    if (estado == "no") continue;
    const std::string mic = txt(x, "mic");
    verde += mic == "verde";
    ambar += mic == "ambar";
    gris += mic == "gris";
  }
  // With no speeches both parts are empty, so the figures hold an empty object instead of a set of
  // zeros.
  if (total == 0) return {Json::array(), Json::object()};
  Json filas = Json::array();
  filas.push_back(_fila(pendientes > 0 ? "atento" : "neutro", _t("discursos", {total, si, no, pendientes})));
  if (verde > 0) filas.push_back(_fila("ok", _t("mics.verde", {verde})));
  if (ambar > 0) filas.push_back(_fila("neutro", _t("mics.ambar", {ambar})));
  if (gris > 0) filas.push_back(_fila("neutro", _t("mics.gris", {gris})));
  return {filas, Json{{"detectados", total},
                      {"enteros", si},
                      {"no", no},
                      {"sin_decidir", pendientes},
                      {"mic", Json{{"verde", verde}, {"ambar", ambar}, {"gris", gris}}}}};
}

// ---- What was left out ----

Seccion _afuera(const fs::path& d, const Json& plan, const Json& res, const Servicios& sv) {
  // at() throws on a missing key, so res must come with "fragmentos", its two counts, and
  // "afuera".
  const Json& fr = res.at("fragmentos");
  const Json& por_motivo = res.at("afuera");
  const Json revisados = cuenta(fr.at("revisados")), elegidos = cuenta(fr.at("elegidos"));
  // What was left out is the difference, not the sum of the reasons: 120 reviewed and 45 chosen
  // give 75.
  const Json afuera = cuenta(Json(num(revisados).value_or(0.0) - num(elegidos).value_or(0.0)));
  Json filas = Json::array();
  filas.push_back(_fila("neutro", _t("fragmentos", {revisados, elegidos, afuera})));
  if (por_motivo.is_object() && !por_motivo.empty()) {
    // Sorted once, outside the lambda, so both languages list the reasons in the same order.
    const auto orden = por_cuenta(por_motivo);
    filas.push_back(_fila("neutro", por_idioma([&](const char* l) {
                            Json partes = Json::array();
                            for (const auto& [g, n] : orden) partes.push_back(_grupo_nombre(l, g) + " " + _plano(cuenta(n)));
                            return _t_idioma(l, "motivos", {partes});
                          })));
  }

  long long rechazados = 0, casi = 0;
  // Folder and distance come from the caller's rules when given, else from the owners'. Among the
  // rejected, a near miss needs a finite distance within CERCA; the 1e-9 keeps one that sits on
  // the limit from falling out through floating-point rounding.
  for (const Json* r : proyecto::descartes_listados(plan)) {
    const std::string carpeta = sv.carpeta ? sv.carpeta(*r) : rechazos::carpeta(*r);
    if (carpeta != "rechazados") continue;
    ++rechazados;
    const auto dist = sv.distancia ? sv.distancia(*r) : rechazos::distancia(*r);
    if (dist && std::isfinite(*dist) && *dist <= CERCA + 1e-9) ++casi;
  }
  const long long sin_medir = rechazados - casi;
  if (casi > 0) filas.push_back(_fila("atento", _t("casi", {casi}), _t("casiLimite", {casi})));
  if (sin_medir > 0) filas.push_back(_fila("atento", _t("sinMedir", {sin_medir})));

  // An unreadable pins file counts as no pins: the report never fails for it.
  const Json pins = sv.rescates_leer ? sv.rescates_leer(d) : rescates::leer(d);
  long long sumados = 0, total = 0;
  if (pins.is_array())
    for (const auto& e : pins) {
      ++total;
      // A pin without a state counts as added, so older or minimal entries need no field; any
      // other state counts as taken out.
      if (filas::mesa::Entrada(e).estado_texto().value_or("dentro") == "dentro") ++sumados;
    }
  if (total > 0) filas.push_back(_fila("neutro", _t("aMano", {sumados, total - sumados})));
  filas.push_back(_fila("neutro", _t("nadaBorrado")));
  return {filas, Json{{"revisados", revisados},
                      {"elegidos", elegidos},
                      {"afuera", afuera},
                      {"por_motivo", por_motivo},
                      {"casi", casi},
                      {"sin_medir", sin_medir},
                      {"sumados", sumados},
                      {"quitados", total - sumados}}};
}

// ---- Transcription ----

Seccion _transcripcion(const Json& p, const Json& tr, const Json& fa) {
  // Only an explicit false turns the section into its single row. A missing setting, or one of
  // another type, goes on as if transcription were on.
  const Json& transcribir = herramientas::miembro(p, "transcribir");
  if (transcribir.is_boolean() && !transcribir.get<bool>())
    return {Json::array({_fila("neutro", _t("sinTranscribir"))}), Json{{"transcribir", false}}};
  const Json& t = tr.is_object() ? tr : vacio_objeto();
  long long con_voz = 0, errores = 0, omitidos = 0;
  Json idiomas = Json::object();
  for (const auto& [video, e] : t.items()) {
    if (!e.is_object()) continue;
    if (!txt(e, "error").empty()) ++errores;
    // Two levels: any segment with text that is not blank makes the video count as having voice,
    // while its language counts only if one such segment is also clear. Values of 0.3 and -0.4
    // pass; 0.3 and -1.2 do not. A missing value reads as 0 and passes.
    bool voz = false, clara = false;
    for (const auto& s : lista(e, "segments")) {
      if (plataforma::recortar(txt(s, "text")).empty()) continue;
      voz = true;
      if (num(s, "no_speech_prob").value_or(0.0) <= 0.6 && num(s, "avg_logprob").value_or(0.0) >= -1.0) clara = true;
    }
    if (!voz) continue;
    ++con_voz;
    const std::string idioma = txt(e, "language");
    if (!idioma.empty() && clara) idiomas[idioma] = idiomas.value(idioma, 0LL) + 1;
  }
  // Skipped videos are counted from the footage analysis, since that is where the mark is kept,
  // not from the transcripts.
  if (fa.is_object())
    for (const auto& [video, fila] : fa.items())
      if (txt(fila, "transcribed") == "skipped_low_quality") ++omitidos;
  Json filas = Json::array();
  filas.push_back(_fila("neutro", _t("transcritos", {static_cast<long long>(t.size()), con_voz, omitidos, errores})));
  if (!idiomas.empty()) {
    const auto orden = por_cuenta(idiomas);
    filas.push_back(_fila("neutro", por_idioma([&](const char* l) {
                            std::string nombres;
                            for (const auto& [codigo, n] : orden) nombres += (nombres.empty() ? "" : ", ") + _idioma_nombre(l, codigo);
                            return _t_idioma(l, "idiomas", {nombres});
                          })));
  }
  // transcritos is the number of entries in the transcripts, so it takes in those with an error
  // and those without any speech.
  return {filas, Json{{"transcribir", true},
                      {"transcritos", static_cast<long long>(t.size())},
                      {"con_voz", con_voz},
                      {"omitidos", omitidos},
                      {"errores", errores},
                      {"idiomas", idiomas}}};
}

// ---- Worth a look ----

namespace {

// How many values the review text of code `c` takes.
int aridad_de_revisar(const std::string& c) {
  // Built on the first call from the Spanish texts and never freed, so no destructor runs at exit
  // and later calls just look the code up.
  static const auto* aridades = [] {
    auto* m = new std::map<std::string, int>;
    for (const auto& [k, n] : _claves("es", "revisar")) m->emplace(k, n);
    return m;
  }();
  // -1 marks an unknown code and cannot be mistaken for a real number of values.
  const auto it = aridades->find(c);
  return it == aridades->end() ? -1 : it->second;
}

}  // namespace

// Turns the table's review notices into warning rows and returns them with their number. A notice
// whose code has no text is skipped and does not count, so the number matches the rows the reader
// sees.
std::pair<Json, long long> _revisar(const Json& mesa) {
  Json filas = Json::array();
  for (const auto& x : lista(mesa, "revisar")) {
    if (!x.is_object()) continue;
    const std::string c = txt(x, "c");
    if (c.empty() || !_tiene("revisar", c)) continue;
    const std::string n = txt(x, "n");
    // A notice that stands for many (its text takes a second value) also says how many.
    std::vector<Json> args = {n};
    if (aridad_de_revisar(c) == 2) args.push_back(herramientas::miembro(x, "cuantos"));
    filas.push_back(_fila("atento", _t("revisar." + c, args), nullptr, n));
  }
  // Taken before the reassuring row is added, so an empty list returns one "ok" row together with
  // a count of 0.
  const auto n = static_cast<long long>(filas.size());
  if (n == 0) filas.push_back(_fila("ok", _t("nadaRevisar")));
  return {filas, n};
}

}  // namespace confianza
