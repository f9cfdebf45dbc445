/*
 * Runs a filter graph with its first step, the conversion to grey or the 4:2:0 halving, made in
 * this program's own code, and leaves the rest to a shorter graph. The public constructor cuts the
 * text with `partes`, then compares the split route with the whole graph on three test pictures.
 * If they agree, `partir` builds the pieces; otherwise `entero_` holds the whole graph. `filtrar`
 * follows whichever was set up, for pictures with the size, format and tags of the first one.
 */
#include "pasada/rama_aqui.h"

#include <optional>
#include <random>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "pasada/grafo.h"
#include "pasada/gris.h"
#include "pasada/mitad_bgr.h"

namespace pasada {
namespace {

constexpr const char* kGris = "[in]format=bgr24,format=gray";
constexpr const char* kSoloGris = "[in]format=bgr24,format=gray[s]";
constexpr const char* kABgr = "[in]format=bgr24[s]";
constexpr const char* kMitad = "[in]scale=iw/2:ih/2:flags=area";

// The step `texto` starts with and the graph after it ("" where the step's picture is the sink's
// frame), or none.
std::optional<std::pair<RamaAqui::Paso, std::string>> partes(const std::string& texto, const std::string& sumidero) {
  const std::string fin = "[" + sumidero + "]";
  for (const auto& [paso, cabeza] : {std::pair{RamaAqui::Paso::gris, std::string(kGris)},
                                     std::pair{RamaAqui::Paso::mitad, std::string(kMitad)}}) {
    // Looks for the head at position 0 only; a text with anything before it is not split.
    if (texto.rfind(cabeza, 0) != 0) continue;
    const std::string resto = texto.substr(cabeza.size());
    if (resto == fin) return std::pair{paso, std::string()};
    // The head must end where a filter ends. "[in]format=bgr24,format=gray,hflip[s]" leaves
    // "[in]hflip[s]", while "format=gray10le[s]" leaves "10le[s]", which has no comma and is
    // refused.
    if (resto.size() > 1 && resto[0] == ',') return std::pair{paso, "[in]" + resto.substr(1)};
  }
  return std::nullopt;
}

// Formats whose pictures are filled byte by byte with any value: 8 bits a component, no palette.
bool de_bytes(int formato) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(formato));
  if (!d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) return false;
  for (int c = 0; c < d->nb_components; ++c)
    if (d->comp[c].depth != 8) return false;
  return d->nb_components > 0;
}

// Whether the step can be made here for pictures like `f`.
bool se_hace(RamaAqui::Paso paso, const std::string& resto, const AVFrame& f) {
  if (paso == RamaAqui::Paso::gris) return de_bytes(f.format);
  // Chroma is halved once more, to a quarter of the width and height, hence the multiples of 4;
  // the lower bounds shut out zero, which would pass the remainder test. The rest may not be
  // empty, since `filtrar` always hands the halved picture to `resto_`.
  return (f.format == AV_PIX_FMT_YUV420P || f.format == AV_PIX_FMT_YUVJ420P) && f.width % 4 == 0 &&
         f.height % 4 == 0 && f.width >= 4 && f.height >= 4 && !resto.empty();
}

// A picture like `primero` of noise (`extremos`: each byte one of the values where the colours
// clip and the ranges end).
std::shared_ptr<AVFrame> prueba(const AVFrame& primero, bool extremos, std::mt19937& azar) {
  auto f = cuadro_vacio(primero.width, primero.height, static_cast<AVPixelFormat>(primero.format));
  f->color_range = primero.color_range;
  f->colorspace = primero.colorspace;
  static constexpr std::uint8_t kExtremos[] = {0, 1, 16, 128, 235, 240, 254, 255};
  // Fills whole buffers, padding included, so it needs no knowledge of how the planes are laid
  // out.
  for (int i = 0; i < AV_NUM_DATA_POINTERS && f->buf[i]; ++i)
    for (std::size_t j = 0; j < f->buf[i]->size; ++j)
      f->buf[i]->data[j] = extremos ? kExtremos[azar() % std::size(kExtremos)] : static_cast<std::uint8_t>(azar());
  return f;
}

}  // namespace

RamaAqui::RamaAqui(const std::string& texto, const AVFrame& primero, const std::string& sumidero)
    : ancho_(primero.width),
      alto_(primero.height),
      formato_(primero.format),
      rango_(primero.color_range),
      espacio_(primero.colorspace) {
  const auto formato = static_cast<AVPixelFormat>(formato_);
  auto p = partes(texto, sumidero);
  if (p && !se_hace(p->first, p->second, primero)) p.reset();
  // The sink and the colour space go into the key text because the call has no arguments of their
  // own for them.
  const bool fiel = p && una_vez<bool>(texto + "|" + sumidero + "|" + std::to_string(static_cast<int>(espacio_)),
                                       ancho_, alto_, formato_, rango_, [&]() -> std::optional<bool> {
    try {
      // The private constructor builds the split without checking it; the public one would start
      // this same check again.
      RamaAqui partida(primero, p->first, p->second, sumidero);
      Grafo entero(texto, ancho_, alto_, {sumidero}, formato);
      std::mt19937 azar(20270103);
      // The same two objects take all three pictures in turn, so the reuse of `hecho_` between
      // pictures is tried as well.
      for (const bool extremos : {false, true, false}) {
        const auto f = prueba(primero, extremos, azar);
        const cv::Mat a = entero.filtrar(*f).at(0), b = partida.filtrar(*f);
        // Size and type come first because `cv::norm` needs them equal. A largest difference of 0
        // means that every value matches.
        if (a.size() != b.size() || a.type() != b.type() || (!a.empty() && cv::norm(a, b, cv::NORM_INF) != 0))
          return false;
      }
      return true;
    } catch (const ErrorGrafo&) {
      return false;
    }
  }).value_or(false);
  if (fiel) {
    paso_ = p->first;
    partir(p->second, sumidero);
  } else {
    // Outside the `try`, so an error in building the whole graph reaches the caller.
    entero_ = std::make_unique<Grafo>(texto, ancho_, alto_, std::vector<std::string>{sumidero}, formato);
  }
}

RamaAqui::RamaAqui(const AVFrame& primero, Paso paso, const std::string& resto, const std::string& sumidero)
    : ancho_(primero.width),
      alto_(primero.height),
      formato_(primero.format),
      rango_(primero.color_range),
      espacio_(primero.colorspace),
      paso_(paso) {
  partir(resto, sumidero);
}

RamaAqui::~RamaAqui() = default;

// Reads the size, format, tags and `paso_`, which must be set before the call.
void RamaAqui::partir(const std::string& resto, const std::string& sumidero) {
  const auto formato = static_cast<AVPixelFormat>(formato_);
  if (paso_ == Paso::gris) {
    a_bgr_ = std::make_unique<Grafo>(kABgr, ancho_, alto_, std::vector<std::string>{"s"}, formato, AV_PIX_FMT_BGR24);
    std::tie(rango_gris_, espacio_gris_) = marcas_tras(kSoloGris, ancho_, alto_, formato, rango_, espacio_);
    // With nothing after the grey step, `resto_` stays null, and `filtrar` takes that as the sign
    // to return the grey picture itself.
    if (!resto.empty())
      resto_ = std::make_unique<Grafo>(resto, ancho_, alto_, std::vector<std::string>{sumidero}, AV_PIX_FMT_GRAY8);
    return;
  }
  resto_ = std::make_unique<Grafo>(resto, ancho_ / 2, alto_ / 2, std::vector<std::string>{sumidero}, formato);
}

bool RamaAqui::toma(const AVFrame& crudo) const noexcept {
  return crudo.width == ancho_ && crudo.height == alto_ && crudo.format == formato_ && crudo.color_range == rango_ &&
         crudo.colorspace == espacio_;
}

std::shared_ptr<AVFrame> RamaAqui::mitad(const AVFrame& crudo) {
  // The graph may still hold the last picture: a new one then.
  if (!hecho_ || !av_frame_is_writable(hecho_.get()))
    hecho_ = cuadro_vacio(ancho_ / 2, alto_ / 2, static_cast<AVPixelFormat>(formato_));
  if (av_frame_copy_props(hecho_.get(), &crudo) < 0) throw ErrorGrafo("grafo de la lectura: sin memoria");
  for (int p = 0; p < 3; ++p) {
    // For a 640x480 picture, luma comes out as 320x240 and each chroma plane as 160x120, every
    // output row made from source rows 2r and 2r + 1.
    const int w = p ? ancho_ / 4 : ancho_ / 2, h = p ? alto_ / 4 : alto_ / 2;
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* a = crudo.data[p] + static_cast<std::ptrdiff_t>(2 * r) * crudo.linesize[p];
      media_2x2(a, a + crudo.linesize[p], w, hecho_->data[p] + static_cast<std::ptrdiff_t>(r) * hecho_->linesize[p]);
    }
  }
  return hecho_;
}

cv::Mat RamaAqui::filtrar(const AVFrame& crudo) {
  if (!toma(crudo)) throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  if (entero_) return std::move(entero_->filtrar(crudo).at(0));
  if (paso_ == Paso::mitad) return std::move(resto_->filtrar(*mitad(crudo)).at(0));
  const std::shared_ptr<AVFrame> bgr = a_bgr_->filtrar_crudo(crudo);
  // The rows are read directly below, so the graph's answer must be bgr24 of the full size.
  if (bgr->format != AV_PIX_FMT_BGR24 || bgr->width != ancho_ || bgr->height != alto_)
    throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  // Taken from the converted frame's own tag for each picture, not from `espacio_`.
  const PesosLuma k = pesos_luma(bgr->colorspace);
  const auto fila = [&](int y) { return bgr->data[0] + static_cast<std::ptrdiff_t>(y) * bgr->linesize[0]; };
  if (!resto_) {
    // A new matrix for each call, so the caller's result is not overwritten by the next picture.
    cv::Mat gris(alto_, ancho_, CV_8UC1);
    for (int y = 0; y < alto_; ++y) gris_de_bgr(fila(y), ancho_, gris.ptr<std::uint8_t>(y), k);
    return gris;
  }
  if (!hecho_ || !av_frame_is_writable(hecho_.get())) hecho_ = cuadro_vacio(ancho_, alto_, AV_PIX_FMT_GRAY8);
  if (av_frame_copy_props(hecho_.get(), bgr.get()) < 0) throw ErrorGrafo("grafo de la lectura: sin memoria");
  // The copied properties are those of the bgr frame; the rest of the graph must see the tags that
  // the grey conversion would have left, found once in `partir`.
  hecho_->color_range = rango_gris_;
  hecho_->colorspace = espacio_gris_;
  for (int y = 0; y < alto_; ++y)
    gris_de_bgr(fila(y), ancho_, hecho_->data[0] + static_cast<std::ptrdiff_t>(y) * hecho_->linesize[0], k);
  return std::move(resto_->filtrar(*hecho_).at(0));
}

}  // namespace pasada
