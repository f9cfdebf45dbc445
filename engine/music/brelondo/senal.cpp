/*
 * Decodes audio to samples and derives the features used for tempo, beats, harmony and
 * segmentation. Samples become power frames, which feed both the mel bands and the chroma; the mel
 * bands in decibels give the onset envelope, and that envelope drives the tempo estimate and the
 * beat tracker. Frames are centred and HOP samples apart, so frame t stands for the time t * HOP /
 * SR in the spectral and loudness features alike and their rows can be matched by index. State
 * kept between calls is the stage observer and a few constant tables built on first use.
 */
#include "brelondo/senal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <tuple>

#include <Eigen/Core>

#include "brelondo/brelondo.h"
#include "herramientas/numerico.h"
#include "transcriptor/mel.h"

namespace brelondo::senal {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFramesPorS = static_cast<double>(SR) / HOP;
// Smallest normal float: the frames whose norm lies below it are left as they are.
constexpr double kDiminuto = std::numeric_limits<float>::min();

// Null while nobody listens. Atomic, so that it can be replaced on one thread while another
// reports a stage.
std::atomic<ObservadorEtapa> observador_etapa{nullptr};

// Periodic Hann window of `n` points.
std::vector<double> hann(std::size_t n) {
  std::vector<double> w(n);
  for (std::size_t j = 0; j < n; ++j) w[j] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(j) / static_cast<double>(n));
  return w;
}

// Index of the first largest value.
template <class It>
std::size_t primer_maximo(It a, It z) {
  return static_cast<std::size_t>(std::max_element(a, z) - a);
}

// Tempo of each tempogram lag (lag 0 stands for an infinite tempo).
double bpm_de_lag(double lag) { return 60.0 * kFramesPorS / lag; }

}  // namespace

void observar_etapas(ObservadorEtapa observador) { observador_etapa.store(observador); }

void etapa(const char* nombre, double segundos) {
  // The pointer is loaded once and then both tested and called, so a concurrent change to null
  // cannot slip in between. A stage already being reported may still reach the previous observer.
  if (const auto o = observador_etapa.load()) o(nombre, segundos);
}

// Throws when the decoder reports a failure or returns less than one whole sample, so the result
// has at least one entry.
std::vector<float> decodificar(const fs::path& ruta) {
  const auto r = decodificar_pcm(ruta, SR, "s16le");
  if (r.codigo != 0 || r.salida.size() < 2) throw std::runtime_error("ffmpeg decode failed for " + ruta.string());
  const std::size_t n = r.salida.size() / 2;
  std::vector<float> y(n);
  const auto* b = reinterpret_cast<const unsigned char*>(r.salida.data());
  for (std::size_t i = 0; i < n; ++i) {
    // The bytes are joined low byte first, whatever the byte order of the host, and read as
    // unsigned so the low byte does not extend its sign. Bytes 00 80 form -32768 and become -1.0;
    // the largest sample stays just below 1.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    y[i] = static_cast<float>(v) / 32768.0f;
  }
  return y;
}

// One frame centred on sample 0 plus one per full hop: 3 * HOP samples give 4 frames, and an empty
// signal still gives 1.
std::size_t frames_de(std::size_t muestras) { return 1 + muestras / HOP; }

Matriz espectro_potencia(const std::vector<float>& y) {
  const std::size_t frames = frames_de(y.size());
  Matriz s(frames, N_BINS);
  static const std::vector<double> w = hann(N_FFT);
  std::vector<double> x(N_FFT);
  const long largo = static_cast<long>(y.size());
  for (std::size_t t = 0; t < frames; ++t) {
    // Frame t is centred on sample t * HOP, so the first frames start at a negative index; hence
    // the signed type. Positions outside the signal count as zero.
    const long desde = static_cast<long>(t * HOP) - N_FFT / 2;
    for (int j = 0; j < N_FFT; ++j) {
      const long i = desde + j;
      x[j] = (i >= 0 && i < largo) ? y[i] * w[j] : 0.0;
    }
    const auto X = herramientas::rfft(std::span<const double>(x), N_FFT);
    float* f = s.fila(t);
    // std::norm is the squared magnitude, so the matrix holds power. That is why power_to_db
    // multiplies by 10 and not by 20.
    for (int k = 0; k < N_BINS; ++k) f[k] = static_cast<float>(std::norm(X[k]));
  }
  return s;
}

Matriz mel(const Matriz& potencia) {
  struct Banco {
    std::vector<float> pesos;
    std::vector<int> desde, hasta;
  };
  // Built on the first call and shared afterwards. Each band keeps the half-open range of bins
  // between its first and last nonzero weights, so the inner loop below skips the zeros around it.
  static const Banco banco = [] {
    Banco b;
    b.pesos = transcriptor::filtros_mel(SR, N_FFT, N_MELS);
    for (int m = 0; m < N_MELS; ++m) {
      int a = N_BINS, z = 0;
      for (int k = 0; k < N_BINS; ++k)
        if (b.pesos[static_cast<std::size_t>(m) * N_BINS + k] != 0.0f) {
          a = std::min(a, k);
          z = k + 1;
        }
      // A band without weights leaves a = N_BINS and z = 0; the minimum turns that into the empty
      // range 0 to 0, and the band yields 0.
      b.desde.push_back(std::min(a, z));
      b.hasta.push_back(z);
    }
    return b;
  }();
  Matriz r(potencia.frames, N_MELS);
  for (std::size_t t = 0; t < potencia.frames; ++t) {
    const float* s = potencia.fila(t);
    float* o = r.fila(t);
    for (int m = 0; m < N_MELS; ++m) {
      const float* w = banco.pesos.data() + static_cast<std::size_t>(m) * N_BINS;
      double acc = 0.0;
      for (int k = banco.desde[m]; k < banco.hasta[m]; ++k) acc += static_cast<double>(w[k]) * s[k];
      o[m] = static_cast<float>(acc);
    }
  }
  return r;
}

// Works in place and relative to the loudest cell of the matrix it receives, so a whole song must
// be converted at once to share one floor. Powers 1, 1e-4 and 1e-12 become 0, -40 and -100 dB, and
// the floor then lifts the last to -80.
void power_to_db(Matriz& m) {
  if (m.datos.empty()) return;
  float tope = -std::numeric_limits<float>::infinity();
  for (float& v : m.datos) {
    v = static_cast<float>(10.0 * std::log10(std::max(1e-10, static_cast<double>(v))));
    tope = std::max(tope, v);
  }
  const float piso = tope - 80.0f;
  for (float& v : m.datos) v = std::max(v, piso);
}

std::vector<double> onset_strength(const Matriz& mel_db) {
  const std::size_t n = mel_db.frames;
  std::vector<double> o(n, 0.0);
  // Lag 1, then two frames of centring: frame t holds the rise from frame t - 3 to t - 2.
  for (std::size_t t = 3; t < n; ++t) {
    const float* a = mel_db.fila(t - 3);
    const float* b = mel_db.fila(t - 2);
    double acc = 0.0;
    // Falling bands count as 0 and cannot cancel rising ones. The first three frames stay at 0,
    // since they have no pair to compare.
    for (std::size_t m = 0; m < mel_db.columnas; ++m) acc += std::max(0.0, static_cast<double>(b[m]) - a[m]);
    o[t] = acc / static_cast<double>(mel_db.columnas);
  }
  return o;
}

std::vector<double> rms(const std::vector<float>& y) {
  const std::size_t frames = frames_de(y.size());
  // Entry i holds the energy of the first i samples, so the energy of a window is one subtraction
  // whatever its length.
  std::vector<double> acumulado(y.size() + 1, 0.0);
  for (std::size_t i = 0; i < y.size(); ++i) acumulado[i + 1] = acumulado[i] + static_cast<double>(y[i]) * y[i];
  const long largo = static_cast<long>(y.size());
  std::vector<double> r(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    const long a = std::clamp(static_cast<long>(t * HOP) - N_FFT / 2, 0L, largo);
    const long z = std::clamp(static_cast<long>(t * HOP) + N_FFT / 2, 0L, largo);
    // The divisor stays N_FFT even where the window was cut at an edge, which treats the part
    // outside the signal as silence.
    r[t] = std::sqrt(std::max(0.0, acumulado[z] - acumulado[a]) / N_FFT);
  }
  return r;
}

// Scores each lag of the envelope's local autocorrelation, once per frame and once over the mean
// of all frames. An envelope of zeros still fills por_frame, from the prior alone, but leaves the
// global tempo at its initial value.
Tempos tempo(const std::vector<double>& oenv) {
  constexpr std::size_t kVentana = 344;  // 8 s of frames
  constexpr std::size_t kMedia = kVentana / 2;
  constexpr std::size_t kPrimero = 9;  // first lag below 320 BPM
  const std::size_t n = oenv.size();
  Tempos r;
  r.por_frame.assign(n, 0.0);
  if (n == 0) return r;

  // A bell over log tempo centred on 120 BPM: 60 and 240 BPM, one octave away, both get -0.5. Lags
  // below kPrimero keep minus infinity and cannot win.
  std::vector<double> prior(kVentana, -std::numeric_limits<double>::infinity());
  for (std::size_t k = kPrimero; k < kVentana; ++k) {
    const double d = std::log2(bpm_de_lag(static_cast<double>(k))) - std::log2(120.0);
    prior[k] = -0.5 * d * d;
  }
  // The envelope with linear ramps from 0 to its edge values on both sides.
  std::vector<double> p(n + kVentana, 0.0);
  for (std::size_t i = 0; i < kMedia; ++i) {
    p[i] = oenv.front() * static_cast<double>(i) / kMedia;
    p[kMedia + n + i] = oenv.back() * static_cast<double>(kMedia - 1 - i) / kMedia;
  }
  std::copy(oenv.begin(), oenv.end(), p.begin() + kMedia);

  static const std::vector<double> w = hann(kVentana);
  // The autocorrelation needs room for 2 * kVentana - 1 points; in a shorter transform, long lags
  // would wrap onto short ones. The tail of x beyond the window stays zero for the same reason.
  const std::size_t n_fft = herramientas::potencia_de_dos(2 * kVentana - 1);
  std::vector<double> x(n_fft, 0.0), columna(kVentana), media(kVentana, 0.0), puntaje(kVentana);
  for (std::size_t t = 0; t < n; ++t) {
    // With kMedia padded values in front, the window starting at p[t] is centred on envelope frame
    // t.
    for (std::size_t j = 0; j < kVentana; ++j) x[j] = p[t + j] * w[j];
    auto X = herramientas::rfft(std::span<const double>(x), n_fft);
    for (auto& c : X) c = std::norm(c);
    const auto ac = herramientas::irfft(std::move(X), n_fft);
    double tope = 0.0;
    for (std::size_t k = 0; k < kVentana; ++k) tope = std::max(tope, std::abs(ac[k]));
    // Scaling by the largest value gives loud and quiet frames equal weight in the mean. A silent
    // frame is left unscaled, which avoids dividing by zero.
    const double escala = tope < kDiminuto ? 1.0 : tope;
    for (std::size_t k = 0; k < kVentana; ++k) {
      columna[k] = ac[k] / escala;
      media[k] += columna[k];
      // The envelope must not be negative: a clearly negative correlation would take log1p below
      // -1 and produce NaN.
      puntaje[k] = std::log1p(1e6 * columna[k]) + prior[k];
    }
    r.por_frame[t] = bpm_de_lag(static_cast<double>(primer_maximo(puntaje.begin(), puntaje.end())));
  }
  if (std::all_of(oenv.begin(), oenv.end(), [](double v) { return v == 0.0; })) return r;

  for (std::size_t k = 0; k < kVentana; ++k) puntaje[k] = std::log1p(1e6 * media[k] / static_cast<double>(n)) + prior[k];
  const std::size_t mejor = primer_maximo(puntaje.begin(), puntaje.end());
  // The peak between lags: the vertex of the parabola through the best lag and its neighbours.
  double lag = static_cast<double>(mejor);
  // Both neighbours must have finite scores, which rules out the first allowed lag and the last
  // one. Scores 1, 3, 2 give a curvature of -3 and a shift of 0.5 * (1 - 2) / -3 = 0.17, towards
  // the higher neighbour.
  if (mejor > kPrimero && mejor + 1 < kVentana) {
    const double a = puntaje[mejor - 1], b = puntaje[mejor], c = puntaje[mejor + 1];
    const double curva = a - 2.0 * b + c;
    if (curva < 0.0) lag += std::clamp(0.5 * (a - c) / curva, -0.5, 0.5);
  }
  r.global = bpm_de_lag(lag);
  return r;
}

// Returns beat frames in ascending order: it scores each frame, links it to its best predecessor,
// walks the links back from the last beat and trims weak ends. A silent envelope or a tempo of
// zero or less gives no beats.
std::vector<long> beat_track(const std::vector<double>& oenv, double bpm) {
  const std::size_t n = oenv.size();
  if (n == 0 || bpm <= 0.0 || std::all_of(oenv.begin(), oenv.end(), [](double v) { return v == 0.0; })) return {};
  // At least 1, because the period is a divisor below. At about 43 frames a second, 100 BPM gives
  // 26 frames.
  const long periodo = std::max(1LL, herramientas::redondear_entero(60.0 * kFramesPorS / bpm));

  // Local score: the envelope over its sample standard deviation, smoothed by a Gaussian.
  std::vector<double> o = oenv;
  if (n > 1) {
    const double m = std::accumulate(o.begin(), o.end(), 0.0) / static_cast<double>(n);
    double ss = 0.0;
    for (double v : o) ss += (v - m) * (v - m);
    const double sd = std::sqrt(ss / static_cast<double>(n - 1));
    // The spacing penalty has a fixed weight, so the envelope needs a fixed scale too; otherwise a
    // loud song would bend the beat spacing more than a quiet one. A constant envelope has no
    // deviation and stays as it is.
    if (sd > 0.0)
      for (double& v : o) v /= sd;
  }
  std::vector<double> gauss(2 * periodo + 1);
  for (long j = -periodo; j <= periodo; ++j) {
    const double z = static_cast<double>(j) * 32.0 / static_cast<double>(periodo);
    gauss[j + periodo] = std::exp(-0.5 * z * z);
  }
  std::vector<double> local(n, 0.0);
  for (std::size_t t = 0; t < n; ++t) {
    double acc = 0.0;
    const long a = std::max(0L, static_cast<long>(t) - periodo);
    const long z = std::min(static_cast<long>(n) - 1, static_cast<long>(t) + periodo);
    for (long j = a; j <= z; ++j) acc += o[j] * gauss[static_cast<long>(t) - j + periodo];
    local[t] = acc;
  }

  // Dynamic programme over the predecessors from 2 periods to half a period back.
  const long mitad = herramientas::redondear_entero(static_cast<double>(periodo) / 2.0);
  std::vector<long> ventana;
  // For a period of 22 this holds the offsets -44 to -11, 34 candidates.
  for (long v = -2 * periodo; v <= -mitad; ++v) ventana.push_back(v);
  const long L = static_cast<long>(ventana.size());
  std::vector<double> txwt(L);
  for (long j = 0; j < L; ++j) {
    const double l = std::log(-static_cast<double>(ventana[j]) / static_cast<double>(periodo));
    // Zero at exactly one period and symmetric in the ratio: half a period and two periods both
    // cost about 48.
    txwt[j] = -100.0 * l * l;
  }
  const double umbral = 0.01 * *std::max_element(local.begin(), local.end());
  std::vector<double> acumulado(n, 0.0);
  std::vector<long> atras(n, -1);
  bool primero = true;
  for (std::size_t i = 0; i < n; ++i) {
    const long desplazado = ventana[0] + static_cast<long>(i);
    // Counts the candidates that fall before the first frame; they contribute their penalty alone
    // and must not index acumulado. With a period of 22, frame 20 starts at -24, so candidates 0
    // to 23 are padding and candidate 24 reads frame 0.
    const long z_pad = std::max(0L, std::min(-desplazado, L));
    long mejor = 0;
    double valor = -std::numeric_limits<double>::infinity();
    for (long j = 0; j < L; ++j) {
      const double c = txwt[j] + (j >= z_pad ? acumulado[desplazado + j] : 0.0);
      if (c > valor) {
        valor = c;
        mejor = j;
      }
    }
    acumulado[i] = local[i] + valor;
    // Frames of a quiet opening get no predecessor, so the walk back can end there. After the
    // first frame that reaches the threshold, later ones are linked however weak they are. A link
    // may also be negative when its best candidate precedes the song, and that ends the walk too.
    if (primero && local[i] < umbral) {
      atras[i] = -1;
    } else {
      atras[i] = desplazado + mejor;
      primero = false;
    }
  }

  // The last beat: the last local maximum of the cumulative score above half their median.
  std::vector<char> maximo(n, 0);
  std::vector<double> picos;
  for (std::size_t i = 0; i < n; ++i) {
    const double antes = i > 0 ? acumulado[i - 1] : acumulado[i];
    const double despues = i + 1 < n ? acumulado[i + 1] : acumulado[i];
    // Strict on the left and loose on the right, so a plateau is marked once, at its first frame.
    // Frame 0 is compared with itself and cannot be a maximum, while the last frame can.
    maximo[i] = acumulado[i] > antes && acumulado[i] >= despues;
    if (maximo[i]) picos.push_back(acumulado[i]);
  }
  // The fallback when the cumulative score has no local maximum.
  long ultimo = static_cast<long>(n) - 1;
  if (!picos.empty()) {
    const double med = herramientas::mediana(picos);
    for (long i = static_cast<long>(n) - 1; i >= 0; --i)
      if ((maximo[i] ? acumulado[i] * 2.0 : 0.0) > med) {
        ultimo = i;
        break;
      }
  }
  std::vector<long> beats = {ultimo};
  while (atras[beats.back()] >= 0) beats.push_back(atras[beats.back()]);
  std::reverse(beats.begin(), beats.end());

  // Trim weak beats at both ends: the local score at the beats, smoothed by a 5-point Hann.
  const std::size_t m = beats.size();
  std::vector<double> suave(m);
  for (std::size_t i = 0; i < m; ++i)
    suave[i] = local[beats[i]] + 0.5 * ((i > 0 ? local[beats[i - 1]] : 0.0) + (i + 1 < m ? local[beats[i + 1]] : 0.0));
  double ss = 0.0;
  for (double v : suave) ss += v * v;
  const double corte = 0.5 * std::sqrt(ss / static_cast<double>(m));
  std::size_t a = m, z = 0;
  for (std::size_t i = 0; i < m; ++i)
    if (suave[i] > corte) {
      a = std::min(a, i);
      z = i;
    }
  // No beat exceeds the cut when the local scores at the beats are all zero.
  if (a >= m) return {};
  // The last strong beat itself is left out, as the reference tracker does.
  return std::vector<long>(beats.begin() + static_cast<long>(a), beats.begin() + static_cast<long>(z));
}

// Gives the song's offset from A440 tuning in semitones, from -0.5 up to 0.5, as the fullest bin
// of a histogram of spectral peaks. Without usable peaks it returns 0.
double estimate_tuning(const Matriz& potencia) {
  constexpr double kHz = static_cast<double>(SR) / N_FFT;
  std::vector<double> tonos, magnitudes;
  for (std::size_t t = 0; t < potencia.frames; ++t) {
    const float* s = potencia.fila(t);
    const double ref = 0.1 * *std::max_element(s, s + N_BINS);
    // Bins at or below a tenth of the frame's peak count as zero, so they cannot be peaks
    // themselves, and a silent frame adds none.
    auto umbralado = [&](int k) { return s[k] > ref ? static_cast<double>(s[k]) : 0.0; };
    for (int k = 1; k + 1 < N_BINS; ++k) {
      const double f = k * kHz;
      if (f < 150.0 || f >= 4000.0) continue;
      const double v = umbralado(k);
      if (!(v > umbralado(k - 1) && v >= umbralado(k + 1))) continue;
      const double a = static_cast<double>(s[k + 1]) + s[k - 1] - 2.0 * s[k];
      const double b = (static_cast<double>(s[k + 1]) - s[k - 1]) / 2.0;
      // Vertex of the parabola through the three bins. Powers 2, 6, 4 give a = -6, b = 1 and a
      // shift of 1/6 bin. A shift of a whole bin or more is discarded, which also covers a = 0.
      const double desvio = std::abs(b) >= std::abs(a) ? 0.0 : -b / a;
      const double tono = (k + desvio) * kHz;
      if (tono <= 0.0) continue;
      tonos.push_back(tono);
      magnitudes.push_back(s[k] + 0.5 * b * desvio);
    }
  }
  if (tonos.empty()) return 0.0;
  // Taken over the peaks of all frames, so that the weaker ones do not vote.
  const double umbral = herramientas::mediana(magnitudes);
  constexpr int kBins = 100;
  std::vector<int> cuenta(kBins, 0);
  auto borde = [](int i) { return -0.5 + i * 0.01; };
  bool alguno = false;
  for (std::size_t i = 0; i < tonos.size(); ++i) {
    if (magnitudes[i] < umbral) continue;
    // The distance to the nearest semitone, counted from 27.5 Hz (A0). A 445 Hz tone lies 48.196
    // semitones up and gives 0.196; a remainder of 0.8 wraps to -0.2.
    double r = std::fmod(12.0 * std::log2(tonos[i] / 27.5), 1.0);
    if (r < 0.0) r += 1.0;
    if (r >= 0.5) r -= 1.0;
    int b = std::clamp(static_cast<int>((r + 0.5) * kBins), 0, kBins - 1);
    // Rounding can put a value next to its true bin, so it is checked against the bin's edges and
    // moved by one.
    if (r < borde(b)) --b;
    else if (b + 1 < kBins && r >= borde(b + 1)) ++b;
    ++cuenta[std::clamp(b, 0, kBins - 1)];
    alguno = true;
  }
  if (!alguno) return 0.0;
  return borde(static_cast<int>(primer_maximo(cuenta.begin(), cuenta.end())));
}

Matriz chroma(const Matriz& potencia) {
  const double afinacion = estimate_tuning(potencia);
  // The chroma filter bank at this tuning: Gaussian bumps per pitch class, columns of unit
  // length, weighted around octave 5, rolled so that C comes first.
  const double a440 = 440.0 * std::pow(2.0, afinacion / 12.0);
  std::vector<double> fb(N_FFT);
  // Semitones above the tuned A0, so 440 Hz at zero tuning gives 48. Bin 0 has no logarithm and is
  // placed 18 semitones below bin 1.
  for (int k = 1; k < N_FFT; ++k) fb[k] = 12.0 * std::log2((static_cast<double>(k) * SR / N_FFT) / (a440 / 16.0));
  fb[0] = fb[1] - 1.5 * 12.0;
  std::vector<double> ancho(N_FFT, 1.0);
  // Low bins lie several semitones apart and get bumps as wide as that gap; where bins are closer
  // than a semitone, the width is 1.
  for (int k = 0; k + 1 < N_FFT; ++k) ancho[k] = std::max(fb[k + 1] - fb[k], 1.0);
  Eigen::Matrix<float, N_BINS, 12> pesos;  // bin × pitch class
  for (int k = 0; k < N_BINS; ++k) {
    double col[12], norma = 0.0;
    for (int c = 0; c < 12; ++c) {
      double d = fb[k] - c + 6.0 + 120.0;
      // Wraps the distance to pitch class c into -6 up to 6, so that the octave does not matter:
      // fb = 48 gives 0 for c = 0 and 5 for c = 7.
      d = d - 12.0 * std::floor(d / 12.0) - 6.0;
      col[c] = std::exp(-0.5 * std::pow(2.0 * d / ancho[k], 2));
      norma += col[c] * col[c];
    }
    norma = std::sqrt(norma);
    const double octava = std::exp(-0.5 * std::pow((fb[k] / 12.0 - 5.0) / 2.0, 2));
    // Classes are counted from A here, so c = 0 moves to column 9 and c = 3, which is C, to column
    // 0.
    for (int c = 0; c < 12; ++c) pesos(k, (c + 9) % 12) = static_cast<float>((norma < kDiminuto ? col[c] : col[c] / norma) * octava);
  }
  Matriz r(potencia.frames, 12);
  if (potencia.frames == 0) return r;
  using PorFilas = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  // Views the matrices' own storage without copying, which relies on frames being stored row after
  // row with no gaps.
  const Eigen::Map<const PorFilas> s(potencia.datos.data(), static_cast<Eigen::Index>(potencia.frames), N_BINS);
  Eigen::Map<PorFilas> o(r.datos.data(), static_cast<Eigen::Index>(r.frames), 12);
  o.noalias() = s * pesos;
  for (Eigen::Index t = 0; t < o.rows(); ++t) {
    const float tope = o.row(t).cwiseAbs().maxCoeff();
    // Scales the largest class of each frame to 1; silent frames are left as they are.
    if (tope >= kDiminuto) o.row(t) /= tope;
  }
  return r;
}

// Merges neighbouring runs of frames, cheapest pair first, until k remain, and returns their first
// frames in ascending order. The first is 0 for non-empty input, and if k is at least the number
// of frames, each frame starts its own run.
std::vector<std::size_t> agglomerative(const Matriz& datos, std::size_t k) {
  const std::size_t n = datos.frames, d = datos.columnas;
  std::vector<std::size_t> inicios;
  if (n == 0) return inicios;
  k = std::max<std::size_t>(1, k);
  // Clusters are runs of frames: their sums, sizes, first frames and neighbours. A merged pair
  // takes a new id; heap entries name both ids, so entries of merged clusters are skipped.
  const std::size_t total = 2 * n;
  std::vector<double> suma(total * d);
  std::vector<double> tam(total, 0.0);
  std::vector<std::size_t> inicio(total), izq(total), der(total);
  std::vector<char> vivo(total, 0);
  constexpr std::size_t kNada = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < n; ++i) {
    const float* f = datos.fila(i);
    for (std::size_t j = 0; j < d; ++j) suma[i * d + j] = f[j];
    tam[i] = 1.0;
    inicio[i] = i;
    izq[i] = i == 0 ? kNada : i - 1;
    der[i] = i + 1 == n ? kNada : i + 1;
    vivo[i] = 1;
  }
  // Ward's cost, the growth in squared spread that the merge would cause. In one dimension, runs
  // of 1 and 3 frames with means 2 and 6 cost 16 * 0.75 = 12.
  auto costo = [&](std::size_t fila, std::size_t col) {
    const double nn = tam[fila] * tam[col] / (tam[fila] + tam[col]);
    double pa = 0.0;
    for (std::size_t j = 0; j < d; ++j) {
      const double x = suma[fila * d + j] / tam[fila] - suma[col * d + j] / tam[col];
      pa += x * x;
    }
    return pa * nn;
  };
  // (cost, newer id, older id), smallest first.
  using Entrada = std::tuple<double, std::size_t, std::size_t>;
  std::priority_queue<Entrada, std::vector<Entrada>, std::greater<>> monton;
  // Only adjacent frames are paired, here and after each merge, which keeps every cluster a
  // contiguous stretch of time.
  for (std::size_t i = 0; i + 1 < n; ++i) monton.emplace(costo(i + 1, i), i + 1, i);

  std::size_t grupos = n, siguiente = n;
  while (grupos > k && !monton.empty()) {
    const auto [c, a, b] = monton.top();
    monton.pop();
    if (!vivo[a] || !vivo[b]) continue;
    // The order of ids says nothing about time, so the left run is found by its first frame; the
    // outer neighbours of the merged run depend on it.
    const std::size_t l = inicio[a] < inicio[b] ? a : b, r = l == a ? b : a;
    const std::size_t nuevo = siguiente++;
    for (std::size_t j = 0; j < d; ++j) suma[nuevo * d + j] = suma[a * d + j] + suma[b * d + j];
    tam[nuevo] = tam[a] + tam[b];
    inicio[nuevo] = inicio[l];
    izq[nuevo] = izq[l];
    der[nuevo] = der[r];
    vivo[a] = vivo[b] = 0;
    vivo[nuevo] = 1;
    if (izq[nuevo] != kNada) {
      der[izq[nuevo]] = nuevo;
      monton.emplace(costo(nuevo, izq[nuevo]), nuevo, izq[nuevo]);
    }
    if (der[nuevo] != kNada) {
      izq[der[nuevo]] = nuevo;
      monton.emplace(costo(nuevo, der[nuevo]), nuevo, der[nuevo]);
    }
    --grupos;
  }
  for (std::size_t i = 0; i < siguiente; ++i)
    if (vivo[i]) inicios.push_back(inicio[i]);
  // Ids follow the order of merging, so the starts have to be sorted back into time order.
  std::sort(inicios.begin(), inicios.end());
  return inicios;
}

}  // namespace brelondo::senal
