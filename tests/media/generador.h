// Generated test media: short videos with camera metadata, recorder-like WAV files, still images
// and a small sample event. Every file is built once per test run into a cache folder (env
// RUVO_TEST_MEDIA, else a folder under /tmp), named by a hash of its description, under an
// exclusive flock so parallel test processes never build the same file twice or see it half-made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace medios_prueba {

enum class Codec { h264, hevc };
enum class Contenedor { mp4, mov, mkv };
enum class TipoAudio { ninguno, seno, ruido, voz, silencio };

// One stretch of picture from an ffmpeg lavfi source ("testsrc", "testsrc2", "smptebars", "color",
// "mandelbrot", or "noise": grey under ffmpeg's noise filter).
// Concatenated segments give hard scene cuts at their joins.
struct Segmento {
  std::string patron = "testsrc2";
  double duracion = 1.0;
  std::string color = "blue";  // only for "color"
};

struct Audio {
  TipoAudio tipo = TipoAudio::ninguno;
  double frecuencia = 440.0;   // seno
  std::string texto;           // voz (espeak-ng)
  int canales = 2;
  int tasa = 48000;
};

struct Video {
  double duracion = 1.0;       // seconds; ignored when `segmentos` is not empty
  int ancho = 320;
  int alto = 180;
  std::string fps = "25";      // ffmpeg rate text: "25", "30000/1001", ...
  Codec codec = Codec::h264;
  bool diez_bits = false;      // yuv420p10le instead of yuv420p
  std::string pix_fmt;         // overrides `diez_bits` when set ("yuvj420p", "yuv422p10le", ...)
  std::string patron = "testsrc2";
  std::string color = "blue";
  std::vector<Segmento> segmentos;
  // Filters applied to the picture before its pixel format, e.g. a crop that pans
  // ("scale=iw*2:ih,crop=iw/2:ih:x='t*20':y=0" keeps the size).
  std::string filtro;
  Audio audio;
  std::string creacion;        // creation_time tag, e.g. "2024-05-01T10:00:00.000000Z"
  std::string marca;           // make and com.apple.quicktime.make
  std::string modelo;          // model and com.apple.quicktime.model
  // Display rotation as ffprobe reports it in the display matrix side data (90, -90, 180);
  // mp4 and mov only. ffprobe shows 180 as -180.
  int rotacion = 0;
  Contenedor contenedor = Contenedor::mp4;
  bool inicio_rapido = true;   // +faststart (index at the front), mp4 and mov
  int gop = 0;                 // key-frame interval in frames; 0 = encoder default
  std::optional<std::uintmax_t> truncar_bytes;  // cut the finished file to this size
};

// Path of the cached file for `descripcion`, building it when missing. Throws std::runtime_error
// with the tool's error text when a tool fails.
std::filesystem::path video(const Video& descripcion);

enum class TipoSonido { tono, voz, ruido, silencio };

// A recorder-like WAV file (16-bit PCM).
struct Grabacion {
  double duracion = 2.0;
  int tasa = 48000;
  int canales = 1;
  TipoSonido tipo = TipoSonido::tono;
  double frecuencia = 440.0;
  std::string texto;           // voz
  double retraso_s = 0.0;      // silence added at the start
  double velocidad = 1.0;      // clock drift: 1.0001 plays 100 ppm fast (sox speed)
  double ganancia_db = 0.0;    // sox gain
};
std::filesystem::path wav(const Grabacion& descripcion);

enum class FormatoImagen { jpg, png };
struct Imagen {
  int ancho = 320;
  int alto = 240;
  FormatoImagen formato = FormatoImagen::jpg;
  std::string patron = "testsrc2";
  std::string color = "blue";
};
std::filesystem::path imagen(const Imagen& descripcion);

// A sample event: two camera folders with a few short clips each (creation times set, make and
// model tagged) and one folder of recorder WAV files. Files are copied into `carpeta`.
struct EventoMuestra {
  std::filesystem::path carpeta;
  std::vector<std::filesystem::path> camara_a;
  std::vector<std::filesystem::path> camara_b;
  std::vector<std::filesystem::path> audio;
};
EventoMuestra evento_muestra(const std::filesystem::path& carpeta);

// A day of an event filmed by several cameras and one recorder, with its script as the truth.
// One day sound (pink noise under espeak-ng phrases, about one every `cada_frase_s`) is heard by every
// camera and by the recorder; the picture changes look every `cada_escena_s` of the day. Each
// camera films a few overlapping stretches; camera 2 runs its clock `desfase_s` ahead; the recorder
// starts at day 0 (before the cameras) and its clock runs `deriva_ppm` fast (sox speed). The folder
// holds Camara<N>/ (MP4 files with creation times), Audio/GRAB0001.WAV and guion.json.
struct OpcionesDia {
  double duracion_s = 840.0;
  int camaras = 2;               // 2 or 3
  double cada_frase_s = 50.0;
  double cada_escena_s = 60.0;
  int ancho = 320;
  int alto = 180;
  int fps = 25;
  double desfase_s = 37.0;       // camera 2's clock ahead of the day
  double deriva_ppm = 40.0;      // the recorder's clock
  std::string inicio = "2024-06-15T16:00:00";  // day second 0, UTC
  // A speech: `discurso_frases` phrases back to back from day second `discurso_en_s` (none at 0),
  // in place of the single phrases it covers.
  double discurso_en_s = 0.0;
  int discurso_frases = 8;
  // Clips without a creation time (a camcorder's files, or tags stripped): only their file dates.
  bool sin_creacion = false;
};

struct Frase {
  std::string texto;
  double inicio_s = 0.0;         // day seconds
  double fin_s = 0.0;
};

struct TomaDia {
  int camara = 1;                // 1-based
  std::filesystem::path ruta;
  double inicio_s = 0.0;         // day second of the clip's first frame
  double duracion_s = 0.0;
  double desfase_s = 0.0;        // its clock minus the day's
};

struct DiaEvento {
  std::filesystem::path carpeta;
  OpcionesDia opciones;
  std::vector<Frase> guion;
  std::vector<TomaDia> tomas;
  std::filesystem::path grabadora;  // starts at day 0
  std::filesystem::path guion_json;
  // Camera folder of camera `n` (1-based).
  std::filesystem::path camara(int n) const;
};
DiaEvento evento_dia(const std::filesystem::path& carpeta, const OpcionesDia& opciones = {});
// The day `evento_dia` left in `carpeta` with `opciones`, read back from its guion.json (no media
// is made or touched); throws when the folder holds no such day.
DiaEvento leer_evento_dia(const std::filesystem::path& carpeta, const OpcionesDia& opciones);
// The day seconds camera `n` (1-based) films of a day of `dia` seconds, (start, end) per clip.
std::vector<std::pair<double, double>> tramos_camara(int n, double dia);

// The cache folder (created when missing).
std::filesystem::path carpeta_cache();

// A cached file made by `ffmpeg -hide_banner -v error -nostdin -y <argumentos...> <output>`,
// with extension `ext`; the arguments are the key. For fixtures no description above gives
// (other containers, re-encodings of a generated clip).
std::filesystem::path por_ffmpeg(const std::vector<std::string>& argumentos, const std::string& ext);
// The stream of `clip` remuxed into MPEG-TS (".mts"), as camcorders write it: its times then start
// past 1.4 s.
std::filesystem::path como_mts(const std::filesystem::path& clip);

// Standard output of `ffprobe -v error <argumentos...> <ruta>`; throws when ffprobe fails.
std::string sondear(const std::filesystem::path& ruta, const std::vector<std::string>& argumentos);
// One value: `ffprobe -v error -show_entries <entrada> -of default=nw=1:nk=1 [-select_streams s]`,
// first line, trimmed ("" when absent).
std::string valor(const std::filesystem::path& ruta, const std::string& entrada,
                  const std::string& flujo = "");

}  // namespace medios_prueba
