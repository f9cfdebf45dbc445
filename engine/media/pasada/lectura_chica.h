// The single pass over one footage file: one ffmpeg child decodes it once and writes, per source
// frame, the scene detector's frame, the gray thumbnail, the live view and the gray quality frame
// through one pipe; the same run can encode the file's viewer copy into a partial file (its sound,
// where the file has any, by a second child at the same time, joined to the pictures at the end;
// a long file's cheap to decode pictures in stretches by children of their own beside it,
// tramos_copia.h),
// installed by `terminar_proxy` only after a complete pass. Where the graph starts by halving the
// picture (the fast mode on a large source) the child writes the halved picture and the rest of the
// graph runs in this process (grafo.h): the graph's threads read the pipe and make the detector and
// quality frames (and the thumbnails and views asked for ahead), and the other views and
// thumbnails are made from the kept picture when asked for, giving the same pictures. Where the
// child would do nothing but decode and halve (software decoding, its copy made elsewhere or
// none), no child reads the pictures: the file is decoded here (decodificador.h) and each graph
// thread halves the pictures it takes, as the child's graph does. A source small enough to be
// read whole comes through the pipe as its bgr24 picture, the detector and quality frames the child
// made through two pipes of their own, read by the same threads, and its live view and thumbnails
// are made here the same way; an 8-bit 4:2:0 source read whole comes as its decoded picture, and
// the whole graph runs here from it: where its copy is made elsewhere or not at all, it too is
// decoded here, on a decoder thread for each 2 Mbit/s of its video.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pasada/comando.h"
#include "pasada/copia_aqui.h"
#include "pasada/cupos.h"
#include "pasada/decodificador.h"
#include "pasada/filtros.h"
#include "pasada/flujo.h"
#include "pasada/grafo.h"
#include "pasada/rama_aqui.h"
#include "pasada/tramos_copia.h"
#include "plataforma/subproceso.h"

struct AVFrame;

namespace pasada {

// The pictures of the frame last read that are made only when first asked for (on the reader's
// thread, before its next read).
class ImagenesLectura {
 public:
  virtual const cv::Mat& miniatura() = 0;  // mh x 160 gray, turned by the rotation
  virtual const cv::Mat& vista() = 0;      // h x w BGR, read-only

 protected:
  ~ImagenesLectura() = default;
};

// The last line of an error output as a short pass reports it: only the last 400 bytes are
// looked at (undecodable bytes become U+FFFD), blanks trimmed, at most 200 characters kept.
std::string ultima_linea_error(const std::string& salida);

// False only when RUVO_LECTURA is exactly "0" (read at each call).
bool activa();

// Decoder threads of one reader when `lectores` readers (this one included) share `nucleos`
// cores: nucleos / lectores, at least 2 and at most 8; a lone reader one and a half times the
// cores, at most 12.
int hilos_por_lector(int nucleos, int lectores) noexcept;
// Readers of this process decoding now (by their ffmpeg child, or here).
int lectores_abiertos() noexcept;
// Decoder threads of the readers that start together, whose costs are `costos`: the threads they
// would take starting one after the other (their share of the cores for 1, 2, ... readers)
// shared out in proportion to each one's cost, so that readers of equal cost end together; at
// least 2 and at most 8 each (one reader alone: hilos_por_lector's). A cost that is not a positive number counts as the mean of the others (as 1 where
// none is).
std::vector<int> hilos_de_tanda(int nucleos, const std::vector<double>& costos);
// hilos_de_tanda for this machine's cores, given ahead so that the threads follow the costs rather
// than the order the children happen to start in; nullopt where RUVO_LECTURA_HILOS fixes the count
// or the power level caps the cores (each reader then decides as it starts).
std::optional<std::vector<int>> hilos_en_tanda(const std::vector<double>& costos);

// What a reader asks of the engine around it; each member left empty: the reader's own way.
struct ServiciosLectura {
  SondaCompartida sonda;    // the file's probe shared with its other readers; none: its own ffprobe
  PruebaHardware hardware;  // whether hardware decoding may read the file; none: no
  // The text of the graph run in this process in place of the pass's own (tests); none: its own.
  std::function<std::string(const std::string& resto)> grafo;
  // Stretches the viewer copy is made in (tests); none: `tramos_de_copia` for the file's length
  // where the file is cheap to decode (`decodificacion_barata`), else 1.
  std::optional<int> tramos_copia;
  // Whether the viewer copy may be encoded in this process from the pass's pictures where they
  // are the copy's own size (tests); none: yes.
  std::optional<bool> copia_aqui;
  // Encoders a copy made in this process runs side by side (tests); none: `codificadores_de_copia`
  // for the cores this reader shares.
  std::optional<int> codificadores_copia;
  // Whether the file may be decoded in this process where the child would only decode its
  // pictures and halve them or send them as decoded (tests); none: yes.
  std::optional<bool> decodificar_aqui;
};

class LecturaChica : public FlujoVideo, public ImagenesLectura {
 public:
  static constexpr const char* BACKEND_NAME = "ffmpeg-pipe";

  // Probes the file, decides the decoding mode and starts the child. `hilos` unset: at full power
  // the child's decoder threads are this reader's share of the cores at its start
  // (`hilos_por_lector`; RUVO_LECTURA_HILOS set to a positive integer fixes them and the filter
  // graph's alike), at a reduced power level the command's own defaults. The filter graph of a
  // count given or shared gets that many threads sized to the picture (`hilos_de_grafo`). The
  // in-process graph gets as many threads as the decoder, at most 4 (2 at a reduced level), with
  // at most that many plus 2 to 12 frames in flight (as many as fit in 4 MB). The pictures do not
  // depend on the thread count.
  // Throws std::runtime_error "ffprobe sin dimensiones" when the file has no readable video
  // stream; any failure after a hardware slot was granted gives the slot back first. The probe,
  // the hardware check and the graph's text come from `servicios` where it gives them.
  LecturaChica(const std::string& video_file, double fps, long long frame_count, int rotacion = 0,
               std::optional<Decodificacion> hw = std::nullopt,
               std::optional<std::filesystem::path> proxy = std::nullopt,
               std::optional<int> hilos = std::nullopt, ServiciosLectura servicios = {});
  ~LecturaChica() override;
  LecturaChica(const LecturaChica&) = delete;
  LecturaChica& operator=(const LecturaChica&) = delete;

  // Stream interface.
  std::string backend_name() const override { return BACKEND_NAME; }
  const std::string& path() const override { return _path; }
  std::string name() const override;
  bool is_seekable() const override { return false; }
  double frame_rate() const override { return _fps; }
  Tiempo duration() const override { return {_total, _fps}; }
  std::pair<int, int> frame_size() const override { return {_g.dw, _g.dh}; }
  double aspect_ratio() const override { return 1.0; }
  Tiempo position() const override;
  double position_ms() const override;
  long long frame_number() const override { return _n; }
  // The detector frame (dh x dw BGR); ok without a picture when `decode` is false; false at the
  // end of the pass, which closes it. `advance` is ignored: every call consumes one frame.
  ResultadoLectura read(bool decode = true, bool advance = true) override;
  void reset() override;
  // Always throws NoSoportado("la lectura única no salta").
  void seek(const Tiempo& destino) override;

  // Ends the ffmpeg run; any number of calls.
  void cerrar();
  // Installs the viewer copy when the pass was complete, else deletes it; true when installed.
  // Where the copy is made in stretches or encoded here, waits for them first; a stretch or an
  // encoding that failed fails the copy. A pause or cancel request ends every child, removes the
  // partial files and throws.
  bool terminar_proxy();

  // Outcome and pictures of the last delivered frame.
  std::optional<std::filesystem::path> proxy;
  Decodificacion hw = Decodificacion::software;
  bool incompleta = false;
  std::string error;
  cv::Mat calidad;  // 180 x 320 gray
  // Where the graph runs here, made from the kept picture at the first call after a read; a read
  // without decoding keeps the earlier frame's. Throws ErrorGrafo when the graph fails.
  const cv::Mat& miniatura() override;
  const cv::Mat& vista() override;
  // The frames (numbered from 0 as delivered) whose thumbnail will be asked for: where the graph
  // runs here, those read from the pipe from now on get theirs made ahead on its threads; any
  // other is made when asked for. Empty: none.
  void pedir_miniaturas(std::function<bool(long long n)> cuales);
  // The same for the live views: those asked for ahead are made on the graph's threads, not on
  // the caller's when it asks. Empty: none.
  void pedir_vistas(std::function<bool(long long n)> cuales);

  // For tests and logs.
  const Geometria& geometria() const noexcept { return _g; }
  std::pair<int, int> tam_crudo() const noexcept { return _wh; }
  const std::optional<std::filesystem::path>& parcial() const noexcept { return _parcial; }
  // The child's command (the one it would run, where the file is decoded here).
  const std::vector<std::string>& comando() const noexcept { return _argv; }
  std::size_t tam() const noexcept { return _tam; }
  bool noref() const noexcept { return _noref; }
  bool tiene_audio() const noexcept { return _audio; }
  // Process id of the running child, -1 when none.
  pid_t pid_hija() const noexcept { return _proc ? _proc->pid() : -1; }
  // The file is decoded in this process (no child reads its pictures), and halved on the graph's
  // threads where the child would halve it.
  bool decodifica_aqui() const noexcept { return _deco != nullptr; }
  // The children encoding the copy's stretches, when it is made in stretches (else none).
  const TramosCopia* tramos() const noexcept { return _tramos ? &*_tramos : nullptr; }
  // The copy is encoded in this process from the pictures the child sends.
  bool copia_aqui() const noexcept { return _copia != nullptr; }
  // Threads that read the child's pipes here and make the thumbnails and views asked for ahead
  // (and run the rest of the graph where the child halves the picture); 0 when the child makes
  // the composite frames itself.
  int hilos_grafo() const noexcept;
  // The live view and thumbnails are made here, from the picture the child sent.
  bool partida() const noexcept { return _pool != nullptr; }
  // Frames the in-process graph holds at most (0 without it).
  std::size_t tope_grafo() const noexcept;

  // Last line of the child's error output (the last 400 bytes looked at, 200 characters kept).
  std::string _ultimo_error() const;

 private:
  struct Reserva;
  // The child's command for a start: its parameters, the command and what of it runs here, whether
  // the copy is encoded here from the pictures, and the copy's stretches.
  struct Arranque {
    ParametrosComando p;
    Comando c;
    std::optional<ComandoPartido> partido;
    bool aqui = false;
    int tramos = 1;
  };

  void _soltar_cupo() noexcept;
  // Starts the reading: the child (or the decoding here), the copy's encoding and the graph.
  void _abrir();
  // The command's parameters for this file, its threads by the `lectores` reading at once.
  ParametrosComando _parametros(int lectores) const;
  Arranque _arranque(ParametrosComando p, double duracion, int lectores);
  // The pool of the pipe's pictures and the graph's branches for a command run partly here.
  std::unique_ptr<PoolCrudos> _preparar_partido(const ComandoPartido& partido);
  // The decoder here, where the child would only decode and halve: the graph's head for it, and
  // `_deco` made unless the file does not open here.
  std::optional<std::string> _decodificar_aqui(const std::optional<ComandoPartido>& partido);
  // The child and its pipes, sized for frames of `tam_tubo` bytes.
  void _lanzar_hija(std::size_t tam_tubo, const PoolCrudos* pool);
  // The graph run here on the pictures of the child's pipes or of the decoder here.
  void _montar_grafo(const ComandoPartido& partido, int k, const std::optional<std::string>& cabeza);
  // The partial copy's names and folder, and how it is made (sound apart, pictures in stretches);
  // the stretches' count.
  int _preparar_copia(ParametrosComando& p, double duracion, int lectores);
  // Starts the copy's sound child and its stretches' children, where `p` asks for them.
  void _lanzar_copia(const ParametrosComando& p, const std::string& cadena_aparte, double duracion, int tramos);
  // Once the pictures' decoding ended (`_hija_bien` known): the copy's sound child waited for or
  // killed, and the copy's stretches or encoding dropped unless the copy can still be installed.
  void _tras_decodificar();
  // Exactly one frame of filas x columnas BGR from the pipe, or an empty Mat at its end.
  cv::Mat _leer_exacto(int filas, int columnas);
  // Fills the planes `planos` of the picture at `datos` from the pipe; false at its end. On this
  // reader's thread (`despertar` -1) a pause or cancel request is raised while it waits; on the
  // graph's threads (one at a time) it returns false as soon as `despertar` is readable.
  bool _leer_filas(unsigned char* datos, const std::vector<Plano>& planos, int despertar = -1);
  // What one frame gives: the composite (one child), or the detector and quality frames with the
  // picture they were made from (graph run here).
  struct Entrega {
    cv::Mat compuesto, detector, calidad, miniatura, vista;
    std::shared_ptr<const AVFrame> crudo;
    bool vacia() const noexcept { return compuesto.empty() && detector.empty(); }
  };
  // The next frame; empty at the end of the pipe.
  Entrega _siguiente();
  // The picture, detector and quality frames of the next frame from the child's three pipes
  // (`_entera`); false at the end of any of them, or as soon as `despertar` is readable.
  bool _leer_aparte(Entrega& e, int despertar);
  // The gray thumbnail from the thumbnail branch's frame (gray, or bgr24 from a test's graph).
  cv::Mat miniatura_de(cv::Mat cuadro) const;
  void _drenar_error(int fd) noexcept;

  Cupo _cupo;
  ServiciosLectura _servicios_lectura;
  std::optional<int> _hilos;
  std::optional<std::filesystem::path> _parcial;
  std::string _path;
  double _fps = 0;
  long long _total = 0;
  std::pair<int, int> _wh{0, 0};
  bool _noref_hw = false;
  Geometria _g;
  int _rot = 0;
  bool _audio = false;
  long long _n = 0;
  std::optional<plataforma::Proceso> _proc;
  std::unique_ptr<DecodificadorAqui> _deco;          // or the decoding here
  std::optional<plataforma::Proceso> _proc_sonido;  // the copy's sound, when encoded apart
  bool _sonido_bien = false;                         // it ended by itself with status 0
  std::optional<TramosCopia> _tramos;                // the copy's pictures, when made in stretches
  std::unique_ptr<CopiaAqui> _copia;                 // or when encoded here
  double _inicio = 0;                                // DimsCrudas::inicio and base
  long long _base = 0;
  double _bits_s = 0;                                // DimsCrudas::bits_s
  std::string _contenedor;                           // DimsCrudas::contenedor
  std::string _err;        // tail of the child's error output
  bool _err_abierto = false;
  bool _err_fin = false;   // the child closed its error output
  std::size_t _tam = 0;
  std::unique_ptr<GrafoEnHilos> _grafo;  // the composite's graph, when it runs here
  std::unique_ptr<PoolCrudos> _pool;     // the pipe's pictures then (or with `_entera`)
  bool _entera = false;    // the pipe carries the whole picture, the child's detector and quality frames come apart
  // One frame of one of the child's pipes: a picture of the pool or a Mat.
  struct Pieza {
    std::shared_ptr<AVFrame> crudo;
    cv::Mat mat;
    unsigned char* datos() const noexcept;
  };
  // One of the child's pipes when the frames come apart: frames of the planes `planos` (one for
  // a Mat), the one being filled and those complete.
  struct Aparte {
    int fd = -1;
    std::vector<Plano> planos;
    int tipo = 0;           // of the Mat a frame is read into (the picture's go to the pool)
    Pieza actual = {};
    std::size_t hecho = 0;  // bytes of `actual` read
    std::deque<Pieza> listas = {};
    bool fin = false;
    std::size_t bytes() const noexcept { return bytes_de(planos); }
  };
  std::array<Aparte, 3> _aparte;  // picture, detector frame, quality frame
  std::string _texto_vista, _texto_miniatura;
  // Made at their first use; the thumbnail's again for a picture of other tags.
  std::unique_ptr<Grafo> _grafo_vista;
  std::unique_ptr<RamaAqui> _grafo_miniatura;
  std::shared_ptr<const AVFrame> _crudo;  // the picture of the frame last delivered
  std::mutex _m_pedidas;  // the graph's threads read `_pedidas`
  std::function<bool(long long)> _pedidas, _vistas_pedidas;
  long long _puestos = 0;                 // pictures read by the graph since the child started
  int _despertar = -1;                    // ends the graph threads' reads
  cv::Mat _vista, _miniatura;
  int _crudo_w = 0, _crudo_h = 0;        // the pipe's frames then
  bool _tubo_fin = false;
  bool _noref = false;
  std::string _pix_fmt;                 // the decoded picture's format, range and matrix
  AVColorRange _rango = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace _espacio = AVCOL_SPC_UNSPECIFIED;
  std::vector<std::string> _argv;
  bool _hija_bien = false;  // the last child ended by itself with status 0
  bool _contado = false;    // counted in `lectores_abiertos`
};

}  // namespace pasada
