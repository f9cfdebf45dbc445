// `ruvo analizar` on a generated two-camera project: the reaction stage runs, writes the cache
// in the output folder and finds the burst of the one clip that has it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"
#include "prueba_comun.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Builds one clip per camera folder, registers both folders as a project, runs `ruvo analizar` as
// a child process and reads the cache that run left in the project folder. The clips differ in
// sound, so a detector that reports everything fails as surely as one that reports nothing.
// Building the clips and the run itself must succeed before the cache is looked at.
TEST(Analizar, ReactionsStageFillsTheCache) {
  const fs::path raiz = prueba::temporal("analizar");
  fs::create_directories(raiz / "CamaraA");
  fs::create_directories(raiz / "CamaraB");
  // Camera A: a picture over the burst's sound; camera B: a tone.
  const fs::path con_rafaga = raiz / "CamaraA" / "aplauso.mp4";
  // `-shortest` cuts the 20 s test picture or the burst's sound to whichever ends first.
  const auto r0 = plataforma::ejecutar(
      {herramientas::ruta("ffmpeg"), "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=20", "-i",
       "file:" + prueba::rafaga().string(), "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
       "-metadata", "creation_time=2024-05-01T10:00:00.000000Z", "file:" + con_rafaga.string()},
      [] {
          plataforma::OpcionesProceso o;
          o.capturar_error = true;
          return o;
        }());
  ASSERT_EQ(r0.codigo, 0) << r0.error;
  medios_prueba::Video v;
  v.duracion = 4;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  // One minute after camera A's clip, so the two carry different creation times.
  v.creacion = "2024-05-01T10:01:00.000000Z";
  fs::copy_file(medios_prueba::video(v), raiz / "CamaraB" / "tono.mp4");

  const fs::path proyecto = raiz / "proyecto";
  proyecto::OpcionesCrear o;
  o.transcribir = false;
  proyecto::crear(proyecto, "Prueba", {{"Cámara A", (raiz / "CamaraA").string()}, {"Cámara B", (raiz / "CamaraB").string()}},
                  o);
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 600;
  const auto r = plataforma::ejecutar({RUVO_BINARY_DIR "/bin/ruvo", "analizar", "--proyecto", proyecto.string()}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  // An exit code of 0 alone would not show a skipped reaction stage, so its message is looked for
  // on both output streams.
  EXPECT_EQ(r.salida.find("sin detector de reacciones"), std::string::npos) << r.salida;
  EXPECT_EQ(r.error.find("sin detector de reacciones"), std::string::npos) << r.error;

  const Json cache = herramientas::leer_json(proyecto / "chapurel.json");
  EXPECT_EQ(cache["version"], 1);
  // The loop below would pass without checking anything on an empty object; this count rules that
  // out.
  ASSERT_EQ(cache["files"].size(), 2u) << cache.dump();
  for (const auto& [ruta, entrada] : cache["files"].items()) {
    const auto nombre = fs::path(ruta).filename().string();
    if (nombre == "aplauso.mp4") {
      ASSERT_EQ(entrada["events"].size(), 1u) << entrada.dump();
      EXPECT_EQ(entrada["events"][0]["kind"], "aplauso");
    } else {
      // An entry with an empty list means measured and nothing found, which differs from no entry.
      EXPECT_EQ(entrada["events"], Json::array()) << nombre;
    }
  }
}

}  // namespace
