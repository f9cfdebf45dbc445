#include "velandra/copias.h"

#include <fcntl.h>
#include <poll.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "eventos/emisores.h"
#include "eventos/progreso.h"
#include "filas/grabadora.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "herramientas/numerico.h"
#include "herramientas/sha1.h"
#include "herramientas/sondeo.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "velandra/consultas.h"
#include "velandra/por_clip.h"
#include "velandra/resultados.h"
#include "velandra/registro.h"
#include "velandra/saltos.h"

namespace velandra {

namespace {

constexpr double LIMITE_SONDEO_S = 60.0;
constexpr double MAX_24 = 0.9999998807907104;  // 1 − 2⁻²³: the largest sample maps to 8388607

void poner_u32(std::string& s, std::size_t i, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) s[i + b] = static_cast<char>((v >> (8 * b)) & 0xff);
}
void poner_u16(std::string& s, std::size_t i, std::uint16_t v) {
  s[i] = static_cast<char>(v & 0xff);
  s[i + 1] = static_cast<char>(v >> 8);
}

template <typename T>
std::int32_t a_24(T x) {
  const double v = std::clamp(static_cast<double>(x), -1.0, MAX_24);
  return static_cast<std::int32_t>(v * 8388608.0);
}

// The samples are written and read through their bytes in the machine's own order.
static_assert(std::endian::native == std::endian::little, "WAV and s32le samples are little-endian");

// Each sample stored as four bytes over the next one's first, the last as three.
template <typename T>
void empaquetar24(std::span<const T> x, std::string& r) {
  r.resize(3 * x.size());
  if (x.empty()) return;
  char* o = r.data();
  const std::size_t ultimo = x.size() - 1;
  for (std::size_t i = 0; i < ultimo; ++i) {
    const auto n = static_cast<std::uint32_t>(a_24(x[i]));
    std::memcpy(o + 3 * i, &n, 4);
  }
  const auto n = static_cast<std::uint32_t>(a_24(x[ultimo]));
  std::memcpy(o + 3 * ultimo, &n, 3);
}

template <typename T>
std::string empaquetar24(std::span<const T> x) {
  std::string r;
  empaquetar24(x, r);
  return r;
}

// An entry of ffprobe's stream as a whole number: a number, or a text of digits.
int entero(const herramientas::Json& v, const char* campo) {
  if (v.is_number_integer()) return v.get<int>();
  if (v.is_string()) return std::stoi(v.get<std::string>());
  throw std::runtime_error(std::string("sin ") + campo);
}

}  // namespace

namespace {

// The first audio stream's format and the container's name (ffprobe's format_name), by one probe;
// absent, with the debug line, as _formato_audio says.
std::optional<std::pair<FormatoAudio, std::string>> sondear_audio(const fs::path& path) {
  try {
    const auto r = herramientas::sondear({"-v", "error", "-select_streams", "a:0", "-show_entries",
                                          "stream=sample_rate,channels,codec_name:format=format_name", "-of", "json"},
                                         path, LIMITE_SONDEO_S);
    if (r.vencido) throw std::runtime_error("ffprobe no terminó en 60 s");
    if (r.codigo != 0) throw std::runtime_error("ffprobe falló: " + r.error);
    const auto j = herramientas::cargar(r.salida);
    const auto& streams = herramientas::miembro(j, "streams");
    if (!streams.is_array() || streams.empty()) throw std::runtime_error("sin pista de audio");
    const auto& s = streams[0];
    FormatoAudio f;
    f.sr = entero(herramientas::miembro(s, "sample_rate"), "sample_rate");
    f.canales = entero(herramientas::miembro(s, "channels"), "channels");
    const auto& c = herramientas::miembro(s, "codec_name");
    f.codec = c.is_string() ? c.get<std::string>() : "";
    if (f.sr <= 0 || f.canales <= 0) throw std::runtime_error("formato imposible");
    const auto& n = herramientas::miembro(herramientas::miembro(j, "format"), "format_name");
    return std::pair{f, n.is_string() ? n.get<std::string>() : std::string()};
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    log_debug("formato " + path.string() + ": " + e.what());
    return std::nullopt;
  }
}

}  // namespace

std::optional<FormatoAudio> _formato_audio(const fs::path& path) {
  auto r = sondear_audio(path);
  if (!r) return std::nullopt;
  return std::move(r->first);
}

std::string _pcm24(std::span<const float> x) { return empaquetar24(x); }
std::string _pcm24(std::span<const double> x) { return empaquetar24(x); }

std::string cabecera_wav(int sr, int bytes_por_muestra, std::uint32_t datos) {
  std::string h(44, '\0');
  h.replace(0, 4, "RIFF");
  poner_u32(h, 4, 36u + datos);
  h.replace(8, 4, "WAVE");
  h.replace(12, 4, "fmt ");
  poner_u32(h, 16, 16);
  poner_u16(h, 20, 1);
  poner_u16(h, 22, 1);
  poner_u32(h, 24, static_cast<std::uint32_t>(sr));
  poner_u32(h, 28, static_cast<std::uint32_t>(sr * bytes_por_muestra));
  poner_u16(h, 32, static_cast<std::uint16_t>(bytes_por_muestra));
  poner_u16(h, 34, static_cast<std::uint16_t>(8 * bytes_por_muestra));
  h.replace(36, 4, "data");
  poner_u32(h, 40, datos);
  return h;
}

fs::path temporal_de(const fs::path& destino) {
  return destino.parent_path() / ("." + destino.filename().string() + ".tmp");
}

fs::path escribir_wav(const fs::path& destino, std::span<const double> a, int fs) {
  if (destino.has_parent_path()) fs::create_directories(destino.parent_path());
  std::string datos(2 * a.size(), '\0');
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto v = static_cast<std::int16_t>(std::clamp(a[i], -1.0, 1.0) * 32767.0);
    datos[2 * i] = static_cast<char>(v & 0xff);
    datos[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  if (datos.size() > 0xffffffffull - 36) throw std::length_error("WAV demasiado grande");
  const fs::path tmp = temporal_de(destino);
  int fd = -1;
  try {
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), tmp.string());
    auto escribir = [&](std::string_view s) {
      constexpr std::size_t TROZO = 1 << 20;
      for (std::size_t i = 0; i < s.size(); i += TROZO) {
        plataforma::comprobar_interrupcion();
        if (!plataforma::escribir_entero(fd, s.substr(i, TROZO)))
          throw std::system_error(errno, std::generic_category(), tmp.string());
      }
    };
    escribir(cabecera_wav(fs, 2, static_cast<std::uint32_t>(datos.size())));
    escribir(datos);
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), tmp.string());
    const int c = ::close(fd);
    fd = -1;
    if (c != 0) throw std::system_error(errno, std::generic_category(), tmp.string());
    plataforma::comprobar_interrupcion();
    plataforma::reemplazar(tmp, destino);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  return destino;
}

}  // namespace velandra

// ---- The drift-corrected copy ------------------------------------------------------------------

namespace velandra {

namespace {

constexpr double BLOQUE_COPIA_S = 30.0;
constexpr double ESCALA_S32 = 2147483648.0;
constexpr std::uintmax_t MARGEN_ESPACIO = 209715200;  // 200 MiB beyond the copy's size

// The room a copy of `largo_s` seconds at `sr` asks of its disk: its 24-bit samples and the margin.
double espacio_pedido(double largo_s, double sr) { return largo_s * sr * 3 + static_cast<double>(MARGEN_ESPACIO); }
constexpr double FRACCION_CORTA = 0.99;
constexpr double HOLGURA_CORTA_S = 1.0;
constexpr std::uint64_t MAX_DATOS_WAV = 4294967259ull;
constexpr int PAQUETE_WAV = 1 << 14;  // bytes per packet of the decoder's WAV reader

std::string minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The length in seconds ffprobe gives for the container; 0 when it gives none.
double duracion_sondeada(const fs::path& p) {
  try {
    const auto r =
        herramientas::sondear({"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1"}, p,
                              LIMITE_SONDEO_S);
    if (r.vencido || r.codigo != 0) return 0.0;
    return std::max(0.0, std::stod(r.salida));
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return 0.0;
  }
}

bool sin_espacio(int e) { return e == ENOSPC || e == EDQUOT; }

// The disk filled while writing the copy.
struct DiscoLleno {};

// Writes all of `s` to `fd`; ENOSPC/EDQUOT become DiscoLleno.
void escribir_copia(int fd, std::string_view s, const fs::path& tmp) {
  if (plataforma::escribir_entero(fd, s)) return;
  if (sin_espacio(errno)) throw DiscoLleno{};
  throw std::system_error(errno, std::generic_category(), tmp.string());
}

// Reads until `buf` is full or the stream ends, watching for interruption and `fin`.
std::size_t leer_bloque(plataforma::Proceso& p, std::span<unsigned char> buf,
                        std::chrono::steady_clock::time_point fin) {
  std::size_t n = 0;
  while (n < buf.size()) {
    plataforma::comprobar_interrupcion();
    const auto ahora = std::chrono::steady_clock::now();
    if (ahora >= fin) throw std::runtime_error("ffmpeg no terminó a tiempo");
    pollfd fds[2];
    nfds_t nf = 0;
    fds[nf++] = {p.fd_salida(), POLLIN, 0};
    if (!plataforma::interrupcion_suprimida()) fds[nf++] = {plataforma::fd_interrupcion(), POLLIN, 0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fin - ahora).count() + 1;
    if (::poll(fds, nf, static_cast<int>(std::min<long long>(ms, 1000))) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (!fds[0].revents) continue;
    const ssize_t r = ::read(p.fd_salida(), buf.data() + n, buf.size() - n);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::system_error(errno, std::generic_category(), "ffmpeg");
    }
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  return n;
}

// The dropout list checked: every entry a pair of numbers.
void comprobar_saltos(const herramientas::Json& saltos) {
  if (saltos.is_null()) return;
  if (!saltos.is_array()) throw std::invalid_argument("saltos no es una lista");
  for (const auto& s : saltos)
    if (!s.is_array() || s.size() != 2 || !s[0].is_number() || !s[1].is_number())
      throw std::invalid_argument("salto mal formado: " + s.dump());
}

class Remuestreo {
  static constexpr std::size_t TROZO = 8192;    // input samples per call (32 KiB)
  static constexpr std::size_t HOLGURA = 4096;  // output room beyond the ratio's share

 public:
  // HQ works in single precision inside, so float samples in and out lose nothing.
  Remuestreo(double entrada, double salida) {
    soxr_error_t e = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    s_ = soxr_create(entrada, salida, 1, &e, &io, &q, nullptr);
    if (e || !s_) throw std::runtime_error(std::string("soxr: ") + (e ? e : "sin flujo"));
    razon_ = salida / entrada;
  }
  ~Remuestreo() { soxr_delete(s_); }
  Remuestreo(const Remuestreo&) = delete;
  Remuestreo& operator=(const Remuestreo&) = delete;

  // Feeds `x` (empty: the end of the input) and puts what came out in `out` (replaced). The input
  // goes in slices of TROZO: libsoxr copies what it is given into its own buffer, and a slice
  // that stays in cache is resampled faster than a whole block; the samples are the same however
  // the stream is cut.
  void pasar(std::span<const float> x, std::vector<float>& out) {
    std::size_t usado = 0, largo = 0;
    const bool final = x.empty();
    const auto previsto = static_cast<std::size_t>(static_cast<double>(x.size()) * razon_) + 2 * HOLGURA;
    if (out.size() < previsto) out.resize(previsto);
    for (;;) {
      const std::size_t resto = std::min(x.size() - usado, TROZO);
      const std::size_t cabe = static_cast<std::size_t>(static_cast<double>(resto) * razon_) + HOLGURA;
      if (out.size() < largo + cabe) out.resize(largo + cabe);
      std::size_t hecho_in = 0, hecho_out = 0;
      soxr_error_t e = soxr_process(s_, final ? nullptr : x.data() + usado, resto, &hecho_in, out.data() + largo,
                                    cabe, &hecho_out);
      if (e) throw std::runtime_error(std::string("soxr: ") + e);
      largo += hecho_out;
      usado += hecho_in;
      if (final ? hecho_out == 0 : (usado >= x.size() && hecho_out < cabe)) break;
    }
    out.resize(largo);
  }

 private:
  soxr_t s_ = nullptr;
  double razon_ = 1.0;
};

// The hand-over between two stages of the copy: blocks in stream order, at most `cupo` waiting.
// Closing lets the taker drain what is queued; cancelling drops it and wakes everyone.
class Cola {
 public:
  explicit Cola(std::size_t cupo) : cupo_(cupo) {}

  // False when the queue was cancelled. `vigilar`: the waiting thread watches for interruption.
  bool poner(std::vector<float>&& v, bool vigilar = false) {
    std::unique_lock l(m_);
    while (!cancelada_ && q_.size() >= cupo_) esperar(l, vigilar);
    if (cancelada_) return false;
    q_.push_back(std::move(v));
    cv_.notify_all();
    return true;
  }
  // The next block; absent once closed and drained, or cancelled.
  std::optional<std::vector<float>> tomar(bool vigilar = false) {
    std::unique_lock l(m_);
    while (!cancelada_ && !cerrada_ && q_.empty()) esperar(l, vigilar);
    if (cancelada_ || q_.empty()) return std::nullopt;
    std::vector<float> v = std::move(q_.front());
    q_.pop_front();
    cv_.notify_all();
    return v;
  }
  // A block to reuse if one is waiting, else an empty one (never waits).
  std::vector<float> libre() {
    std::lock_guard l(m_);
    if (q_.empty()) return {};
    std::vector<float> v = std::move(q_.front());
    q_.pop_front();
    return v;
  }
  void cerrar() {
    std::lock_guard l(m_);
    cerrada_ = true;
    cv_.notify_all();
  }
  void cancelar() {
    std::lock_guard l(m_);
    cancelada_ = true;
    q_.clear();
    cv_.notify_all();
  }

 private:
  void esperar(std::unique_lock<std::mutex>& l, bool vigilar) {
    if (!vigilar) return cv_.wait(l);
    cv_.wait_for(l, std::chrono::milliseconds(100));
    if (plataforma::interrupcion_pendiente()) {
      l.unlock();
      plataforma::comprobar_interrupcion();
      l.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<float>> q_;
  std::size_t cupo_;
  bool cerrada_ = false;
  bool cancelada_ = false;
};

// A stage running on its own thread; its failure is kept for the thread that started it.
class Etapa {
 public:
  template <typename F>
  explicit Etapa(F&& cuerpo, std::function<void()> al_fallar)
      : hilo_([this, cuerpo = std::forward<F>(cuerpo), al_fallar = std::move(al_fallar)]() mutable {
          try {
            cuerpo();
          } catch (...) {
            fallo_ = std::current_exception();
            al_fallar();
          }
          std::lock_guard l(m_);
          hecha_ = true;
          cv_.notify_all();
        }) {}
  ~Etapa() {
    if (hilo_.joinable()) hilo_.join();
  }
  Etapa(const Etapa&) = delete;
  Etapa& operator=(const Etapa&) = delete;

  // Waits for the stage to end, watching for interruption.
  void esperar() {
    {
      std::unique_lock l(m_);
      while (!hecha_) {
        cv_.wait_for(l, std::chrono::milliseconds(100));
        if (plataforma::interrupcion_pendiente()) {
          l.unlock();
          plataforma::comprobar_interrupcion();
          l.lock();
        }
      }
    }
    hilo_.join();
  }
  // What made the stage fail (null when it ended well).
  std::exception_ptr fallo() const { return fallo_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool hecha_ = false;
  std::exception_ptr fallo_;
  std::thread hilo_;
};

// The decoder of `origen` to mono s32le at `sr` on its standard output; `contenedor` as probed.
plataforma::Proceso lanzar_decodificador(const fs::path& origen, const std::string& contenedor, int sr) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  std::vector<std::string> argv = {herramientas::ruta("ffmpeg"), "-v", "quiet"};
  // The WAV reader hands out 4 KiB packets unless told otherwise; larger ones carry the same
  // samples with a fraction of the per-packet work. Much larger ones slow the start: the reader
  // checks what its first packets hold before the first sample comes out (16 KiB: 0.12 s to the
  // first block against 0.19 s at 64 KiB). Only that reader knows the option.
  if (contenedor == "wav") argv.insert(argv.end(), {"-max_size", std::to_string(PAQUETE_WAV)});
  argv.insert(argv.end(), {"-i", "file:" + fs::absolute(origen).string(), "-vn", "-ac", "1", "-ar",
                           std::to_string(sr), "-f", "s32le", "-"});
  plataforma::Proceso decodificador = plataforma::Proceso::lanzar(argv, op);
  // A deeper pipe lets the decoder run ahead while a block is resampled and written.
  ::fcntl(decodificador.fd_salida(), F_SETPIPE_SZ, 1 << 20);
  return decodificador;
}

// The copy's file opened for writing; ENOSPC/EDQUOT become DiscoLleno.
int abrir_copia(const fs::path& tmp) {
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (sin_espacio(errno)) throw DiscoLleno{};
    throw std::system_error(errno, std::generic_category(), tmp.string());
  }
  return fd;
}

// The probe found another rate or container than the header the copy was started on, or the
// decoder gave other samples than the file's own.
struct Desacuerdo {};

// The samples the reader takes, block by block: the decoder's s32le output, turned into samples
// in place. A mono integer-PCM WAV's first whole blocks may be read from the file itself while the
// decoder starts: the same integers the decoder gives (each sample shifted to the top of 32
// bits), scaled the same way. Once the decoder has output, its samples are read and checked
// against the file's, two blocks' worth at each block the file still gives, until they have
// caught up; then the decoder's blocks go on. Any difference ends the copy with Desacuerdo.
class Entrada {
 public:
  Entrada(plataforma::Proceso& decodificador, std::chrono::steady_clock::time_point fin)
      : d_(decodificador), fin_(fin) {}
  Entrada(const Entrada&) = delete;
  Entrada& operator=(const Entrada&) = delete;

  // Where `c` (the header of `origen`) allows it, the first blocks come from the file.
  void principio_del_archivo(const fs::path& origen, const herramientas::CabeceraWav& c) {
    if (c.canales != 1 || c.alineo != c.ancho || c.ancho < 2 || c.ancho > 4) return;
    try {
      archivo_.emplace(origen, std::numeric_limits<std::uint64_t>::max());
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
      return;
    }
    ancho_ = c.ancho;
    inicio_ = c.inicio;
    en_archivo_ = c.bytes / c.ancho;
  }

  // The next block of at most `largo` samples into `x`; empty at the end of the input.
  void bloque(std::vector<float>& x, std::size_t largo) {
    if (archivo_) {
      if (!hablo_) hablo_ = decodificador_listo();
      if (hablo_) comprobar_hasta(std::min<std::uint64_t>(comprobadas_ + 2 * largo, dadas_), largo);
      if (dadas_ + largo <= en_archivo_ && (!hablo_ || comprobadas_ < dadas_)) return del_archivo(x, largo);
      comprobar_hasta(dadas_, largo);
      cerrar();
    }
    x.resize(largo);
    const std::size_t leidos = leer_bloque(d_, {reinterpret_cast<unsigned char*>(x.data()), 4 * x.size()}, fin_) / 4;
    x.resize(leidos);
    for (float& m : x) {
      std::int32_t v;
      std::memcpy(&v, &m, 4);
      m = a_muestra(v);
    }
  }

 private:
  static float a_muestra(std::int32_t v) { return static_cast<float>(v / ESCALA_S32); }

  bool decodificador_listo() const {
    pollfd p{d_.fd_salida(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // The file's samples [desde, desde + n) as the decoder gives them, each passed to `f` with its index.
  template <typename F>
  void del_archivo_s32(std::uint64_t desde, std::size_t n, F&& f) {
    crudo_.resize(n * ancho_);
    ssize_t r;
    do r = ::pread(archivo_->fd(), crudo_.data(), crudo_.size(), static_cast<off_t>(inicio_ + desde * ancho_));
    while (r < 0 && errno == EINTR);
    if (r != static_cast<ssize_t>(crudo_.size())) throw Desacuerdo{};
    const unsigned char* b = crudo_.data();
    auto cada = [&](auto leer) {
      for (std::size_t i = 0; i < n; ++i) f(i, static_cast<std::int32_t>(leer(b + i * ancho_)));
    };
    if (ancho_ == 2)
      cada([](const unsigned char* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 24); });
    else if (ancho_ == 3)
      cada([](const unsigned char* p) {
        return (std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 24);
      });
    else
      cada([](const unsigned char* p) {
        std::uint32_t u;
        std::memcpy(&u, p, 4);
        return u;
      });
  }

  void del_archivo(std::vector<float>& x, std::size_t largo) {
    plataforma::comprobar_interrupcion();
    x.resize(largo);
    float* o = x.data();
    del_archivo_s32(dadas_, largo, [o](std::size_t i, std::int32_t v) { o[i] = a_muestra(v); });
    dadas_ += largo;
  }

  // Reads the decoder's samples up to `hasta` and checks them against the file's, `largo` at a time.
  void comprobar_hasta(std::uint64_t hasta, std::size_t largo) {
    while (comprobadas_ < hasta) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(largo, hasta - comprobadas_));
      del_dec_.resize(n);
      const std::size_t bytes = leer_bloque(d_, {reinterpret_cast<unsigned char*>(del_dec_.data()), 4 * n}, fin_);
      if (bytes != 4 * n) throw Desacuerdo{};
      bool igual = true;
      const std::int32_t* d = del_dec_.data();
      del_archivo_s32(comprobadas_, n, [&igual, d](std::size_t i, std::int32_t v) { igual &= d[i] == v; });
      if (!igual) throw Desacuerdo{};
      comprobadas_ += n;
    }
  }

  void cerrar() {
    archivo_.reset();
    crudo_ = {};
    del_dec_ = {};
  }

  plataforma::Proceso& d_;
  std::chrono::steady_clock::time_point fin_;
  std::optional<plataforma::ArchivoRegular> archivo_;
  bool hablo_ = false;  // the decoder has had output
  std::uint32_t ancho_ = 0;
  std::uint64_t inicio_ = 0, en_archivo_ = 0, dadas_ = 0, comprobadas_ = 0;
  std::vector<unsigned char> crudo_;
  std::vector<std::int32_t> del_dec_;
};

// Called by the reader before each block; throws to end the copy there.
using EntreBloques = std::function<void()>;

// Reads the decoder block by block into `a_remuestrear`, the dropouts applied; ends with the input
// or when the queue is cancelled.
void leer_con_saltos(Entrada& entrada, const herramientas::Json& saltos, int sr, Cola& vacios_entrada,
                     Cola& a_remuestrear, const EntreBloques& entre_bloques) {
  SaltosPendientes pendientes = saltos_en_muestras(saltos, sr);
  EstadoSaltos estado;
  long long i0 = 0;
  const auto largo_bloque = static_cast<std::size_t>(sr * BLOQUE_COPIA_S);
  // A block a dropout touches is rebuilt here; the others go on as they were read.
  std::vector<float> con_saltos;
  for (;;) {
    if (entre_bloques) entre_bloques();
    std::vector<float> x = vacios_entrada.libre();
    entrada.bloque(x, largo_bloque);
    const std::size_t leidos = x.size();
    if (leidos == 0) break;
    const bool tocado =
        estado.saltar != 0 || (!pendientes.empty() && pendientes.front().j < i0 + static_cast<long long>(leidos));
    if (tocado) {
      _con_saltos(std::span<const float>(x), i0, pendientes, estado, con_saltos);
      std::swap(x, con_saltos);
    }
    i0 += static_cast<long long>(leidos);
    // A block that the dropouts emptied is not the end of the input: nothing to feed.
    if (x.empty()) continue;
    if (!a_remuestrear.poner(std::move(x), true)) break;
  }
}

// Three stages overlap: this thread reads and applies the dropouts, one thread resamples to the
// camera's pace, one packs 24-bit samples and writes them to `fd` after its header. Blocks keep
// their order; used blocks travel back to be reused. The samples written.
std::uint64_t copiar_en_etapas(Entrada& entrada, int fd, const fs::path& tmp, int sr, double deriva_ppm,
                               const herramientas::Json& saltos, const EntreBloques& entre_bloques) {
  Cola a_remuestrear(1), vacios_entrada(3), a_escribir(1), vacios_salida(3);
  auto cancelar = [&] {
    for (Cola* c : {&a_remuestrear, &vacios_entrada, &a_escribir, &vacios_salida}) c->cancelar();
  };
  std::uint64_t n = 0;
  std::optional<Etapa> escritura, remuestreo;
  // Whatever ends the copy early, both stages are stopped and joined before the cleanup.
  struct Parar {
    std::function<void()> cancelar;
    std::optional<Etapa>& a;
    std::optional<Etapa>& b;
    ~Parar() {
      cancelar();
      a.reset();
      b.reset();
    }
  } parar{cancelar, remuestreo, escritura};
  escritura.emplace(
      [&] {
        std::string bytes24;
        while (auto y = a_escribir.tomar()) {
          if ((n + y->size()) * 3 > MAX_DATOS_WAV) throw std::length_error("la copia pasa el límite de un WAV");
          empaquetar24(std::span<const float>(*y), bytes24);
          escribir_copia(fd, bytes24, tmp);
          // Each block is made durable while the next is resampled: the disk's cache is flushed
          // a block at a time beside the work, not all at once by the closing fsync.
          if (::fdatasync(fd) != 0) {
            if (sin_espacio(errno)) throw DiscoLleno{};
            throw std::system_error(errno, std::generic_category(), tmp.string());
          }
          n += y->size();
          vacios_salida.poner(std::move(*y));
        }
      },
      cancelar);
  remuestreo.emplace(
      [&] {
        Remuestreo r(sr * (1.0 + deriva_ppm * 1e-6), sr);
        auto pasar = [&](std::span<const float> x) {
          std::vector<float> y = vacios_salida.libre();
          r.pasar(x, y);
          if (!y.empty() && !a_escribir.poner(std::move(y))) throw std::runtime_error("copia cancelada");
        };
        while (auto x = a_remuestrear.tomar()) {
          pasar(*x);
          vacios_entrada.poner(std::move(*x));
        }
        pasar({});
        a_escribir.cerrar();
      },
      cancelar);

  leer_con_saltos(entrada, saltos, sr, vacios_entrada, a_remuestrear, entre_bloques);
  a_remuestrear.cerrar();
  remuestreo->esperar();
  escritura->esperar();
  // The writer's failure first: the resampler only stops because of it.
  for (auto* e : {&*escritura, &*remuestreo})
    if (e->fallo()) std::rethrow_exception(e->fallo());
  return n;
}

// The header with the length of `n` samples, the copy flushed and `fd` closed (left at -1).
void cerrar_copia(int& fd, const fs::path& tmp, int sr, std::uint64_t n) {
  const std::string h = cabecera_wav(sr, 3, static_cast<std::uint32_t>(n * 3));
  if (::pwrite(fd, h.data(), h.size(), 0) != static_cast<ssize_t>(h.size())) {
    if (sin_espacio(errno)) throw DiscoLleno{};
    throw std::system_error(errno, std::generic_category(), tmp.string());
  }
  if (::fsync(fd) != 0) {
    if (sin_espacio(errno)) throw DiscoLleno{};
    throw std::system_error(errno, std::generic_category(), tmp.string());
  }
  const int c = ::close(fd);
  fd = -1;
  if (c != 0) {
    if (sin_espacio(errno)) throw DiscoLleno{};
    throw std::system_error(errno, std::generic_category(), tmp.string());
  }
}

using Sondeo = std::optional<std::pair<FormatoAudio, std::string>>;

// The probe of a file on a thread of its own, while the copy is already being made.
class SondeoAparte {
 public:
  explicit SondeoAparte(fs::path p)
      : f_(std::async(std::launch::async, [p = std::move(p)] { return sondear_audio(p); })) {}
  bool listo() const { return !f_.valid() || f_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Waits for the probe; an interruption it met is thrown here.
  const Sondeo& resultado() {
    if (f_.valid()) r_ = f_.get();
    return r_;
  }

 private:
  std::future<Sondeo> f_;
  Sondeo r_;
};

struct Escrita {
  std::uint64_t n;  // samples written
  int codigo;       // the decoder's exit status
};

// The copy from the running `decodificador` into `tmp`, closed and flushed; `fd` is left open
// for the cleanup when this throws. With `principio` (the header of `origen`), the first blocks
// may come from the file itself (Entrada).
Escrita escribir_desde(plataforma::Proceso& decodificador, int& fd, const fs::path& tmp, int sr, double deriva_ppm,
                       const herramientas::Json& saltos, double largo_s, const EntreBloques& entre_bloques,
                       const fs::path& origen = {}, const herramientas::CabeceraWav* principio = nullptr) {
  // Generous: a decoder that takes ten times the recording's length has hung.
  const auto fin = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(10.0 * largo_s + 60.0));
  Entrada entrada(decodificador, fin);
  if (principio) entrada.principio_del_archivo(origen, *principio);
  fd = abrir_copia(tmp);
  escribir_copia(fd, cabecera_wav(sr, 3, 0), tmp);
  const std::uint64_t n = copiar_en_etapas(entrada, fd, tmp, sr, deriva_ppm, saltos, entre_bloques);
  cerrar_copia(fd, tmp, sr, n);
  decodificador.cerrar_entrada();
  const auto codigo = decodificador.esperar(60.0);
  if (!codigo) throw std::runtime_error("ffmpeg no terminó");
  return {n, *codigo};
}

bool es_pcm(const FormatoAudio& f) { return f.codec.rfind("pcm_", 0) == 0; }

}  // namespace

std::optional<fs::path> preparar_audio_corregido(const fs::path& origen, const fs::path& destino, double deriva_ppm,
                                                 double dur_s, const herramientas::Json& saltos,
                                                 const EspacioLibre& libre) {
  const bool hay_saltos = saltos.is_array() ? !saltos.empty() : !saltos.is_null();
  const bool deriva_pide_copia = std::abs(deriva_ppm) * 1e-6 * dur_s > MAX_DERIVA_SIN_COPIA_S;
  const fs::path carpeta = destino.has_parent_path() ? destino.parent_path() : fs::path(".");
  auto avisar_sin_espacio = [&] {
    aviso("  " + origen.filename().string() + ": no hay espacio para la copia al ritmo de la cámara, sigo sin ella");
    return SinEspacioCopia(origen.string());
  };
  const fs::path tmp = temporal_de(destino);
  plataforma::Proceso decodificador;
  int fd = -1;
  auto limpiar = [&] {
    if (decodificador.vivo()) decodificador.matar();
    if (fd >= 0) ::close(fd);
    fd = -1;
    std::error_code ec;
    fs::remove(tmp, ec);
  };
  auto terminar = [&](const Escrita& e, const FormatoAudio& f) -> std::optional<fs::path> {
    const bool corta =
        es_pcm(f) && dur_s > 0 && static_cast<double>(e.n) < (FRACCION_CORTA * dur_s - HOLGURA_CORTA_S) * f.sr;
    if (e.n == 0 || e.codigo != 0 || corta) {
      limpiar();
      return std::nullopt;
    }
    plataforma::reemplazar(tmp, destino);
    return destino;
  };

  // Each child spends about 0.1 s loading its libraries before it reads anything. A copy that is
  // made whatever the probe finds, of a WAV, into a folder that exists and has room for it,
  // starts at once on the rate the file's header gives, its first blocks read from the file
  // while the decoder starts (Entrada), and the probe runs beside it. It is kept only when the
  // probe gives that rate for a WAV: the decoder's arguments and every step are then the ones the
  // probe would have led to. Otherwise the copy is dropped and made from the probe, or not made
  // when the probe fails, as if it had never started.
  std::optional<Sondeo> sondeado;
  std::optional<herramientas::CabeceraWav> cabecera;
  auto cabe_anticipada = [&] {
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) return false;
    cabecera = herramientas::leer_cabecera_wav(origen);
    if (!cabecera || cabecera->sr == 0 || cabecera->sr > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
      return false;
    const std::uintmax_t disponible = libre ? libre(carpeta) : fs::space(carpeta, ec).available;
    return !ec && static_cast<double>(disponible) >= espacio_pedido(dur_s, cabecera->sr);
  };
  if ((deriva_pide_copia || hay_saltos) && dur_s > 0 && !plataforma::interrupcion_suprimida() && cabe_anticipada()) {
    const int sr = static_cast<int>(cabecera->sr);
    SondeoAparte sondeo(origen);
    auto confirmado = [&] {
      const Sondeo& s = sondeo.resultado();
      return s && s->first.sr == sr && s->second == "wav";
    };
    try {
      comprobar_saltos(saltos);
      decodificador = lanzar_decodificador(origen, "wav", sr);
      const Escrita e = escribir_desde(
          decodificador, fd, tmp, sr, deriva_ppm, saltos, dur_s,
          [&] {
            if (sondeo.listo() && !confirmado()) throw Desacuerdo{};
          },
          origen, &*cabecera);
      if (confirmado()) return terminar(e, sondeo.resultado()->first);
      limpiar();
    } catch (const Desacuerdo&) {
      limpiar();
    } catch (const DiscoLleno&) {
      limpiar();
      if (confirmado()) throw avisar_sin_espacio();
    } catch (const plataforma::Interrupcion&) {
      limpiar();
      throw;
    } catch (const std::exception& e) {
      limpiar();
      if (confirmado()) {
        log_debug("copia corregida " + origen.string() + ": " + e.what());
        return std::nullopt;
      }
    }
    if (!sondeo.resultado()) return std::nullopt;
    sondeado = sondeo.resultado();
  }

  const Sondeo sondeo = sondeado ? *sondeado : sondear_audio(origen);
  if (!sondeo) return std::nullopt;
  const FormatoAudio& formato = sondeo->first;
  const int sr = formato.sr;
  if (!deriva_pide_copia && formato.canales == 1 && !hay_saltos &&
      minusculas(origen.extension().string()) == ".wav" && es_pcm(formato))
    return origen;

  fs::create_directories(carpeta);
  // A missing length is taken from the container, so the check still means something.
  const double largo_s = dur_s > 0 ? dur_s : duracion_sondeada(origen);
  const std::uintmax_t disponible = libre ? libre(carpeta) : fs::space(carpeta).available;
  if (static_cast<double>(disponible) < espacio_pedido(largo_s, sr)) throw avisar_sin_espacio();
  try {
    comprobar_saltos(saltos);
    decodificador = lanzar_decodificador(origen, sondeo->second, sr);
    return terminar(escribir_desde(decodificador, fd, tmp, sr, deriva_ppm, saltos, largo_s, {}), formato);
  } catch (const DiscoLleno&) {
    limpiar();
    throw avisar_sin_espacio();
  } catch (const plataforma::Interrupcion&) {
    limpiar();
    throw;
  } catch (const std::exception& e) {
    limpiar();
    log_debug("copia corregida " + origen.string() + ": " + e.what());
    return std::nullopt;
  }
}

std::vector<float> corregir_deriva(std::span<const float> a, double deriva_ppm, int) {
  std::vector<float> r(a.begin(), a.end());
  const double factor = 1.0 + deriva_ppm / 1000000.0;
  if (a.empty() || std::abs(factor - 1.0) < 1e-9) return r;
  const auto n = static_cast<std::size_t>(static_cast<double>(a.size()) / factor);
  r.resize(n);
  const std::size_t ultimo = a.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = static_cast<double>(i) * factor;
    if (p >= static_cast<double>(ultimo)) {
      r[i] = a[ultimo];
      continue;
    }
    const auto k = static_cast<std::size_t>(p);
    const double f = p - static_cast<double>(k);
    r[i] = static_cast<float>(static_cast<double>(a[k]) * (1.0 - f) + static_cast<double>(a[k + 1]) * f);
  }
  return r;
}

}  // namespace velandra

// ---- The copies of a run -------------------------------------------------------------------------

namespace velandra {

namespace {

std::string sin_extension_minusculas(const std::string& ruta) {
  return minusculas(fs::path(ruta).stem().string());
}

// The drift a copy is made with.
double deriva_para_copia(const Json& f, bool usable) {
  double d = 0.0;
  if (usable) {
    const Json& s = filas::Grabadora(f).sincronia();
    const Json& propia = filas::Medida(s).deriva_guardada();
    if (propia.is_number()) {
      d = propia.get<double>();
    } else {
      for (const auto& [_, cam] : objeto(s, "detalle").items()) {
        const Json& v = filas::Medida(cam).deriva_guardada();
        if (v.is_number()) {
          d = v.get<double>();
          break;
        }
      }
    }
  } else {
    d = deriva_de(f);
  }
  return std::isfinite(d) ? d : 0.0;
}

}  // namespace

std::string nombre_copia(const std::string& ruta, const Json& todas) {
  std::string st = fs::path(ruta).stem().string();
  const std::string clave = minusculas(st);
  int iguales = 0;
  auto contar = [&](const std::string& otra) {
    if (sin_extension_minusculas(otra) == clave) ++iguales;
  };
  if (todas.is_object()) {
    for (const auto& [k, _] : todas.items()) contar(k);
  } else if (todas.is_array()) {
    for (const auto& k : todas)
      if (k.is_string()) contar(k.get<std::string>());
  }
  if (iguales > 1) st += "_" + herramientas::sha1_hex(ruta).substr(0, 6);
  return st + "_corregido.wav";
}

Json preparar_copias(Json& fichas, const fs::path& salida, const std::optional<std::set<std::string>>& voz,
                     const Json& todas, const HacerCopia& hacer) {
  Json listos = para_reemplazar(fichas);
  const Json& nombres = herramientas::verdadero(todas) ? todas : fichas;
  for (auto& [ruta, f] : fichas.items()) {
    const bool usable = listos.contains(ruta);
    const Json clips = clips_sincronizados(f);
    if (!usable && clips.empty()) continue;
    if (voz) {
      bool alguno = false;
      for (const auto& [clip, _] : clips.items()) alguno = alguno || voz->count(clip) > 0;
      if (!alguno) continue;
    }
    const double deriva = deriva_para_copia(f, usable);
    const filas::GrabadoraEditable g(f);
    const Json& saltos = herramientas::miembro(g.sincronia(), "saltos");
    const Json pasar = saltos.is_array() && !saltos.empty() ? saltos : Json(nullptr);
    const double dur = g.duracion().value_or(0.0);
    const fs::path destino = salida / nombre_copia(ruta, nombres);
    std::optional<fs::path> r;
    try {
      r = hacer ? hacer(ruta, destino, deriva, dur, pasar) : preparar_audio_corregido(ruta, destino, deriva, dur, pasar);
    } catch (const SinEspacioCopia&) {
      f["copia_fallo"] = "sin_espacio";
      g.quitar_audio_corregido();
      f.erase("factor_copia");
      if (usable) listos[ruta] = f;
      continue;
    }
    f.erase("copia_fallo");
    if (r) {
      const bool real = *r != fs::path(ruta);
      g.fijar_audio_corregido(r->string());
      if (real)
        f["factor_copia"] = 1.0 + deriva / 1000000.0;
      else
        f.erase("factor_copia");
      if (usable)
        aviso("  " + fs::path(ruta).filename().string() + " → " +
               (real ? "copia al ritmo de la cámara (" + herramientas::fijo_con_signo(deriva, 1) + " ppm)"
                     : std::string("se usa tal cual")));
    }
    if (usable) listos[ruta] = f;
  }
  return listos;
}

Json& _copias_y_guardar(Json& fichas, const fs::path& datos, const fs::path& salida,
                        const std::optional<std::string>& carpeta_audio, bool avance,
                        const std::optional<std::set<std::string>>& voz, const HacerCopia& hacer) {
  Json listos;
  {
    Cronometro cronometro("copias");
    listos = preparar_copias(fichas, salida, voz, nullptr, hacer);
  }
  guardar_velandra(datos, fichas, carpeta_audio);
  if (avance) _avance(1.0);
  aviso("listo. " + std::to_string(listos.size()) + " archivo(s) sirven para reemplazar audio de discurso.");
  return fichas;
}

long long pasos_de(double fraccion) { return herramientas::redondear_entero(std::min(fraccion, 1.0) * 1000.0); }

void _avance(double fraccion, const std::string& texto) {
  try {
    if (!texto.empty()) eventos::detalle(texto);
    eventos::progreso(pasos_de(fraccion), 1000, "pasos");
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
}

}  // namespace velandra
