// What the pool diagnosis uses of the profiling workers: the initialiser of their pools (the
// rotation table of the media index and the reader limit of quibrano) and the single-instant person
// measurement, the frame reader's own: one frame read, turned upright and handed to the engine's
// shared person detector (HOG, or with RF-DETR weights configured the RF-DETR module's).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "medios/rotaciones.h"
#include "quibrano/cajas_personas.h"
#include "quibrano/lectores.h"
#include "quibrano/piscina.h"

namespace crabelin {

// Video path -> rotation in whole degrees that turns its frames upright (only non-zero entries).
using Rotaciones = medios::Rotaciones;

struct Caja {
  double x1, y1, x2, y2;  // pixels of the upright frame
};

struct MedidaPersonas {
  std::vector<Caja> cajas;
  int alto = 1, ancho = 1;  // frame size; (1, 1) when no frame could be read
};

// The measuring workers' initialiser and the rotation table's bytes, as every measuring pool
// of the engine uses them.
using quibrano::wp_worker_init;
using quibrano::codificar_rotaciones;
using quibrano::decodificar_rotaciones;

// A measurement of the person boxes at instant `t` (seconds) of a video.
using MedirPersonas = std::function<quibrano::CajasPersonas(const std::string& video, double t)>;

// Person boxes at instant `t` (seconds) of `video`, in the detector's order, as `medir` gives
// them (empty: the frame reader's own, with `detector`).
MedidaPersonas _person_boxes_medir(const std::string& video, double t, const quibrano::DetectorMedida& detector,
                                   const MedirPersonas& medir = {});

}  // namespace crabelin
