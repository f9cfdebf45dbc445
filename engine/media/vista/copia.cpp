// One frame of a light file decoded in this process (copia.h).
#include "vista/copia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "config/aperturas.h"

namespace vista {

namespace {

// FFmpeg polls this during blocking input and output; returning 1 aborts the operation.
int al_interrumpir(void* parar) { return static_cast<const std::atomic<bool>*>(parar)->load() ? 1 : 0; }

// Owns the FFmpeg objects, so every early return of `leer_copia` releases them. A failed open
// leaves `fmt` null, which the destructor checks.
struct Archivo {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~Archivo() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    if (fmt) avformat_close_input(&fmt);
  }
};

// The quarter turns of a stream's display matrix (0 without one).
long giro_mostrado(const AVStream* st) {
  const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!m) return 0;
  const double r = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
  if (std::isnan(r)) return 0;
  // Brings the angle into 0-359, so -90 becomes 270.
  return ((std::lround(r) % 360) + 360) % 360;
}

// `f` scaled by area to at most `lado` on its long side, as packed RGB.
std::optional<Imagen> escalar(const AVFrame* f, int lado) {
  if (f->width <= 0 || f->height <= 0) return std::nullopt;
  // Never enlarges: 1920 x 1080 with `lado` 640 becomes 640 x 360, while a smaller frame keeps its
  // size. A very thin side is held at 1 pixel.
  const double s = std::min(1.0, static_cast<double>(lado) / std::max(f->width, f->height));
  Imagen r;
  r.ancho = std::max(1, static_cast<int>(std::lround(f->width * s)));
  r.alto = std::max(1, static_cast<int>(std::lround(f->height * s)));
  SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), r.ancho, r.alto,
                                   AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
  if (!sws) return std::nullopt;
  const std::unique_ptr<SwsContext, void (*)(SwsContext*)> borrar(sws, sws_freeContext);
  // the scaler writes aligned rows; they are packed afterwards
  const int paso = FFALIGN(r.ancho * 3, 64);
  // A width of 100 needs 300 bytes a row but is written in rows of 320; the copy below removes the
  // padding.
  std::vector<uint8_t> filas(static_cast<size_t>(paso) * r.alto + 64);
  uint8_t* destino[4] = {filas.data(), nullptr, nullptr, nullptr};
  const int pasos[4] = {paso, 0, 0, 0};
  if (sws_scale(sws, f->data, f->linesize, 0, f->height, destino, pasos) != r.alto) return std::nullopt;
  const size_t fila = static_cast<size_t>(r.ancho) * 3;
  r.rgb.resize(fila * r.alto);
  for (int y = 0; y < r.alto; ++y) std::memcpy(r.rgb.data() + fila * y, filas.data() + static_cast<size_t>(paso) * y, fila);
  return r;
}

}  // namespace

// Seeks to a key frame and decodes forward to the frame for `t`. The result has no image if
// anything fails, if `parar` is raised, or if the file ends before the target.
Leido leer_copia(const std::string& ruta, double t, int lado, const std::atomic<bool>& parar) {
  Leido leido;
  Archivo a;
  if (!a.pkt || !a.frame || !(a.fmt = avformat_alloc_context())) return leido;
  // Set before opening so that a slow open can also be cancelled through `parar`.
  a.fmt->interrupt_callback.callback = al_interrumpir;
  a.fmt->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&parar);
  if (avformat_open_input(&a.fmt, ruta.c_str(), nullptr, nullptr) < 0) return leido;  // frees fmt
  const AVCodec* codec = nullptr;
  const int i = av_find_best_stream(a.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (i < 0 || !codec) return leido;
  AVStream* st = a.fmt->streams[i];
  // Frames are not turned here, so a rotated stream is marked `ajeno` and left undecoded.
  if (giro_mostrado(st) != 0) {
    leido.ajeno = true;
    return leido;
  }
  if (!(a.dec = avcodec_alloc_context3(codec)) || avcodec_parameters_to_context(a.dec, st->codecpar) < 0) return leido;
  a.dec->thread_count = std::max(1, config::hilos_apertura());
  if (avcodec_open2(a.dec, codec, nullptr) < 0) return leido;

  // t from the file's start, in the stream's units
  int64_t objetivo = av_rescale_q(std::llround(std::max(0.0, t) * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base);
  // Timestamps need not start at zero. At 1/12800 per unit, 18.8 s is 240640, and the stream's own
  // start is added to it.
  if (st->start_time != AV_NOPTS_VALUE) objetivo += st->start_time;
  // Lands on a key frame at or before the target, since later frames depend on it; if that fails,
  // it tries the earliest position.
  if (av_seek_frame(a.fmt, i, objetivo, AVSEEK_FLAG_BACKWARD) < 0) av_seek_frame(a.fmt, i, INT64_MIN, AVSEEK_FLAG_BACKWARD);
  // The first decoded frame at or after the target is the one shown there.
  const auto recibir = [&]() -> bool {
    while (avcodec_receive_frame(a.dec, a.frame) == 0) {
      const int64_t pts = a.frame->best_effort_timestamp;
      // A frame without a timestamp cannot be compared with the target, so it is accepted.
      if (pts == AV_NOPTS_VALUE || pts >= objetivo) {
        leido.imagen = escalar(a.frame, lado);
        return true;
      }
      av_frame_unref(a.frame);
    }
    return false;
  };
  bool fin = false;
  while (!fin && !parar) {
    const int r = av_read_frame(a.fmt, a.pkt);
    if (r < 0) {
      // The decoder holds back delayed frames; a null packet makes it release them for one last
      // `recibir`.
      avcodec_send_packet(a.dec, nullptr);  // drain what is left at the end
      fin = true;
    } else {
      const bool nuestro = a.pkt->stream_index == i;
      const int enviado = nuestro ? avcodec_send_packet(a.dec, a.pkt) : 0;
      // The decoder keeps its own reference to the data, so the packet is released before any exit
      // from this branch.
      av_packet_unref(a.pkt);
      if (enviado < 0 && enviado != AVERROR(EAGAIN)) return leido;
      if (!nuestro) continue;
    }
    if (recibir()) return leido;
  }
  return leido;
}

}  // namespace vista
