// The exact reader: frames at given frame numbers decoded in this process on the system's FFmpeg
// libraries, bit for bit and numbered as OpenCV's capture gives them when it reads forward, for
// the files where that holds. A process-wide switch requires OpenCV's capture to be built on the
// same libavcodec and libswscale; a reader refuses (`NoExacto`) every file OpenCV would number
// differently.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "config/sondeo_contenedor.h"

struct AVFormatContext;
struct AVInputFormat;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace quibrano {

// Something of the file does not fit OpenCV's numbering: read it with OpenCV.
class NoExacto : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure reported by FFmpeg's libraries (a file that does not open, a decoding error).
class ErrorAV : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether this process may read frames exactly. Decided at the first call: `RUVO_AV` not "0"
// and the avcodec and swscale (major, minor) of OpenCV's build information equal to those of
// the libraries loaded here. Any failure while deciding leaves it off.
bool _av_exacto();
// Turns the switch off for the rest of the process.
void apagar_av_exacto();
// (major, minor) of library `nombre` in OpenCV's build information `texto`: the first
// "<nombre>:<blanks>YES (<major>.<minor>." it holds.
std::optional<std::pair<int, int>> version_compilada(const std::string& texto, const std::string& nombre);

// Whether every picture parameter set of an HEVC stream's MP4 configuration record (its
// extradata) codes the rows of each picture as wavefronts, without tiles: the one layout whose
// rows FFmpeg's decoder spreads over slice threads. False for anything else, or unreadable.
bool ondas_hevc(const std::uint8_t* datos, int tam);

// Whether a container has no index (MPEG-TS: ".mts", ".m2ts"), by its format or of a file.
using config::contenedor_sin_indice;
using config::formato_sin_indice;

// Readies stream `s` of `c` for decoding whole every frame from the one at timestamp `ts` on,
// whose own timestamps may run up to `hasta` (at least `ts`). In a container with an index (MP4,
// MOV) that is the seek back to the key frame at or before `ts` (0). Without one (MPEG-TS) the
// seek lands on whatever packet lies near the aim, so the aim moves back from `hasta`, a second
// and then twice as far each time, until the first key frame read after the landing has a
// timestamp at most `hasta`. That key frame is left in `pendiente`, to be decoded before the
// container's next packet (1). Once the aim passes the stream's start the container is put back
// at its first byte (0). A failed seek gives its libav error (< 0). Packets are only read, never
// decoded; a pause or cancel request throws between seeks.
int buscar_clave(AVFormatContext* c, int s, std::int64_t ts, std::int64_t hasta, AVPacket* pendiente);

// One open file and its decoder, kept open between calls.
class LectorAV {
 public:
  // Opens `video_file` (MP4, MOV or MPEG-TS), checks it against `fps_cv` (the rate OpenCV's
  // capture reports) and decodes up to its first frame. Throws `NoExacto` ("fps", "contenedor
  // <formato>", "paso no entero": a frame is not a whole number of time-base units in MP4 or
  // MOV, "sin fotogramas") or `ErrorAV`; nothing stays open after a failure.
  LectorAV(const std::string& video_file, double fps_cv);
  ~LectorAV();
  LectorAV(const LectorAV&) = delete;
  LectorAV& operator=(const LectorAV&) = delete;

  std::mutex cerrojo;  // held by the caller around `cuadros`
  int usuarios = 0;    // holders at the moment; the pool's, under the pool's lock

  // floor(x + 0.5).
  static long long _redondeo(double x);
  // Frame number of a presentation timestamp in stream time-base units.
  long long _num(std::int64_t pts) const;

  // BGR frames of the non-decreasing `indices`, one per entry; fewer when the file ends first.
  // Throws `NoExacto` ("girado", "falta el cuadro <n>") or `ErrorAV`; a pause or cancel
  // request throws `plataforma::Interrupcion` between packets. With `suelto` (frames asked one
  // call at a time, far apart) the decoder is drained as soon as the last frame's packet is in,
  // so its frame threads decode nothing past it, and the next call seeks.
  std::vector<cv::Mat> cuadros(const std::vector<long long>& indices, bool suelto = false);
  // Closes the container; errors while closing are ignored. Later calls of `cuadros` fail.
  void cerrar() noexcept;

  const std::string& firma() const { return firma_; }   // codec/pix_fmt/WxH (coded size)
  const std::string& saltar() const { return saltar_; } // "NONREF" for H.264, else "DEFAULT"
  double dur() const { return dur_; }                   // one frame in time-base units
  std::int64_t inicio() const { return inicio_; }       // stream start, time-base units
  long long base() const { return base_; }              // number of the first decoded frame
  long long busquedas() const { return busquedas_; }    // seeks made so far
  bool cerrado() const { return c_ == nullptr; }
  bool por_hileras() const { return por_hileras_; }     // decoding on slice threads
  // The container has no index (MPEG-TS): its seek lands on whatever packet lies near the aim,
  // so every seek looks for the key frame at or before the wanted frame itself. OpenCV's capture
  // lands anywhere there too: only its forward reading gives the frames this reader numbers.
  bool sin_indice() const { return sin_indice_; }

 private:
  void abrir(const std::string& video_file, double fps_cv);
  void liberar() noexcept;
  void buscar(long long w);
  int leer_paquete();
  cv::Mat a_bgr(const AVFrame* fr);
  int giro(const AVFrame* fr) const;

  AVFormatContext* c_ = nullptr;
  int s_ = -1;
  AVCodecContext* cc_ = nullptr;
  AVPacket* pk_ = nullptr;
  AVPacket* pendiente_ = nullptr;  // the key frame a seek found, read before the next packet
  bool hay_pendiente_ = false;
  AVFrame* fr_ = nullptr;
  AVFrame* bgr_ = nullptr;
  SwsContext* sws_ = nullptr;
  double fps_ = 0.0;
  double dur_ = 0.0;
  std::int64_t inicio_ = 0;
  std::string saltar_;
  std::string firma_;
  std::optional<std::int64_t> fed_;
  long long base_ = 0;
  std::optional<std::int64_t> pos_;
  int giro_flujo_ = 0;  // rotation of the stream's display matrix
  long long busquedas_ = 0;
  bool por_hileras_ = false;
  bool sin_indice_ = false;
};

// Resets the switch to undecided (tests).
void _reiniciar_av_exacto();

}  // namespace quibrano
