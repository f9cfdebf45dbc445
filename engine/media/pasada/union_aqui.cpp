/*
 * Remuxes one video stream and one audio stream into an MP4 through libavformat, with no decoding
 * or encoding. unir_aqui turns the outcome into a result and removes the output on failure;
 * unir_o_fallar does the work and reports errors by throwing. It opens both inputs, declares the
 * output streams, writes the header, merges packets by time and closes with the trailer. Index 0
 * is the video and 1 the audio in each pair of arrays.
 */
#include "pasada/union_aqui.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include "pasada/av.h"
#include "pasada/grafo.h"
#include "plataforma/interrupcion.h"

namespace fs = std::filesystem;

namespace pasada {
namespace {

using av::CerrarSalida;
using av::exigir;
using av::Fallo;

using LiberarPaquete = av::LiberarPaquete;
using Entrada = std::unique_ptr<AVFormatContext, av::CerrarEntrada>;

// The "file:" prefix keeps a path containing a colon from being taken for a protocol.
// avformat_open_input frees the context itself when it fails, so Entrada takes ownership only
// after success.
Entrada abrir(const fs::path& ruta) {
  AVFormatContext* c = nullptr;
  const std::string url = "file:" + ruta.string();
  exigir(avformat_open_input(&c, url.c_str(), nullptr, nullptr), "apertura de una mitad");
  Entrada e(c);
  exigir(avformat_find_stream_info(c, nullptr), "lectura de una mitad");
  return e;
}

// One input stream copied to a new output stream as it is: parameters, time base, aspect,
// side data (a rotation) and its own tags.
AVStream* copiar_flujo(AVFormatContext* oc, const AVStream* de) {
  AVStream* a = avformat_new_stream(oc, nullptr);
  if (!a) throw std::bad_alloc();
  exigir(avcodec_parameters_copy(a->codecpar, de->codecpar), "parámetros de la copia");
  a->codecpar->codec_tag = 0;  // the muxer's own tag for the codec
  a->time_base = de->time_base;
  a->sample_aspect_ratio = de->sample_aspect_ratio;
  a->avg_frame_rate = de->avg_frame_rate;
  a->r_frame_rate = de->r_frame_rate;
  a->disposition = de->disposition;
  for (int i = 0; i < de->nb_side_data; ++i) {
    const AVPacketSideData& s = de->side_data[i];
    uint8_t* d = av_stream_new_side_data(a, s.type, s.size);
    if (!d) throw std::bad_alloc();
    std::copy(s.data, s.data + s.size, d);
  }
  exigir(av_dict_copy(&a->metadata, de->metadata, 0), "etiquetas de la copia");
  return a;
}

// The next packet of one input's chosen stream, the others skipped; false at its end.
bool siguiente(AVFormatContext* c, int indice, AVPacket* p) {
  while (true) {
    // av_read_frame does not release what the packet already holds, so each turn drops the
    // previous or skipped packet first.
    av_packet_unref(p);
    const int r = av_read_frame(c, p);
    if (r == AVERROR_EOF) return false;
    exigir(r, "lectura de una mitad");
    if (p->stream_index == indice) return true;
  }
}

void unir_o_fallar(const fs::path& video, const fs::path& sonido, const fs::path& destino) {
  registro_solo_errores();
  std::array<Entrada, 2> en = {abrir(video), abrir(sonido)};
  const std::array<AVMediaType, 2> tipos = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO};
  std::array<int, 2> de{};
  for (std::size_t k = 0; k < 2; ++k) {
    // The first stream of its kind.
    de[k] = -1;
    for (unsigned i = 0; i < en[k]->nb_streams; ++i) {
      if (en[k]->streams[i]->codecpar->codec_type == tipos[k]) {
        de[k] = static_cast<int>(i);
        break;
      }
    }
    if (de[k] < 0) throw Fallo("una mitad sin su flujo");
  }

  const std::string url = "file:" + destino.string();
  AVFormatContext* crudo = nullptr;
  exigir(avformat_alloc_output_context2(&crudo, nullptr, "mp4", url.c_str()), "salida");
  std::unique_ptr<AVFormatContext, CerrarSalida> oc(crudo);
  exigir(av_dict_copy(&oc->metadata, en[0]->metadata, 0), "etiquetas de la copia");
  std::array<AVStream*, 2> a{};
  for (std::size_t k = 0; k < 2; ++k) a[k] = copiar_flujo(oc.get(), en[k]->streams[de[k]]);
  exigir(avio_open(&oc->pb, url.c_str(), AVIO_FLAG_WRITE), "creación de la copia");
  AVDictionary* opciones = nullptr;
  av_dict_set(&opciones, "movflags", "+faststart", 0);
  // The muxer may replace the time bases requested in copiar_flujo here, so output time bases are
  // read only after this call. The leftover options are freed before the result is checked, so a
  // throw cannot leak them.
  const int r_cabecera = avformat_write_header(oc.get(), &opciones);
  av_dict_free(&opciones);
  exigir(r_cabecera, "cabecera de la copia");

  std::array<std::unique_ptr<AVPacket, LiberarPaquete>, 2> p = {
      std::unique_ptr<AVPacket, LiberarPaquete>(av_packet_alloc()),
      std::unique_ptr<AVPacket, LiberarPaquete>(av_packet_alloc())};
  if (!p[0] || !p[1]) throw std::bad_alloc();
  std::array<bool, 2> hay{};
  // Each slot of p holds the next unwritten packet of its input, and hay tells whether there is
  // one.
  for (std::size_t k = 0; k < 2; ++k) hay[k] = siguiente(en[k].get(), de[k], p[k].get());
  // The pictures start at a key frame: any packet before the first one has nothing to refer to.
  while (hay[0] && !(p[0]->flags & AV_PKT_FLAG_KEY)) hay[0] = siguiente(en[0].get(), de[0], p[0].get());
  // Decode time in microseconds, which makes the two time bases comparable: 3003 at 1/90000 gives
  // 33367 and 1024 at 1/48000 gives 21333, so the audio packet goes first. A packet without any
  // timestamp sorts before all timed ones.
  auto momento = [&](std::size_t k) {
    const AVPacket& q = *p[k];
    const int64_t t = q.dts != AV_NOPTS_VALUE ? q.dts : q.pts;
    return t == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(t, en[k]->streams[de[k]]->time_base, AV_TIME_BASE_Q);
  };
  long long escritos = 0;
  while (hay[0] || hay[1]) {
    if (++escritos % 256 == 0) plataforma::comprobar_interrupcion();
    // The earlier packet first, the pictures' on a tie: the halves are read in step.
    const std::size_t k = !hay[1] ? 0 : !hay[0] ? 1 : (momento(1) < momento(0) ? 1 : 0);
    AVPacket* q = p[k].get();
    av_packet_rescale_ts(q, en[k]->streams[de[k]]->time_base, a[k]->time_base);
    q->stream_index = a[k]->index;
    // The byte position belonged to the input file and means nothing in the output.
    q->pos = -1;
    // The muxer takes over the packet's reference and leaves q blank, so the same packet can
    // receive the next read.
    exigir(av_interleaved_write_frame(oc.get(), q), "escritura de la copia");
    hay[k] = siguiente(en[k].get(), de[k], q);
  }
  exigir(av_write_trailer(oc.get()), "cierre de la copia");
  // Closing explicitly lets an error from the final flush count as a failed join.
  exigir(avio_closep(&oc->pb), "cierre de la copia");
}

void quitar(const fs::path& ruta) noexcept {
  std::error_code ec;
  fs::remove(ruta, ec);
}

}  // namespace

// The contexts held by unir_o_fallar are destroyed during unwinding, before the handlers remove
// destino. Fallo and bad_alloc fall through to the shared removal below.
bool unir_aqui(const fs::path& video, const fs::path& sonido, const fs::path& destino) {
  try {
    unir_o_fallar(video, sonido, destino);
    return true;
  } catch (const plataforma::Interrupcion&) {
    quitar(destino);
    throw;
  } catch (const Fallo&) {
  } catch (const std::bad_alloc&) {
  }
  quitar(destino);
  return false;
}

}  // namespace pasada
