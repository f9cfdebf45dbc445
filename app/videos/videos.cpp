/*
 * Serves media files to the app over HTTP on the loopback address. servir_medios opens a listening
 * socket, builds a token for the addresses and starts the accept loop; each connection admitted
 * gets a thread that reads and answers its requests in turn. A request passes the token, the
 * extension, the opening of the file and the check of its real path, in that order, before any of
 * its bytes leave. The connections share the list of admitted folders, guarded by a mutex, and two
 * counters of places, for those that have shown the token and those that have not.
 */
#include "videos/videos.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/time.h>
#include <thread>

#include "nucleo/ficha.h"
#include "nucleo/lineas.h"
#include "plataforma/interrupcion.h"
#include "plataforma/sistema.h"
#include "plataforma/texto.h"
#include "proyecto/manifiesto.h"

namespace quelmora::videos {

namespace {

constexpr std::size_t BUFER = 8192;
constexpr std::size_t LINEA_MAX = 8192;  // a longer request or header line closes the connection
constexpr int CABECERAS_MAX = 100;

std::optional<std::string> real_de(const fs::path& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string s(r);
  std::free(r);
  return s;
}

// Both paths must already be resolved. The slash check keeps /a/bc out of the root /a/b; the root
// / ends in that slash itself and so needs its own case.
bool dentro(const std::string& real, const std::string& raiz) {
  if (real == raiz) return true;
  if (raiz == "/") return true;
  return real.size() > raiz.size() && real.compare(0, raiz.size(), raiz) == 0 && real[raiz.size()] == '/';
}

std::optional<struct timespec> hora_de(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

// A root a manifest may not give: the whole disk, the home folder or a folder above it.
bool raiz_demasiado_amplia(const std::string& real) {
  if (real == "/") return true;
  try {
    // Here the home folder is the inner path: with home /home/u, a root of /home/u or /home is
    // refused, while /home/u/clips passes.
    if (auto casa = real_de(plataforma::carpeta_personal())) return dentro(*casa, real);
  } catch (const std::system_error&) {
  }
  return false;
}

// Two missing times are equal and a missing one differs from any real one, so a manifest that
// appears or vanishes counts as a change.
bool misma_hora(const std::optional<struct timespec>& a, const std::optional<struct timespec>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec);
}

}  // namespace

void Raices::anotar_orden(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--proyecto" && i + 1 < args.size()) anadir_proyecto(args[i + 1]);
    else if (args[i].starts_with("--proyecto=")) anadir_proyecto(args[i].substr(11));
  }
}

void Raices::anadir_proyecto(const fs::path& dir) {
  if (dir.empty()) return;
  std::lock_guard l(m_);
  proyectos_.try_emplace(fs::absolute(dir).lexically_normal().string());
}

void Raices::releer(const std::string& dir, Proyecto& p) {
  p.otras.clear();
  // Taken before the manifest is read: if the file changes in between, the stored time is the
  // older one and a later admite reads it again.
  p.hora = hora_de(fs::path(dir) / proyecto::ARCHIVO);
  try {
    const auto m = proyecto::leer(dir);
    // Relative entries start at the project folder. Links are resolved before the width check, so
    // a link to the home folder is refused too. A path that does not exist now stays out until the
    // manifest is read again.
    auto anadir = [&](const std::string& r) {
      if (r.empty()) return;
      fs::path q(r);
      if (q.is_relative()) q = fs::path(dir) / q;
      if (auto real = real_de(q); real && !raiz_demasiado_amplia(*real)) p.otras.push_back(*real);
    };
    for (const auto& c : m["camaras"])
      if (c.is_object() && c.contains("carpeta") && c["carpeta"].is_string()) anadir(c["carpeta"].get<std::string>());
    if (m.contains("audio") && m["audio"].is_string()) anadir(m["audio"].get<std::string>());
    if (m.contains("audio_archivos") && m["audio_archivos"].is_array())
      for (const auto& a : m["audio_archivos"])
        if (a.is_string()) anadir(a.get<std::string>());
  } catch (const std::exception&) {
    // An unreadable manifest names nothing beyond the project folder itself.
    plataforma::relanzar_interrupcion();
  }
}

// Takes a path that is already resolved. The project folder is tried first; only when it does not
// match is the manifest's time checked, so edits to the manifest take effect without a restart.
bool Raices::admite(const std::string& real) {
  std::lock_guard l(m_);
  for (auto& [dir, p] : proyectos_) {
    if (p.real.empty())
      if (auto r = real_de(dir)) p.real = *r;
    if (!p.real.empty() && dentro(real, p.real)) return true;
    auto h = hora_de(fs::path(dir) / proyecto::ARCHIVO);
    // With no time then or now there is nothing to compare, so extra roots left from such a read
    // are gathered afresh.
    if (!misma_hora(h, p.hora) || (!p.hora && !h && p.otras.size())) releer(dir, p);
    for (const auto& o : p.otras)
      if (dentro(real, o)) return true;
  }
  return false;
}

// The bytes as they are: a path the engine wrote with bytes that are not UTF-8 names that file.
std::string decodificar_porcentajes(std::string_view s) { return plataforma::bytes_desde_por_ciento(s); }

// An unknown extension gives nothing, which responder turns into a 404, so the two tables also
// decide which files can be served at all. The text after the last dot counts, in lower case; with
// no dot, the whole path does.
std::optional<std::string> tipo_mime(std::string_view ruta, bool rebanada) {
  const auto punto = ruta.rfind('.');
  const std::string ext = plataforma::minusculas_ascii(std::string(punto == std::string_view::npos ? ruta : ruta.substr(punto + 1)));
  if (ext.empty()) return std::nullopt;
  static const std::map<std::string, std::string> enteros = {
      {"mov", "video/quicktime"}, {"mp4", "video/mp4"},   {"m4v", "video/mp4"},      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},     {"wav", "audio/wav"},   {"bwf", "audio/wav"},      {"aif", "audio/aiff"},
      {"aiff", "audio/aiff"},     {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},      {"aac", "audio/aac"},
      {"caf", "audio/x-caf"},     {"ogg", "audio/ogg"},   {"flac", "audio/flac"},    {"mjpeg", "video/x-motion-jpeg"},
      {"u8", "application/octet-stream"}};
  // Only these types can be sliced. A slice of an mjpeg goes out as a JPEG image, not under the
  // motion type that the whole file gets.
  static const std::map<std::string, std::string> rebanadas = {{"u8", "application/octet-stream"},
                                                               {"mjpeg", "image/jpeg"}};
  const auto& t = rebanada ? rebanadas : enteros;
  auto it = t.find(ext);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

// Size and modification time in nanoseconds, both in hexadecimal, inside the quotes that belong to
// the tag: 255 bytes at 2 s give "ff-77359400".
std::string etiqueta(std::uint64_t tamano, const struct timespec& hora) {
  // 128 bits, since seconds times 1000000000 can pass 64. Digits come out lowest first, hence the
  // reversal, and zero needs its own case because the loop would leave an empty string.
  auto hex128 = [](unsigned __int128 v) {
    if (v == 0) return std::string("0");
    std::string s;
    while (v) {
      s.push_back("0123456789abcdef"[static_cast<int>(v & 15)]);
      v >>= 4;
    }
    std::reverse(s.begin(), s.end());
    return s;
  };
  const unsigned __int128 ns = static_cast<unsigned __int128>(hora.tv_sec) * 1000000000u + static_cast<unsigned>(hora.tv_nsec);
  return "\"" + hex128(tamano) + "-" + hex128(ns) + "\"";
}

namespace {

bool es_blanco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view recortar_final(std::string_view s) {
  while (!s.empty() && es_blanco(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view recortar(std::string_view s) {
  s = recortar_final(s);
  while (!s.empty() && es_blanco(s.front())) s.remove_prefix(1);
  return s;
}

bool igual_sin_caso(std::string_view a, std::string_view b) {
  return a.size() == b.size() && plataforma::minusculas_ascii(std::string(a)) == plataforma::minusculas_ascii(std::string(b));
}

// Decimal unsigned 64-bit with an optional leading "+"; anything else fails.
std::optional<std::uint64_t> numero(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must use up the whole text: 5x fails, and so does 18446744073709551616, one above
  // the 64-bit maximum.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Goes through every byte and gathers the differences, so the time taken does not tell how much of
// the token matched. Only a difference in length ends it early.
bool iguales_en_tiempo_constante(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

using Reloj = std::chrono::steady_clock;

// Splits the socket's bytes into lines. What a read brings beyond the current line stays between
// pos_ and fin_ for the next call, so one Lector has to last as long as the connection, or
// pipelined requests would be lost. It does not close the descriptor.
class Lector {
 public:
  explicit Lector(int fd) : fd_(fd) {}
  // Whether a byte is there to read by `plazo`, waiting for it.
  bool esperar(Reloj::time_point plazo) { return pos_ < fin_ || listo(plazo); }
  // One line up to and including "\n"; nullopt at end of stream, on an error, an overlong line or
  // once `plazo` passed.
  std::optional<std::string> linea(Reloj::time_point plazo) {
    std::string r;
    while (true) {
      if (pos_ == fin_) {
        if (!listo(plazo)) return std::nullopt;
        ssize_t n = ::read(fd_, bufer_.data(), bufer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pos_ = 0;
        fin_ = static_cast<std::size_t>(n);
      }
      const char* inicio = bufer_.data() + pos_;
      const void* nl = std::memchr(inicio, '\n', fin_ - pos_);
      const std::size_t toma = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - inicio) + 1 : fin_ - pos_;
      if (r.size() + toma > LINEA_MAX) return std::nullopt;
      r.append(inicio, toma);
      pos_ += toma;
      if (nl) return r;
    }
  }

 private:
  int fd_;
  std::array<char, BUFER> bufer_{};
  // Whether the socket can be read (or has ended) before `plazo`.
  bool listo(Reloj::time_point plazo) const {
    while (true) {
      // Rounded up, so a remainder of 0.4 ms waits 1 ms instead of counting as expired. Worked out
      // anew after each interruption, so signals do not stretch the wait.
      const auto resta = std::chrono::ceil<std::chrono::milliseconds>(plazo - Reloj::now()).count();
      if (resta <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta, INT_MAX)));
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }
  std::size_t pos_ = 0, fin_ = 0;
};

// `mas`: a body follows at once, so the header waits for it in the same segment.
bool enviar(int fd, std::string_view d, bool mas = false) {
  while (!d.empty()) {
    // Without MSG_NOSIGNAL, a peer that has gone would raise SIGPIPE and, by default, end the
    // process.
    ssize_t n = ::send(fd, d.data(), d.size(), MSG_NOSIGNAL | (mas ? MSG_MORE : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    d.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One answer for a wrong token, an unknown type, a missing file and a folder that is not admitted,
// so the reply does not tell them apart.
const std::string NO_ENCONTRADO = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// Copies `largo` bytes from `archivo` at `desde`; false when a step fails or the file ends early.
bool copiar(int archivo, int sock, std::uint64_t desde, std::uint64_t largo) {
  if (::lseek(archivo, static_cast<off_t>(desde), SEEK_SET) < 0) return false;
  std::array<char, BUFER> b;
  while (largo > 0) {
    ssize_t n = ::read(archivo, b.data(), static_cast<std::size_t>(std::min<std::uint64_t>(largo, b.size())));
    if (n < 0 && errno == EINTR) continue;
    // The header has already promised the length, so a file that got shorter can only end the
    // connection; a further answer would be read as part of this body.
    if (n <= 0) return false;
    if (!enviar(sock, std::string_view(b.data(), static_cast<std::size_t>(n)))) return false;
    largo -= static_cast<std::uint64_t>(n);
  }
  return true;
}

struct Cierre {
  int fd;
  ~Cierre() {
    if (fd >= 0) ::close(fd);
  }
};

// The rest of the request target's path after "/" + the token + "/", compared before decoding;
// nothing when the path does not begin so.
std::optional<std::string_view> tras_la_ficha(std::string_view ruta_obj, const std::string& ficha) {
  const std::string prefijo = "/" + ficha + "/";
  if (ruta_obj.size() < prefijo.size() || !iguales_en_tiempo_constante(ruta_obj.substr(0, prefijo.size()), prefijo))
    return std::nullopt;
  return ruta_obj.substr(prefijo.size());
}

// Answers one request; false when the connection must end.
bool responder(int sock, const std::string& objetivo, const std::optional<std::string>& rango,
               const std::optional<std::string>& validador, bool cabeza, const std::string& ficha, Raices& raices,
               const OpcionesServidor& op) {
  const auto interrogacion = objetivo.find('?');
  const std::string ruta_obj = objetivo.substr(0, interrogacion);
  std::vector<std::string_view> items;
  if (interrogacion != std::string::npos) {
    std::string_view q(objetivo);
    q.remove_prefix(interrogacion + 1);
    while (true) {
      auto y = q.find('&');
      items.push_back(q.substr(0, y));
      if (y == std::string_view::npos) break;
      q.remove_prefix(y + 1);
    }
  }
  bool sin_cache = false;
  for (auto p : items)
    if (p.starts_with("n=")) sin_cache = true;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> rebanada;
  // The first r item decides and the loop stops there; if it does not parse, the request is
  // treated as one for the whole file.
  for (auto p : items) {
    if (!p.starts_with("r=")) continue;
    p.remove_prefix(2);
    auto g = p.find('-');
    if (g != std::string_view::npos) {
      auto a = numero(p.substr(0, g)), b = numero(p.substr(g + 1));
      if (a && b) rebanada = std::make_pair(*a, *b);
    }
    break;
  }

  const auto resto = tras_la_ficha(ruta_obj, ficha);
  if (!resto) return enviar(sock, NO_ENCONTRADO);
  const std::string ruta = decodificar_porcentajes(*resto);
  const auto tipo = tipo_mime(ruta, rebanada.has_value());
  // open stops at a zero byte, so the extension checked would not be that of the file opened.
  if (!tipo || ruta.find('\0') != std::string::npos) return enviar(sock, NO_ENCONTRADO);

  // Non-blocking open: a pipe with no writer must not hold the connection.
  Cierre archivo{::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (archivo.fd < 0) return enviar(sock, NO_ENCONTRADO);
  struct stat st{};
  if (::fstat(archivo.fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return enviar(sock, NO_ENCONTRADO);
  {
    char enlace[64];
    std::snprintf(enlace, sizeof enlace, "/proc/self/fd/%d", archivo.fd);
    std::error_code ec;
    // The path is taken from the open descriptor, so it names the very file that will be read,
    // with links resolved, whatever happens to the requested path meanwhile.
    const fs::path real = fs::read_symlink(enlace, ec);
    if (ec || !raices.admite(real.string())) return enviar(sock, NO_ENCONTRADO);
  }
  ::fcntl(archivo.fd, F_SETFL, ::fcntl(archivo.fd, F_GETFL) & ~O_NONBLOCK);
  const std::uint64_t tamano = static_cast<std::uint64_t>(st.st_size);

  const bool es_sonido_o_video = !rebanada && (tipo->starts_with("audio/") || *tipo == "video/mp4" || *tipo == "video/quicktime");
  std::string cache;
  // A time before 1970 does not convert into the tag's unsigned nanoseconds, so no tag is made for
  // it. A Range header makes no difference to a slice, which is answered before the range is
  // looked at.
  if (sin_cache || st.st_mtim.tv_sec < 0 || (!rebanada && (rango || es_sonido_o_video))) {
    cache = "Cache-Control: no-store\r\n";
  } else {
    const std::string tag = etiqueta(tamano, st.st_mtim);
    if (validador && *validador == tag)
      return enviar(sock, "HTTP/1.1 304 Not Modified\r\nETag: " + tag + "\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: " +
                              op.origen + "\r\nContent-Length: 0\r\n\r\n");
    cache = "ETag: " + tag + "\r\nCache-Control: no-cache\r\n";
  }
  auto insatisfecho = [&] {
    return enviar(sock, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(tamano) +
                            "\r\nContent-Length: 0\r\n\r\n");
  };

  if (rebanada) {
    const auto [desde, largo] = *rebanada;
    // The middle test keeps the sum from wrapping: for 18446744073709551615-2 it already refuses
    // the slice, where the sum would come out as 1 and pass.
    if (largo == 0 || desde > UINT64_MAX - largo || desde + largo > tamano) return insatisfecho();
    if (!enviar(sock, "HTTP/1.1 200 OK\r\nContent-Type: " + *tipo + "\r\nContent-Length: " + std::to_string(largo) +
                          "\r\nAccess-Control-Allow-Origin: " + op.origen + "\r\n" + cache + "\r\n"))
      return false;
    return cabeza || copiar(archivo.fd, sock, desde, largo);
  }

  std::uint64_t primero = 0;
  std::optional<std::uint64_t> ultimo;
  const bool bytes = rango && rango->starts_with("bytes=");
  if (bytes) {
    std::string_view v(*rango);
    v.remove_prefix(6);
    auto g = v.find('-');
    if (g != std::string_view::npos) {
      auto izq = v.substr(0, g), der = v.substr(g + 1);
      if (izq.empty()) {
        const std::uint64_t n = numero(der).value_or(0);
        // A suffix asks for the last n bytes. With a size of 100, 5 gives 95 and 500 gives 0; 0
        // gives 100, which the check below refuses.
        primero = n >= tamano ? 0 : tamano - n;
      } else {
        primero = numero(izq).value_or(0);
        ultimo = numero(der);
      }
    }
  }
  if (rango && tamano == 0) return insatisfecho();
  // The empty file is set apart because tamano - 1 would wrap. Otherwise the end is cut to the
  // last byte: 90-100000 in 100 bytes ends at 99.
  std::uint64_t fin = tamano == 0 ? 0 : std::min<std::uint64_t>(ultimo.value_or(UINT64_MAX), tamano - 1);
  if (rango && (fin < primero || primero >= tamano)) return insatisfecho();
  const std::uint64_t largo = tamano == 0 ? 0 : fin - primero + 1;
  std::string cab = std::string("HTTP/1.1 ") + (bytes ? "206 Partial Content" : "200 OK") + "\r\nContent-Type: " + *tipo +
                    "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(largo) + "\r\n";
  // An empty file has no extent to name.
  if (tamano > 0)
    cab += "Content-Range: bytes " + std::to_string(primero) + "-" + std::to_string(fin) + "/" + std::to_string(tamano) + "\r\n";
  cab += "Access-Control-Allow-Origin: " + op.origen + "\r\n" + cache + "\r\n";
  // The header is held back only when a body follows; otherwise nothing would come to push it out.
  if (!enviar(sock, cab, !cabeza && largo > 0)) return false;
  return cabeza || largo == 0 || copiar(archivo.fd, sock, primero, largo);
}

}  // namespace

namespace {

// One request's head: the method, the target and the three header lines the answer reads.
struct Pedido {
  std::string metodo, objetivo;
  std::optional<std::string> rango, validador;
  bool cerrar = false;
};

// Reads one request head, whole by `plazo`; nothing when the connection must end unanswered.
std::optional<Pedido> leer_pedido(Lector& lector, Reloj::time_point plazo) {
  auto l = lector.linea(plazo);
  if (!l || !plataforma::utf8_valido(*l)) return std::nullopt;
  Pedido p;
  {
    std::string_view s(*l);
    std::vector<std::string_view> palabras;
    while (palabras.size() < 2) {
      while (!s.empty() && es_blanco(s.front())) s.remove_prefix(1);
      if (s.empty()) break;
      std::size_t i = 0;
      while (i < s.size() && !es_blanco(s[i])) ++i;
      palabras.push_back(s.substr(0, i));
      s.remove_prefix(i);
    }
    if (!palabras.empty()) p.metodo = palabras[0];
    if (palabras.size() > 1) p.objetivo = palabras[1];
  }
  for (int n = 0;; ++n) {
    auto h = lector.linea(plazo);
    if (!h || !plataforma::utf8_valido(*h)) return std::nullopt;
    std::string_view v = recortar_final(*h);
    if (v.empty()) break;
    if (n >= CABECERAS_MAX) return std::nullopt;
    const auto dos = v.find(':');
    if (dos == std::string_view::npos) continue;
    const auto nombre = v.substr(0, dos);
    const std::string valor(recortar(v.substr(dos + 1)));
    if (igual_sin_caso(nombre, "range")) p.rango = valor;
    else if (igual_sin_caso(nombre, "if-none-match")) p.validador = valor;
    else if (igual_sin_caso(nombre, "connection") && igual_sin_caso(valor, "close")) p.cerrar = true;
  }
  return p;
}

// The place a connection holds, given back when it ends.
struct Plaza {
  // The accept loop has already counted this connection in sin_ficha, so con_ficha starts as false
  // and the destructor gives back whichever place is held at the end.
  Plazas& plazas;
  bool con_ficha = false;
  ~Plaza() { (con_ficha ? plazas.con_ficha : plazas.sin_ficha).fetch_sub(1); }
  // Moves to a place of the connections that showed the token; false when none is free.
  bool tomar(std::size_t maximo) {
    if (con_ficha) return true;
    // Adding first and undoing on failure keeps two threads from both taking the last place.
    if (plazas.con_ficha.fetch_add(1) >= maximo) {
      plazas.con_ficha.fetch_sub(1);
      return false;
    }
    plazas.sin_ficha.fetch_sub(1);
    con_ficha = true;
    return true;
  }
};

}  // namespace

void serve_media(int fd, std::string ficha, Raices& raices, const OpcionesServidor& op, Plazas& plazas) {
  Cierre sock{fd};
  Plaza plaza{plazas};
  // Answers go out whole at once: no wait for the peer's delayed acknowledgement.
  int uno = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  Cierre lectura{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
  if (lectura.fd < 0) return;
  Lector lector(lectura.fd);
  // Until the token shows, the wait for a whole request head counts from the start or the last
  // answer; after it, the next request may take `espera` to begin and `cabecera` to arrive.
  auto desde = Reloj::now();
  while (true) {
    // The limit covers the whole head, not each line: if espera were 60 s and cabecera 10 s, a
    // connection without the token would have 10 s in all, however its bytes trickle in.
    Reloj::time_point plazo = desde + std::min(op.espera, op.cabecera);
    if (plaza.con_ficha) {
      if (!lector.esperar(Reloj::now() + op.espera)) return;
      plazo = Reloj::now() + op.cabecera;
    }
    auto p = leer_pedido(lector, plazo);
    if (!p) return;
    // The place is changed before answering, so the limit already holds for the first request with
    // the token.
    if (tras_la_ficha(std::string_view(p->objetivo).substr(0, p->objetivo.find('?')), ficha) && !plaza.tomar(op.conexiones_max)) {
      enviar(fd, OCUPADO);
      return;
    }
    if (!responder(fd, p->objetivo, p->rango, p->validador, p->metodo == "HEAD", ficha, raices, op) || p->cerrar) return;
    desde = Reloj::now();
  }
}

std::optional<Escucha> escucha_local() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and the system picks a free one; getsockname then tells which.
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof dir;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo) != 0) {
    if (s >= 0) ::close(s);
    return std::nullopt;
  }
  return Escucha{s, ntohs(dir.sin_port)};
}

int servir_medios(Aplicacion& app, const std::string& origen) {
  auto e = escucha_local();
  if (!e) return -1;
  const std::string ficha = media_token(clave_al_azar(), e->puerto, static_cast<std::uint32_t>(::getpid()));
  app.videos_base = base_de_videos(e->puerto, ficha);
  // Static because the accept thread, the connections and al_ordenar go on using it after this
  // function returns.
  static Raices raices;
  app.al_ordenar = [](const std::vector<std::string>& args) { raices.anotar_orden(args); };
  OpcionesServidor op;
  op.origen = origen;
  app.lanzar_hilo([s = e->fd, ficha, op] { accept_media_connections(s, ficha, raices, op); });
  return e->fd;
}

std::string codificar_componente(std::string_view s) {
  std::string r;
  // Unsigned, since isalnum is undefined for negative values other than EOF. Bytes are escaped one
  // by one, so é in UTF-8 becomes %C3%A9, and a slash becomes %2F.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      r.push_back(static_cast<char>(c));
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      r += b;
    }
  }
  return r;
}

namespace {

// A connection past the limit: the busy answer if it fits the socket's buffer at once, what the
// peer already sent read away (so the close is no reset that would drop the answer), closed.
void rechazar(int c) {
  ::send(c, OCUPADO.data(), OCUPADO.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(c, SHUT_WR);
  std::array<char, BUFER> b;
  // At most 8 reads of 8192 bytes, none of them waiting, so a peer that keeps sending does not
  // hold up the accept loop.
  for (int i = 0; i < 8 && ::recv(c, b.data(), b.size(), MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(c);
}

}  // namespace

// Does not return. The detached threads hold raices by reference, so it must outlive them all; the
// token and the options are copied into each.
void accept_media_connections(int escucha, std::string ficha, Raices& raices, OpcionesServidor op) {
  // Places taken here, given back by each connection's thread as it ends.
  auto plazas = std::make_shared<Plazas>();
  while (true) {
    int c = ::accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // These errors mean the listening socket itself is unusable and would come back at once; the
      // pause keeps the loop from spinning.
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    // With every place of the token's connections taken there is none to move to.
    if (plazas->con_ficha.load() >= op.conexiones_max) {
      rechazar(c);
      continue;
    }
    if (plazas->sin_ficha.fetch_add(1) >= op.sin_ficha_max) {
      plazas->sin_ficha.fetch_sub(1);
      rechazar(c);
      continue;
    }
    // If the thread cannot start, there is no Plaza to give the place back and no Cierre to close
    // the socket, so the handler does both.
    try {
      std::thread([c, ficha, &raices, op, plazas] { serve_media(c, ficha, raices, op, *plazas); }).detach();
    } catch (const std::system_error&) {
      plazas->sin_ficha.fetch_sub(1);
      ::close(c);
    }
  }
}

}  // namespace quelmora::videos
