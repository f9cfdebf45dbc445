/*
 * Takes one folder of recordings to saved results: it returns stored measurements when there are
 * any to reuse, and otherwise classifies the files, anchors them in the day, looks for key moments
 * and closes the sync. The records travel as one JSON object keyed by recorder path, and the
 * stages write their findings into it, so their order matters. Results are saved through
 * guardar_sumando, under the results file's lock. A deferred run saves a partial result and hands
 * back a closure that shares ownership of what it needs to finish later.
 */
#include "velandra/procesar.h"

#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "config/interruptores.h"
#include "eventos/tiempos.h"
#include "filas/grabadora.h"
#include "filas/tiempos.h"
#include "plataforma/interrupcion.h"
#include "velandra/carpeta.h"
#include "velandra/clasificar.h"
#include "velandra/consultas.h"
#include "velandra/continuidad.h"
#include "velandra/copias.h"
#include "velandra/encadenados.h"
#include "velandra/fina.h"
#include "velandra/fina_vecinos.h"
#include "velandra/frases.h"
#include "velandra/gemelos.h"
#include "velandra/recortes.h"
#include "velandra/registro.h"
#include "velandra/resultados.h"
#include "velandra/soundbites.h"
#include "velandra/transcribir.h"
#include "velandra/voz_planos.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;
using herramientas::miembro;
using herramientas::verdadero;

namespace {

// A null class is counted under the text "None", and a class that is neither string nor null under
// its JSON text, so odd records still appear in the summary.
std::string clase_de(const Json& f) {
  const Json& c = filas::Grabadora(f).clase_guardada();
  return c.is_string() ? c.get<std::string>() : (c.is_null() ? "None" : c.dump());
}

// Saves under the results file's lock, folding in first what another writer stored meanwhile.
void guardar_sumando(const Vecinos& v, const fs::path& datos, Json& fichas, const std::function<void()>& guardar) {
  // The lock spans both the reading of the stored file and the save; with two separate locks,
  // another writer's records could land in between and be overwritten.
  con_cerrojo_resultados(datos, [&] {
    // An empty slot skips the merge, and the records are saved as they stand.
    if (const auto& sumar = v.sumar_lo_escrito) sumar(fichas, leer_velandra(datos));
    guardar();
  });
}

std::optional<std::string> texto_de(const fs::path& p) {
  const std::string t = p.string();
  if (t.empty()) return std::nullopt;
  return t;
}

// Since nullopt stands for every clip, it absorbs the union. With a = {x, y} and b = {y, z} the
// result is {x, y, z}.
VozClips unir(const VozClips& a, const std::set<std::string>& b) {
  if (!a) return std::nullopt;
  std::set<std::string> u = *a;
  u.insert(b.begin(), b.end());
  return u;
}

}  // namespace

void barrer_temporales(const fs::path& salida) {
  std::error_code ec;
  fs::directory_iterator it(salida, ec);
  // A folder that cannot be opened, such as one not created yet, ends the sweep without a warning.
  if (ec) return;
  for (const fs::directory_entry& e : it) {
    const std::string n = e.path().filename().string();
    // The length test keeps a file named just ".tmp", whose four characters would pass the other
    // two tests.
    if (n.size() < 5 || n.front() != '.' || !n.ends_with(".tmp")) continue;
    std::error_code ee;
    // The link itself is examined, not its target, so a link to a folder counts as a link and is
    // removed without touching the folder.
    const fs::file_status st = fs::symlink_status(e.path(), ee);
    if (ee) continue;  // already gone
    if (fs::is_directory(st)) {
      log_aviso("no borro " + e.path().string() + ": es una carpeta");
      continue;
    }
    // A false result without an error means the file had already gone, which deserves no warning.
    if (!fs::remove(e.path(), ee) && ee) log_aviso("no pude borrar " + e.path().string() + ": " + ee.message());
  }
}

Json _cerrar_sincronia(const Vecinos& v, Json& fichas0, const Json& footage, const VozClips& solo, Memo* memo,
                       bool copiar) {
  Json copia;
  if (copiar) copia = fichas0;
  // The steps below work through this reference, so they are the same in both modes; with `copiar`
  // false they change the caller's records in place.
  Json& fichas = copiar ? copia : fichas0;
  // A null pointer carries the meaning of nullopt: no restriction on the clips.
  const std::set<std::string>* s = solo ? &*solo : nullptr;
  {
    Cronometro t(filas::tiempos::kSincronia);
    const Json sinc = v.sincronizar_todos(fichas, footage, s, memo);
    // The fine sync goes into the records first, because the three steps below are handed those
    // records and not `sinc`.
    for (const auto& [ruta, r] : sinc.items()) filas::GrabadoraEditable(fichas[ruta]).fijar_sincronia(r);
    encadenar(v, fichas, footage, s, memo);
    heredar_copias(fichas, memo);
    medir_recortes(fichas, memo);
  }
  // `fichas` is a reference, so the return makes a copy even when the work was done in place.
  return fichas;
}

Corrida procesar(const OpcionesGrabadora& opciones, const ServiciosGrabadora& servicios,
                 const solo::Elegidos& elegidos) {
  // Shared with a deferred run's close, which may outlive the caller's services.
  const auto vecinos = std::make_shared<const Vecinos>(con_reales(servicios.vecinos));
  const Vecinos& v = *vecinos;
  const fs::path& carpeta_audio = opciones.carpeta_audio;
  const std::string& modelo_nombre = opciones.modelo_nombre;
  const bool rehacer = opciones.rehacer, diferir = opciones.diferir;
  Transcriptor* transcribir = opciones.transcribir;
  const fs::path datos = opciones.carpeta_datos;
  const fs::path salida = datos / CARPETA_SALIDA;
  const std::optional<std::string> audio = texto_de(carpeta_audio);
  barrer_temporales(salida);

  // Held by shared pointer because the deferred close reads it after this function has returned.
  auto footage = std::make_shared<const Json>(herramientas::leer_json(datos / "footage_analysis.json"));
  Json transcripts = Json::object();
  if (fs::exists(datos / "transcripts.json")) transcripts = herramientas::leer_json(datos / "transcripts.json");

  // Declared outside the block because `transcribir` may be pointed at it, and is still used by
  // the classification and the anchoring.
  std::unique_ptr<Memoria> memoria;
  if (!rehacer) {
    Json previas = ya_medido(datos, audio, [&elegidos](const fs::path& c) { return archivos_de_audio(c, elegidos); });
    // Captures by value, since it may run after this call has ended. It ignores the clips it is
    // given.
    const Cierre cerrar_previas = [datos, vecinos](const VozClips&) -> Json {
      const auto& completar = vecinos->completar_planos_de_voz;
      // The never-measured voice shots of the stored results (an empty slot measures nothing).
      return completar ? Json(completar(datos)) : Json(0);
    };
    if (!previas.empty()) {
      bool fallo = false;
      for (const auto& [_, f] : previas.items()) fallo = fallo || verdadero(miembro(f, "copia_fallo"));
      if (fallo) {
        aviso("el audio ya estaba medido; vuelvo a preparar las copias que no entraron en el disco");
        // Only the records whose copy did not fit are tried again.
        Json faltan = Json::object();
        for (const auto& [ruta, f] : previas.items())
          if (verdadero(miembro(f, "copia_fallo"))) faltan[ruta] = f;
        preparar_copias(faltan, salida, std::nullopt, previas, v.hacer_copia);
        // The retried records go back over the stored ones, so the save below writes the whole set
        // and not only the retried part.
        for (const auto& [ruta, f] : faltan.items()) previas[ruta] = f;
        guardar_sumando(v, datos, previas, [&] { guardar_velandra(datos, previas, audio); });
      } else {
        aviso("el audio de esta carpeta ya estaba medido (" + std::to_string(previas.size()) + " archivos, " +
               std::to_string(para_reemplazar(previas).size()) + " listo(s) para reemplazar). No lo mido de nuevo.");
      }
      // Outside a deferred run `cerrar` is empty, so a caller has to test it before calling it.
      return {std::move(previas), diferir ? cerrar_previas : Cierre{}};
    }
    Json vieja = Json::object();
    try {
      const Json d = herramientas::leer_json(datos / ARCHIVO_RESULTADOS);
      if (d.is_object()) {
        const Json& c = miembro(d, "carpeta_audio");
        const std::string guardada = c.is_string() ? c.get<std::string>() : "";
        // Earlier records seed the memo only if they came from this same folder. The paths are
        // compared as text, so another spelling of the same folder gives no seed.
        if (const Json& a = filas::archivos(d); guardada == carpeta_audio.string() && a.is_object()) vieja = a;
      }
    } catch (const std::exception&) {
      // Lets an interruption pass on instead of being taken for an unreadable results file.
      plataforma::relanzar_interrupcion();
      // No seed for the memo.
    }
    memoria = con_memoria(transcribir, salida / ARCHIVO_TRANSCRIPCIONES, vieja, modelo_nombre);
    if (memoria) transcribir = memoria.get();
  }

  aviso("escuchando los archivos de audio…");
  Json fichas;
  {
    Cronometro t("escuchar");
    // Listening fills the first 0.29 of the progress: half of it done shows as 0.145.
    const auto avance = [](double f, const std::string& texto) { _avance(0.29 * f, texto); };
    fichas = v.clasificar ? v.clasificar(carpeta_audio, elegidos, transcribir, avance)
                          : clasificar_carpeta(carpeta_audio, transcribir, DUR_MUESTRA_S, avance, elegidos);
  }
  std::map<std::string, int> cuenta;
  for (const auto& [_, f] : fichas.items()) ++cuenta[clase_de(f)];
  std::string resumen;
  for (const auto& [clase, n] : cuenta) resumen += (resumen.empty() ? "" : ", ") + std::to_string(n) + " " + clase;
  aviso(std::to_string(fichas.size()) + " archivos: " + resumen);

  // Timed by hand across the envelope, the anchoring and the continuity pass. If one of them
  // throws, this part is not reported, unlike those timed by Cronometro.
  const auto inicio_ubicar = std::chrono::steady_clock::now();
  std::vector<double> env;
  double t0 = 0.0;
  std::vector<std::pair<long long, long long>> islas = {{0, 0}};
  // The envelope is computed only when some file was classed as voice; otherwise the anchoring
  // receives an empty `env`, a zero `t0` and the single island {0, 0}.
  if (cuenta.count(std::string(CLASE_VOZ))) v.envolvente_del_evento(*footage, 50, salida / "trazo_islas.npz", env, t0, islas);
  aviso("buscando en qué momento del día va cada uno…");
  // The anchoring moves the progress from 0.29 to 0.94: a fraction of 0.5 shows as 0.615.
  _avance(0.29);
  // The day anchoring (anclar_todos) is reached through this slot.
  const Json anclas = v.anclar(fichas, *footage, transcripts, transcribir, env, t0, 50,
                               [](double x, const std::string& texto) { _avance(0.29 + 0.65 * x, texto); }, islas);
  for (const auto& [ruta, a] : anclas.items()) filas::GrabadoraEditable(fichas[ruta]).fijar_anclaje(a);
  // Runs once the direct anchors are in the records, since they are its only input.
  anclar_por_continuidad(fichas);
  eventos::parte("microfonos", "ubicar",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_ubicar).count());

  const std::vector<std::string> frases = leer_frases_clave(datos);
  aviso(std::string("buscando momentos clave para soundbites") +
         (frases.empty() ? " (sólo energía: no declaraste frases)"
                         : " (" + std::to_string(frases.size()) + " frase(s) tuyas + energía)"));
  for (auto& [ruta, f] : fichas.items()) {
    const filas::Grabadora g(f);
    if (g.clase() == CLASE_VACIO || g.es_duplicado()) continue;
    const Json& seg = miembro(f, "segmentos");
    const double dur = g.duracion().value_or(0.0);
    // A record without a list of segments is still searched, with an empty list; an unknown
    // duration goes in as 0.
    Json sb = soundbites_de_archivo(segmentos_de_json(seg.is_array() ? seg : Json::array()), ruta, frases, dur,
                                    servicios.reacciones);
    if (sb.empty()) continue;
    aviso("  " + fs::path(ruta).filename().string() + ": " + std::to_string(sb.size()) + " momento(s)");
    f["soundbites"] = std::move(sb);
  }
  aviso("midiendo la sincronía al cuadro…");
  _avance(0.94);

  if (!diferir) {
    // With the voice-only setting off, nullopt lets the sync use every clip.
    const VozClips voz = config::mic_solo_voz() ? clips_de_voz(datos, true, v) : std::nullopt;
    // There is no second round here, so no memo is passed and the records are changed in place.
    _cerrar_sincronia(v, fichas, *footage, voz, nullptr, false);
    guardar_sumando(v, datos, fichas, [&] { _copias_y_guardar(fichas, datos, salida, audio, true, voz, v.hacer_copia); });
    return {std::move(fichas), {}};
  }

  // Deferred: the first phase measures the clips known so far; the close does the rest.
  auto fichas0 = std::make_shared<Json>(std::move(fichas));
  auto memo = std::make_shared<Memo>();
  const VozClips v_pre = clips_de_voz(datos, true, v);
  // Works on a copy so that `fichas0` keeps the anchored records without sync. The close can then
  // repeat the sync from that state, with the memo carried over.
  auto actual = std::make_shared<Json>(_cerrar_sincronia(v, *fichas0, *footage, v_pre, memo.get(), true));
  guardar_sumando(v, datos, *actual, [&] { guardar_velandra(datos, *actual, audio, VERSION_RESULTADOS, true); });
  _avance(1.0);
  Cierre cerrar = [vecinos, fichas0, memo, v_pre, actual, footage, datos, salida, audio](const VozClips& voz) -> Json {
    // There is something new when the first phase was limited and the limit is now lifted, or when
    // `voz` names a clip outside `v_pre`. With `v_pre` {A, B}, a `voz` of {B, C} is new because of
    // C, while {A} is not. If `v_pre` was nullopt, no clip was left out and nothing is new.
    bool nuevos = v_pre && !voz;
    if (v_pre && voz)
      for (const auto& c : *voz) nuevos = nuevos || !v_pre->count(c);
    if (nuevos) {
      aviso("midiendo los planos de voz nuevos…");
      *actual = _cerrar_sincronia(*vecinos, *fichas0, *footage, voz ? unir(v_pre, *voz) : std::nullopt, memo.get(), true);
    }
    // Covers the clips of both phases; if either was unrestricted, so is the result.
    const VozClips todos = (!v_pre || !voz) ? std::nullopt : unir(v_pre, *voz);
    guardar_sumando(*vecinos, datos, *actual,
                    [&] { _copias_y_guardar(*actual, datos, salida, audio, false, todos, vecinos->hacer_copia); });
    return *actual;
  };
  // The caller gets a copy, and the closure keeps its own records in `actual`.
  return {*actual, std::move(cerrar)};
}

}  // namespace velandra
