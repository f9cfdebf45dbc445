/*
 * Delivers the gray images of chosen frames, one by one and in the order asked. `_grises` is the
 * entry: it tries `_lumas`, which seeks with FFmpeg and takes the luma plane directly without
 * converting to color. Whatever `_lumas` cannot vouch for is thrown as `DudaLuma`, and `_grises`
 * then continues with the exact reader from the first frame not yet delivered. The consumer thus
 * sees one uninterrupted sequence and can stop it by returning false.
 */
#include "curvas/lumas.h"
#include "herramientas/sondeo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <exception>
#include <filesystem>
#include <map>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "config/potencia.h"
#include "config/video.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "quibrano/lector_av.h"
#include "quibrano/muestreo.h"
#include "quibrano/rotacion.h"

namespace curvas {

// A format outside the table gives none, which sends the clip to the exact reader.
std::optional<int> _bits_luma(const std::string& formato) {
  static const std::map<std::string, int> tabla = {
      {"yuv420p", 8},  {"yuvj420p", 8}, {"yuv422p", 8},      {"yuvj422p", 8},
      {"yuv444p", 8},  {"yuvj444p", 8}, {"yuv420p10le", 10}, {"yuv422p10le", 10}};
  auto it = tabla.find(formato);
  if (it == tabla.end()) return std::nullopt;
  return it->second;
}

const std::array<std::uint8_t, 256>& LUT_RANGO() {
  static const std::array<std::uint8_t, 256> t = [] {
    std::array<std::uint8_t, 256> r{};
    for (int v = 0; v < 256; ++v) {
      // Stretches limited range to full: 16 becomes 0, 126 becomes 128 and 235 becomes 255; values
      // beyond either end are clamped.
      const double x = std::floor((v - 16) * 255.0 / 219.0 + 0.5);
      r[v] = static_cast<std::uint8_t>(std::clamp(x, 0.0, 255.0));
    }
    return r;
  }();
  return t;
}

namespace {

// Everything one call opens, closed on every way out.
struct Decodificador {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* fr = nullptr;
  // The FFmpeg calls accept null pointers, so this also serves when an error comes halfway through
  // the opening.
  ~Decodificador() {
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    if (fmt) avformat_close_input(&fmt);
  }
};

std::string texto_av(int e) {
  char b[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(e, b, sizeof b);
  return b;
}

bool girado(const std::uint8_t* matriz) {
  if (!matriz) return false;
  const double g = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matriz));
  // A matrix with no valid angle counts as no turn, as do multiples of 360; -90 leaves a nonzero
  // remainder and counts as one.
  return !std::isnan(g) && std::lround(g) % 360 != 0;
}

cv::Mat plano_y(const AVFrame* fr, int bits) {
  cv::Mat m(fr->height, fr->width, CV_8UC1);
  for (int y = 0; y < fr->height; ++y) {
    // Copied row by row because `linesize` can be larger than the visible width.
    const std::uint8_t* fila = fr->data[0] + static_cast<std::ptrdiff_t>(y) * fr->linesize[0];
    std::uint8_t* dst = m.ptr<std::uint8_t>(y);
    if (bits == 8) {
      std::copy(fila, fila + fr->width, dst);
    } else {
      for (int x = 0; x < fr->width; ++x) {
        // Ten-bit samples take two bytes, low byte first: AC 03 is 940, and dropping two bits
        // leaves 235.
        const unsigned s = fila[2 * x] | (static_cast<unsigned>(fila[2 * x + 1]) << 8);
        dst[x] = static_cast<std::uint8_t>(s >> 2);
      }
    }
  }
  return m;
}

}  // namespace

void _lumas(const std::string& video_file, const std::vector<long long>& idx, double fps, const Consumidor& dar) {
  config::contar_apertura();
  Decodificador d;
  // An absolute path behind "file:": a name with a protocol or a leading "-" is a file.
  if (!herramientas::archivo_de_medios(video_file)) throw DudaLuma("no es un archivo regular");
  const std::string url = "file:" + std::filesystem::absolute(video_file).string();
  if (int e = avformat_open_input(&d.fmt, url.c_str(), nullptr, nullptr); e < 0)
    throw DudaLuma("no abre: " + texto_av(e));
  if (int e = avformat_find_stream_info(d.fmt, nullptr); e < 0) throw DudaLuma("sin información: " + texto_av(e));
  int si = -1;
  for (unsigned i = 0; i < d.fmt->nb_streams; ++i)
    if (d.fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      si = static_cast<int>(i);
      break;
    }
  if (si < 0) throw DudaLuma("sin video");
  AVStream* st = d.fmt->streams[si];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) throw DudaLuma("sin decodificador");
  d.dec = avcodec_alloc_context3(codec);
  d.pkt = av_packet_alloc();
  d.fr = av_frame_alloc();
  if (!d.dec || !d.pkt || !d.fr) throw std::bad_alloc();
  if (int e = avcodec_parameters_to_context(d.dec, st->codecpar); e < 0) throw DudaLuma(texto_av(e));
  d.dec->thread_count = config::hilos(FOCO_HILOS);
  d.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (int e = avcodec_open2(d.dec, codec, nullptr); e < 0) throw DudaLuma("no decodifica: " + texto_av(e));

  const double tb = av_q2d(st->time_base);
  // A stream without an average rate gets 0, which the rate comparison below refuses for any real
  // `fps`, before `f0` is used as a divisor.
  const double f0 = st->avg_frame_rate.num && st->avg_frame_rate.den ? av_q2d(st->avg_frame_rate) : 0.0;
  const double t0 = st->start_time != AV_NOPTS_VALUE ? static_cast<double>(st->start_time) * tb : 0.0;
  const char* nombre = av_get_pix_fmt_name(d.dec->pix_fmt);
  const auto bits = _bits_luma(nombre ? nombre : "");
  if (!bits) throw DudaLuma(std::string("formato ") + (nombre ? nombre : "?"));
  // The indices were numbered at `fps`; at another rate they would name other frames. 29.97
  // against 30000/1001 passes, 30 does not.
  if (std::fabs(f0 - fps) > 0.001) throw DudaLuma("otro fps");
  // A turn stored with the stream is a turn of every frame, even where the decoder does not copy
  // it onto them.
  if (girado(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) throw DudaLuma("giro en el archivo");
  const bool rango_completo = std::string(nombre).rfind("yuvj", 0) == 0;
  cv::Mat lut;
  // Cloned so that the matrix owns its bytes and the shared constant table is never written
  // through it.
  if (!rango_completo) lut = cv::Mat(1, 256, CV_8UC1, const_cast<std::uint8_t*>(LUT_RANGO().data())).clone();

  for (const long long t : idx) {
    plataforma::comprobar_interrupcion();
    // Presentation time of frame t in seconds: at 25 fps with a start of 0, frame 50 is due at 2.0
    // s, and times just under 2.02 s still round to 50.
    const double obj = static_cast<double>(t) / f0 + t0;
    // Decoding starts at a key frame at or before the frame, the latest time numbered t; on MPEG-TS,
    // where the seek lands anywhere, the search leaves that key frame in the packet. A failed seek
    // reads on from where the file stands: the frame numbers tell.
    const auto hasta = static_cast<std::int64_t>(std::ceil((obj + 0.5 / f0) / tb)) - 1;
    bool pendiente = quibrano::buscar_clave(d.fmt, si, static_cast<std::int64_t>(obj / tb), hasta, d.pkt) == 1;
    // Drops the frames and references left from the previous target, and takes the decoder out of
    // draining if that target was found at the end of the file.
    avcodec_flush_buffers(d.dec);
    bool salida = false, hallado = false, fin = false;
    while (!hallado && !fin) {
      AVPacket* p = d.pkt;
      // When the search left the key frame in the packet, that one is decoded first; reading
      // another would lose it.
      int r = pendiente ? 0 : av_read_frame(d.fmt, p);
      pendiente = false;
      if (r < 0) {
        p = nullptr;  // drains the decoder
        // The loop still completes this round, so the frames the decoder was holding back are
        // examined before giving up.
        fin = true;
      } else if (p->stream_index != si) {
        av_packet_unref(p);
        continue;
      }
      const bool temprano = p && p->pts != AV_NOPTS_VALUE && static_cast<double>(p->pts) * tb < obj - FOCO_MARGEN / f0;
      // Well before the target, frames that no other depends on can be skipped; near it everything
      // is decoded, since the target itself may be such a frame.
      d.dec->skip_frame = temprano ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      r = avcodec_send_packet(d.dec, p);
      if (p) av_packet_unref(p);
      if (r < 0 && r != AVERROR_EOF) {
        // Errors before the first output are passed over, as decoding may have started where
        // references are lacking. Once frames have come out, an error puts the following ones in
        // doubt.
        if (salida) throw DudaLuma("decodificación: " + texto_av(r));
        continue;
      }
      while (true) {
        r = avcodec_receive_frame(d.dec, d.fr);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
          if (salida) throw DudaLuma("decodificación: " + texto_av(r));
          break;
        }
        salida = true;
        const AVFrameSideData* sd = av_frame_get_side_data(d.fr, AV_FRAME_DATA_DISPLAYMATRIX);
        if (sd && girado(sd->data)) throw DudaLuma("giro en el archivo");
        if (d.fr->pts == AV_NOPTS_VALUE) throw DudaLuma("cuadro sin tiempo");
        const long long k = herramientas::redondear_entero((static_cast<double>(d.fr->pts) * tb - t0) * f0);
        // Frames come out in display order, so a later number means the wanted one will not come.
        if (k > t) throw DudaLuma("cuadro salteado");
        if (k == t) {
          cv::Mat y = plano_y(d.fr, *bits);
          if (!lut.empty()) cv::LUT(y, lut, y);
          av_frame_unref(d.fr);
          // On false everything is closed by the destructor of `d`, and the remaining indices are
          // not sought.
          if (!dar(quibrano::straighten(video_file, y))) return;
          hallado = true;
          break;
        }
        av_frame_unref(d.fr);
      }
    }
    if (!hallado) throw DudaLuma("cuadro que no apareció");
  }
}

void _grises(const std::string& video_file, const std::vector<long long>& idx, double fps, const Consumidor& dar) {
  if (idx.empty()) return;
  size_t hechos = 0;
  bool parado = false;
  // An error of the consumer is kept apart: inside `_lumas` it would look like a decoding doubt,
  // and the frame would be delivered again by the exact reader.
  std::exception_ptr del_consumidor;
  auto contar = [&](const cv::Mat& g) {
    try {
      if (!dar(g)) {
        parado = true;
        return false;
      }
    } catch (...) {
      del_consumidor = std::current_exception();
      return false;
    }
    // Counts the frames accepted, which is also the position in `idx` where the exact reader must
    // resume: after 3 of 10, it starts at `idx[3]`.
    ++hechos;
    return true;
  };
  try {
    _lumas(video_file, idx, fps, contar);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    // Any doubt of the fast path: the rest goes by the exact reader.
  }
  if (del_consumidor) std::rethrow_exception(del_consumidor);
  if (parado || hechos >= idx.size()) return;

  config::Video cap = config::abrir_video(video_file);
  if (!cap.isOpened()) throw std::runtime_error("no se pudo abrir " + video_file);
  // Read in batches, so at most `TANDA` color frames are held at once; the same open video serves
  // them all.
  for (size_t i = hechos; i < idx.size(); i += TANDA) {
    const std::vector<long long> tanda(idx.begin() + static_cast<std::ptrdiff_t>(i),
                                       idx.begin() + static_cast<std::ptrdiff_t>(std::min(idx.size(), i + TANDA)));
    const auto cuadros = quibrano::frames_en_indices(video_file, tanda, fps, &cap);
    for (const auto& c : cuadros) {
      cv::Mat g;
      cv::cvtColor(c, g, cv::COLOR_BGR2GRAY);
      if (!dar(g)) return;
    }
    if (cuadros.size() < tanda.size()) return;  // the file ended
  }
}

}  // namespace curvas
