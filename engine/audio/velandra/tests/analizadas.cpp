/*
 * Builds real analysis rows for tests: it wraps each given sound in a small grey video, files it
 * under its camera's folder and runs the analyser program once over all the folders. The clip's
 * start travels as the creation_time metadata, and the rows are read back from the JSON the
 * program writes.
 */
#include "analizadas.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "media/generador.h"
#include "plataforma/subproceso.h"

namespace fs = std::filesystem;

namespace velandra::prueba {

herramientas::Json filas_de_analisis(const fs::path& raiz, const std::vector<ClipDeCamara>& clips) {
  std::vector<std::string> carpetas;
  for (const ClipDeCamara& c : clips) {
    const auto t = static_cast<std::time_t>(c.inicio);
    // The time is broken down in UTC because the text below ends in Z; local time would shift each
    // clip's start by the zone's offset.
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char creacion[64];
    std::strftime(creacion, sizeof creacion, "creation_time=%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    // One frame a second keeps the analysis of long clips short; the clip lasts as its sound.
    const std::string largo = medios_prueba::valor(c.audio, "format=duration");
    // The grey source has no end of its own, so -t with the sound's length is what stops the
    // encoding.
    const fs::path video = medios_prueba::por_ffmpeg(
        {"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=1", "-i", "file:" + c.audio.string(), "-map", "0:v", "-map",
         "1:a", "-t", largo, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
         "-metadata", creacion, "-f", "mov"},
        "mov");
    const fs::path carpeta = raiz / c.camara;
    fs::create_directories(carpeta);
    fs::copy_file(video, carpeta / c.nombre, fs::copy_options::overwrite_existing);
    // Several clips can share a camera folder, which is passed to the program only once.
    if (std::find(carpetas.begin(), carpetas.end(), carpeta.string()) == carpetas.end())
      carpetas.push_back(carpeta.string());
  }
  const fs::path salida = raiz / "analisis";
  std::vector<std::string> argv = {OSTRIVAL_PROGRAMA};
  argv.insert(argv.end(), carpetas.begin(), carpetas.end());
  argv.insert(argv.end(), {"--output", salida.string(), "--no-transcribe"});
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 600.0;
  // Nobody is in a grey picture and the sync reads nothing of people or faces: the analysis
  // measures neither.
  op.entorno = {{"RUVO_PERSONAS_ANALISIS", "0"}, {"RUVO_CARAS", "0"}};
  const auto r = plataforma::ejecutar(argv, op);
  // Fails here with the program's error text, before a missing or stale JSON could be read as the
  // result.
  if (r.codigo != 0) throw std::runtime_error("fixtura: el análisis falló: " + r.error);
  return herramientas::leer_json(salida / "footage_analysis.json");
}

}  // namespace velandra::prueba
