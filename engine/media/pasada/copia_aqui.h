// The viewer copy encoded in this process from the pictures the pass's child sends, where its
// chain starts from them: no second decoding of the file, and no scaler or encoder on the child's
// one main thread. The frame times are the source's: the k-th picture takes the k-th smallest
// presentation time among the video packets, moved as one ffmpeg run moves them (the file's start
// at 0), and the key frames fall where that run would force them, so the copy has the frames,
// times and key frames of a copy encoded by the pass's child.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace pasada {

// The copy's size from pictures of ancho x alto, as its chain scales them (before any turn): the
// short side at most ALTO_PROXY, the other in proportion rounded to an even count; {0, 0} for no
// picture.
std::pair<int, int> tam_de_copia(int ancho, int alto) noexcept;
// Whether the copy can be made here from pictures of ancho x alto in `formato`: packed bgr24 or
// 8-bit 4:2:0, and a copy of even sides.
bool copia_aqui_posible(int ancho, int alto, AVPixelFormat formato) noexcept;
// Whether a copy made apart from the pass's child (here, from the times of the file's packets, or
// in stretches cut by seeking) has the pictures' times of the child's own copy, for a file in the
// container `contenedor` (the probe's names): the QuickTime and MP4 family. An ffmpeg run moves a
// transport stream's pictures by other rules than the file's start, and its seeks are not exact.
bool copia_aparte_fiel(const std::string& contenedor) noexcept;
// Encoders a copy made here runs side by side when `nucleos` cores are shared by `lectores`
// readers: one per two cores of this reader's share, from 1 to 4. Beside others, each encoder
// runs on its own thread: x264's frame threads wait on each other's rows, and cost CPU to keep in
// step.
int codificadores_de_copia(int nucleos, int lectores) noexcept;

class CopiaAqui {
 public:
  // Pictures that may wait for the encoder: the pass then waits for it.
  static constexpr std::size_t kCola = 8;

  // Starts the encoding of the copy of `archivo` (its first video stream) from pictures of
  // ancho x alto in `formato`, scaled to tam_de_copia and turned by `rotacion` (0, 90, -90, 180),
  // into the MP4 file `destino`, its index at the front where `indice_al_frente`, by
  // `codificadores` encoders side by side (turns of the pictures, each from a key frame; their
  // rate buffer shared out so the copy keeps the one encoder's cap). Everything is opened on the
  // encoding's threads: a file or an encoder that fails fails the copy (esperar).
  CopiaAqui(std::string archivo, int ancho, int alto, AVPixelFormat formato, int rotacion,
            std::filesystem::path destino, bool indice_al_frente, int codificadores = 1);
  // Ends the encoding; a copy not completed by esperar() is removed.
  ~CopiaAqui();
  CopiaAqui(const CopiaAqui&) = delete;
  CopiaAqui& operator=(const CopiaAqui&) = delete;

  // The next picture, in the order of the file (where the pictures are bgr24 of the copy's size,
  // also 4:2:0 of that size). Waits while kCola pictures wait; false once the copy failed or was
  // dropped (the picture is then let go).
  bool poner(std::shared_ptr<const AVFrame> cuadro);
  // Whether 4:2:0 pictures of the copy's size are taken beside the bgr24 ones: where those are
  // of the copy's size.
  bool toma_420() const noexcept;
  // Every picture was given.
  void fin() noexcept;
  bool entrada_completa() const noexcept;
  // Ends the encoding now: the copy is removed.
  void dejar() noexcept;
  // Waits for the encoding; true when the copy is complete (each picture given had its time and
  // the file has no picture left without one).
  bool esperar();

 private:
  class Codificacion;

  void correr() noexcept;
  void codificar();

  std::string _archivo;
  int _ancho, _alto;
  AVPixelFormat _formato;
  int _rotacion;
  int _copia_w, _copia_h;  // before the turn
  std::filesystem::path _destino;
  bool _al_frente;
  int _codificadores;

  mutable std::mutex _m;
  // _hay_turno, _lugar_turno: a picture for an encoder, room in an encoder's queue.
  std::condition_variable _hay, _lugar, _hay_turno, _lugar_turno;
  std::deque<std::shared_ptr<const AVFrame>> _cola;
  // _dejada: dropped, or failed on the encoding's thread; _hecha: complete.
  bool _fin = false, _dejada = false, _hecha = false;
  std::thread _hilo;
};

}  // namespace pasada
