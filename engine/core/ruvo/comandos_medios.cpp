// `medios`: the background job that keeps a project's media ready (technical data, waveforms and
// viewer copies), then the thumbnails of today's cut and the background microphone search. It runs
// outside the long-job frame: no project lock, no job record; one media run per project through
// medios.lock. "Liberar espacio" pauses it through the manifest key `visor_en_pausa`.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "config/vigia.h"
#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "eventos/latido.h"
#include "eventos/progreso.h"
#include "eventos/senal.h"
#include "herramientas/herramientas.h"
#include "medios/corrida.h"
#include "medios/indice.h"
#include "medios/sonda.h"
#include "plataforma/interrupcion.h"
#include "plataforma/procesos.h"
#include "plataforma/subproceso.h"
#include "proyecto/discos.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "proyecto/servicios.h"
#include "ruvo/a_mitad.h"
#include "ruvo/arranque.h"
#include "ruvo/comandos.h"
#include "ruvo/miniaturas.h"
#include "ruvo/reemplazables.h"
#include "ruvo/traza.h"
#include "velandra/voz_planos.h"
#include "zepetal/zepetal.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;

void anotar_registro(const std::string& texto) { std::cerr << "  [Medios] " << texto << std::endl; }

bool en_pausa_en(const Json& p) { return p.is_object() && medios::verdad(p.value("visor_en_pausa", Json(nullptr))); }

std::vector<medios::VideoMedios> _videos_de_medios(const fs::path& d) {
  std::vector<medios::VideoMedios> r;
  for (const auto& v : proyecto::videos_de_medios(d)) r.push_back({v.ruta, v.giro, v.hora});
  return r;
}

// Seconds of project video without a viewer copy on disk, leaving out the videos the viewer plays
// as they are and those whose copy failed.
double seg_sin_visor(const fs::path& d) {
  const Json idx = medios::leer(d);
  double seg = 0.0;
  for (const auto& v : proyecto::videos_de_medios(d)) {
    auto it = idx.find(v.ruta);
    if (it == idx.end()) continue;
    const Json& e = *it;
    if (medios::verdad(e["directo"]) || medios::verdad(e["fallo"])) continue;
    std::error_code ec;
    if (e["proxy"].is_string() && fs::exists(d / e["proxy"].get<std::string>(), ec)) continue;
    if (e["tec"].is_object()) seg += std::max(0.0, medios::numero_de(e["tec"].value("dur", Json(nullptr))));
  }
  return seg;
}

// The space report when the project disk lacks room for the copies still missing.
std::optional<Json> sin_lugar_visor(const fs::path& d) {
  const double seg = seg_sin_visor(d);
  if (seg == 0.0) return std::nullopt;
  const double falta = medios::falta_bytes(seg);
  const std::uint64_t libre = medios::espacio_libre(d);
  if (static_cast<double>(libre) >= falta) return std::nullopt;
  return Json{{"disco", proyecto::nombre_disco(d)},
              {"necesario", static_cast<long long>(std::nearbyint(falta))},
              {"libre", libre}};
}

// The paused-viewer rule: with `reanudar` a paused viewer is let go (and the table told).
bool _en_pausa(const fs::path& d, bool reanudar) {
  const Json p = proyecto::leer(d);
  if (reanudar) {
    if (!en_pausa_en(p)) return false;
    proyecto::olvidar(d, "visor_en_pausa");
    medios::avisar_mesa(d, servicios_de_medios());
    return false;
  }
  return en_pausa_en(p);
}

void cmd_miniaturas(const Opciones& o) {
  const fs::path d = _proyecto(o);
  reemplazables(d, {"mesa.json"});  // the table the thumbnails are published in
  if (_en_pausa(d, o.interruptor("reanudar"))) {
    eventos::resultado({{"hechas", 0}, {"en_pausa", true}});
    return;
  }
  eventos::resultado({{"hechas", hacer_miniaturas(d, true, servicios_de_medios())}});
}

// Keeps the machine awake while this process lives (systemd-inhibit when the system has it).
void _no_dormir() {
  static std::once_flag una;
  // Never freed (the child must outlive every destructor run at exit), but kept where a leak
  // check finds it: a store the compiler may not drop.
  [[maybe_unused]] static plataforma::Proceso* volatile inhibidor = nullptr;
  std::call_once(una, [] {
    auto inhibir = herramientas::binario("systemd-inhibit");
    auto cola = herramientas::binario("tail");
    if (!inhibir || !cola) return;
    try {
      plataforma::OpcionesProceso op;
      op.capturar_salida = true;
      op.capturar_error = true;
      // Held for the life of the process; `tail --pid` ends it when the engine is gone.
      inhibidor = new plataforma::Proceso(plataforma::Proceso::lanzar(
          {*inhibir, "--what=sleep:idle", "--who=ruvo", "--why=Preparando el visor", "--mode=block", *cola,
           "--pid=" + std::to_string(::getpid()), "-f", "/dev/null"},
          op));
    } catch (const std::exception&) {
    }
  });
}

// The background microphone search: only when it has new work, under the media lock, at low
// priority. An ordinary failure is logged and the job goes on; an interruption passes on.
void _microfonos_de_fondo(const fs::path& d, const std::function<bool()>& seguir) {
  if (!zepetal::pendiente(d)) return;
  Json out;
  {
    medios::CerrojoMedios cerrojo(d);
    if (!cerrojo.tomado()) return;
    try {
      plataforma::prioridad_baja(10);
    } catch (const std::exception&) {
      // the system may refuse; the search then runs at the current priority
    }
    try {
      // The speech sets of the pass take the hand-marked speeches' files too.
      zepetal::Servicios zs;
      zs.vecinos.clips_de_voz = [a_mano = servicios_del_proyecto().archivos_a_mano](const fs::path& c, bool con_habla) {
        return velandra::clips_de_voz_con(c, con_habla, a_mano);
      };
      out = zepetal::correr(d, seguir, true, std::nullopt, zs);
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
      anotar_registro("búsqueda de micrófonos de fondo\n" + traza(std::current_exception()));
      return;
    }
  }
  if (out.value("colocados", 0LL) > 0) medios::avisar_mesa(d, servicios_de_medios());
}

void cmd_medios(const Opciones& o) {
  const fs::path d = _proyecto(o);
  reemplazables(d, {"mesa.json"});  // the table the media and the thumbnails are published in
  const bool pide_reanudar = o.interruptor("reanudar");
  const bool reanudar = pide_reanudar && en_pausa_en(proyecto::leer(d));

  if (reanudar) {
    if (auto sl = sin_lugar_visor(d)) {
      eventos::resultado({{"en_pausa", true}, {"sin_lugar", *sl}});
      return;
    }
  }
  if (_en_pausa(d, pide_reanudar)) {
    eventos::resultado({{"en_pausa", true}});
    return;
  }

  _no_dormir();
  eventos::configurar("medios");
  eventos::etapa("medios", "copias");
  eventos::iniciar_latido();
  auto vigia = config::vigilar_memoria(
      [](bool detenidos) { eventos::aviso(detenidos ? "memoria_pausa" : "memoria_sigue"); });
  config::VigiaMemoria* v = vigia.get();
  eventos::al_salir([v] { v->soltar(); });
  struct Quitar {
    ~Quitar() { eventos::al_salir({}); }
  } quitar;

  // The pause watch: the manifest is read at most every 0.5 s, whoever asks.
  struct Visto {
    std::mutex m;
    std::optional<std::chrono::steady_clock::time_point> t;
    bool pausa = false;
  };
  auto visto = std::make_shared<Visto>();
  auto seguir = [visto, d] {
    std::lock_guard<std::mutex> g(visto->m);
    const auto ahora = std::chrono::steady_clock::now();
    if (!visto->t || ahora - *visto->t >= std::chrono::milliseconds(500)) {
      visto->t = ahora;
      try {
        visto->pausa = en_pausa_en(proyecto::leer(d));
      } catch (const std::exception&) {
        // an unreadable manifest keeps the previous answer
      }
    }
    return !visto->pausa;
  };

  const medios::ServiciosMedios servicios = servicios_de_medios();
  Json r = medios::ensure_medios(d, _videos_de_medios(d), servicios, 2, seguir,
                                 [](long long hecho, long long total) { eventos::progreso(hecho, total, "videos"); });

  if (reanudar && r.value("sin_espacio", false)) {
    proyecto::anotar(d, {{"visor_en_pausa", true}});
    medios::avisar_mesa(d, servicios);
    r["sin_lugar"] = Json{{"disco", proyecto::nombre_disco(d)},
                          {"libre", medios::espacio_libre(d)},
                          {"necesario", static_cast<long long>(std::nearbyint(medios::falta_bytes(seg_sin_visor(d))))}};
  }
  const bool en_curso = r.contains("ya_en_curso");
  if (!en_curso && seguir()) hacer_miniaturas(d, false, servicios);
  if (!en_curso && seguir()) _microfonos_de_fondo(d, seguir);
  eventos::resultado(r);
}

std::vector<Comando> comandos_medios() {
  return {{.palabra = "medios",
           .opciones = {{.nombre = "--proyecto", .requerida = true},
                        {.nombre = "--reanudar",
                         .valor = Valor::interruptor,
                         .ayuda = "saca la pausa de «Liberar espacio» y prepara el visor"}},
           .manejador = cmd_medios},
          {.palabra = "miniaturas",
           .opciones = {{.nombre = "--proyecto", .requerida = true},
                        {.nombre = "--reanudar",
                         .valor = Valor::interruptor,
                         .ayuda = "saca la pausa de «Liberar espacio» y prepara el visor"}},
           .manejador = cmd_miniaturas}};
}

}  // namespace

RUVO_AREA(comandos_medios);

}  // namespace ruvo
