// Measures one scene of a clip on a fixed grid of about 3 samples per second of 320 x 180 grey
// frames: sharpness, brightness, faces and motion, the quality label, stable stretches and
// highlight regions. Samples come from the clip's quality series, else from the frame pipe, else
// from random access. Keeps the last live-view sample of the pipe source (`ultima_vista`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "herramientas/json.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/calidad_destacados.h"
#include "ostrival/calidad_serie.h"

namespace ostrival {

struct MedidaEscena {
  double blur_score = 0.0;
  std::string quality = "error";
  double motion_score = 0.0;
  int face_count = 0;
  Json stable_segments = Json::array();
  Json highlight_regions = Json::array();
};

struct OpcionesEscena {
  long long n_samples = 4;
  std::optional<long long> scene_index;
  std::optional<long long> total_scenes;
  Json audio_events = nullptr;        // reactions inside the scene, or null
  const SerieCalidad* serie = nullptr;
  Json* serie_hl = nullptr;           // receives one highlight row per sample
  Destacados destacados;              // the run's highlight operations; empty: the plain rules
};

// Never throws for failures of the measure ("error" record); a face cascade that cannot be
// loaded and plataforma::Interrupcion do reach the caller.
MedidaEscena analyze_scene_frames(const std::filesystem::path& video_path, double start_sec, double end_sec,
                                  const OpcionesEscena& opciones = {});

// round(width / height, 4) when both are present and not zero.
std::optional<double> _aspecto(const Json& meta);

// The live-view record of the last pipe-source measure that kept one (campos: ruta, archivo, t,
// medidas {nitidez, movimiento, brillo}, calidad, caras).
std::optional<VistaUltima> ultima_vista();
void olvidar_ultima_vista();

}  // namespace ostrival
