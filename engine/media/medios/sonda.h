// The probe of a video (one ffprobe run), the readers of its answer, the file key `clave` and the
// technical record `tec` that medios.json keeps per video. The record's camera fields come from
// metadatos.h.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/numerico.h"

namespace medios {

using herramientas::Json;

// ffprobe could not give a usable answer (time-out, output that is not UTF-8 JSON).
class ErrorSonda : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// File key: the first 16 hex digits of the SHA-1 of "path|size|mtime_ns|giro".
// Throws std::filesystem::filesystem_error when the file cannot be examined.
std::string clave(const std::string& ruta, long long giro = 0);

// ffprobe's JSON answer (streams and format) for `ruta`, 30 s at most (the shared one of sondeo()
// when there is one). Throws std::system_error
// when ffprobe cannot be started, ErrorSonda for a time-out or an unusable answer.
Json _sonda(const std::string& ruta);

// One probe answer of a file, shared by every reader of it in this process.
struct Sondeo {
  std::string texto;     // ffprobe's JSON text
  Json doc;              // the same text, read (an object)
  double segundos = 0.0;  // how long ffprobe took
};

// `ffprobe -v quiet -print_format json -show_streams -show_format` of `ruta`, run once per version
// of the file (ffprobe's path, the file's absolute path, size and modification time) in this
// process; whoever asks while that file is being probed waits for the same run. nullptr when there
// is no usable answer (the file cannot be examined, ffprobe failed, ran out its 30 s or gave no
// JSON object) or when it took longer than `limite_s`: the caller then probes as it would alone.
// Throws std::system_error when ffprobe cannot be started, plataforma::Interrupcion on a pause.
std::shared_ptr<const Sondeo> sondeo(const std::string& ruta, double limite_s = 30.0);
// Probes `rutas` on up to `hilos` threads for sondeo()'s later askers; returns when every probe
// has ended. A failed probe is left to its askers; a pause is rethrown once all threads stopped.
void adelantar_sondeos(const std::vector<std::string>& rutas, int hilos);
// ffprobe runs started by sondeo() so far, and the forgetting of every stored answer (tests).
long long sondeos_corridos();
void olvidar_sondeos();

// The technical record (20 keys, fixed order), or null when the answer holds no video stream.
// Throws what _sonda throws, and ErrorSonda when the video stream lacks its size.
Json tec(const std::string& ruta);
// The record built from a probe answer (`ruta` gives the container and the Sony sidecar).
Json tec_de(const Json& sonda, const std::string& ruta);

// The viewer's web view opens the file as it is: named .mp4, .mov or .m4v, read by the probe as
// that container, and its first video stream progressive. Any doubt (no answer, another container,
// interlaced or unknown field order) answers false; only a pause or cancel is thrown.
bool visor_abre(const std::string& ruta);
// The same from a probe answer of `ruta`.
bool visor_abre_de(const Json& sonda, const std::string& ruta);

// Readers of probe answers.
double tasa_cuadros(const Json& texto);   // "num/den" frame rate; 0 when unreadable
long long entero_de(const Json& valor);   // number truncated toward zero; 0 when unreadable
long long _giro(const Json& flujo);       // rotation tag, else display-matrix rotation
double numero_de(const Json& valor);      // number or numeric text; 0.0 otherwise
Json video_de(const Json& sonda);         // first video stream, or an empty object
double dur_video(const Json& sonda);      // video stream duration, else the container's
double _inicio_video(const Json& sonda);  // video stream start minus container start

// Round half to even at `decimales` decimals (as the records' numbers are written).
using herramientas::redondear;

}  // namespace medios
