// Geometry of the single pass's pictures and the ffmpeg command that decodes a file once into a
// pipe of composite frames (live view, detector frame, thumbnail and quality frame stacked), with
// the viewer copy's pictures encoded by the same run; the commands that encode the copy's sound
// apart and join the two.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pasada/cupos.h"

namespace pasada {

inline constexpr int ANCHO = 640;      // widest live view
inline constexpr int DETECTOR = 256;   // scene detector frame width
inline constexpr int MINIATURA = 160;  // gray thumbnail width
inline constexpr int CALIDAD_W = 320;  // gray quality frame
inline constexpr int CALIDAD_H = 180;
// Viewer copy settings shared with the stand-alone copies.
inline constexpr int ALTO_PROXY = 540;
inline constexpr const char* BITRATE = "1500k";
inline constexpr double CLAVE_CADA_S = 0.5;
inline constexpr int CRF = 30;

// ffmpeg rotation filter for 90, -90 and 180 degrees; nullopt for any other value.
std::optional<std::string> TRANSPONER(int rotacion);

struct Geometria {
  int dw = 0, dh = 0;  // detector frame
  int w = 0, h = 0;    // live view; w is also the composite width
  int mh = 0;          // thumbnail height (width MINIATURA)
  int bh = 0;          // bottom band height
  int filas() const noexcept { return h + dh + bh; }
  std::size_t tam() const noexcept { return static_cast<std::size_t>(w) * filas() * 3; }
};
// Throws std::invalid_argument for a size that is not positive.
Geometria geometria(int ancho, int alto, int rotacion);

struct ParametrosComando {
  std::string entrada;  // what follows "-i"
  int ancho = 0, alto = 0;
  Decodificacion hw = Decodificacion::software;
  bool noref_hw = false;
  int rot = 0;
  bool audio = false;
  std::optional<int> hilos;
  std::optional<int> hilos_grafo;  // the child's filter-graph threads when set (else as `hilos`)
  std::optional<std::filesystem::path> parcial;  // partial viewer copy, when one is made
  // The copy's sound is encoded by a child of its own (`comando_sonido`): the copy gets none here.
  bool sonido_aparte = false;
  // The copy's pictures are made by children of their own from `Comando::cadena_aparte`: this
  // command makes none (its pictures for the pass stay those it would make beside a copy).
  bool copia_aparte = false;
  std::string pix_fmt;  // the decoded picture's format, as the probe names it
  Geometria g;
};

// The composite's four branches as separate chains from the body's input picture (the pads and
// stacks only place them): what the body makes of a picture, branch by branch. The detector frame
// and the live view end in bgr24, the quality frame and the thumbnail in gray: the same values as
// the first channel of the composite's bgr24 band.
struct Ramas {
  std::string calidad, detector, vista, miniatura;
  bool vacias() const noexcept { return calidad.empty(); }
};

struct Comando {
  std::vector<std::string> argv;
  std::string filtro;
  std::size_t tam = 0;
  // Decoder frame skipping in force (draft mode or RUVO_LECTURA_NOREF, never with a viewer copy):
  // the graph starts with "fps=source_fps", which repeats the last decoded frame where one was
  // skipped, so the pipe still carries frame k at position k.
  bool noref = false;
  // Pieces of `filtro`: `cabeza` ends in "[v];[v]" when the graph starts by halving the decoded
  // picture to sw x sh (or is "[0:v]", followed by the repeat filter when skipping), `cuerpo` runs
  // from "split=3" to "vstack=3[s]", `cadena_copia` is the viewer copy's chain from "[p]" (empty
  // without a copy).
  std::string cabeza, cuerpo, cadena_copia;
  int sw = 0, sh = 0;
  bool mitad_previa = false;  // the graph's first filter is the software halving
  // The copy's [p] is split off in `cabeza`, before the halving (which would leave its short side
  // under ALTO_PROXY); else it is split off the picture the body starts with.
  bool copia_previa = false;
  // With `copia_aparte`: the copy's chain from the decoded picture (no labels) for a child of its
  // own, giving the pictures the copy made here would get; empty where it would not (frames
  // picked by their number in the file).
  std::string cadena_aparte;
  Ramas ramas;                // empty where the body halves the picture itself
  std::string pix_fmt;        // as given
};

// Filter-graph threads of a child decoding ancho x alto pictures with `hilos` threads, at most
// `hilos`. With fewer than 4 (the cores are shared among several readers) one per started
// 1920x1080 of picture: on a busy machine the slice hand-offs cost more than they gain. With 4 or
// more one per started third of it: on one thread a 1080p graph's scales hold the child's main
// thread, which then sets the pace of a lone reader, while eight slices of it leave the decoder's
// threads waiting on theirs (640x360 still gets one; its few small scales gain nothing from
// slicing). The pictures sent to the reader do not depend on the count.
int hilos_de_grafo(int ancho, int alto, int hilos) noexcept;

// An output of raw frames: the graph's `etiqueta` as `formato` to `destino`, each frame as it
// leaves the graph. The frames are written by a thread of ffmpeg's fifo muxer, a couple of frames
// behind: the pipe writes then leave ffmpeg's main thread, which also runs the graph and feeds the
// viewer copy's encoder. The bytes are the plain raw muxer's; "-pix_fmt" stays just before `destino`.
std::vector<std::string> salida_cruda(const std::string& etiqueta, const std::string& formato,
                                      const std::string& destino);

// The copy's encoder arguments and shape (8-bit 4:2:0, no B-frames, the input's frame times and
// time base), key frames as `claves` gives them to "-force_key_frames".
std::vector<std::string> codificacion_de_copia(const std::string& claves);
// A key frame on the first frame at or after every CLAVE_CADA_S seconds from the copy's first.
std::string claves_de_copia();

// Builds the command; reads RUVO_RAPIDA, RUVO_BORRADOR, RUVO_RAPIDA_PASO and RUVO_LECTURA_NOREF.
Comando construir_comando(const ParametrosComando& p);

// The copy's sound alone from `entrada` (what follows "-i"), as the copy's own sound output
// encodes it: the first audio stream, AAC 96 kbit/s stereo, into an MP4 file.
std::vector<std::string> comando_sonido(const std::string& entrada, const std::filesystem::path& destino);
// The two halves of a partial copy whose sound is encoded apart: its name with ".video.mp4" and
// ".sonido.m4a" in place of ".mp4" (still partial files of the same owner).
std::filesystem::path parcial_video(const std::filesystem::path& parcial);
std::filesystem::path parcial_sonido(const std::filesystem::path& parcial);

// Partial name of a viewer copy: `proxy` with its extension replaced by
// ".<pid>-<thread>.parcial.mp4".
std::filesystem::path nombre_parcial(const std::filesystem::path& proxy);

}  // namespace pasada
