// Files, pipes and standard input: atomic replace, text reads, the inter-process lock,
// pending pipe bytes and the lines the application sends on standard input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include <sys/types.h>

namespace plataforma {

// Renames `origen` over `destino` in one atomic step (same file system).
// Throws std::filesystem::filesystem_error.
void reemplazar(const std::filesystem::path& origen, const std::filesystem::path& destino);
// Renames `origen` to `destino` only while nothing stands at `destino`: false (nothing moved) when
// something does. Any other failure throws std::filesystem::filesystem_error.
bool mover_sin_reemplazar(const std::filesystem::path& origen, const std::filesystem::path& destino);

// What a file read from a project or media folder may hold at most, by kind: the bound of a
// reader that is not given its own.
inline constexpr std::uint64_t kTopeLectura = std::uint64_t{1} << 30;
// The project manifest: the project's name, cameras, choices and current job, a few kilobytes (a
// camera of ten thousand hand-picked files stays below a megabyte); its JSON costs many times its
// size in memory.
inline constexpr std::uint64_t kTopeManifiesto = std::uint64_t{16} << 20;
// A lock or mark file: a few words (a process id, a time, a fraction).
inline constexpr std::uint64_t kTopeCerrojo = 4096;
// A file of the user's decisions or choices (pins, marked speeches, links, settings, the music
// files of a project): hand-made lists, far below this.
inline constexpr std::uint64_t kTopeDecisiones = std::uint64_t{64} << 20;

// A file opened for reading only when it is a regular file (after links): a FIFO is never waited
// on, a device or a folder is never read. Closed with the object. Throws
// std::filesystem::filesystem_error: the open's errno, EISDIR for a folder, EINVAL for anything
// else that is not a regular file (no_regular() tells these apart), EFBIG when it holds more
// than `tope` bytes.
class ArchivoRegular {
 public:
  explicit ArchivoRegular(const std::filesystem::path& ruta, std::uint64_t tope = kTopeLectura);
  ArchivoRegular(ArchivoRegular&& otro) noexcept;
  ArchivoRegular& operator=(ArchivoRegular&&) = delete;
  ArchivoRegular(const ArchivoRegular&) = delete;
  ~ArchivoRegular();
  int fd() const noexcept { return fd_; }
  // The size when opened.
  std::uint64_t tam() const noexcept { return tam_; }
  // Bytes from `desde`, at most `n` and never past `tope`: EFBIG when the file grew past it.
  std::string leer(std::uint64_t desde = 0, std::uint64_t n = UINT64_MAX) const;

 private:
  int fd_ = -1;
  std::uint64_t tam_ = 0;
  std::uint64_t tope_ = 0;
  std::filesystem::path ruta_;
};

// The whole regular file, at most `tope` bytes (ArchivoRegular's errors).
std::string leer_bytes(const std::filesystem::path& ruta, std::uint64_t tope = kTopeLectura);

// The whole file as UTF-8 text, with "\r\n" and a lone "\r" read as "\n", from a regular file
// of at most `tope` bytes. Throws std::filesystem::filesystem_error (not found, permission, not
// a regular file, too large, ...; EILSEQ for bytes that are not UTF-8).
std::string leer_texto(const std::filesystem::path& ruta, std::uint64_t tope = kTopeLectura);

// `s` with each invalid UTF-8 sequence (its longest valid start) replaced by one U+FFFD.
std::string utf8_reparado(const std::string& s);

// Exclusive flock on the open file `fd`; it lasts as long as that opening stays open and also
// excludes other openings of the same file in this process. Without waiting, a lock held
// elsewhere throws std::system_error(EWOULDBLOCK). The wait watches for interruption.
void bloquear(int fd, bool esperar = true);

// A lock file opened (created when missing) and locked with bloquear(); closed on destruction.
class Cerrojo {
 public:
  static Cerrojo tomar(const std::filesystem::path& ruta, bool esperar = true);
  Cerrojo() = default;
  Cerrojo(Cerrojo&& otro) noexcept;
  Cerrojo& operator=(Cerrojo&& otro) noexcept;
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;
  ~Cerrojo();
  int fd() const noexcept { return fd_; }
  void soltar() noexcept;

 private:
  int fd_ = -1;
};

// Bytes waiting in a pipe, without reading them.
int bytes_pendientes(int fd);

// Writes all of `datos` to `fd`, retrying after EINTR. False on the first failed write, with
// errno telling why (EIO for a write that took nothing).
bool escribir_entero(int fd, std::string_view datos);

// One write(2), retried after EINTR, with SIGPIPE held back for this thread: a reader that went
// away gives -1 and EPIPE instead of the signal.
ssize_t escribir_sin_sigpipe(int fd, const char* datos, size_t n);

// Calls `cada_linea` with each line of standard input as it arrives, line feed included (the
// last one without it when the input closes mid-line), until end of input or until the
// callback returns false. Invalid UTF-8 comes out as U+FFFD. A read error throws.
void lineas_stdin(const std::function<bool(const std::string&)>& cada_linea);
// The same over any descriptor.
void lineas_fd(int fd, const std::function<bool(const std::string&)>& cada_linea);

// Components of a path as text, split at "/" (the root "/" gives an empty first component).
std::vector<std::string> componentes_ruta(const std::string& ruta);
// Order of listings: component lists compared component by component, bytes in order.
bool antes_por_componentes(const std::filesystem::path& a, const std::filesystem::path& b);

// One version of a file: its absolute path, device, inode, size and modification time (links
// followed). A file keeps its version while it is neither changed nor replaced.
struct VersionArchivo {
  std::string ruta;
  dev_t dispositivo = 0;
  ino_t nodo = 0;
  off_t bytes = 0;
  long long segundos = 0, nanosegundos = 0;
  auto operator<=>(const VersionArchivo&) const = default;
};
// The version of the regular file at `ruta`; none when there is no regular file there.
std::optional<VersionArchivo> version_archivo(const std::filesystem::path& ruta);
// "<size>:<mtime ns>" of the regular file at `ruta` as it is now, the form files of the engine
// record what they were made from in; none when there is no regular file there.
std::optional<std::string> version_en_texto(const std::filesystem::path& ruta);

}  // namespace plataforma
