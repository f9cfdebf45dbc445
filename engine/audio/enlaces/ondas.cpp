/*
 * Turns decoded sound into coarse level curves for drawing, and asks ffprobe for a media file's
 * length. The curves path decodes clip and audio separately, and a failed decode becomes an empty
 * array. The duration path looks in a process-wide map first and runs the probe on a miss. One
 * mutex guards that map and is released while the probe runs.
 */
#include "enlaces/ondas.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "enlaces/duraciones.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "herramientas/sondeo.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "velandra/senal.h"

namespace enlaces {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

inline constexpr double LIMITE_SONDEO_S = 60.0;

Json curva(const std::optional<velandra::Muestras>& m, int fs) {
  Json r = Json::array();
  if (!m) return r;
  for (int v : _envolvente(*m, fs)) r.push_back(v);
  return r;
}

}  // namespace

// Each window holds fs / SR_ONDA samples, 80 at 8000 Hz; a shorter tail is dropped, and an `fs`
// below 100 gives no levels. An RMS of 0.1 is −20 dB, so 40 / 60 × 100 rounds to 67. The floor of
// 0.000001 keeps silence out of log10(0), and its −120 dB is clamped to 0.
std::vector<int> _envolvente(std::span<const float> a, int fs) {
  const std::size_t k = static_cast<std::size_t>(std::max(0, fs / SR_ONDA));
  if (k == 0) return {};
  const std::size_t n = a.size() / k;
  std::vector<int> r(n);
  for (std::size_t w = 0; w < n; ++w) {
    double q = 0.0;
    for (std::size_t j = w * k; j < (w + 1) * k; ++j) q += static_cast<double>(a[j]) * static_cast<double>(a[j]);
    const double rms = std::sqrt(q / static_cast<double>(k));
    const double db = 20.0 * std::log10(std::max(rms, 0.000001));
    const double nivel = static_cast<double>(herramientas::redondear_entero((db + 60.0) / 60.0 * 100.0));
    r[w] = static_cast<int>(std::clamp(nivel, 0.0, 100.0));
  }
  return r;
}

Json ondas(const fs::path& clip, const fs::path& audio, double pos_s, int fs) {
  const auto cam = velandra::pcm(clip, 0.0, std::nullopt, fs);
  const double dur = cam ? static_cast<double>(cam->size()) / fs : 0.0;
  const double desde = std::max(0.0, pos_s - MARGEN_ONDA_S);
  // The lead-in shrinks near the file's start: with a 20 s clip, pos_s 100 reads 80 s from second
  // 70, pos_s 10 reads 60 s from 0, and pos_s −60 gives −10.
  const double largo = pos_s - desde + dur + MARGEN_ONDA_S;
  // A window that ends at or before the file's first second shows nothing.
  const auto pista = largo > 0.0 ? velandra::pcm(audio, desde, largo, fs) : std::nullopt;
  Json r = Json::object();
  r["sr"] = SR_ONDA;
  r["desde_s"] = herramientas::redondear(desde, 3);
  r["cam"] = curva(cam, fs);
  r["audio"] = curva(pista, fs);
  return r;
}

namespace {

// A file's state for the memory of probes: its absolute path, size and modification time.
struct Estado {
  std::string ruta;
  EstadoArchivo archivo;
  bool operator==(const Estado&) const = default;
};
struct HashEstado {
  std::size_t operator()(const Estado& e) const {
    return std::hash<std::string>()(e.ruta) ^ (std::hash<long long>()(e.archivo.hora_ns) * 31) ^
           std::hash<long long>()(e.archivo.tamano);
  }
};

std::mutex& cerrojo_memoria() {
  // Never deleted, so it stays usable while other static objects are being destroyed at exit.
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<Estado, double, HashEstado>& memoria() {
  static auto* m = new std::unordered_map<Estado, double, HashEstado>;
  return *m;
}
constexpr std::size_t RECORDADAS = 65536;

std::optional<Estado> estado_de(const fs::path& archivo) {
  const fs::path ruta = fs::absolute(archivo);
  const auto e = estado_archivo(ruta);
  if (!e) return std::nullopt;
  return Estado{ruta.string(), *e};
}

double sondear_duracion(const fs::path& archivo) {
  try {
    const auto r = herramientas::sondear({"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0"}, archivo,
                                         LIMITE_SONDEO_S);
    if (r.vencido || r.codigo != 0) return 0.0;
    std::string_view s = r.salida;
    const auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blanco(s.front())) s.remove_prefix(1);
    while (!s.empty() && blanco(s.back())) s.remove_suffix(1);
    if (s.empty()) return 0.0;
    double x = 0.0;
    const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    // The number must fill the whole trimmed answer, and from_chars also accepts "inf" and "nan",
    // hence the finite check.
    if (ec != std::errc() || fin != s.data() + s.size() || !std::isfinite(x)) return 0.0;
    return x;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return 0.0;
  }
}

}  // namespace

double duracion_audio(const fs::path& archivo) {
  // An answer holds while the file keeps its size and time; a file that cannot be seen is probed
  // every time.
  const std::optional<Estado> e = estado_de(archivo);
  if (e) {
    std::lock_guard l(cerrojo_memoria());
    if (const auto it = memoria().find(*e); it != memoria().end()) return it->second;
  }
  const double r = sondear_duracion(archivo);
  // The state is read again so that a file changed during the probe is not remembered under its
  // old size and time. A 0.0 from a failed probe is remembered too.
  if (e && estado_de(archivo) == e) {
    std::lock_guard l(cerrojo_memoria());
    // At the cap the whole map is emptied, which costs only new probes.
    if (memoria().size() >= RECORDADAS) memoria().clear();
    memoria().emplace(*e, r);
  }
  return r;
}

void _olvidar_duraciones() {
  std::lock_guard l(cerrojo_memoria());
  memoria().clear();
}

}  // namespace enlaces
