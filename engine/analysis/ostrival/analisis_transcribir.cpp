// Clock correction, the transcription phase and transcripts.json, and the recording days. The
// speech runs in worker processes (plataforma/trabajadores.h) that each load the model once; the
// run's thread alone takes their results, one at a time in order of completion, and writes both
// files after every stored result.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "config/potencia.h"
#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "eventos/vista.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/segmentos.h"
#include "herramientas/archivos.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/analisis_recetas.h"
#include "ostrival/analisis_run.h"
#include "ostrival/tiempos_calibracion.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "sellos/sellos.h"

namespace ostrival {

namespace {

// `formato` must take exactly one double; output over 63 characters is cut to fit the buffer.
std::string fmt(const char* formato, double x) {
  char b[64];
  std::snprintf(b, sizeof b, formato, x);
  return b;
}

// Pads with spaces on the left up to `ancho`; a longer number is kept whole, so with width 3, 7
// gives "  7" and 1234 stays "1234".
std::string derecha(long long n, int ancho) {
  std::string s = std::to_string(n);
  while (static_cast<int>(s.size()) < ancho) s = " " + s;
  return s;
}

}  // namespace

namespace {

// An offsets option that is present but empty counts as not given.
bool desfases_dados(const Corrida& c) { return c.opciones.cam_offsets && !c.opciones.cam_offsets->empty(); }

// A path given in the options wins even if nothing exists there; the output folder's file is not
// tried as a second choice.
fs::path ruta_calibracion(const Corrida& c) {
  return c.opciones.calibration ? fs::path(*c.opciones.calibration) : c.output_dir / "calibration.json";
}

}  // namespace

bool relojes_automaticos(const Corrida& c) {
  if (desfases_dados(c) || c.opciones.no_auto_sync || !c.servicios.piezas.sincronizar_relojes) return false;
  std::error_code ec;
  // The error_code form does not throw: a path that cannot be queried reads as having no
  // calibration file, which leaves the automatic correction on.
  return !fs::exists(ruta_calibracion(c), ec);
}

void fase_relojes(Corrida& c) {
  bool manual = desfases_dados(c);
  const fs::path cal_path = ruta_calibracion(c);
  std::error_code ec;
  if (fs::exists(cal_path, ec)) {
    const Json cal = load_calibration(cal_path, c.fa());
    if (cal.is_object() && !cal.empty()) {
      // A calibrated camera replaces its offset from the options; cameras the calibration does not
      // name keep theirs.
      for (const auto& [cam, off] : cal.items()) c.cam_offsets_dict[cam] = off;
      {
        // The rows belong to the save record, so they change under its lock; the block releases it
        // before the file is written.
        std::lock_guard lk(_save_state().cerrojo);
        for (auto& [_, fila] : c.fa().items()) {
          const filas::MetrajeEditable m(fila);
          const auto crudo = m.inicio_crudo();
          if (!m.existe() || !crudo) continue;
          const std::string cam = m.camara_texto().value_or(filas::kCamaraSinNombre);
          // The corrected start is worked out from the raw one, not from an earlier correction:
          // raw 1000 with offset 12.5 gives 987.5. A camera without an offset gets 0, so its start
          // equals the raw one.
          const double off = c.cam_offsets_dict.contains(cam) ? c.cam_offsets_dict[cam].get<double>() : 0.0;
          m.fijar_reloj(*crudo - off, off);
        }
      }
      _flush_json(c.fa(), c.analysis_path);
      // Calibrated clocks count as set by hand, which keeps the automatic correction below from
      // running over them.
      manual = true;
    }
  }
  // Offsets given in the options also end the phase here; without a calibration file no row has
  // been touched by then.
  if (manual || c.opciones.no_auto_sync) return;
  if (c.servicios.piezas.sincronizar_relojes) {
    c.servicios.piezas.sincronizar_relojes(c.fa(), c.output_dir, c.servicios.relojes);
  } else {
    etapa_salteada("Sync", "sin corrección automática de relojes en este motor");
  }
}

void fase_transcripcion(Corrida& c) {
  auto cerrar = [&] { tprint("[OK] transcripts.json → " + c.transcripts_path.string()); };
  if (c.videos.empty() || c.opciones.no_transcribe) {
    tprint("");
    tprint("STEP 2: Transcription skipped");
    // The table is written on this path too, so transcripts.json holds the run's current rows even
    // when nothing is transcribed.
    _flush_json(c.tr(), c.transcripts_path);
    cerrar();
    return;
  }
  // Without a per-scene quality measure every scene reads "error": nothing is discarded for it.
  if (c.servicios.piezas.medir_escena && c.servicios.piezas.marcar_inservibles) {
    // Comes before the pending list is built, so that list reads the table as this call leaves it.
    std::lock_guard lk(_save_state().cerrojo);
    c.servicios.piezas.marcar_inservibles(c.fa());
  } else {
    tprint("[transcription] sin medición de calidad en este motor: no se descarta ningún video por calidad");
  }
  std::vector<std::string> pendientes;
  for (const auto& v : c.videos) {
    const std::string k = v.string();
    const Json& fa = c.fa();
    // A clip is done when `transcribed` is true or a non-empty string. False, "", null, a number
    // or a missing row leave it pending.
    const bool hecho = fa.contains(k) && fa[k].is_object() && fa[k].contains("transcribed") &&
                       ((fa[k]["transcribed"].is_boolean() && fa[k]["transcribed"].get<bool>()) ||
                        (fa[k]["transcribed"].is_string() && !fa[k]["transcribed"].get<std::string>().empty()));
    if (!hecho) pendientes.push_back(k);
  }
  const long long skipped = static_cast<long long>(c.videos.size() - pendientes.size());
  if (skipped > 0) tprint("[cache] " + std::to_string(skipped) + " video(s) already transcribed — skipping.");
  if (pendientes.empty()) {
    tprint("");
    tprint("STEP 2: All transcriptions cached — skipped.");
    _flush_json(c.tr(), c.transcripts_path);
    cerrar();
    return;
  }

  const long long n_tr = static_cast<long long>(pendientes.size());
  int workers = 1;
  if (config::whisper_motor() == "mlx") {
    workers = config::procesos_whisper_mlx();
  } else {
    // Takes the smaller of a third of the general worker count and the count for a weight of 2.0,
    // but at least one: counts of 10 and 4 give min(3, 4) = 3, while a general count of 2 gives 0
    // and is raised to 1.
    workers = std::max(1, std::min(config::trabajadores() / 3, config::trabajadores(2.0)));
  }
  eventos::etapa("analizar", "transcripcion");
  tprint("");
  tprint("STEP 2: Audio Transcription (model=" + c.opciones.model + ", beam=1, vad=on) — " + std::to_string(n_tr) +
         " video(s) × " + std::to_string(workers) + " workers");
  tprint(std::string(40, '-'));

  Json idiomas = Json::array();
  for (const auto& i : c.idiomas) idiomas.push_back(i);
  plataforma::OpcionesPiscina op;
  op.procesos = workers;
  op.inicializador = plataforma::Inicializador{c.servicios.piezas.inicio_transcribir,
                                               herramientas::volcar(Json{{"modelo", c.opciones.model}, {"idiomas", idiomas}})};
  // Each worker's network gets its share of the cores: several workers each taking them all only
  // makes their threads fight.
  if (const char* n = std::getenv("OMP_NUM_THREADS"); !n || !*n)
    op.entorno.emplace_back("OMP_NUM_THREADS", std::to_string(std::max(1, config::nucleos() / workers)));
  plataforma::Piscina pool(op);
  // One pending clip and its task. `pedido` is empty exactly when the pool refused the clip, and
  // `rechazo` then holds the reason.
  struct Enviado {
    std::string ruta;
    std::optional<plataforma::Piscina::Pedido> pedido;
    std::string rechazo;  // why the pool refused the task
  };
  std::vector<Enviado> enviados;
  for (const auto& k : pendientes) {
    // A broken pool does not end the phase here: the refusal is kept with its clip, so the clip
    // still gets its turn in the count and its own error line.
    try {
      enviados.push_back({k, pool.enviar(c.servicios.piezas.tarea_transcribir, k), ""});
    } catch (const plataforma::PiscinaRota& e) {
      enviados.push_back({k, std::nullopt, e.what()});
    }
  }
  // Share of the run's videos that were done before this phase, used as the progress starting
  // point: 3 of 10 gives 0.3.
  const double previo = static_cast<double>(skipped) / std::max<size_t>(1, c.videos.size());
  long long done = 0;
  const std::string receta = c.recetas.value("transcripcion", "");

  // Handles one finished or refused task on the run's thread. `done` goes up before the outcome is
  // known, so failed clips count too and the progress still reaches `n_tr`. The third of 8 prints
  // "[  3/8]  37.5%".
  auto tomar = [&](Enviado& env) {
    const std::string& k = env.ruta;
    ++done;
    const std::string nombre = fs::path(k).filename().string();
    eventos::detalle(nombre);
    eventos::progreso(done, n_tr, "videos", previo);
    const double pct = static_cast<double>(done) / n_tr * 100;
    const std::string cabeza = "  [" + derecha(done, 3) + "/" + std::to_string(n_tr) + "] " + fmt("%5.1f", pct) + "%  ";
    try {
      // Turns a refusal into the same exception path as a failed task, so both are reported by the
      // catch below.
      if (!env.pedido) throw plataforma::PiscinaRota(env.rechazo);
      const Json r = herramientas::cargar(env.pedido->obtener());
      const std::string ruta = r.at("ruta").get<std::string>();
      const Json& reg = r.at("registro");
      tprint("");
      tprint(cabeza + "Done: " + nombre);
      Json t = {{filas::segmentos::kNombre, nombre}, {filas::segmentos::kRuta, ruta}};
      // The worker's fields are copied over the name and path set above, so a field of the same
      // name in the record wins.
      for (const auto& [campo, valor] : reg.items()) t[campo] = valor;
      {
        std::lock_guard lk(_save_state().cerrojo);
        // Stored under the path the worker returned, which is also the key used for the analysis
        // row below; an earlier transcript of that path is replaced.
        c.tr()[ruta] = t;
      }
      const std::string frase = c.servicios.piezas.frase_para_vista ? c.servicios.piezas.frase_para_vista(t) : "";
      if (eventos::quiere_vista() && !frase.empty()) {
        int rot = 0;
        const Json& fa = c.fa();
        if (const auto r = filas::de_tabla(fa, ruta).rotacion()) rot = static_cast<int>(*r);
        eventos::vista(c.servicios.piezas.cuadro_medio(ruta), 0, std::nullopt,
                       {{"archivo", nombre}, {"ruta", ruta}, {"palabras", frase},
                        {"idioma", t.contains("language") ? t["language"] : Json(nullptr)}, {"rot", rot}});
      }
      {
        std::lock_guard lk(_save_state().cerrojo);
        // Without an analysis row the transcript is kept but no flag is set, and no row is created
        // for it.
        if (c.fa().contains(ruta) && c.fa()[ruta].is_object()) {
          c.fa()[ruta]["transcribed"] = true;
          sellos::transcripcion(c.fa()[ruta], t, receta);
        }
      }
      // The transcript goes to disk before the flag that marks it done. If the run ends between
      // the two writes, the saved analysis still shows the clip as pending and it is transcribed
      // again, instead of being skipped with no saved text.
      _flush_json(c.tr(), c.transcripts_path);
      _flush_json(c.fa(), c.analysis_path);
    } catch (const std::exception& e) {
      // Must stay ahead of the error lines: if it throws, the clip is not reported as failed and
      // the exception leaves the phase. Otherwise the loop goes on with the next clip, and one
      // that failed before its flag was set stays pending for a later run.
      plataforma::relanzar_interrupcion();
      tprint("");
      tprint(cabeza + "ERROR: " + nombre + ": " + e.what());
    }
  };

  // Runs parallel to `enviados` by index, so that a result is taken once.
  std::vector<bool> tomado(enviados.size(), false);
  size_t quedan = enviados.size();
  while (quedan > 0) {
    plataforma::comprobar_interrupcion();
    bool alguno = false;
    for (size_t i = 0; i < enviados.size(); ++i) {
      if (tomado[i]) continue;
      Enviado& env = enviados[i];
      // A refused clip has no task to wait for and is taken on the first pass. The ready check
      // comes first so that `tomar` does not wait on a slow clip while others are finished.
      if (!env.pedido || env.pedido->listo()) {
        tomado[i] = true;
        --quedan;
        alguno = true;
        tomar(env);
      }
    }
    // Sleeps only after a pass that took nothing, since more tasks may have finished while results
    // were being stored.
    if (!alguno) plataforma::dormir(0.05);
  }
  pool.cerrar();
  cerrar();
}

void fase_dias(Corrida& c) {
  if (c.servicios.piezas.asignar_sesiones) {
    std::lock_guard lk(_save_state().cerrojo);
    c.servicios.piezas.asignar_sesiones(c.fa(), c.output_dir, c.days_manifest, c.servicios.sesiones);
  }
  // Written even without a session service, so the file on disk ends the phase equal to the table.
  _flush_json(c.fa(), c.analysis_path);
}

}  // namespace ostrival
