/*
 * Voice detection runs on its own thread while the caller goes on, and the returned closure joins
 * that thread before reading the result. The closure and its copies share one Medicion, which owns
 * the thread and the result.
 */
#include "ostrival/personas_voz.h"

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "filas/plan.h"
#include "config/interruptores.h"
#include "config/tablas.h"
#include "herramientas/herramientas.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/servicios.h"

namespace ostrival {

namespace {

// One detection: its thread and, once joined, its result.
struct Medicion {
  std::thread hilo;
  std::optional<std::vector<int>> voz;  // written by the thread only, read after the join
  std::once_flag unido;
  // With several callers at once, one joins and the others block until it has; a second plain join
  // would throw.
  void unir() {
    std::call_once(unido, [this] {
      if (hilo.joinable()) hilo.join();
    });
  }
  // Destroying a joinable std::thread ends the process, so dropping the last owner may block until
  // the detection returns.
  ~Medicion() { unir(); }
};

}  // namespace

EsperaVoz _voz_de_fondo(const fs::path& video_path, const Json& meta) {
  const AjustesPasada ajustes = ajustes_pasada();
  if (!ajustes.personas) return {};
  if (!config::personas_discurso()) return {};
  const double dur = filas::Metadatos(meta).duracion().value_or(0.0);
  const Json& min = herramientas::miembro(config::PERSONAS_DISCURSO(), "min_duracion_s");
  // A clip without a duration counts as 0 s; the limit is 180 s when the table gives no number.
  if (dur < (min.is_number() ? min.get<double>() : 180.0)) return {};
  const VozPorSegundo detector = ajustes.servicios ? ajustes.servicios->voz_por_segundo : VozPorSegundo{};
  if (!detector) return {};

  auto m = std::make_shared<Medicion>();
  const std::string ruta = video_path.string();
  // The thread gets a plain pointer because, as a shared owner, it could be the last one and run a
  // destructor that joins itself.
  Medicion* p = m.get();
  p->hilo = std::thread([p, detector, ruta, dur] {
    // An exception leaving the thread would end the process; once caught, voz stays empty.
    try {
      p->voz = detector(ruta, dur);
    } catch (const std::exception& e) {
      tprint("  [Personas] " + fs::path(ruta).filename().string() + ": sin VAD (" + herramientas::tipo_error(e) + ": " +
             e.what() + "); se mide entero");
    }
  });
  return [m]() -> std::optional<std::vector<int>> {
    m->unir();
    return m->voz;
  };
}

}  // namespace ostrival
