// The forms a hostile user (or another program) gives a file the engine reads: a FIFO nobody
// writes to, a link to /dev/zero, a file larger than its reader's bound (sparse: no disk spent);
// and what else may stand in a file's place: a socket, a folder. `poner` puts one in place of a
// file; `huella` tells what the entry is and holds, so a test checks that a reader left the
// user's file as it was, byte for byte.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace prueba {

enum class Hostil { fifo, cero, enorme, enchufe, carpeta };

struct CasoHostil {
  const char* nombre;
  Hostil forma;
};

inline const std::vector<CasoHostil>& hostiles() {
  static const std::vector<CasoHostil> c = {
      {"FIFO", Hostil::fifo}, {"enlace a /dev/zero", Hostil::cero}, {"más grande que su tope", Hostil::enorme}};
  return c;
}

// A socket and a folder holding one file, in a file's place.
inline const std::vector<CasoHostil>& en_su_lugar() {
  static const std::vector<CasoHostil> c = {{"socket", Hostil::enchufe}, {"carpeta", Hostil::carpeta}};
  return c;
}

// Every form above.
inline std::vector<CasoHostil> todas_las_formas() {
  std::vector<CasoHostil> c = hostiles();
  c.insert(c.end(), en_su_lugar().begin(), en_su_lugar().end());
  return c;
}

// Runs `f` on a thread of its own: whether it ended within `espera`, and its result. Where it had
// not, a read still waiting on a FIFO at `ruta` gets a writer and goes on to its end, so that the
// thread ends and the result is there either way.
template <class F>
std::pair<bool, std::invoke_result_t<F&>> a_tiempo(const std::filesystem::path& ruta, std::chrono::milliseconds espera,
                                                   F f) {
  auto hecho = std::async(std::launch::async, std::move(f));
  const bool listo = hecho.wait_for(espera) == std::future_status::ready;
  struct stat st {};
  if (!listo && ::lstat(ruta.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return {listo, hecho.get()};
}

// Puts `forma` at `ruta` (replacing what was there); `enorme` is a sparse file of `bytes` bytes
// that starts as a JSON text would.
inline void poner(const std::filesystem::path& ruta, Hostil forma, std::uint64_t bytes = std::uint64_t{8} << 30) {
  std::error_code ec;
  std::filesystem::create_directories(ruta.parent_path(), ec);
  std::filesystem::remove_all(ruta, ec);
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
    case Hostil::enchufe: {
      sockaddr_un dir{};
      dir.sun_family = AF_UNIX;
      if (ruta.native().size() >= sizeof dir.sun_path) throw std::runtime_error("ruta larga para un socket " + ruta.string());
      std::memcpy(dir.sun_path, ruta.c_str(), ruta.native().size() + 1);
      const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool hecho = s >= 0 && ::bind(s, reinterpret_cast<const sockaddr*>(&dir), sizeof dir) == 0;
      if (s >= 0) ::close(s);
      if (!hecho) throw std::runtime_error("socket " + ruta.string());
      break;
    }
    case Hostil::carpeta:
      std::filesystem::create_directories(ruta);
      std::ofstream(ruta / "dentro.txt") << "de la carpeta";
      break;
  }
}

// What the entry at `ruta` is and holds: a FIFO, a socket, a folder with what each of its entries
// holds, a link with its target, a regular file's size and its bytes (the first MiB of a large
// one), "falta" when there is none.
inline std::string huella(const std::filesystem::path& ruta) {
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) != 0) return "falta";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::filesystem::path> dentro;
    for (const auto& e : std::filesystem::directory_iterator(ruta)) dentro.push_back(e.path());
    std::sort(dentro.begin(), dentro.end());
    std::string r = "carpeta";
    for (const auto& e : dentro) r += "\n" + e.filename().string() + "=" + huella(e);
    return r;
  }
  if (S_ISLNK(st.st_mode)) return "enlace:" + std::filesystem::read_symlink(ruta).string();
  if (!S_ISREG(st.st_mode)) return "otro";
  std::ifstream in(ruta, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(std::min<off_t>(st.st_size, 1 << 20)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return std::to_string(st.st_size) + ":" + bytes;
}

}  // namespace prueba
