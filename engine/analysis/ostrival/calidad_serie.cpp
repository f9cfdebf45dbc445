#include "ostrival/calidad_serie.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "filas/tablas.h"
#include "herramientas/herramientas.h"
#include "herramientas/registro.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/caras_cascada.h"
#include "plataforma/imagen.h"

namespace ostrival {

namespace {

using i128 = __int128;

i128 piso_div(i128 a, i128 b) {  // b > 0
  i128 q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

i128 techo_div(i128 a, i128 b) {  // b > 0
  return -piso_div(-a, b);
}

i128 mcd(i128 a, i128 b) {
  if (a < 0) a = -a;
  while (b != 0) {
    i128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

i128 abs128(i128 x) { return x < 0 ? -x : x; }

// All `n` bytes at `desde` of the file `fd`, through interrupted and short calls.
bool escribir_en(int fd, const unsigned char* p, std::size_t n, off_t desde) {
  while (n > 0) {
    const ssize_t k = ::pwrite(fd, p, n, desde);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
    desde += k;
  }
  return true;
}

bool leer_en(int fd, unsigned char* p, std::size_t n, off_t desde) {
  while (n > 0) {
    const ssize_t k = ::pread(fd, p, n, desde);
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) errno = EIO;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
    desde += k;
  }
  return true;
}

herramientas::CanalRegistro& canal() {
  static herramientas::CanalRegistro c("ostrival");
  return c;
}

}  // namespace

AjustesEscenas& ajustes_escenas() {
  static AjustesEscenas a = [] {
    AjustesEscenas r;
    const Interruptores& i = interruptores();
    r.caras = i.caras;
    r.rapida = i.rapida;
    r.borrador = i.borrador;
    r.ffmpeg = herramientas::binario("ffmpeg").has_value();
    if (const auto h = config::entero("RUVO_CARAS_HILOS")) r.hilos_caras = static_cast<int>(std::clamp<long long>(*h, 0, 16));
    if (const auto e = config::entero("RUVO_CARAS_ESPERA")) r.espera_caras = std::clamp<long long>(*e, 0, 3000);
    if (!config::interruptor("RUVO_CARAS_PODA")) r.poda_caras = false;
    return r;
  }();
  return a;
}

std::filesystem::path archivo_cascada() {
  static const char* carpetas[] = {"/usr/share/opencv4/haarcascades", "/usr/local/share/opencv4/haarcascades",
                                   "/usr/share/opencv/haarcascades"};
  for (const char* c : carpetas) {
    std::filesystem::path p = std::filesystem::path(c) / "haarcascade_frontalface_default.xml";
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
  }
  return std::filesystem::path(carpetas[0]) / "haarcascade_frontalface_default.xml";
}

cv::CascadeClassifier& cascada_caras(const std::filesystem::path& ruta) {
  // Pool threads outlive the series that use them: another cascade file is loaded again.
  thread_local std::optional<cv::CascadeClassifier> c;
  thread_local std::filesystem::path de;
  if (!c || ruta != de) {
    c.reset();
    auto cargada = plataforma::cascada(ruta);
    if (!cargada || cargada->empty()) throw std::runtime_error("no se pudo cargar el detector de caras: " + ruta.string());
    c = std::move(*cargada);
    de = ruta;
  }
  return *c;
}

std::shared_ptr<const CascadaHaar> cascada_propia(const std::filesystem::path& ruta) {
  static std::mutex m;
  static std::filesystem::path de;
  static bool leida = false;
  static std::shared_ptr<const CascadaHaar> c;
  std::lock_guard lk(m);
  if (!leida || ruta != de) {
    c.reset();
    if (auto almacen = plataforma::almacen_cv(ruta))
      if (auto h = CascadaHaar::leer(almacen->getFirstTopLevelNode())) c = std::make_shared<const CascadaHaar>(std::move(*h));
    de = ruta;
    leida = true;
  }
  return c;
}

void comprobar_cascada(const std::filesystem::path& ruta) {
  if (!cascada_propia(ruta)) cascada_caras(ruta);
}

std::vector<cv::Rect> detectar_caras(const cv::Mat& gris, const std::filesystem::path& ruta) {
  if (const auto propia = cascada_propia(ruta)) return propia->detectar(gris, 1.1, 3, cv::Size(15, 15));
  std::vector<cv::Rect> caras;
  cascada_caras(ruta).detectMultiScale(gris, caras, 1.1, 3, 0, cv::Size(15, 15));
  return caras;
}

double movimiento(const cv::Mat& a, const cv::Mat& b) {
  if (a.total() == 0) return 0.0;
  return plataforma::suma_diferencias(a, b) / static_cast<double>(a.total()) / 255.0 * 100.0;
}

double varianza_laplaciano(const cv::Mat& gris) { return plataforma::varianza_laplaciano(gris); }

long long _sample_count(double duration, long long n_samples) {
  const Json& s = config::SAMPLING();
  const double fps = filas::tablas::fps_guardado(s).get<double>();
  const long long tope = s["max_frames"].get<long long>();
  const long long n = static_cast<long long>(duration * fps);  // truncated toward zero
  return std::max(n_samples, std::min(n, tope));
}

bool _calidad_en_pasada() {
  return config::interruptor("RUVO_CALIDAD_PASADA");
}

long long milesimas(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f", x);
  const std::string s(b);
  const bool neg = !s.empty() && s[0] == '-';
  const auto punto = s.find('.');
  const long long entero = std::llabs(std::stoll(s.substr(0, punto)));
  const long long dec = std::stoll(s.substr(punto + 1));
  const long long v = entero * 1000 + dec;
  return neg ? -v : v;
}

Fraccion fraccion_cercana(double x, long long max_den) {
  if (!std::isfinite(x)) throw std::invalid_argument("fracción de un valor no finito");
  int e = 0;
  const double m = std::frexp(x, &e);  // x = m * 2^e, 0.5 <= |m| < 1
  i128 n = static_cast<i128>(std::ldexp(m, 53));
  int exp2 = e - 53;
  while (exp2 < 0 && (n % 2 == 0) && n != 0) {
    n /= 2;
    ++exp2;
  }
  if (n == 0) return {0, 1};
  if (exp2 >= 0) {
    if (exp2 > 60) throw std::invalid_argument("valor demasiado grande para una fracción");
    return {static_cast<long long>(n << exp2), 1};
  }
  if (-exp2 > 120) return {0, 1};
  const i128 d = static_cast<i128>(1) << (-exp2);
  if (d <= max_den) return {static_cast<long long>(n), static_cast<long long>(d)};
  i128 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  i128 nn = n, dd = d;
  while (true) {
    const i128 a = piso_div(nn, dd);
    const i128 q2 = q0 + a * q1;
    if (q2 > max_den) break;
    const i128 p2 = p0 + a * p1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const i128 r = nn - a * dd;
    nn = dd;
    dd = r;
  }
  const i128 k = (max_den - q0) / q1;
  const i128 bp = p0 + k * p1, bq = q0 + k * q1;  // bound 1
  // |p/q - n/d| compared as |p*d - n*q| / (q*d)
  const i128 e1 = abs128(bp * d - n * bq);
  const i128 e2 = abs128(p1 * d - n * q1);
  // e2/(q1) <= e1/(bq)  <=>  e2*bq <= e1*q1
  if (e2 * bq <= e1 * q1) {
    const i128 g = mcd(p1, q1);
    return {static_cast<long long>(p1 / g), static_cast<long long>(q1 / g)};
  }
  const i128 g = mcd(bp, bq);
  return {static_cast<long long>(bp / g), static_cast<long long>(bq / g)};
}

// The face threads of a series: frames wait in a short queue; each thread takes the oldest and
// keeps its count by frame index. The first failure stops taking frames and reaches the reader.
// Frames a face thread takes from its queue at once.
constexpr size_t kLoteCaras = 16;

struct SerieCalidad::Hilos {
  std::mutex m;
  std::condition_variable hay_trabajo, hay_lugar;
  std::deque<std::pair<long long, cv::Mat>> cola;
  std::vector<std::pair<long long, int>> hechos;
  std::exception_ptr error;
  bool fin = false;
  size_t tope;
  ContadorCaras contar;
  std::vector<std::thread> hilos;

  Hilos(int n, ContadorCaras c) : tope(static_cast<size_t>(n) * kLoteCaras), contar(std::move(c)) {
    for (int i = 0; i < n; ++i) hilos.emplace_back([this] { trabajar(); });
  }
  ~Hilos() {
    {
      std::lock_guard lk(m);
      fin = true;
      cola.clear();
    }
    hay_trabajo.notify_all();
    juntar();
  }
  void juntar() {
    for (auto& h : hilos)
      if (h.joinable()) h.join();
  }
  // Takes what is queued (a batch at most) and counts it on OpenCV's pool, whole frames per task:
  // the cascade inside each then runs on one thread, so the pool is entered once per batch
  // rather than once per scale of every frame. Where the pool is busy elsewhere the batch is
  // counted here. A frame's count does not depend on the threads that count it.
  void trabajar() {
    while (true) {
      std::vector<std::pair<long long, cv::Mat>> lote;
      {
        std::unique_lock lk(m);
        hay_trabajo.wait(lk, [&] { return fin || !cola.empty(); });
        if (cola.empty() || error) return;
        const size_t n = std::min(cola.size(), kLoteCaras);
        for (size_t k = 0; k < n; ++k) {
          lote.push_back(std::move(cola.front()));
          cola.pop_front();
        }
      }
      hay_lugar.notify_all();
      std::vector<int> n(lote.size(), 0);
      std::mutex me;
      std::exception_ptr e;
      cv::parallel_for_(cv::Range(0, static_cast<int>(lote.size())), [&](const cv::Range& r) {
        for (int k = r.start; k < r.end; ++k) {
          try {
            n[static_cast<size_t>(k)] = contar(lote[static_cast<size_t>(k)].second);
          } catch (...) {
            std::lock_guard l(me);
            if (!e) e = std::current_exception();
          }
        }
      });
      {
        std::lock_guard lk(m);
        if (e) {
          if (!error) error = e;
        } else {
          for (size_t k = 0; k < lote.size(); ++k) hechos.emplace_back(lote[k].first, n[k]);
        }
      }
      if (e) hay_lugar.notify_all();
    }
  }
  void poner(long long i, cv::Mat g) {
    std::unique_lock lk(m);
    hay_lugar.wait(lk, [&] { return cola.size() < tope || error; });
    if (error) std::rethrow_exception(error);
    cola.emplace_back(i, std::move(g));
    lk.unlock();
    hay_trabajo.notify_one();
  }
  // Counts what is queued, ends the threads and hands the counts over.
  std::vector<std::pair<long long, int>> terminar() {
    {
      std::lock_guard lk(m);
      fin = true;
    }
    hay_trabajo.notify_all();
    juntar();
    if (error) std::rethrow_exception(error);
    return std::move(hechos);
  }
};

// Frames of one size in fixed slots of a file that has no name in its folder (so nothing is left
// behind whatever ends the process); slots let go are used again.
class SerieCalidad::Disco {
 public:
  static std::shared_ptr<Disco> abrir(const std::filesystem::path& carpeta) {
    const int fd = ::open(carpeta.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      canal().debug("sin archivo de espera en " + carpeta.string() + ": " + std::strerror(errno));
      return nullptr;
    }
    return std::shared_ptr<Disco>(new Disco(fd));
  }
  ~Disco() { ::close(fd_); }
  Disco(const Disco&) = delete;
  Disco& operator=(const Disco&) = delete;

  // The slot now holding `g`; none where it is full, of another size or the write failed.
  std::optional<std::size_t> guardar(const cv::Mat& g) {
    if (filas_ == 0) {
      filas_ = g.rows;
      columnas_ = g.cols;
      tipo_ = g.type();
      tam_ = g.total() * g.elemSize();
      // The results still to be written get the folder's room first: the file is used only where
      // its largest size leaves a gigabyte free.
      struct statvfs v {};
      const unsigned long long libre = ::fstatvfs(fd_, &v) == 0 ? static_cast<unsigned long long>(v.f_bavail) * v.f_frsize : 0;
      if (libre < tam_ * static_cast<unsigned long long>(CARAS_EN_DISCO) + (1ULL << 30)) tam_ = 0;
    }
    if (g.rows != filas_ || g.cols != columnas_ || g.type() != tipo_ || !g.isContinuous() || tam_ == 0) return std::nullopt;
    std::size_t slot;
    if (!libres_.empty()) {
      slot = libres_.back();
      libres_.pop_back();
    } else if (usados_ < static_cast<std::size_t>(CARAS_EN_DISCO)) {
      slot = usados_++;
    } else {
      return std::nullopt;
    }
    if (!escribir_en(fd_, g.data, tam_, static_cast<off_t>(slot * tam_))) {
      libres_.push_back(slot);
      return std::nullopt;
    }
    return slot;
  }
  // The frame in `slot`, which is let go.
  cv::Mat leer(std::size_t slot) {
    cv::Mat g(filas_, columnas_, tipo_);
    const bool ok = leer_en(fd_, g.data, tam_, static_cast<off_t>(slot * tam_));
    libres_.push_back(slot);
    if (!ok) throw std::runtime_error(std::string("no se pudo leer un cuadro en espera: ") + std::strerror(errno));
    return g;
  }
  void soltar(std::size_t slot) { libres_.push_back(slot); }

 private:
  explicit Disco(int fd) : fd_(fd) {}
  int fd_;
  int filas_ = 0, columnas_ = 0, tipo_ = 0;
  std::size_t tam_ = 0, usados_ = 0;
  std::vector<std::size_t> libres_;
};

SerieCalidad::SerieCalidad(double fps_, std::optional<bool> caras_, std::optional<bool> rapida_, int hilos_caras,
                           ContadorCaras contar)
    : fps(fps_),
      K0(std::max(1, static_cast<int>(std::floor(fps_ / 3.0)) - 1)),
      K(static_cast<int>(std::ceil(fps_ / 2.2)) + 2),
      caras_on_(caras_.value_or(ajustes_escenas().caras)),
      rapida_(rapida_.value_or(ajustes_escenas().rapida)),
      contar_(contar ? std::move(contar) : ContadorCaras([](const cv::Mat& g) { return static_cast<int>(detectar_caras(g).size()); })) {
  if (!(fps_ > 0) || !std::isfinite(fps_)) throw std::invalid_argument("frecuencia de cuadros no válida");
  if (caras_on_) comprobar_cascada();
  if (caras_on_ && hilos_caras > 0) hilos_ = std::make_shared<Hilos>(hilos_caras, contar_);
}

void SerieCalidad::cuadro(const cv::Mat& g_in) {
  if (g_in.empty()) return;
  cv::Mat g = g_in.isContinuous() ? g_in : g_in.clone();
  const bool repetido = rapida_ && !_anillo.empty() && _anillo.back().size() == g.size() &&
                        plataforma::suma_diferencias(_anillo.back(), g) == 0.0;
  cv::Mat copia = g.clone();
  const long long i = cuadros();
  const bool con_fuente = hilos_ || ventana_ > 0;
  if (repetido && !blur.empty()) {
    blur.push_back(blur.back());
    brillo.push_back(brillo.back());
    caras.push_back(caras.back());
    if (con_fuente) fuente_.push_back(fuente_.back());
  } else {
    blur.push_back(varianza_laplaciano(g));
    brillo.push_back(cv::mean(g)[0]);
    if (con_fuente) {
      caras.push_back(-1);
      fuente_.push_back(i);
      if (ventana_ > 0) espera_.emplace_back(i, copia);
      else contar_ahora(i, copia);
    } else {
      caras.push_back(caras_on_ ? contar_(g) : 0);
      if (caras_on_) ++contadas_;
    }
  }
  if (duracion_ && static_cast<double>(i) / fps > *duracion_ * 1.01 + 1.0) {
    // More frames than the metadata says: the scenes' ends are not bound any more.
    duracion_.reset();
    contar_en_disco();
    while (!candidatas_.empty()) {
      contar_ahora(candidatas_.front().first, candidatas_.front().second);
      candidatas_.pop_front();
    }
  }
  // A frame that waited `ventana_` frames is counted, unless no end its scene can still have picks
  // it; one that may still be a pick waits on.
  const bool poda = podando();
  while (!espera_.empty() && i - espera_.front().first >= ventana_) {
    auto e = std::move(espera_.front());
    espera_.pop_front();
    if (!poda) contar_ahora(e.first, e.second);
    else if (puede_elegirse(e.first)) candidatas_.push_back(std::move(e));
  }
  if (!candidatas_.empty()) {
    if (i % 30 == 0)
      std::erase_if(candidatas_, [&](const std::pair<long long, cv::Mat>& c) { return !puede_elegirse(c.first); });
    while (static_cast<long long>(candidatas_.size()) > ventana_ / 2) {
      if (puede_elegirse(candidatas_.front().first)) guardar_o_contar(candidatas_.front().first, candidatas_.front().second);
      candidatas_.pop_front();
    }
  }
  if (!en_disco_.empty() && i % 300 == 0) {
    std::erase_if(en_disco_, [&](const std::pair<long long, std::size_t>& c) {
      if (puede_elegirse(c.first)) return false;
      disco_->soltar(c.second);
      return true;
    });
  }
  std::vector<float> fila(static_cast<size_t>(K) + 1, 0.0f);
  const int largo = static_cast<int>(_anillo.size());
  if (largo >= K0) {
    for (int d = K0; d <= largo && d <= K; ++d) {
      const cv::Mat& previo = _anillo[static_cast<size_t>(largo - d)];
      fila[static_cast<size_t>(d)] = static_cast<float>(movimiento(g, previo));
    }
  }
  mov.push_back(std::move(fila));
  _anillo.push_back(std::move(copia));
  while (static_cast<int>(_anillo.size()) > K) _anillo.erase(_anillo.begin());
}

void SerieCalidad::contar_ahora(long long i, const cv::Mat& g) {
  ++contadas_;
  if (hilos_) hilos_->poner(i, g);
  else caras[static_cast<size_t>(i)] = contar_(g);
}

void SerieCalidad::guardar_o_contar(long long i, const cv::Mat& g) {
  if (!disco_ && carpeta_disco_) {
    disco_ = Disco::abrir(*carpeta_disco_);
    if (!disco_) carpeta_disco_.reset();
  }
  if (disco_)
    if (const auto slot = disco_->guardar(g)) {
      en_disco_.emplace_back(i, *slot);
      return;
    }
  contar_ahora(i, g);
}

void SerieCalidad::contar_del_disco(long long i, std::size_t slot) { contar_ahora(i, disco_->leer(slot)); }

void SerieCalidad::contar_en_disco() {
  while (!en_disco_.empty()) {
    contar_del_disco(en_disco_.front().first, en_disco_.front().second);
    en_disco_.pop_front();
  }
}

void SerieCalidad::esperar_en(const std::filesystem::path& carpeta) {
  if (!disco_) carpeta_disco_ = carpeta;
}

void SerieCalidad::contar_esperas() {
  contar_en_disco();
  for (auto* cola : {&candidatas_, &espera_}) {
    while (!cola->empty()) {
      contar_ahora(cola->front().first, cola->front().second);
      cola->pop_front();
    }
  }
}

void SerieCalidad::dejar_de_esperar() {
  contar_esperas();
  ventana_ = 0;
  if (!hilos_) {
    for (size_t i = 0; i < fuente_.size(); ++i) caras[i] = caras[static_cast<size_t>(fuente_[i])];
    fuente_.clear();
  }
}

void SerieCalidad::esperar_escenas(long long ventana, std::optional<double> duracion) {
  if (!caras_on_ || ventana <= 0 || ventana_ > 0) return;
  // Frames counted so far keep their own count.
  if (!hilos_)
    for (size_t i = fuente_.size(); i < caras.size(); ++i) fuente_.push_back(static_cast<long long>(i));
  ventana_ = ventana;
  duracion_.reset();
  if (duracion && std::isfinite(*duracion) && *duracion > 0 && ajustes_escenas().poda_caras) duracion_ = *duracion;
  largo_ = duracion_;
  escena_terminada_ = false;
  R_ = fraccion_cercana(fps, 100000);
  inicio_ = 0.0;
  Sm_ = 0;
  primero_ = 0;
}

bool SerieCalidad::podando() const {
  // Past 2000 s a scene's sample count stops growing with its length, and its rate can fall far.
  return ventana_ > 0 && duracion_ && R_.num > 0 && *duracion_ * 1.01 + 1.0 - inicio_ < 1999.0;
}

// Frame p is a pick of its scene when it is the last of its group: k(p + 1) > k(p) with
// k(i) = floor((i / R - S) F + 1/2) (see `elegidos`). F = Fm / 1000 comes from the scene's
// length d: Fm = milesimas(n / d) with n = max(4, trunc(3 d)) and n / d at most 3. For d at least
// the length reached so far, n >= n0 = floor(3 d0) and d < (n + 1) / 3, so n / d > 3 n0 / (n0 + 1):
// p can be a pick when some Fm from there up to 3000 puts a group boundary between p and p + 1.
bool SerieCalidad::puede_elegirse(long long j) const {
  const long long ultimo = cuadros() - 1;
  long long r = j;  // the last frame taking j's count
  while (r < ultimo && fuente_[static_cast<size_t>(r + 1)] == j) ++r;
  // Frames still to come may repeat it, and a cut at the last frame may start the next scene a
  // frame earlier (its start is kept to the thousandth).
  if (r + 1 >= ultimo) return true;
  const double ahora = std::min(static_cast<double>(ultimo) / fps, *duracion_);
  const double d0 = ahora - inicio_ - 0.01;
  long long n0 = 4;
  if (d0 > 0) n0 = std::max<long long>(4, static_cast<long long>(std::floor(3.0 * d0 - 1e-6)));
  const long long Flo = static_cast<long long>(std::floor(3000.0 * static_cast<double>(n0) / static_cast<double>(n0 + 1)));
  const i128 Rn = R_.num, Rd = R_.den;
  const i128 medio = Rn * 1000000, den = 2 * medio;
  const i128 Fhi = 3000;
  for (long long p = std::max(j, primero_); p <= r; ++p) {
    // k(p) = floor((a0 Fm + medio) / den), k(p + 1) the same with a1; a0 >= 0 from the first frame on.
    const i128 a0 = 2 * (static_cast<i128>(p) * Rd * 1000 - static_cast<i128>(Sm_) * Rn);
    const i128 a1 = a0 + 2 * Rd * 1000;
    // A group boundary m lies between them when a0 Fm < m den - medio <= a1 Fm.
    const i128 m_lo = piso_div(a0 * Flo + medio, den) + 1, m_hi = piso_div(a1 * Fhi + medio, den);
    if (m_hi - m_lo > 1000) return true;
    for (i128 m = m_lo; m <= m_hi; ++m) {
      const i128 b = m * den - medio;
      const i128 desde = std::max<i128>(Flo, techo_div(b, a1));
      const i128 hasta = a0 > 0 ? std::min<i128>(Fhi, techo_div(b, a0) - 1) : (b > 0 ? Fhi : desde - 1);
      if (desde <= hasta) return true;
    }
  }
  return false;
}

void SerieCalidad::fin_de_escena(double start, double end, long long siguiente) {
  if (ventana_ <= 0) return;
  escena_terminada_ = true;
  bool completa = false;
  const std::vector<long long> picks = elegidos(start, end, completa);
  if (!completa || siguiente > cuadros() || (!picks.empty() && picks.back() >= siguiente)) {
    // The picks may still change or lie past the scene: nothing is let go any more.
    dejar_de_esperar();
    return;
  }
  std::vector<long long> contar;
  contar.reserve(picks.size());
  for (long long p : picks) contar.push_back(fuente_[static_cast<size_t>(p)]);
  std::sort(contar.begin(), contar.end());
  // Kept waiting: the frame whose count the next scene's first frame and the last frame take (a
  // repeated frame), and the frames a scene starting at `end` could pick.
  std::vector<long long> guardar;
  if (siguiente < cuadros()) guardar.push_back(fuente_[static_cast<size_t>(siguiente)]);
  if (!fuente_.empty()) guardar.push_back(fuente_.back());
  const long long hasta = std::min(siguiente, primer_cuadro(end));
  {
    std::vector<std::pair<long long, std::size_t>> quedan;
    while (!en_disco_.empty() && en_disco_.front().first < hasta) {
      const auto [i, slot] = en_disco_.front();
      en_disco_.pop_front();
      if (std::binary_search(contar.begin(), contar.end(), i)) contar_del_disco(i, slot);
      else if (std::find(guardar.begin(), guardar.end(), i) != guardar.end()) quedan.emplace_back(i, slot);
      else disco_->soltar(slot);
    }
    for (auto it = quedan.rbegin(); it != quedan.rend(); ++it) en_disco_.push_front(*it);
  }
  for (auto* cola : {&candidatas_, &espera_}) {
    std::vector<std::pair<long long, cv::Mat>> quedan;
    while (!cola->empty() && cola->front().first < hasta) {
      auto& [i, g] = cola->front();
      if (std::binary_search(contar.begin(), contar.end(), i)) contar_ahora(i, g);
      else if (std::find(guardar.begin(), guardar.end(), i) != guardar.end()) quedan.emplace_back(i, std::move(g));
      cola->pop_front();
    }
    for (auto it = quedan.rbegin(); it != quedan.rend(); ++it) cola->push_front(std::move(*it));
  }
  inicio_ = end;
  Sm_ = milesimas(end);
  primero_ = primer_cuadro(end);
}

void SerieCalidad::terminar_caras() {
  // No cut: the clip is one scene, to its length.
  if (ventana_ > 0 && largo_ && !escena_terminada_) fin_de_escena(0.0, *largo_, cuadros());
  contar_esperas();
  ventana_ = 0;
  if (caras_on_)
    canal().debug("caras contadas en " + std::to_string(contadas_) + " de " + std::to_string(cuadros()) + " cuadros");
  if (hilos_) {
    const std::shared_ptr<Hilos> h = std::move(hilos_);
    const auto hechos = h->terminar();
    for (const auto& [i, n] : hechos) caras.at(static_cast<size_t>(i)) = n;
  }
  for (size_t i = 0; i < fuente_.size(); ++i) caras[i] = caras[static_cast<size_t>(fuente_[i])];
  fuente_.clear();
}

VolcadoSerie SerieCalidad::volcado() const {
  VolcadoSerie z;
  z.fps = fps;
  z.blur = blur;
  z.brillo = brillo;
  z.caras = caras;
  z.filas = static_cast<long long>(mov.size());
  z.columnas = K + 1;
  z.mov.reserve(mov.size() * static_cast<size_t>(K + 1));
  for (const auto& f : mov) z.mov.insert(z.mov.end(), f.begin(), f.end());
  return z;
}

SerieCalidad SerieCalidad::de_volcado(const VolcadoSerie& z) {
  SerieCalidad s(z.fps, false, false);
  const size_t n = z.blur.size();
  if (z.brillo.size() != n || z.caras.size() != n || static_cast<size_t>(z.filas) != n || z.columnas != s.K + 1 ||
      z.mov.size() != n * static_cast<size_t>(z.columnas))
    throw std::invalid_argument("volcado de serie de calidad incompleto");
  if (std::any_of(z.caras.begin(), z.caras.end(), [](int c) { return c < -1; }))
    throw std::invalid_argument("volcado de serie de calidad con caras no válidas");
  s.blur = z.blur;
  s.brillo = z.brillo;
  s.caras = z.caras;
  s.mov.reserve(n);
  for (size_t i = 0; i < n; ++i)
    s.mov.emplace_back(z.mov.begin() + static_cast<long>(i * z.columnas), z.mov.begin() + static_cast<long>((i + 1) * z.columnas));
  return s;
}

std::pair<std::vector<long long>, long long> SerieCalidad::seleccion(double start, double end) const {
  bool completa = false;
  std::vector<long long> out = elegidos(start, end, completa);
  return {std::move(out), _sample_count(std::max(end - start, 0.1), 4)};
}

long long SerieCalidad::primer_cuadro(double start) const {
  const Fraccion R = fraccion_cercana(fps, 100000);
  const i128 Sm = milesimas(start);
  return static_cast<long long>(std::max<i128>(0, techo_div(Sm * R.num, 1000 * static_cast<i128>(R.den))));
}

// `completa`: false when the frames ran out before the last sample, so later frames could change
// the picks.
std::vector<long long> SerieCalidad::elegidos(double start, double end, bool& completa) const {
  completa = true;
  const double duration = std::max(end - start, 0.1);
  const long long motion_n = _sample_count(duration, 4);
  if (static_cast<double>(motion_n) / duration > 3.000000001) return {};
  const i128 Fm = milesimas(static_cast<double>(motion_n) / duration);  // F = Fm / 1000
  const Fraccion R = fraccion_cercana(fps, 100000);                    // R = Rn / Rd
  const i128 Rn = R.num, Rd = R.den;
  const i128 Sm = milesimas(start);                                    // S = Sm / 1000
  if (Rn <= 0) return {};
  const i128 primero = primer_cuadro(start);
  std::map<long long, long long> grupos;
  const long long total = cuadros();
  completa = false;
  for (long long i = static_cast<long long>(primero); i < total; ++i) {
    // k = floor((i/R - S) * F + 1/2) = floor((2 (i Rd 1000 - Sm Rn) Fm + Rn 10^6) / (2 Rn 10^6))
    const i128 a = static_cast<i128>(i) * Rd * 1000 - Sm * Rn;
    const i128 k = piso_div(2 * a * Fm + Rn * 1000000, 2 * Rn * 1000000);
    if (k >= motion_n) {
      completa = true;
      break;
    }
    grupos[static_cast<long long>(k)] = i;
  }
  std::vector<long long> out;
  if (grupos.empty()) return out;
  const long long alto = grupos.rbegin()->first;
  std::optional<long long> ult;
  for (long long t = 0; t <= alto; ++t) {
    auto it = grupos.find(t);
    if (it != grupos.end()) ult = it->second;
    if (ult) out.push_back(*ult);
  }
  return out;
}

}  // namespace ostrival
