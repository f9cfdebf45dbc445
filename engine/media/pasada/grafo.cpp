#include "pasada/grafo.h"

#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

namespace pasada {
namespace {

constexpr const char* kSufijo = "[v];[v]";

std::string texto_error(int codigo) {
  char b[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(codigo, b, sizeof b);
  return b;
}

[[noreturn]] void fallar(const std::string& que, int codigo) {
  throw ErrorGrafo("grafo de la lectura: " + que + ": " + texto_error(codigo));
}

bool termina_en(const std::string& s, const std::string& fin) {
  return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// Frees an AVFilterInOut list whatever the parser left in it.
struct ListaInOut {
  AVFilterInOut* p = nullptr;
  ~ListaInOut() { avfilter_inout_free(&p); }
};

// The test replacement of the graph text.
std::mutex& m_prueba() {
  static std::mutex m;
  return m;
}
std::function<std::string(const std::string&)>& prueba_grafo() {
  static std::function<std::string(const std::string&)> f;
  return f;
}

}  // namespace

void fijar_prueba_grafo(std::function<std::string(const std::string&)> cambiar) {
  std::lock_guard l(m_prueba());
  prueba_grafo() = std::move(cambiar);
}

std::string texto_del_grafo(const std::string& resto) {
  std::lock_guard l(m_prueba());
  return prueba_grafo() ? prueba_grafo()(resto) : resto;
}

bool grafo_en_proceso() {
  const char* e = std::getenv("RUVO_LECTURA_GRAFO");
  return !(e && std::string(e) == "0");
}

std::optional<ComandoPartido> partir(const Comando& c) {
  if (!c.mitad_previa || !grafo_en_proceso() || !termina_en(c.cabeza, kSufijo) || c.cuerpo.empty())
    return std::nullopt;
  ComandoPartido r;
  r.ancho = c.sw;
  r.alto = c.sh;
  // The halving already gives bgr24 (every later branch forces it), so the cut moves no pixel.
  const std::string prefijo = c.cabeza.substr(0, c.cabeza.size() - std::strlen(kSufijo)) + ",format=bgr24";
  r.filtro_hija = c.cadena_copia.empty() ? prefijo + "[v0]" : prefijo + "[v];[v]split[v0][p];" + c.cadena_copia;
  r.resto = "[in]" + c.cuerpo;
  r.argv = c.argv;
  bool grafo = false, mapa = false;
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
  return r;
}

Grafo::Grafo(const std::string& texto, int ancho, int alto) : ancho_(ancho), alto_(alto) {
  try {
    grafo_ = avfilter_graph_alloc();
    entrada_ = av_frame_alloc();
    salida_ = av_frame_alloc();
    if (!grafo_ || !entrada_ || !salida_) fallar("sin memoria", AVERROR(ENOMEM));
    grafo_->nb_threads = 1;  // the frames are spread over graphs, not slices
    const std::string args = "video_size=" + std::to_string(ancho) + "x" + std::to_string(alto) +
                             ":pix_fmt=" + std::to_string(static_cast<int>(AV_PIX_FMT_BGR24)) +
                             ":time_base=1/25:pixel_aspect=0/1";
    int r = avfilter_graph_create_filter(&fuente_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                         grafo_);
    if (r < 0) fallar("fuente", r);
    r = avfilter_graph_create_filter(&sumidero_, avfilter_get_by_name("buffersink"), "s", nullptr, nullptr, grafo_);
    if (r < 0) fallar("sumidero", r);
    const AVPixelFormat formatos[] = {AV_PIX_FMT_BGR24, AV_PIX_FMT_NONE};
    r = av_opt_set_int_list(sumidero_, "pix_fmts", formatos, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (r < 0) fallar("formato del sumidero", r);
    ListaInOut salidas, entradas;
    salidas.p = avfilter_inout_alloc();
    entradas.p = avfilter_inout_alloc();
    if (!salidas.p || !entradas.p) fallar("sin memoria", AVERROR(ENOMEM));
    salidas.p->name = av_strdup("in");
    salidas.p->filter_ctx = fuente_;
    entradas.p->name = av_strdup("s");
    entradas.p->filter_ctx = sumidero_;
    r = avfilter_graph_parse_ptr(grafo_, texto.c_str(), &entradas.p, &salidas.p, nullptr);
    if (r < 0) fallar("texto", r);
    r = avfilter_graph_config(grafo_, nullptr);
    if (r < 0) fallar("configuración", r);
  } catch (...) {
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

cv::Mat Grafo::filtrar(const cv::Mat& crudo) {
  if (crudo.rows != alto_ || crudo.cols != ancho_ || crudo.type() != CV_8UC3)
    throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  entrada_->format = AV_PIX_FMT_BGR24;
  entrada_->width = ancho_;
  entrada_->height = alto_;
  int r = av_frame_get_buffer(entrada_, 0);
  if (r < 0) fallar("cuadro", r);
  const std::size_t fila = static_cast<std::size_t>(ancho_) * 3;
  for (int y = 0; y < alto_; ++y) std::memcpy(entrada_->data[0] + y * entrada_->linesize[0], crudo.ptr(y), fila);
  entrada_->pts = pts_++;
  r = av_buffersrc_add_frame_flags(fuente_, entrada_, 0);
  av_frame_unref(entrada_);
  if (r < 0) fallar("entrada", r);
  r = av_buffersink_get_frame(sumidero_, salida_);
  if (r == AVERROR(EAGAIN)) throw ErrorGrafo("grafo de la lectura: el grafo no dio cuadro");
  if (r < 0) fallar("salida", r);
  cv::Mat hecho;
  if (salida_->format == AV_PIX_FMT_BGR24 && salida_->width > 0 && salida_->height > 0) {
    hecho.create(salida_->height, salida_->width, CV_8UC3);
    const std::size_t ancho_fila = static_cast<std::size_t>(salida_->width) * 3;
    for (int y = 0; y < salida_->height; ++y)
      std::memcpy(hecho.ptr(y), salida_->data[0] + y * salida_->linesize[0], ancho_fila);
  }
  av_frame_unref(salida_);
  if (hecho.empty()) throw ErrorGrafo("grafo de la lectura: cuadro de salida inesperado");
  return hecho;
}

GrafoEnHilos::GrafoEnHilos(std::string texto, int ancho, int alto, int hilos, std::size_t tope)
    : texto_(std::move(texto)), ancho_(ancho), alto_(alto), tope_(std::max<std::size_t>(1, tope)) {
  try {
    for (int i = 0; i < std::max(1, hilos); ++i) hilos_.emplace_back([this] { trabajar(); });
  } catch (...) {
    parar();
    throw;
  }
}

GrafoEnHilos::~GrafoEnHilos() { parar(); }

std::size_t GrafoEnHilos::en_vuelo() const {
  std::lock_guard l(m_);
  return orden_.size();
}

void GrafoEnHilos::poner(cv::Mat crudo) {
  auto t = std::make_shared<Trabajo>();
  t->crudo = std::move(crudo);
  {
    std::lock_guard l(m_);
    if (parar_) throw std::logic_error("grafo de la lectura parado");
    if (orden_.size() >= tope_) throw std::logic_error("grafo de la lectura lleno");
    orden_.push_back(t);
    pendientes_.push_back(std::move(t));
  }
  hay_trabajo_.notify_one();
}

cv::Mat GrafoEnHilos::sacar() {
  std::unique_lock l(m_);
  if (orden_.empty()) throw std::logic_error("grafo de la lectura vacío");
  std::shared_ptr<Trabajo> t = orden_.front();
  hay_hecho_.wait(l, [&] { return t->listo || parar_; });
  if (!t->listo) throw ErrorGrafo("grafo de la lectura parado");
  orden_.pop_front();
  if (!t->error.empty()) throw ErrorGrafo(t->error);
  return std::move(t->hecho);
}

void GrafoEnHilos::parar() noexcept {
  {
    std::lock_guard l(m_);
    parar_ = true;
    pendientes_.clear();
    orden_.clear();
  }
  hay_trabajo_.notify_all();
  hay_hecho_.notify_all();
  for (auto& h : hilos_)
    if (h.joinable()) h.join();
  hilos_.clear();
}

void GrafoEnHilos::trabajar() {
  std::unique_ptr<Grafo> grafo;
  std::string fallo;
  try {
    grafo = std::make_unique<Grafo>(texto_, ancho_, alto_);
  } catch (const std::exception& e) {
    fallo = e.what();
  }
  while (true) {
    std::shared_ptr<Trabajo> t;
    {
      std::unique_lock l(m_);
      hay_trabajo_.wait(l, [&] { return parar_ || !pendientes_.empty(); });
      if (parar_) return;
      t = std::move(pendientes_.front());
      pendientes_.pop_front();
    }
    cv::Mat hecho;
    std::string error = fallo;
    if (error.empty()) {
      try {
        hecho = grafo->filtrar(t->crudo);
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "grafo de la lectura: fallo";
      }
    }
    {
      std::lock_guard l(m_);
      t->crudo.release();
      t->hecho = std::move(hecho);
      t->error = std::move(error);
      t->listo = true;
    }
    hay_hecho_.notify_all();
  }
}

}  // namespace pasada
