// RIFF files for the tests of WAV header readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace prueba {

// A RIFF file assembled chunk by chunk; bodies of odd size are padded.
class Wav {
 public:
  explicit Wav(const char* forma = "RIFF") : forma_(forma) {}
  // A given `tamano` is written in place of the body's real length, so a header can declare more
  // or less than it holds.
  Wav& trozo(const char* id, const std::string& cuerpo, std::optional<uint32_t> tamano = std::nullopt) {
    trozos_ += id;
    trozos_ += u32(tamano.value_or(static_cast<uint32_t>(cuerpo.size())));
    trozos_ += cuerpo;
    // The pad byte follows the real length and stays out of the declared size: a 3-byte body
    // declares 3 and takes 4.
    if (cuerpo.size() % 2) trozos_ += '\0';
    return *this;
  }
  Wav& fmt(uint16_t etiqueta, uint16_t canales, uint32_t sr, uint16_t bits, bool extensible_pcm = true) {
    // Bits round up to whole bytes per sample: 2 channels of 12 bits at 44100 give blocks of 4
    // bytes and 176400 bytes per second.
    std::string c = u16(etiqueta) + u16(canales) + u32(sr) + u32(sr * canales * ((bits + 7) / 8)) +
                    u16(static_cast<uint16_t>(canales * ((bits + 7) / 8))) + u16(bits);
    if (etiqueta == 0xFFFE) {
      c += u16(22) + u16(bits) + u32(3);
      // The explicit 16 keeps the zero bytes; without it the string would end at the first one.
      c += extensible_pcm ? std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16)
                          : std::string("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    }
    return trozo("fmt ", c);
  }
  Wav& datos(size_t bytes, std::optional<uint32_t> tamano = std::nullopt) {
    return trozo("data", std::string(bytes, '\0'), tamano);
  }
  void escribir(const std::filesystem::path& p) const {
    std::ofstream f(p, std::ios::binary);
    // The 4 counts "WAVE"; the leading tag and the size field itself are left out.
    f << forma_ << u32(static_cast<uint32_t>(4 + trozos_.size())) << "WAVE" << trozos_;
  }
  std::string cabecera() const { return std::string(forma_) + u32(0) + "WAVE" + trozos_; }

  static std::string u16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
  // Lowest byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
  static std::string u32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  }

 private:
  const char* forma_;
  std::string trozos_;
};

}  // namespace prueba
