// The mono PCM decode in this process, on the libraries the system's ffmpeg runs on, taking the
// steps its command takes for `[-ss A] [-t B] -i FILE -vn -ac 1 -ar R -f s16le|f32le -`, so that
// the bytes are its own: the stream it picks, the seek and the start-time offset, the times it
// gives each decoded frame, and the graph it builds (buffer, the input's trim where a start or a
// length is given, anull, aformat with the resampler it inserts, buffer sink), rebuilt where a
// frame's format changes. The module medios_pcm; its entry is what medios::pcm_mono calls.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "medios/lectura_av.h"
#include "medios/pcm.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"

namespace medios {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSinTiempo = AV_NOPTS_VALUE;
constexpr std::int64_t kUmbralErrorDts = 3600LL * AV_TIME_BASE;  // a jump this large drops a time
constexpr double kTasaErrores = 2.0 / 3;                         // more failed decodes: status 69

using Reloj = std::chrono::steady_clock;

// A library call that failed while sound was being decoded: its error code.
struct ErrorAv {
  int codigo;
};

struct Entrada {
  AVFormatContext* fmt = nullptr;
  ~Entrada() {
    if (fmt) avformat_close_input(&fmt);
  }
};
struct Decodificador {
  AVCodecContext* ctx = nullptr;
  ~Decodificador() { avcodec_free_context(&ctx); }
};
struct Cuadro {
  AVFrame* f = av_frame_alloc();
  ~Cuadro() { av_frame_free(&f); }
};
struct Paquete {
  AVPacket* p = av_packet_alloc();
  ~Paquete() { av_packet_free(&p); }
};
struct Disposicion {
  AVChannelLayout l{};
  ~Disposicion() { av_channel_layout_uninit(&l); }
};

// buffer -> [atrim] -> anull -> aformat -> buffersink, as the command links them.
class Grafo {
 public:
  // `desde`: the request has a start (the trim then starts at the offset time 0); `recorte`: it
  // has a start or a length.
  Grafo(const AVFrame& f, bool recorte, bool desde, std::int64_t duracion, int tasa, bool flotante) {
    g_ = avfilter_graph_alloc();
    if (!g_) throw ErrorAv{AVERROR(ENOMEM)};
    g_->nb_threads = 1;  // no sound filter here works in slices: no pool of threads for each graph
    char disposicion[256] = "";
    std::string args = "time_base=1/" + std::to_string(f.sample_rate) + ":sample_rate=" +
                       std::to_string(f.sample_rate) + ":sample_fmt=" +
                       av_get_sample_fmt_name(static_cast<AVSampleFormat>(f.format));
    if (av_channel_layout_check(&f.ch_layout) && f.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_describe(&f.ch_layout, disposicion, sizeof disposicion);
      args += std::string(":channel_layout=") + disposicion;
    } else {
      args += ":channels=" + std::to_string(f.ch_layout.nb_channels);
    }
    comprobar(avfilter_graph_create_filter(&src_, avfilter_get_by_name("abuffer"), "entrada", args.c_str(), nullptr, g_));
    AVFilterContext* ultimo = src_;
    if (recorte) {
      AVFilterContext* t = avfilter_graph_alloc_filter(g_, avfilter_get_by_name("atrim"), "recorte");
      if (!t) throw ErrorAv{AVERROR(ENOMEM)};
      if (duracion != std::numeric_limits<std::int64_t>::max())
        comprobar(av_opt_set_int(t, "durationi", duracion, AV_OPT_SEARCH_CHILDREN));
      if (desde) comprobar(av_opt_set_int(t, "starti", 0, AV_OPT_SEARCH_CHILDREN));
      comprobar(avfilter_init_str(t, nullptr));
      comprobar(avfilter_link(ultimo, 0, t, 0));
      ultimo = t;
    }
    AVFilterContext* nulo = nullptr;
    comprobar(avfilter_graph_create_filter(&nulo, avfilter_get_by_name("anull"), "nulo", nullptr, nullptr, g_));
    comprobar(avfilter_link(ultimo, 0, nulo, 0));
    std::string forma = "sample_fmts=";
    forma += flotante ? "flt" : "s16";
    forma += ":sample_rates=" + std::to_string(tasa) + ":channel_layouts=mono";
    AVFilterContext* formato = nullptr;
    comprobar(avfilter_graph_create_filter(&formato, avfilter_get_by_name("aformat"), "forma", forma.c_str(), nullptr, g_));
    comprobar(avfilter_link(nulo, 0, formato, 0));
    comprobar(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "salida", nullptr, nullptr, g_));
    comprobar(av_opt_set_int(sink_, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN));
    comprobar(avfilter_link(formato, 0, sink_, 0));
    comprobar(avfilter_graph_config(g_, nullptr));
  }
  ~Grafo() { avfilter_graph_free(&g_); }
  Grafo(const Grafo&) = delete;
  Grafo& operator=(const Grafo&) = delete;

  // A frame in (the graph runs as far as it can); AVERROR_EOF once the graph's output has ended.
  int meter(AVFrame* f) { return av_buffersrc_add_frame_flags(src_, f, AV_BUFFERSRC_FLAG_PUSH); }
  int cerrar(std::int64_t pts) { return av_buffersrc_close(src_, pts, AV_BUFFERSRC_FLAG_PUSH); }
  // What the output holds to `recibir`; with `pedir`, running the graph until its end. True once
  // the output has ended.
  bool sacar(bool pedir, bool flotante, const RecibirPcm& recibir) {
    for (;;) {
      const int r = av_buffersink_get_frame_flags(sink_, out_.f, pedir ? 0 : AV_BUFFERSINK_FLAG_NO_REQUEST);
      if (r == AVERROR_EOF) return true;
      if (r == AVERROR(EAGAIN)) return false;
      if (r < 0) throw ErrorAv{r};
      const std::size_t n = static_cast<std::size_t>(out_.f->nb_samples) * (flotante ? 4 : 2);
      const std::span<const std::uint8_t> bytes(out_.f->data[0], n);
      try {
        recibir(bytes);
      } catch (...) {
        av_frame_unref(out_.f);
        throw;
      }
      av_frame_unref(out_.f);
    }
  }

 private:
  static void comprobar(int r) {
    if (r < 0) throw ErrorAv{r};
  }
  AVFilterGraph* g_ = nullptr;
  AVFilterContext* src_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  Cuadro out_;
};

std::string texto_error(int r) {
  char b[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(r, b, sizeof b);
  return b;
}

ResultadoPcm cortado() {
  ResultadoPcm r;
  r.corrio = true;
  r.vencido = true;
  r.fallo = "decodificación cortada";
  return r;
}

ResultadoPcm fallido(int codigo, std::string por) {
  ResultadoPcm r;
  r.corrio = true;
  r.codigo = codigo;
  r.fallo = std::move(por);
  return r;
}

// The stream the command picks for an audio output: most channels, before it a stream that has
// given packets and one marked default; with `primera`, the first sound stream.
int elegido(const AVFormatContext* ic, bool primera) {
  if (primera) {
    for (unsigned i = 0; i < ic->nb_streams; ++i)
      if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
    return -1;
  }
  int mejor = -1;
  long long puntos_mejor = 0;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    const long long puntos = st->codecpar->ch_layout.nb_channels +
                             100000000LL * !!(st->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) +
                             5000000LL * !!(st->disposition & AV_DISPOSITION_DEFAULT);
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && puntos > puntos_mejor) {
      puntos_mejor = puntos;
      mejor = static_cast<int>(i);
    }
  }
  return mejor;
}

// An early end of the decode: its result, or nullopt where the command's own run decides.
struct Final {
  std::optional<ResultadoPcm> r;
};

// The stretch asked for, in microseconds.
struct Tramo {
  std::int64_t inicio = kSinTiempo, duracion = std::numeric_limits<std::int64_t>::max();
  bool recorte = false;  // a start or a length
};

// The input opened and probed, and the start sought as the command seeks it. Gives the offset that
// moves the stream's times to the request's (the start time and the start taken off).
std::int64_t abrir_entrada(Entrada& e, const std::string& url, const Tramo& t, LimiteAv& limite) {
  e.fmt = avformat_alloc_context();
  if (!e.fmt) throw Final{fallido(1, "sin memoria")};
  e.fmt->interrupt_callback = {al_interrumpir_av, &limite};
  AVDictionary* opciones = nullptr;
  av_dict_set(&opciones, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
  int r = avformat_open_input(&e.fmt, url.c_str(), nullptr, &opciones);
  av_dict_free(&opciones);
  if (r < 0) {
    plataforma::comprobar_interrupcion();
    if (limite.vencido) throw Final{cortado()};
    throw Final{fallido(1, url + ": " + texto_error(r))};
  }
  AVFormatContext* ic = e.fmt;
  // From the start of an MP4 or MOV file nothing of its other streams counts: their times come
  // from the header, and probing them would decode pictures for nothing (tens of ms for a camera's
  // 1080p). A start is sought with the pictures' decode delay, which only that probe gives.
  if (t.inicio == kSinTiempo && std::string(ic->iformat->name).find("mov") != std::string::npos)
    for (unsigned i = 0; i < ic->nb_streams; ++i)
      if (ic->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) ic->streams[i]->discard = AVDISCARD_ALL;
  r = avformat_find_stream_info(ic, nullptr);
  plataforma::comprobar_interrupcion();
  if (limite.vencido) throw Final{cortado()};
  if (r < 0 && ic->nb_streams == 0) throw Final{fallido(1, url + ": " + texto_error(r))};
  // Where times may jump, the command's corrections of them decide what a start or a length cuts.
  if (t.recorte && (ic->iformat->flags & AVFMT_TS_DISCONT)) throw Final{std::nullopt};

  std::int64_t instante = t.inicio == kSinTiempo ? 0 : t.inicio;
  if (ic->start_time != kSinTiempo) instante += ic->start_time;
  if (t.inicio != kSinTiempo) buscar_como_ffmpeg(ic, instante);
  return -instante;
}

// The sound stream's decoder, opened as the command opens it.
void abrir_decodificador(Decodificador& d, const AVStream* st, const std::string& url) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) throw Final{fallido(1, url + ": sin decodificador de sonido")};
  d.ctx = avcodec_alloc_context3(codec);
  if (!d.ctx) throw Final{fallido(1, "sin memoria")};
  int r = avcodec_parameters_to_context(d.ctx, st->codecpar);
  if (r < 0) throw Final{fallido(1, texto_error(r))};
  // A layout left unsaid is the usual one for its number of channels.
  if (d.ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&d.ctx->ch_layout, d.ctx->ch_layout.nb_channels);
  d.ctx->pkt_timebase = st->time_base;
  AVDictionary* dec_op = nullptr;
  av_dict_set(&dec_op, "threads", "auto", 0);
  r = avcodec_open2(d.ctx, codec, &dec_op);
  av_dict_free(&dec_op);
  if (r < 0) throw Final{fallido(1, url + ": " + texto_error(r))};
}

// The decode of one stream's packets: the stream's clock as the command keeps it (microseconds),
// each frame's time, and the graph, made or remade for a new format.
class Decodificacion {
 public:
  Decodificacion(const PedidoPcm& p, const RecibirPcm& recibir, AVStream* st, AVCodecContext* ctx, const Tramo& t)
      : p_(p), recibir_(recibir), st_(st), ctx_(ctx), t_(t) {}

  bool terminado() const { return terminado_; }
  long long buenos() const { return buenos_; }
  long long malos() const { return malos_; }

  // A packet (nullptr at the end) through the decoder, frame by frame.
  void paquete(AVPacket* pk) {
    if (!visto_) {
      dts_ = 0;
      visto_ = true;
    }
    if (siguiente_dts_ == kSinTiempo) siguiente_dts_ = dts_;
    if (siguiente_pts_ == kSinTiempo) siguiente_pts_ = 0;
    if (pk && pk->dts != kSinTiempo) siguiente_dts_ = siguiente_pts_ = dts_ = av_rescale_q(pk->dts, st_->time_base, AV_TIME_BASE_Q);
    const DePaquete de = pk ? DePaquete{pk->pts, pk->duration} : DePaquete{};
    bool primero = true;
    for (;;) {
      dts_ = siguiente_dts_;
      int k = 0;
      if (primero) {
        k = avcodec_send_packet(ctx_, pk);
        if (k == AVERROR_EOF) k = 0;
      }
      if (k >= 0) {
        k = avcodec_receive_frame(ctx_, cuadro_.f);
        if (k == AVERROR(EAGAIN) || k == AVERROR_EOF) return;
        if (k >= 0 && ctx_->sample_rate <= 0) {
          av_frame_unref(cuadro_.f);
          k = AVERROR_INVALIDDATA;
        }
      }
      if (k < 0) {
        ++malos_;
        return;
      }
      ++buenos_;
      al_grafo(primero ? std::optional<DePaquete>(de) : std::nullopt);
      if (terminado_) return;
      primero = false;
    }
  }

  // A packet's times as the command corrects them: a jump past the threshold drops the time.
  void corregir(AVPacket* pk, std::int64_t desfase, bool discontinuo) const {
    const std::int64_t corrido = av_rescale_q(desfase, AV_TIME_BASE_Q, st_->time_base);
    if (pk->dts != kSinTiempo) pk->dts += corrido;
    if (pk->pts != kSinTiempo) pk->pts += corrido;
    if (discontinuo || siguiente_dts_ == kSinTiempo) return;
    const std::int64_t pkt_dts = av_rescale_q_rnd(pk->dts, st_->time_base, AV_TIME_BASE_Q,
                                                  static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (pkt_dts == kSinTiempo) return;
    const std::int64_t delta = pkt_dts - siguiente_dts_;
    if (delta < -kUmbralErrorDts || delta > kUmbralErrorDts) pk->dts = kSinTiempo;
    if (pk->pts != kSinTiempo) {
      const std::int64_t dp = av_rescale_q(pk->pts, st_->time_base, AV_TIME_BASE_Q) - siguiente_dts_;
      if (dp < -kUmbralErrorDts || dp > kUmbralErrorDts) pk->pts = kSinTiempo;
    }
  }

  // The graph closed at the stream's clock, in the stream's time base as the command gives it,
  // and emptied.
  void cerrar() {
    if (!grafo_ || terminado_) return;
    const int c = grafo_->cerrar(av_rescale_q_rnd(siguiente_pts_, AV_TIME_BASE_Q, st_->time_base,
                                                  static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
    if (c < 0 && c != AVERROR_EOF) throw ErrorAv{c};
    grafo_->sacar(true, p_.flotante, recibir_);
  }

 private:
  // The packet a frame came from, as its time needs it: none for a packet's later frames; at the
  // end, the empty packet that drains the decoder.
  struct DePaquete {
    std::int64_t pts = kSinTiempo, duracion = 0;
  };

  // One decoded frame on its way: its time, then the graph.
  void al_grafo(const std::optional<DePaquete>& pk) {
    AVFrame* f = cuadro_.f;
    AVRational base;
    siguiente_pts_ += static_cast<std::int64_t>(AV_TIME_BASE) * f->nb_samples / f->sample_rate;
    siguiente_dts_ += static_cast<std::int64_t>(AV_TIME_BASE) * f->nb_samples / f->sample_rate;
    if (f->pts != kSinTiempo) {
      base = st_->time_base;
    } else if (pk && pk->pts != kSinTiempo) {
      f->pts = pk->pts;
      base = st_->time_base;
    } else {
      f->pts = dts_;
      base = AV_TIME_BASE_Q;
    }
    if (pk && pk->duracion && pts_previo_ != kSinTiempo && pk->pts != kSinTiempo && pk->pts - pts_previo_ > pk->duracion)
      ultimo_delta_ = kSinTiempo;
    if (pk) pts_previo_ = pk->pts;
    if (f->pts != kSinTiempo)
      f->pts = av_rescale_delta(base, f->pts, AVRational{1, f->sample_rate}, f->nb_samples, &ultimo_delta_,
                                AVRational{1, f->sample_rate});
    const bool otro =
        formato_ != f->format || tasa_ != f->sample_rate || av_channel_layout_compare(&disposicion_.l, &f->ch_layout);
    if (otro) {
      formato_ = f->format;
      tasa_ = f->sample_rate;
      av_channel_layout_uninit(&disposicion_.l);
      av_channel_layout_copy(&disposicion_.l, &f->ch_layout);
    }
    if (otro || !grafo_) {
      if (grafo_ && !terminado_) terminado_ = grafo_->sacar(false, p_.flotante, recibir_);
      grafo_.reset();
      grafo_.emplace(*f, t_.recorte, t_.inicio != kSinTiempo, t_.duracion, p_.tasa, p_.flotante);
      terminado_ = false;
    }
    const int m = grafo_->meter(f);
    av_frame_unref(f);
    if (m < 0 && m != AVERROR_EOF) throw ErrorAv{m};
    if (!terminado_) terminado_ = grafo_->sacar(false, p_.flotante, recibir_);
  }

  const PedidoPcm& p_;
  const RecibirPcm& recibir_;
  AVStream* st_;
  AVCodecContext* ctx_;
  const Tramo t_;
  std::optional<Grafo> grafo_;
  int formato_ = -1, tasa_ = 0;
  Disposicion disposicion_;  // the graph's source frames' layout
  bool terminado_ = false;   // the graph's output has ended
  long long buenos_ = 0, malos_ = 0;
  std::int64_t dts_ = 0, siguiente_dts_ = kSinTiempo, siguiente_pts_ = kSinTiempo;
  bool visto_ = false;
  std::int64_t ultimo_delta_ = kSinTiempo, pts_previo_ = kSinTiempo;
  Cuadro cuadro_;
};

// Reads the stream's packets through the decode to the graph's end or the input's, then drains
// the decoder and closes the graph.
void leer_paquetes(AVFormatContext* ic, int s, std::int64_t desfase, LimiteAv& limite, Decodificacion& dec) {
  Paquete paquete;
  const bool discontinuo = ic->iformat->flags & AVFMT_TS_DISCONT;
  while (!dec.terminado()) {
    plataforma::comprobar_interrupcion();
    if (Reloj::now() >= limite.fin) throw Final{cortado()};
    const int r = av_read_frame(ic, paquete.p);
    if (r < 0) {
      // A read ended by a request or the limit; else the end, or a read that fails: the
      // command's end of the input too.
      plataforma::comprobar_interrupcion();
      if (limite.vencido) throw Final{cortado()};
      break;
    }
    AVPacket* pk = paquete.p;
    if (pk->stream_index == s) {
      dec.corregir(pk, desfase, discontinuo);
      dec.paquete(pk);
    }
    av_packet_unref(pk);
  }
  if (dec.terminado()) return;
  for (;;) {
    const long long antes = dec.buenos();
    dec.paquete(nullptr);
    if (dec.buenos() == antes || dec.terminado()) break;
    if (Reloj::now() >= limite.fin) throw Final{cortado()};
  }
  dec.cerrar();
}

std::optional<ResultadoPcm> decodificar(const PedidoPcm& p, const RecibirPcm& recibir) {
  const CallarAv callar;  // as its command with "-v quiet"
  LimiteAv limite{Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(p.limite_s))};
  Tramo t;
  // A time the command would not read: its own failure, then.
  if (p.desde && av_parse_time(&t.inicio, p.desde->c_str(), 1) < 0) return std::nullopt;
  if (p.durante && av_parse_time(&t.duracion, p.durante->c_str(), 1) < 0) return std::nullopt;
  t.recorte = t.inicio != kSinTiempo || t.duracion != std::numeric_limits<std::int64_t>::max();
  // A read that waits on something other than a disk file (a pipe) would not see the limit here:
  // the child's, then.
  std::error_code ec;
  if (fs::exists(p.archivo, ec) && !fs::is_regular_file(p.archivo, ec)) return std::nullopt;

  const std::string url = "file:" + fs::absolute(p.archivo).string();
  try {
    Entrada e;
    const std::int64_t desfase = abrir_entrada(e, url, t, limite);
    AVFormatContext* ic = e.fmt;
    const int s = elegido(ic, p.primera);
    if (s < 0) return fallido(1, url + ": sin sonido");
    AVStream* st = ic->streams[s];
    if (t.recorte && st->pts_wrap_bits < 64) return std::nullopt;
    for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
    st->discard = AVDISCARD_NONE;
    Decodificador d;
    abrir_decodificador(d, st, url);

    ResultadoPcm res;
    res.corrio = true;
    res.codigo = 0;
    Decodificacion dec(p, recibir, st, d.ctx, t);
    try {
      leer_paquetes(ic, s, desfase, limite, dec);
    } catch (const ErrorAv& error) {
      return fallido(1, url + ": " + texto_error(error.codigo));
    }
    if ((dec.buenos() + dec.malos()) * kTasaErrores < static_cast<double>(dec.malos())) res.codigo = 69;
    return res;
  } catch (const Final& f) {
    return f.r;
  }
}

}  // namespace

RUVO_MODULO(medios_pcm) { instalar_registro_av(); }

RUVO_ENTRADA(FirmaPcm, medios_pcm_mono)
std::optional<ResultadoPcm> medios_pcm_mono(const PedidoPcm& pedido, const RecibirPcm& recibir) {
  return decodificar(pedido, recibir);
}

}  // namespace medios
