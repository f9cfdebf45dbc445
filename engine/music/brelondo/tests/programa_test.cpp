// The program `brelondo`: summary and chorus lines, help, usage errors and failed analyses.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "brelondo/brelondo.h"
#include "brelondo/tests/musica.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/hostiles.h"

namespace {

namespace fs = std::filesystem;

// Runs the built binary with `args` after its path. Errors are captured apart from the output, so
// each test can compare `r.salida` and `r.error` separately, and a run has 120 s to end.
plataforma::ResultadoProceso brelondo_cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {RUVO_BINARY_DIR "/bin/brelondo"};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 120.0;
  return plataforma::ejecutar(argv, op);
}

TEST(ProgramaTest, DosCorosDosLineas) {
  prueba::Carpeta c("brelondo-programa");
  // The record is written beside the song, under the song's full name plus `.music.json`, so the
  // song is first copied into this test's own folder. The accented name has to survive the
  // argument list, the summary line and the record's name.
  const auto cancion = brelondo_prueba::copia(brelondo_prueba::cancion(), c.ruta(), "canción.wav");
  const auto r = brelondo_cli({cancion.string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  // The whole output is compared, so a change of rounding, order or wording fails here. The chorus
  // lines that follow the summary must agree with its count: two choruses, two lines.
  EXPECT_EQ(r.salida,
            "canción.wav: 150s | 120 BPM | stability 1.00 | 298 beats | 39 phrases | 6 sections (2 chorus)\n"
            "  chorus 50-75s (confidence 1.00)\n"
            "  chorus 100-125s (confidence 1.00)\n");
  EXPECT_TRUE(fs::exists(c / "canción.wav.music.json"));
}

TEST(ProgramaTest, SinSeccionesSoloElResumen) {
  prueba::Carpeta c("brelondo-programa");
  const auto mudo = brelondo_prueba::copia(brelondo_prueba::silencio(3.0), c.ruta(), "mudo.wav");
  const auto r = brelondo_cli({"--force", mudo.string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  // Silence yields no beats and so no sections: with no chorus to list, the summary is the entire
  // output. Its tempo is 0 while its stability stays at 1.00.
  EXPECT_EQ(r.salida, "mudo.wav: 3s | 0 BPM | stability 1.00 | 0 beats | 0 phrases | 0 sections (0 chorus)\n");
}

TEST(ProgramaTest, IndecodificableSaleConUnoSinCache) {
  prueba::Carpeta c("brelondo-programa");
  c.escribir("roto.m4a", "no es audio");
  const auto r = brelondo_cli({(c / "roto.m4a").string()});
  EXPECT_EQ(r.codigo, 1);
  // Searched for rather than compared whole: only the part that names the failed file is fixed.
  EXPECT_NE(r.error.find("ffmpeg decode failed for " + (c / "roto.m4a").string()), std::string::npos) << r.error;
  EXPECT_TRUE(r.salida.empty());
  EXPECT_FALSE(fs::exists(c / "roto.m4a.music.json"));
}

TEST(ProgramaTest, AyudaYErroresDeUso) {
  const auto ayuda = brelondo_cli({"--help"});
  EXPECT_EQ(ayuda.codigo, 0);
  EXPECT_EQ(ayuda.salida,
            "usage: brelondo [-h] [--force] [--gender] audio\n\n"
            "Analyze music track for beat-synced editing\n\n"
            "positional arguments:\n"
            "  audio       Path to audio file\n\n"
            "options:\n"
            "  -h, --help  show this help message and exit\n"
            "  --force     Ignore cache\n"
            "  --gender    Detectar voz (CLAP)\n");
  // Without a song the missing argument is reported, even when a valid option is present. The last
  // two cases do give a song, so what gets reported is the unknown option or the second path.
  // Usage errors end with 2, failed analyses with 1.
  const std::pair<std::vector<std::string>, std::string> casos[] = {
      {{}, "the following arguments are required: audio"},
      {{"--force"}, "the following arguments are required: audio"},
      {{"--fast", "a.m4a"}, "unrecognized arguments: --fast"},
      {{"a.m4a", "b.m4a"}, "unrecognized arguments: b.m4a"},
  };
  for (const auto& [args, motivo] : casos) {
    const auto r = brelondo_cli(args);
    EXPECT_EQ(r.codigo, 2);
    EXPECT_EQ(r.error, "usage: brelondo [-h] [--force] [--gender] audio\nbrelondo: error: " + motivo + "\n");
  }
}

// A FIFO, a link to /dev/zero, a file past a song's bound or a folder given as the song: the
// decoder is never started on it; the program ends within 5 s with the catalogue's line for an
// unreadable file naming it, writes no record and leaves the entry as it was.
TEST(ProgramaTest, UnaCancionQueNoEsUnArchivoSeRechazaEnSeguida) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> poner;
  };
  std::vector<Caso> casos;
  // `forma` is copied into the lambda because the lambda is stored and runs after this loop, when
  // `h` is gone. The size passed is one more than the bound.
  for (const auto& h : prueba::hostiles())
    casos.push_back({h.nombre, [f = h.forma](const fs::path& r) { prueba::poner(r, f, brelondo::TOPE_CANCION + 1); }});
  casos.push_back({"carpeta", [](const fs::path& r) { fs::create_directories(r); }});
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    prueba::Carpeta c("brelondo-hostil");
    const fs::path cancion = c / "cancion.wav";
    k.poner(cancion);
    // Taken before the run and compared after it, to show that the entry was not altered or
    // replaced.
    const std::string antes = prueba::huella(cancion);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> argv = {RUVO_BINARY_DIR "/bin/brelondo", "--force", cancion.string()};
    plataforma::OpcionesProceso op;
    op.capturar_error = true;
    // Above the 5 s asserted below, so a slow refusal fails on its time, yet short enough that a
    // run blocked on a FIFO is cut off soon. `brelondo_cli` would let it wait 120 s.
    op.limite_s = 8.0;
    const auto r = plataforma::ejecutar(argv, op);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.error, "brelondo: ERROR [archivo_ilegible]: Este archivo no se puede leer; puede estar incompleto. "
                       "Cópialo de nuevo desde la tarjeta. (" + cancion.string() + ")\n");
    EXPECT_FALSE(fs::exists(c / "cancion.wav.music.json"));
    EXPECT_EQ(prueba::huella(cancion), antes);
  }
}

}  // namespace
