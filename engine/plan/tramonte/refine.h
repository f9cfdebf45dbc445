// Window refinement used while a candidate is delimited: the window picker handed to the segment
// builder, and the spans of sustained one-way movement of a camera that films nobody (a drone).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "quibrano/ventanas.h"
#include "tramonte/seleccion_vecinos.h"
#include "trimming/trimming.h"

namespace tramonte {

// How the picker is asked.
enum class ModoPick { ventana, recorte, tramos };

// The picker of one file. ventana: the best window of `dur` when the first `dur` seconds are dirty
// (none when they are clean, or nothing better exists); recorte (also ventana without `dur`): the
// span without its dirty ends; tramos: the settled runs of at least `dur`. None in every mode when
// the span cannot be measured.
struct Picker {
  std::string video;
  const Ensamblado* ens;
  std::optional<std::vector<quibrano::Tramo>> operator()(double start, double end, std::optional<double> dur,
                                                         ModoPick modo = ModoPick::ventana) const;
};
Picker _window_picker(const std::string& video_path, const Ensamblado& ens);
// The picker in the form the segment builder asks it.
trimming::SelectorVentana selector(const Picker& p);

// The drone spans of a scene (`start_time`, `end_time`).
std::vector<quibrano::Tramo> _tramos_drone(const std::string& video_path, const Json& scene, const Ensamblado& ens);

}  // namespace tramonte
