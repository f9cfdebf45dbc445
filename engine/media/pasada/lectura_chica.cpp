#include "pasada/lectura_chica.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>
#include <tuple>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "ajustes_base/ajustes.h"
#include "config/potencia.h"
#include "pasada/filtros.h"
#include "pasada/grafo.h"
#include "pasada/union_aqui.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"

namespace fs = std::filesystem;

namespace pasada {
namespace {

// Hardware decoding is not offered on this system: a granted mode is declined at once.
constexpr bool kHayHardware = false;

constexpr std::size_t kColaError = 4096;  // error-output bytes kept (the last 400 are read)
constexpr int kTuboBytes = 1 << 20;       // a composite frame or so in the pipe at once
constexpr std::size_t kFramesEnTubo = 3;  // frames the pipe holds where the system allows
// Frames in flight beyond one per graph thread: as many as fit in kBytesEnVuelo, within these
// bounds. The measuring thread takes its frames unevenly (a grid frame, a view, a scene's end);
// a small picture's longer queue keeps the child decoding meanwhile.
constexpr std::size_t kMargenGrafo = 2, kMargenMaximo = 12;
constexpr std::size_t kBytesEnVuelo = std::size_t{4} << 20;
// Graph threads of one reader at most: two already keep up with the child's decoding of 1080p,
// and each costs about 11 MB of frame pools and scalers.
constexpr int kHilosGrafo = 4;
// A source read whole and decoded here: one decoder thread for each 2 Mbit/s of its video.
constexpr std::int64_t kBitsPorHiloChico = 2'000'000;

void sin_bloqueo(int fd) {
  int f = ::fcntl(fd, F_GETFL);
  if (f >= 0) ::fcntl(fd, F_SETFL, f | O_NONBLOCK);
}

// One read of what the pipe `fd` holds into the planes `planos` of the picture at `datos`, from
// byte `hecho` of their packed rows on: straight into the rows, one piece per row.
ssize_t leer_en_filas(int fd, unsigned char* datos, const std::vector<Plano>& planos, std::size_t hecho) {
  if (planos.size() == 1 && planos[0].paso == planos[0].fila) return ::read(fd, datos + hecho, bytes_de(planos) - hecho);
  iovec piezas[64];
  int n = 0;
  for (const Plano& p : planos) {
    const std::size_t bytes = p.fila * static_cast<std::size_t>(p.filas);
    if (hecho >= bytes) {
      hecho -= bytes;
      continue;
    }
    std::size_t y = hecho / p.fila, x = hecho % p.fila;
    for (; n < 64 && y < static_cast<std::size_t>(p.filas); ++n, ++y, x = 0)
      piezas[n] = {datos + p.desde + y * p.paso + x, p.fila - x};
    hecho = 0;
    if (n == 64) break;
  }
  return ::readv(fd, piezas, n);
}

// The range and matrix the probe names ("" for none); false for a name this library lacks.
bool color_de(const DimsCrudas& d, AVColorRange& rango, AVColorSpace& espacio) {
  rango = AVCOL_RANGE_UNSPECIFIED;
  espacio = AVCOL_SPC_UNSPECIFIED;
  if (!d.color_range.empty()) {
    const int r = av_color_range_from_name(d.color_range.c_str());
    if (r < 0) return false;
    rango = static_cast<AVColorRange>(r);
  }
  if (!d.color_space.empty()) {
    const int e = av_color_space_from_name(d.color_space.c_str());
    if (e < 0) return false;
    espacio = static_cast<AVColorSpace>(e);
  }
  return true;
}

// Replaces the descriptor's open file with /dev/null: the pipe end is closed while the number
// stays owned by the process object, which closes it later.
void soltar_tubo(int fd) {
  if (fd < 0) return;
  int nulo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nulo < 0) throw std::system_error(errno, std::generic_category(), "open /dev/null");
  int r = ::dup3(nulo, fd, O_CLOEXEC);
  int e = errno;
  ::close(nulo);
  if (r < 0) throw std::system_error(e, std::generic_category(), "dup3");
}

// UTF-8 decoding with U+FFFD for every byte that starts no valid sequence; code points out.
std::u32string decodificar_utf8(const std::string& b) {
  std::u32string r;
  std::size_t i = 0;
  const std::size_t n = b.size();
  auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(b[k]) & 0xC0) == 0x80; };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    char32_t cp;
    std::size_t largo;
    if (c < 0x80) { cp = c; largo = 1; }
    else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) { cp = ((c & 0x1F) << 6) | (b[i + 1] & 0x3F); largo = 2; }
    else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      cp = ((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F);
      largo = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) { cp = 0xFFFD; largo = 1; }
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) | ((b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F);
      largo = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) { cp = 0xFFFD; largo = 1; }
    } else { cp = 0xFFFD; largo = 1; }
    r.push_back(cp);
    i += largo;
  }
  return r;
}

std::string codificar_utf8(const std::u32string& t) {
  std::string r;
  for (char32_t c : t) plataforma::poner_utf8(r, c);
  return r;
}

bool es_blanco(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}
bool fin_de_linea(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

std::atomic<int> g_abiertos{0};

// The join rewrites the whole copy (twice, with its index moved to the front): room for hours of
// footage on a slow disk; a pause or cancel still ends it at once.
constexpr double kUnionLimite = 600.0;

// Removes the file if there; errors ignored.
void quitar(const fs::path& ruta) noexcept {
  std::error_code ec;
  fs::remove(ruta, ec);
}

// Removes a partial copy and the halves of one whose sound is encoded apart.
void quitar_copia(const fs::path& parcial) {
  quitar(parcial);
  quitar(parcial_video(parcial));
  quitar(parcial_sonido(parcial));
}

// Joins the halves of `parcial` into it; false when the join failed. A pause or cancel ends it and
// removes the copy and its halves.
bool unir(const fs::path& parcial) {
  try {
    return unir_aqui(parcial_video(parcial), parcial_sonido(parcial), parcial);
  } catch (const plataforma::Interrupcion&) {
    quitar_copia(parcial);
    throw;
  }
}

// Where all the child would do is decode the pictures and make them bgr24 by `a_bgr` (the
// halving), or send them as decoded (a small 8-bit 4:2:0 source), with no copy and no frame
// picked or repeated: the filter it runs on them; else nullopt.
std::optional<std::string> solo_decodificar(const ComandoPartido& p) {
  if (p.aparte) return std::nullopt;
  const std::size_t marcos = std::strlen("[in][s]");
  if (p.a_bgr.empty() && p.formato != AV_PIX_FMT_BGR24) {
    const char* nombre = av_get_pix_fmt_name(p.formato);
    if (!nombre) return std::nullopt;
    const std::string formato = std::string("format=") + nombre;
    if (p.filtro_hija != "[0:v]" + formato + "[v0]") return std::nullopt;
    return "[in]" + formato + "[s]";
  }
  if (p.a_bgr.size() <= marcos) return std::nullopt;
  if (p.filtro_hija != "[0:v]" + p.a_bgr.substr(4, p.a_bgr.size() - marcos) + "[v0]") return std::nullopt;
  return p.a_bgr;
}

// The decoder threads the child command asks for ("-threads"); 0 (the decoder's choice) where it
// names none.
int hilos_de(const std::vector<std::string>& argv) {
  const auto it = std::find(argv.begin(), argv.end(), "-threads");
  if (it == argv.end() || it + 1 == argv.end()) return 0;
  try {
    return std::max(0, std::stoi(it[1]));
  } catch (const std::exception&) {
    return 0;
  }
}

// RUVO_LECTURA_HILOS as a positive count, or none.
std::optional<int> hilos_fijados() {
  std::optional<long long> v;
  try {
    v = config::entero("RUVO_LECTURA_HILOS");
  } catch (const config::AjusteInvalido&) {
    return std::nullopt;  // any other text is ignored
  }
  if (!v || *v <= 0) return std::nullopt;
  return static_cast<int>(std::min(*v, 64LL));
}

}  // namespace

namespace {

// A reader's share of the cores, at least 2 and at most 8.
int parte_de(int nucleos, int lectores) noexcept { return std::clamp(nucleos / std::max(1, lectores), 2, 8); }

}  // namespace

int hilos_por_lector(int nucleos, int lectores) noexcept {
  // Frame threads wait on the frames they refer to: a lone reader's decoder fills the cores with
  // half as many threads again (at most 12). Beside other readers the share alone does.
  if (lectores <= 1) return std::clamp(3 * nucleos / 2, 2, 12);
  return parte_de(nucleos, lectores);
}

int lectores_abiertos() noexcept { return g_abiertos.load(); }

std::vector<int> hilos_de_tanda(int nucleos, const std::vector<double>& costos) {
  auto valido = [](double c) { return std::isfinite(c) && c > 0; };
  double suma = 0;
  int validos = 0;
  for (double c : costos)
    if (valido(c)) suma += c, ++validos;
  const double media = validos ? suma / validos : 1.0;
  const double total = suma + media * static_cast<double>(costos.size() - static_cast<std::size_t>(validos));
  // The threads the readers would take starting one after the other, shared out by cost.
  int reparto = 0;
  if (costos.size() == 1) return {hilos_por_lector(nucleos, 1)};
  for (std::size_t i = 1; i <= costos.size(); ++i) reparto += parte_de(nucleos, static_cast<int>(i));
  std::vector<int> hilos;
  for (double c : costos) {
    const double parte = static_cast<double>(reparto) * (valido(c) ? c : media) / total;
    hilos.push_back(static_cast<int>(std::clamp<long>(std::lround(parte), 2, 8)));
  }
  return hilos;
}

std::optional<std::vector<int>> hilos_en_tanda(const std::vector<double>& costos) {
  if (hilos_fijados() || config::tope_nucleos()) return std::nullopt;
  return hilos_de_tanda(config::nucleos(), costos);
}

bool activa() {
  return config::interruptor("RUVO_LECTURA");
}

LecturaChica::LecturaChica(const std::string& video_file, double fps, long long frame_count, int rotacion,
                           std::optional<Decodificacion> hw_pedido, std::optional<fs::path> proxy_,
                           std::optional<int> hilos, ServiciosLectura servicios)
    : _servicios_lectura(std::move(servicios)), _hilos(hilos) {
  if (proxy_ && !proxy_->empty()) proxy = *proxy_;
  _path = video_file;
  _fps = fps;
  _total = frame_count;
  auto dims = dims_crudas(_path, _servicios_lectura.sonda);
  if (!dims) throw std::runtime_error("ffprobe sin dimensiones");
  _wh = {dims->ancho, dims->alto};
  // A picture sent as decoded is converted here with the decoder's range and matrix; without
  // them known it goes as bgr24.
  if (color_de(*dims, _rango, _espacio)) _pix_fmt = dims->pix_fmt;
  Modo modo = decidir_modo(dims->codec, dims->pix_fmt, _path, hw_pedido, _servicios_lectura.hardware);
  _cupo = modo.cupo;
  try {
    if (modo.hw != Decodificacion::software && !kHayHardware) {
      _soltar_cupo();  // declined at once, as with the hardware switches off
      modo.hw = Decodificacion::software;
    }
    hw = modo.hw;
    _noref_hw = hw == Decodificacion::hardware && dims->pix_fmt == "yuv422p10le";
    incompleta = false;
    error.clear();
    _g = pasada::geometria(_wh.first, _wh.second, rotacion);
    _rot = rotacion;
    _audio = dims->audio;
    _inicio = dims->inicio;
    _base = dims->base;
    _bits_s = dims->bits_s;
    _contenedor = dims->contenedor;
    _n = 0;
    _abrir();
  } catch (...) {
    _soltar_cupo();
    throw;
  }
}

LecturaChica::~LecturaChica() {
  plataforma::SinInterrupcion quieto;
  try {
    cerrar();
  } catch (...) {
  }
  _tramos.reset();
  _copia.reset();
  if (_parcial) quitar_copia(*_parcial);
}

void LecturaChica::_soltar_cupo() noexcept { devolver(_cupo); }

std::string LecturaChica::name() const { return fs::path(_path).filename().string(); }

Tiempo LecturaChica::position() const { return {std::max(0LL, _n - 1), _fps}; }

double LecturaChica::position_ms() const { return static_cast<double>(std::max(0LL, _n - 1)) / _fps * 1000.0; }

// A reader counted in `g_abiertos` from its start until a child or decoder runs for it: the count
// is given back when none starts.
struct LecturaChica::Reserva {
  bool activa;
  ~Reserva() {
    if (activa) --g_abiertos;
  }
};

ParametrosComando LecturaChica::_parametros(int lectores) const {
  ParametrosComando p;
  p.entrada = "file:" + fs::absolute(_path).string();
  p.ancho = _wh.first;
  p.alto = _wh.second;
  p.hw = hw;
  p.noref_hw = _noref_hw;
  p.rot = _rot;
  p.audio = _audio;
  p.hilos = _hilos;
  p.pix_fmt = _pix_fmt;
  bool fijados = false;
  if (!p.hilos || *p.hilos == 0) {
    if (auto fijo = hilos_fijados()) {
      p.hilos = fijo;
      fijados = true;
    } else if (!config::tope_nucleos()) {
      p.hilos = hilos_por_lector(config::nucleos(), lectores);
    }
  }
  if (!fijados && p.hilos && *p.hilos > 0) p.hilos_grafo = hilos_de_grafo(p.ancho, p.alto, *p.hilos);
  p.g = _g;
  return p;
}

LecturaChica::Arranque LecturaChica::_arranque(ParametrosComando p, double duracion, int lectores) {
  Arranque a;
  a.tramos = proxy ? _preparar_copia(p, duracion, lectores) : 1;
  // Where the pictures this reader takes are the copy's own, the copy is encoded here from them.
  if (proxy && hw == Decodificacion::software && copia_aparte_fiel(_contenedor) &&
      _servicios_lectura.copia_aqui.value_or(true)) {
    ParametrosComando q = p;
    q.copia_aparte = true;
    Comando cq = construir_comando(q);
    if (!cq.cadena_aparte.empty() && !cq.copia_previa) {
      auto pq = partir(cq, _rango);
      if (pq && !(pq->resto.empty() && !pq->aparte) && copia_aqui_posible(pq->ancho, pq->alto, pq->formato)) {
        a.aqui = true;
        a.tramos = 1;
        a.p = std::move(q);
        a.c = std::move(cq);
        a.partido = std::move(pq);
        return a;
      }
    }
  }
  a.c = construir_comando(p);
  if (p.copia_aparte && a.c.cadena_aparte.empty()) {
    p.copia_aparte = false;  // pictures the stretches would not give alike
    a.c = construir_comando(p);
  }
  a.partido = partir(a.c, _rango);
  a.p = std::move(p);
  return a;
}

std::unique_ptr<PoolCrudos> LecturaChica::_preparar_partido(const ComandoPartido& partido) {
  // A picture the child made bgr24 carries the range and matrix its scaler gave it; one sent as
  // decoded, the source's.
  AVColorRange rango = _rango;
  AVColorSpace espacio = _espacio;
  if (const AVPixelFormat decodificado = av_get_pix_fmt(_pix_fmt.c_str());
      !partido.a_bgr.empty() && decodificado != AV_PIX_FMT_NONE)
    std::tie(rango, espacio) = marcas_tras(partido.a_bgr, _wh.first, _wh.second, decodificado, _rango, _espacio);
  auto pool = std::make_unique<PoolCrudos>(partido.ancho, partido.alto, partido.formato, rango, espacio);
  _argv = partido.argv;
  _crudo_w = partido.ancho;
  _crudo_h = partido.alto;
  if (_texto_vista != partido.vista || _texto_miniatura != partido.miniatura) {
    _grafo_vista.reset();
    _grafo_miniatura.reset();
    _texto_vista = partido.vista;
    _texto_miniatura = partido.miniatura;
  }
  return pool;
}

std::optional<std::string> LecturaChica::_decodificar_aqui(const std::optional<ComandoPartido>& partido) {
  // A child that would only decode and halve: the decoding is done here, on the decoder threads
  // the child would have, and the halving on the graph's threads. Where the file does not open
  // here the child reads it, and reports what it finds.
  std::optional<std::string> cabeza;
  if (partido && !_entera && hw == Decodificacion::software && _servicios_lectura.decodificar_aqui.value_or(true))
    cabeza = solo_decodificar(*partido);
  if (!cabeza) return cabeza;
  try {
    // A small, light stream decodes fast on few threads, and each thread's own stack and
    // allocator arena are room this process keeps. It is decoded a few frames ahead on a thread
    // of its own: the graph's threads take the frames rather than wait on each other to decode.
    _deco = std::make_unique<DecodificadorAqui>(_path, hilos_de(_argv), partido->a_bgr.empty() ? kBitsPorHiloChico : 0,
                                                DecodificadorAqui::adelanto_para(partido->ancho, partido->alto));
  } catch (const std::runtime_error&) {
    _deco.reset();
  }
  return cabeza;
}

void LecturaChica::_lanzar_hija(std::size_t tam_tubo, const PoolCrudos* pool) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  op.salidas_extra = _entera ? 2 : 0;
  auto proc = plataforma::Proceso::lanzar(_argv, op);
  _err_abierto = true;
  sin_bloqueo(proc.fd_error());
  // Room for a few frames, so the child writes the next ones while the reader measures
  // this one; where the system refuses that much, one frame or so (a smaller pipe only costs speed).
  const long grande = static_cast<long>(std::max<std::size_t>(kTuboBytes, kFramesEnTubo * tam_tubo));
  if (::fcntl(proc.fd_salida(), F_SETPIPE_SZ, grande) < 0) ::fcntl(proc.fd_salida(), F_SETPIPE_SZ, kTuboBytes);
  if (_entera) {
    const std::size_t fila_det = static_cast<std::size_t>(_g.dw) * 3;
    _aparte[0] = {proc.fd_salida(), pool->planos(), 0};
    _aparte[1] = {proc.fd_extra(0), {{0, fila_det, fila_det, _g.dh}}, CV_8UC3};
    _aparte[2] = {proc.fd_extra(1), {{0, CALIDAD_W, CALIDAD_W, CALIDAD_H}}, CV_8UC1};
    for (std::size_t i = 1; i < _aparte.size(); ++i)
      ::fcntl(_aparte[i].fd, F_SETPIPE_SZ, static_cast<long>(kFramesEnTubo * _aparte[i].bytes()));
  }
  _proc.emplace(std::move(proc));
}

void LecturaChica::_abrir() {
  // This reader is counted from here; the count is given back when no child starts.
  const bool reservado = !_contado;
  const int lectores = reservado ? g_abiertos.fetch_add(1) + 1 : g_abiertos.load();
  Reserva reserva{reservado};
  const double duracion = _fps > 0 ? static_cast<double>(_total) / _fps : 0.0;
  _tramos.reset();  // the earlier run's stretches
  _copia.reset();   // and copy
  Arranque a = _arranque(_parametros(lectores), duracion, lectores);
  _tam = a.c.tam;
  _noref = a.c.noref;
  _argv = a.c.argv;
  _crudo_w = _g.w;
  _crudo_h = _g.filas();
  _tubo_fin = false;
  _entera = a.partido && a.partido->resto.empty();
  if (_entera && !a.partido->aparte) {  // pictures this reader would not take
    a.partido.reset();
    _entera = false;
  }
  int k = 0;
  std::unique_ptr<PoolCrudos> pool;
  if (a.partido) {
    k = std::min(kHilosGrafo, a.p.hilos && *a.p.hilos > 0 ? *a.p.hilos : 2);
    pool = _preparar_partido(*a.partido);
  }
  const std::size_t tam_tubo = a.partido ? a.partido->tam_crudo() : static_cast<std::size_t>(_crudo_w) * _crudo_h * 3;
  _err.clear();
  _err_fin = false;
  _hija_bien = false;

  const std::optional<std::string> cabeza = _decodificar_aqui(a.partido);
  if (!_deco) _lanzar_hija(tam_tubo, pool.get());
  reserva.activa = false;
  _contado = true;
  _lanzar_copia(a.p, a.aqui ? std::string() : a.c.cadena_aparte, duracion, a.tramos);
  if (a.aqui)
    _copia = std::make_unique<CopiaAqui>(
        _path, a.partido->ancho, a.partido->alto, a.partido->formato, _rot, *a.p.parcial, !_audio,
        _servicios_lectura.codificadores_copia.value_or(
            codificadores_de_copia(config::tope_nucleos().value_or(config::nucleos()), lectores)));
  _pool = std::move(pool);
  _puestos = 0;
  if (a.partido) _montar_grafo(*a.partido, k, cabeza);
}

void LecturaChica::_montar_grafo(const ComandoPartido& partido, int k, const std::optional<std::string>& cabeza) {
  // The graph's threads read the pipes in turn, so the pictures are read (and the thumbnails
  // asked for ahead made) while this thread measures; a wake-up descriptor ends a read that
  // waits on the child.
  _despertar = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (_despertar < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  const std::size_t margen =
      std::clamp(kBytesEnVuelo / std::max<std::size_t>(1, partido.tam_crudo()), kMargenGrafo, kMargenMaximo);
  GrafoEnHilos::Fuente fuente;
  fuente.leer = [this](unsigned& pedidas, std::vector<cv::Mat>& hechos) -> std::shared_ptr<const AVFrame> {
    std::shared_ptr<const AVFrame> crudo;
    if (_deco) {
      crudo = _deco->siguiente();
      if (!crudo) return nullptr;
    } else if (_entera) {
      // The child made the detector and quality frames: they come with the picture.
      Entrega e;
      if (!_leer_aparte(e, _despertar)) return nullptr;
      hechos = {std::move(e.detector), std::move(e.calidad)};
      crudo = std::move(e.crudo);
    } else {
      auto nuevo = _pool->nuevo();
      if (!nuevo) throw std::bad_alloc();
      if (!_leer_filas(nuevo->data[0], _pool->planos(), _despertar)) return nullptr;
      crudo = std::move(nuevo);
    }
    // A failed copy leaves the pass as it is. A picture halved on the graph's threads goes to
    // the copy as it is delivered.
    if (_copia && !_deco) _copia->poner(crudo);
    // Pipe picture p is delivered as frame p.
    const long long p = _puestos++;
    std::lock_guard l(_m_pedidas);
    pedidas = (_pedidas && _pedidas(p) ? 1u : 0u) | (_vistas_pedidas && _vistas_pedidas(p) ? 2u : 0u);
    return crudo;
  };
  fuente.despertar = [this, fd = _despertar] {
    if (_deco) _deco->parar();
    const std::uint64_t uno = 1;
    [[maybe_unused]] auto r = ::write(fd, &uno, sizeof uno);
  };
  if (_deco) {
    fuente.cabeza = *cabeza;
    if (partido.a_bgr.empty()) fuente.formato_cabeza = partido.formato;
    fuente.media = _copia && _copia->toma_420();
  }
  std::string texto;
  // The detector branch from only the blocks it keeps and the quality frame made here, unless a
  // test gives the graph.
  std::optional<DetectorReducido> detector;
  std::optional<CalidadReducida> calidad;
  if (!_entera) {
    if (_servicios_lectura.grafo) {
      texto = _servicios_lectura.grafo(partido.resto);
    } else if (partido.detector || partido.calidad) {
      texto = partido.resto_reducido;
      detector = partido.detector;
      calidad = partido.calidad;
    } else {
      texto = partido.resto;
    }
  }
  _grafo = std::make_unique<GrafoEnHilos>(std::move(texto), partido.ancho, partido.alto, k, k + margen,
                                          std::vector<std::string>{"sd", "sq"},
                                          std::vector<std::string>{partido.miniatura, partido.vista},
                                          std::move(fuente), std::move(detector), std::move(calidad));
}

int LecturaChica::_preparar_copia(ParametrosComando& p, double duracion, int lectores) {
  fs::path nuevo = nombre_parcial(fs::absolute(*proxy));
  if (_parcial && *_parcial != nuevo) quitar_copia(*_parcial);  // the earlier run's unfinished copy
  _parcial = nuevo;
  fs::path carpeta = nuevo.parent_path();
  if (!fs::is_directory(carpeta)) fs::create_directory(carpeta);  // that one level only
  // The copy's sound is encoded by a child of its own, off this child's one main thread, and
  // joined to the pictures once both are complete.
  p.sonido_aparte = _audio;
  p.parcial = _audio ? parcial_video(nuevo) : nuevo;
  // A long copy's pictures, where the file is cheap to decode, are encoded in stretches by
  // children of their own, off this child's one main thread too.
  const int tramos = _servicios_lectura.tramos_copia.value_or(
      decodificacion_barata(_bits_s, _wh.first, _wh.second, _fps)
          ? tramos_de_copia(duracion, config::tope_nucleos().value_or(config::nucleos()), lectores)
          : 1);
  if (tramos >= 2 && hw == Decodificacion::software && _base > 0 && copia_aparte_fiel(_contenedor))
    p.copia_aparte = true;
  return tramos;
}

void LecturaChica::_lanzar_copia(const ParametrosComando& p, const std::string& cadena_aparte, double duracion,
                                 int tramos) {
  _sonido_bien = false;
  if (_parcial && _audio) {
    plataforma::OpcionesProceso os;
    os.capturar_salida = false;
    os.descartar = true;
    _proc_sonido.emplace(plataforma::Proceso::lanzar(comando_sonido(p.entrada, parcial_sonido(*_parcial)), os));
  }
  if (p.copia_aparte && !cadena_aparte.empty()) {
    Tramo modelo;
    modelo.entrada = p.entrada;
    modelo.cadena = cadena_aparte;
    modelo.inicio = _inicio;
    modelo.base = _base;
    modelo.duracion = duracion;
    modelo.hilos = std::max(2, (p.hilos && *p.hilos > 0 ? *p.hilos : 2) / tramos);
    _tramos.emplace(modelo, cortes_de_tramos(duracion, tramos), *_parcial);
  }
}

void LecturaChica::pedir_miniaturas(std::function<bool(long long n)> cuales) {
  std::lock_guard l(_m_pedidas);
  _pedidas = std::move(cuales);
}

void LecturaChica::pedir_vistas(std::function<bool(long long n)> cuales) {
  std::lock_guard l(_m_pedidas);
  _vistas_pedidas = std::move(cuales);
}

int LecturaChica::hilos_grafo() const noexcept { return _grafo ? _grafo->hilos() : 0; }

std::size_t LecturaChica::tope_grafo() const noexcept { return _grafo ? _grafo->tope() : 0; }

void LecturaChica::_drenar_error(int fd) noexcept {
  if (fd < 0 || _err_fin) return;
  char buf[4096];
  while (true) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r > 0) {
      _err.append(buf, static_cast<std::size_t>(r));
      if (_err.size() > 2 * kColaError) _err.erase(0, _err.size() - kColaError);
      continue;
    }
    if (r == 0) _err_fin = true;
    if (r < 0 && errno == EINTR) continue;
    return;  // EAGAIN or an error: nothing more now
  }
}

bool LecturaChica::_leer_filas(unsigned char* datos, const std::vector<Plano>& planos, int despertar) {
  const std::size_t total = bytes_de(planos);
  std::size_t hecho = 0;  // bytes of the packed rows read so far
  while (hecho < total) {
    pollfd fds[3];
    int nf = 0, i_err = -1, i_int = -1, i_desp = -1;
    fds[nf++] = {_proc->fd_salida(), POLLIN, 0};
    if (!_err_fin) {
      i_err = nf;
      fds[nf++] = {_proc->fd_error(), POLLIN, 0};
    }
    if (despertar >= 0) {
      i_desp = nf;
      fds[nf++] = {despertar, POLLIN, 0};
    } else if (!plataforma::interrupcion_suprimida()) {
      i_int = nf;
      fds[nf++] = {plataforma::fd_interrupcion(), POLLIN, 0};
    }
    int r = ::poll(fds, static_cast<nfds_t>(nf), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (i_desp >= 0 && fds[i_desp].revents) return false;
    if (i_int >= 0 && fds[i_int].revents) plataforma::comprobar_interrupcion();
    if (i_err >= 0 && fds[i_err].revents) _drenar_error(_proc->fd_error());
    if (fds[0].revents == 0) continue;
    const ssize_t k = leer_en_filas(_proc->fd_salida(), datos, planos, hecho);
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::system_error(errno, std::generic_category(), "read pipe");
    }
    if (k == 0) return false;  // end of stream: a cut frame is no frame
    hecho += static_cast<std::size_t>(k);
  }
  return true;
}

unsigned char* LecturaChica::Pieza::datos() const noexcept { return crudo ? crudo->data[0] : mat.data; }

bool LecturaChica::_leer_aparte(Entrega& e, int despertar) {
  // The child may write a few frames to one pipe before the same frame to the next, and waits
  // while a pipe is full: every pipe is read as it fills, each frame kept until the others' come.
  auto completa = [this] {
    return std::all_of(_aparte.begin(), _aparte.end(), [](const Aparte& t) { return !t.listas.empty(); });
  };
  while (!completa()) {
    for (const Aparte& t : _aparte)
      if (t.fin && t.listas.empty()) return false;  // a frame cut short is no frame
    pollfd fds[5];
    int donde[3], nf = 0, i_err = -1, i_int = -1, i_desp = -1;
    for (std::size_t i = 0; i < _aparte.size(); ++i) {
      donde[i] = _aparte[i].fin ? -1 : nf;
      if (!_aparte[i].fin) fds[nf++] = {_aparte[i].fd, POLLIN, 0};
    }
    if (!_err_fin) {
      i_err = nf;
      fds[nf++] = {_proc->fd_error(), POLLIN, 0};
    }
    if (despertar >= 0) {
      i_desp = nf;
      fds[nf++] = {despertar, POLLIN, 0};
    } else if (!plataforma::interrupcion_suprimida()) {
      i_int = nf;
      fds[nf++] = {plataforma::fd_interrupcion(), POLLIN, 0};
    }
    if (::poll(fds, static_cast<nfds_t>(nf), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (i_desp >= 0 && fds[i_desp].revents) return false;
    if (i_int >= 0 && fds[i_int].revents) plataforma::comprobar_interrupcion();
    if (i_err >= 0 && fds[i_err].revents) _drenar_error(_proc->fd_error());
    for (std::size_t i = 0; i < _aparte.size(); ++i) {
      Aparte& t = _aparte[i];
      if (donde[i] < 0 || fds[donde[i]].revents == 0) continue;
      if (!t.actual.datos()) {
        if (i == 0) {
          auto crudo = _pool->nuevo();
          if (!crudo) throw std::bad_alloc();
          t.actual.crudo = std::move(crudo);
        } else {
          t.actual.mat.create(t.planos[0].filas, static_cast<int>(t.planos[0].fila / CV_ELEM_SIZE(t.tipo)), t.tipo);
        }
      }
      const ssize_t k = leer_en_filas(t.fd, t.actual.datos(), t.planos, t.hecho);
      if (k < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw std::system_error(errno, std::generic_category(), "read pipe");
      }
      if (k == 0) {
        t.fin = true;
        continue;
      }
      t.hecho += static_cast<std::size_t>(k);
      if (t.hecho == t.bytes()) {
        t.listas.push_back(std::move(t.actual));
        t.actual = {};
        t.hecho = 0;
      }
    }
  }
  auto sacar = [](Aparte& t) {
    Pieza p = std::move(t.listas.front());
    t.listas.pop_front();
    return p;
  };
  e.crudo = std::move(sacar(_aparte[0]).crudo);
  e.detector = std::move(sacar(_aparte[1]).mat);
  e.calidad = std::move(sacar(_aparte[2]).mat);
  return true;
}

cv::Mat LecturaChica::_leer_exacto(int filas, int columnas) {
  cv::Mat cuadro(filas, columnas, CV_8UC3);
  const std::size_t fila = static_cast<std::size_t>(columnas) * 3;
  if (!_leer_filas(cuadro.ptr<unsigned char>(), {{0, fila, fila, filas}})) return {};
  return cuadro;
}

LecturaChica::Entrega LecturaChica::_siguiente() {
  if (!_grafo) return {_leer_exacto(_g.filas(), _g.w), {}, {}, {}};
  // A request pending stops every read, also when the frame is already filtered, and one that
  // comes while the frame is awaited.
  auto comprobar = [] {
    if (!plataforma::interrupcion_suprimida()) plataforma::comprobar_interrupcion();
  };
  comprobar();
  GrafoEnHilos::Hecho hecho = _grafo->sacar_todo(comprobar);
  if (!hecho.crudo) {
    _tubo_fin = true;
    return {};
  }
  // The copy takes the picture's own 4:2:0 halving where one was made, else the bgr24 one.
  if (_copia && _deco) _copia->poner(hecho.media ? hecho.media : hecho.crudo);
  const cv::Mat& det = hecho.salidas.at(0);
  const cv::Mat& cal = hecho.salidas.at(1);
  if (det.rows != _g.dh || det.cols != _g.dw || cal.rows != CALIDAD_H || cal.cols != CALIDAD_W)
    throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  hecho.extras.resize(2);
  const cv::Mat& vis = hecho.extras[1];
  if (!vis.empty() && (vis.rows != _g.h || vis.cols != _g.w))
    throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  return {{}, std::move(hecho.salidas[0]), std::move(hecho.salidas[1]), std::move(hecho.extras[0]),
          std::move(hecho.extras[1]), std::move(hecho.crudo)};
}

ResultadoLectura LecturaChica::read(bool decode, bool /*advance*/) {
  if (!_proc && !_deco) return {};
  // A failure of the in-process graph ends the pass as a short one and reaches the caller.
  auto siguiente = [this] {
    try {
      return _siguiente();
    } catch (const ErrorGrafo& e) {
      const std::string motivo = e.what();
      incompleta = true;
      cerrar();
      error = motivo;
      throw;
    }
  };
  // Pipe picture p is frame p of the file: the child decodes every frame, or repeats the last
  // decoded one where its decoder skipped one.
  Entrega entregar = siguiente();
  if (entregar.vacia()) {
    if (_copia && _tubo_fin) _copia->fin();  // every picture of the pipe went to the copy
    incompleta = _n < _total - 3;
    cerrar();
    return {};
  }
  ++_n;
  if (!decode) return {true, {}};
  // Fresh pictures every frame: what a caller kept of the last one stays as it was.
  _miniatura.release();
  calidad.release();
  if (!entregar.compuesto.empty()) {
    const cv::Mat& c = entregar.compuesto;
    _vista = c.rowRange(0, _g.h);
    cv::Mat banda = c.rowRange(_g.h + _g.dh, _g.filas());
    cv::extractChannel(banda(cv::Rect(0, 0, MINIATURA, _g.mh)), _miniatura, 0);
    cv::extractChannel(banda(cv::Rect(MINIATURA, 0, CALIDAD_W, CALIDAD_H)), calidad, 0);
    _crudo.reset();
    return {true, c(cv::Rect(0, _g.h, _g.dw, _g.dh)).clone()};
  }
  if (entregar.calidad.channels() == 1)
    calidad = std::move(entregar.calidad);
  else
    cv::extractChannel(entregar.calidad, calidad, 0);
  if (!entregar.miniatura.empty()) _miniatura = miniatura_de(std::move(entregar.miniatura));
  _crudo = std::move(entregar.crudo);
  _vista = std::move(entregar.vista);  // empty unless made ahead
  return {true, std::move(entregar.detector)};
}

cv::Mat LecturaChica::miniatura_de(cv::Mat cuadro) const {
  if (cuadro.rows != _g.mh || cuadro.cols != MINIATURA) throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  if (cuadro.channels() == 1) return cuadro;
  cv::Mat gris;
  cv::extractChannel(cuadro, gris, 0);
  return gris;
}

const cv::Mat& LecturaChica::vista() {
  if (_vista.empty() && _crudo) {
    if (!_grafo_vista)
      _grafo_vista = std::make_unique<Grafo>(_texto_vista, _crudo->width, _crudo->height, std::vector<std::string>{"s"},
                                             static_cast<AVPixelFormat>(_crudo->format));
    cv::Mat v = std::move(_grafo_vista->filtrar(*_crudo).at(0));
    if (v.rows != _g.h || v.cols != _g.w) throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
    _vista = std::move(v);
  }
  return _vista;
}

const cv::Mat& LecturaChica::miniatura() {
  if (_miniatura.empty() && _crudo) {
    if (!_grafo_miniatura || !_grafo_miniatura->toma(*_crudo))
      _grafo_miniatura = std::make_unique<RamaAqui>(_texto_miniatura, *_crudo);
    _miniatura = miniatura_de(_grafo_miniatura->filtrar(*_crudo));
  }
  return _miniatura;
}

void LecturaChica::reset() {
  cerrar();
  _n = 0;
  _abrir();
}

void LecturaChica::seek(const Tiempo&) { throw NoSoportado("la lectura única no salta"); }

void LecturaChica::cerrar() {
  // A copy short of pictures is dropped first: the graph's reading thread may wait on it.
  if (_copia && !_copia->entrada_completa()) _copia->dejar();
  if (_grafo) {
    _grafo->parar();
    _grafo.reset();
  }
  _pool.reset();  // its buffers still held are freed as they are let go
  if (_despertar >= 0) {
    ::close(_despertar);
    _despertar = -1;
  }
  _aparte = {};
  if (!_proc && !_deco) return;
  _soltar_cupo();
  if (_contado) {
    _contado = false;
    --g_abiertos;
  }
  if (_deco) {
    // The graph's threads are joined; the decoding ends with them.
    _deco->terminar();
    _hija_bien = _deco->bien();
    if (incompleta) error = _deco->error();
    _deco.reset();
    _tras_decodificar();
    return;
  }
  plataforma::Proceso proc = std::move(*_proc);
  _proc.reset();
  const double limite = _parcial ? 60.0 : 5.0;
  auto drenar = [&] { _drenar_error(proc.fd_error()); };
  bool termino = false;
  std::string fallo_espera;
  try {
    soltar_tubo(proc.fd_salida());
    soltar_tubo(proc.fd_extra(0));
    soltar_tubo(proc.fd_extra(1));
    const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite);
    while (true) {
      drenar();
      if (proc.sondear()) {
        termino = true;
        break;
      }
      auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      if (falta.count() <= 0) break;
      pollfd fds[2];
      int nf = 0;
      if (!_err_fin) fds[nf++] = {proc.fd_error(), POLLIN, 0};
      const bool vigilar = !plataforma::interrupcion_suprimida();
      if (vigilar) fds[nf++] = {plataforma::fd_interrupcion(), POLLIN, 0};
      ::poll(fds, static_cast<nfds_t>(nf), static_cast<int>(std::min<long long>(falta.count(), 20)));
      if (vigilar) plataforma::comprobar_interrupcion();
    }
  } catch (const plataforma::Interrupcion&) {
    proc.matar();
    _err_abierto = false;
    _proc_sonido.reset();  // killed with it
    if (_tramos) _tramos->matar();
    if (_copia) _copia->dejar();
    throw;
  } catch (const std::exception& e) {
    fallo_espera = e.what();
  } catch (...) {
    fallo_espera = "fallo desconocido";
  }
  if (!termino) proc.matar();
  drenar();
  _hija_bien = termino && proc.codigo() == 0;
  if (_err_abierto) {
    if (incompleta) error = _ultimo_error();
    _err_abierto = false;
  }
  // The child was killed unwaited: the log and the pass's error say why.
  if (!fallo_espera.empty()) {
    const std::string motivo = "la espera de la lectura falló: " + fallo_espera;
    std::cerr << "  [Lectura] " << name() << ": " << motivo << std::endl;
    if (error.empty()) error = motivo;
  }
  _tras_decodificar();
}

void LecturaChica::_tras_decodificar() {
  if (_proc_sonido) {
    // The sound is waited for only for a copy that can still be installed; else (and on a pause or
    // cancel) it is killed.
    plataforma::Proceso sonido = std::move(*_proc_sonido);
    _proc_sonido.reset();
    _sonido_bien = (_hija_bien && !incompleta ? sonido.esperar(60.0) : std::nullopt) == 0;
  }
  // The stretches are waited for by `terminar_proxy`, only for a copy that can still be installed.
  if (_tramos && !(_hija_bien && !incompleta)) _tramos->matar();
  if (_copia && !(_hija_bien && !incompleta)) _copia->dejar();
}

std::string LecturaChica::_ultimo_error() const { return ultima_linea_error(_err); }

std::string ultima_linea_error(const std::string& salida) {
  std::string cola = salida.size() > 400 ? salida.substr(salida.size() - 400) : salida;
  std::u32string t = decodificar_utf8(cola);
  std::size_t a = 0, b = t.size();
  while (a < b && es_blanco(t[a])) ++a;
  while (b > a && es_blanco(t[b - 1])) --b;
  if (a == b) return "";
  std::size_t inicio = a;
  for (std::size_t i = a; i < b; ++i)
    if (fin_de_linea(t[i])) inicio = i + 1;
  std::u32string linea = t.substr(inicio, std::min<std::size_t>(200, b - inicio));
  return codificar_utf8(linea);
}

bool LecturaChica::terminar_proxy() {
  if (!_parcial) return false;
  cerrar();
  const fs::path parcial = *_parcial;
  _parcial.reset();
  bool bueno = !incompleta && _n > 0 && _hija_bien && proxy;
  if (_copia) {
    bueno = _copia->esperar() && bueno;
    _copia.reset();
  }
  if (_tramos) {
    // The stretches (and the sound) joined into the partial copy.
    try {
      bueno = bueno && (!_audio || _sonido_bien) && _tramos->esperar(kUnionLimite) &&
              _tramos->unir(_audio ? std::optional<fs::path>(parcial_sonido(parcial)) : std::nullopt, parcial,
                            kUnionLimite);
    } catch (const plataforma::Interrupcion&) {
      _tramos.reset();
      quitar_copia(parcial);
      throw;
    }
    _tramos.reset();
    quitar(parcial_video(parcial));
    quitar(parcial_sonido(parcial));
  } else if (_audio) {
    // The pictures and the sound were encoded apart: joined into the partial copy.
    bueno = bueno && _sonido_bien && unir(parcial);
    quitar(parcial_video(parcial));
    quitar(parcial_sonido(parcial));
  }
  try {
    std::error_code ec;
    bueno = bueno && fs::exists(parcial, ec) && fs::file_size(parcial, ec) > 0 && !ec;
    if (bueno) plataforma::reemplazar(parcial, *proxy);
    else fs::remove(parcial);
  } catch (const fs::filesystem_error&) {
    bueno = false;
  }
  return bueno;
}

}  // namespace pasada
