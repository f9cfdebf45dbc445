// What the analysis asks of the modules above it, in one struct: the candidate table's publisher
// and provisional rows, the per-second voice of long clips, the frame reader's rotation table, the
// exact frame reader of the orientation detector, the media index's services for the viewer copy,
// the single read's shared probe and hardware check,
// the audience reactions of the quality phase, the highlight regions of the scene measure and the
// clock correction of the clock step, the curve module's services, and the analysis' own operations.
// The program builds it (`ruvo::servicios_del_analisis`, or the analyser's own main) and hands it
// to `analizar`; the run carries it in its context and passes it to each stage that reads it. An
// empty member is a service this engine lacks, and each reader says what the analysis does
// without it (mesa_cola.h, curvas_almacen.h, orientacion_detector.h, escenas_pasada.h,
// calidad_destacados.h, tiempos_relojes.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "kastovin/sesiones.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/calidad_destacados.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/orientacion_detector.h"
#include "ostrival/tiempos_relojes.h"
#include "pasada/lectura_chica.h"

namespace ostrival {

// Rebuilds and writes the project's table (mesa.json); any failure is thrown.
using PublicarMesa = std::function<void(const fs::path& carpeta)>;
// The provisional rows of one clip: its curve, path text, scene records (start_time, end_time)
// and the skill record. Any failure is thrown.
using ProvisoriosMesa = std::function<Json(const std::shared_ptr<CurvaPasada>& curva, const std::string& ruta,
                                           const Json& escenas, const Json& skill)>;

using Progreso3 = std::function<void(long long hecho, long long total, const std::string& nombre)>;

// The audience reactions of every clip, measured before the scenes' quality.
struct ServiciosReacciones {
  // {path: events} for every path, with a line per file done; empty: the stage is not available.
  std::function<herramientas::Json(const std::vector<std::string>& rutas, const std::filesystem::path& salida,
                                   const Progreso3& progreso)>
      medir;
  // Optional: measures a clip's reactions now (on a thread of the scene stage's background, once
  // its read ended) for `medir` to take; a pause leaves them to `medir`.
  std::function<void(const std::string& ruta, const std::filesystem::path& salida)> adelantar;
  // The events of a clip's list that fall in one scene; empty: those that overlap it.
  std::function<herramientas::Json(const herramientas::Json& eventos, double inicio, double fin)> eventos_en;
};

struct ServiciosAnalisis {
  PublicarMesa publicar_mesa;
  ProvisoriosMesa provisorios_mesa;
  VozPorSegundo voz_por_segundo;
  TablaRotaciones rotaciones;
  AbrirLectorExacto lector_exacto;
  // The orientation decision's person detector (the program's is the shared one); empty: a
  // clip whose orientation needs deciding is left at 0° with the detection's failure line.
  ObtenerDetector detector;
  ServiciosVisor visor;
  // What the single read of each clip asks (its shared probe, the hardware check); none: its own.
  pasada::ServiciosLectura lectura;
  ServiciosReacciones reacciones;
  Destacados destacados;
  ServiciosRelojes relojes;
  // The curve module's: the clip curve of the read, the curve store, the background people.
  ServiciosCurvas curvas;
  // The analysis' own operations; a test replaces the ones it watches.
  Piezas piezas = piezas_por_defecto();
  // The recording days' sound of doubtful clips.
  kastovin::ServiciosSync sesiones;
  // The face cascade file the start-of-run check requires.
  std::filesystem::path cascada = archivo_cascada();
  // The loaders the start-of-run model check tries (the shared detector, the speech model); an
  // empty one: the check's built-in default (herramientas.h).
  herramientas::CargadoresModelos modelos;
};

// The curve stage runs: its operation is there and the curve store loads and measures curves.
bool hay_etapa_curvas(const ServiciosAnalisis& s);
// The background people stage runs: its operation is there, and a detector and the store's view
// operations are among the curve services.
bool hay_personas_de_fondo(const ServiciosAnalisis& s);

}  // namespace ostrival
