/*
 * Runs ffmpeg filter texts on frames inside this process, so that the ffmpeg child is left with
 * less filtering. A command is first split into the child's own graph and the branch texts run
 * here; raw pictures then enter as AVFrames and leave as Mats. A worker pool gives each thread its
 * own graphs and hands the results back in the order the pictures came in, whichever thread
 * finishes first. Where the detector branch has a known shape, a reduced form reads only the pixel
 * blocks it needs, and it is used only after giving the same bytes as the whole branch on test
 * pictures. Exhausted memory is kept apart from other graph failures all the way to the caller.
 */
#include "pasada/grafo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <immintrin.h>

#include "ajustes_base/ajustes.h"
#include "pasada/bgr_avx2.h"
#include "pasada/mitad_bgr.h"
#include "pasada/rama_aqui.h"
#include "plataforma/espacio.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace pasada {
namespace {

// A halved head must end with this label and its reuse; partir cuts it off to put its own ending
// there.
constexpr const char* kSufijo = "[v];[v]";
constexpr const char* kEnGris = ",format=gray";

std::string texto_error(int codigo) {
  char b[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(codigo, b, sizeof b);
  return b;
}

// Memory that ran out is the run's failure, never a clip the graph cannot read.
[[noreturn]] void fallar(const std::string& que, int codigo) {
  const std::string texto = "grafo de la lectura: " + que + ": " + texto_error(codigo);
  if (codigo == AVERROR(ENOMEM)) throw plataforma::SinMemoria(texto);
  throw ErrorGrafo(texto);
}

bool termina_en(const std::string& s, const std::string& fin) {
  return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// Frees an AVFilterInOut list whatever the parser left in it.
struct ListaInOut {
  AVFilterInOut* p = nullptr;
  ~ListaInOut() { avfilter_inout_free(&p); }
};

}  // namespace

bool grafo_en_proceso() {
  return config::interruptor("RUVO_LECTURA_GRAFO");
}

// Splits a command into the child's arguments and the graph texts run here, in one of three
// shapes: a halved bgr24 picture, a whole 8-bit 4:2:0 picture, or a bgr24 picture with two extra
// pipes. A command that fits none of them gives nullopt, so callers need a path without the split.
std::optional<ComandoPartido> partir(const Comando& c, AVColorRange rango) {
  if (!grafo_en_proceso() || c.cuerpo.empty() || c.ramas.vacias()) return std::nullopt;
  ComandoPartido r;
  r.ancho = c.sw;
  r.alto = c.sh;
  // The child's graph: `prefijo` to [v0], with the copy's chain.
  const auto hija = [&c](const std::string& prefijo) {
    // Without copia_previa the picture is split in two, [v0] for the pipe and [p] for the copy's
    // chain; with it the chain is simply appended after [v0].
    if (c.cadena_copia.empty()) return prefijo + "[v0]";
    if (c.copia_previa) return prefijo + "[v0];" + c.cadena_copia;
    return prefijo + "[v];[v]split[v0][p];" + c.cadena_copia;
  };
  if (c.mitad_previa) {
    if (!termina_en(c.cabeza, kSufijo)) return std::nullopt;
    // The halving already gives bgr24 (every later branch forces it), so the cut moves no pixel.
    const std::string prefijo = c.cabeza.substr(0, c.cabeza.size() - std::strlen(kSufijo)) + ",format=bgr24";
    r.filtro_hija = hija(prefijo);
    // Takes the last filter before the added format: from "[0:v]scale=iw/2:ih/2,format=bgr24" the
    // search stops at the "]" and leaves "[in]scale=iw/2:ih/2,format=bgr24[s]". If neither "," nor
    // "]" is found, npos + 1 wraps to 0 and the whole text is used.
    r.a_bgr = "[in]" + prefijo.substr(prefijo.find_last_of(",]", prefijo.size() - std::strlen(",format=bgr24") - 1) + 1) + "[s]";
    r.resto = "[in]split[y][d];[y]" + c.ramas.calidad + "[sq];[d]" + c.ramas.detector + "[sd]";
    try {
      r.detector = DetectorReducido::de(c.ramas.detector, c.sw, c.sh);
    } catch (const ErrorGrafo&) {
      r.detector.reset();  // the whole branch, then
    }
    try {
      r.calidad = CalidadReducida::de(c.ramas.calidad, c.sw, c.sh);
    } catch (const ErrorGrafo&) {
      r.calidad.reset();
    }
    // The graph keeps only the branches not made apart.
    if (r.detector && !r.calidad) r.resto_reducido = "[in]" + c.ramas.calidad + "[sq]";
    // resto_reducido is set only when exactly one of the two branches is made apart. With both
    // made no branch is left for a graph, and with neither made `resto` already holds the pair.
    if (!r.detector && r.calidad) r.resto_reducido = "[in]" + c.ramas.detector + "[sd]";
  } else if (c.pix_fmt == "yuv420p" || c.pix_fmt == "yuvj420p") {
    // An 8-bit 4:2:0 picture goes whole as it was decoded (half the bytes of its bgr24 copy), and
    // every branch runs here from it, as the child would run them: its one main thread is left
    // with decoding and the copy.
    if (c.sw < CALIDAD_W || c.sw < DETECTOR) return std::nullopt;
    r.formato = av_get_pix_fmt(c.pix_fmt.c_str());
    const std::string prefijo = c.cabeza + "format=" + c.pix_fmt;
    r.filtro_hija = hija(prefijo);
    r.resto = "[in]split[y][d];[y]" + c.ramas.calidad + "[sq];[d]" + c.ramas.detector + "[sd]";
    // The quality frame from the luma plane here; the detector's stays in the graph.
    try {
      r.calidad = CalidadReducida::de(c.ramas.calidad, c.sw, c.sh, r.formato, rango);
    } catch (const ErrorGrafo&) {
      r.calidad.reset();
    }
    if (r.calidad) r.resto_reducido = "[in]" + c.ramas.detector + "[sd]";
  } else {
    // Another format: the detector and quality branches start from the decoded picture, so they
    // stay in the child; the live view and thumbnail branches start from its bgr24 copy, sent
    // whole. Each of the three goes through its own pipe: nothing is padded or stacked, and the
    // quality frame goes as the gray it is (its bgr24 form only repeats each value three times).
    if (c.sw < CALIDAD_W || c.sw < DETECTOR || !termina_en(c.ramas.calidad, kEnGris)) return std::nullopt;
    std::string f = c.cabeza;
    if (!c.cadena_copia.empty()) f += "split[v0][p];[v0]";
    f += "split=3[y][d][x];[y]" + c.ramas.calidad + "[vq];[d]" + c.ramas.detector + "[vd];[x]format=bgr24[v0]";
    if (!c.cadena_copia.empty()) f += ";" + c.cadena_copia;
    r.filtro_hija = f;
    r.aparte = true;
    r.a_bgr = "[in]format=bgr24[s]";
  }
  r.vista = "[in]" + c.ramas.vista + "[s]";
  r.miniatura = "[in]" + c.ramas.miniatura + "[s]";
  r.argv = c.argv;
  bool grafo = false, mapa = false;
  // Only the first filter graph and the first "-map [s]" are rewritten, so later maps, such as the
  // copy's, stay as they are. Stopping one short of the end keeps i + 1 valid.
  for (std::size_t i = 0; i + 1 < r.argv.size(); ++i) {
    if (!grafo && r.argv[i] == "-filter_complex") {
      r.argv[i + 1] = r.filtro_hija;
      grafo = true;
    } else if (!mapa && r.argv[i] == "-map" && r.argv[i + 1] == "[s]") {
      r.argv[i + 1] = "[v0]";
      mapa = true;
    }
  }
  if (!grafo || !mapa) return std::nullopt;
  auto tubo = std::find(r.argv.begin(), r.argv.end(), "pipe:1");
  // The picture's output has to read "-pix_fmt X pipe:1", because X is found by position and
  // replaced with the format that the reader of the pipe expects.
  if (tubo - r.argv.begin() < 2 || tubo[-2] != "-pix_fmt") return std::nullopt;
  tubo[-1] = av_get_pix_fmt_name(r.formato);
  if (r.aparte) {
    // After the picture's own output: the detector frames to descriptor 3, the quality frames to 4.
    std::vector<std::string> mas = salida_cruda("[vd]", "bgr24", "pipe:3");
    // This pipe is declared as gray, which is why a quality branch that does not end in the gray
    // format was refused above.
    const std::vector<std::string> calidad = salida_cruda("[vq]", "gray", "pipe:4");
    mas.insert(mas.end(), calidad.begin(), calidad.end());
    // The insertion may move the vector's storage and invalidate `tubo`, so the pixel format had
    // to be written through it before this point.
    r.argv.insert(tubo + 1, mas.begin(), mas.end());
  }
  return r;
}

namespace {

// av_frame_free wants the address of a pointer, so this wrapper gives shared_ptr a deleter that
// takes the pointer itself.
void liberar_cuadro(AVFrame* f) { av_frame_free(&f); }

}  // namespace

// The pixels are left uninitialised. Alignment 0 lets the library choose the stride, so a row may
// be longer than its pixels and has to be stepped by linesize.
std::shared_ptr<AVFrame> cuadro_vacio(int ancho, int alto, AVPixelFormat formato) {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), liberar_cuadro);
  if (!f) fallar("sin memoria", AVERROR(ENOMEM));
  f->format = formato;
  f->width = ancho;
  f->height = alto;
  const int r = av_frame_get_buffer(f.get(), 0);
  if (r < 0) fallar("cuadro", r);
  return f;
}

Crudo crudo_de(const cv::Mat& bgr) {
  if (bgr.type() != CV_8UC3 || bgr.empty()) throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  auto f = cuadro_vacio(bgr.cols, bgr.rows);
  const std::size_t fila = static_cast<std::size_t>(bgr.cols) * 3;
  // Copied row by row because the Mat and the frame may pad their rows differently; for 1000
  // columns just 3000 bytes per row are pixels.
  for (int y = 0; y < bgr.rows; ++y) std::memcpy(f->data[0] + y * f->linesize[0], bgr.ptr(y), fila);
  return f;
}

Crudo crudo_planar(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v, AVPixelFormat formato, AVColorRange rango) {
  // Chroma sizes round up, so a 5x3 luma plane needs 3x2 chroma planes.
  const cv::Size croma((y.cols + 1) / 2, (y.rows + 1) / 2);
  if (y.type() != CV_8UC1 || u.type() != CV_8UC1 || v.type() != CV_8UC1 || u.size() != croma || v.size() != croma)
    throw ErrorGrafo("grafo de la lectura: planos de tamaño inesperado");
  std::shared_ptr<AVFrame> f(av_frame_alloc(), liberar_cuadro);
  if (!f) throw ErrorGrafo("grafo de la lectura: sin memoria");
  f->format = formato;
  f->width = y.cols;
  f->height = y.rows;
  f->color_range = rango;
  if (av_frame_get_buffer(f.get(), 0) < 0) throw ErrorGrafo("grafo de la lectura: sin memoria");
  const cv::Mat* planos[] = {&y, &u, &v};
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < planos[p]->rows; ++r)
      std::memcpy(f->data[p] + r * f->linesize[p], planos[p]->ptr(r), static_cast<std::size_t>(planos[p]->cols));
  return f;
}

// Counts the useful bytes without row padding. For 1920x1080 yuv420p that is 2073600 for luma plus
// twice 518400 for chroma, 3110400 in total.
std::size_t bytes_de(const std::vector<Plano>& planos) noexcept {
  std::size_t n = 0;
  for (const Plano& p : planos) n += p.fila * static_cast<std::size_t>(p.filas);
  return n;
}

std::size_t ComandoPartido::tam_crudo() const noexcept {
  // Alignment 1 means tightly packed rows, as raw video travels through a pipe. A negative error
  // code becomes size 0.
  const int n = av_image_get_buffer_size(formato, ancho, alto, 1);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Measures one normally allocated frame and keeps its plane offsets and strides, so that nuevo can
// lay the same picture over a bare pooled buffer.
PoolCrudos::PoolCrudos(int ancho, int alto, AVPixelFormat formato, AVColorRange rango, AVColorSpace espacio)
    : ancho_(ancho), alto_(alto), formato_(formato), rango_(rango), espacio_(espacio) {
  // The planes, strides and size a graph's own frame of this size gets.
  const auto modelo = cuadro_vacio(ancho, alto, formato);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(formato);
  // nuevo attaches a single buffer, so a format whose frame is spread over several buffers cannot
  // be pooled.
  if (!d || modelo->buf[1]) fallar("formato del cuadro", AVERROR(EINVAL));
  for (int i = 0; i < AV_NUM_DATA_POINTERS && modelo->data[i]; ++i) {
    Plano p;
    p.desde = static_cast<std::size_t>(modelo->data[i] - modelo->data[0]);
    p.paso = static_cast<std::size_t>(modelo->linesize[i]);
    p.fila = static_cast<std::size_t>(av_image_get_linesize(formato, ancho, i));
    // Negating around the shift rounds up: with a height of 1081 and a shift of 1, -(-1081 >> 1)
    // gives 541 chroma rows, where a plain shift would lose the last one.
    p.filas = i == 1 || i == 2 ? -((-alto) >> d->log2_chroma_h) : alto;
    planos_.push_back(p);
  }
  // The plane offsets count from data[0], and nuevo applies them from the buffer's start, so the
  // two must coincide.
  if (planos_.empty() || modelo->data[0] != modelo->buf[0]->data) fallar("formato del cuadro", AVERROR(EINVAL));
  bytes_ = modelo->buf[0]->size;
  pool_ = av_buffer_pool_init(bytes_, nullptr);
  if (!pool_) fallar("sin memoria", AVERROR(ENOMEM));
}

PoolCrudos::~PoolCrudos() { av_buffer_pool_uninit(&pool_); }  // freed when the last buffer returns

// Gives a frame over a pooled buffer, which returns to the pool when its last reference goes. It
// reports exhausted memory as null instead of throwing, so the result must be tested; the pixels
// may be those of an earlier picture.
std::shared_ptr<AVFrame> PoolCrudos::nuevo() {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), liberar_cuadro);
  if (!f) return nullptr;
  f->buf[0] = av_buffer_pool_get(pool_);
  if (!f->buf[0]) return nullptr;
  f->format = formato_;
  f->width = ancho_;
  f->height = alto_;
  f->color_range = rango_;
  f->colorspace = espacio_;
  for (std::size_t i = 0; i < planos_.size(); ++i) {
    f->data[i] = f->buf[0]->data + planos_[i].desde;
    f->linesize[i] = static_cast<int>(planos_[i].paso);
  }
  return f;
}

void registro_solo_errores() {
  static std::once_flag nivel;
  std::call_once(nivel, [] {
    // The log level is global to the process, so it is only ever made quieter here: a level
    // already below errors is kept.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  });
}

// Builds a graph with one source labelled "in" and one sink per name in `salidas`. The text has to
// use exactly these labels for its open ends. Size and format are fixed from here on, and a
// picture of another kind needs another Grafo.
Grafo::Grafo(const std::string& texto, int ancho, int alto, std::vector<std::string> salidas, AVPixelFormat formato,
             AVPixelFormat sumidero_formato)
    : ancho_(ancho), alto_(alto), formato_(formato) {
  registro_solo_errores();
  try {
    grafo_ = avfilter_graph_alloc();
    entrada_ = av_frame_alloc();
    salida_ = av_frame_alloc();
    if (!grafo_ || !entrada_ || !salida_) fallar("sin memoria", AVERROR(ENOMEM));
    grafo_->nb_threads = 1;  // the frames are spread over graphs, not slices
    // The time base is a mere placeholder for counting: `dar` stamps pictures 0, 1, 2 and so on,
    // and no real time passes through the graph.
    const std::string args = "video_size=" + std::to_string(ancho) + "x" + std::to_string(alto) +
                             ":pix_fmt=" + std::to_string(static_cast<int>(formato)) +
                             ":time_base=1/25:pixel_aspect=0/1";
    int r = avfilter_graph_create_filter(&fuente_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                         grafo_);
    if (r < 0) fallar("fuente", r);
    // The names follow the parser's view: the source is an open output that feeds the text, and
    // the sinks are open inputs that the text must fill.
    ListaInOut salidas_grafo, entradas;
    salidas_grafo.p = avfilter_inout_alloc();
    if (!salidas_grafo.p) fallar("sin memoria", AVERROR(ENOMEM));
    // The name is duplicated because freeing the list frees its names too.
    salidas_grafo.p->name = av_strdup("in");
    salidas_grafo.p->filter_ctx = fuente_;
    // A gray branch gives its gray frame (a one-channel Mat), any other its bgr24 one.
    const AVPixelFormat formatos[] = {sumidero_formato == AV_PIX_FMT_NONE ? AV_PIX_FMT_BGR24 : sumidero_formato,
                                      sumidero_formato == AV_PIX_FMT_NONE ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_NONE,
                                      AV_PIX_FMT_NONE};
    // The sinks' list, built back to front so it reads in the order of `salidas`.
    for (auto it = salidas.rbegin(); it != salidas.rend(); ++it) {
      AVFilterContext* sumidero = nullptr;
      r = avfilter_graph_create_filter(&sumidero, avfilter_get_by_name("buffersink"), it->c_str(), nullptr, nullptr,
                                       grafo_);
      if (r < 0) fallar("sumidero", r);
      r = av_opt_set_int_list(sumidero, "pix_fmts", formatos, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
      if (r < 0) fallar("formato del sumidero", r);
      AVFilterInOut* e = avfilter_inout_alloc();
      if (!e) fallar("sin memoria", AVERROR(ENOMEM));
      e->name = av_strdup(it->c_str());
      e->filter_ctx = sumidero;
      e->next = entradas.p;
      entradas.p = e;
      // Inserting at the front undoes the backward walk: for {"sq", "sd"} the sink "sd" is made
      // first and "sq" then goes before it, so sumideros_ matches `salidas` by index.
      sumideros_.insert(sumideros_.begin(), sumidero);
    }
    r = avfilter_graph_parse_ptr(grafo_, texto.c_str(), &entradas.p, &salidas_grafo.p, nullptr);
    if (r < 0) fallar("texto", r);
    r = avfilter_graph_config(grafo_, nullptr);
    if (r < 0) fallar("configuración", r);
  } catch (...) {
    // A constructor that throws gets no destructor call, so its members are released here. The
    // filter contexts belong to the graph and go with it.
    av_frame_free(&entrada_);
    av_frame_free(&salida_);
    avfilter_graph_free(&grafo_);
    throw;
  }
}

Grafo::~Grafo() {
  av_frame_free(&entrada_);
  av_frame_free(&salida_);
  avfilter_graph_free(&grafo_);
}

// Finds out which range and matrix tags a picture carries after the filter text, by running one
// zero-filled picture through it and reading the tags of the result. If the graph cannot be built
// or run, the tags passed in are returned.
std::pair<AVColorRange, AVColorSpace> marcas_tras(const std::string& texto, int ancho, int alto, AVPixelFormat formato,
                                                  AVColorRange rango, AVColorSpace espacio) {
  using Marcas = std::pair<AVColorRange, AVColorSpace>;
  const Marcas dadas{rango, espacio};
  // The matrix is joined to the text because the other arguments of this call carry the range but
  // not the matrix, and answers for two matrices must not be mixed.
  const auto r = una_vez<Marcas>(texto + "|" + std::to_string(static_cast<int>(espacio)), ancho, alto, formato,
                                 rango, [&]() -> std::optional<Marcas> {
    try {
      std::shared_ptr<AVFrame> f(av_frame_alloc(), liberar_cuadro);
      if (!f) return std::nullopt;
      f->format = formato;
      f->width = ancho;
      f->height = alto;
      if (av_frame_get_buffer(f.get(), 0) < 0) return std::nullopt;
      for (int i = 0; i < AV_NUM_DATA_POINTERS && f->buf[i]; ++i) std::memset(f->buf[i]->data, 0, f->buf[i]->size);
      f->color_range = rango;
      f->colorspace = espacio;
      Grafo g(texto, ancho, alto, {"s"}, formato);
      const auto hecho = g.filtrar_crudo(*f);
      return Marcas{hecho->color_range, hecho->colorspace};
    } catch (const ErrorGrafo&) {
      return std::nullopt;
    }
  });
  return r.value_or(dadas);
}

// Compares size and format only; a picture with other colour tags still counts as fitting.
bool Grafo::toma(const AVFrame& crudo) const noexcept {
  return crudo.height == alto_ && crudo.width == ancho_ && crudo.format == formato_;
}

void Grafo::dar(const AVFrame& crudo) {
  if (!toma(crudo)) throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  int r = av_frame_ref(entrada_, &crudo);  // a reference: the picture is not copied
  if (r < 0) fallar("cuadro", r);
  // The picture's own timestamp is replaced by a running count, so the graph sees rising times
  // whatever the source wrote.
  entrada_->pts = pts_++;
  r = av_buffersrc_add_frame_flags(fuente_, entrada_, 0);
  // On success the source filter has already taken the reference over; on failure this drops it,
  // so entrada_ is empty for the next picture either way.
  av_frame_unref(entrada_);
  if (r < 0) fallar("entrada", r);
}

// Returns the first sink's frame by reference, with its tags and without copying pixels. Other
// sinks are not read, so it suits graphs with one output.
std::shared_ptr<AVFrame> Grafo::filtrar_crudo(const AVFrame& crudo) {
  dar(crudo);
  std::shared_ptr<AVFrame> hecho(av_frame_alloc(), liberar_cuadro);
  if (!hecho) fallar("sin memoria", AVERROR(ENOMEM));
  const int r = av_buffersink_get_frame(sumideros_.at(0), hecho.get());
  // EAGAIN means that the text held the picture back. One picture in must give one out at once,
  // otherwise results would be paired with the wrong pictures.
  if (r == AVERROR(EAGAIN)) throw ErrorGrafo("grafo de la lectura: el grafo no dio cuadro");
  if (r < 0) fallar("salida", r);
  return hecho;
}

// Feeds one picture and reads one result from each sink, in the order of `salidas`. The pixels are
// copied into Mats of their own, which do not depend on the graph's buffers.
std::vector<cv::Mat> Grafo::filtrar(const AVFrame& crudo) {
  dar(crudo);
  std::vector<cv::Mat> hechos;
  hechos.reserve(sumideros_.size());
  for (AVFilterContext* sumidero : sumideros_) {
    const int r = av_buffersink_get_frame(sumidero, salida_);
    if (r == AVERROR(EAGAIN)) throw ErrorGrafo("grafo de la lectura: el grafo no dio cuadro");
    if (r < 0) fallar("salida", r);
    cv::Mat hecho;
    // Formats other than bgr24 and gray count as 0 channels, which leaves the Mat empty and ends
    // in the error below.
    const int canales = salida_->format == AV_PIX_FMT_BGR24 ? 3 : salida_->format == AV_PIX_FMT_GRAY8 ? 1 : 0;
    if (canales > 0 && salida_->width > 0 && salida_->height > 0) {
      hecho.create(salida_->height, salida_->width, CV_8UC(canales));
      const std::size_t ancho_fila = static_cast<std::size_t>(salida_->width) * canales;
      for (int y = 0; y < salida_->height; ++y)
        std::memcpy(hecho.ptr(y), salida_->data[0] + y * salida_->linesize[0], ancho_fila);
    }
    // Released before the check that may throw, so salida_ is clean when the next sink or picture
    // uses it.
    av_frame_unref(salida_);
    if (hecho.empty()) throw ErrorGrafo("grafo de la lectura: cuadro de salida inesperado");
    hechos.push_back(std::move(hecho));
  }
  return hechos;
}

cv::Mat Grafo::filtrar(const cv::Mat& crudo) {
  if (crudo.rows != alto_ || crudo.cols != ancho_ || crudo.type() != CV_8UC3)
    throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  return std::move(filtrar(*crudo_de(crudo)).at(0));
}

namespace {

// A BT.601 RGB-to-YUV coefficient at 15 bits, for the range `escala` of 255.
constexpr int coef(double c, double escala) { return static_cast<int>(c * escala / 255 * (1 << 15) + 0.5); }

// "scale=iw/2:ih/2:flags=area,format=gbrp" of a bgr24 picture, one pixel from its 2x2 block, in
// the scaler's own steps: its route through limited-range BT.601 YUV at 15 bits (luma of each
// pixel, chroma of each pair across summed in RGB), its 2:1 area filters down, then its planar
// RGB output with 13-bit coefficients.
class MitadGbrp {
 public:
  MitadGbrp() {
    const int* t = sws_getCoefficients(SWS_CS_DEFAULT);
    // Scale and offset of limited-range luma at 16 fractional bits: 65536 * 255 / 219 gives 76309,
    // which a16 brings down to 13 bits as 9539. The offset 16 becomes 8192, that is 16 at the 9
    // fractional bits of bloque's luma.
    const std::int64_t cy = (std::int64_t{1} << 16) * 255 / 219, oy = std::int64_t{16} << 16;
    y_ = a16(cy * (1 << 13));
    desvio_ = a16(oy * (1 << 9));
    vr_ = a16(std::int64_t{t[0]} * (1 << 13));
    ub_ = a16(std::int64_t{t[1]} * (1 << 13));
    ug_ = a16(-std::int64_t{t[2]} * (1 << 13));
    vg_ = a16(-std::int64_t{t[3]} * (1 << 13));
  }
  // The pixel of the block whose rows start at a and b, as b, g, r.
  void bloque(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* bgr) const {
    // Each luma has 6 fractional bits; four of them times 2048 and shifted by 10 make eight times
    // their mean, so 9 bits. Four lumas of 235 (15040 each) give 120320, which is 235 * 512.
    const int y = ((1 << 9) + 2048 * (luma(a) + luma(a + 3) + luma(b) + luma(b + 3))) >> 10;
    // Taking away 128 << 19 centres chroma on zero: two neutral pairs of 8192 times 4096 are
    // exactly 128 << 19, so u comes out as 0.
    const int u = ((1 << 9) - (128 << 19) + 4096 * (croma(a, kRU, kGU, kBU) + croma(b, kRU, kGU, kBU))) >> 10;
    const int v = ((1 << 9) - (128 << 19) + 4096 * (croma(a, kRV, kGV, kBV) + croma(b, kRV, kGV, kBV))) >> 10;
    // 9 fractional bits times a 13-bit coefficient make 22, and 1 << 21 is the half that rounds
    // the later shift by 22.
    const int yy = (y - desvio_) * y_ + (1 << 21);
    int r = yy + v * vr_, g = yy + v * vg_ + u * ug_, bb = yy + u * ub_;
    // The top two bits are set only when a value is negative or at least 1 << 30, so one test
    // spares the clamps for blocks that are in range.
    if ((r | g | bb) & 0xC0000000) {
      r = std::clamp(r, 0, (1 << 30) - 1);
      g = std::clamp(g, 0, (1 << 30) - 1);
      bb = std::clamp(bb, 0, (1 << 30) - 1);
    }
    bgr[0] = static_cast<std::uint8_t>(bb >> 22);
    bgr[1] = static_cast<std::uint8_t>(g >> 22);
    bgr[2] = static_cast<std::uint8_t>(r >> 22);
  }
  // The pixels of blocks xs[0 .. n - 1] whose rows start at a and a + paso, eight at a time where
  // the picture's row holds a byte past each block (every block short of the row's last).
  __attribute__((target("avx2"))) void fila(const std::uint8_t* a, std::ptrdiff_t paso, const int* xs, int n,
                                            int ultima, std::uint8_t* bgr) const {
    // Per 32-bit lane, from the bytes b0 g0 r0 b1 of a pixel and the next: r | g << 16, and b.
    const __m256i rg = _mm256_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1, 2, -1, 1, -1, 6,
                                        -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1);
    const __m256i solo_b = _mm256_set1_epi32(0xFF);
    const __m256i y_rg = _mm256_set1_epi32(par(kRY, kGY)), u_rg = _mm256_set1_epi32(par(kRU, kGU)),
                  v_rg = _mm256_set1_epi32(par(kRV, kGV));
    const __m256i y_b = _mm256_set1_epi32(kBY), u_b = _mm256_set1_epi32(kBU), v_b = _mm256_set1_epi32(kBV);
    const __m256i k_y = _mm256_set1_epi32((32 << (kDesplazamiento - 1)) + (1 << (kDesplazamiento - 7)));
    const __m256i k_c = _mm256_set1_epi32((256 << kDesplazamiento) + (1 << (kDesplazamiento - 6)));
    const __m256i seis = _mm256_set1_epi32(6);
    const __m256i ky = _mm256_set1_epi32(y_), kdesvio = _mm256_set1_epi32(desvio_), kvr = _mm256_set1_epi32(vr_),
                  kvg = _mm256_set1_epi32(vg_), kug = _mm256_set1_epi32(ug_), kub = _mm256_set1_epi32(ub_);
    const __m256i cero = _mm256_setzero_si256(), tope = _mm256_set1_epi32((1 << 30) - 1);
    const __m256i redondeo_y = _mm256_set1_epi32(1 << 9), redondeo_c = _mm256_set1_epi32((1 << 9) - (128 << 19));
    const __m256i medio = _mm256_set1_epi32(1 << 21);
    int i = 0;
    // A load at a block's second pixel reads one byte past the block. In a row 8 pixels wide (24
    // bytes), block 3 would be read at bytes 21 to 24, one beyond the row, so it is left to the
    // scalar loop. Testing only the eighth index relies on xs rising.
    for (; i + 8 <= n && xs[i + 7] < ultima; i += 8) {
      // A block is two pixels of three bytes, so its byte offset is six times its column.
      const __m256i desde = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i)), seis);
      __m256i suma_y = cero, suma_u = cero, suma_v = cero;
      for (const std::uint8_t* f : {a, a + paso}) {
        const __m256i p0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(f), desde, 1);
        const __m256i p1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(f + 3), desde, 1);
        // With r and g side by side as 16-bit values, one madd gives r * kr + g * kg per pixel; b
        // is handled apart in 32 bits.
        const __m256i rg0 = _mm256_shuffle_epi8(p0, rg), rg1 = _mm256_shuffle_epi8(p1, rg);
        const __m256i b0 = _mm256_and_si256(p0, solo_b), b1 = _mm256_and_si256(p1, solo_b);
        const __m256i l0 = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg0, y_rg), _mm256_mullo_epi32(b0, y_b)), k_y),
            kDesplazamiento - 6);
        const __m256i l1 = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg1, y_rg), _mm256_mullo_epi32(b1, y_b)), k_y),
            kDesplazamiento - 6);
        suma_y = _mm256_add_epi32(suma_y, _mm256_add_epi32(l0, l1));
        // Two bytes add up to at most 510, so the summed colours still fit the 16-bit halves that
        // madd takes.
        const __m256i rgs = _mm256_add_epi16(rg0, rg1), bs = _mm256_add_epi32(b0, b1);
        suma_u = _mm256_add_epi32(
            suma_u, _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgs, u_rg),
                                                                        _mm256_mullo_epi32(bs, u_b)),
                                                       k_c),
                                      kDesplazamiento - 5));
        suma_v = _mm256_add_epi32(
            suma_v, _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgs, v_rg),
                                                                        _mm256_mullo_epi32(bs, v_b)),
                                                       k_c),
                                      kDesplazamiento - 5));
      }
      // These shifts are bloque's factors 2048 and 4096, with the same rounding terms. Both paths
      // have to stay equal bit for bit, because one row can be made partly by each.
      const __m256i y = _mm256_srai_epi32(_mm256_add_epi32(redondeo_y, _mm256_slli_epi32(suma_y, 11)), 10);
      const __m256i u = _mm256_srai_epi32(_mm256_add_epi32(redondeo_c, _mm256_slli_epi32(suma_u, 12)), 10);
      const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(redondeo_c, _mm256_slli_epi32(suma_v, 12)), 10);
      const __m256i yy = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(y, kdesvio), ky), medio);
      alignas(32) std::int32_t cb[8], cg[8], cr[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(cr), canal(_mm256_add_epi32(yy, _mm256_mullo_epi32(v, kvr)), cero, tope));
      _mm256_store_si256(reinterpret_cast<__m256i*>(cg),
                         canal(_mm256_add_epi32(yy, _mm256_add_epi32(_mm256_mullo_epi32(v, kvg),
                                                                     _mm256_mullo_epi32(u, kug))),
                               cero, tope));
      _mm256_store_si256(reinterpret_cast<__m256i*>(cb), canal(_mm256_add_epi32(yy, _mm256_mullo_epi32(u, kub)), cero, tope));
      // The lanes hold one channel for eight pixels, so they are stored and then interleaved as b,
      // g, r.
      for (int k = 0; k < 8; ++k) {
        std::uint8_t* o = bgr + 3 * (i + k);
        o[0] = static_cast<std::uint8_t>(cb[k]);
        o[1] = static_cast<std::uint8_t>(cg[k]);
        o[2] = static_cast<std::uint8_t>(cr[k]);
      }
    }
    // Finishes the blocks that do not fill a group of eight and the group that reaches the row's
    // last block.
    for (; i < n; ++i) bloque(a + 6 * xs[i], a + paso + 6 * xs[i], bgr + 3 * i);
  }

 private:
  static constexpr int kDesplazamiento = 15;
  // Two 16-bit coefficients in one 32-bit lane, lo first.
  static constexpr int par(int lo, int hi) {
    // The mask keeps a negative `lo` from spilling into the upper half: par(-1, 2) is 0x0002FFFF.
    return static_cast<int>((static_cast<unsigned>(hi) << 16) | (static_cast<unsigned>(lo) & 0xFFFFu));
  }
  // A colour at 22 fractional bits held to 30 bits, then its byte.
  __attribute__((target("avx2"))) static __m256i canal(__m256i c, __m256i cero, __m256i tope) {
    return _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(c, cero), tope), 22);
  }
  // Luma's weights are the shared kRY, kGY, kBY; chroma's for the range's 224 levels.
  static constexpr int kRU = -coef(0.169, 224), kGU = -coef(0.331, 224), kBU = coef(0.500, 224);
  // The minus stays outside coef because its + 0.5 rounds to nearest only for positive values:
  // 0.500 over 224 levels is 14392.2 and becomes 14392.
  static constexpr int kRV = coef(0.500, 224), kGV = -coef(0.419, 224), kBV = -coef(0.081, 224);
  // One pixel's luma, 6 fractional bits.
  static int luma(const std::uint8_t* p) {
    // 32 << 14 adds the offset 16 at 15 bits, and 1 << 8 is half of the final step of 512. A black
    // pixel gives (524288 + 256) >> 9 = 1024, which is 16 with 6 fractional bits.
    return (kRY * p[2] + kGY * p[1] + kBY * p[0] + (32 << (kDesplazamiento - 1)) + (1 << (kDesplazamiento - 7))) >>
           (kDesplazamiento - 6);
  }
  // A pair's chroma from its summed colours, 6 fractional bits.
  static int croma(const std::uint8_t* p, int kr, int kg, int kb) {
    // The colours are sums of two pixels, so the offset is 256, twice 128, and the shift drops one
    // more bit than luma's. A black pair gives (8388608 + 512) >> 10 = 8192, or 128 * 64.
    return (kr * (p[2] + p[5]) + kg * (p[1] + p[4]) + kb * (p[0] + p[3]) + (256 << kDesplazamiento) +
            (1 << (kDesplazamiento - 6))) >>
           (kDesplazamiento - 5);
  }
  static std::int16_t a16(std::int64_t f) {
    // Drops 16 bits with rounding and holds the result to the 16-bit range instead of letting it
    // wrap.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>((f + (1 << 15)) >> 16, -0x8000, 0x7FFF));
  }
  int y_ = 0, desvio_ = 0, vr_ = 0, ub_ = 0, ug_ = 0, vg_ = 0;
};

// Learns which pixels a detector branch really uses. It runs the branch's pick on a picture whose
// pixels spell their own position, reads the chosen columns and rows from the result, and then
// checks the reduced form against the whole branch. Text of another shape, odd sizes or differing
// bytes give nullopt, and the caller keeps the full branch.
std::optional<DetectorReducido> reducido_de(const std::string& cadena, int ancho, int alto) {
  // "<halving>,format=gbrp,scale=W:H:flags=neighbor,format=bgr24"
  const std::string mitad = "scale=iw/2:ih/2:flags=area", plano = ",format=gbrp,", bgr = ",format=bgr24";
  if (cadena.rfind(mitad + plano, 0) != 0 || !termina_en(cadena, bgr)) return std::nullopt;
  const std::string escala = cadena.substr(mitad.size() + plano.size());
  int dw = 0, dh = 0, leidos = 0;
  // `leidos` is stored only if the text matches through "flags=neighbor". Otherwise it stays 0,
  // and comparing from the start then fails, so a different flag is refused as well.
  if (std::sscanf(escala.c_str(), "scale=%d:%d:flags=neighbor%n", &dw, &dh, &leidos) != 2 ||
      escala.compare(static_cast<std::size_t>(leidos), std::string::npos, bgr) != 0)
    return std::nullopt;
  // An exact halving, and a pick that makes the picture smaller.
  if (ancho % 2 || alto % 2 || dw <= 0 || dh <= 0) return std::nullopt;
  const int w = ancho / 2, h = alto / 2;
  // Positions are spelled in 12 bits, so a half picture wider or taller than 4096 could not be
  // read back unambiguously.
  if (dw > w || dh > h || w > 4096 || h > 4096) return std::nullopt;
  // Each pixel spells its column and row (12 bits each) across its three bytes.
  cv::Mat lugares(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      lugares.at<cv::Vec3b>(y, x) = {static_cast<uchar>(x & 0xff), static_cast<uchar>((x >> 8) | ((y >> 8) << 4)),
                                     static_cast<uchar>(y & 0xff)};
  Grafo pick("[in]format=gbrp," + escala + "[s]", w, h);
  const cv::Mat o = pick.filtrar(lugares);
  if (o.cols != dw || o.rows != dh || o.type() != CV_8UC3) return std::nullopt;
  DetectorReducido d;
  d.ancho = ancho;
  d.alto = alto;
  d.xs.assign(static_cast<std::size_t>(dw), -1);
  d.ys.assign(static_cast<std::size_t>(dh), -1);
  bool columnas = true;  // every column of the pick is one column of the half
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const cv::Vec3b v = o.at<cv::Vec3b>(y, x);
      // Undoes the spelling: column 300, row 700 is stored as 44, 33, 188; 44 | 1 << 8 gives 300
      // and 188 | 2 << 8 gives 700.
      const int sx = v[0] | ((v[1] & 0x0f) << 8), sy = v[2] | ((v[1] >> 4) << 8);
      int& cx = d.xs[static_cast<std::size_t>(x)];
      int& cy = d.ys[static_cast<std::size_t>(y)];
      // One source row per output row is required. Columns that vary from row to row are tolerated
      // and only cost the column reduction.
      if (sy >= h || (cy >= 0 && cy != sy)) return std::nullopt;
      if (sx >= w || (cx >= 0 && cx != sx)) columnas = false;
      cx = sx;
      cy = sy;
    }
  if (columnas) {
    d.mitad = mitad + plano.substr(0, plano.size() - 1) + bgr;
  } else {
    // Without fixed columns just the rows are reduced: whole rows are copied and the full chain,
    // its pick included, runs on them.
    d.xs.clear();
    d.mitad = cadena;
  }
  // And the same bytes as the whole branch on a picture of noise, or none (another scaler's
  // halving may depend on where a block lies).
  cv::Mat ruido(alto, ancho, CV_8UC3);
  cv::RNG(0x5eed).fill(ruido, cv::RNG::UNIFORM, 0, 256);
  // Made here where it gives them on that picture and on one of hard edges between saturated
  // colours.
  cv::Mat bordes(alto, ancho, CV_8UC3);
  const cv::Vec3b colores[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int y = 0; y < alto; ++y)
    for (int x = 0; x < ancho; ++x) bordes.at<cv::Vec3b>(y, x) = colores[(x / 3 + y / 2 + (x ^ y) % 3) % 6];
  Grafo entera("[in]" + cadena + "[s]", ancho, alto);
  auto iguales = [&](const DetectorReducido& r) {
    RamaReducida rama(r);
    for (const cv::Mat* m : {&ruido, &bordes}) {
      const Crudo prueba = crudo_de(*m);
      const cv::Mat esperado = entera.filtrar(*prueba).at(0), hecho = rama.filtrar(*prueba);
      // A largest difference of 0 means that every byte agrees; size and type are compared first
      // because norm needs them equal.
      if (esperado.size() != hecho.size() || esperado.type() != hecho.type() ||
          cv::norm(esperado, hecho, cv::NORM_INF) != 0)
        return false;
    }
    return true;
  };
  d.directa = columnas;
  // The arithmetic in this file is tried first, then the reduced picture through the graph. If
  // both differ from the whole branch, no reduction is offered.
  if (d.directa && !iguales(d)) d.directa = false;
  if (!d.directa && !iguales(d)) return std::nullopt;
  return d;
}

}  // namespace

std::optional<DetectorReducido> DetectorReducido::de(const std::string& cadena, int ancho, int alto) {
  return una_vez<DetectorReducido>(cadena, ancho, alto, AV_PIX_FMT_BGR24, AVCOL_RANGE_UNSPECIFIED,
                                   [&] { return reducido_de(cadena, ancho, alto); });
}

// The work picture holds two rows per picked row and, with known columns, two columns per picked
// column: a 480x270 result needs 960x540. The later initialisers read d_ and bloques_, so the
// members must be declared in this order.
RamaReducida::RamaReducida(DetectorReducido d)
    : d_(std::move(d)),
      bloques_(cuadro_vacio(d_.xs.empty() ? d_.ancho : 2 * static_cast<int>(d_.xs.size()),
                            2 * static_cast<int>(d_.ys.size()))),
      mitad_("[in]" + d_.mitad + "[s]", bloques_->width, bloques_->height) {}

// Makes the detector frame either straight from the picked 2x2 blocks or by packing those blocks
// together and letting a graph halve them. The picture must have the size the picks were learnt
// for, since their positions are used as offsets without further checks.
cv::Mat RamaReducida::filtrar(const AVFrame& crudo) {
  if (crudo.width != d_.ancho || crudo.height != d_.alto || crudo.format != AV_PIX_FMT_BGR24)
    throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  if (d_.directa) {
    // Built once and only read afterwards, so the worker threads can share it.
    static const MitadGbrp mitad;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const int n = static_cast<int>(d_.xs.size());
    cv::Mat hecho(static_cast<int>(d_.ys.size()), n, CV_8UC3);
    for (std::size_t j = 0; j < d_.ys.size(); ++j) {
      const std::uint8_t* a = crudo.data[0] + static_cast<std::ptrdiff_t>(2 * d_.ys[j]) * crudo.linesize[0];
      std::uint8_t* fila = hecho.ptr<std::uint8_t>(static_cast<int>(j));
      if (avx2) {
        mitad.fila(a, crudo.linesize[0], d_.xs.data(), n, d_.ancho / 2 - 1, fila);
        continue;
      }
      for (int i = 0; i < n; ++i) mitad.bloque(a + 6 * d_.xs[i], a + crudo.linesize[0] + 6 * d_.xs[i], fila + 3 * i);
    }
    return hecho;
  }
  // The graph may still hold the last blocks: those are then left to it.
  if (!av_frame_is_writable(bloques_.get())) bloques_ = cuadro_vacio(bloques_->width, bloques_->height);
  const std::size_t fila = static_cast<std::size_t>(d_.ancho) * 3;
  for (std::size_t j = 0; j < d_.ys.size(); ++j)
    for (int dy = 0; dy < 2; ++dy) {
      const std::uint8_t* de = crudo.data[0] + static_cast<std::ptrdiff_t>(2 * d_.ys[j] + dy) * crudo.linesize[0];
      std::uint8_t* a = bloques_->data[0] + static_cast<std::ptrdiff_t>(2 * j + dy) * bloques_->linesize[0];
      // With no columns listed the whole row is copied and the next loop does nothing. Otherwise
      // column 7 of the half picture takes bytes 42 to 47, its two pixels, and lands at 6 * i.
      if (d_.xs.empty()) std::memcpy(a, de, fila);
      for (std::size_t i = 0; i < d_.xs.size(); ++i) std::memcpy(a + 6 * i, de + 6 * d_.xs[i], 6);
    }
  return std::move(mitad_.filtrar(*bloques_).at(0));
}

GrafoEnHilos::GrafoEnHilos(std::string texto, int ancho, int alto, int hilos, std::size_t tope,
                           std::vector<std::string> salidas, std::vector<std::string> extras, Fuente fuente,
                           std::optional<DetectorReducido> detector, std::optional<CalidadReducida> calidad)
    : texto_(std::move(texto)),
      textos_extra_(std::move(extras)),
      salidas_(std::move(salidas)),
      ancho_(ancho),
      alto_(alto),
      detector_(std::move(detector)),
      calidad_(std::move(calidad)),
      tope_(std::max<std::size_t>(1, tope)),
      fuente_(std::move(fuente)) {
  try {
    // Threads start in the body, after the members they use are initialised. `leer` sets the mode
    // for the object's life: with it the workers fetch pictures themselves, without it they wait
    // for poner. At least one thread is made.
    for (int i = 0; i < std::max(1, hilos); ++i)
      hilos_.emplace_back([this] { fuente_.leer ? trabajar_leyendo() : trabajar(); });
  } catch (...) {
    // If a thread cannot be started, the earlier ones must be joined here, since destroying a
    // joinable std::thread ends the program.
    parar();
    throw;
  }
}

GrafoEnHilos::~GrafoEnHilos() { parar(); }

std::size_t GrafoEnHilos::en_vuelo() const {
  std::lock_guard l(m_);
  // Finished pictures that nobody has taken yet are counted too, as they still occupy a place
  // under tope_.
  return orden_.size();
}

// Queues a picture without waiting; a full queue is an error, so the caller must take results out
// in time. Bit i of `extras` asks for extra graph i: with two such graphs, 3 asks for both and 4
// is refused.
void GrafoEnHilos::poner(Crudo crudo, unsigned extras) {
  if (!crudo) throw std::logic_error("grafo de la lectura: cuadro nulo");
  if (fuente_.leer || texto_.empty()) throw std::logic_error("grafo de la lectura: lee solo");
  if (extras >> textos_extra_.size()) throw std::logic_error("grafo de la lectura: sin ese grafo");
  auto t = std::make_shared<Trabajo>();
  t->crudo = std::move(crudo);
  t->extras = extras;
  {
    std::lock_guard l(m_);
    if (parar_) throw std::logic_error("grafo de la lectura parado");
    if (orden_.size() >= tope_) throw std::logic_error("grafo de la lectura lleno");
    // The job enters two queues: orden_ fixes the order of delivery, and pendientes_ is what the
    // workers draw from.
    orden_.push_back(t);
    pendientes_.push_back(std::move(t));
  }
  hay_trabajo_.notify_one();
}

// A frame's failure as it came: memory that ran out as such.
[[noreturn]] void GrafoEnHilos::fallo_de(const Trabajo& t) {
  if (t.agotado) throw plataforma::SinMemoria(t.error);
  throw ErrorGrafo(t.error);
}

// Hands out the oldest picture with its results, waiting for it even when later ones are done. A
// picture that failed is removed before its error is thrown, so the next call goes on with the one
// after it.
GrafoEnHilos::Hecho GrafoEnHilos::sacar_todo(const std::function<void()>& entre_esperas) {
  std::unique_lock l(m_);
  if (!fuente_.leer) {
    if (orden_.empty()) throw std::logic_error("grafo de la lectura vacío");
    // A copy of the pointer is held because the wait releases the lock, and parar may empty orden_
    // meanwhile.
    std::shared_ptr<Trabajo> t = orden_.front();
    hay_hecho_.wait(l, [&] { return t->listo || parar_; });
    if (!t->listo) throw ErrorGrafo("grafo de la lectura parado");
    orden_.pop_front();
    if (!t->error.empty()) fallo_de(*t);
    return {std::move(t->crudo), std::move(t->hecho), std::move(t->hechos_extra), std::move(t->media)};
  }
  // The end counts only once orden_ is empty, so pictures read before the source ended are still
  // delivered.
  auto listo = [&] { return parar_ || (!orden_.empty() && orden_.front()->listo) || (orden_.empty() && fin_); };
  while (!listo()) {
    if (hay_hecho_.wait_for(l, std::chrono::milliseconds(50), listo)) break;
    // The callback runs about every 50 ms with the lock released, so the workers can go on and it
    // may throw out of the wait.
    if (entre_esperas) {
      l.unlock();
      entre_esperas();
      l.lock();
    }
  }
  if (parar_) throw ErrorGrafo("grafo de la lectura parado");
  if (orden_.empty()) return {};  // the source's end
  std::shared_ptr<Trabajo> t = std::move(orden_.front());
  orden_.pop_front();
  l.unlock();
  // Taking a picture frees one place, so one waiting reader is enough to wake.
  hay_lugar_.notify_one();
  if (t->excepcion) std::rethrow_exception(t->excepcion);
  if (!t->error.empty()) fallo_de(*t);
  return {std::move(t->crudo), std::move(t->hecho), std::move(t->hechos_extra), std::move(t->media)};
}

// Stops the pool, drops queued and undelivered pictures and waits for the threads. A worker in the
// middle of a picture holds its own reference, so clearing the queues does not pull it away. A
// second call finds no threads left to join.
void GrafoEnHilos::parar() noexcept {
  {
    std::lock_guard l(m_);
    parar_ = true;
    pendientes_.clear();
    orden_.clear();
  }
  // A worker may be blocked inside leer, where the condition variables cannot reach it;
  // `despertar` has to make that call return, or the joins below would wait on it.
  if (fuente_.despertar) fuente_.despertar();
  hay_trabajo_.notify_all();
  hay_hecho_.notify_all();
  hay_lugar_.notify_all();
  for (auto& h : hilos_)
    if (h.joinable()) h.join();
  hilos_.clear();
}



// Runs one picture through a thread's own graphs without holding the lock; the job's results are
// published only at the end. Failures are stored in the job and not thrown, so they surface in
// sacar_todo when that picture's turn comes.
void GrafoEnHilos::filtrar(Trabajo& t, Grafos& g) {
  // Images that leer already supplied are kept unless the graph or single branch below replaces
  // them.
  std::vector<cv::Mat> hecho = std::move(t.hecho);
  std::vector<cv::Mat> extras(textos_extra_.size());
  std::string error;
  bool agotado = false;
  if (!fuente_.cabeza.empty()) {
    // The source's picture made into the one the graphs start from; made again from a new size or format.
    try {
      if (!g.cabeza || !g.cabeza->toma(*t.crudo)) {
        g.cabeza = std::make_unique<Grafo>(fuente_.cabeza, t.crudo->width, t.crudo->height,
                                           std::vector<std::string>{"s"}, static_cast<AVPixelFormat>(t.crudo->format),
                                           fuente_.formato_cabeza);
        g.mitad = fuente_.formato_cabeza == AV_PIX_FMT_NONE ? MitadBgr::para(fuente_.cabeza, *t.crudo) : nullptr;
      }
      // When g.mitad takes the picture it stands in for the head graph, and only this route can
      // fill t.media. Either way t.crudo is replaced, so the caller gets the picture after the
      // head.
      if (g.mitad && g.mitad->toma(*t.crudo)) {
        std::shared_ptr<AVFrame> media;
        const bool con_media = fuente_.media && MitadBgr::media_fiel(*t.crudo);
        t.crudo = g.mitad->hacer(*t.crudo, con_media ? &media : nullptr);
        t.media = std::move(media);
      } else {
        t.crudo = g.cabeza->filtrar_crudo(*t.crudo);
      }
    } catch (const std::exception& e) {
      error = e.what();
      agotado = plataforma::recurso_agotado(std::current_exception());
      // An empty text means success further on, so an exception without a message needs one of its
      // own.
      if (error.empty()) error = "grafo de la lectura: fallo";
    }
  }
  const auto formato = static_cast<AVPixelFormat>(t.crudo->format);
  const bool aparte = detector_ || calidad_;
  // Built at the thread's first picture, because the format is known only then. A failed build is
  // remembered in g.fallo, so later pictures on this thread report the same error without another
  // attempt.
  if (error.empty() && (!texto_.empty() || aparte) && !g.grafo && !g.rama && !g.detector && !g.calidad &&
      g.fallo.empty()) {
    try {
      if (salidas_.size() < (detector_ ? 1u : 0u) + (calidad_ ? 1u : 0u))
        throw ErrorGrafo("grafo de la lectura: sin salida para las ramas hechas aparte");
      // The sinks the graph gives: those not made apart.
      const auto desde = salidas_.begin() + (detector_ ? 1 : 0), hasta = salidas_.end() - (calidad_ ? 1 : 0);
      // Branches made apart have their names at the ends of salidas_, the detector first and the
      // quality last. If one sink remains and the size fits, a RamaAqui does the work; otherwise a
      // Grafo gets the remaining names.
      if (!texto_.empty() && hasta - desde == 1 && t.crudo->width == ancho_ && t.crudo->height == alto_)
        g.rama = std::make_unique<RamaAqui>(texto_, *t.crudo, *desde);
      else if (!texto_.empty())
        g.grafo = std::make_unique<Grafo>(texto_, ancho_, alto_, std::vector<std::string>(desde, hasta), formato);
      if (detector_) g.detector = std::make_unique<RamaReducida>(*detector_);
      if (calidad_) g.calidad = std::make_unique<RamaCalidad>(*calidad_);
    } catch (const std::exception& e) {
      g.fallo = e.what();
      g.fallo_agotado = plataforma::recurso_agotado(std::current_exception());
    }
  }
  if (error.empty()) {
    error = g.fallo;
    agotado = g.fallo_agotado;
  }
  if (error.empty()) {
    try {
      if (g.grafo) hecho = g.grafo->filtrar(*t.crudo);
      // A picture of the same size with other tags (the whole graph took them as they came: a
      // stream's matrix may change at a new sequence) or format gets a branch of its own.
      if (g.rama && !g.rama->toma(*t.crudo) && t.crudo->width == ancho_ && t.crudo->height == alto_)
        g.rama = std::make_unique<RamaAqui>(texto_, *t.crudo, salidas_.at(detector_ ? 1 : 0));
      if (g.rama) hecho = {g.rama->filtrar(*t.crudo)};
      // Putting the detector in front and the quality at the back restores the order of salidas_,
      // by which the caller finds each image.
      if (g.detector) hecho.insert(hecho.begin(), g.detector->filtrar(*t.crudo));
      if (g.calidad) hecho.push_back(g.calidad->filtrar(*t.crudo));
      g.extras.resize(textos_extra_.size());
      for (std::size_t i = 0; i < textos_extra_.size(); ++i) {
        // Extras that were not asked for keep an empty Mat at their index. A graph is built on its
        // first request and again when the picture no longer fits it.
        if (!(t.extras >> i & 1u)) continue;
        if (!g.extras[i] || !g.extras[i]->toma(*t.crudo))
          g.extras[i] = std::make_unique<RamaAqui>(textos_extra_[i], *t.crudo);
        extras[i] = g.extras[i]->filtrar(*t.crudo);
      }
    } catch (const std::exception& e) {
      error = e.what();
      agotado = plataforma::recurso_agotado(std::current_exception());
      if (error.empty()) error = "grafo de la lectura: fallo";
    }
  }
  {
    // The results and `listo` change under one lock, so sacar_todo cannot see a finished job with
    // half its fields.
    std::lock_guard l(m_);
    t.hecho = std::move(hecho);
    t.hechos_extra = std::move(extras);
    t.error = std::move(error);
    t.agotado = agotado;
    t.listo = true;
  }
  hay_hecho_.notify_all();
}

void GrafoEnHilos::trabajar() {
  // Graphs keep state between calls, so each thread owns a set and nothing in it needs a lock.
  Grafos g;
  while (true) {
    std::shared_ptr<Trabajo> t;
    {
      std::unique_lock l(m_);
      hay_trabajo_.wait(l, [&] { return parar_ || !pendientes_.empty(); });
      // A stop comes before waiting work: pictures still queued are not processed.
      if (parar_) return;
      t = std::move(pendientes_.front());
      pendientes_.pop_front();
    }
    filtrar(*t, g);
  }
}

void GrafoEnHilos::trabajar_leyendo() {
  Grafos g;
  while (true) {
    {
      std::unique_lock l(m_);
      // reservas_ counts places claimed by threads that have not read yet. With tope_ 4, three
      // pictures in orden_ and one claim, a further thread waits; without the count, several
      // threads could pass at once and exceed the limit.
      hay_lugar_.wait(l, [&] { return parar_ || fin_ || orden_.size() + reservas_ < tope_; });
      if (parar_ || fin_) return;
      ++reservas_;
    }
    auto t = std::make_shared<Trabajo>();
    bool seguir = true;
    {
      // One reader at a time, and each frame takes its place in the order as it is read.
      std::lock_guard r(m_leer_);
      bool parado;
      {
        std::lock_guard l(m_);
        // Looked at again because another thread may have met the end of the source while this one
        // waited for its turn to read.
        parado = parar_ || fin_;
      }
      if (!parado) {
        try {
          // Reading holds m_leer_ but not m_, so finished pictures can be handed out while the
          // source is slow.
          t->crudo = fuente_.leer(t->extras, t->hecho);
        } catch (...) {
          t->excepcion = std::current_exception();
        }
      }
      // m_ is taken while m_leer_ is held and never the other way round, which rules out a
      // deadlock. Giving up the claim and joining orden_ under one lock keeps their sum within
      // tope_.
      std::lock_guard l(m_);
      --reservas_;
      if (parado || parar_) {
        seguir = false;
      } else if (t->excepcion) {
        // A read error joins the order as a finished job, so the caller first receives the
        // pictures read before it and then the original exception.
        t->listo = true;
        orden_.push_back(t);
        fin_ = true;
        seguir = false;
      } else if (!t->crudo) {
        // A null picture is the source's way of saying that it has ended; it takes no place in the
        // order.
        fin_ = true;
        seguir = false;
      } else {
        orden_.push_back(t);
      }
    }
    if (!seguir) {
      // Both waits depend on fin_: the caller may be waiting for a picture that will not come, and
      // other workers for a place they no longer need.
      hay_hecho_.notify_all();
      hay_lugar_.notify_all();
      return;
    }
    filtrar(*t, g);
  }
}
}  // namespace pasada
