// Atomic writes and copies, pack references and the sweep of stale partial files.
#include "herramientas/archivos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <limits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <streambuf>
#include <system_error>

#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/procesos.h"

namespace herramientas {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fallar_os(const char* que, const fs::path& ruta, int err) {
  throw fs::filesystem_error(que, ruta, std::error_code(err, std::generic_category()));
}


// ------------------------------------------------------------------ per-target lock

// One mutex per target path inside this process, so two threads never share a temporary.
// Entries live while some thread holds or waits for them.
class CerrojosDestino {
 public:
  class Tomado {
   public:
    Tomado(CerrojosDestino& dueno, std::string clave) : dueno_(dueno), clave_(std::move(clave)) { dueno_.tomar(clave_); }
    ~Tomado() { dueno_.soltar(clave_); }
    Tomado(const Tomado&) = delete;
    Tomado& operator=(const Tomado&) = delete;

   private:
    CerrojosDestino& dueno_;
    std::string clave_;
  };

 private:
  struct Entrada {
    bool ocupado = false;
    int interesados = 0;
  };
  std::mutex mutex_;
  std::condition_variable libre_;
  std::map<std::string, Entrada> entradas_;

  void tomar(const std::string& clave) {
    std::unique_lock<std::mutex> l(mutex_);
    auto& e = entradas_[clave];
    ++e.interesados;
    libre_.wait(l, [&] { return !e.ocupado; });
    e.ocupado = true;
  }
  void soltar(const std::string& clave) {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = entradas_.find(clave);
    it->second.ocupado = false;
    if (--it->second.interesados == 0) entradas_.erase(it);
    libre_.notify_all();
  }
};

CerrojosDestino& cerrojos() {
  static CerrojosDestino c;
  return c;
}

std::string clave_destino(const fs::path& ruta) {
  std::error_code ec;
  fs::path abs = fs::absolute(ruta, ec);
  return (ec ? ruta : abs).lexically_normal().string();
}

// ------------------------------------------------------------------ temporary file

// The temporary of one write, open and under an exclusive flock. When another process held the
// lock and meanwhile renamed or removed that file, the path names another file (or none):
// the handle is reopened until the locked file is the one the path names.
class Temporal {
 public:
  explicit Temporal(fs::path ruta) : ruta_(std::move(ruta)) {
    while (true) {
      fd_ = ::open(ruta_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd_ < 0) fallar_os("open", ruta_, errno);
      esperar_cerrojo();
      struct stat de_fd {}, de_ruta {};
      if (::fstat(fd_, &de_fd) != 0) {
        int err = errno;
        cerrar();
        fallar_os("fstat", ruta_, err);
      }
      if (::stat(ruta_.c_str(), &de_ruta) == 0 && de_ruta.st_dev == de_fd.st_dev && de_ruta.st_ino == de_fd.st_ino)
        break;
      cerrar();
    }
    // Only now that the file is ours: what a killed earlier write left goes.
    if (::ftruncate(fd_, 0) != 0) {
      int err = errno;
      descartar();
      fallar_os("ftruncate", ruta_, err);
    }
  }
  Temporal(const Temporal&) = delete;
  Temporal& operator=(const Temporal&) = delete;
  ~Temporal() { cerrar(); }

  int fd() const noexcept { return fd_; }
  const fs::path& ruta() const noexcept { return ruta_; }

  void escribir(const char* datos, std::size_t n) {
    while (n > 0) {
      ssize_t k = ::write(fd_, datos, n);
      if (k < 0) {
        if (errno == EINTR) continue;
        fallar_os("write", ruta_, errno);
      }
      datos += k;
      n -= static_cast<std::size_t>(k);
    }
  }

  void sincronizar() {
    if (::fsync(fd_) != 0) fallar_os("fsync", ruta_, errno);
  }

  // Puts the file in place of `destino` while still holding the lock, then closes it.
  void poner_en(const fs::path& destino) {
    plataforma::reemplazar(ruta_, destino);
    int fd = fd_;
    fd_ = -1;
    ::close(fd);
  }

  // After a failure: the temporary goes (its absence is fine). An error removing it replaces
  // the first failure.
  void descartar() {
    if (::unlink(ruta_.c_str()) != 0 && errno != ENOENT) {
      int err = errno;
      cerrar();
      fallar_os("unlink", ruta_, err);
    }
    cerrar();
  }

 private:
  fs::path ruta_;
  int fd_ = -1;

  void cerrar() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // The wait watches for a pause request.
  void esperar_cerrojo() {
    try {
      plataforma::bloquear(fd_, true);
    } catch (...) {
      cerrar();
      throw;
    }
  }
};

// Output stream over the temporary's descriptor; the first write error is kept and thrown
// after the callback returns.
class SalidaFd : public std::streambuf {
 public:
  explicit SalidaFd(Temporal& t) : t_(t) { setp(buf_, buf_ + sizeof buf_); }
  void vaciar() {
    if (error_) std::rethrow_exception(error_);
    volcar_buffer();
    if (error_) std::rethrow_exception(error_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (!volcar_buffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return volcar_buffer() ? 0 : -1; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n >= static_cast<std::streamsize>(sizeof buf_)) {
      if (!volcar_buffer()) return 0;
      try {
        t_.escribir(s, static_cast<std::size_t>(n));
      } catch (...) {
        error_ = std::current_exception();
        return 0;
      }
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }

 private:
  Temporal& t_;
  char buf_[1 << 16];
  std::exception_ptr error_;

  bool volcar_buffer() {
    if (error_) return false;
    std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    try {
      if (n) t_.escribir(pbase(), n);
    } catch (...) {
      error_ = std::current_exception();
      return false;
    }
    setp(buf_, buf_ + sizeof buf_);
    return true;
  }
};

fs::path con_sufijo(const fs::path& ruta, const char* sufijo) {
  fs::path t = ruta;
  t += sufijo;
  return t;
}

// The common steps: lock the target, open the temporary, let `llenar` write it, optionally
// fsync, rename over the target. Any failure removes the temporary and goes on unchanged.
template <typename F>
void escribir_con(const fs::path& ruta, const fs::path& temporal, bool sincronizar, F&& llenar) {
  CerrojosDestino::Tomado propio(cerrojos(), clave_destino(ruta));
  Temporal t(temporal);
  try {
    llenar(t);
    if (sincronizar) t.sincronizar();
    t.poner_en(ruta);
  } catch (...) {
    t.descartar();
    throw;
  }
}

bool es_digito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void escribir_atomico(const fs::path& ruta, const std::function<void(std::ostream&)>& escribir) {
  escribir_con(ruta, con_sufijo(ruta, ".tmp"), true, [&](Temporal& t) {
    SalidaFd buf(t);
    std::ostream os(&buf);
    os.exceptions(std::ios::goodbit);
    escribir(os);
    buf.vaciar();
    if (os.bad()) fallar_os("write", t.ruta(), EIO);
  });
}

void escribir_json(const fs::path& ruta, const Json& datos, const FormaJson& forma) {
  // The text is made first: a value the writer cannot write leaves no temporary behind.
  std::string texto = volcar(datos, forma);
  escribir_texto(ruta, texto);
}

void escribir_texto(const fs::path& ruta, std::string_view texto) {
  escribir_con(ruta, con_sufijo(ruta, ".tmp"), true, [&](Temporal& t) { t.escribir(texto.data(), texto.size()); });
}

void copiar_atomico(const fs::path& origen, const fs::path& destino) {
  // Only a regular file is copied: a FIFO is never waited on, a device never read without end.
  const plataforma::ArchivoRegular fuente(origen, UINT64_MAX);
  const int in = fuente.fd();
  fs::path temporal = destino.parent_path() / ("." + destino.filename().string() + ".tmp");
  escribir_con(destino, temporal, false, [&](Temporal& t) {
    std::unique_ptr<char[]> buf(new char[1 << 20]);
    while (true) {
      plataforma::comprobar_interrupcion();
      ssize_t n = ::read(in, buf.get(), 1 << 20);
      if (n < 0) {
        if (errno == EINTR) continue;
        fallar_os("read", origen, errno);
      }
      if (n == 0) break;
      t.escribir(buf.get(), static_cast<std::size_t>(n));
    }
  });
}

fs::path guardar_ilegible(const fs::path& ruta) {
  const fs::path primera = con_sufijo(ruta, ".ilegible");
  for (unsigned long long n = 1;; ++n) {
    const fs::path copia = n == 1 ? primera : con_sufijo(primera, ("-" + std::to_string(n)).c_str());
    if (plataforma::mover_sin_reemplazar(ruta, copia)) return copia;
  }
}

RefPaquete partir_ref(std::string_view ref) {
  // "^(.*)#(\d+)-(\d+)$": the suffix holds no '#', so the path ends at the last '#'.
  auto entero = [](std::string_view s) -> std::optional<std::int64_t> {
    if (s.empty()) return std::nullopt;
    for (char c : s)
      if (!es_digito(c)) return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
  };
  std::size_t almohadilla = ref.rfind('#');
  if (almohadilla != std::string_view::npos) {
    std::string_view cola = ref.substr(almohadilla + 1);
    std::size_t guion = cola.find('-');
    if (guion != std::string_view::npos) {
      auto desde = entero(cola.substr(0, guion));
      auto largo = entero(cola.substr(guion + 1));
      if (desde && largo) return RefPaquete{std::string(ref.substr(0, almohadilla)), desde, largo};
    }
  }
  return RefPaquete{std::string(ref), std::nullopt, std::nullopt};
}

std::string leer_ref(std::string_view ref) {
  RefPaquete r = partir_ref(ref);
  // A slice is read within the file's size; a whole file within the bound of any read.
  if (!r.desde) return plataforma::leer_bytes(r.ruta);
  const plataforma::ArchivoRegular f(r.ruta, UINT64_MAX);
  if (*r.desde < 0 || *r.largo < 0) return {};
  return f.leer(static_cast<std::uint64_t>(*r.desde),
                std::min(static_cast<std::uint64_t>(*r.largo), f.tam()));
}

namespace {

// The owner's process id in a partial file's name: "\.(\d+)(?:-\d+)?\.parcial", leftmost
// match. nullopt when the name has no owner; a number too large for a pid gives LLONG_MAX.
std::optional<long long> dueno_parcial(std::string_view nombre) {
  constexpr std::string_view kParcial = ".parcial";
  for (std::size_t p = 0; p < nombre.size(); ++p) {
    if (nombre[p] != '.') continue;
    std::size_t q = p + 1;
    while (q < nombre.size() && es_digito(nombre[q])) ++q;
    if (q == p + 1) continue;
    std::size_t fin_pid = q;
    if (q < nombre.size() && nombre[q] == '-') {
      std::size_t k = q + 1;
      while (k < nombre.size() && es_digito(nombre[k])) ++k;
      if (k > q + 1) q = k;
    }
    if (nombre.substr(q, kParcial.size()) != kParcial) continue;
    long long pid = 0;
    auto r = std::from_chars(nombre.data() + p + 1, nombre.data() + fin_pid, pid);
    if (r.ec != std::errc()) pid = LLONG_MAX;
    return pid;
  }
  return std::nullopt;
}

constexpr double kEdadMaximaS = 3600.0;

void borrar_ignorando(const fs::path& ruta) {
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) {
    // refused: the file stays, the sweep goes on
  }
}

}  // namespace

void barrer_parciales(const std::vector<fs::path>& archivos) {
  for (const auto& ruta : archivos) {
    auto dueno = dueno_parcial(ruta.filename().string());
    if (!dueno) {
      borrar_ignorando(ruta);
      continue;
    }
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) continue;  // gone or unreadable: skipped
    auto ahora = std::chrono::system_clock::now().time_since_epoch();
    double edad = std::chrono::duration<double>(ahora).count() -
                  (static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9);
    if (edad >= kEdadMaximaS) {
      borrar_ignorando(ruta);
      continue;
    }
    try {
      // A number too large for a process id names no process.
      if (*dueno > std::numeric_limits<pid_t>::max())
        throw std::system_error(std::make_error_code(std::errc::no_such_process), "sondear_pid");
      plataforma::sondear_pid(static_cast<pid_t>(*dueno));
    } catch (const std::system_error& e) {
      if (e.code() == std::errc::no_such_process) borrar_ignorando(ruta);
      // EPERM: the owner lives under another user; anything else: skipped
    }
  }
}

}  // namespace herramientas
