/*
 * Turns the power level into limits on cores, threads and workers. The level picks a divisor and a
 * priority step from POTENCIAS, the divisor gives the core cap, and the thread and worker counts
 * follow from that cap, where no cap means full power. Machine facts come through sistema(), so a
 * replaced set changes the results. Worker sizing also weighs memory, using a reading that threads
 * share behind a mutex.
 */
#include "config/potencia.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "ajustes_base/ajustes.h"
#include "config/sistema.h"
#include "config/tablas.h"
#include "plataforma/espacio.h"

namespace config {

namespace {

const char* entorno(const char* nombre) { return ajuste(nombre); }

// (divisor, priority step) of the current level, none at "toda".
std::optional<std::pair<int, int>> par_de_potencia() {
  // at() finds its row because potencia() returns only keys of this table. At "liviana" the row
  // [4, 10] gives divisor 4 and step 10.
  const Json& valor = POTENCIAS().at(potencia());
  if (valor.is_null()) return std::nullopt;
  return std::make_pair(valor[0].get<int>(), valor[1].get<int>());
}

// Saturates instead of wrapping: 3000000000 becomes INT_MAX.
int a_int(long long n) { return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX)); }

struct CacheMemoria {
  std::mutex cerrojo;
  double momento = 0.0;
  std::optional<double> valor;
  // Tells "read, but no value" from "not read yet", so a failed reading is reused like a good one.
  bool leida = false;
};

CacheMemoria& cache_memoria() {
  static CacheMemoria c;
  return c;
}

}  // namespace

std::string potencia() {
  const char* v = entorno("QUELMORA_POTENCIA");
  if (v != nullptr && POTENCIAS().contains(v)) return v;
  return "toda";
}

int nucleos() {
  const int n = sistema().nucleos();
  return n > 0 ? n : 4;
}

std::optional<int> tope_nucleos() {
  const auto par = par_de_potencia();
  if (!par) return std::nullopt;
  // Integer division: 6 cores with divisor 4 give 1, and 2 cores give 0, which max lifts to 1.
  return std::max(1, nucleos() / par->first);
}

int hilos(int defecto) { return tope_nucleos() ? 1 : defecto; }

std::vector<std::string> hilos_ffmpeg() {
  // The child shares a bounded address space: each thread's stack and buffers come out of it.
  if (plataforma::tope_espacio()) return {"-threads", "1", "-filter_threads", "1"};
  if (!tope_nucleos()) return {};
  return {"-threads", "1"};
}

int hilos_whisper() {
  const auto tope = tope_nucleos();
  return tope ? std::min(4, *tope) : 0;
}

void aplicar_potencia() {
  const auto par = par_de_potencia();
  if (!par) {
    if (sistema().windows()) {
      try {
        sistema().prioridad_baja(0);
      } catch (const std::system_error&) {
      }
    }
    return;
  }
  for (const char* variable : {"OMP_NUM_THREADS", "VECLIB_MAXIMUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
    ::setenv(variable, "1", /*overwrite=*/0);
  try {
    sistema().prioridad_baja(par->second);
  } catch (const std::system_error&) {
  }
}

int trabajadores(double gb_por_proceso, int reserva) {
  if (const std::optional<long long> n = entero("RUVO_WORKERS")) {
    // A fixed count skips the core and memory limits below, but still passes through the system's
    // process cap.
    if (*n > 0) return sistema().tope_procesos(a_int(*n));
    // 0 and negative counts size automatically.
  }
  int t = std::max(1, nucleos() - reserva);
  if (const auto tope = tope_nucleos()) t = std::min(t, *tope);
  if (gb_por_proceso != 0.0) {
    // Truncates, then keeps at least one worker even when the budget is negative: 7 GB at 2 GB
    // each gives 3, and 1 GB gives 1.
    const auto cota = [&](double gb) { return std::max(1LL, static_cast<long long>(std::trunc(gb / gb_por_proceso))); };
    // Installed and available memory can each only lower the count; without an available reading
    // that second limit is skipped.
    t = a_int(std::min<long long>(t, cota(sistema().ram_total_gb() - RAM_RESERVADA_GB)));
    if (const auto libre = memoria_disponible_gb()) t = a_int(std::min<long long>(t, cota(*libre - MARGEN_LIBRE_GB)));
  }
  return sistema().tope_procesos(t);
}

std::optional<double> memoria_disponible_gb() {
  const Sistema& s = sistema();
  if (s.windows()) return s.memoria_disponible_gb();
  CacheMemoria& c = cache_memoria();
  const double ahora = s.reloj();
  {
    // The lock is dropped before the reading so that a slow one does not hold up other threads.
    // Two threads that find the cache stale may both read, and the last to store wins.
    std::lock_guard<std::mutex> l(c.cerrojo);
    if (c.leida && ahora - c.momento < 5.0) return c.valor;
  }
  std::optional<double> valor;
  try {
    valor = s.memoria_disponible_gb();
  } catch (const std::exception&) {
    valor.reset();
  }
  std::lock_guard<std::mutex> l(c.cerrojo);
  c.momento = ahora;
  c.valor = valor;
  c.leida = true;
  return valor;
}

void olvidar_memoria_disponible() {
  CacheMemoria& c = cache_memoria();
  std::lock_guard<std::mutex> l(c.cerrojo);
  c.leida = false;
  c.momento = 0.0;
  c.valor.reset();
}

int _presion() {
  try {
    return sistema().presion_memoria();
  } catch (const std::exception&) {
    return 1;
  }
}

std::optional<std::string> modelo_mlx() {
  const auto v = ruta("RUVO_WHISPER_MLX_MODELO");
  if (!v) return std::nullopt;
  namespace fs = std::filesystem;
  // With the error code, a missing folder or one that cannot be opened means no model instead of
  // an exception.
  std::error_code ec;
  const fs::path carpeta = *v;
  if (!fs::is_regular_file(carpeta / "config.json", ec)) return std::nullopt;
  fs::directory_iterator it(carpeta, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_entry& e : it) {
    // rfind from position 0 tests only the start of the name: "weights.npz" matches,
    // "model.weights.npz" does not.
    if (e.path().filename().string().rfind("weights.", 0) == 0) return v->string();
  }
  return std::nullopt;
}

int procesos_whisper_mlx() {
  return a_int(std::max(1LL, *entero("RUVO_WHISPER_MLX_PROCESOS")));
}

std::string whisper_motor() {
  const char* pedido = entorno("RUVO_WHISPER");
  if (pedido == nullptr || std::string_view(pedido) != "mlx") return "fw";
  // The first test that fails gives the reason, so the model folder is looked at only after the
  // processor and the installation pass.
  const char* razon = nullptr;
  if (sistema().arquitectura() != "arm64") {
    razon = "no es una Mac con Apple Silicon";
  } else if (!sistema().mlx_instalado()) {
    razon = "mlx-whisper no está instalado";
  } else if (!modelo_mlx()) {
    razon = "falta el modelo (RUVO_WHISPER_MLX_MODELO)";
  }
  if (razon == nullptr) return "mlx";
  std::cerr << "RUVO_WHISPER=mlx pedido pero " << razon << ": sigo con faster-whisper\n" << std::flush;
  return "fw";
}

}  // namespace config
