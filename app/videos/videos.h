// The media server: a small HTTP/1.1 server on 127.0.0.1 that answers only paths under the
// start's media token and serves a file of a known media type whole, by one byte range, or as a
// pack slice (`?r=desde-largo`). A file is served only when its real path, read from the opened
// descriptor, lies inside a served root: an open project's folder and the camera folders and
// audio its `proyecto.json` names. Plain sockets: the answers' bytes are fixed here.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/aplicacion.h"

namespace quelmora::videos {

namespace fs = std::filesystem;

// The folders and files the server may serve. A project is added when the shell starts a job or a
// query for it; its manifest is reread whenever its modification time changes.
class Raices {
 public:
  // Records the `--proyecto` folder of an engine command line, if it names one.
  void anotar_orden(const std::vector<std::string>& args);
  void anadir_proyecto(const fs::path& dir);
  // Whether the real path `real` (absolute, links resolved) lies inside a root.
  bool admite(const std::string& real);

 private:
  struct Proyecto {
    std::string real;                 // the folder's real path
    std::optional<struct timespec> hora;  // the manifest's mtime when last read
    std::vector<std::string> otras;   // real paths of the cameras and audio it names
  };
  std::mutex m_;
  std::map<std::string, Proyecto> proyectos_;
  void releer(const std::string& dir, Proyecto& p);
};

struct OpcionesServidor {
  std::chrono::milliseconds espera{60000};  // the wait for the next request of a connection
  // A request's whole head (request line and headers) must arrive within this time of its first
  // byte; a connection that has not yet shown the token has it from its start or its last answer.
  std::chrono::milliseconds cabecera{10000};
  std::string origen;                       // the UI page's origin (Access-Control-Allow-Origin)
  // Connections that showed the token, each on a thread of its own: a connection takes its place
  // with its first request under the token, so one that never sends one holds none. With every
  // place taken, a new connection is answered 503 and closed at once, and so is a request that
  // finds no place.
  std::size_t conexiones_max = 64;
  // Connections that have not yet shown the token; one past them is answered 503 and closed.
  std::size_t sin_ficha_max = 256;
};

// The places of one server's connections: those that showed the token and those that have not.
struct Plazas {
  std::atomic<std::size_t> con_ficha{0}, sin_ficha{0};
};

// Accepts connections without end, one detached thread per connection, within the places of
// `opciones`.
[[noreturn]] void accept_media_connections(int escucha, std::string ficha, Raices& raices,
                                           OpcionesServidor opciones);
// Answers the requests of one connection in order until it ends; closes `fd`. The connection came
// in holding a place of `plazas.sin_ficha` and moves to `con_ficha` with its first request under
// the token (answered 503 when none is free); it gives back the place it holds.
void serve_media(int fd, std::string ficha, Raices& raices, const OpcionesServidor& opciones, Plazas& plazas);

// The answer to a connection past the limit.
inline constexpr std::string_view OCUPADO = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";

// A listening socket on 127.0.0.1 at a port the system chooses (closed on exec) and that port;
// nothing when it cannot be made.
struct Escucha {
  int fd = -1;
  std::uint16_t puerto = 0;
};
std::optional<Escucha> escucha_local();

// The application's media server: a loopback listener, this start's token, the base address in
// `app.videos_base`, the roots fed by `app.al_ordenar`, the accept loop on a thread of its own.
// The listener, or -1 when none could be made (then `videos_base` stays empty).
int servir_medios(Aplicacion& app, const std::string& origen);

// `s` percent-encoded as one URL component, as the page builds a file's address.
std::string codificar_componente(std::string_view s);

// Parts of the request handling, for the tests.
std::string decodificar_porcentajes(std::string_view s);
std::optional<std::string> tipo_mime(std::string_view ruta, bool rebanada);
std::string etiqueta(std::uint64_t tamano, const struct timespec& hora);

}  // namespace quelmora::videos
