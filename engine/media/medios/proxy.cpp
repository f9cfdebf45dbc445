/*
 * Makes a reduced copy of a video by running ffmpeg as a child process. generar_proxy probes the
 * source, takes the arguments of each decoding attempt from comando_proxy, and hands them to
 * ffmpeg, which drains the child's output while asking the caller whether to go on. The result is
 * written to a partial file, probed in its turn, and moved to its destination only when it lasts
 * long enough. _proxy_hecho applies the same duration ratio to a copy already in place.
 */
#include "medios/proxy.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "herramientas/herramientas.h"
#include "lupreno/lupreno.h"
#include "medios/ajustes.h"
#include "medios/sonda.h"
#include "config/potencia.h"
#include "plataforma/espacio.h"
#include "plataforma/archivos.h"
#include "plataforma/imagen.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

namespace medios {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

constexpr double kSondeoS = 0.5;
constexpr double kProporcion = 0.95;
constexpr std::size_t kCola = 4096;

// Keeps the newest 4096 bytes, so a long run's messages take bounded memory: with 4000 held and
// 200 added, the oldest 104 go.
void guardar_cola(std::string& cola, const char* datos, std::size_t n) {
  cola.append(datos, n);
  if (cola.size() > kCola) cola.erase(0, cola.size() - kCola);
}

// Trailing line ends and spaces go first; otherwise text that ends in a newline would give an
// empty last line. Blank text gives an empty string, which generar_proxy leaves out of its reason.
std::string ultima_linea(const std::string& texto) {
  std::string t = texto;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  auto p = t.find_last_of('\n');
  return p == std::string::npos ? t : t.substr(p + 1);
}

bool hay_audio(const Json& j) {
  auto it = j.find("streams");
  if (it == j.end() || !it->is_array()) return false;
  for (const auto& f : *it) {
    if (f.is_object() && f.value("codec_type", Json(nullptr)) == "audio") return true;
  }
  return false;
}

}  // namespace

// Allocated once and never freed, so the reference stays valid even while static objects are
// destroyed at exit. A half turn is two quarter turns in a row.
const std::map<int, std::string>& GIRO() {
  static const auto* g = new std::map<int, std::string>{{90, "transpose=1"},
                                                         {-90, "transpose=2"},
                                                         {270, "transpose=2"},
                                                         {180, "transpose=1,transpose=1"},
                                                         {-180, "transpose=1,transpose=1"}};
  return *g;
}

// Process and thread numbers keep two writers of one destination apart. The file lies in the
// destination's directory, so the final move stays within it, and ends in .mp4, from which ffmpeg
// picks the container.
fs::path nombre_parcial_proxy(const fs::path& destino) {
  return destino.parent_path() / (destino.stem().string() + "." + std::to_string(::getpid()) + "-" +
                                  std::to_string(static_cast<long long>(::syscall(SYS_gettid))) + ".parcial.mp4");
}

std::string filtro_proxy(long long giro) {
  const std::string a = std::to_string(ALTO_PROXY);
  // The shorter side is capped and never enlarged; -2 derives the other one in proportion, as an
  // even number. With a cap of 540, 1920x1080 becomes 960x540, and a height of 300 stays 300. The
  // quotes keep the commas inside the expressions from ending the filter.
  std::string f = "scale='if(gte(iw,ih),-2,min(" + a + ",iw))':'if(gte(iw,ih),min(" + a + ",ih),-2)'";
  // Bounded before the cast, since a value too wide for int could otherwise wrap onto a key of the
  // table.
  if (giro >= -100000 && giro <= 100000) {
    auto it = GIRO().find(static_cast<int>(giro));
    if (it != GIRO().end()) f += "," + it->second;
  }
  return f;
}

std::vector<std::vector<std::string>> intentos_decodificacion() {
  if (plataforma::tope_espacio()) return {{"-threads", "1", "-filter_threads", "1"}};
  // One empty list, not zero lists: generar_proxy then makes a single attempt without extra
  // options.
  return {{}};
}

std::vector<std::string> hilos_de_salida() {
  if (plataforma::tope_espacio()) return {"-threads", "1"};
  return {};
}

std::vector<std::string> comando_proxy(const std::string& ruta, const fs::path& parcial, long long giro, const Json& j,
                                       const std::vector<std::string>& decodificacion) {
  std::vector<std::string> c{herramientas::ruta("ffmpeg"), "-v", "error", "-y"};
  c.insert(c.end(), decodificacion.begin(), decodificacion.end());
  for (auto& h : config::hilos_ffmpeg()) c.push_back(h);
  // The seek stands before -i, so it acts on the input. A start of 1.4 s gives 1.399990; one of a
  // millisecond or less adds no seek.
  if (double ini = _inicio_video(j); ini > 0.001) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", ini - 0.00001);
    c.insert(c.end(), {"-ss", buf});
  }
  c.insert(c.end(), {"-i", fs::absolute(fs::path(ruta)).string(), "-vf", filtro_proxy(giro)});
  const auto codificador = plataforma::codificador_copia(BITRATE, lupreno::CRF);
  c.insert(c.end(), codificador.begin(), codificador.end());
  char clave[64];
  // n_forced counts the key frames forced so far, so at a spacing of 0.5 one falls on the first
  // frame at or after 0, 0.5, 1.0 and so on.
  std::snprintf(clave, sizeof clave, "expr:gte(t,n_forced*%g)", CLAVE_CADA_S);
  // "-enc_time_base -1" keeps the input's time base (this ffmpeg has no "demux" value).
  c.insert(c.end(), {"-bf", "0", "-g", "600", "-force_key_frames", clave, "-fps_mode", "passthrough",
                     "-enc_time_base", "-1"});
  if (hay_audio(j)) {
    c.insert(c.end(), {"-c:a", "aac", "-b:a", "96k", "-ac", "2"});
  } else {
    c.push_back("-an");
  }
  c.insert(c.end(), {"-movflags", "+faststart", parcial.string()});
  return c;
}

std::optional<int> ffmpeg(const std::vector<std::string>& cmd, const Seguir& seguir, std::string* mensajes) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.error_a_salida = true;
  auto p = plataforma::Proceso::lanzar(cmd, op);
  std::string cola;
  int fd = p.fd_salida();
  using Reloj = std::chrono::steady_clock;
  auto limite = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(kSondeoS));
  char buf[8192];
  for (;;) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
    // A negative timeout would make poll wait without limit.
    if (resta < 0) resta = 0;
    if (fd >= 0) {
      // poll skips a negative descriptor, so the second slot stays idle while interruptions are
      // suppressed; otherwise one wakes the wait early.
      pollfd fds[2]{{fd, POLLIN, 0}, {-1, POLLIN, 0}};
      if (!plataforma::interrupcion_suprimida()) fds[1].fd = plataforma::fd_interrupcion();
      int n = ::poll(fds, 2, static_cast<int>(resta));
      if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
      plataforma::comprobar_interrupcion();
      // A hang-up can come without POLLIN; the read must still happen, as its 0 is what marks the
      // end of the output.
      if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t leidos = ::read(fd, buf, sizeof buf);
        if (leidos > 0) {
          guardar_cola(cola, buf, static_cast<std::size_t>(leidos));
        } else if (leidos == 0 || (errno != EINTR && errno != EAGAIN)) {
          // From here the loop waits in esperar; a closed pipe is always ready and would make poll
          // spin.
          fd = -1;  // the child closed its output: it is ending
        }
      }
      if (auto c = p.sondear()) {
        if (mensajes) *mensajes = cola;
        return c;
      }
    } else {
      if (auto c = p.esperar(static_cast<double>(resta) / 1000.0)) {
        if (mensajes) *mensajes = cola;
        return c;
      }
    }
    if (Reloj::now() >= limite) {
      if (!seguir()) {
        p.matar();
        if (mensajes) *mensajes = cola;
        return std::nullopt;
      }
      // Counted from the previous deadline, not from now, so delays don't add up.
      limite += std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(kSondeoS));
    }
  }
}

bool generar_proxy(const std::string& ruta, const fs::path& destino, long long giro, const Seguir& seguir,
                   std::string* motivo) {
  const fs::path parcial = nombre_parcial_proxy(destino);
  auto borrar_parcial = [&] {
    // The error code form doesn't throw, so a failed removal can't replace the exception being
    // passed on.
    std::error_code ec;
    fs::remove(parcial, ec);
  };
  std::string por_que;
  try {
    const Json j = _sonda(ruta);
    if (video_de(j).empty()) {
      if (motivo) *motivo = "no tiene flujo de video";
      return false;
    }
    fs::create_directory(destino.parent_path());
    // A 10 s source needs a copy of at least 9.5 s.
    const double requerido = kProporcion * dur_video(j);
    for (const auto& deco : intentos_decodificacion()) {
      std::string mensajes;
      auto r = ffmpeg(comando_proxy(ruta, parcial, giro, j, deco), seguir, &mensajes);
      // No value means the caller stopped it, so no further attempt is made; the other failures go
      // on to the next one, and the last reason is reported.
      if (!r) {
        por_que = "detenida";
        break;
      }
      if (*r != 0) {
        // The copy's child ran out of memory: the run's failure, never a clip that cannot be copied.
        if (plataforma::hijo_sin_memoria(*r, mensajes)) throw plataforma::SinMemoria("ffmpeg sin memoria: " + ultima_linea(mensajes));
        por_que = "ffmpeg terminó con código " + std::to_string(*r);
        if (auto l = ultima_linea(mensajes); !l.empty()) por_que += ": " + l;
        continue;
      }
      std::error_code ec;
      if (!fs::exists(parcial, ec)) {
        por_que = "ffmpeg no escribió la copia";
        continue;
      }
      const double dura = dur_video(_sonda(parcial.string()));
      if (dura >= requerido) {
        plataforma::reemplazar(parcial, destino);
        return true;
      }
      char buf[128];
      std::snprintf(buf, sizeof buf, "la copia dura %.2f s de %.2f s", dura, dur_video(j));
      por_que = buf;
    }
  } catch (const plataforma::Interrupcion&) {
    borrar_parcial();
    throw;
  } catch (const herramientas::SalidaPedida&) {
    borrar_parcial();
    throw;
  } catch (const std::bad_alloc&) {
    borrar_parcial();
    throw;
  } catch (const std::exception& e) {
    // Comes before the error becomes a mere reason, so that an interruption behind it isn't
    // reported as a failed copy.
    plataforma::relanzar_interrupcion();
    por_que = e.what();
  }
  borrar_parcial();
  if (motivo) *motivo = por_que;
  return false;
}

bool _proxy_hecho(const fs::path& destino, const std::string& ruta) {
  std::error_code ec;
  if (!fs::exists(destino, ec)) return false;
  try {
    // Probes both files each time; if either probe throws, the copy counts as not made.
    return dur_video(_sonda(destino.string())) >= kProporcion * dur_video(_sonda(ruta));
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return false;
  }
}

}  // namespace medios
