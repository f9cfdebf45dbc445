/*
 * Streams one stretch of a clip as grey frames of fixed size, read as raw bytes from an ffmpeg
 * child's pipe. The first request launches the child, and each request reads exactly one frame's
 * bytes into a new image. End of output, an error or an interruption closes the pipe and ends the
 * child, after which the reader stays finished. While waiting for bytes it also watches the
 * child's error pipe and the interruption descriptor.
 */
#include "ostrival/tuberia_cuadros.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

#include "config/potencia.h"
#include "herramientas/herramientas.h"
#include "medios/salto.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/escenas_registro.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

std::string texto_corto(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, x);
  std::string s(b, r.ptr);
  // The shortest form of 3.0 is "3", which becomes "3.0"; text with an exponent, such as "1e+30",
  // is left as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::vector<std::string> comando_tuberia(const std::filesystem::path& video_path, double start_sec, double end_sec,
                                         double fps, int w, int h, std::optional<double> salto) {
  // An empty, reversed or very short stretch still asks for 0.1 s: 12.0 to 12.04 becomes 0.1.
  const double duracion = std::max(end_sec - start_sec, 0.1);
  const double inicio = redondear(start_sec, 3);
  const medios::Salto s = medios::salto_de(inicio, salto.value_or(inicio));
  std::vector<std::string> a{herramientas::ruta("ffmpeg")};
  for (const auto& x : config::hilos_ffmpeg()) a.push_back(x);
  const std::filesystem::path abs = std::filesystem::absolute(video_path);
  std::string filtro = "fps=" + texto_corto(fps) + ",scale=" + std::to_string(w) + ":" + std::to_string(h);
  std::string desde = texto_corto(inicio);
  if (s.resto_ms() > 0) {
    // Decoded from the earlier seek: the frames before the start are dropped and the times moved
    // back to count from it, so that the rate's grid starts at the start as after an exact seek.
    const std::string resto = medios::segundos_ms(s.resto_ms());
    filtro = "trim=start=" + resto + ",setpts=PTS-" + resto + "/TB," + filtro;
    desde = medios::segundos_ms(s.desde_ms);
  }
  // Being after the input, -t limits the filtered output, so time dropped by the trim does not
  // shorten the stretch. The "file:" prefix stops a colon in the path from being read as a
  // protocol. Grey rawvideo is one byte per pixel with no headers, which is what siguiente counts
  // on.
  a.insert(a.end(), {"-ss", desde, "-i", "file:" + abs.string(), "-t", texto_corto(redondear(duracion, 3)), "-vf", filtro,
                     "-f", "rawvideo", "-pix_fmt", "gray", "-an", "-v", "quiet", "pipe:1"});
  return a;
}

// Members are initialised in declaration order: argv_ must stay declared before video_, since it
// reads the path that video_ then moves away.
TuberiaCuadros::TuberiaCuadros(std::filesystem::path video_path, double start_sec, double end_sec, double fps, int w,
                               int h)
    : argv_(comando_tuberia(video_path, start_sec, end_sec, fps, w, h)),
      video_(std::move(video_path)),
      inicio_(start_sec),
      fin_(end_sec),
      fps_(fps),
      w_(w),
      h_(h) {}

TuberiaCuadros::~TuberiaCuadros() { cerrar(); }

void TuberiaCuadros::cerrar() noexcept {
  // Set even when no child was started, so a later siguiente cannot launch one.
  terminado_ = true;
  if (!proc_) return;
  try {
    // The function is noexcept, so an interruption raised during the wait must not escape from it.
    plataforma::SinInterrupcion sin;
    // The read end is replaced by /dev/null: the pipe closes (the child's next write fails) while
    // the descriptor number stays owned by the process handle.
    const int nulo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nulo >= 0) {
      ::dup3(nulo, proc_->fd_salida(), O_CLOEXEC);
      ::close(nulo);
    }
    // A timeout and an exception from the wait both leave this false, and both lead to the kill.
    bool fuera = false;
    try {
      fuera = proc_->esperar(ESPERA_TUBERIA_S).has_value();
    } catch (const std::exception&) {
      fuera = false;
    }
    if (!fuera) {
      try {
        proc_->matar();
      } catch (const std::exception& e) {
        log_debug(std::string("ostrival: ") + e.what());
      }
    }
  } catch (const std::exception& e) {
    log_debug(std::string("ostrival: ") + e.what());
  }
  proc_.reset();
}

// Fills the whole buffer or returns false at end of output, even in the middle of a frame, so a
// partial image is never handed out.
bool TuberiaCuadros::leer_exacto(unsigned char* destino, size_t n) {
  size_t hecho = 0;
  const int fd = proc_->fd_salida();
  const int fe = proc_->fd_error();
  // Error output is read and thrown away, because a full pipe would block the child. Once closed
  // it leaves the poll set; otherwise its hang-up would wake every poll at once.
  bool error_abierto = fe >= 0;
  while (hecho < n) {
    pollfd p[3];
    int k = 0;
    p[k++] = {fd, POLLIN, 0};
    const int ie = error_abierto ? k : -1;
    if (error_abierto) p[k++] = {fe, POLLIN, 0};
    const int ii = plataforma::interrupcion_suprimida() ? -1 : k;
    if (ii >= 0) p[k++] = {plataforma::fd_interrupcion(), POLLIN, 0};
    const int r = ::poll(p, static_cast<nfds_t>(k), 1000);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // Checked before the frame data, so a steady flow of bytes cannot delay a pause.
    if (ii >= 0 && (p[ii].revents & POLLIN)) plataforma::comprobar_interrupcion();
    if (ie >= 0 && p[ie].revents) {
      char basura[4096];
      const ssize_t m = ::read(fe, basura, sizeof basura);
      if (m <= 0 && !(m < 0 && errno == EINTR)) error_abierto = false;
    }
    // Tests any event, not just POLLIN: a hang-up also has to reach read, whose 0 marks the end.
    if (p[0].revents) {
      const ssize_t m = ::read(fd, destino + hecho, n - hecho);
      if (m < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw std::system_error(errno, std::generic_category(), "read");
      }
      if (m == 0) return false;
      hecho += static_cast<size_t>(m);
    }
  }
  return true;
}

std::optional<cv::Mat> TuberiaCuadros::siguiente() {
  if (terminado_) return std::nullopt;
  try {
    if (!empezado_) {
      empezado_ = true;
      // The seek aimed where ffmpeg decodes the start's own frame (on MPEG-TS before a key frame).
      argv_ = comando_tuberia(video_, inicio_, fin_, fps_, w_, h_, medios::salto_para(video_.string(), redondear(inicio_, 3)));
      plataforma::OpcionesProceso o;
      o.capturar_salida = true;
      o.capturar_error = true;
      proc_.emplace(plataforma::Proceso::lanzar(argv_, o));
    }
    // A newly created Mat is continuous, so one run of w * h bytes fills it: 320 x 180 is 57,600.
    cv::Mat f(h_, w_, CV_8UC1);
    if (!leer_exacto(f.data, static_cast<size_t>(w_) * static_cast<size_t>(h_))) {
      cerrar();
      return std::nullopt;
    }
    return f;
  } catch (const plataforma::Interrupcion&) {
    // Kept apart from the handler below, which reports a failure as the end of the stretch; a
    // pause has to reach the caller.
    cerrar();
    throw;
  } catch (const std::exception& e) {
    log_debug(std::string("ostrival: ") + e.what());
    cerrar();
    return std::nullopt;
  }
}

}  // namespace ostrival
