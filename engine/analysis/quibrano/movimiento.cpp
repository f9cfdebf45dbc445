/*
 * Samples the movement along a span of a video by decoding it with FFmpeg and measuring each taken
 * frame against the one taken before. The exported entry calls medir, which falls through from the
 * hardware attempt to a Decodificacion; its recorrer seeks to a key frame, decodes forward and
 * hands on gray pictures spaced by the requested step. _mov_grises makes the same walk but keeps
 * the pictures. A decoding error becomes an empty list in medir, while _mov_grises lets it reach
 * the caller.
 */
#include "quibrano/movimiento.h"
#include "herramientas/sondeo.h"

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "config/video.h"
#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "quibrano/avisos.h"
#include "quibrano/lector_av.h"
#include "quibrano/movimiento_medida.h"
#include "quibrano/numeros.h"
#include "quibrano/tablas_perfil.h"

namespace quibrano {
namespace {

using herramientas::Json;

class ErrorDecodificacion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One software decoding of the span.
class Decodificacion {
 public:
  explicit Decodificacion(const std::string& video_file) {
    if (!herramientas::archivo_de_medios(video_file)) throw ErrorDecodificacion("no es un archivo regular");
    // The explicit prefix selects FFmpeg's file protocol, so a colon in the path is not read as
    // the name of another protocol.
    const std::string url = "file:" + std::filesystem::absolute(video_file).string();
    if (avformat_open_input(&fc_, url.c_str(), nullptr, nullptr) < 0) {
      fc_ = nullptr;
      throw ErrorDecodificacion("no se pudo abrir");
    }
    if (avformat_find_stream_info(fc_, nullptr) < 0) throw ErrorDecodificacion("sin información de flujos");
  }
  // recorrer can throw before some of these exist; FFmpeg's free functions accept a pointer to
  // null, so a half-prepared object is released correctly.
  ~Decodificacion() {
    if (sws_) sws_freeContext(sws_);
    av_frame_free(&fr_);
    av_packet_free(&pk_);
    avcodec_free_context(&cc_);
    if (fc_) avformat_close_input(&fc_);
  }
  // The members are owning raw pointers, so a copy would free them twice.
  Decodificacion(const Decodificacion&) = delete;
  Decodificacion& operator=(const Decodificacion&) = delete;

  // The samples of the span, each frame prepared once for its two pairs.
  std::vector<MuestraMov> leer(double start, double end, double paso) {
    std::vector<MuestraMov> out;
    std::optional<CuadroMov> prev;
    recorrer(start, end, paso, [&](cv::Mat g) {
      CuadroMov cuadro(std::move(g));
      // The first frame only fills prev, so n frames taken give n - 1 samples.
      if (prev) out.push_back(medir_par(*prev, cuadro));
      prev = std::move(cuadro);
    });
    return out;
  }

  // Hands each frame taken, as gray, to `cuadro`.
  template <class F>
  void recorrer(double start, double end, double paso, F&& cuadro) {
    for (unsigned i = 0; i < fc_->nb_streams; ++i)
      if (fc_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        s_ = int(i);
        break;
      }
    if (s_ < 0) throw ErrorDecodificacion("sin flujo de video");
    AVStream* st = fc_->streams[s_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) throw ErrorDecodificacion("sin decodificador");
    // recorrer is meant to run once per object: it stores its allocations in members that the
    // destructor frees once, and a second run would overwrite them.
    cc_ = avcodec_alloc_context3(codec);
    if (!cc_ || avcodec_parameters_to_context(cc_, st->codecpar) < 0) throw ErrorDecodificacion("parámetros");
    cc_->pkt_timebase = st->time_base;
    if (avcodec_open2(cc_, codec, nullptr) < 0) throw ErrorDecodificacion("no se pudo abrir el decodificador");
    pk_ = av_packet_alloc();
    fr_ = av_frame_alloc();
    if (!pk_ || !fr_) throw std::bad_alloc();
    // Seconds of the file count from its video stream's start, as the frame readers number frames.
    const double tb = av_q2d(st->time_base);
    const std::int64_t inicio = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // The seek target is in stream ticks counted from the stream's own start. With a time base of
    // 1/512, a stream start of 100 and start = 2 s, it is 100 + 1024 = 1124; a negative start is
    // taken as 0.
    const auto ts = inicio + static_cast<std::int64_t>(std::max(0.0, start) / tb);
    const int buscada = buscar_clave(fc_, s_, ts, ts, pk_);
    if (buscada < 0) throw ErrorDecodificacion("búsqueda");
    bool pendiente = buscada == 1;  // the key frame the seek found, the first packet to decode

    // Earliest time at which the next frame is taken. Frames between the key frame and start still
    // have to be decoded, because later ones may refer to them, but they are dropped by this
    // limit.
    double t_sig = start;
    bool fin_flujo = false, parar = false;
    auto tomar = [&]() {
      while (!parar) {
        const int r = avcodec_receive_frame(cc_, fr_);
        // Either the decoder needs another packet or it has been fully drained; both hand control
        // back to the reading loop.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) throw ErrorDecodificacion("decodificación");
        // Checked for each decoded frame, including those dropped below, so a long run-up from the
        // key frame can also be interrupted.
        plataforma::comprobar_interrupcion();
        if (fr_->pts == AV_NOPTS_VALUE) continue;
        const double t = double(fr_->pts - inicio) * tb;
        // The millisecond of slack keeps rounding in the timestamps from rejecting a frame that
        // falls on the limit.
        if (t < t_sig - 0.001) continue;
        if (t > end) {
          parar = true;
          return;
        }
        // The step counts from the frame actually taken, not from a fixed grid. At 25 frames per
        // second, with start 10 and a step of 0.5, the frames taken are 10.00, 10.52 and 11.04.
        t_sig = t + paso;
        cuadro(gris(fr_));
      }
    };
    while (!parar && !fin_flujo) {
      // A packet left in pk_ by the seek is used first; reading another here would overwrite the
      // key frame that the following frames depend on.
      const int r = pendiente ? 0 : av_read_frame(fc_, pk_);
      pendiente = false;
      if (r == AVERROR_EOF) {
        fin_flujo = true;
        // The null packet puts the decoder into draining, so the call to tomar below still
        // collects the frames it was holding back before the loop ends.
        avcodec_send_packet(cc_, nullptr);
      } else if (r < 0) {
        throw ErrorDecodificacion("lectura");
      } else {
        const bool nuestro = pk_->stream_index == s_;
        const int env = nuestro ? avcodec_send_packet(cc_, pk_) : 0;
        // Released before the error test, so packets of other streams and rejected ones are let go
        // too.
        av_packet_unref(pk_);
        if (env < 0 && env != AVERROR(EAGAIN)) throw ErrorDecodificacion("decodificación");
        if (!nuestro) continue;
      }
      tomar();
    }
  }

 private:
  // The frame as 8-bit gray of a 480 × 270 BGR picture.
  cv::Mat gris(const AVFrame* f) {
    // Returns the same converter while the frame size and format hold, and frees it and builds
    // another if they change mid-stream, so the result must be stored back. The picture is
    // stretched to 480 × 270 whatever its proportions.
    sws_ = sws_getCachedContext(sws_, f->width, f->height, AVPixelFormat(f->format), 480, 270, AV_PIX_FMT_BGR24,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) throw ErrorDecodificacion("sin conversión");
    cv::Mat bgr(270, 480, CV_8UC3);
    uint8_t* dst[4] = {bgr.data, nullptr, nullptr, nullptr};
    int paso[4] = {int(bgr.step), 0, 0, 0};
    sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, paso);
    // A new matrix for each frame, so pictures kept by _mov_grises do not share pixels.
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
  }

  AVFormatContext* fc_ = nullptr;
  AVCodecContext* cc_ = nullptr;
  AVPacket* pk_ = nullptr;
  AVFrame* fr_ = nullptr;
  SwsContext* sws_ = nullptr;
  int s_ = -1;
};

}  // namespace

std::vector<cv::Mat> _mov_grises(const std::string& video_file, double start, double end, double paso) {
  std::vector<cv::Mat> out;
  Decodificacion(video_file).recorrer(start, end, paso, [&](cv::Mat g) { out.push_back(std::move(g)); });
  return out;
}

void _mov_abrir_hw(const std::string&) { throw ErrorDecodificacion("decodificación por hardware no disponible"); }

namespace {

// The samples of a span not cached: hardware first; its failure (here always, at once) hands over
// to software decoding.
std::vector<MuestraMov> medir(const std::string& video_file, double start, double end, double paso) {
  std::vector<MuestraMov> out;
  try {
    // contar_apertura runs before each of the two attempts, whatever their outcome, so a span
    // decoded in software calls it twice.
    config::contar_apertura();
    _mov_abrir_hw(video_file);
  } catch (const std::exception&) {
    // Comes first in the handler so that an interruption is not mistaken for a failed opening and
    // answered by the software decoder.
    plataforma::relanzar_interrupcion();
    try {
      config::contar_apertura();
      Decodificacion d(video_file);
      out = d.leer(start, end, paso);
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
      // Samples gathered before a failure are lost with the exception, so the caller gets the
      // whole list or none; a span with fewer than two frames taken also gives an empty one.
      out.clear();
    }
  }
  return out;
}

}  // namespace

}  // namespace quibrano

// The movement table samples a span it lacks through this entry.
RUVO_ENTRADA(quibrano::FirmaMedidorMov, quibrano_medir_movimiento)
std::vector<quibrano::MuestraMov> quibrano_medir_movimiento(const std::string& video_file, double start, double end,
                                                            double paso) {
  return quibrano::medir(video_file, start, end, paso);
}
