// 1,000 pack slices asked on one persistent connection of the media server, against the same
// 1,000 reads (pread) done in process, in the same run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/vueltas.h"
#include "prueba/carpeta.h"
#include "videos/videos.h"

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

const std::string FICHA = "00112233445566778899aabbccddeeff";

}  // namespace

// Times the same N slices twice, first over one loopback socket to a server thread in this
// process, then with direct preads, and prints both times and their ratio. It returns 1 if
// listening or connecting fails; bad slices only mark the printed line.
int main() {
  prueba::Carpeta dir{"bench-videos"};
  const std::size_t LARGO = 3200, N = 1000;
  {
    std::ofstream f(dir / "ondas.u8", std::ios::binary);
    for (std::size_t i = 0; i < LARGO * N; ++i) f.put(static_cast<char>(i * 7));
  }
  // Static because the detached thread below uses it by name without capturing it, so it must not
  // live on main's stack.
  static quelmora::videos::Raices raices;
  raices.anadir_proyecto(dir.ruta());
  auto e = quelmora::videos::escucha_local();
  if (!e) return 1;
  const int s = e->fd;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(e->puerto);
  quelmora::videos::OpcionesServidor op;
  op.origen = "quelmora://app";
  std::thread([s, op] { quelmora::videos::accept_media_connections(s, FICHA, raices, op); }).detach();

  int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
  // The whole path is encoded as one component, so its slashes travel as %2F and the target keeps
  // a single "/" after the token.
  const std::string base = "GET /" + FICHA + "/" + quelmora::videos::codificar_componente((dir / "ondas.u8").string()) + "?r=";
  std::string buf(1 << 16, '\0');
  std::size_t malas = 0;
  const double red = quelmora_bench::mejor(5, [&] {
    for (std::size_t i = 0; i < N; ++i) {
      // The range is offset-length, not first-last: slice 2 asks for r=6400-3200.
      const std::string q = base + std::to_string(i * LARGO) + "-" + std::to_string(LARGO) + " HTTP/1.1\r\n\r\n";
      ::send(c, q.data(), q.size(), MSG_NOSIGNAL);
      std::string r;
      std::size_t fin = std::string::npos;
      // Until the blank line is found, the first test short-circuits, so npos never enters the
      // sum. After that, the headers, their 4 closing bytes and LARGO body bytes must all be in
      // before the next request goes out.
      while (fin == std::string::npos || r.size() < fin + 4 + LARGO) {
        ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        r.append(buf.data(), static_cast<std::size_t>(n));
        if (fin == std::string::npos) fin = r.find("\r\n\r\n");
      }
      if (r.size() != fin + 4 + LARGO) ++malas;
    }
  });
  int fd = ::open((dir / "ondas.u8").c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> b(LARGO);
  const double local = quelmora_bench::mejor(5, [&] {
    for (std::size_t i = 0; i < N; ++i) {
      int f = ::open((dir / "ondas.u8").c_str(), O_RDONLY | O_CLOEXEC);  // the server opens per request too
      if (::pread(f, b.data(), LARGO, static_cast<off_t>(i * LARGO)) != static_cast<ssize_t>(LARGO)) ++malas;
      ::close(f);
    }
  });
  ::close(fd);
  std::printf("serve_media: %zu rebanadas de %zu bytes en una conexión%s\n", N, LARGO, malas ? " (respuestas malas)" : "");
  // Both times are in seconds, hence the 1e3; a ratio above 1 means the server took longer than
  // pread.
  std::printf("  servidor  %.1f ms\n  pread     %.1f ms\n  razón     %.2f\n", red * 1e3, local * 1e3, red / local);
  return 0;
}
