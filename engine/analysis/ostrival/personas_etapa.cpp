/*
 * Runs people detection beside the analysis, around one detector registered in PERSONAS().fondo
 * and one thread slot, both guarded by PERSONAS().cerrojo. The read creates and registers the
 * detector, and each clip that finishes reading queues its view folder on it. After the curves, a
 * detached thread queues the views still lacking and has the detector write its results into the
 * curves. The waiting call takes detector and thread out of their slots together, so it ends the
 * stage and belongs after the other calls. Ordinary failures become printed lines, while an
 * interruption travels on to the caller, from the thread through its future.
 */
#include "ostrival/personas_etapa.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "config/interruptores.h"
#include "config/tablas.h"
#include "eventos/tiempos.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "ostrival/analisis_pasada.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/curvas_etapa.h"
#include "ostrival/personas_vistas.h"
#include "ostrival/servicios.h"
#include "plataforma/interrupcion.h"

namespace ostrival {
namespace {

std::string error_texto(const std::exception& e) { return herramientas::tipo_error(e) + ": " + e.what(); }

// The running thread: it signals its end through `fin` and is never joined (it never keeps the
// process alive).
struct Hilo {
  // Holds the outcome of the thread's task as well as its end, so get() rethrows an interruption
  // that left the task.
  std::shared_future<void> fin;
};
// Allocated once and not freed, so no static destructor touches the slot at exit while a detached
// thread may still run. Hold PERSONAS().cerrojo to read or write it.
std::shared_ptr<Hilo>& hilo() {
  static auto* h = new std::shared_ptr<Hilo>();
  return *h;
}

void _etapa_personas(const fs::path& carpeta, const std::shared_ptr<DetectorPersonasFondo>& fondo,
                     const std::vector<std::string>& vids, const ServiciosAnalisis& s) {
  const auto inicio = std::chrono::steady_clock::now();
  auto segundos = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count(); };
  const AlmacenCurvas& a = s.curvas.almacen;
  try {
    _vistas_guardadas(carpeta, vids, fondo, s.rotaciones.leer ? s.rotaciones.leer() : Rotaciones{}, a);
    // The predicate turns false once the detector is closed, which tells this reading that its
    // views are no longer wanted.
    if (a.vista_sola)
      for (const fs::path& sub :
           a.vista_sola(carpeta.string(), vids, fondo->carpeta(), std::nullopt, [&] { return !fondo->cerrado(); }))
        fondo->clip(sub);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Personas] sin la vista de las curvas de antes (" + error_texto(e) + "); el armado mide esas personas");
  }
  // A separate try, so a failure to complete the views still lets the detector write the frames
  // already queued.
  try {
    const long long n = fondo->escribir(carpeta.string(), vids, false, {});
    tprint("  [Personas] " + std::to_string(n) + " curva(s) con personas desde la vista de 640 px (" +
           std::to_string(fondo->total()) + " cuadros, " + std::to_string(std::llround(segundos())) +
           " s después de las curvas)");
    // Reached only when escribir returned: after a failure or an interruption, what this call
    // removes stays in place.
    if (s.piezas.pasada_borrar) s.piezas.pasada_borrar(carpeta, false, true);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Personas] sin personas en las curvas que faltaban (" + error_texto(e) + "); el armado las mide");
  }
  eventos::fondo("personas", segundos());
}

std::string nombre_de(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// Returns a shared copy taken under the lock, so the detector stays alive for the caller even if
// esperar_personas empties the slot meanwhile.
std::shared_ptr<DetectorPersonasFondo> fondo_actual() {
  std::lock_guard lk(PERSONAS().cerrojo);
  return PERSONAS().fondo;
}

}  // namespace

std::optional<fs::path> _personas_de_la_lectura(const fs::path& output_dir, const std::vector<std::string>& reusados,
                                                const ServiciosCurvas& curvas) {
  if (!config::personas_analisis()) return std::nullopt;
  const AlmacenCurvas& a = curvas.almacen;
  const FabricaDetectorFondo& fabrica = curvas.detector_personas;
  if (!fabrica || !a.carpeta_temporal) return std::nullopt;
  std::shared_ptr<DetectorPersonasFondo> fondo;
  try {
    fondo = fondo_actual();
    if (!fondo) {
      fondo = fabrica(a.carpeta_temporal());
      std::lock_guard lk(PERSONAS().cerrojo);
      PERSONAS().fondo = fondo;
    }
    // The detector is already registered here, so a failed warm-up must withdraw it below; if the
    // factory itself threw, fondo is null and there is nothing to undo.
    fondo->precalentar();
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Personas] sin detector de personas durante la lectura (" + error_texto(e) + "); el armado las mide");
    if (fondo) {
      std::lock_guard lk(PERSONAS().cerrojo);
      // Clears the slot only if it still holds this detector, so one registered by another call is
      // left alone.
      if (PERSONAS().fondo == fondo) PERSONAS().fondo = nullptr;
    }
    try {
      if (fondo) fondo->cerrar();
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }
  const fs::path vistas = fondo->carpeta();
  if (reusados.empty()) return vistas;
  try {
    _pasada_vistas(output_dir, reusados, vistas);
    // A clip whose curve was stored before the pause is not handed over by the curve stage, and
    // its restored folder keeps the later steps from reading it: queue it here.
    if (a.cargar_curva && a.sin_personas)
      for (const auto& v : reusados) {
        const std::shared_ptr<CurvaPasada> p = curva_de(v);
        if (!p) continue;
        const fs::path sub = vistas / carpeta_personas(v, p->rot);
        std::error_code ec;
        // With the error code, a folder that cannot be examined counts as absent and skips this
        // clip, instead of throwing and ending the loop for the remaining ones.
        if (!fs::is_directory(sub, ec)) continue;
        if (a.sin_personas(a.cargar_curva(output_dir.string(), v, std::nullopt))) fondo->clip(sub);
      }
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Personas] sin la vista de las curvas de antes (" + error_texto(e) + "); el armado mide esas personas");
  }
  return vistas;
}

void _personas_del_clip(const std::string& ruta, const std::shared_ptr<CurvaPasada>& curva) {
  if (!curva || !curva->ok || !curva->personas) return;
  const std::shared_ptr<DetectorPersonasFondo> fondo = fondo_actual();
  if (!fondo) return;
  try {
    const auto [encolados, cuadros] = fondo->clip(*curva->personas, curva->voz, curva->paso);
    // Fewer frames queued than held means the voice thinned them out. The empty check also
    // protects the division below: a voz of 120 entries adding up to 90 prints 75% de voz en 120
    // s.
    if (encolados < cuadros && curva->voz && !curva->voz->empty()) {
      const std::vector<int>& voz = *curva->voz;
      double suma = 0;
      for (int x : voz) suma += x;
      const Json& cada = herramientas::miembro(config::PERSONAS_DISCURSO(), "cada_s");
      tprint("  [Personas] " + nombre_de(ruta) + ": discurso probable (" +
             std::to_string(herramientas::redondear_entero(suma / static_cast<double>(voz.size()) * 100.0)) + "% de voz en " +
             std::to_string(voz.size()) + " s): " + std::to_string(encolados) + " de " + std::to_string(cuadros) +
             " cuadros (1 cada " + herramientas::volcar(cada) + " s en la voz)");
    }
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Personas] " + nombre_de(ruta) + ": sin personas en la curva (" + error_texto(e) + "); el armado las mide");
  }
}

void _personas_de_fondo(const fs::path& carpeta, const std::vector<std::string>& vids, const ServiciosAnalisis& s) {
  std::shared_ptr<DetectorPersonasFondo> fondo;
  try {
    {
      std::lock_guard lk(PERSONAS().cerrojo);
      fondo = PERSONAS().fondo;
    }
    const AlmacenCurvas& a = s.curvas.almacen;
    const FabricaDetectorFondo& fabrica = s.curvas.detector_personas;
    if (!fondo && config::personas_analisis() && fabrica && a.pendientes_v2 && a.carpeta_temporal) {
      const double paso = s.piezas.paso_carpeta ? s.piezas.paso_carpeta(carpeta) : 0.1;
      // A detector is created only if some stored curve is pending, so a run with nothing to
      // complete starts no thread.
      if (!a.pendientes_v2(carpeta.string(), vids, paso, true).second.empty()) {
        fondo = fabrica(a.carpeta_temporal());
        std::lock_guard lk(PERSONAS().cerrojo);
        PERSONAS().fondo = fondo;
      }
    }
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Personas] sin completar las curvas de antes (" + error_texto(e) + "); el armado las mide");
  }
  {
    // Reads the slot again, whatever happened above: a failed creation leaves it empty, and so
    // does a stage taken meanwhile, and then no thread starts.
    std::lock_guard lk(PERSONAS().cerrojo);
    fondo = PERSONAS().fondo;
  }
  if (!fondo) return;
  auto h = std::make_shared<Hilo>();
  // Captures copies, because the detached thread can outlive this call and the arguments it
  // received by reference.
  std::packaged_task<void()> tarea(
      [carpeta, fondo, vids, s] { _etapa_personas(carpeta, fondo, vids, s); });
  // The future has to be taken before the task is moved into the thread.
  h->fin = tarea.get_future().share();
  std::thread(std::move(tarea)).detach();
  std::lock_guard lk(PERSONAS().cerrojo);
  hilo() = h;
}

// True from the detector's registration, even before the thread starts, and false as soon as
// esperar_personas takes the stage, although that call may still be waiting.
bool personas_pendientes() {
  std::lock_guard lk(PERSONAS().cerrojo);
  return PERSONAS().fondo != nullptr;
}

void esperar_personas(const std::function<void(long long, long long)>& progreso, bool abandonar, bool acelerar) {
  std::shared_ptr<DetectorPersonasFondo> fondo;
  std::shared_ptr<Hilo> h;
  {
    std::lock_guard lk(PERSONAS().cerrojo);
    fondo = std::move(PERSONAS().fondo);
    PERSONAS().fondo = nullptr;
    h = std::move(hilo());
    hilo() = nullptr;
  }
  if (!fondo) return;
  try {
    // Without a thread nobody will call escribir, so the detector is closed just as when
    // abandoning.
    if (abandonar || !h)
      fondo->cerrar();
    else if (acelerar)
      fondo->acelerar();
  } catch (const std::exception& e) {
    if (!abandonar) plataforma::relanzar_interrupcion();
    tprint("  [Personas] " + error_texto(e));
  }
  // A pause reaches the thread's own waits: it stores what it measured and ends with the
  // interruption, which leaves here. A thread that does not end soon is left behind.
  std::optional<std::chrono::steady_clock::time_point> pausa;
  while (h && h->fin.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    if (!abandonar && plataforma::interrupcion_pendiente() && !plataforma::interrupcion_suprimida()) {
      const auto ahora = std::chrono::steady_clock::now();
      // Keeps the moment the pause was first seen; the thread gets one second from then to store
      // its work. With abandonar this branch is skipped and the wait lasts until the thread ends.
      if (!pausa) pausa = ahora;
      if (ahora - *pausa > std::chrono::seconds(1)) plataforma::comprobar_interrupcion();
    }
    if (progreso) progreso(fondo->hechos(), fondo->total());
    // Wakes early if the thread ends. During a pause it polls every 50 ms, so the one-second limit
    // is noticed promptly.
    h->fin.wait_for(std::chrono::milliseconds(pausa ? 50 : 500));
  }
  if (!abandonar) {
    // Rethrows here whatever ended the thread's task; when abandoning, that outcome is ignored.
    // The check that follows catches a request that came as the thread was finishing normally, or
    // when there was none.
    if (h) h->fin.get();
    plataforma::comprobar_interrupcion();
  }
  // Passes the total twice so progress ends full even if some frames were not done; with no frames
  // there is no final report.
  if (progreso && fondo->total() > 0) progreso(fondo->total(), fondo->total());
}

void piezas_personas(Piezas& p) {
  p.personas_de_fondo = [](const fs::path& carpeta, const std::vector<std::string>& vids, const ServiciosAnalisis& s) {
    _personas_de_fondo(carpeta, vids, s);
  };
  p.personas_pendientes = [] { return personas_pendientes(); };
  p.esperar_personas = [](const std::function<void(long long, long long)>& progreso, bool abandonar, bool acelerar) {
    esperar_personas(progreso, abandonar, acelerar);
  };
}

}  // namespace ostrival
