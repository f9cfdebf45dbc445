// rename(2), whole-file reads and writes, flock(2), FIONREAD and line splitting of standard input.
#include "plataforma/archivos.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"

namespace fs = std::filesystem;

namespace plataforma {
namespace {

// Wraps Linux file calls so that failures surface as exceptions carrying errno, apart from the two
// writers, which report through their return value and errno. Whole-file reads go through
// ArchivoRegular, which checks the kind and size of a file before its bytes are taken; leer_texto
// then adds the UTF-8 check and line-ending conversion. Cerrojo owns a descriptor locked by
// bloquear, and closing it gives up the lock. Descriptor input is cut into lines and repaired by
// the same UTF-8 scanner that serves utf8_reparado.
[[noreturn]] void fallo_ruta(int err, const char* que, const fs::path& a, const fs::path& b = {}) {
  std::error_code ec(err, std::system_category());
  if (b.empty()) throw fs::filesystem_error(que, a, ec);
  throw fs::filesystem_error(que, a, b, ec);
}

// Length of the valid UTF-8 sequence at s[i], or 0 (then `malos` is how many bytes to replace
// by one U+FFFD: the longest start of a valid sequence, at least 1).
size_t secuencia_utf8(const std::string& s, size_t i, size_t& malos) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  malos = 1;
  if (c < 0x80) return 1;
  size_t largo;
  // Only the second byte has a range that depends on the lead: E0 and F0 raise the minimum to shut
  // out overlong forms, ED lowers the maximum to shut out surrogates, and F4 lowers it to stop at
  // U+10FFFF. C0, C1 and F5 upwards never start a sequence.
  unsigned char bajo = 0x80, alto = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    largo = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    largo = 3;
    if (c == 0xE0) bajo = 0xA0;
    if (c == 0xED) alto = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    largo = 4;
    if (c == 0xF0) bajo = 0x90;
    if (c == 0xF4) alto = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < largo; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char d = b(i + k);
    unsigned char min = k == 1 ? bajo : 0x80, max = k == 1 ? alto : 0xBF;
    if (d < min || d > max) return 0;
    // Grows only after a byte is accepted. F0 9F 98 at the end of the text leaves 3, so one
    // replacement covers all three bytes; E0 80 fails at its second byte and leaves 1, so 80 is
    // then judged on its own.
    malos = k + 1;
  }
  return largo;
}

}  // namespace

std::string utf8_reparado(const std::string& s) {
  std::string salida;
  salida.reserve(s.size());
  // Each turn advances by at least one byte, since `malos` starts at 1, so the loop ends on any
  // input.
  for (size_t i = 0; i < s.size();) {
    size_t malos;
    size_t n = secuencia_utf8(s, i, malos);
    if (n) {
      salida.append(s, i, n);
      i += n;
    } else {
      salida += "\xEF\xBF\xBD";
      i += malos;
    }
  }
  return salida;
}


void reemplazar(const fs::path& origen, const fs::path& destino) {
  if (::rename(origen.c_str(), destino.c_str()) != 0) fallo_ruta(errno, "reemplazar", origen, destino);
}

bool mover_sin_reemplazar(const fs::path& origen, const fs::path& destino) {
  if (::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) fallo_ruta(errno, "mover", origen, destino);
  // A file system without the exclusive rename: the place is looked at first.
  struct stat st {};
  // lstat does not follow links, so a dangling link at `destino` also counts as something standing
  // there.
  if (::lstat(destino.c_str(), &st) == 0) return false;
  if (errno != ENOENT) fallo_ruta(errno, "mover", origen, destino);
  reemplazar(origen, destino);
  return true;
}

namespace {

// EISDIR for a folder, EINVAL for any other kind that is not a regular file, 0 for a regular one.
int no_regular_por(mode_t modo) {
  if (S_ISREG(modo)) return 0;
  return S_ISDIR(modo) ? EISDIR : EINVAL;
}

}  // namespace

ArchivoRegular::ArchivoRegular(const fs::path& ruta, std::uint64_t tope) : tope_(tope), ruta_(ruta) {
  // The kind is seen before the open, so a device is never opened; the opening itself does not
  // wait (a FIFO put in place meanwhile) and its own kind is checked again.
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) fallo_ruta(errno, "leer", ruta);
  if (int e = no_regular_por(st.st_mode)) fallo_ruta(e, "leer: no es un archivo regular", ruta);
  fd_ = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) fallo_ruta(errno, "leer", ruta);
  int e = ::fstat(fd_, &st) != 0 ? errno : no_regular_por(st.st_mode);
  if (e == 0 && static_cast<std::uint64_t>(st.st_size) > tope) e = EFBIG;
  // O_NONBLOCK was wanted only for the opening; it is cleared so that users of fd() get an
  // ordinary blocking descriptor.
  if (e == 0) {
    const int f = ::fcntl(fd_, F_GETFL);
    if (f >= 0) ::fcntl(fd_, F_SETFL, f & ~O_NONBLOCK);
  }
  // The destructor does not run for a constructor that throws, so the descriptor is closed here by
  // hand.
  if (e != 0) {
    ::close(fd_);
    fd_ = -1;
    fallo_ruta(e, e == EFBIG ? "leer: archivo demasiado grande" : e == EINVAL || e == EISDIR ? "leer: no es un archivo regular" : "leer", ruta);
  }
  tam_ = static_cast<std::uint64_t>(st.st_size);
}

ArchivoRegular::ArchivoRegular(ArchivoRegular&& otro) noexcept
    : fd_(std::exchange(otro.fd_, -1)), tam_(otro.tam_), tope_(otro.tope_), ruta_(std::move(otro.ruta_)) {}

ArchivoRegular::~ArchivoRegular() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ArchivoRegular::leer(std::uint64_t desde, std::uint64_t n) const {
  // With `tope_` 100 and `desde` 90, `cabe` is 10; a `desde` at or past the bound gives 0 instead
  // of wrapping round.
  const std::uint64_t cabe = desde < tope_ ? tope_ - desde : 0;
  const std::uint64_t limite = std::min(n, cabe);
  std::string bytes;
  // Reserves by the size seen at opening, because `n` defaults to UINT64_MAX. It is only a hint:
  // the loop below follows what pread returns.
  if (tam_ > desde) bytes.reserve(static_cast<size_t>(std::min(limite, tam_ - desde)));
  char bufer[1 << 16];
  std::uint64_t pos = desde;
  auto leer_una = [&](std::uint64_t pedir) -> ssize_t {
    while (true) {
      // pread takes its own offset and leaves the descriptor's position alone, so calls do not
      // disturb one another.
      ssize_t r = ::pread(fd_, bufer, static_cast<size_t>(std::min<std::uint64_t>(pedir, sizeof bufer)),
                          static_cast<off_t>(pos));
      if (r >= 0) return r;
      if (errno != EINTR) fallo_ruta(errno, "leer", ruta_);
    }
  };
  while (bytes.size() < limite) {
    const ssize_t r = leer_una(limite - bytes.size());
    if (r == 0) return bytes;
    bytes.append(bufer, static_cast<size_t>(r));
    pos += static_cast<std::uint64_t>(r);
  }
  // A file that grew past its bound since it was opened is refused, not cut.
  if (n > cabe && leer_una(1) > 0) fallo_ruta(EFBIG, "leer: archivo demasiado grande", ruta_);
  return bytes;
}

std::string leer_bytes(const fs::path& ruta, std::uint64_t tope) { return ArchivoRegular(ruta, tope).leer(); }

std::string leer_texto(const fs::path& ruta, std::uint64_t tope) {
  std::string bytes = leer_bytes(ruta, tope);
  // Bad bytes are refused here, not replaced as utf8_reparado does.
  if (!utf8_valido(bytes)) fallo_ruta(EILSEQ, "leer_texto", ruta);
  return lineas_universales(bytes);
}

void bloquear(int fd, bool esperar) {
  // The waiting form polls with growing pauses so a pause or cancel request ends the wait.
  double pausa = 0.005;
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || !esperar) throw std::system_error(err, std::system_category(), "bloquear");
    dormir(pausa);
    // The pauses run 5, 10, 20, 40 and then 50 ms for as long as the lock is held elsewhere.
    pausa = std::min(pausa * 2, 0.05);
  }
}

Cerrojo Cerrojo::tomar(const fs::path& ruta, bool esperar) {
  Cerrojo c;
  c.fd_ = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (c.fd_ < 0) fallo_ruta(errno, "cerrojo", ruta);
  // `c` already owns the descriptor, so it is closed if bloquear throws.
  bloquear(c.fd_, esperar);
  return c;
}

Cerrojo::Cerrojo(Cerrojo&& otro) noexcept : fd_(std::exchange(otro.fd_, -1)) {}

Cerrojo& Cerrojo::operator=(Cerrojo&& otro) noexcept {
  if (this != &otro) {
    soltar();
    fd_ = std::exchange(otro.fd_, -1);
  }
  return *this;
}

Cerrojo::~Cerrojo() { soltar(); }

void Cerrojo::soltar() noexcept {
  // No explicit unlock: the flock goes when the last descriptor of this opening closes. O_CLOEXEC
  // in tomar keeps an executed program from holding it on.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int bytes_pendientes(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) throw std::system_error(errno, std::system_category(), "bytes_pendientes");
  return n;
}

bool escribir_entero(int fd, std::string_view datos) {
  const char* p = datos.data();
  size_t n = datos.size();
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    // Without this a write that takes nothing would loop for ever. On false, part of `datos` may
    // already have been written.
    if (r == 0) {
      errno = EIO;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

ssize_t escribir_sin_sigpipe(int fd, const char* datos, size_t n) {
  sigset_t solo_pipe, previa, pendientes;
  sigemptyset(&solo_pipe);
  sigaddset(&solo_pipe, SIGPIPE);
  sigpending(&pendientes);
  // Noted before the write, so that a SIGPIPE already pending for another reason is left pending
  // and not swallowed below.
  const bool ya_pendiente = sigismember(&pendientes, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &solo_pipe, &previa);
  ssize_t r;
  do {
    r = ::write(fd, datos, n);
  } while (r < 0 && errno == EINTR);
  int err = errno;
  if (r < 0 && err == EPIPE && !ya_pendiente) {
    timespec cero{0, 0};
    // Takes the signal raised by this write while it is still blocked; restoring the mask first
    // would deliver it. The zero timeout keeps this from waiting.
    while (sigtimedwait(&solo_pipe, nullptr, &cero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previa, nullptr);
  // The calls above may change errno, so the write's own value is put back for the caller.
  errno = err;
  return r;
}

void lineas_fd(int fd, const std::function<bool(const std::string&)>& cada_linea) {
  std::string resto;
  char bufer[4096];
  while (true) {
    ssize_t r = ::read(fd, bufer, sizeof bufer);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "lineas_stdin");
    }
    if (r == 0) break;
    resto.append(bufer, static_cast<size_t>(r));
    // Split on bytes first, so a character cut between two reads is decoded whole.
    size_t desde = 0;
    for (size_t fin; (fin = resto.find('\n', desde)) != std::string::npos; desde = fin + 1) {
      // Stopping here drops whatever was already read past this line; a later call on the same
      // descriptor will not see it.
      if (!cada_linea(utf8_reparado(resto.substr(desde, fin + 1 - desde)))) return;
    }
    // Keeps only the unfinished line: after "ab\ncd" the callback has had "ab\n" and "cd" waits
    // for the next read or the end of input.
    resto.erase(0, desde);
  }
  if (!resto.empty()) cada_linea(utf8_reparado(resto));
}

void lineas_stdin(const std::function<bool(const std::string&)>& cada_linea) { lineas_fd(0, cada_linea); }

// Empty components are kept: "/x" gives "" and "x", "a//b" gives "a", "" and "b", and an empty
// string gives one empty component.
std::vector<std::string> componentes_ruta(const std::string& s) {
  std::vector<std::string> r;
  size_t i = 0;
  while (true) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) {
      r.push_back(s.substr(i));
      break;
    }
    r.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

bool antes_por_componentes(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ca = componentes_ruta(a.string());
  const auto cb = componentes_ruta(b.string());
  // Differs from comparing whole strings: "-" sorts before "/", so "a-b" would precede "a/b", yet
  // here "a" is a prefix of "a-b" and "a/b" comes first.
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

std::optional<VersionArchivo> version_archivo(const std::filesystem::path& ruta) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(ruta, ec);
  struct stat st {};
  // Every failure, a denied permission included, gives an empty result and no exception.
  if (ec || ::stat(abs.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return VersionArchivo{abs.string(), st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::optional<std::string> version_en_texto(const std::filesystem::path& ruta) {
  const auto v = version_archivo(ruta);
  if (!v) return std::nullopt;
  // A 12-byte file modified at 3 s and 5 ns gives "12:3000000005". Path, device and inode are left
  // out, so a copy with the same size and time gives the same text.
  return std::to_string(static_cast<long long>(v->bytes)) + ":" + std::to_string(v->segundos * 1000000000LL + v->nanosegundos);
}

}  // namespace plataforma
