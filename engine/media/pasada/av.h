// The media libraries' calls as the engine's own encoders, decoders and joins make them: a failed
// call as an exception with the library's text, and owners of the libraries' objects.
#pragma once

#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace pasada::av {

struct Fallo : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline std::string texto(int e) {
  char b[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(e, b, sizeof b);
  return b;
}

// Throws Fallo("<que>: <the library's text>") for a negative result.
inline void exigir(int r, const char* que) {
  if (r < 0) throw Fallo(std::string(que) + ": " + texto(r));
}

struct CerrarEntrada {
  void operator()(AVFormatContext* c) const noexcept { avformat_close_input(&c); }
};
// An output file, closed (its file too) without a trailer when the writing fails.
struct CerrarSalida {
  void operator()(AVFormatContext* c) const noexcept {
    if (!c) return;
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct LiberarCodificador {
  void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct LiberarCuadro {
  void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct LiberarPaquete {
  void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};

}  // namespace pasada::av
