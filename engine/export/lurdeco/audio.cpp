#include "lurdeco/audio.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "herramientas/sondeo.h"
#include "lurdeco/tablas.h"
#include "plataforma/texto.h"

namespace lurdeco {

namespace fs = std::filesystem;

std::string uri_archivo(const fs::path& ruta) {
  if (!ruta.is_absolute()) throw std::invalid_argument("ruta relativa sin URI de archivo: " + ruta.string());
  return "file://" + plataforma::por_ciento(ruta.native());
}

namespace {

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// KSDATAFORMAT_SUBTYPE_PCM.
constexpr std::array<unsigned char, 16> kSubtipoPcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Walks the RIFF chunks by their headers only: seeks past every chunk body but `fmt `'s, which
// is read up to its first 40 bytes.
std::optional<InfoAudio> cabecera_wav(const fs::path& ruta) {
  // A FIFO or a device would block the open, or never end.
  if (!herramientas::archivo_de_medios(ruta)) return std::nullopt;
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  std::error_code ec;
  const uintmax_t tamano = fs::file_size(ruta, ec);
  if (ec) return std::nullopt;
  unsigned char riff[12];
  if (!f.read(reinterpret_cast<char*>(riff), 12)) return std::nullopt;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;

  uintmax_t pos = 12;
  std::optional<uint32_t> sr, canales, ancho;
  while (pos + 8 <= tamano) {
    unsigned char cab[8];
    f.seekg(static_cast<std::streamoff>(pos));
    if (!f.read(reinterpret_cast<char*>(cab), 8)) return std::nullopt;
    const uint32_t n = le32(cab + 4);
    const uintmax_t cuerpo = pos + 8;
    if (std::memcmp(cab, "data", 4) == 0) {
      if (!sr) return std::nullopt;  // `data` before `fmt `
      const uintmax_t presentes = tamano - cuerpo;
      // An unfinalised recording: size 0, 0xFFFFFFFF or past the end counts what is there.
      const uintmax_t datos = (n == 0 || n == 0xFFFFFFFFu || n > presentes) ? presentes : n;
      const uintmax_t por_cuadro = uintmax_t(*canales) * *ancho;
      const double frames = static_cast<double>(datos / por_cuadro);
      const uint32_t tasa = *sr ? *sr : 48000;
      return InfoAudio{frames / tasa, tasa, *canales};
    }
    if (std::memcmp(cab, "fmt ", 4) == 0) {
      if (n < 16 || n > tamano - cuerpo) return std::nullopt;
      unsigned char fmt[40] = {};
      const std::streamsize leer = std::min<uint32_t>(n, 40);
      if (!f.read(reinterpret_cast<char*>(fmt), leer)) return std::nullopt;
      const uint16_t etiqueta = le16(fmt);
      if (etiqueta == 0xFFFE) {
        if (leer < 40 || std::memcmp(fmt + 24, kSubtipoPcm.data(), 16) != 0) return std::nullopt;
      } else if (etiqueta != 1) {
        return std::nullopt;
      }
      canales = le16(fmt + 2);
      sr = le32(fmt + 4);
      ancho = (le16(fmt + 14) + 7u) / 8u;
      if (*canales == 0 || *ancho == 0) return std::nullopt;
    }
    pos = cuerpo + n + (n & 1u);  // bodies are padded to an even size
  }
  return std::nullopt;  // no `data` chunk
}

}  // namespace

InfoAudio _info_audio(const fs::path& ruta, double dur_respaldo) {
  try {
    if (auto info = cabecera_wav(ruta)) return *info;
  } catch (const std::exception&) {
  }
  return {dur_respaldo, 48000, 2};
}

RegistroAudio::RegistroAudio() : contador_(std::make_shared<long long>(0)) {}

RegistroAudio RegistroAudio::otro() const {
  RegistroAudio r;
  r.contador_ = contador_;
  return r;
}

std::string RegistroAudio::clave(const fs::path& ruta) { return ruta.lexically_normal().string(); }

const EntradaAudio& RegistroAudio::registrar(const fs::path& ruta, double seq_fps, double dur_respaldo) {
  const std::string k = clave(ruta);
  if (auto it = entradas_.find(k); it != entradas_.end()) return it->second;
  if (dur_respaldo == 0) {
    if (auto m = medidas_.find(k); m != medidas_.end()) dur_respaldo = m->second;
  }
  const InfoAudio info = _info_audio(k, dur_respaldo);
  const long long cuadros = s2f(info.segundos, seq_fps);
  EntradaAudio e{"audio-" + std::to_string(*contador_ + 1), std::max<long long>(1, cuadros), info.sr, info.canales,
                 cuadros > 0};
  ++*contador_;
  orden_.push_back(k);
  return entradas_.emplace(k, std::move(e)).first->second;
}

void RegistroAudio::medida(const fs::path& ruta, double segundos) { medidas_[clave(ruta)] = segundos; }

const EntradaAudio* RegistroAudio::buscar(const fs::path& ruta) const {
  auto it = entradas_.find(clave(ruta));
  return it == entradas_.end() ? nullptr : &it->second;
}

std::string _archivo_audio(RegistroAudio& reg, const fs::path& ruta, double seq_fps, double dur_respaldo) {
  return reg.registrar(ruta, seq_fps, dur_respaldo).fid;
}

std::string _maestro_audio(RegistroAudio& reg, const fs::path& ruta, const std::string& nombre, double seq_fps,
                           double dur_respaldo) {
  const std::string uri = uri_archivo(ruta);
  const EntradaAudio& e = reg.registrar(ruta, seq_fps, dur_respaldo);
  const std::string rb = rate_block(seq_fps);
  const std::string tf = std::to_string(e.tf);
  const std::string n = _x(nombre);
  const auto l = [](int sangria, const std::string& texto) { return std::string(size_t(sangria), ' ') + texto; };
  const std::vector<std::string> lineas = {
      l(6, "<clip id=\"maestro-" + e.fid + "\">"),
      l(8, "<name>" + n + "</name>"),
      l(8, "<duration>" + tf + "</duration>"),
      l(8, rb),
      l(8, "<in>-1</in><out>-1</out>"),
      l(8, "<media>"),
      l(10, "<audio><track>"),
      l(12, "<clipitem id=\"maestro-c-" + e.fid + "\">"),
      l(14, "<name>" + n + "</name>"),
      l(14, "<duration>" + tf + "</duration>"),
      l(14, rb),
      l(14, "<in>-1</in><out>-1</out>"),
      l(14, "<start>0</start><end>" + tf + "</end>"),
      l(14, "<file id=\"" + e.fid + "\">"),
      l(16, "<name>" + _x(ruta.filename().string()) + "</name>"),
      l(16, "<pathurl>" + uri + "</pathurl>"),
      l(16, "<duration>" + tf + "</duration>"),
      l(16, rb),
      l(16, "<media><audio>"),
      l(18, "<samplecharacteristics><depth>24</depth><samplerate>" + std::to_string(e.sr) +
                "</samplerate></samplecharacteristics>"),
      l(18, "<channelcount>" + std::to_string(e.canales) + "</channelcount>"),
      l(16, "</audio></media>"),
      l(14, "</file>"),
      l(14, "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>"),
      l(12, "</clipitem>"),
      l(10, "</track></audio>"),
      l(8, "</media>"),
      l(6, "</clip>"),
  };
  std::string salida;
  for (size_t i = 0; i < lineas.size(); ++i) {
    if (i) salida += '\n';
    salida += lineas[i];
  }
  return salida;
}

}  // namespace lurdeco
