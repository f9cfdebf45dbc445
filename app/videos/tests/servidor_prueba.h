// A media server on a loopback port for the tests, and a raw client that reads answers byte for
// byte (header block, then exactly Content-Length bytes of body).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "prueba/carpeta.h"
#include "videos/videos.h"

namespace prueba_videos {

namespace fs = std::filesystem;

inline const std::string FICHA = "0123456789abcdef0123456789abcdef";
inline const std::string ORIGEN = "quelmora://app";

inline std::string codificar(const std::string& s) { return quelmora::videos::codificar_componente(s); }

struct Servidor {
  quelmora::videos::Raices raices;
  std::uint16_t puerto = 0;
  explicit Servidor(std::chrono::milliseconds espera = std::chrono::milliseconds(60000), std::size_t conexiones = 64)
      : Servidor(opciones(espera, conexiones)) {}
  static quelmora::videos::OpcionesServidor opciones(std::chrono::milliseconds espera, std::size_t conexiones) {
    quelmora::videos::OpcionesServidor op;
    op.espera = espera;
    op.conexiones_max = conexiones;
    return op;
  }
  explicit Servidor(quelmora::videos::OpcionesServidor op) {
    auto e = quelmora::videos::escucha_local();
    if (!e) throw std::runtime_error("sin escucha");
    const int s = e->fd;
    puerto = e->puerto;
    op.origen = ORIGEN;
    // The accept loop never returns: it lives, as in the application, until the program ends.
    std::thread([s, this, op] { quelmora::videos::accept_media_connections(s, FICHA, raices, op); }).detach();
  }
  std::string url(const fs::path& p) const { return "/" + FICHA + "/" + codificar(p.string()); }
};

class Cliente {
 public:
  explicit Cliente(std::uint16_t puerto) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    dir.sin_port = htons(puerto);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) throw std::runtime_error("sin conexión");
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Cliente() { ::close(fd_); }
  void enviar(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }
  // One answer: the header block (with its final empty line) and its body; nullopt when the
  // connection ended first.
  struct Respuesta {
    std::string cabecera, cuerpo;
  };
  std::optional<Respuesta> leer(bool con_cuerpo = true) {
    Respuesta r;
    std::size_t fin;
    while ((fin = pendiente_.find("\r\n\r\n")) == std::string::npos)
      if (!recibir()) return std::nullopt;
    r.cabecera = pendiente_.substr(0, fin + 4);
    pendiente_.erase(0, fin + 4);
    std::size_t largo = 0;
    auto p = r.cabecera.find("Content-Length: ");
    if (p != std::string::npos) largo = std::stoull(r.cabecera.substr(p + 16));
    if (!con_cuerpo) largo = 0;
    while (pendiente_.size() < largo)
      if (!recibir()) return std::nullopt;
    r.cuerpo = pendiente_.substr(0, largo);
    pendiente_.erase(0, largo);
    return r;
  }
  // Whether the server closed the connection (reads to the end; anything read is kept).
  bool cerrada() {
    while (recibir()) {
    }
    return cerrado_;
  }
  std::string pendiente() const { return pendiente_; }
  std::optional<Respuesta> pedir(const std::string& objetivo, const std::string& cabeceras = "") {
    enviar("GET " + objetivo + " HTTP/1.1\r\nHost: x\r\n" + cabeceras + "\r\n");
    return leer();
  }

 private:
  int fd_;
  std::string pendiente_;
  bool cerrado_ = false;
  bool recibir() {
    char b[65536];
    ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n == 0) cerrado_ = true;
    if (n <= 0) return false;
    pendiente_.append(b, static_cast<std::size_t>(n));
    return true;
  }
};

inline const std::string NO_ENCONTRADO = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// Bytes 0, 1, 2, ... 255, 0, ... of length `n`.
inline std::string patron(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

}  // namespace prueba_videos
