// The loudness copy of a song: decoded once, measured and brought to the target in the engine
// (sonoridad.h), encoded by ffmpeg from the engine's samples, and the encoded copy measured.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "dovenila/copia.h"
#include "dovenila/dovenila.h"
#include "dovenila/sonoridad.h"
#include "herramientas/herramientas.h"
#include "herramientas/sondeo.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "plataforma/texto.h"

namespace dovenila {

namespace fs = std::filesystem;

namespace {

// The copy's sample rate.
constexpr int kTasa = 44100;
// The longest song whose samples the engine keeps, seconds (about 220 MB of stereo).
constexpr double kSegundosEnMemoria = 20 * 60;
// Seconds taken for a song whose length the probe does not give.
constexpr double kDuracionDesconocida = 1200.0;
constexpr std::size_t kColaError = 300;
// Room under the true-peak limit for what the AAC encoder adds to held peaks, dB; the encoded
// copy's true peak, as the engine measures it, must be this much under the limit, dB; how far
// from the target the encoded copy's loudness may be, LU; the most gain a limited copy takes over
// the song's own, dB; and the most encodes of one song.
constexpr double kMargenCodificador = 0.5;
constexpr double kHolguraPico = 0.1;
constexpr double kHolguraLufs = 0.3;
constexpr double kGananciaExtra = 40.0;
constexpr int kCodificaciones = 4;
// How far under the target a copy may end before the run says its peaks kept it there, LU.
constexpr double kFueraDelObjetivo = 1.0;

std::string texto_num(double x, const char* formato = "%.2f") {
  char b[32];
  std::snprintf(b, sizeof b, formato, x);
  return b;
}

// ffmpeg's warning for a failed copy of `raw`: the tail of its error output.
void aviso_codificador(const fs::path& raw, const std::string& error) {
  const std::string cola = error.size() > kColaError ? error.substr(error.size() - kColaError) : error;
  registro().aviso("loudnorm failed for " + raw.string() + ": " + plataforma::utf8_con_reemplazo(cola));
}

// What one ffmpeg run gave.
struct Corrida {
  int codigo = -1;
  std::string error;  // its error output (the last 64 KiB)
};

// `argv` with `entrada` on its standard input and its standard output handed to `salida` as it
// comes, killed after `limite_s`: past it, an error saying so; a stop kills it and passes through.
Corrida correr(const std::vector<std::string>& argv, std::string_view entrada,
               const std::function<void(std::string_view)>& salida, double limite_s, const fs::path& raw) {
  plataforma::OpcionesProceso o;
  o.capturar_salida = true;
  o.capturar_error = true;
  o.con_entrada = !entrada.empty();
  plataforma::Proceso p = plataforma::Proceso::lanzar(argv, o);
  const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite_s);
  int fd_in = p.fd_entrada();
  if (fd_in >= 0) ::fcntl(fd_in, F_SETFL, ::fcntl(fd_in, F_GETFL) | O_NONBLOCK);
  bool abierta_salida = true, abierta_error = true;
  std::size_t escrito = 0;
  std::string bufer(1 << 16, '\0');
  Corrida c;
  const auto leer = [&](int fd, bool& abierta, bool es_salida) {
    ssize_t r;
    do {
      r = ::read(fd, bufer.data(), bufer.size());
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
      const std::string_view v(bufer.data(), static_cast<std::size_t>(r));
      if (!es_salida) {
        c.error.append(v);
        if (c.error.size() > (1u << 16)) c.error.erase(0, c.error.size() - (1u << 16));
      } else if (salida) {
        salida(v);
      }
    } else if (r == 0 || errno != EAGAIN) {
      abierta = false;
    }
  };
  const auto vencido = [&] {
    p.matar();
    throw std::runtime_error("ffmpeg no terminó en " + std::to_string(static_cast<long long>(limite_s)) + " s con " +
                             raw.string());
  };
  while (fd_in >= 0 || abierta_salida || abierta_error) {
    plataforma::comprobar_interrupcion();  // the child is killed as `p` goes
    const auto resta = fin - std::chrono::steady_clock::now();
    if (resta <= std::chrono::steady_clock::duration::zero()) vencido();
    pollfd fds[4];
    nfds_t n = 0;
    int i_in = -1, i_sal = -1, i_err = -1;
    if (fd_in >= 0) i_in = static_cast<int>(n), fds[n++] = {fd_in, POLLOUT, 0};
    if (abierta_salida) i_sal = static_cast<int>(n), fds[n++] = {p.fd_salida(), POLLIN, 0};
    if (abierta_error) i_err = static_cast<int>(n), fds[n++] = {p.fd_error(), POLLIN, 0};
    if (!plataforma::interrupcion_suprimida()) fds[n++] = {plataforma::fd_interrupcion(), POLLIN, 0};
    const int ms = static_cast<int>(
        std::min<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(resta).count() + 1, 1000));
    if (::poll(fds, n, ms) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (i_in >= 0 && fds[i_in].revents) {
      const std::size_t pedazo = std::min<std::size_t>(entrada.size() - escrito, 1 << 20);
      const ssize_t w = plataforma::escribir_sin_sigpipe(fd_in, entrada.data() + escrito, pedazo);
      if (w > 0) escrito += static_cast<std::size_t>(w);
      // A child that stops reading simply gets no more input; its status tells what happened.
      if (escrito == entrada.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) {
        p.cerrar_entrada();
        fd_in = -1;
      }
    }
    if (i_sal >= 0 && fds[i_sal].revents) leer(p.fd_salida(), abierta_salida, true);
    if (i_err >= 0 && fds[i_err].revents) leer(p.fd_error(), abierta_error, false);
  }
  const double resta = std::chrono::duration<double>(fin - std::chrono::steady_clock::now()).count();
  if (!p.esperar(std::max(resta, 0.0))) vencido();
  c.codigo = p.codigo().value_or(-1);
  return c;
}

// The song's first audio stream as the probe gives it: its channels (0 when it has none) and its
// length in seconds (0 when unknown); none, with ffprobe's words in `error`, when it cannot be read.
struct Forma {
  int canales = 0;
  double segundos = 0;
};
std::optional<Forma> sondear(const fs::path& raw, std::string& error) {
  const auto r = herramientas::sondear({"-v", "error", "-select_streams", "a:0", "-show_entries",
                                        "stream=channels:format=duration", "-of", "default=nw=1"},
                                       raw);
  if (r.vencido) throw std::runtime_error("ffprobe no terminó con " + raw.string());
  error = r.error;
  if (r.codigo != 0) return std::nullopt;
  Forma f;
  std::size_t i = 0;
  while (i < r.salida.size()) {
    std::size_t fin = r.salida.find('\n', i);
    if (fin == std::string::npos) fin = r.salida.size();
    const std::string l = r.salida.substr(i, fin - i);
    if (l.rfind("channels=", 0) == 0) f.canales = std::atoi(l.c_str() + 9);
    if (l.rfind("duration=", 0) == 0) {
      const double d = std::strtod(l.c_str() + 9, nullptr);
      if (std::isfinite(d) && d > 0) f.segundos = d;
    }
    i = fin + 1;
  }
  return f;
}

// The song's samples at the copy's rate, interleaved floats, of `canales` channels.
struct Decodificado {
  std::vector<float> muestras;
  std::string error;
  bool bien = false;
};

// `archivo` decoded by ffmpeg, each piece of whole samples handed to `recibir`.
Corrida decodificar(const fs::path& archivo, int canales, double limite_s, const fs::path& raw,
                    const std::function<void(std::span<const float>)>& recibir) {
  std::string resto;
  std::vector<float> lote;
  const auto salida = [&](std::string_view v) {
    resto.append(v);
    const std::size_t n = resto.size() / sizeof(float);
    lote.resize(n);
    std::memcpy(lote.data(), resto.data(), n * sizeof(float));
    resto.erase(0, n * sizeof(float));
    recibir(lote);
  };
  return correr({herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-i", "file:" + fs::absolute(archivo).string(),
                 "-map", "0:a:0", "-ac", std::to_string(canales), "-ar", std::to_string(kTasa), "-c:a", "pcm_f32le",
                 "-f", "f32le", "pipe:1"},
                {}, salida, limite_s, raw);
}

// The samples `y` encoded to `tmp` (AAC 192k, the tags of `raw`); false after the warning.
bool codificar(const fs::path& raw, const fs::path& tmp, std::span<const float> y, int canales, double limite_s) {
  const auto r = correr({herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-y", "-f", "f32le", "-ar",
                         std::to_string(kTasa), "-ac", std::to_string(canales), "-i", "pipe:0", "-i",
                         "file:" + fs::absolute(raw).string(), "-map", "0:a", "-map_metadata", "1", "-c:a", "aac",
                         "-b:a", "192k", "file:" + fs::absolute(tmp).string()},
                        std::string_view(reinterpret_cast<const char*>(y.data()), y.size_bytes()), {}, limite_s, raw);
  if (r.codigo != 0) {
    aviso_codificador(raw, r.error.empty() ? "ffmpeg terminó con código " + std::to_string(r.codigo) : r.error);
    return false;
  }
  return true;
}

// The partial copy beside the destination, removed on every end but its rename.
class Parcial {
 public:
  explicit Parcial(fs::path ruta) : ruta_(std::move(ruta)) {}
  ~Parcial() {
    std::error_code ec;
    if (!ruta_.empty()) fs::remove(ruta_, ec);
  }
  Parcial(const Parcial&) = delete;
  Parcial& operator=(const Parcial&) = delete;
  const fs::path& ruta() const { return ruta_; }
  void terminar(const fs::path& destino) {
    plataforma::reemplazar(ruta_, destino);
    ruta_.clear();
  }

 private:
  fs::path ruta_;
};

// `raw` copied to `norm` through `tmp` by ffmpeg's single-pass loudness filter; false after the
// warning when ffmpeg fails.
bool una_pasada(const fs::path& raw, const fs::path& norm, Parcial& tmp, double limite_s) {
  const auto r = correr({herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-y", "-i",
                         "file:" + fs::absolute(raw).string(), "-vn", "-af",
                         "loudnorm=I=" + std::to_string(LUFS_TARGET) + ":TP=" + texto_num(TP_TARGET, "%.1f") + ":LRA=11",
                         "-ar", std::to_string(kTasa), "-c:a", "aac", "-b:a", "192k", "file:" + fs::absolute(tmp.ruta()).string()},
                        {}, {}, limite_s, raw);
  if (r.codigo != 0) {
    aviso_codificador(raw, r.error.empty() ? "ffmpeg terminó con código " + std::to_string(r.codigo) : r.error);
    return false;
  }
  tmp.terminar(norm);
  return true;
}

void escalar(std::span<float> y, double db) {
  const float f = static_cast<float>(std::pow(10.0, db / 20.0));
  for (float& v : y) v *= f;
}

}  // namespace

bool normalize_audio(const fs::path& raw, const fs::path& norm) { return copia_sonora(raw, norm, kLimiteCopiaS); }

bool copia_sonora(const fs::path& raw, const fs::path& norm, double limite_base_s) {
  Parcial tmp(norm.parent_path() / (norm.stem().string() + ".parcial" + norm.extension().string()));
  std::error_code ec;
  const auto perder = [&] {  // after the warning
    fs::remove(norm, ec);
    return false;
  };
  const auto fallar = [&](const std::string& error) {
    aviso_codificador(raw, error);
    return perder();
  };
  std::string error;
  const auto forma = sondear(raw, error);
  if (!forma) return fallar(error);
  if (forma->canales <= 0) return fallar("sin sonido");
  const int canales = std::min(forma->canales, 2);
  double limite = limite_base_s + (forma->segundos > 0 ? forma->segundos : kDuracionDesconocida);

  // The song, once: its samples and their measure. A song longer than the engine keeps in memory
  // is copied by ffmpeg's single-pass loudness filter.
  const std::size_t tope = static_cast<std::size_t>(kSegundosEnMemoria * kTasa) * static_cast<std::size_t>(canales);
  if (forma->segundos > kSegundosEnMemoria) return una_pasada(raw, norm, tmp, limite) || perder();
  std::vector<float> x;
  if (forma->segundos > 0)
    x.reserve(std::min(tope, static_cast<std::size_t>((forma->segundos + 1.0) * kTasa) * static_cast<std::size_t>(canales)));
  std::vector<float> picos;
  sonoridad::Medidor medidor(kTasa, canales, &picos);
  struct Larga {};
  Corrida d;
  try {
    d = decodificar(raw, canales, limite, raw, [&](std::span<const float> v) {
      if (x.size() + v.size() > tope) throw Larga{};
      x.insert(x.end(), v.begin(), v.end());
      medidor.agregar(v);
    });
  } catch (const Larga&) {
    std::vector<float>().swap(x);
    return una_pasada(raw, norm, tmp, limite) || perder();
  }
  if (d.codigo != 0 || x.empty()) return fallar(d.error.empty() ? "ffmpeg no dio sonido" : d.error);
  const sonoridad::Medida m{medidor.lufs(), medidor.pico()};
  limite = limite_base_s + static_cast<double>(x.size() / canales) / kTasa;

  // The gain: the song's own, whole when its peaks stay under `techo` (a song louder than the
  // target is turned down), else through the limiter with the gain that brings it to `objetivo`.
  // A song under the meter's gate keeps its level, turned down only as far as its peaks need.
  // Applied to the samples (decoded again after the first time); the loudness it should give.
  const bool silencio = !std::isfinite(m.lufs);
  const double propia = silencio ? 0.0 : LUFS_TARGET - m.lufs;
  bool limitada = false, corta = false;  // through the limiter; short of `objetivo` even so
  bool plano = false;                    // the limiter left out
  const auto preparar = [&](double techo, double objetivo, bool de_nuevo) {
    if (de_nuevo) {
      const std::size_t n = x.size();
      x.clear();
      const Corrida d = decodificar(raw, canales, limite, raw, [&](std::span<const float> v) {
        if (x.size() + v.size() > n) throw std::runtime_error("ffmpeg dio otra canción de " + raw.string());
        x.insert(x.end(), v.begin(), v.end());
      });
      if (d.codigo != 0 || x.size() != n) throw std::runtime_error("ffmpeg dio otra canción de " + raw.string());
    }
    const double g = std::isfinite(m.pico) ? std::min(propia, techo - m.pico) : propia;
    limitada = corta = false;
    if (!silencio && !plano && g < propia) {
      const auto lim = sonoridad::ganancia_limitada(x, kTasa, canales, picos, m, objetivo, techo, propia + kGananciaExtra);
      if (lim.db > g) {
        limitada = true;
        corta = lim.lufs < objetivo - kHolguraLufs;
        return sonoridad::limitar(x, kTasa, canales, picos, lim.db, techo, true);
      }
    }
    escalar(x, g);
    return m.lufs + g;
  };
  double techo = TP_TARGET - kMargenCodificador, objetivo = LUFS_TARGET;
  double esperado = preparar(techo, objetivo, false);

  // Encoded and measured while the copy's peak or loudness is off, at most kCodificaciones times:
  // a limited copy is made again from the song under a lower ceiling for its peak (the encoder
  // lifts held peaks), or aimed past the target by what the encoder took; a plain copy, or one
  // with no encode to spare, is moved as a whole; a limited copy that could only end under the
  // song plainly lowered under the limit gives way to that.
  double lufs = esperado, pico = 0;
  bool bajo_limite = false;
  for (int vez = 0; vez < kCodificaciones; ++vez) {
    if (!codificar(raw, tmp.ruta(), x, canales, limite)) return perder();
    sonoridad::Medidor copia(kTasa, canales);
    const Corrida c = decodificar(tmp.ruta(), canales, limite, raw, [&](std::span<const float> v) { copia.agregar(v); });
    if (c.codigo != 0) return fallar(c.error);  // a copy whose peak is unknown is not taken
    lufs = copia.lufs();
    pico = copia.pico();
    const double sobra = (TP_TARGET - kHolguraPico) - pico;  // dB the copy's peak may still rise
    bajo_limite = sobra > -0.02;
    const bool al_objetivo = !std::isfinite(lufs) || std::abs(lufs - LUFS_TARGET) <= kHolguraLufs;
    // Short of the target with no room left: the most the song's peaks allow.
    const bool al_maximo = lufs < LUFS_TARGET && sobra < 0.05 && (!limitada || corta);
    if (bajo_limite && (al_objetivo || al_maximo)) break;
    if (vez + 1 == kCodificaciones) break;
    // Made again from the song while encodes are left for what that may need; else moved whole.
    const bool de_nuevo = vez + 2 < kCodificaciones;
    if (!bajo_limite && limitada && !corta && de_nuevo) {
      techo += sobra - 0.1;  // the encoder lifted the held peaks
      esperado = preparar(techo, objetivo, true);
    } else if (!bajo_limite && limitada && lufs + sobra < m.lufs + (TP_TARGET - kHolguraPico - m.pico)) {
      // Lowered whole, the limited copy would be quieter than the song plainly lowered.
      plano = true;
      techo = TP_TARGET - kMargenCodificador;
      esperado = preparar(techo, objetivo, true);
    } else if (bajo_limite && limitada && de_nuevo) {
      if (corta)
        techo += sobra - 0.03;  // the encoder left room: a higher ceiling
      else
        objetivo += LUFS_TARGET - lufs;
      esperado = preparar(techo, objetivo, true);
    } else {
      // The copy as it is, lowered or raised whole: the encoder keeps its peaks where they were.
      const double paso = bajo_limite ? std::min(LUFS_TARGET - lufs, sobra - 0.02) : sobra - 0.05;
      escalar(x, paso);
      esperado += paso;
      limitada = false;
    }
  }
  if (!bajo_limite) {
    registro().aviso("loudnorm failed for " + raw.string() + ": el pico de la copia sigue sobre " +
                     texto_num(TP_TARGET) + " dBTP");
    return perder();
  }
  if (std::isfinite(lufs) && lufs < LUFS_TARGET - kFueraDelObjetivo)
    linea("  aviso: la copia de " + raw.filename().string() + " quedó en " + texto_num(lufs, "%.1f") + " LUFS (pico " +
          texto_num(pico, "%.1f") + " dBTP): sus picos no la dejan llegar a " + std::to_string(LUFS_TARGET) +
          " LUFS bajo " + texto_num(TP_TARGET, "%.1f") + " dBTP");
  tmp.terminar(norm);
  return true;
}

}  // namespace dovenila
