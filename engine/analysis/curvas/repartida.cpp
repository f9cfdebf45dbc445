/*
 * Measures clips in stretches on worker processes and joins the pieces of each clip into one
 * curve. The parent sends a probe over the start of each clip, cuts the remainder into stretches
 * once the probe's hardware decision is known, then goes through the clips in order, checking each
 * seam as it collects. Requests and replies are flat byte strings without field names, so the
 * writing and the reading function of each must list the same fields in the same order. The
 * hardware decision is state of each process, which is why it travels in both directions.
 */
#include "curvas/repartida.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>

#include "curvas/conduccion.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "quibrano/lectura_hw.h"

namespace curvas {

namespace npz = herramientas::npz;

namespace {

// Integers go out as 8 bytes, lowest first, whatever the machine's own order; strings carry their
// length in front, so they may hold zero bytes.
struct Escritor {
  std::string s;
  void u64(std::uint64_t x) {
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
  }
  void texto(const std::string& t) {
    u64(t.size());
    s += t;
  }
  // The bits of the double are copied unchanged, so the value comes back exactly, with no rounding
  // through text.
  void real(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, 8);
    u64(u);
  }
  void miniaturas(const std::vector<cv::Mat>& v) {
    u64(v.size());
    for (const auto& g : v) {
      // The pixels are written as one block, which needs rows with no gaps between them; a view
      // into a larger image is cloned first to close them.
      const cv::Mat c = g.isContinuous() ? g : g.clone();
      u64(static_cast<std::uint64_t>(c.rows));
      u64(static_cast<std::uint64_t>(c.cols));
      u64(static_cast<std::uint64_t>(c.type()));
      texto(std::string(reinterpret_cast<const char*>(c.data), c.total() * c.elemSize()));
    }
  }
};

// Holds a reference, so the string read must outlive the reader. `pos` never passes the end, which
// keeps the unsigned `s.size() - pos` from wrapping in the length checks.
struct Lector {
  const std::string& s;
  std::size_t pos = 0;
  std::uint64_t u64() {
    if (s.size() - pos < 8) throw npz::ErrorNpz("tramo cortado");
    std::uint64_t x = 0;
    for (int i = 0; i < 8; ++i) x |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[pos + i])) << (8 * i);
    pos += 8;
    return x;
  }
  std::string texto() {
    const std::uint64_t n = u64();
    if (s.size() - pos < n) throw npz::ErrorNpz("tramo cortado");
    std::string t = s.substr(pos, n);
    pos += n;
    return t;
  }
  double real() {
    const std::uint64_t u = u64();
    double x;
    std::memcpy(&x, &u, 8);
    return x;
  }
  std::vector<cv::Mat> miniaturas() {
    std::vector<cv::Mat> r(u64());
    for (auto& g : r) {
      // Separate declarators are evaluated left to right, so the three reads follow the order
      // written; as arguments of one call their order would not be fixed.
      const int filas = static_cast<int>(u64()), cols = static_cast<int>(u64()), tipo = static_cast<int>(u64());
      const std::string b = texto();
      g = cv::Mat(filas, cols, tipo);
      // The block's length is compared with what rows, columns and type ask for before the copy,
      // so a mismatch throws instead of reading or writing out of bounds.
      if (b.size() != g.total() * g.elemSize()) throw npz::ErrorNpz("miniatura de tamaño imposible");
      std::memcpy(g.data, b.data(), b.size());
    }
    return r;
  }
};

// Three states in one integer: 0 for false, 1 for true, 2 for no decision yet.
std::uint64_t de_vt(std::optional<bool> vt) { return vt ? (*vt ? 1 : 0) : 2; }
std::optional<bool> a_vt(std::uint64_t x) {
  if (x == 2) return std::nullopt;
  return x == 1;
}

// The whole grid travels with each stretch; `desde` and `hasta` only mark the part to measure.
// Must mirror leer_pedido_tramo.
std::string carga_tramo(const std::string& v, const std::vector<int>& idx, double fps, int desde, int hasta,
                        std::optional<bool> vt) {
  Escritor e;
  e.texto(v);
  e.texto(npz::a_npy(npz::Arreglo::de(std::vector<std::int32_t>(idx.begin(), idx.end()))));
  e.real(fps);
  e.u64(static_cast<std::uint64_t>(desde));
  e.u64(static_cast<std::uint64_t>(hasta));
  e.u64(de_vt(vt));
  return e.s;
}

// Registered while the program's static objects are built. This is the worker's side: payload in,
// bytes for decodificar_tramo out.
plataforma::RegistroTarea g_tarea(TAREA_TRAMO, [](const std::string& carga) {
  const PedidoTramo p = leer_pedido_tramo(carga);
  return codificar_tramo(_tramo(p.video_file, p.idx, p.fps, p.desde, p.hasta, p.vt, vista_del_trabajador()));
});

// Exact comparison: same count, sizes and types, and a largest pixel difference of 0. Two empty
// images of equal size and type match without reaching cv::norm.
bool iguales(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size() || a[i].type() != b[i].type()) return false;
    if (!a[i].empty() && cv::norm(a[i], b[i], cv::NORM_INF) != 0.0) return false;
  }
  return true;
}

}  // namespace

PedidoTramo leer_pedido_tramo(const std::string& carga) {
  Lector l{carga};
  PedidoTramo p;
  p.video_file = l.texto();
  p.idx = npz::de_npy(l.texto()).como<int>();
  p.fps = l.real();
  p.desde = static_cast<int>(l.u64());
  p.hasta = static_cast<int>(l.u64());
  p.vt = a_vt(l.u64());
  return p;
}

std::string codificar_tramo(const Tramo& t) {
  Escritor e;
  e.u64(t.pieza.m.size());
  for (const auto& [n, v] : t.pieza.m) {
    e.texto(n);
    e.texto(npz::a_npy(npz::Arreglo::de(v)));
  }
  e.u64(static_cast<std::uint64_t>(t.pieza.hechos));
  e.u64(t.pieza.cortado ? 1 : 0);
  e.miniaturas(t.pieza.entrada);
  e.miniaturas(t.pieza.salida);
  e.u64(de_vt(t.vt));
  return e.s;
}

Tramo decodificar_tramo(const std::string& bytes) {
  Lector l{bytes};
  Tramo t;
  const std::uint64_t n = l.u64();
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string nombre = l.texto();
    t.pieza.m.emplace_back(std::move(nombre), npz::de_npy(l.texto()).como<double>());
  }
  t.pieza.hechos = static_cast<long long>(l.u64());
  t.pieza.cortado = l.u64() != 0;
  t.pieza.entrada = l.miniaturas();
  t.pieza.salida = l.miniaturas();
  t.vt = a_vt(l.u64());
  return t;
}

// The decision is set or removed before measuring because the same process may have measured
// another stretch of this clip and kept its decision. The one read back afterwards may differ from
// `vt`, and the stitching relies on it.
Tramo _tramo(const std::string& video_file, const std::vector<int>& idx, double fps, int desde, int hasta,
             std::optional<bool> vt, const VistaPersonas& vista) {
  if (vt)
    quibrano::fijar_vt_archivo(video_file, *vt);
  else
    quibrano::quitar_vt_archivo(video_file);
  Tramo t;
  t.pieza = _medir_tandas(video_file, idx, fps, desde, hasta, vista);
  t.vt = quibrano::vt_archivo_guardado(video_file);
  return t;
}

void _medir_repartidas(plataforma::Piscina& ex, const std::vector<std::string>& videos, double paso, int n,
                       double limite, std::optional<bool> solo_arg,
                       const std::function<void(const std::string&, const std::optional<Curva>&)>& entregar,
                       const std::string& tarea, const VistaPersonas& vista) {
  using reloj = std::chrono::steady_clock;
  // One deadline for the whole call: each wait gets only what is left of `limite`, and 0 once it
  // has passed.
  const auto fin = reloj::now() + std::chrono::duration_cast<reloj::duration>(std::chrono::duration<double>(limite));
  auto resto = [&] { return std::max(0.0, std::chrono::duration<double>(fin - reloj::now()).count()); };
  const bool solo = solo_arg ? *solo_arg : videos.size() == 1;

  struct Datos {
    std::vector<int> idx;
    double fps = 30.0;
  };
  std::map<std::string, Datos> datos;
  long long total = 0;
  for (const auto& v : videos) {
    auto [idx, fps] = _indices(v, paso);
    // Batches rounded up: a clip of 2 * TANDA + 1 samples counts as 3.
    total += (static_cast<long long>(idx.size()) + TANDA - 1) / TANDA;
    datos[v] = {std::move(idx), fps};
  }
  // Samples per stretch, aiming at about three stretches per process but never under TANDAS_TRAMO
  // batches. With n = 4, 240 batches give 240 / 12 = 20 batches a stretch; 60 would give 5, raised
  // to 8.
  const long long c =
      std::max<long long>(TANDAS_TRAMO, (total + 3LL * n - 1) / (3LL * n)) * TANDA;

  struct Plan {
    int desde, hasta;
    std::optional<bool> vt;
    plataforma::Piscina::Pedido pedido;
  };
  struct Sonda {
    plataforma::Piscina::Pedido pedido;
    int primera = 0;
  };
  std::map<std::string, Sonda> sondas;
  for (const auto& v : videos) {
    const auto& d = datos[v];
    const int N = static_cast<int>(d.idx.size());
    if (N < 2) continue;
    // A clip of more than 16 batches is probed with its first batch alone, so its decision is
    // known early; a shorter one is measured whole by the probe and gets no further stretches.
    const int primera = N > 2 * TANDAS_TRAMO * TANDA ? TANDA : N;
    std::optional<bool> vt;
    // Only a single-clip call starts from this process's decision; otherwise the probe starts with
    // none.
    if (solo) vt = quibrano::vt_archivo_guardado(v);
    sondas[v] = {ex.enviar(tarea, carga_tramo(v, d.idx, d.fps, 0, primera, vt)), primera};
  }

  struct Entrada {
    std::optional<Tramo> r0;
    std::vector<Plan> cola;
    std::exception_ptr error;
  };
  std::map<std::string, Entrada> tramos;
  for (const auto& v : videos) {
    auto it = sondas.find(v);
    if (it == sondas.end()) continue;
    const auto& d = datos[v];
    const int N = static_cast<int>(d.idx.size());
    Entrada e;
    // Pool failures and interruptions end the call at once. Any other failure belongs to this clip
    // and is kept until its turn, so that the clips before it are still handed over in order.
    try {
      e.r0 = decodificar_tramo(it->second.pedido.obtener(resto()));
    } catch (const plataforma::EsperaVencida&) {
      throw;
    } catch (const plataforma::PiscinaRota&) {
      throw;
    } catch (const plataforma::Interrupcion&) {
      throw;
    } catch (...) {
      e.error = std::current_exception();
    }
    if (e.r0)
      for (long long a = it->second.primera; a < N; a += c) {
        const int h = static_cast<int>(std::min<long long>(a + c, N));
        e.cola.push_back({static_cast<int>(a), h, e.r0->vt,
                          ex.enviar(tarea, carga_tramo(v, d.idx, d.fps, static_cast<int>(a), h, e.r0->vt))});
      }
    tramos[v] = std::move(e);
  }

  for (const auto& v : videos) {
    auto it = tramos.find(v);
    if (it == tramos.end()) {
      entregar(v, std::nullopt);
      continue;
    }
    Entrada e = std::move(it->second);
    tramos.erase(it);
    const auto& d = datos[v];
    try {
      if (e.error) std::rethrow_exception(e.error);
      std::vector<Tramo> partes{*e.r0};
      std::size_t k = 0;
      while (!partes.back().pieza.cortado && k < e.cola.size()) {
        Plan& p = e.cola[k];
        // The stretch before ended with hardware decided against, yet this one was sent with
        // another decision, so its result would not be what a single pass gives. It and all the
        // later ones are sent again with false; `continue` leaves `k` as it is, and the next round
        // collects the new request. An empty decision is not equal to false, so it triggers
        // nothing on the left side but is replaced on the right.
        if (partes.back().vt == false && p.vt != false) {
          for (std::size_t q = k; q < e.cola.size(); ++q) {
            Plan& r = e.cola[q];
            r.pedido = plataforma::Piscina::Pedido();  // cancelled when not started
            r.vt = false;
            r.pedido = ex.enviar(tarea, carga_tramo(v, d.idx, d.fps, r.desde, r.hasta, false));
          }
          continue;
        }
        Tramo r = decodificar_tramo(p.pedido.obtener(resto()));
        // The entry thumbnails of this stretch must equal the exit thumbnails of the one before;
        // otherwise the pieces do not describe one continuous pass and cannot be joined.
        if (!iguales(r.pieza.entrada, partes.back().pieza.salida)) throw Distinto(v);
        partes.push_back(std::move(r));
        ++k;
      }
      // Leaves this process with the decision of the last stretch used, as if it had measured the
      // clip itself.
      if (solo) {
        if (partes.back().vt)
          quibrano::fijar_vt_archivo(v, *partes.back().vt);
        else
          quibrano::quitar_vt_archivo(v);
      }
      std::vector<Pieza> piezas;
      for (auto& t : partes) piezas.push_back(std::move(t.pieza));
      entregar(v, _curva(v, paso, d.fps, d.idx, piezas));
    } catch (const Distinto&) {
      entregar(v, _medir_seguro(v, paso, vista));
    } catch (const plataforma::EsperaVencida&) {
      throw;
    } catch (const plataforma::PiscinaRota&) {
      throw;
    } catch (const std::exception& err) {
      // These two run while the exception is still the current one, so whatever they rethrow
      // leaves the call instead of being reported as a clip without a curve.
      plataforma::relanzar_interrupcion();
      plataforma::relanzar_agotado();
      _avisar_error(v, err);
      entregar(v, std::nullopt);
    }
  }
}

}  // namespace curvas
