#include "ostrival/camaras_modelo.h"
#include "herramientas/sondeo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cctype>
#include <map>
#include <mutex>
#include <system_error>

#include "plataforma/archivos.h"
#include "relojes/metadatos.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

Cabecera::Claves claves(const AVDictionary* d) {
  Cabecera::Claves r;
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) r.emplace_back(e->key, e->value ? e->value : "");
  return r;
}

void copiar(const Cabecera::Claves& c, Json& destino, bool sin_pisar) {
  for (const auto& [k, v] : c) {
    if (sin_pisar && destino.contains(k)) continue;
    destino[k] = v;
  }
}

std::shared_ptr<const Cabecera> leer_cabecera(const fs::path& ruta) {
  const Contenedor c = abrir_contenedor(ruta);
  if (!c) return nullptr;
  auto r = std::make_shared<Cabecera>();
  r->duracion = c->duration;
  r->metadatos = claves(c->metadata);
  for (unsigned i = 0; i < c->nb_streams; ++i) {
    const AVStream* s = c->streams[i];
    Cabecera::Flujo f;
    f.video = s->codecpar && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (s->codecpar) {
      f.ancho = s->codecpar->width;
      f.alto = s->codecpar->height;
    }
    f.metadatos = claves(s->metadata);
    r->flujos.push_back(std::move(f));
  }
  return r;
}

struct Leidas {
  std::mutex m;
  std::map<plataforma::VersionArchivo, std::shared_ptr<const Cabecera>> cabeceras;
};
Leidas& leidas() {
  static Leidas l;
  return l;
}

// Headers kept at most; past that the kept ones are dropped.
constexpr std::size_t kCabecerasGuardadas = 256;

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

std::string valor_de(const Cabecera::Claves& c, const std::string& clave) {
  const auto igual = [&clave](const std::string& k) {
    if (k.size() != clave.size()) return false;
    for (std::size_t i = 0; i < k.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(k[i])) != std::toupper(static_cast<unsigned char>(clave[i])))
        return false;
    return true;
  };
  for (const auto& [k, v] : c)
    if (igual(k)) return v;
  return {};
}

std::shared_ptr<const Cabecera> cabecera(const fs::path& ruta) {
  const std::optional<plataforma::VersionArchivo> v = plataforma::version_archivo(ruta);
  if (!v) return leer_cabecera(ruta);
  Leidas& l = leidas();
  {
    std::lock_guard g(l.m);
    if (const auto it = l.cabeceras.find(*v); it != l.cabeceras.end()) return it->second;
  }
  std::shared_ptr<const Cabecera> r = leer_cabecera(ruta);
  if (!r) return r;
  std::lock_guard g(l.m);
  if (l.cabeceras.size() >= kCabecerasGuardadas) l.cabeceras.clear();
  l.cabeceras.emplace(*v, r);
  return r;
}

std::optional<Json> leer_tags(const fs::path& ruta) {
  const std::shared_ptr<const Cabecera> c = cabecera(ruta);
  if (!c) return std::nullopt;
  Json tags = Json::object();
  copiar(c->metadatos, tags, false);
  for (const Cabecera::Flujo& f : c->flujos) {
    if (f.video) {
      copiar(f.metadatos, tags, true);
      break;
    }
  }
  return tags;
}

}  // namespace ostrival
