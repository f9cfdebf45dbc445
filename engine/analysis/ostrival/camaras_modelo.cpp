#include "ostrival/camaras_modelo.h"
#include "herramientas/sondeo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <system_error>

#include "relojes/metadatos.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

void copiar(const AVDictionary* d, Json& destino, bool sin_pisar) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (sin_pisar && destino.contains(e->key)) continue;
    destino[e->key] = e->value ? e->value : "";
  }
}

}  // namespace

void CerrarContenedor::operator()(AVFormatContext* f) const { avformat_close_input(&f); }

Contenedor abrir_contenedor(const fs::path& ruta) {
  AVFormatContext* fmt = nullptr;
  if (!herramientas::archivo_de_medios(ruta)) return nullptr;  // a FIFO or a device may never end
  const std::string url = "file:" + relojes::ruta_para_ffmpeg(ruta);
  if (avformat_open_input(&fmt, url.c_str(), nullptr, nullptr) < 0) return nullptr;
  Contenedor c(fmt);
  if (avformat_find_stream_info(fmt, nullptr) < 0) return nullptr;
  return c;
}

std::optional<Json> leer_tags(const fs::path& ruta) {
  const Contenedor c = abrir_contenedor(ruta);
  if (!c) return std::nullopt;
  AVFormatContext* fmt = c.get();
  Json tags = Json::object();
  copiar(fmt->metadata, tags, false);
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* s = fmt->streams[i];
    if (s->codecpar && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      copiar(s->metadata, tags, true);
      break;
    }
  }
  return tags;
}

}  // namespace ostrival
