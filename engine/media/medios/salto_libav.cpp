// Where ffmpeg's input seek lands, in this process on the libraries the system's ffmpeg runs on
// (salto.h): each look opens the file afresh as the command does (its input options, the stream
// probe), aims as the command aims ("-ss" plus the input's start time, 3/23 s earlier where a
// stream reorders its frames) with the command's own seek call, then reads the video stream's
// packets from where the seek landed. The decoder's first picture is the first key frame read;
// the look is good when that key frame lies at or before the instant. Nothing is decoded. The
// module medios_salto.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "medios/lectura_av.h"
#include "medios/salto.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"

namespace medios {

namespace {

constexpr std::int64_t kSinTiempo = AV_NOPTS_VALUE;
// Packets one look reads at most: past them the file is not one whose seek can be told.
constexpr long long kMaxPaquetes = 200000;

using Reloj = std::chrono::steady_clock;

struct Entrada {
  AVFormatContext* fmt = nullptr;
  AVPacket* pkt = av_packet_alloc();
  ~Entrada() {
    av_packet_free(&pkt);
    if (fmt) avformat_close_input(&fmt);
  }
};

// What one look saw, in the video stream's time base.
struct Vista {
  bool leida = false;                  // the file opened and has a video stream
  std::int64_t objetivo = kSinTiempo;  // the instant
  std::int64_t primera = kSinTiempo;   // the first key frame after the landing
  std::int64_t clave = kSinTiempo;     // the last key frame at or before the instant (its decode time)
  std::int64_t inicio_us = 0;          // the input's start time, as the command adds it
  AVRational base{1, AV_TIME_BASE};
  bool buena() const { return primera != kSinTiempo && primera <= objetivo; }
};

// Opens `video` as ffmpeg's command does: every program's streams ("scan_all_pmts"), the probe.
bool abrir(Entrada& e, const std::string& video, LimiteAv& l) {
  if (!e.pkt || !(e.fmt = avformat_alloc_context())) return false;
  e.fmt->interrupt_callback.callback = al_interrumpir_av;
  e.fmt->interrupt_callback.opaque = &l;
  AVDictionary* op = nullptr;
  av_dict_set(&op, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
  const int r = avformat_open_input(&e.fmt, video.c_str(), nullptr, &op);  // frees fmt on failure
  av_dict_free(&op);
  return r >= 0 && avformat_find_stream_info(e.fmt, nullptr) >= 0;
}

// A seek to `aim_us` ("-ss", microseconds) as the command makes it, and the video packets read
// from there; `todas`: on to the instant `t_us`, for its last key frame; else up to the first.
Vista mirar(const std::string& video, std::int64_t aim_us, std::int64_t t_us, bool todas, LimiteAv& l) {
  Vista v;
  Entrada e;
  if (!abrir(e, video, l)) return v;
  const int i = av_find_best_stream(e.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (i < 0) return v;
  const AVStream* st = e.fmt->streams[i];
  v.leida = true;
  v.base = st->time_base;
  v.inicio_us = e.fmt->start_time == kSinTiempo ? 0 : e.fmt->start_time;
  buscar_como_ffmpeg(e.fmt, aim_us + v.inicio_us);
  v.objetivo = av_rescale_q(t_us + v.inicio_us, AV_TIME_BASE_Q, st->time_base);
  for (long long n = 0; n < kMaxPaquetes && av_read_frame(e.fmt, e.pkt) >= 0; ++n) {
    const AVPacket& p = *e.pkt;
    const std::int64_t pts = p.pts != kSinTiempo ? p.pts : p.dts;
    const std::int64_t dts = p.dts != kSinTiempo ? p.dts : p.pts;
    const bool nuestro = p.stream_index == i;
    const bool clave = nuestro && (p.flags & AV_PKT_FLAG_KEY) && pts != kSinTiempo;
    av_packet_unref(e.pkt);
    if (!nuestro) continue;
    if (dts != kSinTiempo && dts > v.objetivo) break;  // every later packet decodes after the instant
    if (!clave) continue;
    if (v.primera == kSinTiempo) v.primera = pts;
    if (pts <= v.objetivo) v.clave = std::min(pts, dts);
    if (!todas) break;
  }
  return v;
}

// `x` of the stream's time base as whole milliseconds of the clip, rounded down.
long long ms_abajo(const Vista& v, std::int64_t x) {
  const std::int64_t us = av_rescale_q_rnd(x, v.base, AV_TIME_BASE_Q, AV_ROUND_DOWN) - v.inicio_us;
  return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

long long salto(const std::string& video, long long t_ms, double limite_s) {
  const CallarAv callar;  // nothing of the libraries' own messages
  LimiteAv l{Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(limite_s))};
  const auto parado = [&] { return l.vencido || plataforma::interrupcion_pendiente(); };
  const std::int64_t t_us = t_ms * 1000;
  const Vista propia = mirar(video, t_us, t_us, false, l);
  if (!propia.leida || propia.buena() || parado()) return t_ms;
  // Further back, twice as far each time, until a key frame at or before the instant comes first.
  for (long long atras = 1000;; atras *= 2) {
    const long long x = std::max(0LL, t_ms - atras);
    const Vista v = mirar(video, x * 1000, t_us, true, l);
    if (parado()) return t_ms;
    if (v.buena()) {
      // The latest aim that still lands before that key frame: its decode time.
      const long long y = std::min(t_ms, ms_abajo(v, v.clave));
      if (y > x && mirar(video, y * 1000, t_us, false, l).buena() && !parado()) return y;
      return x;
    }
    if (x == 0) return 0;  // from the start: what is there is all there is
  }
}

}  // namespace

RUVO_MODULO(medios_salto) { instalar_registro_av(); }

RUVO_ENTRADA(FirmaSalto, medios_salto_para)
long long medios_salto_para(const std::string& video, long long t_ms, double limite_s) {
  return salto(video, t_ms, limite_s);
}

}  // namespace medios
