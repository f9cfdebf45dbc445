#include "herramientas/sondeo.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "herramientas/herramientas.h"

namespace herramientas {

namespace fs = std::filesystem;

bool archivo_de_medios(const fs::path& archivo) {
  struct stat st {};
  return ::stat(archivo.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

plataforma::ResultadoProceso sondear(const std::vector<std::string>& opciones, const fs::path& archivo, double limite_s) {
  // A missing file is left to ffprobe, which says so at once.
  struct stat st {};
  if (::stat(archivo.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    plataforma::ResultadoProceso r;
    r.codigo = -1;
    r.error = archivo.string() + ": no es un archivo regular";
    return r;
  }
  std::vector<std::string> argv{ruta("ffprobe")};
  argv.insert(argv.end(), opciones.begin(), opciones.end());
  std::error_code ec;
  const fs::path abs = fs::absolute(archivo, ec);
  argv.push_back("file:" + (ec ? archivo : abs).string());
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  op.limite_s = limite_s;
  return plataforma::ejecutar(argv, op);
}

namespace {

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// KSDATAFORMAT_SUBTYPE_PCM.
constexpr std::array<unsigned char, 16> kSubtipoPcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// Walks the RIFF chunks by their headers only: seeks past every chunk body but `fmt `'s, which
// is read up to its first 40 bytes.
std::optional<CabeceraWav> leer_cabecera_wav(const fs::path& ruta) {
  // A FIFO or a device would block the open, or never end.
  if (!archivo_de_medios(ruta)) return std::nullopt;
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  std::error_code ec;
  const uintmax_t tamano = fs::file_size(ruta, ec);
  if (ec) return std::nullopt;
  unsigned char riff[12];
  if (!f.read(reinterpret_cast<char*>(riff), 12)) return std::nullopt;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;

  uintmax_t pos = 12;
  std::optional<uint32_t> sr, canales, ancho, alineo;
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
      return CabeceraWav{frames / tasa, tasa, *canales, *ancho, *alineo, cuerpo, datos};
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
      alineo = le16(fmt + 12);
      ancho = (le16(fmt + 14) + 7u) / 8u;
      if (*canales == 0 || *ancho == 0) return std::nullopt;
    }
    pos = cuerpo + n + (n & 1u);  // bodies are padded to an even size
  }
  return std::nullopt;  // no `data` chunk
}

}  // namespace herramientas
