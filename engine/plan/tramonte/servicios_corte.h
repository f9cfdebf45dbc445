// What one build of the plan asks of the modules above it and of its own stages, in one struct:
// the window profiles (profile cache, curve modes, curve measurement, clip profiles), the project's
// records, the timeline XML exporter, the stages of the cut (with the discard labels and the plan's
// last steps), the music version, the selection's and the assembly's neighbours (with the user's
// hand layers: hand-marked speeches and pins), the quality stage's services (with the live view of
// the shot being decided), the stacking's measures, the assembly's measures, the chains of the
// speech transcripts and the plan's clock. An empty member is a neighbour this engine lacks, with
// the meaning its interface gives it (vecinos.h, seleccion_vecinos.h, servicios_calidad.h,
// apilado.h, ensamblado.h, pelbrano.h).
//
// The program builds it at start-up (the engine's cut module, or the builder's own main), puts the
// builder's own stages beside the neighbours with `con_etapas_propias`, and hands it to `armar`; it
// travels in the build's `Corrida`. A test builds the set it needs.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "ostrival/detector_nombre.h"
#include "pelbrano/pelbrano.h"
#include "tramonte/apilado.h"
#include "tramonte/ensamblado.h"
#include "tramonte/seleccion_vecinos.h"
#include "tramonte/servicios_calidad.h"
#include "tramonte/vecinos.h"

namespace tramonte {

struct ServiciosCorte {
  Perfiles perfiles;
  Proyecto proyecto;
  Exportador exportador;
  // The stages after the set-up, the discard labels and the plan's last steps (stacking,
  // microphones and strongest parts, before the reasons).
  ::tramonte::Etapas etapas;
  // Whether the music version is asked for and how it is made (trivasco.ensure_music); empty: none.
  std::function<Json(Json& plan, const fs::path&)> ensure_music;
  Ensamblado ensamblado = ensamblado_por_defecto();
  ServiciosCalidad calidad = servicios_neutros();
  ServiciosApilado apilado = apilado_por_defecto();
  Medidas medidas;
  // The chains of one camera's consecutive files the speech transcripts are judged by.
  pelbrano::Vecinos cadenas;
  // The clock the plan's `created_at` reads; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> reloj;
  // The person detector's loader the start-of-build model check tries; empty: the check's
  // built-in default (herramientas.h).
  herramientas::CargadorDetector cargar_detector;
  // The person detector of the orientation upkeep and the speaker check before the build; empty:
  // a row or scene that needs it fails saying no detector was given. The quality stage and the
  // stacking measure with the one their own services were made with (servicios_neutros,
  // apilado_por_defecto).
  ostrival::ObtenerDetector detector;
};

// `s` with the builder's own selection, quality and joining stages, and the measures and speech
// tests they plug into one another, beside its neighbours. A set whose selection stage is already
// there keeps its selection and joining (a program that brought a selection of its own); the
// stacking's label is the stages' one unless it has its own.
ServiciosCorte con_etapas_propias(ServiciosCorte s);

}  // namespace tramonte
