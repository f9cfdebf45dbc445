// Loudness copies of generated songs (steady, a quiet intro, a loud chorus, quiet with loud hits,
// click tracks): at the target loudness within 1 LU, true peak under the limit measured on the
// encoded copy, and the song's sections as in the user's file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "brelondo/medida.h"
#include "brelondo/tests/musica.h"
#include "dovenila/dovenila.h"
#include "medida.h"
#include "media/generador.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

// 48 s at 120 BPM: a decaying low hit on every beat over a tone, its level given by `nivel` (an
// ffmpeg expression of t), as 16-bit WAV.
fs::path cancion(const std::string& nivel) {
  const std::string voz = "(0.6*sin(2*PI*80*t)*exp(-10*mod(t,0.5))+0.25*sin(2*PI*330*t)+0.15*sin(2*PI*495*t))";
  std::string expr = voz + "*(" + nivel + ")";
  for (std::size_t i = 0; (i = expr.find(',', i)) != std::string::npos; i += 2) expr.insert(i, "\\");
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + expr + ":s=44100:d=48", "-c:a", "pcm_s16le"}, "wav");
}

// `segundos` of the aevalsrc expression `expresion` at 44100 Hz, as a downloaded song comes: AAC.
fs::path descargada(const std::string& expresion, double segundos) {
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + expresion + ":s=44100:d=" + std::to_string(segundos),
                                    "-c:a", "aac", "-b:a", "128k"},
                                   "m4a");
}

// The copy of `fuente` at the target loudness within 1 LU, its true peak under the limit, and the
// sections of its body as the song's (where each starts and what it is; the last seconds, where the
// encoder pads the end, aside).
void copia_fiel(const fs::path& fuente, const fs::path& copia, bool secciones = true) {
  ASSERT_TRUE(dovenila::normalize_audio(fuente, copia));
  EXPECT_NEAR(prueba::lufs(copia), dovenila::LUFS_TARGET, 1.0);
  EXPECT_LE(prueba::pico(copia), dovenila::TP_TARGET);
  if (!secciones) return;
  const auto cuerpo = [](const fs::path& f) {
    const auto m = brelondo::medir(f);
    std::vector<std::pair<double, std::string>> r;
    for (const auto& sec : m.sections)
      if (sec["start"].get<double>() < m.duration - 5.0)
        r.emplace_back(std::round(sec["start"].get<double>() * 10) / 10, sec["label"].get<std::string>());
    return r;
  };
  EXPECT_EQ(cuerpo(copia), cuerpo(fuente));
}

TEST(Sonoridad, CopiesReachTheTargetAndKeepTheSections) {
  prueba::Carpeta dir("dovenila-sonoridad");
  const std::tuple<const char*, std::string, bool> casos[] = {
      {"steady", "0.3", true},
      {"quiet intro", "if(lt(t,16),0.04,0.5)", true},
      {"loud chorus", "if(between(t,16,32),0.95,0.12)", true},
      // Quiet with a full-scale hit every bar: the whole gain would lift the hits over the limit.
      // (Its sections are not compared: its hits held eleven decibels down no longer stand out of
      // the song, which is then another song to the section labelling.)
      {"quiet with hits", "if(lt(mod(t,2),0.03),1,0.15)", false},
  };
  for (const auto& [nombre, nivel, secciones] : casos) {
    SCOPED_TRACE(nombre);
    copia_fiel(cancion(nivel), dir / (std::string(nombre) + ".m4a"), secciones);
  }
}

// Click songs as a download brings them (AAC): six parts (intro, verse, chorus, verse, chorus,
// outro) of chords over a tick on every beat, and a click track over a low tone.
TEST(Sonoridad, ClickSongsReachTheTargetAndKeepTheSections) {
  prueba::Carpeta dir("dovenila-sonoridad");
  const std::pair<const char*, fs::path> casos[] = {
      {"click song", descargada(brelondo_prueba::expresion_cancion(25.0) + "+0.01*(2*random(0)-1)", 150)},
      {"click track", descargada(brelondo_prueba::tic("0.5") + "+0.05*sin(2*PI*220*t)", 48)},
  };
  for (const auto& [nombre, fuente] : casos) {
    SCOPED_TRACE(nombre);
    copia_fiel(fuente, dir / (std::string(nombre) + ".m4a"));
  }
}

// A song that is nothing but clicks (a 1.5-ms full-scale square every beat over a faint tone) as
// AAC, whose encoder lifts the held clicks over the limit again: the encoded copy measured and
// made again until its true peak is under the limit, at the target loudness. (Its sections are not
// compared: its clicks held ten decibels down are another song's.)
TEST(Sonoridad, HeldClicksMeasuredOnTheEncodedCopy) {
  prueba::Carpeta dir("dovenila-sonoridad");
  const fs::path fuente = descargada("if(lt(mod(t\\,0.5)\\,0.0015)\\,0.9\\,0)+0.03*sin(2*PI*220*t)", 48);
  ASSERT_GT(prueba::pico(fuente), 0.0);
  const fs::path copia = dir / "clicks.m4a";
  ASSERT_TRUE(dovenila::normalize_audio(fuente, copia));
  EXPECT_NEAR(prueba::lufs(copia), dovenila::LUFS_TARGET, 1.0);
  EXPECT_LE(prueba::pico(copia), dovenila::TP_TARGET);
}

// Songs a user brings (WAV): click songs, a sharp 1 kHz tick on every beat and nothing else, at
// the common tempos, and dynamic songs whose peaks stand far over their body. Lowering the held
// peaks must not lower the loudness: each copy is made at the target within 1 LU, its true peak
// under the limit, measured on the encoded copy.
TEST(Sonoridad, EverySongGetsItsCopyAtTheTarget) {
  prueba::Carpeta dir("dovenila-sonoridad");
  const auto wav = [](const std::string& expresion) { return brelondo_prueba::por_aevalsrc(expresion, 30.0, 44100); };
  std::vector<std::pair<std::string, fs::path>> casos;
  for (const int bpm : {90, 100, 120, 128, 140})
    casos.emplace_back("click " + std::to_string(bpm) + " BPM", wav(brelondo_prueba::tic(std::to_string(60.0 / bpm))));
  casos.emplace_back("kick over a faint pad", wav("0.95*sin(2*PI*60*t)*exp(-mod(t\\,0.5)*30)+0.02*sin(2*PI*440*t)"));
  casos.emplace_back("snare hits over a quiet verse",
                     wav("if(lt(mod(t\\,1)\\,0.01)\\,0.9*(2*random(0)-1)\\,0)+0.05*sin(2*PI*330*t)"));
  casos.emplace_back("quiet verse, loud chorus of hits",
                     wav("if(lt(t\\,20)\\,0.02*sin(2*PI*262*t)\\,0.9*sin(2*PI*1000*t)*exp(-mod(t\\,0.4)*40))"));
  // The songs are encoded side by side, as the download workers do.
  std::vector<std::thread> hilos;
  for (const auto& [nombre, fuente] : casos)
    hilos.emplace_back([&, nombre = nombre, fuente = fuente] {
      SCOPED_TRACE(nombre);
      const fs::path copia = dir / (nombre + ".m4a");
      ASSERT_TRUE(dovenila::normalize_audio(fuente, copia));
      EXPECT_NEAR(prueba::lufs(copia), dovenila::LUFS_TARGET, 1.0);
      EXPECT_LE(prueba::pico(copia), dovenila::TP_TARGET);
    });
  for (auto& h : hilos) h.join();
}

}  // namespace
