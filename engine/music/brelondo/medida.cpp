/*
 * Turns a song's samples into tempo, beats, per-second curves, sections and phrase marks. `medir`
 * decodes and hands over to `medir_muestras`, which runs the stages in dependency order:
 * spectrogram, mel, onset envelope, tempo, beats, curves, sections, phrases. Later stages read
 * what earlier ones left in locals or in the `Medida` being filled, so they cannot be reordered
 * freely. The timed stages sit in their own braces, whose end reports the elapsed time.
 */
#include "brelondo/medida.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "filas/cancion.h"
#include "herramientas/numerico.h"

namespace brelondo {

namespace {

// Times one stage for the stage observer.
class Reloj {
 public:
  explicit Reloj(const char* nombre) : nombre_(nombre), desde_(std::chrono::steady_clock::now()) {}
  // Reporting from the destructor means a stage is also reported when it leaves by an exception.
  ~Reloj() {
    senal::etapa(nombre_, std::chrono::duration<double>(std::chrono::steady_clock::now() - desde_).count());
  }

 private:
  const char* nombre_;
  std::chrono::steady_clock::time_point desde_;
};

}  // namespace

std::size_t beat_mas_cercano(const std::vector<double>& beats, double t) {
  std::size_t mejor = 0;
  for (std::size_t i = 1; i < beats.size(); ++i)
    if (std::abs(beats[i] - t) < std::abs(beats[mejor] - t)) mejor = i;
  return mejor;
}

std::vector<double> _per_second_curve(const std::vector<double>& vals, double duration) {
  const double fps = static_cast<double>(vals.size()) / std::max(duration, 0.000001);
  // Only whole seconds get a bin: 10.7 s gives 10, and the frames of the last 0.7 s enter no mean.
  const std::size_t n = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0.0, duration)));
  std::vector<double> bins(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = static_cast<std::size_t>(static_cast<double>(i) * fps);
    // At least one frame per bin, even below one frame a second. With no values at all, a and z
    // are both 0 and the bin stays 0.
    const std::size_t z = std::min(vals.size(), std::max(static_cast<std::size_t>(static_cast<double>(i + 1) * fps), a + 1));
    if (a >= z) continue;
    double s = 0.0;
    for (std::size_t j = a; j < z; ++j) s += vals[j];
    bins[i] = s / static_cast<double>(z - a);
  }
  double pico = *std::max_element(bins.begin(), bins.end());
  if (pico == 0.0) pico = 1.0;
  for (double& b : bins) b = herramientas::redondear(b / pico, 4);
  return bins;
}

double tempo_stability(const std::vector<double>& tempos) {
  if (tempos.empty()) return 1.0;
  double med = herramientas::mediana(tempos);
  if (med == 0.0) med = 1.0;
  std::size_t acuerdo = 0;
  for (double t : tempos) {
    // With a median of 120, a local 62 agrees because its double, 124, is 3.3 % off; 90 does not,
    // its best being 25 %.
    const double dev = std::min({std::abs(t * 0.5 / med - 1.0), std::abs(t * 1.0 / med - 1.0), std::abs(t * 2.0 / med - 1.0)});
    if (dev < 0.08) ++acuerdo;
  }
  return herramientas::redondear(static_cast<double>(acuerdo) / static_cast<double>(tempos.size()), 3);
}

std::vector<double> phrase_marks(const std::vector<double>& beats, const std::vector<double>& starts, double duration) {
  std::set<double> marcas;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const double s = starts[k];
    const double e = k + 1 < starts.size() ? starts[k + 1] : duration;
    // The count starts at the nearest beat even if that lies before s. With beats every 0.5 s and
    // s = 4.1, the beat at 4.0 is dropped and the first mark is 8.0.
    for (std::size_t i = beat_mas_cercano(beats, s); i < beats.size(); i += 8)
      if (s <= beats[i] && beats[i] < e) marcas.insert(herramientas::redondear(beats[i], 3));
  }
  return {marcas.begin(), marcas.end()};
}

Medida medir(const std::filesystem::path& ruta) {
  std::vector<float> y;
  {
    Reloj r("decode");
    y = senal::decodificar(ruta);
  }
  return medir_muestras(y);
}

Medida medir_muestras(const std::vector<float>& y) {
  Medida m;
  m.duration = static_cast<double>(y.size()) / SR;
  senal::Matriz potencia, mel_db;
  {
    Reloj r("stft");
    potencia = senal::espectro_potencia(y);
  }
  {
    Reloj r("mel");
    mel_db = senal::mel(potencia);
    senal::power_to_db(mel_db);
  }
  std::vector<double> oenv;
  {
    Reloj r("onset");
    oenv = senal::onset_strength(mel_db);
  }
  senal::Tempos tempos;
  {
    Reloj r("tempo");
    tempos = senal::tempo(oenv);
  }
  {
    Reloj r("beats");
    m.bpm = tempos.global;
    // Beat frames become seconds: frame × hop / sample rate.
    for (long f : senal::beat_track(oenv, tempos.global)) m.beats.push_back(static_cast<double>(f) * HOP / SR);
  }
  {
    Reloj r("curves");
    m.energy_curve = _per_second_curve(senal::rms(y), m.duration);
    m.novelty_curve = _per_second_curve(oenv, m.duration);
    m.tempo_stability = tempo_stability(tempos.por_frame);
  }
  {
    Reloj r("sections");
    // Needs the beats and the energy curve already in `m`.
    m.sections = secciones(potencia, mel_db, m.beats, m.energy_curve, m.duration);
  }
  std::vector<double> starts;
  for (const Json& s : m.sections) starts.push_back(filas::cancion::inicio_exigido(s));
  // Without sections the whole song counts as one, so phrase marks are still made from 0.0.
  if (starts.empty()) starts.push_back(0.0);
  m.phrases = phrase_marks(m.beats, starts, m.duration);
  return m;
}

}  // namespace brelondo
