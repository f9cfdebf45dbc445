// The forms a hostile user (or another program) gives a file the engine reads: a FIFO nobody
// writes to, a link to /dev/zero, a file larger than its reader's bound (sparse: no disk spent).
// `poner` puts one in place of a file; `huella` tells what the entry is and holds, so a test
// checks that a reader left the user's file as it was, byte for byte.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace prueba {

enum class Hostil { fifo, cero, enorme };

struct CasoHostil {
  const char* nombre;
  Hostil forma;
};

inline const std::vector<CasoHostil>& hostiles() {
  static const std::vector<CasoHostil> c = {
      {"FIFO", Hostil::fifo}, {"enlace a /dev/zero", Hostil::cero}, {"más grande que su tope", Hostil::enorme}};
  return c;
}

// Puts `forma` at `ruta` (replacing what was there); `enorme` is a sparse file of `bytes` bytes
// that starts as a JSON text would.
inline void poner(const std::filesystem::path& ruta, Hostil forma, std::uint64_t bytes = std::uint64_t{8} << 30) {
  std::error_code ec;
  std::filesystem::create_directories(ruta.parent_path(), ec);
  std::filesystem::remove(ruta, ec);
  switch (forma) {
    case Hostil::fifo:
      if (::mkfifo(ruta.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + ruta.string());
      break;
    case Hostil::cero:
      std::filesystem::create_symlink("/dev/zero", ruta);
      break;
    case Hostil::enorme: {
      { std::ofstream(ruta, std::ios::binary) << "{\"a\": ["; }
      if (::truncate(ruta.c_str(), static_cast<off_t>(bytes)) != 0) throw std::runtime_error("truncate " + ruta.string());
      break;
    }
  }
}

// What the entry at `ruta` is and holds: a FIFO, a link with its target, a regular file's size
// and its bytes (the first MiB of a large one), "falta" when there is none.
inline std::string huella(const std::filesystem::path& ruta) {
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) != 0) return "falta";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISLNK(st.st_mode)) return "enlace:" + std::filesystem::read_symlink(ruta).string();
  if (!S_ISREG(st.st_mode)) return "otro";
  std::ifstream in(ruta, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(std::min<off_t>(st.st_size, 1 << 20)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return std::to_string(st.st_size) + ":" + bytes;
}

}  // namespace prueba
