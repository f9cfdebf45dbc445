#include "ostrival/camaras_modelo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cctype>
#include <system_error>

#include "ostrival/tiempos_inicio.h"
#include "plataforma/texto.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

bool falso(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0.0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.empty();
}

std::string texto(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  return herramientas::volcar(v);
}

void copiar(const AVDictionary* d, Json& destino, bool sin_pisar) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (sin_pisar && destino.contains(e->key)) continue;
    destino[e->key] = e->value ? e->value : "";
  }
}

}  // namespace

std::optional<Json> leer_tags(const fs::path& ruta) {
  AVFormatContext* fmt = nullptr;
  const std::string url = "file:" + ruta_para_ffmpeg(ruta);
  if (avformat_open_input(&fmt, url.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  struct Cerrar {
    AVFormatContext*& f;
    ~Cerrar() { avformat_close_input(&f); }
  } cerrar{fmt};
  if (avformat_find_stream_info(fmt, nullptr) < 0) return std::nullopt;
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

std::string modelo_camara(const Json& tags) {
  Json t = Json::object();
  if (tags.is_object())
    for (const auto& [k, v] : tags.items()) {
      if (falso(v)) continue;
      t[plataforma::minusculas_ascii(k)] = plataforma::recortar(texto(v));
    }
  auto valor = [&t](const char* k) { return t.contains(k) ? t[k].get<std::string>() : std::string(); };
  for (auto [marca, modelo] : {std::pair{"com.apple.quicktime.make", "com.apple.quicktime.model"}, std::pair{"make", "model"}}) {
    const std::string a = valor(marca), b = valor(modelo);
    if (!a.empty() || !b.empty()) return plataforma::recortar(a + " " + b);
  }
  const std::string enc = valor("encoder");
  if (!enc.empty()) {
    const std::string e = plataforma::minusculas_ascii(enc);
    bool generico = false;
    for (const char* g : {"lavf", "lavc", "avc coding", "x264", "x265", "h.264", "h.265", "hevc"})
      generico = generico || e.rfind(g, 0) == 0;
    if (!generico) return enc;
  }
  std::string marca = valor("major_brand");
  for (auto& c : marca) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (marca.rfind("XAVC", 0) == 0) return "Sony XAVC";
  return "";
}

}  // namespace ostrival
