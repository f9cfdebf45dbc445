#include "velandra/copias.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "velandra/registro.h"

namespace velandra {

namespace {

constexpr double LIMITE_SONDEO_S = 60.0;
constexpr double MAX_24 = 0.9999998807907104;  // 1 − 2⁻²³: the largest sample maps to 8388607

void poner_u32(std::string& s, std::size_t i, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) s[i + b] = static_cast<char>((v >> (8 * b)) & 0xff);
}
void poner_u16(std::string& s, std::size_t i, std::uint16_t v) {
  s[i] = static_cast<char>(v & 0xff);
  s[i + 1] = static_cast<char>(v >> 8);
}

template <typename T>
std::string empaquetar24(std::span<const T> x) {
  std::string r(3 * x.size(), '\0');
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = std::clamp(static_cast<double>(x[i]), -1.0, MAX_24);
    const auto n = static_cast<std::int32_t>(v * 8388608.0);
    r[3 * i] = static_cast<char>(n & 0xff);
    r[3 * i + 1] = static_cast<char>((n >> 8) & 0xff);
    r[3 * i + 2] = static_cast<char>((n >> 16) & 0xff);
  }
  return r;
}

// An entry of ffprobe's stream as a whole number: a number, or a text of digits.
int entero(const herramientas::Json& v, const char* campo) {
  if (v.is_number_integer()) return v.get<int>();
  if (v.is_string()) return std::stoi(v.get<std::string>());
  throw std::runtime_error(std::string("sin ") + campo);
}

}  // namespace

std::optional<FormatoAudio> _formato_audio(const fs::path& path) {
  try {
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    op.capturar_error = true;
    op.limite_s = LIMITE_SONDEO_S;
    const auto r = plataforma::ejecutar({herramientas::ruta("ffprobe"), "-v", "error", "-select_streams", "a:0",
                                         "-show_entries", "stream=sample_rate,channels,codec_name", "-of", "json",
                                         "file:" + fs::absolute(path).string()},
                                        op);
    if (r.vencido) throw std::runtime_error("ffprobe no terminó en 60 s");
    const auto j = herramientas::cargar(r.salida);
    const auto& streams = herramientas::miembro(j, "streams");
    if (!streams.is_array() || streams.empty()) throw std::runtime_error("sin pista de audio");
    const auto& s = streams[0];
    FormatoAudio f;
    f.sr = entero(herramientas::miembro(s, "sample_rate"), "sample_rate");
    f.canales = entero(herramientas::miembro(s, "channels"), "channels");
    const auto& c = herramientas::miembro(s, "codec_name");
    f.codec = c.is_string() ? c.get<std::string>() : "";
    if (f.sr <= 0 || f.canales <= 0) throw std::runtime_error("formato imposible");
    return f;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception& e) {
    log_debug("formato " + path.string() + ": " + e.what());
    return std::nullopt;
  }
}

std::string _pcm24(std::span<const float> x) { return empaquetar24(x); }
std::string _pcm24(std::span<const double> x) { return empaquetar24(x); }

std::string cabecera_wav(int sr, int bytes_por_muestra, std::uint32_t datos) {
  std::string h(44, '\0');
  h.replace(0, 4, "RIFF");
  poner_u32(h, 4, 36u + datos);
  h.replace(8, 4, "WAVE");
  h.replace(12, 4, "fmt ");
  poner_u32(h, 16, 16);
  poner_u16(h, 20, 1);
  poner_u16(h, 22, 1);
  poner_u32(h, 24, static_cast<std::uint32_t>(sr));
  poner_u32(h, 28, static_cast<std::uint32_t>(sr * bytes_por_muestra));
  poner_u16(h, 32, static_cast<std::uint16_t>(bytes_por_muestra));
  poner_u16(h, 34, static_cast<std::uint16_t>(8 * bytes_por_muestra));
  h.replace(36, 4, "data");
  poner_u32(h, 40, datos);
  return h;
}

fs::path temporal_de(const fs::path& destino) {
  return destino.parent_path() / ("." + destino.filename().string() + ".tmp");
}

fs::path escribir_wav(const fs::path& destino, std::span<const double> a, int fs) {
  if (destino.has_parent_path()) fs::create_directories(destino.parent_path());
  std::string datos(2 * a.size(), '\0');
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto v = static_cast<std::int16_t>(std::clamp(a[i], -1.0, 1.0) * 32767.0);
    datos[2 * i] = static_cast<char>(v & 0xff);
    datos[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  if (datos.size() > 0xffffffffull - 36) throw std::length_error("WAV demasiado grande");
  const fs::path tmp = temporal_de(destino);
  int fd = -1;
  try {
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), tmp.string());
    auto escribir = [&](std::string_view s) {
      constexpr std::size_t TROZO = 1 << 20;
      for (std::size_t i = 0; i < s.size(); i += TROZO) {
        plataforma::comprobar_interrupcion();
        if (!plataforma::escribir_entero(fd, s.substr(i, TROZO)))
          throw std::system_error(errno, std::generic_category(), tmp.string());
      }
    };
    escribir(cabecera_wav(fs, 2, static_cast<std::uint32_t>(datos.size())));
    escribir(datos);
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), tmp.string());
    const int c = ::close(fd);
    fd = -1;
    if (c != 0) throw std::system_error(errno, std::generic_category(), tmp.string());
    plataforma::comprobar_interrupcion();
    plataforma::reemplazar(tmp, destino);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  return destino;
}

}  // namespace velandra
