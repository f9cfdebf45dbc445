// The single pass cut in two: the ffmpeg child decodes and halves the picture to bgr24, or sends
// an 8-bit 4:2:0 picture small enough to be read whole as it was decoded (and encodes the viewer
// copy); the rest of the filter graph runs in this process. The detector and quality branches,
// which every frame needs, run on several threads, each with its own graph instance; the live
// view and the thumbnail are made only when asked for: ahead on those threads, or from the kept
// picture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "pasada/comando.h"

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
struct AVBufferPool;

namespace pasada {

class RamaAqui;

class MitadBgr;

// A failure of the in-process filter graph (building it or filtering a frame).
class ErrorGrafo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The detector branch of a halved picture made from only the 2 x 2 blocks it keeps. Where the
// branch halves by area (each pixel from its own block) and then takes whole pixels by a
// neighbour pick (this scaler's picks of under 2:1 do; at 2:1 or more they mix values), its frame
// is the halving of the picture made of the kept blocks: the same bytes, from a fraction of the
// pixels. Where the pick keeps whole rows but not whole columns (a 4K source's, of more than
// 2:1 across), the whole branch runs on the picture made of the kept pairs of rows.
struct DetectorReducido {
  int ancho = 0, alto = 0;      // the bgr24 picture the branch starts from
  std::vector<int> xs, ys;      // the columns and rows of its half that the pick keeps; no
                                // columns: whole rows are kept
  std::string mitad;            // what runs on the kept blocks: the branch's halving, then
                                // "format=bgr24"; or, on whole rows, the whole branch
  // The kept blocks' halving made here in the scaler's own integer steps (MitadGbrp) in place of
  // `mitad`, where it gave the whole branch's bytes.
  bool directa = false;
  // The reduction of `cadena` (the detector branch, from ancho x alto bgr24), its pick read off by
  // running it on a picture whose pixels spell their own place; nullopt where the branch is not a
  // halving then a pick, the pick does not keep whole rows, or the reduction does not give the
  // whole branch's bytes on a picture of noise. Throws ErrorGrafo where a graph cannot be made.
  static std::optional<DetectorReducido> de(const std::string& cadena, int ancho, int alto);
};

// What `hacer()` gives for a branch, picture size, format and range, made once in the process:
// the answer depends only on them and this process's scaler, so its checks do not run at every
// clip's read. The last 64 answers of each kind are kept.
template <class T, class Hacer>
std::optional<T> una_vez(const std::string& cadena, int ancho, int alto, int formato, int rango, Hacer hacer) {
  using Clave = std::tuple<std::string, int, int, int, int>;
  static std::mutex m;
  static std::map<Clave, std::optional<T>> hechos;
  const Clave k{cadena, ancho, alto, formato, rango};
  {
    std::lock_guard l(m);
    if (const auto it = hechos.find(k); it != hechos.end()) return it->second;
  }
  std::optional<T> r = hacer();
  std::lock_guard l(m);
  if (hechos.size() >= 64) hechos.clear();
  hechos.emplace(k, r);
  return r;
}

// The quality branch ("scale=W:H,format=gray" from a bgr24 picture, or from the luma of an 8-bit
// 4:2:0 one) computed here in the scaler's own integer steps, with its filters read off the
// scaler. Its frame is the branch's bytes: it is only made where it gives them on pictures of
// noise and of hard edges, in the source's format and range.
struct CalidadReducida {
  int ancho = 0, alto = 0;  // the picture the branch starts from
  AVPixelFormat formato = AV_PIX_FMT_BGR24;  // bgr24, yuv420p or yuvj420p
  AVColorRange rango = AVCOL_RANGE_UNSPECIFIED;  // the source frames' range
  int w = 0, h = 0;         // its gray frame
  // Across: each output column's taps_x weights (14 bits; 16 or 32) on the luma from its
  // desde_x; down: each output row's taps_y weights (12 bits) from its desde_y.
  std::vector<int> desde_x, desde_y;
  std::vector<std::int16_t> pesos_x, pesos_y;
  int taps_x = 0, taps_y = 0;
  // Across, the luma of limited range is stretched to full (of a bgr24 source, always).
  bool a_pleno = true;
  // The sum down: each product truncated to its high 16 bits from `base`, but for the last
  // `exactas` rows, which are summed exactly; with truncada false, every row exactly.
  bool truncada = false;
  int base = 0, exactas = 0;
  // nullopt where `cadena` is of another form or the scaler's bytes differ. Throws ErrorGrafo
  // where a graph cannot be made.
  static std::optional<CalidadReducida> de(const std::string& cadena, int ancho, int alto,
                                           AVPixelFormat formato = AV_PIX_FMT_BGR24,
                                           AVColorRange rango = AVCOL_RANGE_UNSPECIFIED);
};

struct ComandoPartido {
  std::vector<std::string> argv;  // the child: `formato` frames of ancho x alto to its pipe
  std::string filtro_hija;
  // The graph run here on every frame, from "[in]" to "[sd]" and "[sq]". Empty where a source
  // read whole is not 8-bit 4:2:0: the child then makes the detector and quality frames from the
  // decoded picture and sends them apart from its bgr24 copy (`aparte`).
  std::string resto;
  // The detector branch made apart (`resto_reducido` then gives no "[sd]"); none: `resto`'s.
  std::optional<DetectorReducido> detector;
  // The quality branch made here (`resto_reducido` then gives no "[sq]"); none: the graph's.
  std::optional<CalidadReducida> calidad;
  std::string resto_reducido;
  std::string vista, miniatura;   // the branches run on demand, from "[in]" to "[s]"
  int ancho = 0, alto = 0;        // the pictures of the child's standard output, the branches' source
  // The child writes the detector frames (bgr24) to its descriptor 3 and the quality frames
  // (gray) to its descriptor 4, one each per picture.
  bool aparte = false;
  // The pictures' format: bgr24 (after the halving, or with `aparte`), or the decoded picture's
  // own where a source read whole is 8-bit 4:2:0.
  AVPixelFormat formato = AV_PIX_FMT_BGR24;
  // Where the pictures are bgr24: the filter that makes them of the decoded picture, from "[in]"
  // to "[s]" (the range and matrix they carry in the child are those of its frames). Else empty.
  std::string a_bgr;
  std::size_t tam_crudo() const noexcept;  // bytes of one picture in the pipe
};

// False only when RUVO_LECTURA_GRAFO is exactly "0" (read at each call).
bool grafo_en_proceso();

// The media libraries' log in this process at errors only, as the child speaks ("-v error"): a
// full-range source's pictures would otherwise get a warning from every scaler made for them.
void registro_solo_errores();

// The cut command for `c`: after the software halving, or for a source small enough to be read
// whole (as decoded where it is 8-bit 4:2:0, else the detector and quality frames stay in the
// child); nullopt where the body halves the picture itself (the exact mode on a large source) or
// the picture is narrower than the quality frame, where the pictures are only known identical on
// one child.
// `rango`: the range of the source's frames, which the quality branch made here is checked with.
std::optional<ComandoPartido> partir(const Comando& c, AVColorRange rango = AVCOL_RANGE_UNSPECIFIED);

// A picture in a reference-counted buffer, shared read-only between the reader and graphs.
using Crudo = std::shared_ptr<const AVFrame>;

// The range and matrix the frames of `texto` (from "[in]" to "[s]") carry when it is run on
// ancho x alto pictures in `formato` carrying `rango` and `espacio`, read off the scaler once per
// set; those given where the graph cannot be made.
std::pair<AVColorRange, AVColorSpace> marcas_tras(const std::string& texto, int ancho, int alto, AVPixelFormat formato,
                                                  AVColorRange rango, AVColorSpace espacio);

// A frame of ancho x alto with the buffer layout the graphs' own frames get (one buffer for
// every plane). Throws ErrorGrafo without memory.
std::shared_ptr<AVFrame> cuadro_vacio(int ancho, int alto, AVPixelFormat formato = AV_PIX_FMT_BGR24);
// A copy of a packed CV_8UC3 picture as a Crudo. Throws ErrorGrafo without memory.
Crudo crudo_de(const cv::Mat& bgr);
// A copy of an 8-bit 4:2:0 picture (its planes as CV_8UC1, the chroma of half the size rounded
// up) as a Crudo in `formato` and `rango`. Throws ErrorGrafo without memory or for planes of
// other sizes.
Crudo crudo_planar(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v, AVPixelFormat formato, AVColorRange rango);

// Where one plane of a picture lies in its buffer: `filas` rows of `fila` bytes, `paso` apart,
// from `desde` bytes past the first plane's start.
struct Plano {
  std::size_t desde = 0, fila = 0, paso = 0;
  int filas = 0;
};
// Bytes of the packed rows of `planos`, as a pipe carries them.
std::size_t bytes_de(const std::vector<Plano>& planos) noexcept;

// Buffers for ancho x alto pictures laid out as a graph's own frames (same planes and row
// strides), used again once every reference to them is gone. Each picture carries the range and
// matrix given, which a conversion to bgr24 reads.
class PoolCrudos {
 public:
  PoolCrudos(int ancho, int alto, AVPixelFormat formato = AV_PIX_FMT_BGR24,
             AVColorRange rango = AVCOL_RANGE_UNSPECIFIED, AVColorSpace espacio = AVCOL_SPC_UNSPECIFIED);
  ~PoolCrudos();
  PoolCrudos(const PoolCrudos&) = delete;
  PoolCrudos& operator=(const PoolCrudos&) = delete;

  // A picture to fill (its planes as `planos()` gives them); nullptr without memory.
  std::shared_ptr<AVFrame> nuevo();
  const std::vector<Plano>& planos() const noexcept { return planos_; }
  int ancho() const noexcept { return ancho_; }
  int alto() const noexcept { return alto_; }

 private:
  AVBufferPool* pool_ = nullptr;
  int ancho_, alto_;
  AVPixelFormat formato_;
  AVColorRange rango_;
  AVColorSpace espacio_;
  std::vector<Plano> planos_;
  std::size_t bytes_ = 0;
};

// One instance of a filter graph from frames of ancho x alto in `formato` (source "[in]") to
// bgr24 (or gray) frames at each of the sinks named by `salidas`, or frames in `sumidero` where
// one is named, run on the calling thread.
class Grafo {
 public:
  // Throws ErrorGrafo when the text does not make a graph.
  Grafo(const std::string& texto, int ancho, int alto, std::vector<std::string> salidas = {"s"},
        AVPixelFormat formato = AV_PIX_FMT_BGR24, AVPixelFormat sumidero = AV_PIX_FMT_NONE);
  ~Grafo();
  Grafo(const Grafo&) = delete;
  Grafo& operator=(const Grafo&) = delete;

  // One frame per sink for one ancho x alto picture in the graph's format, in the order of
  // `salidas`, each a fresh continuous Mat. Throws ErrorGrafo when the graph fails or a sink gives
  // no frame.
  std::vector<cv::Mat> filtrar(const AVFrame& crudo);
  // The first sink's frame for one packed ancho x alto CV_8UC3 frame.
  cv::Mat filtrar(const cv::Mat& crudo);
  // The first sink's frame as the graph gives it, in its own buffer (any pixel format).
  std::shared_ptr<AVFrame> filtrar_crudo(const AVFrame& crudo);
  // Whether the graph takes pictures of `crudo`'s size and format.
  bool toma(const AVFrame& crudo) const noexcept;

 private:
  // Hands one picture in.
  void dar(const AVFrame& crudo);

  AVFilterGraph* grafo_ = nullptr;
  AVFilterContext* fuente_ = nullptr;
  std::vector<AVFilterContext*> sumideros_;
  AVFrame* entrada_ = nullptr;
  AVFrame* salida_ = nullptr;
  int ancho_, alto_;
  AVPixelFormat formato_;
  long long pts_ = 0;
};

// One run of a DetectorReducido (on one thread at a time).
class RamaReducida {
 public:
  // Throws ErrorGrafo where its graph cannot be made.
  explicit RamaReducida(DetectorReducido d);
  // The branch's bgr24 frame for one ancho x alto bgr24 picture; throws ErrorGrafo for another
  // size or format, or where the graph fails.
  cv::Mat filtrar(const AVFrame& crudo);

 private:
  DetectorReducido d_;
  std::shared_ptr<AVFrame> bloques_;  // the kept blocks, side by side
  Grafo mitad_;
};

// One run of a CalidadReducida (on one thread at a time).
class RamaCalidad {
 public:
  explicit RamaCalidad(CalidadReducida c) : c_(std::move(c)) {}
  // The gray frame of one ancho x alto picture; throws ErrorGrafo for another size or format.
  cv::Mat filtrar(const AVFrame& crudo);

 private:
  CalidadReducida c_;
  std::vector<std::int16_t> y_, filas_;  // one row's luma; every row filtered across
};

// The source of a GrafoEnHilos whose threads read the pictures themselves: `leer` gives the next
// one and which extra graphs' frames are wanted (bit i for graph i), nullptr at the end; it is
// called by one thread at a time, in order, while fewer than `tope` frames are in flight. What it
// throws reaches `sacar_todo` in that frame's place and ends the reading. `despertar` makes a
// `leer` call that waits return.
// Where the main graph's text is empty, the source gives the frames themselves (`hechos`, given
// back as the frame's `salidas`) and the threads run only the second graph.
struct FuenteGrafo {
  std::function<Crudo(unsigned& extras, std::vector<cv::Mat>& hechos)> leer;
  std::function<void()> despertar;
  // A graph (source "[in]", sink "[s]") run on each picture `leer` gives, on the thread that
  // read it once its turn is over, from the picture's own size and format: its frame, as the
  // graph gives it, is the one the threads filter and give back. Empty: none.
  std::string cabeza;
  // The format of the pictures `cabeza` gives; none: bgr24.
  AVPixelFormat formato_cabeza = AV_PIX_FMT_NONE;
  // Where `cabeza`'s halving to bgr24 is made here (MitadBgr), also the picture's halving in its
  // own 4:2:0 (GrafoEnHilos::Hecho::media), for a source it stands for (MitadBgr::media_fiel).
  bool media = false;
};

// `hilos` threads, each with its own Grafo, filtering frames handed in and giving them back in
// the same order; at most `tope` frames in flight (handed in and not yet taken out).
class GrafoEnHilos {
 public:
  // A frame given back: the picture handed in, one frame per sink and one per extra graph
  // (empty where that graph was not asked for).
  struct Hecho {
    Crudo crudo;
    std::vector<cv::Mat> salidas;
    std::vector<cv::Mat> extras;
    Crudo media;  // FuenteGrafo::media's picture; none where not made
  };

  using Fuente = FuenteGrafo;

  // `extras`: more graphs (source "[in]", sink "[s]"), graph i run on the frames handed in with
  // bit i of their `extras`, from their own format.
  // With `fuente` the threads read the pictures and `poner` is not used; only then may `texto` be
  // empty.
  // With `detector`, the first of `salidas` is that reduced branch's frame; with `calidad`, the
  // last is that branch's; `texto` gives the others (none: it may be empty).
  GrafoEnHilos(std::string texto, int ancho, int alto, int hilos, std::size_t tope,
               std::vector<std::string> salidas = {"s"}, std::vector<std::string> extras = {},
               Fuente fuente = {}, std::optional<DetectorReducido> detector = std::nullopt,
               std::optional<CalidadReducida> calidad = std::nullopt);
  ~GrafoEnHilos();
  GrafoEnHilos(const GrafoEnHilos&) = delete;
  GrafoEnHilos& operator=(const GrafoEnHilos&) = delete;

  std::size_t en_vuelo() const;
  std::size_t tope() const noexcept { return tope_; }
  int hilos() const noexcept { return static_cast<int>(hilos_.size()); }
  // Hands one frame in; std::logic_error when `tope` are already in flight.
  void poner(Crudo crudo, unsigned extras = 0);
  void poner(const cv::Mat& crudo) { poner(crudo_de(crudo)); }
  // The oldest frame's result, waiting for it; throws ErrorGrafo with the graph's error (or what
  // the source threw), and std::logic_error when nothing is in flight. With a source: an empty
  // Hecho (no picture) at its end, and `entre_esperas` called every 50 ms while waiting (what it
  // throws ends the wait).
  Hecho sacar_todo(const std::function<void()>& entre_esperas = {});
  // The oldest frame's first sink.
  cv::Mat sacar() { return std::move(sacar_todo().salidas.at(0)); }
  // Ends and joins every thread; frames in flight are dropped. Any number of calls.
  void parar() noexcept;

 private:
  struct Trabajo {
    Crudo crudo;
    Crudo media;
    std::vector<cv::Mat> hecho;
    std::vector<cv::Mat> hechos_extra;
    std::string error;
    bool agotado = false;          // the error is memory (or a thread) that ran out
    std::exception_ptr excepcion;  // what the source threw
    unsigned extras = 0;
    bool listo = false;
  };
  // One thread's graphs, each made at its first use from the format of the frame (the main
  // one's failure kept for the frames after).
  struct Grafos {
    std::unique_ptr<Grafo> cabeza;
    std::unique_ptr<MitadBgr> mitad;  // `cabeza` made here, where it gives its bytes
    std::unique_ptr<Grafo> grafo;
    std::unique_ptr<RamaAqui> rama;  // the graph where it has one sink
    std::unique_ptr<RamaReducida> detector;
    std::unique_ptr<RamaCalidad> calidad;
    std::vector<std::unique_ptr<RamaAqui>> extras;  // made from the first picture that asks
    std::string fallo;
    bool fallo_agotado = false;
  };
  void trabajar();
  // With a source: reads one picture (in turn), then filters it.
  void trabajar_leyendo();
  // Filters `t` with this thread's graphs and marks it done.
  void filtrar(Trabajo& t, Grafos& g);
  [[noreturn]] static void fallo_de(const Trabajo& t);

  const std::string texto_;
  const std::vector<std::string> textos_extra_;
  const std::vector<std::string> salidas_;
  const int ancho_, alto_;
  const std::optional<DetectorReducido> detector_;
  const std::optional<CalidadReducida> calidad_;
  const std::size_t tope_;
  Fuente fuente_;
  std::mutex m_leer_;     // held while the source reads
  std::size_t reservas_ = 0;  // pictures being read
  bool fin_ = false;      // the source ended or failed
  mutable std::mutex m_;
  std::condition_variable hay_trabajo_, hay_hecho_, hay_lugar_;
  std::deque<std::shared_ptr<Trabajo>> pendientes_;  // not yet taken by a thread
  std::deque<std::shared_ptr<Trabajo>> orden_;       // every frame in flight, oldest first
  bool parar_ = false;
  std::vector<std::thread> hilos_;
};

}  // namespace pasada
