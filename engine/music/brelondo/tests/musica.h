// Generated songs of the analysis tests: click tracks (a 1 kHz tick per beat) and a song of six
// 25-second parts over a 120 BPM click, cached by the shared media generator.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "media/generador.h"

namespace brelondo_prueba {

// One tick every `periodo` seconds, as an aevalsrc term.
inline std::string tic(const std::string& periodo, double amplitud = 0.8) {
  return std::to_string(amplitud) + "*sin(2*PI*1000*t)*exp(-mod(t\\," + periodo + ")*60)";
}

// `expresion` for `segundos` at `sr`, after `codificar` (other output arguments), as `ext`.
inline std::filesystem::path por_aevalsrc(const std::string& expresion, double segundos, int sr = 22050,
                                          const std::vector<std::string>& codificar = {}, const std::string& ext = "wav") {
  std::vector<std::string> a = {"-f", "lavfi", "-i",
                                "aevalsrc=" + expresion + ":s=" + std::to_string(sr) + ":d=" + std::to_string(segundos)};
  a.insert(a.end(), codificar.begin(), codificar.end());
  return medios_prueba::por_ffmpeg(a, ext);
}

// A click at `bpm` for `segundos`.
inline std::filesystem::path clic(double bpm, double segundos) { return por_aevalsrc(tic(std::to_string(60.0 / bpm)), segundos); }

// 30 s at `bpm1`, then 30 s at `bpm2`.
inline std::filesystem::path clic_doble(double bpm1, double bpm2) {
  const std::string e = "if(lt(t\\,30)\\," + tic(std::to_string(60.0 / bpm1)) + "\\," + tic(std::to_string(60.0 / bpm2)) + ")";
  return por_aevalsrc(e, 60.0);
}

// Six parts I V B V B O of `parte_s` seconds over a 120 BPM click: I (C E G, quiet), V (D F# A,
// medium), B (D# G# B, loud), O as I. The expression for aevalsrc.
inline std::string expresion_cancion(double parte_s) {
  auto acorde = [](double a, const char* f1, const char* f2, const char* f3) {
    return std::to_string(a) + "*(sin(2*PI*" + f1 + "*t)+sin(2*PI*" + f2 + "*t)+sin(2*PI*" + f3 + "*t))";
  };
  const std::string parte = "floor(t/" + std::to_string(parte_s) + ")";
  const std::string e = tic("0.5", 0.2) + "+if(eq(" + parte + "\\,0)+eq(" + parte + "\\,5)\\," +
                        acorde(0.04, "261.63", "329.63", "392") + "\\,if(eq(" + parte + "\\,1)+eq(" + parte + "\\,3)\\," +
                        acorde(0.12, "293.66", "369.99", "440") + "\\," + acorde(0.25, "311.13", "415.3", "493.88") + "))";
  return e;
}

// The six parts of 25 s: 150 s.
inline std::filesystem::path cancion() { return por_aevalsrc(expresion_cancion(25.0), 150.0); }

// Digital silence.
inline std::filesystem::path silencio(double segundos) {
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=22050:cl=mono", "-t", std::to_string(segundos)}, "wav");
}

// A copy of `origen` named `nombre` in `carpeta` (the analysis writes its cache beside the song).
inline std::filesystem::path copia(const std::filesystem::path& origen, const std::filesystem::path& carpeta,
                                   const std::string& nombre) {
  const auto destino = carpeta / nombre;
  std::filesystem::copy_file(origen, destino, std::filesystem::copy_options::overwrite_existing);
  return destino;
}

}  // namespace brelondo_prueba
