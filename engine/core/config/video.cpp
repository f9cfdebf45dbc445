#include "config/video.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include "config/captura.h"
#include "config/sondeo_contenedor.h"
#include "plataforma/archivos.h"
#include "plataforma/modulos.h"

namespace config {

namespace {

const TablaCaptura& tabla() {
  static const TablaCaptura* t = plataforma::entrada<FirmaTablaCaptura>("config_captura", "config_captura_tabla")();
  return *t;
}

}  // namespace

Video::Video(const std::string& ruta, int api) : t_(&tabla()), cap_(t_->abrir(ruta, api)), ruta_(ruta) {}

Video::Video(Video&& o) noexcept
    : t_(std::exchange(o.t_, nullptr)), cap_(std::exchange(o.cap_, nullptr)), ruta_(std::move(o.ruta_)) {}

Video& Video::operator=(Video&& o) noexcept {
  if (this != &o) {
    if (cap_) t_->cerrar(cap_);
    t_ = std::exchange(o.t_, nullptr);
    cap_ = std::exchange(o.cap_, nullptr);
    ruta_ = std::move(o.ruta_);
  }
  return *this;
}

Video::~Video() {
  if (cap_) t_->cerrar(cap_);
}

bool Video::isOpened() const { return cap_ && t_->abierta(cap_); }
double Video::get(int propiedad) const { return cap_ ? t_->leer_propiedad(cap_, propiedad) : 0.0; }
bool Video::set(int propiedad, double valor) { return cap_ && t_->fijar(cap_, propiedad, valor); }
bool Video::grab() { return cap_ && t_->tomar(cap_); }

bool Video::read(cv::OutputArray cuadro) {
  if (cap_) return t_->leer(cap_, cuadro);
  cuadro.release();
  return false;
}

void Video::release() {
  if (cap_) t_->soltar(cap_);
}

bool leer_en(Video& cap, double t, cv::Mat& cuadro, const std::function<Video()>& de_nuevo) {
  const double t_ms = std::max(0.0, t) * 1000.0;
  cap.set(cv::CAP_PROP_POS_MSEC, t_ms);
  const double fps = cap.get(cv::CAP_PROP_FPS);
  double visto_ms = std::numeric_limits<double>::infinity();  // the time of the frame read
  if (cap.read(cuadro) && !cuadro.empty()) {
    visto_ms = cap.get(cv::CAP_PROP_POS_MSEC);
    if (!(fps > 0.0) || visto_ms <= t_ms + 1000.0 / fps) return true;
  } else if (!(fps > 0.0) || std::floor(t_ms * fps / 1000.0 + 0.5) >= cap.get(cv::CAP_PROP_FRAME_COUNT) ||
             !contenedor_sin_indice(cap.ruta())) {
    return false;
  }
  Video otra = de_nuevo();
  cv::Mat f;
  // Up to the frame nearest the instant, never past the one the seek gave. The frames drained at
  // the end of the file come without a time (0): each a frame after the one before.
  for (double ms = -1.0; otra.read(f) && !f.empty();) {
    const double dado = otra.get(cv::CAP_PROP_POS_MSEC);
    ms = ms >= 0.0 && dado <= 0.0 ? ms + 1000.0 / fps : dado;
    if (ms >= visto_ms) break;
    if (ms >= t_ms - 500.0 / fps) {
      cuadro = f;
      break;
    }
  }
  return !cuadro.empty();
}

bool leer_cuadro(Video& cap, long long n, cv::Mat& cuadro, const std::function<Video()>& de_nuevo) {
  const double fps = cap.get(cv::CAP_PROP_FPS);
  if (fps > 0.0) return leer_en(cap, static_cast<double>(n) / fps, cuadro, de_nuevo);
  cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(n));
  return cap.read(cuadro) && !cuadro.empty();
}

Video abrir_video(const std::filesystem::path& ruta) {
  contar_apertura();
  return Video(ruta.string(), cv::CAP_FFMPEG);
}

namespace {

// Files whose properties are kept at most; past that the kept ones are dropped.
constexpr std::size_t kPropiedadesGuardadas = 256;
// Below this a rate or a length counts as unknown, as the capture takes it.
constexpr double kCasiCero = 0.000025;

struct CerrarDecodificador {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

double a_doble(int num, int den) { return num == 0 || den == 0 ? 0.0 : static_cast<double>(num) / den; }

// The capture's own opening: the file's streams probed, the first video stream with a decoder
// taken, that decoder opened; its rate and size as the capture reports them before anything is
// read (the automatic turn on, as a new capture has it), and its frame count, the picture's own.
std::optional<PropiedadesVideo> leer_propiedades(const std::filesystem::path& ruta) {
  contar_apertura();
  const std::shared_ptr<const Sondeo> s = sondeo(ruta);
  if (!s || !s->sondeado) return std::nullopt;
  for (const Sondeo::Flujo& st : s->flujos) {
    const AVCodecParameters* par = st.parametros.get();
    if (st.tipo != AVMEDIA_TYPE_VIDEO) continue;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) continue;  // the capture looks on for another video stream
    const std::unique_ptr<AVCodecContext, CerrarDecodificador> ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return std::nullopt;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return std::nullopt;
    int ancho = par->width ? par->width : ctx->width;
    int alto = par->height ? par->height : ctx->height;
    // A new capture turns the picture as the display matrix says: a quarter turn swaps the sides.
    if (st.giro) {
      long giro = -std::lrint(*st.giro);
      if (giro < 0) giro += 360;
      if (giro % 180 != 0) std::swap(ancho, alto);
    }

    double fps = a_doble(st.tasa_num, st.tasa_den);
    if (fps < kCasiCero) fps = a_doble(st.adivinada_num, st.adivinada_den);
    if (fps < kCasiCero) fps = 1.0 / a_doble(st.base_num, st.base_den);
    double cuadros = static_cast<double>(st.cuadros);
    if (st.cuadros == 0) {
      // The picture's own length where the container tells it: the whole file's also spans the
      // sound that starts before the picture (an MPEG-TS's), a frame more.
      const double propios = st.duracion == AV_NOPTS_VALUE || st.duracion <= 0
                                 ? 0.0
                                 : static_cast<double>(st.duracion) * a_doble(st.base_num, st.base_den);
      double segundos = propios;
      if (segundos < kCasiCero) segundos = static_cast<double>(s->duracion) / AV_TIME_BASE;
      cuadros = static_cast<double>(static_cast<std::int64_t>(std::floor(segundos * fps + 0.5)));
    }
    PropiedadesVideo p;
    p.fps = fps;
    p.cuadros = cuadros;
    p.ancho = ancho;
    p.alto = alto;
    p.giro_apagable = true;  // this libav carries the display matrix: the capture lets its turn go
    return p;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PropiedadesVideo> propiedades_video(const std::filesystem::path& ruta) {
  const std::optional<plataforma::VersionArchivo> v = plataforma::version_archivo(ruta);
  if (!v) return leer_propiedades(ruta);
  static std::mutex m;
  static std::map<plataforma::VersionArchivo, PropiedadesVideo> leidas;
  {
    std::lock_guard l(m);
    if (const auto it = leidas.find(*v); it != leidas.end()) return it->second;
  }
  const std::optional<PropiedadesVideo> p = leer_propiedades(ruta);
  if (!p) return p;
  std::lock_guard l(m);
  if (leidas.size() >= kPropiedadesGuardadas) leidas.clear();
  leidas.emplace(*v, *p);
  return p;
}

}  // namespace config
