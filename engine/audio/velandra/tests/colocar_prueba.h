// Small synthetic signals for the placement tests: noise bursts laid into a recorder track over
// its own quieter room noise, WAV files of them, and a fake ffmpeg that only records its calls.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "prueba/entorno.h"
#include "velandra/senal.h"

namespace velandra::prueba {

inline Muestras ruido(std::size_t n, unsigned semilla, float amplitud = 0.3f) {
  std::mt19937 g(semilla);
  std::normal_distribution<float> d(0.0f, amplitud);
  Muestras x(n);
  for (float& v : x) v = d(g);
  return x;
}

inline long long muestras(double s, int fs = FS) { return std::llround(s * fs); }

// `segundos` of recorder room noise.
inline Muestras fondo(double segundos, unsigned semilla = 99, int fs = FS) {
  return ruido(static_cast<std::size_t>(muestras(segundos, fs)), semilla, 0.05f);
}

// Writes `x` over `pro` from sample `desde` (what falls outside is dropped).
inline void poner(Muestras& pro, Vista x, long long desde) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    const long long j = desde + static_cast<long long>(i);
    if (j >= 0 && j < static_cast<long long>(pro.size())) pro[static_cast<std::size_t>(j)] = x[i];
  }
}

inline void escribir_wav(const std::filesystem::path& ruta, Vista x, int tasa) {
  std::ofstream f(ruta, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto datos = static_cast<std::uint32_t>(x.size() * 2);
  f.write("RIFF", 4);
  u32(36 + datos);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(tasa));
  u32(static_cast<std::uint32_t>(tasa * 2));
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(datos);
  for (float v : x) {
    const float c = std::max(-1.0f, std::min(v, 32767.0f / 32768.0f));
    const auto m = static_cast<std::int16_t>(std::lround(c * 32768.0f));
    f.write(reinterpret_cast<const char*>(&m), 2);
  }
}

// An ffmpeg that appends a line to `registro` and gives nothing, first through RUVO_FFMPEG_DIR.
class FfmpegEspia {
 public:
  explicit FfmpegEspia(const std::filesystem::path& carpeta)
      : registro_(carpeta / "llamadas.txt"), entorno_("RUVO_FFMPEG_DIR", carpeta.string()) {
    const auto s = carpeta / "ffmpeg";
    std::ofstream(s) << "#!/bin/sh\necho llamada >> '" << registro_.string() << "'\nexit 1\n";
    ::chmod(s.c_str(), 0755);
  }
  int llamadas() const {
    std::ifstream f(registro_);
    int n = 0;
    for (std::string l; std::getline(f, l);) ++n;
    return n;
  }

 private:
  std::filesystem::path registro_;
  ::prueba::Entorno entorno_;
};

}  // namespace velandra::prueba
