#include "quibrano/lector_av.h"
#include "herramientas/sondeo.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <algorithm>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <opencv2/core/utility.hpp>

#include "ajustes_base/ajustes.h"
#include "config/video.h"
#include "plataforma/interrupcion.h"
#include "quibrano/rotacion.h"

namespace quibrano {
namespace {

std::mutex g_switch_m;
std::optional<bool> g_av_exacto;

std::string texto_error(int e) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(e, buf, sizeof buf);
  return buf;
}

[[noreturn]] void fallar(const std::string& que, int e) { throw ErrorAV(que + ": " + texto_error(e)); }

bool av_apagado() {
  return !config::interruptor("RUVO_AV");
}

bool decidir_av_exacto() {
  if (av_apagado()) return false;
  try {
    const std::string info = cv::getBuildInformation();
    const auto codec = version_compilada(info, "avcodec");
    const auto sws = version_compilada(info, "swscale");
    const unsigned vc = avcodec_version(), vs = swscale_version();
    const std::pair<int, int> cargado_codec{int(AV_VERSION_MAJOR(vc)), int(AV_VERSION_MINOR(vc))};
    const std::pair<int, int> cargado_sws{int(AV_VERSION_MAJOR(vs)), int(AV_VERSION_MINOR(vs))};
    return codec && *codec == cargado_codec && sws && *sws == cargado_sws;
  } catch (...) {
    return false;
  }
}

// Rotation in whole degrees of a display matrix, 0 when there is none.
int giro_de(const std::uint8_t* matriz) {
  if (!matriz) return 0;
  const double g = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matriz));
  if (std::isnan(g)) return 0;
  return static_cast<int>(std::lround(g));
}

// The bits of a NAL unit's payload, its emulation prevention bytes taken out, read MSB first.
// Reads past the end give zeros and mark the reader spent.
class Bits {
 public:
  Bits(const std::uint8_t* p, std::size_t n) {
    int ceros = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (ceros >= 2 && p[i] == 3) {
        ceros = 0;
        continue;
      }
      ceros = p[i] == 0 ? ceros + 1 : 0;
      b_.push_back(p[i]);
    }
  }
  unsigned bit() {
    if (i_ >= b_.size() * 8) {
      agotado_ = true;
      return 0;
    }
    const unsigned v = (b_[i_ / 8] >> (7 - i_ % 8)) & 1u;
    ++i_;
    return v;
  }
  void saltar(int n) {
    for (int k = 0; k < n; ++k) bit();
  }
  // An Exp-Golomb code (ue or se: only skipped here).
  void golomb() {
    int ceros = 0;
    while (!agotado_ && bit() == 0) ++ceros;
    if (ceros > 31) agotado_ = true;
    saltar(ceros);
  }
  bool agotado() const { return agotado_; }

 private:
  std::vector<std::uint8_t> b_;
  std::size_t i_ = 0;
  bool agotado_ = false;
};

// One picture parameter set's payload (after its two-byte header): wavefronts on, tiles off.
bool pps_en_ondas(Bits b) {
  b.golomb();   // pps_pic_parameter_set_id
  b.golomb();   // pps_seq_parameter_set_id
  b.saltar(5);  // dependent slices, output flag, extra slice header bits (3)
  b.saltar(2);  // sign data hiding, cabac init present
  b.golomb();   // num_ref_idx_l0_default_active_minus1
  b.golomb();   // num_ref_idx_l1_default_active_minus1
  b.golomb();   // init_qp_minus26
  b.saltar(2);  // constrained intra, transform skip
  if (b.bit()) b.golomb();  // cu_qp_delta_enabled_flag, diff_cu_qp_delta_depth
  b.golomb();   // pps_cb_qp_offset
  b.golomb();   // pps_cr_qp_offset
  b.saltar(4);  // slice chroma qp offsets, weighted pred, weighted bipred, transquant bypass
  const unsigned teselas = b.bit();
  const unsigned ondas = b.bit();
  return !b.agotado() && !teselas && ondas;
}

}  // namespace

bool ondas_hevc(const std::uint8_t* d, int tam) {
  // hvcC: 22 bytes of profile and layout, the number of arrays, then each array's NAL type,
  // count and length-prefixed units.
  if (!d || tam < 23 || d[0] != 1) return false;
  const std::size_t n = static_cast<std::size_t>(tam);
  std::size_t i = 23;
  int vistas = 0;
  for (int a = 0, arreglos = d[22]; a < arreglos; ++a) {
    if (i + 3 > n) return false;
    const int tipo = d[i] & 0x3f;
    const int unidades = (d[i + 1] << 8) | d[i + 2];
    i += 3;
    for (int u = 0; u < unidades; ++u) {
      if (i + 2 > n) return false;
      const std::size_t largo = static_cast<std::size_t>((d[i] << 8) | d[i + 1]);
      i += 2;
      if (i + largo > n) return false;
      if (tipo == 34) {  // PPS_NUT
        if (largo < 3 || !pps_en_ondas(Bits(d + i + 2, largo - 2))) return false;
        ++vistas;
      }
      i += largo;
    }
  }
  return vistas > 0;
}

std::optional<std::pair<int, int>> version_compilada(const std::string& texto, const std::string& nombre) {
  const std::regex patron(nombre + R"(:\s+YES \((\d+)\.(\d+)\.)");
  std::smatch m;
  if (!std::regex_search(texto, m, patron)) return std::nullopt;
  return std::make_pair(std::stoi(m[1].str()), std::stoi(m[2].str()));
}

bool _av_exacto() {
  std::lock_guard l(g_switch_m);
  if (!g_av_exacto) g_av_exacto = decidir_av_exacto();
  return *g_av_exacto;
}

void apagar_av_exacto() {
  std::lock_guard l(g_switch_m);
  g_av_exacto = false;
}

void _reiniciar_av_exacto() {
  std::lock_guard l(g_switch_m);
  g_av_exacto.reset();
}

// ---------------------------------------------------------------- the reader

LectorAV::LectorAV(const std::string& video_file, double fps_cv) {
  config::contar_apertura();
  try {
    abrir(video_file, fps_cv);
  } catch (...) {
    liberar();
    throw;
  }
}

LectorAV::~LectorAV() { cerrar(); }

long long LectorAV::_redondeo(double x) { return static_cast<long long>(std::floor(x + 0.5)); }

long long LectorAV::_num(std::int64_t pts) const {
  return _redondeo(static_cast<double>(pts - inicio_) / dur_) - base_;
}

void LectorAV::abrir(const std::string& video_file, double fps_cv) {
  // An absolute path behind "file:": a name with a protocol or a leading "-" is a file.
  if (!herramientas::archivo_de_medios(video_file)) throw ErrorAV("no es un archivo regular: " + video_file);
  const std::string url = "file:" + std::filesystem::absolute(video_file).string();
  if (int e = avformat_open_input(&c_, url.c_str(), nullptr, nullptr); e < 0) {
    c_ = nullptr;
    fallar("no se pudo abrir " + video_file, e);
  }
  if (int e = avformat_find_stream_info(c_, nullptr); e < 0) fallar("sin información de flujos", e);
  for (unsigned i = 0; i < c_->nb_streams; ++i) {
    if (c_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      s_ = static_cast<int>(i);
      break;
    }
  }
  if (s_ < 0) throw ErrorAV("sin flujo de video: " + video_file);
  AVStream* s = c_->streams[s_];
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  if (!codec) throw ErrorAV("sin decodificador para " + video_file);
  // The decoder held in `cc_`, opened with `hilos` threads (0: as many as it likes).
  const auto abrir_decodificador = [&](int hilos, bool por_hileras) {
    avcodec_free_context(&cc_);
    cc_ = avcodec_alloc_context3(codec);
    if (!cc_) throw std::bad_alloc();
    if (int e = avcodec_parameters_to_context(cc_, s->codecpar); e < 0) fallar("parámetros del flujo", e);
    cc_->pkt_timebase = s->time_base;
    cc_->thread_count = hilos;
    if (por_hileras) cc_->thread_type = FF_THREAD_SLICE;
    if (int e = avcodec_open2(cc_, codec, nullptr); e < 0) fallar("no se pudo abrir el decodificador", e);
  };
  const int hilos = config::hilos_apertura();
  // Frames are asked for a few at a time, most after a seek: frame threads decode as many frames
  // ahead as there are threads, thrown away at the next seek. Where a picture's own rows decode in
  // parallel, slice threads decode only the frames on the way to the one asked for.
  por_hileras_ = s->codecpar->codec_id == AV_CODEC_ID_HEVC && hilos != 1 &&
                 ondas_hevc(s->codecpar->extradata, s->codecpar->extradata_size);
  // The first frame is found on one thread (frame threads would decode one frame each to give it,
  // all thrown away at the first request's seek), then the decoder is opened again with its own.
  const bool otra_vez = hilos != 1 && !por_hileras_;
  abrir_decodificador(otra_vez ? 1 : hilos, por_hileras_);
  pk_ = av_packet_alloc();
  pendiente_ = av_packet_alloc();
  fr_ = av_frame_alloc();
  if (!pk_ || !pendiente_ || !fr_) throw std::bad_alloc();

  // Frame rate: OpenCV's, constant.
  const AVRational avg = s->avg_frame_rate;
  fps_ = (avg.num != 0 && avg.den != 0) ? av_q2d(avg) : 0.0;
  const AVRational real = s->r_frame_rate;
  const bool variable = real.num != 0 && real.den != 0 && av_cmp_q(real, avg) != 0;
  if (fps_ <= 0.0 || std::abs(fps_ - fps_cv) > 0.001 || variable) throw NoExacto("fps");

  const std::string formato = (c_->iformat && c_->iformat->name) ? c_->iformat->name : "";
  sin_indice_ = formato_sin_indice(c_->iformat);
  if (formato.find("mp4") == std::string::npos && formato.find("mov") == std::string::npos && !sin_indice_)
    throw NoExacto("contenedor " + formato);

  // One frame in time-base units: 1 / (rate × time base), a whole number; on MPEG-TS's 90 kHz
  // clock any (59.94 fps: 1501.5), OpenCV numbering its frames by time × rate there too.
  const std::int64_t num = std::int64_t{avg.den} * s->time_base.den;
  const std::int64_t den = std::int64_t{avg.num} * s->time_base.num;
  if (den <= 0 || (num % den != 0 && !sin_indice_)) throw NoExacto("paso no entero");
  dur_ = static_cast<double>(num) / static_cast<double>(den);
  inicio_ = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
  saltar_ = std::string(codec->name) == "h264" ? "NONREF" : "DEFAULT";
  giro_flujo_ = giro_de(av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, nullptr));

  // Up to the first frame with a timestamp.
  std::optional<std::int64_t> primero;
  bool drenado = false;
  while (!primero && !drenado) {
    int e = av_read_frame(c_, pk_);
    if (e == AVERROR_EOF) {
      drenado = true;
      e = avcodec_send_packet(cc_, nullptr);
    } else if (e < 0) {
      fallar("lectura del contenedor", e);
    } else {
      if (pk_->stream_index != s_) {
        av_packet_unref(pk_);
        continue;
      }
      e = avcodec_send_packet(cc_, pk_);
      av_packet_unref(pk_);
    }
    if (e < 0 && e != AVERROR_EOF) fallar("decodificación", e);
    while (!primero) {
      e = avcodec_receive_frame(cc_, fr_);
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) break;
      if (e < 0) fallar("decodificación", e);
      if (fr_->pts != AV_NOPTS_VALUE) primero = fr_->pts;
      av_frame_unref(fr_);
    }
  }
  if (!primero) throw NoExacto("sin fotogramas");
  base_ = _redondeo(static_cast<double>(*primero - inicio_) / dur_);
  pos_.reset();
  fed_.reset();
  const char* pix = av_get_pix_fmt_name(cc_->pix_fmt);
  firma_ = std::string(codec->name) + "/" + (pix ? pix : "") + "/" + std::to_string(cc_->coded_width) + "x" +
           std::to_string(cc_->coded_height);
  if (otra_vez) abrir_decodificador(hilos, false);  // every request seeks first: nothing is lost
}

void LectorAV::liberar() noexcept {
  if (sws_) sws_freeContext(sws_);
  sws_ = nullptr;
  av_frame_free(&bgr_);
  av_frame_free(&fr_);
  av_packet_free(&pk_);
  av_packet_free(&pendiente_);
  hay_pendiente_ = false;
  avcodec_free_context(&cc_);
  if (c_) avformat_close_input(&c_);
  c_ = nullptr;
}

void LectorAV::cerrar() noexcept { liberar(); }

int LectorAV::giro(const AVFrame* fr) const {
  if (const AVFrameSideData* sd = av_frame_get_side_data(fr, AV_FRAME_DATA_DISPLAYMATRIX))
    return giro_de(sd->data);
  return giro_flujo_;
}

namespace {

// Seeks to `aim` and reads the packets of stream `s` from where the seek landed up to its first
// key frame: 1, that key frame left in `pendiente`, when its timestamp is at most `hasta`; 0
// when it comes later or none does; the seek's error (< 0).
int clave_en(AVFormatContext* c, int s, std::int64_t aim, std::int64_t hasta, AVPacket* pendiente) {
  if (int e = av_seek_frame(c, s, aim, AVSEEK_FLAG_BACKWARD); e < 0) return e;
  while (av_read_frame(c, pendiente) >= 0) {
    const AVPacket& p = *pendiente;
    const bool nuestro = p.stream_index == s;
    if (nuestro && (p.flags & AV_PKT_FLAG_KEY) && p.pts != AV_NOPTS_VALUE) {
      if (p.pts <= hasta) return 1;
      av_packet_unref(pendiente);
      return 0;
    }
    // In decoding order: a packet decoded after `hasta` leaves no key frame before it.
    const bool pasado = nuestro && p.dts != AV_NOPTS_VALUE && p.dts > hasta;
    av_packet_unref(pendiente);
    if (pasado) return 0;
  }
  return 0;
}

}  // namespace

int buscar_clave(AVFormatContext* c, int s, std::int64_t ts, std::int64_t hasta, AVPacket* pendiente) {
  av_packet_unref(pendiente);
  if (!formato_sin_indice(c->iformat)) {
    const int e = av_seek_frame(c, s, ts, AVSEEK_FLAG_BACKWARD);
    return e < 0 ? e : 0;
  }
  const AVStream* st = c->streams[s];
  const std::int64_t inicio = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const std::int64_t segundo = std::max<std::int64_t>(1, av_rescale_q(1, AVRational{1, 1}, st->time_base));
  for (std::int64_t atras = 0; hasta - atras > inicio - segundo; atras = atras ? atras * 2 : segundo) {
    plataforma::comprobar_interrupcion();
    if (const int r = clave_en(c, s, hasta - atras, hasta, pendiente); r != 0) return r;
  }
  const int e = av_seek_frame(c, -1, 0, AVSEEK_FLAG_BYTE);
  return e < 0 ? e : 0;
}

void LectorAV::buscar(long long w) {
  const std::int64_t ts = inicio_ + std::llround(static_cast<double>(w + base_) * dur_);
  // The latest timestamp numbered w.
  const auto hasta = inicio_ + static_cast<std::int64_t>(std::ceil((static_cast<double>(w + base_) + 0.5) * dur_)) - 1;
  const int r = buscar_clave(c_, s_, ts, hasta, pendiente_);
  hay_pendiente_ = r == 1;
  if (r < 0) fallar("búsqueda", r);
  avcodec_flush_buffers(cc_);
  pos_.reset();
  fed_.reset();
  ++busquedas_;
}

// The conversion OpenCV's capture makes: the whole coded picture to packed BGR with the bicubic
// flag, then the visible part.
cv::Mat LectorAV::a_bgr(const AVFrame* fr) {
  const int ancho = cc_->coded_width > 0 ? cc_->coded_width : fr->width;
  const int alto = cc_->coded_height > 0 ? cc_->coded_height : fr->height;
  sws_ = sws_getCachedContext(sws_, ancho, alto, static_cast<AVPixelFormat>(fr->format), ancho, alto,
                              AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws_) throw ErrorAV("sin conversión a BGR");
  const int w = std::min(fr->width, ancho), h = std::min(fr->height, alto);
  if (w == ancho && h == alto && (ancho * 3) % 32 == 0) {
    // The picture is all visible and its rows keep the alignment: straight into the image.
    cv::Mat img(h, w, CV_8UC3);
    std::uint8_t* destino[4] = {img.data, nullptr, nullptr, nullptr};
    int paso[4] = {static_cast<int>(img.step[0]), 0, 0, 0};
    sws_scale(sws_, fr->data, fr->linesize, 0, alto, destino, paso);
    return img;
  }
  if (!bgr_ || bgr_->width != ancho || bgr_->height != alto) {
    av_frame_free(&bgr_);
    bgr_ = av_frame_alloc();
    if (!bgr_) throw std::bad_alloc();
    bgr_->format = AV_PIX_FMT_BGR24;
    bgr_->width = ancho;
    bgr_->height = alto;
    if (int e = av_frame_get_buffer(bgr_, 32); e < 0) fallar("memoria de conversión", e);
  }
  sws_scale(sws_, fr->data, fr->linesize, 0, alto, bgr_->data, bgr_->linesize);
  return cv::Mat(h, w, CV_8UC3, bgr_->data[0], static_cast<size_t>(bgr_->linesize[0])).clone();
}

// The next packet into `pk_`: the key frame the last seek found, then the container's.
int LectorAV::leer_paquete() {
  if (!hay_pendiente_) return av_read_frame(c_, pk_);
  av_packet_move_ref(pk_, pendiente_);
  hay_pendiente_ = false;
  return 0;
}

std::vector<cv::Mat> LectorAV::cuadros(const std::vector<long long>& indices, bool suelto) {
  if (!c_) throw ErrorAV("lector cerrado");
  const int salto = _salto_min(fps_);
  std::vector<cv::Mat> out;
  size_t k = 0;
  bool reintento = true;
  bool drenado = false;  // drained after the last frame's packet: the decoder wants a seek
  while (k < indices.size()) {
    long long w = indices[k];
    if (!pos_ || !fed_ || w <= _num(*fed_) || w - _num(*pos_) > salto) buscar(w);
    const size_t k0 = k;
    std::set<long long> pedidos(indices.begin() + static_cast<std::ptrdiff_t>(k), indices.end());
    bool fin = true;
    bool salir = false;
    bool acabado = false;  // the decoder gave its last frame
    bool vaciado = false;  // the empty packet that drains the decoder went in
    while (!salir && !acabado) {
      // First the frames the decoder holds, then the next packet.
      while (!salir) {
        int e = avcodec_receive_frame(cc_, fr_);
        if (e == AVERROR(EAGAIN)) break;
        if (e == AVERROR_EOF) {
          acabado = true;
          break;
        }
        if (e < 0) fallar("decodificación", e);
        if (fr_->pts == AV_NOPTS_VALUE) {
          av_frame_unref(fr_);
          continue;
        }
        if (giro(fr_) != 0) {
          av_frame_unref(fr_);
          throw NoExacto("girado");
        }
        pos_ = fr_->pts;
        const long long n = _num(fr_->pts);
        if (n > w) {
          av_frame_unref(fr_);
          if (!reintento) throw NoExacto("falta el cuadro " + std::to_string(w));
          reintento = false;
          pos_.reset();
          fed_.reset();
          fin = false;
          salir = true;
          break;
        }
        if (n == w) {
          cv::Mat img = a_bgr(fr_);
          pedidos.erase(n);
          while (k < indices.size() && indices[k] == n) {
            out.push_back(img);
            ++k;
          }
          if (k >= indices.size() || indices[k] - n > salto) {
            fin = false;
            salir = true;
          } else {
            w = indices[k];
          }
        }
        av_frame_unref(fr_);
      }
      if (salir || acabado) break;
      if (vaciado) break;  // drained and nothing more came out
      plataforma::comprobar_interrupcion();
      int e = leer_paquete();
      if (e == AVERROR_EOF) {
        vaciado = true;
        cc_->skip_frame = AVDISCARD_DEFAULT;
        e = avcodec_send_packet(cc_, nullptr);
      } else if (e < 0) {
        fallar("lectura del contenedor", e);
      } else if (pk_->stream_index != s_) {
        av_packet_unref(pk_);
        continue;
      } else {
        if (pk_->pts != AV_NOPTS_VALUE) fed_ = fed_ ? std::max(*fed_, pk_->pts) : pk_->pts;
        const bool pedido = pk_->pts != AV_NOPTS_VALUE && pedidos.count(_num(pk_->pts)) > 0;
        cc_->skip_frame = (pedido || saltar_ == "DEFAULT") ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
        // Every frame the last one refers to came before it in decoding order.
        const bool ultimo = suelto && pedido && _num(pk_->pts) == indices.back();
        e = avcodec_send_packet(cc_, pk_);
        av_packet_unref(pk_);
        if (ultimo && e >= 0) {
          vaciado = drenado = true;
          e = avcodec_send_packet(cc_, nullptr);
        }
      }
      if (e < 0 && e != AVERROR_EOF) fallar("decodificación", e);
    }
    if (fin && k == k0) break;
  }
  if (drenado) {
    pos_.reset();
    fed_.reset();
  }
  return out;
}

}  // namespace quibrano
