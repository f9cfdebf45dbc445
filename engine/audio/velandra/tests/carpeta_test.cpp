// The recorder-folder listing: suffixes, hidden names, program folders, order, links, loose
// audio lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prueba/carpeta.h"
#include "proyecto/solo.h"
#include "velandra/carpeta.h"

namespace {

namespace fs = std::filesystem;
using Textos = std::vector<std::string>;

// Paths are made relative by text alone, so a link keeps its own name instead of its target's. The
// default elegidos applies no filter.
Textos relativos(const fs::path& raiz, const fs::path& carpeta, const solo::Elegidos& elegidos = {}) {
  Textos r;
  for (const auto& p : velandra::archivos_de_audio(carpeta, elegidos)) r.push_back(p.lexically_relative(raiz).string());
  return r;
}

// B.WAV and b.wav must be separate files here, as must the folders A and a, so the test needs a
// case-sensitive file system.
TEST(ArchivosDeAudio, QueEntraYEnQueOrden) {
  prueba::Carpeta d;
  for (const char* f : {"B.WAV", "toma.Flac", "clip.mov", "notas.txt", "sin_punto", "termina.", ".wav", "._toma.wav",
                        ".toma.wav", ".oculto/toma.wav", "respaldo/toma.wav", "dia1/velandra/toma.wav",
                        "dia1/Respaldo/toma.wav", "velandra.wav", "a/x.wav", "a.wav", "A/c.wav", "b.wav",
                        "Zoom2/respaldo/e.wav", "h.wav.txt", "dia2/Zoom1/g.aiff"}) {
    d.escribir(f, "x");
  }
  // A folder with an audio suffix is not listed as a file. A link to a file is listed under its
  // own name, and a broken link is dropped.
  fs::create_directories(d / "carpeta.wav");
  fs::create_symlink(d / "b.wav", d / "enlace.wav");
  fs::create_symlink(d / "no_hay.wav", d / "roto.wav");
  fs::create_symlink(d.ruta(), d / "a" / "bucle");  // a loop: never walked
  // Order goes by path component: a/x.wav precedes a.wav because a sorts before a.wav, although
  // '.' is less than '/'. Program folders match by exact case, so Respaldo stays while respaldo is
  // skipped at any depth. A leading dot excludes a file, but not the files inside a dotted folder.
  EXPECT_EQ(relativos(d.ruta(), d.ruta()),
            (Textos{".oculto/toma.wav", "A/c.wav", "B.WAV", "a/x.wav", "a.wav", "b.wav", "dia1/Respaldo/toma.wav",
                    "dia2/Zoom1/g.aiff", "enlace.wav", "toma.Flac", "velandra.wav"}));
  // Paths keep the folder as it was given.
  EXPECT_EQ(velandra::archivos_de_audio(d.ruta()).front(), d.ruta() / ".oculto" / "toma.wav");
}

TEST(ArchivosDeAudio, LaCarpetaDadaNoSeJuzgaPorSuNombre) {
  prueba::Carpeta d;
  d.escribir("respaldo/toma.wav", "x");
  d.escribir("respaldo/velandra/corregido.wav", "x");
  // The given respaldo is walked, while velandra beneath it is still skipped.
  EXPECT_EQ(relativos(d.ruta(), d / "respaldo"), Textos{"respaldo/toma.wav"});
}

TEST(ArchivosDeAudio, NadaQueListar) {
  prueba::Carpeta d;
  d.escribir("velandra/a.wav", "x");
  d.escribir("lupreno/b.wav", "x");
  d.escribir("solo.wav", "x");
  EXPECT_TRUE(velandra::archivos_de_audio(d / "no_hay").empty());
  EXPECT_TRUE(velandra::archivos_de_audio(d / "solo.wav").empty());
  EXPECT_TRUE(velandra::archivos_de_audio(d / "velandra").size() == 1u);
  // With solo.wav gone the root holds just program folders, so nothing is left to list.
  fs::remove(d / "solo.wav");
  EXPECT_TRUE(velandra::archivos_de_audio(d.ruta()).empty());
}

TEST(ArchivosDeAudio, SoloLosElegidos) {
  prueba::Carpeta d;
  for (const char* f : {"a.wav", "b.wav", "sub/c.wav"}) d.escribir(f, "x");
  const solo::Elegidos e = solo::audio_elegido(herramientas::Json{
      {"audio", d.ruta().string()}, {"audio_archivos", {(d / "sub/c.wav").string(), (d / "a.wav").string()}}});
  // Results follow the listing order, not the order of the choice, which names sub/c.wav first.
  EXPECT_EQ(relativos(d.ruta(), d.ruta(), e), (Textos{"a.wav", "sub/c.wav"}));
  EXPECT_EQ(relativos(d.ruta(), d / "sub", e), Textos{"sub/c.wav"});
  EXPECT_EQ(relativos(d.ruta(), d.ruta()), (Textos{"a.wav", "b.wav", "sub/c.wav"}));
}

TEST(Extensiones, TablasFijas) {
  EXPECT_EQ(velandra::EXTENSIONES(),
            (Textos{".wav", ".bwf", ".aif", ".aiff", ".mp3", ".m4a", ".aac", ".caf", ".flac", ".ogg"}));
  EXPECT_EQ(velandra::CARPETAS_DEL_PROGRAMA().size(), 8u);
  struct Caso {
    const char* nombre;
    bool audio;
  };
  // Case is ignored and the last suffix decides, so a.b.mp3 counts and x.wav.bak does not. A bare
  // .wav is a name without a suffix.
  for (const Caso& c : {Caso{"x.WaV", true}, {"x.ogg", true}, {".wav", false}, {"x.", false}, {"x", false},
                        {"x.wav.bak", false}, {"a.b.mp3", true}}) {
    EXPECT_EQ(velandra::extension_de_audio(c.nombre), c.audio) << c.nombre;
  }
}

}  // namespace
