/*
 * Obtains mono PCM either from an in-process decoder module or from an ffmpeg child, and hands the
 * bytes to a callback as they arrive. pcm_mono counts the bytes and lets despachar choose the
 * route, with the child as the fallback. The typed variants sit on top of pcm_mono and regroup its
 * arbitrarily cut pieces into whole samples, carrying leftover bytes from one piece to the next.
 * The callback runs synchronously, so a slow receiver also uses up the child's time limit.
 */
#include "medios/pcm.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "plataforma/subproceso.h"

namespace medios {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSistema = "/usr/bin/ffmpeg";

// The child's bytes to `recibir` until it closes its output, its error output read and dropped.
ResultadoPcm por_hija(const PedidoPcm& p, const RecibirPcm& recibir) {
  ResultadoPcm r;
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  std::optional<plataforma::Proceso> proc;
  try {
    proc.emplace(plataforma::Proceso::lanzar(argv_pcm(p), op));
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    r.fallo = e.what();
    return r;
  }
  // From here on failures are the child's own: a timeout leaves `codigo` at -1, while a normal
  // exit fills it in.
  r.corrio = true;
  using Reloj = std::chrono::steady_clock;
  const auto fin = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(p.limite_s));
  const auto vencido = [&] {
    proc->matar();
    r.vencido = true;
    r.fallo = "decodificación cortada a los " + herramientas::fijo(p.limite_s, 0) + " s";
    return r;
  };
  std::vector<std::uint8_t> buf(1 << 16);
  bool error = true;
  for (;;) {
    pollfd fds[3];
    int nf = 0, i_err = -1, i_int = -1;
    fds[nf++] = {proc->fd_salida(), POLLIN, 0};
    // The slots shift as descriptors come and go, so the indexes are recorded on each round; -1
    // means not polled.
    if (error) {
      i_err = nf;
      fds[nf++] = {proc->fd_error(), POLLIN, 0};
    }
    if (!plataforma::interrupcion_suprimida()) {
      i_int = nf;
      fds[nf++] = {plataforma::fd_interrupcion(), POLLIN, 0};
    }
    const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now()).count();
    if (queda <= 0) return vencido();
    // Waiting at most 1000 ms keeps the cast to int in range however long the limit is; the loop
    // then recomputes the time left.
    const int k = ::poll(fds, static_cast<nfds_t>(nf), static_cast<int>(std::min<long long>(queda, 1000)));
    if (k < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (i_int >= 0 && fds[i_int].revents) plataforma::comprobar_interrupcion();
    // The error pipe must be drained, or a child that fills it would block and stop producing
    // sound. Once it closes it leaves the poll set, since a closed pipe would wake every poll at
    // once.
    if (i_err >= 0 && fds[i_err].revents) {
      char tirar[4096];
      const ssize_t n = ::read(proc->fd_error(), tirar, sizeof tirar);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) error = false;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(proc->fd_salida(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::system_error(errno, std::generic_category(), "read pipe");
    }
    if (n == 0) break;
    recibir(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
  }
  // Closed output does not mean the child has exited, so the wait for its status gets only what
  // remains of the same limit.
  const double queda_s = std::chrono::duration<double>(fin - Reloj::now()).count();
  const auto codigo = queda_s > 0 ? proc->esperar(queda_s) : std::nullopt;
  if (!codigo) return vencido();
  r.codigo = *codigo;
  if (r.codigo != 0) r.fallo = "ffmpeg terminó con " + std::to_string(r.codigo);
  return r;
}

// In this process where the system's ffmpeg is in use and the module gives the bytes; else the
// child.
ResultadoPcm despachar(const PedidoPcm& pedido, const RecibirPcm& recibir) {
  if (pcm_en_proceso()) {
    FirmaPcm* aqui = nullptr;
    try {
      aqui = plataforma::entrada<FirmaPcm>("medios_pcm", "medios_pcm_mono");
    } catch (const plataforma::ModuloAusente&) {
      aqui = nullptr;  // the child, then
    }
    // An empty result means the module handed nothing on, so the child can start from the first
    // byte without duplicates.
    if (aqui)
      if (auto r = aqui(pedido, recibir)) return *r;
  }
  return por_hija(pedido, recibir);
}

// Bytes to samples of T (little-endian, as this host).
template <class T>
ResultadoPcm en_muestras(const PedidoPcm& p, const std::function<void(std::span<const T>)>& recibir) {
  std::vector<T> m;
  std::uint8_t resto[sizeof(T)];
  std::size_t en_resto = 0;
  return pcm_mono(p, [&](std::span<const std::uint8_t> b) {
    m.clear();
    std::size_t i = 0;
    // With floats and two pieces of 6 bytes, the first yields one sample and leaves 2 bytes; the
    // second completes that sample with 2 bytes and yields another from its last 4.
    if (en_resto > 0) {
      while (en_resto < sizeof(T) && i < b.size()) resto[en_resto++] = b[i++];
      if (en_resto < sizeof(T)) return;
      m.emplace_back();
      std::memcpy(&m.back(), resto, sizeof(T));
      en_resto = 0;
    }
    const std::size_t enteras = (b.size() - i) / sizeof(T), base = m.size();
    m.resize(base + enteras);
    // Copied rather than cast, because a piece may start at an address not aligned for T.
    std::memcpy(m.data() + base, b.data() + i, enteras * sizeof(T));
    i += enteras * sizeof(T);
    while (i < b.size()) resto[en_resto++] = b[i++];
    if (!m.empty()) recibir(std::span<const T>(m.data(), m.size()));
  });
}

}  // namespace

ResultadoPcm pcm_s16(PedidoPcm pedido, const std::function<void(std::span<const std::int16_t>)>& recibir) {
  pedido.flotante = false;
  return en_muestras<std::int16_t>(pedido, recibir);
}

ResultadoPcm pcm_f32(PedidoPcm pedido, const std::function<void(std::span<const float>)>& recibir) {
  pedido.flotante = true;
  return en_muestras<float>(pedido, recibir);
}

std::vector<std::string> argv_pcm(const PedidoPcm& p) {
  std::vector<std::string> a = {herramientas::ruta("ffmpeg"), "-v", p.errores ? "error" : "quiet"};
  if (p.desde) a.insert(a.end(), {"-ss", *p.desde});
  if (p.durante) a.insert(a.end(), {"-t", *p.durante});
  // The "file:" prefix and absolute path stop a name with a colon or leading dash being read as a
  // protocol or option.
  a.insert(a.end(), {"-i", "file:" + fs::absolute(p.archivo).string()});
  if (p.primera) a.insert(a.end(), {"-map", "0:a:0"});
  a.insert(a.end(), {"-vn", "-ac", "1", "-ar", std::to_string(p.tasa), "-f", p.flotante ? "f32le" : "s16le", p.salida});
  return a;
}

bool pcm_en_proceso() {
  const auto b = herramientas::binario("ffmpeg");
  if (!b) return false;
  std::error_code e;
  const fs::path real = fs::weakly_canonical(*b, e);
  // The error code is tested twice because the second lookup overwrites it.
  return !e && real == fs::weakly_canonical(kSistema, e) && !e;
}

ResultadoPcm pcm_mono(const PedidoPcm& pedido, const RecibirPcm& recibir_bytes) {
  std::size_t bytes = 0;
  const RecibirPcm recibir = [&](std::span<const std::uint8_t> b) {
    // Counted before regrouping, so 7 bytes of 16-bit sound report 7 although only 3 samples are
    // delivered.
    bytes += b.size();
    recibir_bytes(b);
  };
  auto r = despachar(pedido, recibir);
  r.bytes = bytes;
  return r;
}


}  // namespace medios
