// The container reader on FFmpeg's libavformat: only headers are read, from the one probe of each
// version of a file (config::sondeo). Its entries are what proyecto::contenedor() hands out, from
// the module proyecto_contenedor.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "config/sondeo_contenedor.h"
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

// What the readers below take from one probe of a file.
struct Leido {
  std::optional<Json> video;  // none without a video stream
  long long duracion = AV_NOPTS_VALUE;
  Json etiquetas;
};

Json etiquetas(const config::Sondeo::Claves& c, Json j) {
  for (const auto& [k, v] : c) j[k] = v;
  return j;
}

// Throws std::runtime_error when `archivo` cannot be opened or probed.
std::shared_ptr<const Leido> leer(const fs::path& archivo) {
  plataforma::comprobar_interrupcion();
  // A FIFO or a device may never end; a missing file is left to the open, which says so.
  std::error_code ec;
  if (fs::exists(archivo, ec) && !herramientas::archivo_de_medios(archivo))
    throw std::runtime_error("no es un archivo regular: " + archivo.string());
  const std::shared_ptr<const config::Sondeo> s = config::sondeo(archivo, true);
  plataforma::comprobar_interrupcion();
  if (!s) throw std::runtime_error("no se pudo abrir " + archivo.string());
  if (!s->sondeado) throw std::runtime_error("no se pudo leer " + archivo.string());
  auto r = std::make_shared<Leido>();
  const config::Sondeo::Flujo* st = nullptr;
  for (const config::Sondeo::Flujo& f : s->flujos)
    if (f.tipo == AVMEDIA_TYPE_VIDEO) {
      st = &f;
      break;
    }
  if (st) {
    const AVCodecParameters* par = st->parametros.get();
    const AVCodec* dec = avcodec_find_decoder(par->codec_id);
    const std::string codec = dec ? dec->name : avcodec_get_name(par->codec_id);
    const double fps = st->tasa_den != 0 && st->tasa_num != 0
                           ? redondear(static_cast<double>(st->tasa_num) / st->tasa_den, 3)
                           : 0.0;
    r->video = Json{{"ancho", par->width}, {"alto", par->height}, {filas::medios::kFps, fps}, {"codec", codec},
                    {"cuadros_b", par->video_delay != 0}};
  }
  r->duracion = s->duracion;
  r->etiquetas = etiquetas(s->metadatos, Json::object());
  if (st) r->etiquetas = etiquetas(st->metadatos, std::move(r->etiquetas));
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
