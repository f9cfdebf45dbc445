/*
 * Reads packets of a file's first video stream, feeds them to the decoder and hands out its frames
 * one by one. With no read-ahead, siguiente decodes on the caller's thread; otherwise a worker
 * fills a bounded queue that siguiente empties, and a null entry marks the end. The mutex guards
 * the queue and its end state, while the FFmpeg contexts and counters belong to whichever thread
 * decodes. The worker must therefore be joined before the contexts are freed or the results read.
 */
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

// Decoded frames held ahead of the pass: about 4 MiB of 8-bit 4:2:0 pictures, from one to eight.
constexpr std::size_t kBytesAdelanto = std::size_t{4} << 20;
constexpr std::size_t kMaximoAdelanto = 8;

}  // namespace

DecodificadorAqui::DecodificadorAqui(const std::string& ruta, int hilos, std::int64_t bits_por_hilo,
                                     std::size_t adelanto)
    : _ruta("file:" + std::filesystem::absolute(ruta).string()), _adelanto(adelanto) {
  // A throwing constructor never runs the destructor, so whatever was already opened is released
  // here; the free functions accept pointers that are still null.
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
  // The container's overall rate stands in when the stream states none.
  const std::int64_t tasa = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : _ic->bit_rate;
  if (bits_por_hilo > 0 && tasa > 0) {
    // Rounded up: 5,000,000 bits a second at 2,000,000 per thread gives 3 threads, and a limit of
    // 2 in hilos lowers that to 2.
    const int por_tasa = static_cast<int>(std::clamp<std::int64_t>((tasa + bits_por_hilo - 1) / bits_por_hilo, 1, 64));
    _cc->thread_count = hilos > 0 ? std::min(hilos, por_tasa) : por_tasa;
  }
  if (int e = avcodec_open2(_cc, codec, nullptr); e < 0) fallar(_ruta, e);
}

DecodificadorAqui::~DecodificadorAqui() {
  // The worker uses both contexts and the packet, so it has to be gone before they are freed.
  terminar();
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
      // A null packet puts the decoder in draining mode, so the frames it holds back for
      // reordering still come out.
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

std::size_t DecodificadorAqui::adelanto_para(int ancho, int alto) noexcept {
  // 4:2:0 takes one and a half bytes per pixel: 1280x720 needs 1,382,400 bytes, so 3 frames fit in
  // the budget; 1920x1080 gets 1.
  const std::size_t bytes = static_cast<std::size_t>(std::max(ancho, 1)) * static_cast<std::size_t>(std::max(alto, 1)) * 3 / 2;
  return std::clamp<std::size_t>(kBytesAdelanto / bytes, 1, kMaximoAdelanto);
}

void DecodificadorAqui::parar() noexcept {
  _parar.store(true);
  // Under the lock, so a wait that has just found nothing to do still sees the stop.
  std::lock_guard l(_m);
  _hay.notify_all();
  _lugar.notify_all();
}

void DecodificadorAqui::terminar() noexcept {
  parar();
  if (_hilo.joinable()) _hilo.join();
}

std::shared_ptr<const AVFrame> DecodificadorAqui::siguiente() {
  std::shared_ptr<const AVFrame> f;
  if (_adelanto == 0) {
    f = decodificar();
  } else {
    std::unique_lock l(_m);
    // Started on the first call, not at construction; _acabado prevents another start once the
    // worker has ended.
    if (!_hilo.joinable() && !_acabado) _hilo = std::thread([this] { adelantar(); });
    _hay.wait(l, [&] { return _parar.load() || !_listos.empty() || _acabado; });
    // After a stop, frames still queued are withheld. An empty queue here means the end was
    // already taken, so later calls keep returning null.
    if (_parar.load() || _listos.empty()) return nullptr;
    f = std::move(_listos.front());
    _listos.pop_front();
    // The failure is stored with the null entry, so frames decoded before it are delivered first.
    if (!f && _excepcion) std::rethrow_exception(_excepcion);
    _lugar.notify_one();
  }
  // The decoding thread set _fin before it gave the end.
  if (!f && _fin) _fin_dado = true;
  return f;
}

void DecodificadorAqui::adelantar() noexcept {
  while (true) {
    {
      std::unique_lock l(_m);
      // This thread alone adds entries, so the room found here still exists after decoding without
      // the lock.
      _lugar.wait(l, [&] { return _parar.load() || _listos.size() < _adelanto; });
      if (_parar.load()) break;
    }
    std::shared_ptr<const AVFrame> f;
    std::exception_ptr e;
    try {
      f = decodificar();
    } catch (...) {
      e = std::current_exception();
    }
    std::lock_guard l(_m);
    _listos.push_back(f);
    if (!f) {
      _excepcion = e;
      // Leaving the scope releases the lock before it is taken again below, where notify_all also
      // announces this last entry.
      break;
    }
    _hay.notify_one();
  }
  std::lock_guard l(_m);
  _acabado = true;
  _hay.notify_all();
}

std::shared_ptr<const AVFrame> DecodificadorAqui::decodificar() {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), liberar);
  if (!f) throw std::bad_alloc();
  while (!_parar.load() && !_fin) {
    // Receiving comes before sending because one packet may yield several frames or none; EAGAIN
    // means the decoder needs more input.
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
  // A stop is not the stream's end: _fin stays false, so bien() cannot report an interrupted
  // decoding as complete.
  if (!_parar.load()) _fin = true;
  return nullptr;
}

}  // namespace pasada
