// Scrub frames: small frames of a whole clip, extracted ahead in chunks so the review screen can
// drag through it. A chunk is one ffmpeg run writing consecutive JPEGs into one file
// `tramo-<k>.mjpeg` of the clip's folder `miniaturas/cuadros/<key>-<rate>`; a run extracts the
// chunks nearest the shot first on a few threads, announces each as it completes, and keeps the
// project's scrub folders under a size limit.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "herramientas/json.h"

namespace cuadros {

inline constexpr int LADO = 640;              // box every frame is fitted into
inline constexpr int MAX_CUADROS = 1500;      // frames per clip that set the rate of long clips
inline constexpr int HILOS = 4;               // extraction threads of one run
inline constexpr double LIMITE = 500000000.0;  // bytes of scrub frames a project keeps
// In a scrub folder: "<bytes>:<mtime ns>" of the clip its chunks were made from.
inline constexpr const char* MARCA_CLIP = ".clip";

// Duration in seconds and source frame rate; 0.0 for what ffprobe did not give.
struct Medida {
  double duracion = 0.0;
  double fps = 0.0;
  double fin = 0.0;  // where the first video stream's picture ends, from the clip's start; 0 unknown
  // The instants before which the clip has a frame within half a source frame: the picture's end
  // (at most the duration) less half a frame.
  double con_imagen() const;
};

// Time limits of the child processes; tests shorten them.
struct Limites {
  double sonda_s = 30.0;      // the probe; past it the clip measures (0, 0)
  // A chunk, its seek's aim and every attempt together: this plus `tramo_por_s` × its length in
  // seconds; past it the running ffmpeg is killed and the frames it wrote count.
  double tramo_s = 15.0;
  double tramo_por_s = 3.0;
};

// ---- Measurement, rate, folder, count ----

// ffprobe's duration, and the average rate and the end of the first video stream. A clip it cannot read measures
// (0, 0); only a probe that cannot be started throws.
Medida _medir(const std::string& video, double limite_s = Limites{}.sonda_s);
// The same from ffprobe's output: its sections, "key=value" in each.
Medida _leer_medida(std::string_view salida);
// Scrub frames per second: at most 24, at most the source's, about MAX_CUADROS per clip but
// never below 4; truncated to three decimals.
double fps_para(double dur, double fps_src);
// <d>/miniaturas/cuadros/<first 16 hex of SHA-1 of "<video>|<giro>">-<round(fps × 100)>.
std::filesystem::path carpeta(const std::filesystem::path& d, const std::string& video, double fps, long long giro);
// Frames in the bytes of a chunk file: the JPEG starts FF D8 FF, a cut-off last one included.
long long _contar(std::string_view bytes);
// The same of a chunk file; 0 when there is none or it cannot be read.
long long _contar_archivo(const std::filesystem::path& p);

// ---- One chunk ----

// Image i of a chunk is the source frame nearest a + i / fps. ffmpeg's fps filter alone, after the
// input seek, gives the last frame before a + (i + ½) / fps, frames late; so the run seeks one
// source frame early and shifts the times read by `corrimiento`: with the slots rounded up, the
// frame nearest each instant is then the last one at or before its slot. The decode must hold
// that first frame: where the container's seek would land past it (MPEG-TS), the seek aims
// earlier (`salto`, medios::salto_para) and the shift and the length grow by as much.
struct Lectura {
  double desde = 0.0;        // the input seek ("-ss"), to the millisecond
  double largo = 0.0;        // seconds read from there ("-t"), up to a + largo
  double corrimiento = 0.0;  // a + half a source frame − desde
};
// `fps_fuente`: the source's rate; 0 when unknown, and then every image is the last source
// frame at or before its instant. `salto`: the seek the clip needs, when earlier than one frame.
Lectura lectura(double a, double largo, double fps, double fps_fuente, std::optional<double> salto = std::nullopt);
// "setpts=PTS-<corrimiento>/TB,fps=<rate>:start_time=0:round=up,scale=640:640:
// force_original_aspect_ratio=decrease" and the turn of the rotation.
std::string filtro(double fps, long long giro, double corrimiento);
// Images a stretch of `largo` seconds holds: the instants i / fps before its end, at least 1.
long long esperados(double largo, double fps);
// The argument vector of one attempt (`deco`: the decoding options).
std::vector<std::string> comando(const std::string& video, double a, double largo, double fps, double fps_fuente,
                                 long long giro, const std::filesystem::path& destino,
                                 const std::vector<std::string>& deco, std::optional<double> salto = std::nullopt);
// Test hook: offers the hardware attempt first as on machines that have it.
void _forzar_hardware(bool si);
// Extracts [a, a + largo) of a clip of source rate `fps_fuente` into `destino`; the frames in it
// after the last attempt, 0 when the run was stopped; an attempt that gives fewer than every image
// of the stretch is followed by the next one. A chunk that outlives its time limit is killed and
// counts what it wrote.
long long _tramo(const std::string& video, double a, double largo, double fps, double fps_fuente, long long giro,
                 const std::filesystem::path& destino, const Limites& limites = {});

// ---- Stopping ----

// Sets the stop flag and kills every running extraction of the process.
void _cortar();
bool cortado() noexcept;
void _reanudar() noexcept;  // clears the flag (a run does at its start)
// Extractions running now (for tests).
std::size_t _vivos();

// ---- The run ----

struct Tramos {
  long long por_tramo = 1;  // frames per chunk
  double largo = 0.0;       // seconds per chunk
  long long total = 0;      // frames of the clip
  long long cuantos = 0;    // chunks
};
// `con_imagen`: the instants before which the clip has frames (Medida::con_imagen), which bound
// `total`; the chunks' size follows the duration alone.
Tramos tramos(double dur, double fps, std::optional<double> con_imagen = std::nullopt);
// The chunk numbers, nearest middle to `centro` first (ties: the lower number).
std::vector<long long> orden(const Tramos& t, double centro);

// Deletes the temporaries ".t<digit>…" of `out` older than `edad_s`.
void _barrer(const std::filesystem::path& out, double edad_s = 60.0);
// Deletes the folders of `raiz` opened longest ago while all of them weigh more than `limite`;
// `actual`, symbolic links and a folder another run is writing into stay.
void _recortar(const std::filesystem::path& raiz, const std::filesystem::path& actual, double limite = LIMITE);

// Events leave through this: type and fields in order.
using Emisor = std::function<void(const std::string& tipo, const herramientas::Json& campos)>;
// The scrub frames of `video` in project `d`: {carpeta, fps, total, duracion}, or an empty object
// for a clip of no duration (not a video). The chunks are extracted HILOS at a time and announced
// in the order they were started, nearest `centro` first. A chunk on disk is reused only when it was made from the clip as it is now (the size and
// modification time the folder's `.clip` records) and holds every image of its span. A pause or
// cancel stops every extraction and passes on. A last chunk short of its images ends the clip
// there: `total`, in the events that follow and in the result, counts the images given. An empty
// file and, once every other chunk was announced, a chunk that gave no image or, before the last,
// fewer than its span's end the run with the catalogue's `archivo_ilegible` naming the clip.
herramientas::Json generar(const std::filesystem::path& d, const std::string& video, long long giro, double centro,
                           const Emisor& ev, const Limites& limites = {});

}  // namespace cuadros
