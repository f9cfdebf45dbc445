#include "pasada/copia_aqui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "pasada/av.h"
#include "pasada/comando.h"
#include "pasada/yuv.h"

namespace fs = std::filesystem;

namespace pasada {
namespace {

using av::CerrarEntrada;
using av::CerrarSalida;
using av::exigir;
using av::Fallo;
using av::LiberarCodificador;
using av::LiberarCuadro;
using av::LiberarPaquete;

struct LiberarConversor {
  void operator()(SwsContext* c) const noexcept { sws_freeContext(c); }
};
struct LiberarPool {
  void operator()(AVBufferPool* p) const noexcept { av_buffer_pool_uninit(&p); }
};
// Reorder distance at most between a packet's decoding and its picture's showing.
constexpr std::size_t kVentana = 64;

// Encoders of one copy at most; pictures an encoder takes in a row at least before the next one
// takes its turn, and pictures that may wait for each encoder.
constexpr int kMaximoCodificadores = 4;
constexpr long long kTurno = 24;
constexpr std::size_t kColaTurno = 40;

// A picture given to an encoder: its time there, its time in the copy, its place in the copy.
struct Dado {
  int64_t propio, pts;
  long long indice;
};

// One of the copy's encoders and its thread.
struct Codificador {
  std::unique_ptr<AVCodecContext, LiberarCodificador> enc;
  // Under the copy's lock: the pictures waiting, the end of them, the order to stop.
  std::deque<std::pair<std::unique_ptr<AVFrame, LiberarCuadro>, Dado>> cola;
  bool fin = false, parar = false;
  // The encoder's thread's: pictures sent without their packet yet.
  std::deque<Dado> dados;
  // The thread that hands out the turns': the encoder's last picture and its own times.
  std::optional<long long> ultimo;
  int64_t propio = 0, desfase = 0;
  std::thread hilo;
};

// The presentation times of a file's first video stream in increasing order, read from its
// packets as the pictures come.
class Instantes {
 public:
  Instantes(AVFormatContext* ic, int flujo) : _ic(ic), _flujo(flujo), _pkt(av_packet_alloc()) {
    if (!_pkt) throw std::bad_alloc();
  }
  // The next time; nullopt when the file has none left.
  std::optional<int64_t> siguiente() {
    while (!_fin && _monton.size() < kVentana) leer();
    if (_monton.empty()) return std::nullopt;
    const int64_t t = _monton.top();
    _monton.pop();
    return t;
  }

 private:
  void leer() {
    const int r = av_read_frame(_ic, _pkt.get());
    if (r == AVERROR_EOF) {
      _fin = true;
      return;
    }
    exigir(r, "lectura de los paquetes");
    // Packets the container cuts away (an edit list) give no picture.
    if (_pkt->stream_index == _flujo && !(_pkt->flags & AV_PKT_FLAG_DISCARD)) {
      if (_pkt->pts == AV_NOPTS_VALUE) {
        av_packet_unref(_pkt.get());
        throw Fallo("paquete sin tiempo");
      }
      _monton.push(_pkt->pts);
    }
    av_packet_unref(_pkt.get());
  }

  AVFormatContext* _ic;
  int _flujo;
  std::unique_ptr<AVPacket, LiberarPaquete> _pkt;
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> _monton;
  bool _fin = false;
};

// The copy's encoder arguments as the options of a codec context: the encoder's name apart, and
// the options this encoding applies itself (format, key frames, timing) left out.
AVDictionary* opciones_de_codificador(std::string& nombre) {
  const std::vector<std::string> a = codificacion_de_copia(claves_de_copia());
  AVDictionary* d = nullptr;
  for (std::size_t i = 0; i < a.size(); i += 2) {
    if (i + 1 == a.size() || a[i].size() < 2 || a[i][0] != '-') {
      av_dict_free(&d);
      throw Fallo("argumento del codificador sin valor: " + a[i]);
    }
    std::string clave = a[i].substr(1);
    if (const auto dos = clave.find(':'); dos != std::string::npos) clave.resize(dos);  // stream specifier
    if (clave == "c" || clave == "codec") {
      nombre = a[i + 1];
    } else if (clave != "pix_fmt" && clave != "force_key_frames" && clave != "fps_mode" && clave != "enc_time_base") {
      av_dict_set(&d, clave.c_str(), a[i + 1].c_str(), 0);
    }
  }
  return d;
}

cv::RotateFlags giro_de(int rotacion) {
  switch (rotacion) {
    case 90: return cv::ROTATE_90_CLOCKWISE;
    case -90: return cv::ROTATE_90_COUNTERCLOCKWISE;
    default: return cv::ROTATE_180;
  }
}

}  // namespace

std::pair<int, int> tam_de_copia(int ancho, int alto) noexcept {
  if (ancho <= 0 || alto <= 0) return {0, 0};
  // The short side at most ALTO_PROXY, the other in proportion, rounded to the nearest even count.
  if (ancho >= alto) {
    const int h = std::min(ALTO_PROXY, alto);
    return {static_cast<int>(av_rescale(h, ancho, 2LL * alto) * 2), h};
  }
  const int w = std::min(ALTO_PROXY, ancho);
  return {w, static_cast<int>(av_rescale(w, alto, 2LL * ancho) * 2)};
}

bool copia_aqui_posible(int ancho, int alto, AVPixelFormat formato) noexcept {
  const auto [w, h] = tam_de_copia(ancho, alto);
  return w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0 && (formato == AV_PIX_FMT_BGR24 || formato == AV_PIX_FMT_YUV420P);
}

bool copia_aparte_fiel(const std::string& contenedor) noexcept {
  return contenedor.rfind("mov,mp4,", 0) == 0;
}

int codificadores_de_copia(int nucleos, int lectores) noexcept {
  return std::clamp(std::max(1, nucleos) / std::max(1, lectores) / 2, 1, kMaximoCodificadores);
}

CopiaAqui::CopiaAqui(std::string archivo, int ancho, int alto, AVPixelFormat formato, int rotacion,
                     fs::path destino, bool indice_al_frente, int codificadores)
    : _archivo(std::move(archivo)),
      _ancho(ancho),
      _alto(alto),
      _formato(formato),
      _rotacion(rotacion == 90 || rotacion == -90 || rotacion == 180 ? rotacion : 0),
      _copia_w(tam_de_copia(ancho, alto).first),
      _copia_h(tam_de_copia(ancho, alto).second),
      _destino(std::move(destino)),
      _al_frente(indice_al_frente),
      _codificadores(codificadores) {
  _hilo = std::thread([this] { correr(); });
}

CopiaAqui::~CopiaAqui() {
  dejar();
  if (_hilo.joinable()) _hilo.join();
  std::lock_guard l(_m);
  if (!_hecha) {
    std::error_code ec;
    fs::remove(_destino, ec);
  }
}

bool CopiaAqui::poner(std::shared_ptr<const AVFrame> cuadro) {
  std::unique_lock l(_m);
  _lugar.wait(l, [&] { return _dejada || _cola.size() < kCola; });
  if (_dejada || _fin) return false;
  _cola.push_back(std::move(cuadro));
  _hay.notify_one();
  return true;
}

bool CopiaAqui::toma_420() const noexcept {
  return _formato == AV_PIX_FMT_BGR24 && _copia_w == _ancho && _copia_h == _alto;
}

void CopiaAqui::fin() noexcept {
  std::lock_guard l(_m);
  _fin = true;
  _hay.notify_all();
}

bool CopiaAqui::entrada_completa() const noexcept {
  std::lock_guard l(_m);
  return _fin;
}

void CopiaAqui::dejar() noexcept {
  std::lock_guard l(_m);
  _dejada = true;
  _cola.clear();
  _hay.notify_all();
  _lugar.notify_all();
  _hay_turno.notify_all();
  _lugar_turno.notify_all();
}

bool CopiaAqui::esperar() {
  if (!entrada_completa()) dejar();  // a copy short of pictures is never complete
  if (_hilo.joinable()) _hilo.join();
  std::lock_guard l(_m);
  return _hecha;
}

void CopiaAqui::correr() noexcept {
  try {
    codificar();
  } catch (...) {
    dejar();  // failed: the copy is made alone later
  }
  if (!_hecha) {
    std::error_code ec;
    fs::remove(_destino, ec);
  }
}

// One run of the copy's encoding: the source's times, the copy's file, its encoders and their
// threads, and the chain that makes the copy's pictures.
class CopiaAqui::Codificacion {
 public:
  explicit Codificacion(CopiaAqui& copia) : c_(copia) {}
  // The encoders' threads end before anything they use: at the end of the pictures (fin) or, on
  // a failure here, at once (parar).
  ~Codificacion() {
    {
      std::lock_guard l(c_._m);
      for (auto& c : cods_) c.parar = true;
      c_._hay_turno.notify_all();
    }
    for (auto& c : cods_)
      if (c.hilo.joinable()) c.hilo.join();
  }
  Codificacion(const Codificacion&) = delete;
  Codificacion& operator=(const Codificacion&) = delete;

  void correr() {
    abrir_fuente();
    abrir_salida();
    preparar_cadena();
    std::optional<long long> dados = repartir();
    if (dados) cerrar(*dados);
  }

 private:
  struct LiberarDiccionario {
    void operator()(AVDictionary* d) const noexcept { av_dict_free(&d); }
  };

  // The source's packets, for the pictures' times.
  void abrir_fuente() {
    AVFormatContext* crudo_ic = nullptr;
    exigir(avformat_open_input(&crudo_ic, ("file:" + fs::absolute(c_._archivo).string()).c_str(), nullptr, nullptr),
           "apertura del archivo");
    ic_.reset(crudo_ic);
    exigir(avformat_find_stream_info(ic_.get(), nullptr), "sondeo del archivo");
    int flujo = -1;
    for (unsigned i = 0; i < ic_->nb_streams; ++i) {
      if (flujo < 0 && ic_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) flujo = static_cast<int>(i);
      else ic_->streams[i]->discard = AVDISCARD_ALL;
    }
    if (flujo < 0) throw Fallo("archivo sin video");
    st_ = ic_->streams[flujo];
    base_ = st_->time_base;
    // One run starts the file at 0: every time moves by the file's start.
    corrimiento_ = ic_->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(-ic_->start_time, AV_TIME_BASE_Q, base_);
    instantes_.emplace(ic_.get(), flujo);
    de_lado_ = c_._rotacion == 90 || c_._rotacion == -90;
    w_ = de_lado_ ? c_._copia_h : c_._copia_w;
    h_ = de_lado_ ? c_._copia_w : c_._copia_h;
  }

  // The encoders' options and the copy's file, its stream's parameters from the first encoder,
  // opened here.
  void abrir_salida() {
    std::string nombre;
    opciones_.reset(opciones_de_codificador(nombre));
    codec_ = avcodec_find_encoder_by_name(nombre.c_str());
    if (!codec_) throw Fallo("codificador no disponible: " + nombre);
    n_cod_ = std::clamp(c_._codificadores, 1, kMaximoCodificadores);
    // The source's pixel shape, through the halving and the copy's scaling (each keeps the
    // picture's shape) and the turn.
    sar_ = av_guess_sample_aspect_ratio(ic_.get(), st_, nullptr);
    if (sar_.num > 0 && st_->codecpar->width > 0 && st_->codecpar->height > 0) {
      sar_ = av_mul_q(sar_, AVRational{c_._copia_h * st_->codecpar->width, c_._copia_w * st_->codecpar->height});
      if (de_lado_) sar_ = {sar_.den, sar_.num};
    }
    if (sar_.num <= 0) sar_ = AVRational{0, 1};
    cadencia_ = av_guess_frame_rate(ic_.get(), st_, nullptr);

    // The file, its name kept with it: moving the index to the front reads it again.
    const std::string url = "file:" + c_._destino.string();
    AVFormatContext* crudo_oc = nullptr;
    exigir(avformat_alloc_output_context2(&crudo_oc, nullptr, "mp4", url.c_str()), "salida");
    oc_.reset(crudo_oc);
    cabecera_global_ = (oc_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    cods_.resize(static_cast<std::size_t>(n_cod_));
    cods_[0].enc = abrir_codificador();
    sal_ = avformat_new_stream(oc_.get(), nullptr);
    if (!sal_) throw std::bad_alloc();
    exigir(avcodec_parameters_from_context(sal_->codecpar, cods_[0].enc.get()), "parámetros de la copia");
    sal_->time_base = base_;
    sal_->sample_aspect_ratio = sar_;
    exigir(avio_open(&oc_->pb, url.c_str(), AVIO_FLAG_WRITE), "creación de la copia");
    AVDictionary* mux = nullptr;
    if (c_._al_frente) av_dict_set(&mux, "movflags", "+faststart", 0);
    const int r_cabecera = avformat_write_header(oc_.get(), &mux);
    av_dict_free(&mux);
    exigir(r_cabecera, "cabecera de la copia");
    duracion_ = cadencia_.num > 0 && cadencia_.den > 0 ? av_rescale_q(1, av_inv_q(cadencia_), base_) : 0;
  }

  // One encoder, as its options give it; beside others, its share of the rate buffer: the bits of
  // any stretch of the copy then stay within the one encoder's bound.
  std::unique_ptr<AVCodecContext, LiberarCodificador> abrir_codificador() const {
    std::unique_ptr<AVCodecContext, LiberarCodificador> enc(avcodec_alloc_context3(codec_));
    if (!enc) throw std::bad_alloc();
    enc->width = w_;
    enc->height = h_;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = base_;
    enc->framerate = cadencia_;
    enc->sample_aspect_ratio = sar_;
    if (cabecera_global_) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* d = nullptr;
    if (const int r = av_dict_copy(&d, opciones_.get(), 0); r < 0) {
      av_dict_free(&d);
      exigir(r, "opciones del codificador");  // an encoder short of the copy's options is none
    }
    const int r_opciones = av_opt_set_dict2(enc.get(), &d, AV_OPT_SEARCH_CHILDREN);
    const AVDictionaryEntry* resto = av_dict_get(d, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string desconocida = resto ? resto->key : "";
    av_dict_free(&d);
    exigir(r_opciones, "opciones del codificador");
    if (!desconocida.empty()) throw Fallo("opción del codificador desconocida: " + desconocida);
    if (n_cod_ > 1) {
      enc->rc_buffer_size /= n_cod_;
      enc->thread_count = 1;
    }
    exigir(avcodec_open2(enc.get(), codec_, nullptr), "apertura del codificador");
    return enc;
  }

  // The encoders' packets, written in the pictures' order.
  void escribir(long long indice, std::unique_ptr<AVPacket, LiberarPaquete> pkt) {
    std::lock_guard l(m_escritura_);
    esperan_.emplace(indice, std::move(pkt));
    for (auto i = esperan_.begin(); i != esperan_.end() && i->first == escritos_; i = esperan_.erase(i), ++escritos_) {
      AVPacket* p = i->second.get();
      // One picture's time each, as the rate gives it: the last one's is the track's end.
      if (p->duration <= 0 && duracion_ > 0) p->duration = duracion_;
      av_packet_rescale_ts(p, base_, sal_->time_base);
      p->stream_index = sal_->index;
      exigir(av_interleaved_write_frame(oc_.get(), p), "escritura de la copia");
    }
  }

  // Each encoder's packets come in the order of its pictures (no B-frames): the k-th is its k-th
  // picture's, which takes its own time back.
  void recoger(Codificador& c) {
    while (true) {
      std::unique_ptr<AVPacket, LiberarPaquete> pkt(av_packet_alloc());
      if (!pkt) throw std::bad_alloc();
      const int r = avcodec_receive_packet(c.enc.get(), pkt.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      exigir(r, "codificación de la copia");
      if (c.dados.empty() || pkt->pts != c.dados.front().propio) throw Fallo("paquete de la copia fuera de orden");
      const Dado d = c.dados.front();
      c.dados.pop_front();
      pkt->dts += d.pts - d.propio;
      pkt->pts = d.pts;
      escribir(d.indice, std::move(pkt));
    }
  }

  // An encoder's thread: its queue's pictures, then the rest of its packets.
  void turnos(Codificador& c) noexcept {
    try {
      while (true) {
        std::unique_ptr<AVFrame, LiberarCuadro> f;
        {
          std::unique_lock l(c_._m);
          c_._hay_turno.wait(l, [&] { return c_._dejada || c.parar || c.fin || !c.cola.empty(); });
          if (c_._dejada || c.parar) return;
          if (c.cola.empty()) break;
          f = std::move(c.cola.front().first);
          c.dados.push_back(c.cola.front().second);
          c.cola.pop_front();
          c_._lugar_turno.notify_all();
        }
        exigir(avcodec_send_frame(c.enc.get(), f.get()), "codificación de la copia");
        f.reset();
        recoger(c);
      }
      exigir(avcodec_send_frame(c.enc.get(), nullptr), "codificación de la copia");
      recoger(c);
    } catch (...) {
      c_.dejar();  // failed: the copy is made alone later
    }
  }

  // Pictures of the copy come from a pool of whole 4:2:0 pictures. The copy's chain: scaled (and
  // converted) first, then turned. A bgr24 picture of the copy's own size is only converted, by
  // our own loop; one to scale goes through the scaler with its defaults, on this thread.
  void preparar_cadena() {
    luma_ = static_cast<std::size_t>(w_) * h_;
    pool_.reset(av_buffer_pool_init(luma_ * 3 / 2, av_buffer_alloc));
    if (!pool_) throw std::bad_alloc();
    const bool misma = c_._copia_w == c_._ancho && c_._copia_h == c_._alto;
    tal_cual_ = c_._formato == AV_PIX_FMT_YUV420P && misma;
    convertir_ = c_._formato == AV_PIX_FMT_BGR24 && misma;
    if (!tal_cual_ && !convertir_) {
      conversor_.reset(sws_getContext(c_._ancho, c_._alto, c_._formato, c_._copia_w, c_._copia_h, AV_PIX_FMT_YUV420P,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr));
      if (!conversor_) throw Fallo("conversión de la copia");
    }
  }

  std::unique_ptr<AVFrame, LiberarCuadro> nuevo_cuadro(int fw, int fh) {
    std::unique_ptr<AVFrame, LiberarCuadro> f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    f->buf[0] = av_buffer_pool_get(pool_.get());
    if (!f->buf[0]) throw std::bad_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = fw;
    f->height = fh;
    f->data[0] = f->buf[0]->data;
    f->data[1] = f->data[0] + luma_;
    f->data[2] = f->data[1] + luma_ / 4;
    f->linesize[0] = fw;
    f->linesize[1] = f->linesize[2] = fw / 2;
    return f;
  }

  std::unique_ptr<AVFrame, LiberarCuadro> preparar(const AVFrame& c) {
    // Beside bgr24 pictures of its own size, the copy takes their 4:2:0 pictures as they are.
    const bool propia = c_.toma_420() && c.format == AV_PIX_FMT_YUV420P && c.width == c_._ancho && c.height == c_._alto;
    if (c.width != c_._ancho || c.height != c_._alto || (c.format != c_._formato && !propia))
      throw Fallo("cuadro de tamaño inesperado");
    std::unique_ptr<AVFrame, LiberarCuadro> f;
    if (tal_cual_ || propia) {
      f.reset(av_frame_clone(&c));
      if (!f) throw std::bad_alloc();
    } else if (convertir_) {
      f = nuevo_cuadro(c_._copia_w, c_._copia_h);
      bgr24_a_yuv420p(c.data[0], c.linesize[0], c_._ancho, c_._alto, f->data[0], f->linesize[0], f->data[1],
                      f->linesize[1], f->data[2], f->linesize[2]);
    } else {
      f = nuevo_cuadro(c_._copia_w, c_._copia_h);
      if (sws_scale(conversor_.get(), c.data, c.linesize, 0, c_._alto, f->data, f->linesize) != c_._copia_h)
        throw Fallo("conversión de la copia");
      if (c_._formato == AV_PIX_FMT_YUV420P) av_frame_copy_props(f.get(), &c);
    }
    if (c_._rotacion) f = girar(std::move(f));
    f->sample_aspect_ratio = sar_;
    return f;
  }

  std::unique_ptr<AVFrame, LiberarCuadro> girar(std::unique_ptr<AVFrame, LiberarCuadro> f) {
    auto g = nuevo_cuadro(w_, h_);
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? c_._copia_w / 2 : c_._copia_w, ph = p ? c_._copia_h / 2 : c_._copia_h;
      cv::Mat de(ph, pw, CV_8UC1, f->data[p], static_cast<std::size_t>(f->linesize[p]));
      cv::Mat a(de_lado_ ? pw : ph, de_lado_ ? ph : pw, CV_8UC1, g->data[p], static_cast<std::size_t>(g->linesize[p]));
      cv::rotate(de, a, giro_de(c_._rotacion));
      if (a.data != g->data[p]) throw Fallo("giro de la copia");
    }
    av_frame_copy_props(g.get(), f.get());
    return g;
  }

  // The next picture the pass gave; null once every picture was given or the copy was dropped.
  std::shared_ptr<const AVFrame> tomar() {
    std::unique_lock l(c_._m);
    c_._hay.wait(l, [&] { return c_._dejada || c_._fin || !c_._cola.empty(); });
    if (c_._dejada || c_._cola.empty()) return nullptr;
    std::shared_ptr<const AVFrame> c = std::move(c_._cola.front());
    c_._cola.pop_front();
    c_._lugar.notify_one();
    return c;
  }

  // The encoder of a picture's turn, opened at its first turn with the first one's headers.
  Codificador& codificador_de(int turno) {
    Codificador& cod = cods_[static_cast<std::size_t>(turno)];
    if (!cod.enc) {
      cod.enc = abrir_codificador();
      const AVCodecContext& primero = *cods_[0].enc;
      if (cod.enc->extradata_size != primero.extradata_size ||
          (primero.extradata_size > 0 &&
           std::memcmp(cod.enc->extradata, primero.extradata, static_cast<std::size_t>(primero.extradata_size))))
        throw Fallo("codificadores de cabeceras distintas");
    }
    return cod;
  }

  // Hands the pictures out to the encoders with their times; the pictures given, or nullopt when
  // the copy was dropped. Key frames as the one run forces them: at the first picture at or after
  // every CLAVE_CADA_S seconds from the copy's first. A turn passes to the next encoder at a key
  // frame that follows a picture that is not one, so two key frames in a row are always one
  // encoder's.
  std::optional<long long> repartir() {
    std::optional<int64_t> primero;
    int64_t anterior = 0;
    long long forzadas = 0, indice = 0;
    int turno = 0;
    long long en_turno = 0;
    bool clave_anterior = false;
    while (true) {
      std::shared_ptr<const AVFrame> c = tomar();
      if (!c) {
        std::lock_guard l(c_._m);
        if (c_._dejada) return std::nullopt;
        break;  // every picture given
      }
      const std::optional<int64_t> t = instantes_->siguiente();
      if (!t) throw Fallo("más cuadros que tiempos en el archivo");
      const int64_t pts = *t + corrimiento_;
      if (primero && pts <= anterior) throw Fallo("tiempos de cuadro que no crecen");
      if (!primero) primero = pts;
      anterior = pts;
      auto f = preparar(*c);
      c.reset();
      const double seg = static_cast<double>(pts - *primero) * av_q2d(base_);
      f->pict_type = AV_PICTURE_TYPE_NONE;
      const bool clave = seg >= static_cast<double>(forzadas) * CLAVE_CADA_S;
      if (clave) {
        f->pict_type = AV_PICTURE_TYPE_I;
        ++forzadas;
        if (n_cod_ > 1 && !clave_anterior && en_turno >= kTurno) {
          turno = (turno + 1) % n_cod_;
          en_turno = 0;
        }
      }
      clave_anterior = clave;
      ++en_turno;
      if (!dar(codificador_de(turno), std::move(f), pts, indice)) return std::nullopt;
      ++indice;
    }
    return indice;
  }

  // A picture into its encoder's queue, its thread started at the first; false once the copy was
  // dropped.
  bool dar(Codificador& cod, std::unique_ptr<AVFrame, LiberarCuadro> f, int64_t pts, long long indice) {
    // An encoder's own times run on without the other encoders' turns between them.
    if (cod.ultimo && *cod.ultimo != indice - 1) cod.desfase = pts - (cod.propio + std::max<int64_t>(1, duracion_));
    f->pts = pts - cod.desfase;
    cod.propio = f->pts;
    cod.ultimo = indice;
    if (!cod.hilo.joinable()) cod.hilo = std::thread([this, &cod] { turnos(cod); });
    std::unique_lock l(c_._m);
    c_._lugar_turno.wait(l, [&] { return c_._dejada || cod.cola.size() < kColaTurno; });
    if (c_._dejada) return false;
    cod.cola.emplace_back(std::move(f), Dado{cod.propio, pts, indice});
    c_._hay_turno.notify_all();
    return true;
  }

  // The encoders ended and the copy closed, complete when every picture given had its time and
  // its packet.
  void cerrar(long long dados) {
    if (instantes_->siguiente()) throw Fallo("menos cuadros que tiempos en el archivo");
    {
      std::lock_guard l(c_._m);
      for (auto& cd : cods_) cd.fin = true;
      c_._hay_turno.notify_all();
    }
    for (auto& cd : cods_)
      if (cd.hilo.joinable()) cd.hilo.join();
    {
      std::lock_guard l(c_._m);
      if (c_._dejada) return;
    }
    if (escritos_ != dados) throw Fallo("cuadros de la copia sin paquete");
    exigir(av_write_trailer(oc_.get()), "cierre de la copia");
    exigir(avio_closep(&oc_->pb), "cierre de la copia");
    std::lock_guard l(c_._m);
    if (!c_._dejada) c_._hecha = true;
  }

  CopiaAqui& c_;
  std::unique_ptr<AVFormatContext, CerrarEntrada> ic_;
  AVStream* st_ = nullptr;
  AVRational base_{0, 1};
  int64_t corrimiento_ = 0;
  std::optional<Instantes> instantes_;
  bool de_lado_ = false;
  int w_ = 0, h_ = 0;  // the copy's size after the turn
  std::unique_ptr<AVDictionary, LiberarDiccionario> opciones_;
  const AVCodec* codec_ = nullptr;
  int n_cod_ = 1;
  AVRational sar_{0, 1}, cadencia_{0, 1};
  std::unique_ptr<AVFormatContext, CerrarSalida> oc_;
  bool cabecera_global_ = false;
  AVStream* sal_ = nullptr;
  int64_t duracion_ = 0;
  std::mutex m_escritura_;
  std::map<long long, std::unique_ptr<AVPacket, LiberarPaquete>> esperan_;
  long long escritos_ = 0;
  std::unique_ptr<AVBufferPool, LiberarPool> pool_;
  std::size_t luma_ = 0;
  bool tal_cual_ = false, convertir_ = false;
  std::unique_ptr<SwsContext, LiberarConversor> conversor_;
  // Last: the encoders' threads are joined before the rest goes.
  std::vector<Codificador> cods_;
};

void CopiaAqui::codificar() {
  Codificacion c(*this);
  c.correr();
}

}  // namespace pasada
