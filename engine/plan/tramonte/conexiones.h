// Plugs the builder's own steps into one another: the selection's, the quality stage's and the
// assembly's function values get the real scene merges, speech tests, probe, window gate, limits,
// good parts, invisible cuts and rescue, and the worker-process profiling. The steps that need the
// run's state reach it through the build in progress.
#pragma once

#include "tramonte/estado.h"

namespace tramonte {

// The state of the build in progress in this process (set by `tramonte` for the length of a
// build); std::logic_error outside a build.
EstadoCorrida& estado_en_curso();

class EnCurso {
 public:
  explicit EnCurso(EstadoCorrida& st);
  ~EnCurso();
  EnCurso(const EnCurso&) = delete;
  EnCurso& operator=(const EnCurso&) = delete;

 private:
  EstadoCorrida* antes_;
};

struct ServiciosCorte;

// Fills the function values of `s`'s measures, selection neighbours and quality services with the
// builder's own steps (measures a program set already are kept); the steps measure with `s`'s measures.
void conectar_etapas(ServiciosCorte& s);

}  // namespace tramonte
