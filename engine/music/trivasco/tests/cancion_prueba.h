// Song analyses for the music-version tests: the record `brelondo` writes beside a small audio
// file for a measure the test chooses (its cache, version 3, as a real analysis leaves it).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "brelondo/brelondo.h"
#include "brelondo/tests/musica.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"

namespace trivasco_prueba {

namespace fs = std::filesystem;
using herramientas::Json;

struct Cancion {
  double duration = 120.0;
  double bpm = 120.0;
  std::vector<double> beats;
  std::vector<double> phrases;
  Json sections = Json::array();
};

// A section record of the song's analysis.
inline Json seccion(double start, double end, const std::string& label, double confianza = 0.0) {
  return {{"start", start}, {"end", end}, {"label", label}, {"energy", 0.5}, {"chorus_confidence", confianza}};
}

// Times from `desde` to `hasta` (excluded) every `paso`.
inline std::vector<double> cada(double paso, double desde, double hasta) {
  std::vector<double> r;
  for (int k = 0; desde + k * paso < hasta - 1e-9; ++k) r.push_back(desde + k * paso);
  return r;
}

// `audio` (a copy of a short generated silence) and its cache for `c`; the analysis record.
inline Json sembrar(const fs::path& audio, const Cancion& c) {
  fs::create_directories(audio.parent_path());
  fs::copy_file(brelondo_prueba::silencio(0.5), audio, fs::copy_options::overwrite_existing);
  brelondo::ServiciosCancion servicios;
  servicios.medidor = [c](const fs::path&) {
    brelondo::Medida m;
    m.duration = c.duration;
    m.bpm = c.bpm;
    m.beats = c.beats;
    m.phrases = c.phrases;
    m.energy_curve = {0.5};
    m.novelty_curve = {0.5};
    m.sections = c.sections;
    return m;
  };
  return brelondo::analyze_track(audio, true, false, false, servicios);
}

// Two approved 240 s songs in `dir` ("e" and "p", 120 BPM, a chorus at 60 s) with their cached
// analyses, the candidates and the selection files.
inline void dos_canciones(const fs::path& dir) {
  Json cands = Json::array();
  for (const char* id : {"e", "p"}) {
    const fs::path audio = dir / (std::string(id) + ".wav");
    sembrar(audio, {240, 120, cada(0.5, 0.0, 240), cada(4.0, 0.0, 240),
                    Json::array({seccion(0, 60, "verse"), seccion(60, 90, "chorus", 0.9), seccion(90, 240, "outro")})});
    cands.push_back({{"id", id}, {"title", id}, {"file", audio.string()}, {"score", 0.5}});
  }
  herramientas::escribir_json(dir / "music_candidates.json", Json{{"candidates", cands}});
  herramientas::escribir_json(dir / "music_selection.json", Json{{"approved", {"e", "p"}}});
}

}  // namespace trivasco_prueba
