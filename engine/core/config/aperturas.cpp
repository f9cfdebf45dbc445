/*
 * Sizes video decoding and counts how often videos are opened. Its shared state is an atomic
 * thread count and a map of totals per kind, which a mutex guards. Scoped objects replace the
 * thread count, or the current thread's kind, and restore the earlier value when they end, so
 * overlapping ones must end in reverse order.
 */
#include "config/aperturas.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "config/potencia.h"
#include "filas/metraje.h"

namespace config {

namespace {

std::atomic<int> g_hilos{2};

std::mutex g_aperturas_cerrojo;
std::map<std::string, long long> g_aperturas;
thread_local std::optional<std::string> t_tipo_apertura;

double numero(const herramientas::Json& metadata, const char* clave) {
  if (!metadata.is_object()) return 0.0;
  const auto it = metadata.find(clave);
  if (it == metadata.end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

}  // namespace

int hilos_decodificador() { return g_hilos.load(); }
int hilos_apertura() { return hilos(hilos_decodificador()); }

double mp_de(const herramientas::Json& footage_analysis) {
  double mayor = 0.0;
  if (footage_analysis.is_object()) {
    for (const auto& entrada : footage_analysis) {
      herramientas::Json metadata = herramientas::Json::object();
      if (const auto& md = filas::Metraje(entrada).metadata(); md.is_object()) metadata = md;
      // A missing width or height reads as 0 and cannot raise the maximum; 1920 by 1080 gives
      // 2.0736.
      mayor = std::max(mayor, numero(metadata, "width") * numero(metadata, "height") / 1000000.0);
    }
  }
  return mayor == 0.0 ? MP_SIN_MEDIR : mayor;
}

int trabajadores_video(double mp) { return trabajadores(0.3 + 0.18 * mp); }

// With 16 cores, 3 readings get 5 threads each. Zero readings count as one, which avoids a
// division by zero.
int hilos_para(int lecturas) { return std::max(2, nucleos() / std::max(1, lecturas)); }

Decodificando::Decodificando(int lecturas) : anterior_(g_hilos.exchange(hilos_para(lecturas))) {}

Decodificando::~Decodificando() { g_hilos.store(anterior_); }

void contar_apertura(const std::optional<std::string>& tipo, long long n) {
  std::string clave = "otras";
  if (tipo && !tipo->empty()) {
    clave = *tipo;
  } else if (t_tipo_apertura && !t_tipo_apertura->empty()) {
    clave = *t_tipo_apertura;
  }
  std::lock_guard<std::mutex> l(g_aperturas_cerrojo);
  g_aperturas[clave] += n;
}

void reiniciar_aperturas() {
  std::lock_guard<std::mutex> l(g_aperturas_cerrojo);
  g_aperturas.clear();
}

std::string aperturas_texto() {
  std::map<std::string, long long> copia;
  {
    std::lock_guard<std::mutex> l(g_aperturas_cerrojo);
    copia = g_aperturas;
  }
  // Sums every kind, including those the line does not name.
  long long total = 0;
  for (const auto& [tipo, n] : copia) total += n;
  const auto de = [&](const char* tipo) {
    const auto it = copia.find(tipo);
    return it == copia.end() ? 0LL : it->second;
  };
  return "[Aperturas] video: " + std::to_string(total) + " (personas: " + std::to_string(de("personas")) +
         ", pasada fina: " + std::to_string(de("pasada fina")) + ", otras: " + std::to_string(de("otras")) + ")";
}

// Must be destroyed on the thread that built it, because the saved kind is thread-local.
AperturasComo::AperturasComo(std::string tipo) : anterior_(std::move(t_tipo_apertura)) {
  t_tipo_apertura = std::move(tipo);
}

AperturasComo::~AperturasComo() { t_tipo_apertura = std::move(anterior_); }

}  // namespace config
