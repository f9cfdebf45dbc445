// The measurement of one hour of 16 kHz audio against the bare FFTW cost of the very transforms it
// makes (same count and lengths, plans of the same planner flags), timed in the same run: the
// ratio of the two is the overhead of everything around the transforms. Run with
// --benchmark_counters_tabular=true; the "*_fftw" rows are the baselines.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "herramientas/numerico.h"
#include "velandra/clip.h"

namespace {

using velandra::FS;
using velandra::Muestras;

constexpr double kHora = 3600.0;
// Starting offset handed to the measurement; par delays the recorder track by 3.25 s, so the
// answer lies a quarter of a second away from it.
constexpr double kOff0 = 3.0;

// Speech-like noise: random bursts with pauses, so every window has its own pattern.
Muestras senal(double segundos, unsigned semilla) {
  std::mt19937 g(semilla);
  std::normal_distribution<float> d(0.0f, 0.2f);
  Muestras x(static_cast<std::size_t>(segundos * FS));
  // One block of 4000 samples in every five is a pause: samples 0 to 15999 keep full level, 16000
  // to 19999 are scaled by 0.02, then the pattern repeats.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = ((i / 4000) % 5 == 4 ? 0.02f : 1.0f) * d(g);
  return x;
}

struct Par {
  Muestras cam, pro;
};

// Builds each seed's pair once and keeps it until exit. The returned reference stays valid while
// other seeds are added, because a std::map does not move its nodes. The lock is held during the
// build, so the benchmarks make their pairs before timing and threads then only do a lookup.
const Par& par(unsigned semilla) {
  static std::mutex m;
  static std::map<unsigned, Par> pares;
  std::lock_guard g(m);
  auto it = pares.find(semilla);
  if (it != pares.end()) return it->second;
  Par p;
  p.cam = senal(kHora, semilla);
  const Muestras otro = senal(kHora + 10, semilla + 1000);
  p.pro.assign(static_cast<std::size_t>((kOff0 + 0.25) * FS), 0.0f);
  p.pro.insert(p.pro.end(), p.cam.begin(), p.cam.end());
  p.pro.resize(p.pro.size() + 10 * FS, 0.0f);
  for (std::size_t i = 0; i < p.pro.size(); ++i) p.pro[i] = 0.5f * p.pro[i] + 0.05f * otro[i];
  return pares.emplace(semilla, std::move(p)).first->second;
}

// ---- the transforms a computation makes, and their bare replay ----

std::mutex cerrojo_lista;
// Points at the local vector of transformadas_de while a recording is under way and is null
// otherwise; read and written under cerrojo_lista.
std::vector<std::pair<bool, std::size_t>>* lista = nullptr;

void anotar(bool inversa, std::size_t n) {
  std::lock_guard g(cerrojo_lista);
  if (lista) lista->emplace_back(inversa, n);
}

// Runs f once and returns the direction and length of its transforms in the order they were
// reported. The list is in place before the observer is installed, and the observer is removed
// before the pointer is cleared.
template <class F>
std::vector<std::pair<bool, std::size_t>> transformadas_de(F&& f) {
  std::vector<std::pair<bool, std::size_t>> l;
  {
    std::lock_guard g(cerrojo_lista);
    lista = &l;
  }
  herramientas::observar_fft(&anotar);
  f();
  herramientas::observar_fft(nullptr);
  std::lock_guard g(cerrojo_lista);
  lista = nullptr;
  return l;
}

// Both plans work on the same two buffers, so one thread at a time may use a set.
struct Desnudo {
  fftw_plan r2c = nullptr, c2r = nullptr;
  double* real = nullptr;
  fftw_complex* compl_ = nullptr;
};

// One set of buffers and plans per thread and length, made before the timing starts.
class Repeticion {
 public:
  explicit Repeticion(const std::vector<std::pair<bool, std::size_t>>& l) : lista_(l) {
    static std::mutex planificador;
    // FFTW's planner is not thread-safe, so the constructors of all instances share this lock.
    std::lock_guard g(planificador);
    for (const auto& [inv, n] : l) {
      // A length gets both directions at once, so a repeated length needs nothing more, whichever
      // way it runs.
      if (planes_.count(n)) continue;
      Desnudo d;
      d.real = fftw_alloc_real(n);
      // A real transform of n samples has n/2 + 1 complex bins: 5 for n = 8.
      d.compl_ = fftw_alloc_complex(n / 2 + 1);
      std::fill(d.real, d.real + n, 0.0);
      d.r2c = fftw_plan_dft_r2c_1d(static_cast<int>(n), d.real, d.compl_, FFTW_ESTIMATE);
      // The inverse may overwrite its input, which is harmless here because the replay's results
      // are not used.
      d.c2r = fftw_plan_dft_c2r_1d(static_cast<int>(n), d.compl_, d.real, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
      planes_[n] = d;
    }
  }
  ~Repeticion() {
    for (auto& [n, d] : planes_) {
      fftw_destroy_plan(d.r2c);
      fftw_destroy_plan(d.c2r);
      fftw_free(d.real);
      fftw_free(d.compl_);
    }
  }
  void correr() {
    for (const auto& [inv, n] : lista_) {
      // The constructor planned every length in lista_, so this lookup never inserts an empty
      // entry.
      Desnudo& d = planes_[n];
      if (inv) fftw_execute_dft_c2r(d.c2r, d.compl_, d.real);
      else fftw_execute_dft_r2c(d.r2c, d.real, d.compl_);
      benchmark::DoNotOptimize(d.real[0]);
    }
  }

 private:
  std::vector<std::pair<bool, std::size_t>> lista_;
  // Owns raw plans and buffers that the destructor frees, so an instance must not be copied; the
  // benchmarks hold theirs through unique_ptr.
  std::map<std::size_t, Desnudo> planes_;
};

template <class F>
void en_hilos(int hilos, F&& f) {
  std::vector<std::thread> t;
  for (int i = 0; i < hilos; ++i) t.emplace_back([&, i] { f(i); });
  for (auto& x : t) x.join();
}

void BM_sincronizar(benchmark::State& st) {
  const int hilos = static_cast<int>(st.range(0));
  for (int i = 0; i < hilos; ++i) par(static_cast<unsigned>(i + 1));
  herramientas::Json r;
  for (auto _ : st) {
    en_hilos(hilos, [&](int i) {
      const Par& p = par(static_cast<unsigned>(i + 1));
      auto j = velandra::sincronizar(p.cam, p.pro, kOff0);
      // Only thread 0 writes r, and it is read after the join.
      if (i == 0) r = j;
    });
  }
  st.counters["ventanas"] = r["ventanas"].get<double>();
  st.SetLabel(r["estado"].get<std::string>());
}

void BM_sincronizar_fftw(benchmark::State& st) {
  const int hilos = static_cast<int>(st.range(0));
  const Par& p = par(1);
  // Recorded once on pair 1, outside the timing; every thread replays this same list on its own
  // buffers.
  const auto l = transformadas_de([&] { velandra::sincronizar(p.cam, p.pro, kOff0); });
  std::vector<std::unique_ptr<Repeticion>> rep;
  for (int i = 0; i < hilos; ++i) rep.push_back(std::make_unique<Repeticion>(l));
  for (auto _ : st) en_hilos(hilos, [&](int i) { rep[static_cast<std::size_t>(i)]->correr(); });
  st.counters["transformadas"] = static_cast<double>(l.size());
}

// Real time is used because the work runs in spawned threads, whose CPU time the main thread's
// clock would miss.
BENCHMARK(BM_sincronizar)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_sincronizar_fftw)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_medir_clip(benchmark::State& st) {
  const int hilos = static_cast<int>(st.range(0));
  for (int i = 0; i < hilos; ++i) par(static_cast<unsigned>(i + 1));
  for (auto _ : st) {
    en_hilos(hilos, [&](int i) {
      const Par& p = par(static_cast<unsigned>(i + 1));
      benchmark::DoNotOptimize(velandra::medir_clip(p.cam, p.pro, kOff0));
    });
  }
}

void BM_medir_clip_fftw(benchmark::State& st) {
  const int hilos = static_cast<int>(st.range(0));
  const Par& p = par(1);
  const auto l = transformadas_de([&] { velandra::medir_clip(p.cam, p.pro, kOff0); });
  std::vector<std::unique_ptr<Repeticion>> rep;
  for (int i = 0; i < hilos; ++i) rep.push_back(std::make_unique<Repeticion>(l));
  for (auto _ : st) en_hilos(hilos, [&](int i) { rep[static_cast<std::size_t>(i)]->correr(); });
  // Length of one thread's list, not multiplied by the number of threads.
  st.counters["transformadas"] = static_cast<double>(l.size());
}

BENCHMARK(BM_medir_clip)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_medir_clip_fftw)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
