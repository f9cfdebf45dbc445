// quelmora-banco: a test-only stand-in for the window. On 127.0.0.1, under a random token, it
// serves the packaged interface with the same content policy, carries `invoke` (POST) and the
// shell's events (server-sent events) to the same command dispatcher, so every engine start is the
// real engine; the framework's operations are recorded doubles behind the same gate list.
//   quelmora-banco --recursos <Resources> [--puerto N]
// The first line on standard output is the page's address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base_motor.h"
#include "medios/consultas.h"
#include "nucleo/comandos.h"
#include "nucleo/contexto.h"
#include "nucleo/ficha.h"
#include "nucleo/pagina_json.h"
#include "nucleo/trabajos.h"
#include "videos/videos.h"

namespace {

using nlohmann::json;
using namespace quelmora;

bool enviar(int fd, std::string_view d) {
  while (!d.empty()) {
    ssize_t n = ::send(fd, d.data(), d.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    d.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

class Banco : public Anfitrion {
 public:
  bool emitir(const std::string& evento, const std::string& carga) override {
    const std::string linea = "data: " + json({{"nombre", evento}, {"carga", carga}}).dump() + "\n\n";
    std::lock_guard l(m_);
    for (auto it = oyentes_.begin(); it != oyentes_.end();) {
      if (enviar(*it, linea)) {
        ++it;
      } else {
        ::close(*it);
        it = oyentes_.erase(it);
      }
    }
    return true;
  }
  void salir(int codigo) override {
    std::lock_guard l(m_);
    for (int fd : oyentes_) ::shutdown(fd, SHUT_RDWR);
    std::fflush(stdout);
    ::_exit(codigo);
  }
  void oir(int fd) {
    std::lock_guard l(m_);
    oyentes_.push_back(fd);
  }
  void anotar(const std::string& orden, const json& args) {
    std::lock_guard l(m_);
    registro_.push_back({{"orden", orden}, {"args", args}});
  }
  json registro() {
    std::lock_guard l(m_);
    return registro_;
  }

 private:
  std::mutex m_;
  std::vector<int> oyentes_;
  json registro_ = json::array();
};

struct Peticion {
  std::string metodo, ruta, cuerpo;
};

bool leer_peticion(int fd, Peticion& p) {
  std::string d;
  char buf[8192];
  size_t fin_cabecera;
  while ((fin_cabecera = d.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    d.append(buf, static_cast<size_t>(n));
    if (d.size() > 1 << 20) return false;
  }
  const std::string cabecera = d.substr(0, fin_cabecera);
  const size_t a = cabecera.find(' '), b = cabecera.find(' ', a + 1);
  if (a == std::string::npos || b == std::string::npos) return false;
  p.metodo = cabecera.substr(0, a);
  p.ruta = cabecera.substr(a + 1, b - a - 1);
  size_t largo = 0;
  std::string minus = cabecera;
  for (auto& c : minus) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto k = minus.find("\r\ncontent-length:"); k != std::string::npos) largo = std::stoul(cabecera.substr(k + 17));
  if (largo > (64u << 20)) return false;
  p.cuerpo = d.substr(fin_cabecera + 4);
  while (p.cuerpo.size() < largo) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    p.cuerpo.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void responder(int fd, int codigo, const std::string& tipo, const std::string& cuerpo, const std::string& extra = "") {
  const char* razon = codigo == 200   ? "OK"
                      : codigo == 204 ? "No Content"
                      : codigo == 404 ? "Not Found"
                      : codigo == 403 ? "Forbidden"
                                      : "Bad Request";
  std::string r = "HTTP/1.1 " + std::to_string(codigo) + " " + razon + "\r\nContent-Type: " + tipo +
                  "\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\nCache-Control: no-store\r\n" + extra +
                  "Connection: close\r\n\r\n";
  enviar(fd, r);
  enviar(fd, cuerpo);
}

struct Estado {
  Aplicacion app;
  Banco banco;
  Contexto contexto;
  std::string ficha;
};

void atender(Estado& e, int fd) {
  Peticion p;
  if (!leer_peticion(fd, p)) {
    ::close(fd);
    return;
  }
  const std::string prefijo = "/" + e.ficha;
  // The browser's own ask for the site's icon: the page has none, and that is no failure.
  if (p.metodo == "GET" && p.ruta == "/favicon.ico") {
    responder(fd, 204, "image/x-icon", "");
    ::close(fd);
    return;
  }
  if (!p.ruta.starts_with(prefijo + "/")) {
    responder(fd, 404, "text/plain", "");
    ::close(fd);
    return;
  }
  std::string ruta = p.ruta.substr(prefijo.size());
  if (auto q = ruta.find('?'); q != std::string::npos) ruta.resize(q);
  if (p.metodo == "GET" && ruta == "/eventos") {
    enviar(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n: abierto\n\n");
    e.banco.oir(fd);  // kept open; closed when a write fails
    return;
  }
  if (p.metodo == "GET" && ruta == "/registro") {
    responder(fd, 200, "application/json", e.banco.registro().dump());
  } else if (p.metodo == "POST" && ruta == "/salir") {
    // The quit of the application menu: the exit handling of the jobs decides.
    if (stop_jobs_on_exit(e.app)) e.banco.salir(0);
    responder(fd, 200, "application/json", "null");
  } else if (p.metodo == "POST" && ruta == "/ventana") {
    // The window's drag and drop, told as the window tells it: a drag over a point (`encima`),
    // its leaving (`salir`) or a drop with paths (`soltar`).
    json m = json_de_pagina(p.cuerpo);
    const std::string tipo = m.is_object() && m.contains("tipo") && m["tipo"].is_string() ? m["tipo"].get<std::string>() : "";
    if (tipo != "encima" && tipo != "salir" && tipo != "soltar") {
      responder(fd, 400, "text/plain", "");
    } else {
      e.banco.emitir("ventana:soltar", json_para_pagina(m));
      responder(fd, 200, "application/json", "null");
    }
  } else if (p.metodo == "POST" && ruta == "/invoke") {
    json m = json_de_pagina(p.cuerpo);
    if (m.is_discarded() || !m.is_object() || !m.contains("comando") || !m["comando"].is_string()) {
      responder(fd, 400, "text/plain", "");
      ::close(fd);
      return;
    }
    const std::string comando = m["comando"];
    const json args = m.value("args", json::object());
    auto contestar = [fd](Respuesta r) {
      responder(fd, 200, "application/json", texto_respuesta(r));
      ::close(fd);
    };
    if (comando.starts_with("plugin:")) {
      if (auto no = rechazo_de_puerta(e.contexto, comando, args)) {
        contestar(*no);
      } else {
        e.banco.anotar(comando, args);
        contestar({true, "null"});
      }
      return;
    }
    if (!invoke_handler(e.app, comando, args, contestar, medios::comandos)) contestar({false, comando_desconocido(comando)});
    return;
  } else if (p.metodo == "GET") {
    if (auto s = servir(e.contexto, ruta)) {
      responder(fd, 200, s->tipo, s->cuerpo, "Content-Security-Policy: " + e.contexto.politica + "\r\n");
    } else {
      responder(fd, 404, "text/plain", "");
    }
  } else {
    responder(fd, 400, "text/plain", "");
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string recursos;
  int puerto = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--recursos") recursos = argv[i + 1];
    else if (a == "--puerto") puerto = std::stoi(argv[i + 1]);
  }
  if (recursos.empty()) {
    std::cerr << "uso: quelmora-banco --recursos <carpeta> [--puerto N]\n";
    return 2;
  }
  static Estado e;
  e.app.anfitrion = &e.banco;
  e.app.recursos = recursos;
  e.app.datos = carpeta_app();
  // The runtime base as the window finds it, so durations are measured with its ffprobe.
  e.app.base_dir = [] { return base::base_dir(e.app.recursos, e.app.datos); };
  e.contexto = generate_context();

  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int uno = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = htons(static_cast<uint16_t>(puerto));
  socklen_t largo = sizeof dir;
  if (::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo) != 0) {
    std::cerr << "quelmora-banco: " << texto_error_so(errno) << "\n";
    return 1;
  }
  const uint16_t p = ntohs(dir.sin_port);
  e.ficha = media_token(clave_al_azar(), p, static_cast<uint32_t>(::getpid()));
  // The media server, as the window runs it, on a port of its own; the page's origin here is
  // this bridge's address, so that is the origin the server lets read its answers.
  videos::servir_medios(e.app, "http://127.0.0.1:" + std::to_string(p));
  std::cout << "http://127.0.0.1:" << p << "/" << e.ficha << "/index.html" << std::endl;
  while (true) {
    int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::thread([c] { atender(e, c); }).detach();
  }
}
