// Known-truth recordings for the measurement tests: long espeak-ng speech at 48 kHz from the
// shared media generator, turned by sox into a camera track (its own room noise) and a recorder
// track (delay, clock drift, level, lost or repeated audio, other room noise). Built once and
// kept in the shared media cache.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "velandra/senal.h"

namespace velandra::prueba {

// A text of `palabras` words in a fixed pseudo-random order (no stretch repeats).
std::string texto_largo(int palabras, unsigned semilla = 1);

// 48 kHz mono speech of `segundos` (silence-padded when the speech is shorter).
std::filesystem::path voz(double segundos, unsigned semilla = 1);

struct Pista {
  double segundos = 60.0;          // length of the speech taken from the source
  unsigned semilla = 1;            // which text
  long long retraso_muestras = 0;  // silence before, in 48 kHz samples
  double velocidad = 1.0;          // sox speed: content at t plays at t / velocidad
  double ganancia_db = 0.0;
  // Source seconds [desde, desde + largo) dropped (largo > 0) or, with largo < 0, the |largo|
  // seconds before `desde` played twice.
  double corte_desde = 0.0;
  double corte_largo = 0.0;
  int ruido = 0;                   // 0: none, 1: camera room noise, 2: recorder room noise
};
// The WAV file of `p` (48 kHz mono 16-bit).
std::filesystem::path pista(const Pista& p);

// Whole-file samples at `fs` through pcm.
Muestras leer(const std::filesystem::path& ruta, int fs = FS);

}  // namespace velandra::prueba
