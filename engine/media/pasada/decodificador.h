// The pass's decoding in this process: the first video stream of a file, every frame its decoder
// gives, in the order it gives them, as the pass's child decodes them (no frame dropped or
// repeated, none turned).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace pasada {

class DecodificadorAqui {
 public:
  // Opens `ruta` and its first video stream's decoder on `hilos` threads (0: as many as the
  // decoder picks), and where bits_por_hilo is positive on no more than one for each
  // bits_por_hilo bits a second of a stream whose rate is known. With `adelanto` > 0 a thread of
  // its own decodes up to that many frames ahead of `siguiente`, from its first call; the frames
  // are the same. Throws std::runtime_error when the file, its video or its decoder cannot be
  // opened.
  DecodificadorAqui(const std::string& ruta, int hilos, std::int64_t bits_por_hilo = 0, std::size_t adelanto = 0);
  ~DecodificadorAqui();
  DecodificadorAqui(const DecodificadorAqui&) = delete;
  DecodificadorAqui& operator=(const DecodificadorAqui&) = delete;

  // The next frame; nullptr at the end of the stream, after a read error, or once `parar` was
  // called. A packet the decoder refuses is skipped, as the child skips it. One thread at a time.
  std::shared_ptr<const AVFrame> siguiente();
  // Makes the `siguiente` running now, and every later one, end; from any thread.
  void parar() noexcept;
  // Ends the decoding: stopped, its thread (if any) joined. bien() and error() are read after it.
  void terminar() noexcept;
  // `siguiente` gave the stream's end without a read error, and no more than two thirds of the
  // packets sent were refused (where the child gives up with an error); false before the end.
  bool bien() const noexcept {
    return _fin_dado && !_fallo_lectura && 3 * _rechazados <= 2 * (_rechazados + _cuadros);
  }
  // The last error met, worded as the child words it; empty where none.
  const std::string& error() const noexcept { return _error; }
  // How many frames to decode ahead of pictures of ancho x alto: eight up to 640x360, fewer for
  // larger ones, one at least.
  static std::size_t adelanto_para(int ancho, int alto) noexcept;

 private:
  // Sends the next packet of the stream (the end once it is read); false once the end is sent.
  bool enviar();
  // The decoder's next frame, on the thread that decodes.
  std::shared_ptr<const AVFrame> decodificar();
  void adelantar() noexcept;

  std::string _ruta;
  AVFormatContext* _ic = nullptr;
  AVCodecContext* _cc = nullptr;
  AVPacket* _pkt = nullptr;
  int _flujo = -1;
  bool _fin_enviado = false, _fin = false, _fallo_lectura = false;
  long long _cuadros = 0, _rechazados = 0;
  bool _fin_dado = false;  // siguiente() gave the end
  std::string _error;
  std::atomic<bool> _parar{false};

  // The frames decoded ahead, their end (nullptr) last.
  const std::size_t _adelanto;
  std::mutex _m;
  std::condition_variable _hay, _lugar;
  std::deque<std::shared_ptr<const AVFrame>> _listos;
  bool _acabado = false;  // the thread gave its last frame
  std::exception_ptr _excepcion;  // what ended it, given with the end
  std::thread _hilo;
};

}  // namespace pasada
