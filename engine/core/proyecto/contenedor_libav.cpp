// The container reader on FFmpeg's libavformat: only headers are read, once for each version of a
// file. Its entries are what proyecto::contenedor() hands out, from the module proyecto_contenedor.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "filas/medios.h"
#include "herramientas/sondeo.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "proyecto/comun.h"
#include "proyecto/contenedor.h"

namespace proyecto {

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

int al_interrumpir(void*) { return plataforma::interrupcion_pendiente() ? 1 : 0; }

struct Contenedor {
  AVFormatContext* fmt = nullptr;
  ~Contenedor() {
    if (fmt) avformat_close_input(&fmt);
  }
};

// Opens `archivo` for its headers; throws std::runtime_error when it cannot.
void abrir(Contenedor& c, const fs::path& archivo) {
  plataforma::comprobar_interrupcion();
  std::error_code ec;
  fs::path abs = fs::absolute(archivo, ec);
  const std::string url = "file:" + (ec ? archivo : abs).string();
  // A FIFO or a device may never end; a missing file is left to the open, which says so.
  if (fs::exists(archivo, ec) && !herramientas::archivo_de_medios(archivo))
    throw std::runtime_error("no es un archivo regular: " + archivo.string());
  AVFormatContext* fmt = avformat_alloc_context();
  if (!fmt) throw std::bad_alloc();
  fmt->interrupt_callback.callback = al_interrumpir;
  if (avformat_open_input(&fmt, url.c_str(), nullptr, nullptr) < 0) {
    plataforma::comprobar_interrupcion();
    throw std::runtime_error("no se pudo abrir " + archivo.string());
  }
  c.fmt = fmt;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    plataforma::comprobar_interrupcion();
    throw std::runtime_error("no se pudo leer " + archivo.string());
  }
  plataforma::comprobar_interrupcion();
}

Json etiquetas(const AVDictionary* d, Json j) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) j[e->key] = std::string(e->value);
  return j;
}

const AVStream* primer_video(const AVFormatContext* fmt) {
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return fmt->streams[i];
  return nullptr;
}

// What the readers below take from one open of a file.
struct Leido {
  std::optional<Json> video;  // none without a video stream
  long long duracion = AV_NOPTS_VALUE;
  Json etiquetas;
};

std::shared_ptr<const Leido> leer(const fs::path& archivo) {
  Contenedor c;
  abrir(c, archivo);
  auto r = std::make_shared<Leido>();
  const AVStream* st = primer_video(c.fmt);
  if (st) {
    const AVCodecParameters* par = st->codecpar;
    const AVCodec* dec = avcodec_find_decoder(par->codec_id);
    const std::string codec = dec ? dec->name : avcodec_get_name(par->codec_id);
    const AVRational q = st->avg_frame_rate;
    const double fps = q.den != 0 && q.num != 0 ? redondear(av_q2d(q), 3) : 0.0;
    r->video = Json{{"ancho", par->width}, {"alto", par->height}, {filas::medios::kFps, fps}, {"codec", codec},
                    {"cuadros_b", par->video_delay != 0}};
  }
  r->duracion = c.fmt->duration;
  r->etiquetas = etiquetas(c.fmt->metadata, Json::object());
  if (st) r->etiquetas = etiquetas(st->metadata, std::move(r->etiquetas));
  return r;
}

// Files read at most before the kept reads are dropped.
constexpr std::size_t kLeidosGuardados = 256;

// The read of `archivo`, once for each version of the file in this process; a failed open is
// not kept.
std::shared_ptr<const Leido> leido(const fs::path& archivo) {
  plataforma::comprobar_interrupcion();
  const std::optional<plataforma::VersionArchivo> v = plataforma::version_archivo(archivo);
  if (!v) return leer(archivo);
  static std::mutex m;
  static std::map<plataforma::VersionArchivo, std::shared_ptr<const Leido>> leidos;
  {
    std::lock_guard l(m);
    if (const auto it = leidos.find(*v); it != leidos.end()) return it->second;
  }
  std::shared_ptr<const Leido> r = leer(archivo);
  std::lock_guard l(m);
  if (leidos.size() >= kLeidosGuardados) leidos.clear();
  leidos.emplace(*v, r);
  return r;
}

Json video(const fs::path& archivo) {
  const std::shared_ptr<const Leido> r = leido(archivo);
  if (!r->video) throw std::runtime_error("sin pista de video: " + archivo.string());
  return *r->video;
}

double duracion(const fs::path& archivo) {
  const std::shared_ptr<const Leido> r = leido(archivo);
  if (r->duracion == AV_NOPTS_VALUE) return 0.0;
  return static_cast<double>(r->duracion) / 1000000.0;
}

Json etiquetas_de(const fs::path& archivo) { return leido(archivo)->etiquetas; }

}  // namespace

}  // namespace proyecto

RUVO_ENTRADA(proyecto::FirmaVideo, proyecto_video)
herramientas::Json proyecto_video(const std::filesystem::path& archivo) { return proyecto::video(archivo); }

RUVO_ENTRADA(proyecto::FirmaDuracion, proyecto_duracion)
double proyecto_duracion(const std::filesystem::path& archivo) { return proyecto::duracion(archivo); }

RUVO_ENTRADA(proyecto::FirmaEtiquetas, proyecto_etiquetas)
herramientas::Json proyecto_etiquetas(const std::filesystem::path& archivo) { return proyecto::etiquetas_de(archivo); }
