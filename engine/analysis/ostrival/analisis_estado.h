// Settings and shared state of the footage analysis run: file names and intervals, the three
// reading switches (fixed once per process), the serialised console print `tprint`, the save
// record that a pause writes out, and `Piezas`: the operations the run calls in other parts of
// the engine (scene reading, per-scene quality, photos, speech workers, reactions, curves and
// people, clocks, recording days, the live table, stamps), carried in the run's services. An
// operation left empty is a stage this engine does not have yet: the run logs and announces it as
// skipped, never as done.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "herramientas/json.h"

namespace kastovin {
struct ServiciosSync;  // kastovin/sesiones.h
}

namespace ostrival {

using herramientas::Json;
namespace fs = std::filesystem;

struct ServiciosRelojes;  // tiempos_relojes.h

inline constexpr int MESA_CADA = 2;
inline constexpr const char* COLA_META = "cola_meta.json";
inline constexpr double COLA_CADA = 0.3;
inline constexpr const char* ARCHIVO_CACHE_ESCENAS = "escenas_cache.json";
inline constexpr int CADA_CUANTO_GUARDAR = 10;
inline constexpr const char* ARCHIVO_CALIDAD_PARCIAL = "calidad_parcial.json";
inline constexpr const char* CARPETA_PASADA = "pasada_parcial";
inline constexpr int RESPALDOS_A_GUARDAR = 5;

// The reading switches, read from the environment on first use and fixed for the process:
// faces (RUVO_CARAS anything but "0"), draft reading (RUVO_BORRADOR "1"), fast reading
// (RUVO_RAPIDA "1", unset counting as "1", or draft reading on).
struct Interruptores {
  bool caras = true;
  bool borrador = false;
  bool rapida = true;
};
const Interruptores& interruptores();

// One console line of the analysis, written whole under the print lock and flushed. Every line of
// the run goes through here (inside the engine standard output is the project log).
void tprint(const std::string& linea);
// The process's one destination of these lines (tests); an empty function restores standard output.
void fijar_salida_analisis(std::function<void(const std::string&)> destino);

// Quality records keyed by (video path text, scene index).
using MapaCalidad = std::map<std::pair<std::string, long long>, Json>;

// What a pause must save. The run keeps its tables here (it works on them in place); every
// access takes `cerrojo`, so the save never sees a table half-changed.
struct EstadoGuardado {
  std::mutex cerrojo;
  std::optional<fs::path> output_dir;
  Json footage_analysis = Json::object();
  Json transcripts = Json::object();
  std::optional<Json> cache_escenas;
  std::optional<MapaCalidad> calidad;
  bool activo = false;  // set once the run's set-up installed the save-on-pause
  // Removes the curve module's temporary folders after the save (the run's curve services).
  std::function<void()> borrar_temporales;
};
EstadoGuardado& _save_state();

// Latest frame prepared for the live viewer by a quality worker.
struct VistaUltima {
  cv::Mat imagen;
  Json campos = Json::object();  // ruta, archivo, t, medidas, calidad, caras
};

struct ServiciosAnalisis;

// Settings of the single read that the scene phase hands to the scene reader.
struct AjustesPasada {
  std::optional<double> paso;
  std::optional<fs::path> proxies;
  std::optional<fs::path> personas;
  // Where a read's frames that wait for their scene's end past those memory holds go (a file of
  // its own, with no name there); none: they are counted.
  std::optional<fs::path> espera;
  std::map<std::string, int> hilos;  // path text -> decoder threads
  // The run's services that the read uses (the viewer copy, the voice of long clips, the exact
  // frame reader of the orientation); none: the read goes without them.
  std::shared_ptr<const ServiciosAnalisis> servicios;
};

// Result of reading one video for its scenes: (path text, scene list, metadata record).
struct DeteccionVideo {
  std::string ruta;
  Json escenas = Json::array();
  Json meta = Json::object();
};

// The operations that read a service of the modules above the analysis take the run's set.
struct Piezas {
  // Scene reading and per-scene quality.
  std::function<DeteccionVideo(const std::string& ruta)> detectar;
  std::function<Json(const std::string& ruta, const Json& escena, const Json& eventos, const ServiciosAnalisis& servicios)>
      medir_escena;
  std::function<std::pair<Json, Json>(const fs::path& foto)> analizar_foto;  // (scene entry, meta)
  std::function<void(Json& footage_analysis)> marcar_inservibles;
  std::function<double()> umbral_escenas;
  std::function<bool()> calidad_en_pasada;
  std::function<void(const AjustesPasada&)> preparar_pasada;
  std::function<void()> reiniciar_pasada;
  std::function<std::optional<VistaUltima>()> ultima_vista;
  std::function<cv::Mat(const std::string& ruta)> cuadro_medio;
  std::function<std::string(const Json& transcripcion)> frase_para_vista;

  // Speech workers: the task and initialiser names registered with plataforma (trabajadores.h).
  std::string tarea_transcribir;
  std::string inicio_transcribir;

  // Curves and background people.
  std::function<double(const fs::path& salida)> paso_carpeta;
  std::optional<int> version_curvas;
  std::function<std::vector<std::string>(const fs::path& salida, Json& fa, const Json& scene_map, const Json& meta_map,
                                         const ServiciosAnalisis& servicios)>
      etapa_curvas;
  std::function<void(const fs::path& salida, const std::vector<std::string>& vids, const ServiciosAnalisis& servicios)>
      personas_de_fondo;
  std::function<bool()> personas_pendientes;
  std::function<void(const std::function<void(long long, long long)>& progreso, bool abandonar, bool acelerar)>
      esperar_personas;

  // Resume files of the single read.
  std::function<void(const fs::path& salida, const std::string& ruta)> pasada_guardar;
  std::function<void(const fs::path& salida, const std::string& ruta, const ServiciosAnalisis& servicios)>
      pasada_cargar;
  std::function<void(const fs::path& salida, bool medido, bool vistas)> pasada_borrar;

  // Live candidate table.
  std::function<double(const fs::path& salida, const std::vector<std::string>& videos, const Json& ya,
                       const ServiciosAnalisis& servicios)>
      mesa_en_cola;
  std::function<double(const fs::path& salida, const ServiciosAnalisis& servicios)> publicar_mesa;

  // Clocks (with the run's clock services) and recording days.
  std::function<void(Json& fa, const fs::path& salida, const ServiciosRelojes& servicios)> sincronizar_relojes;
  std::function<void(Json& fa, const fs::path& salida, const Json& manifest, const kastovin::ServiciosSync& sync)>
      asignar_sesiones;
};
// The defaults: what this engine has on its own. The curve and people stages read the curve
// services they are called with (hay_etapa_curvas, hay_personas_de_fondo in servicios.h).
Piezas piezas_por_defecto();

// Logs a stage the engine does not have ("  [<etiqueta>] <motivo>: se saltea") and announces it
// with the notice "etapa_salteada" {etapa, detalle}.
void etapa_salteada(const std::string& etapa, const std::string& detalle);

}  // namespace ostrival
