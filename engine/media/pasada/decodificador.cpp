#include "pasada/decodificador.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "pasada/av.h"

namespace pasada {
namespace {

void liberar(AVFrame* f) noexcept { av_frame_free(&f); }

}  // namespace

DecodificadorAqui::DecodificadorAqui(const std::string& ruta, int hilos, std::int64_t bits_por_hilo)
    : _ruta("file:" + std::filesystem::absolute(ruta).string()) {
  auto fallar = [&](const std::string& que, int e) {
    avcodec_free_context(&_cc);
    avformat_close_input(&_ic);
    av_packet_free(&_pkt);
    throw std::runtime_error(que + ": " + av::texto(e));
  };
  _pkt = av_packet_alloc();
  _ic = avformat_alloc_context();
  if (!_pkt || !_ic) fallar("decodificación", AVERROR(ENOMEM));
  // A stop asked for ends a read that waits.
  _ic->interrupt_callback = {[](void* yo) { return static_cast<DecodificadorAqui*>(yo)->_parar.load() ? 1 : 0; },
                             this};
  if (int e = avformat_open_input(&_ic, _ruta.c_str(), nullptr, nullptr); e < 0) fallar(_ruta, e);
  if (int e = avformat_find_stream_info(_ic, nullptr); e < 0) fallar(_ruta, e);
  for (unsigned i = 0; i < _ic->nb_streams; ++i) {
    if (_flujo < 0 && _ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) _flujo = static_cast<int>(i);
    else _ic->streams[i]->discard = AVDISCARD_ALL;
  }
  if (_flujo < 0) fallar(_ruta, AVERROR_STREAM_NOT_FOUND);
  const AVStream* st = _ic->streams[_flujo];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) fallar(_ruta, AVERROR_DECODER_NOT_FOUND);
  _cc = avcodec_alloc_context3(codec);
  if (!_cc) fallar("decodificación", AVERROR(ENOMEM));
  if (int e = avcodec_parameters_to_context(_cc, st->codecpar); e < 0) fallar(_ruta, e);
  _cc->pkt_timebase = st->time_base;
  _cc->thread_count = hilos > 0 ? hilos : 0;
  const std::int64_t tasa = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : _ic->bit_rate;
  if (bits_por_hilo > 0 && tasa > 0) {
    const int por_tasa = static_cast<int>(std::clamp<std::int64_t>((tasa + bits_por_hilo - 1) / bits_por_hilo, 1, 64));
    _cc->thread_count = hilos > 0 ? std::min(hilos, por_tasa) : por_tasa;
  }
  if (int e = avcodec_open2(_cc, codec, nullptr); e < 0) fallar(_ruta, e);
}

DecodificadorAqui::~DecodificadorAqui() {
  avcodec_free_context(&_cc);
  avformat_close_input(&_ic);
  av_packet_free(&_pkt);
}

bool DecodificadorAqui::enviar() {
  while (!_parar.load()) {
    const int r = av_read_frame(_ic, _pkt);
    if (r == AVERROR(EAGAIN)) continue;
    if (r < 0) {
      // A read error ends the stream, as the end of the file does; the frames still held are given.
      if (r != AVERROR_EOF && !_parar.load()) _error = _ruta + ": " + av::texto(r);
      avcodec_send_packet(_cc, nullptr);
      _fin_enviado = true;
      return false;
    }
    if (_pkt->stream_index != _flujo) {
      av_packet_unref(_pkt);
      continue;
    }
    const int e = avcodec_send_packet(_cc, _pkt);
    av_packet_unref(_pkt);
    if (e < 0 && e != AVERROR(EAGAIN)) {
      ++_rechazados;
      _error = "Error while decoding stream #0:" + std::to_string(_flujo) + ": " + av::texto(e);
    }
    return true;
  }
  return false;
}

std::shared_ptr<const AVFrame> DecodificadorAqui::siguiente() {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), liberar);
  if (!f) throw std::bad_alloc();
  while (!_parar.load() && !_fin) {
    const int r = avcodec_receive_frame(_cc, f.get());
    if (r == 0) {
      ++_cuadros;
      return f;
    }
    if (r == AVERROR_EOF) break;
    if (r != AVERROR(EAGAIN)) {
      // The frame is lost; decoding goes on from the next packet.
      ++_rechazados;
      _error = "Error while decoding stream #0:" + std::to_string(_flujo) + ": " + av::texto(r);
    }
    if (_fin_enviado) break;  // nothing more after the end (or a failure while draining)
    enviar();
  }
  if (!_parar.load()) _fin = true;
  return nullptr;
}

}  // namespace pasada
