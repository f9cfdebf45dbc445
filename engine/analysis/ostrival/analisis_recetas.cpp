#include "ostrival/analisis_recetas.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "config/potencia.h"
#include "config/tablas.h"
#include "herramientas/archivos.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

namespace {

template <class Destino, class Origen>
Destino hoja(const Origen& v) {
  if (v.is_boolean()) return Destino(v.template get<bool>());
  if (v.is_number_unsigned()) return Destino(v.template get<std::uint64_t>());
  if (v.is_number_integer()) return Destino(v.template get<std::int64_t>());
  if (v.is_number_float()) return Destino(v.template get<double>());
  if (v.is_string()) return Destino(v.template get<std::string>());
  return Destino(nullptr);
}

uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

nlohmann::json ordenar(const Json& v) {
  if (v.is_object()) {
    nlohmann::json o = nlohmann::json::object();
    for (const auto& [k, x] : v.items()) o[k] = ordenar(x);
    return o;
  }
  if (v.is_array()) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& x : v) a.push_back(ordenar(x));
    return a;
  }
  return hoja<nlohmann::json>(v);
}

Json a_ordenado(const nlohmann::json& v) {
  if (v.is_object()) {
    Json o = Json::object();
    for (const auto& [k, x] : v.items()) o[k] = a_ordenado(x);
    return o;
  }
  if (v.is_array()) {
    Json a = Json::array();
    for (const auto& x : v) a.push_back(a_ordenado(x));
    return a;
  }
  return hoja<Json>(v);
}

std::string base_instalada() {
  const char* b = std::getenv("QUELMORA_BASE");
  if (!b || !*b) return "";
  fs::path p(b);
  while (!p.empty() && p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

}  // namespace

std::string& version_motor() {
  static auto* v = new std::string("0.9.0");
  return *v;
}

std::string sha1_hex(const std::string& datos) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string m = datos;
  const uint64_t bits = static_cast<uint64_t>(datos.size()) * 8;
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (i * 8)) & 0xFF));
  for (size_t bloque = 0; bloque < m.size(); bloque += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = (static_cast<uint32_t>(static_cast<unsigned char>(m[bloque + 4 * i])) << 24) |
             (static_cast<uint32_t>(static_cast<unsigned char>(m[bloque + 4 * i + 1])) << 16) |
             (static_cast<uint32_t>(static_cast<unsigned char>(m[bloque + 4 * i + 2])) << 8) |
             static_cast<uint32_t>(static_cast<unsigned char>(m[bloque + 4 * i + 3]));
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  char out[41];
  for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
  return std::string(out, 40);
}

std::string json_ordenado(const Json& valor) {
  herramientas::FormaJson forma{std::nullopt, std::make_pair(std::string(", "), std::string(": ")), true};
  return herramientas::volcar(a_ordenado(ordenar(valor)), forma);
}

Json recetas_sellos(const fs::path& carpeta, const std::vector<std::pair<std::string, Json>>& datos) {
  Json r = Json::object();
  Json nuevas = Json::object();
  for (const auto& [dato, params] : datos) {
    Json completa = {{"analisis_v", ANALISIS_V}, {"base", base_instalada()}};
    if (params.is_object()) {
      for (const auto& [k, v] : params.items()) completa[k] = v;
    } else {
      completa["valor"] = params;
    }
    const std::string hash = sha1_hex(json_ordenado(completa)).substr(0, 12);
    r[dato] = hash;
    Json registro = {{"dato", dato}};
    for (const auto& [k, v] : completa.items()) registro[k] = v;
    nuevas[hash] = registro;
  }
  try {
    const fs::path p = carpeta / "sellos.json";
    Json s = Json::object();
    std::error_code ec;
    if (fs::exists(p, ec)) s = herramientas::leer_json(p);
    if (!s.is_object()) throw std::runtime_error("sellos.json no es un objeto");
    if (!s.contains("recetas") || !s["recetas"].is_object()) s["recetas"] = Json::object();
    bool cambio = false;
    for (const auto& [h, reg] : nuevas.items()) {
      if (!s["recetas"].contains(h)) {
        s["recetas"][h] = reg;
        cambio = true;
      }
    }
    if (cambio) herramientas::escribir_json(p, s, herramientas::kFormaIndent2Utf8);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sellos: %s\n", e.what());
  }
  return r;
}

Json fila_sello(const Json& recetas, long long bytes, const std::vector<std::string>& datos) {
  Json s = {{"motor", version_motor()}, {"bytes", bytes}};
  for (const auto& d : datos) s[d] = recetas.contains(d) ? recetas[d] : Json(nullptr);
  return s;
}

void sello_transcripcion(Json& fila, const Json& transcripcion, const std::string& receta) {
  if (transcripcion.is_object() && transcripcion.contains("error")) return;
  if (!fila.contains("sello") || !fila["sello"].is_object()) fila["sello"] = {{"motor", version_motor()}};
  fila["sello"]["transcripcion"] = receta;
}

void registrar_corrida(const fs::path& carpeta, const std::vector<std::string>& salteadas) {
  try {
    const fs::path p = carpeta / "sellos.json";
    Json s = Json::object();
    std::error_code ec;
    if (fs::exists(p, ec)) s = herramientas::leer_json(p);
    if (!s.is_object()) throw std::runtime_error("sellos.json no es un objeto");
    if (!s.contains("corridas") || !s["corridas"].is_array()) s["corridas"] = Json::array();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
    Json lista = Json::array();
    for (const auto& x : salteadas) lista.push_back(x);
    s["corridas"].push_back({{"fin", b}, {"motor", version_motor()}, {"salteadas", lista}});
    herramientas::escribir_json(p, s, herramientas::kFormaIndent2Utf8);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sellos: %s\n", e.what());
  }
}

Json parametros_lectura(const fs::path& output_dir) {
  const auto& sw = interruptores();
  Json entorno = Json::object();
  for (const char* v : {"RUVO_LECTURA", "RUVO_LECTURA_NOREF", "RUVO_RAPIDA_PASO", "RUVO_VT", "RUVO_AV"}) {
    if (const char* x = std::getenv(v)) entorno[v] = x;
  }
  const Piezas& p = piezas();
  return {{"umbral", p.umbral_escenas()},
          {"rapida", sw.rapida},
          {"borrador", sw.borrador},
          {"caras", sw.caras},
          {"calidad_pasada", p.calidad_en_pasada()},
          {"paso", p.paso_carpeta ? Json(p.paso_carpeta(output_dir)) : Json(nullptr)},
          {"rotacion", ROTATION_V},
          {"curva", p.version_curvas ? Json(*p.version_curvas) : Json(nullptr)},
          {"entorno", entorno}};
}

Json _recetas(const fs::path& output_dir, const std::string& modelo, const std::vector<std::string>& idiomas) {
  const std::string motor = config::whisper_motor() == "mlx" ? "mlx-whisper" : "faster-whisper";
  Json lista = Json::array();
  for (const auto& i : idiomas) lista.push_back(i);
  const Json transcripcion = {{"motor", motor}, {"modelo", modelo}, {"idiomas", lista}};
  return recetas_sellos(output_dir, {{"audio", config::AUDIO()},
                                     {"transcripcion", transcripcion},
                                     {"lectura", parametros_lectura(output_dir)}});
}

double megapixeles_muestra(const std::vector<fs::path>& videos) {
  double mp = 0.0;
  std::set<std::string> vistas;
  for (const auto& v : videos) {
    const std::string padre = v.parent_path().string();
    if (!vistas.insert(padre).second) continue;
    plataforma::comprobar_interrupcion();
    AVFormatContext* ctx = nullptr;
    const std::string ruta = fs::absolute(v).string();
    if (avformat_open_input(&ctx, ("file:" + ruta).c_str(), nullptr, nullptr) != 0) continue;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
      for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (par->width > 0 && par->height > 0)
          mp = std::max(mp, static_cast<double>(par->width) * par->height / 1e6);
        break;
      }
    }
    avformat_close_input(&ctx);
  }
  return mp;
}

int _tope_por_memoria(const std::vector<fs::path>& videos) {
  const double gb = 0.5 + 0.075 * megapixeles_muestra(videos);
  return config::trabajadores(gb, 0);
}

}  // namespace ostrival
