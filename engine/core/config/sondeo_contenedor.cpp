/*
 * Opens a media file with libavformat, copies what its headers tell into a record that outlives
 * the open file, and shares that record between callers. The shared map is keyed by file version:
 * a caller marks the version as in progress, probes with the lock released, then stores the result
 * or removes the mark, and wakes the waiting threads. A file whose version cannot be read is
 * probed at each call, without sharing.
 */
#include "config/sondeo_contenedor.h"

#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

#include "herramientas/sondeo.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace config {

namespace {

struct CerrarEntrada {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// Probes kept at most; past that the kept ones are dropped.
constexpr std::size_t kSondeosGuardados = 256;

Sondeo::Claves claves(const AVDictionary* d) {
  Sondeo::Claves r;
  // Each call resumes after e, null at the start, and a null result ends the walk. Keys and values
  // are copied because the dictionary is freed with the container.
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) r.emplace_back(e->key, e->value ? e->value : "");
  return r;
}

// A nonzero answer makes libavformat give up the operation it is blocked in.
int al_interrumpir(void*) { return plataforma::interrupcion_pendiente() ? 1 : 0; }

std::shared_ptr<const Sondeo> sondear(const std::filesystem::path& ruta, bool interrumpible) {
  // A FIFO or a device may never end.
  if (!herramientas::archivo_de_medios(ruta)) return nullptr;
  std::error_code ec;
  const std::filesystem::path absoluta = std::filesystem::absolute(ruta, ec);
  // The explicit protocol keeps libavformat from taking a colon in the file name as the end of a
  // protocol name.
  const std::string url = "file:" + (ec ? ruta : absoluta).string();
  AVFormatContext* abierta = avformat_alloc_context();
  if (!abierta) throw std::bad_alloc();
  // Set before opening, so that a request can also stop the open itself.
  if (interrumpible) abierta->interrupt_callback.callback = al_interrumpir;
  if (avformat_open_input(&abierta, url.c_str(), nullptr, nullptr) < 0) return nullptr;  // freed by the call
  const std::unique_ptr<AVFormatContext, CerrarEntrada> ic(abierta);
  auto r = std::make_shared<Sondeo>();
  // Filled in before the streams are probed, so a record returned early still carries it.
  r->sin_indice = formato_sin_indice(ic->iformat);
  if (avformat_find_stream_info(ic.get(), nullptr) < 0) return r;
  r->sondeado = true;
  r->duracion = ic->duration;
  r->metadatos = claves(ic->metadata);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    Sondeo::Flujo f;
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par) throw std::bad_alloc();
    // Ownership is taken before the copy below, so a failed copy frees the parameters too. The
    // cast is needed because the freeing call takes a non-const pointer.
    f.parametros = std::shared_ptr<const AVCodecParameters>(par, [](const AVCodecParameters* p) {
      auto* q = const_cast<AVCodecParameters*>(p);
      avcodec_parameters_free(&q);
    });
    if (avcodec_parameters_copy(par, st->codecpar) < 0) throw std::bad_alloc();
    f.tipo = st->codecpar->codec_type;
    f.tasa_num = st->avg_frame_rate.num, f.tasa_den = st->avg_frame_rate.den;
    const AVRational adivinada = av_guess_frame_rate(ic.get(), st, nullptr);
    f.adivinada_num = adivinada.num, f.adivinada_den = adivinada.den;
    f.base_num = st->time_base.num, f.base_den = st->time_base.den;
    f.cuadros = st->nb_frames;
    f.duracion = st->duration;
    if (const std::uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr))
      f.giro = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(m));
    f.metadatos = claves(st->metadata);
    r->flujos.push_back(std::move(f));
  }
  return r;
}

}  // namespace

std::shared_ptr<const Sondeo> sondeo(const std::filesystem::path& ruta, bool interrumpible) {
  const std::optional<plataforma::VersionArchivo> v = plataforma::version_archivo(ruta);
  if (!v) return sondear(ruta, interrumpible);
  // Each version's kept probe, or a mark while one thread probes it.
  struct Guardado {
    std::shared_ptr<const Sondeo> sondeo;
    bool en_curso = false;
  };
  static std::mutex m;
  static std::condition_variable hecho;
  static std::map<plataforma::VersionArchivo, Guardado> guardados;
  {
    std::unique_lock l(m);
    // Waits only while this same version is being probed; other versions go ahead in parallel.
    // They share one condition variable, hence notify_all and the test repeated at each waking.
    hecho.wait(l, [&] {
      const auto it = guardados.find(*v);
      return it == guardados.end() || !it->second.en_curso;
    });
    // After a wait the entry is either finished, and returned here, or gone because that probe
    // failed.
    if (const auto it = guardados.find(*v); it != guardados.end() && it->second.sondeo) return it->second.sondeo;
    // None kept (or the probe waited for failed): this call probes.
    guardados[*v].en_curso = true;
  }
  std::shared_ptr<const Sondeo> r;
  try {
    r = sondear(ruta, interrumpible);
  } catch (...) {
    // The mark must go before the exception leaves: if it stayed, later calls for this version
    // would wait without end.
    std::lock_guard l(m);
    guardados.erase(*v);
    hecho.notify_all();
    throw;
  }
  std::lock_guard l(m);
  if (r && r->sondeado) {
    // size() counts marks as well, this call's own included, so the clearing starts at 257
    // entries. Entries in progress are spared because threads may be waiting on them.
    if (guardados.size() > kSondeosGuardados) {
      for (auto it = guardados.begin(); it != guardados.end();) it = it->second.en_curso ? std::next(it) : guardados.erase(it);
    }
    guardados[*v] = {r, false};
  } else {
    guardados.erase(*v);
  }
  hecho.notify_all();
  return r;
}

// Read without an index, its seek searching timestamps among the packets.
bool formato_sin_indice(const AVInputFormat* f) { return f && f->name && std::string(f->name) == "mpegts"; }

bool contenedor_sin_indice(const std::filesystem::path& ruta) {
  const std::shared_ptr<const Sondeo> s = sondeo(ruta);
  return s && s->sin_indice;
}

}  // namespace config
