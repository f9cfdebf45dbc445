/*
 * Keeps one yes-or-no decision per path on whether its windows go through the installed hardware
 * decoder, and reads them when the answer is yes. _sample_frames_vt checks the switch, asks
 * vt_archivo for the decision and only then decodes; an empty result at any stage means no
 * hardware frames. The decoder in use and the decision table share one mutex, held for lookups and
 * stores but not while probing or decoding, so a slow file does not hold up the others.
 */
#include "quibrano/lectura_hw.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numeric>

#include "ajustes_base/ajustes.h"
#include "config/video.h"
#include "plataforma/interrupcion.h"

namespace quibrano {
namespace {

// No hardware decoder on this system: every file is refused before it is opened.
class SinHardware final : public DecodificadorHw {
 public:
  bool disponible() const override { return false; }
  Flujo flujo(const std::string&) override { return {}; }
  std::optional<Ventana> leer(const std::string&, const std::vector<long long>&, double, bool) override {
    return std::nullopt;
  }
};

std::mutex g_cerrojo;  // guards the decoder in use and the decisions
std::shared_ptr<DecodificadorHw> g_decodificador;
std::map<std::string, bool> g_vt_archivo;

std::shared_ptr<DecodificadorHw> decodificador() {
  std::lock_guard l(g_cerrojo);
  if (!g_decodificador) g_decodificador = std::make_shared<SinHardware>();
  // The returned copy keeps the decoder alive for a caller in the middle of a read, even if
  // fijar_decodificador_hw installs another one meanwhile.
  return g_decodificador;
}

bool vt_apagado() {
  return !config::interruptor("RUVO_VT");
}

// The probe of the first second, read from frame 0 without converting anything.
bool sondear(DecodificadorHw& hw, const std::string& ruta) {
  config::contar_apertura();
  const DecodificadorHw::Flujo f = hw.flujo(ruta);
  const auto& ok = VT_OK();
  auto it = ok.find(f.codec);
  if (it == ok.end() || !it->second.count(f.pix_fmt)) return false;
  // Written as a negated test so that a NaN rate is refused along with zero and negative ones.
  if (!(f.fps > 0.0)) return false;
  // A rate of 29.97 rounds to 30 and probes frames 0 to 29; a rate of 1 still probes two frames.
  const long long n = std::max(2LL, static_cast<long long>(std::nearbyint(f.fps)));
  std::vector<long long> indices(static_cast<size_t>(n));
  std::iota(indices.begin(), indices.end(), 0LL);
  return hw.leer(ruta, indices, f.fps, false).has_value();
}

}  // namespace

const std::map<std::string, std::set<std::string>>& VT_OK() {
  static const std::map<std::string, std::set<std::string>> tabla = {
      {"h264", {"yuv420p"}},
      {"hevc", {"yuv420p10le", "yuv420p", "yuv422p10le"}},
  };
  return tabla;
}

void fijar_decodificador_hw(std::shared_ptr<DecodificadorHw> d) {
  std::lock_guard l(g_cerrojo);
  g_decodificador = std::move(d);
}

std::optional<bool> vt_archivo_guardado(const std::string& ruta) {
  std::lock_guard l(g_cerrojo);
  if (auto it = g_vt_archivo.find(ruta); it != g_vt_archivo.end()) return it->second;
  return std::nullopt;
}

void fijar_vt_archivo(const std::string& ruta, bool decision) {
  std::lock_guard l(g_cerrojo);
  g_vt_archivo[ruta] = decision;
}

void quitar_vt_archivo(const std::string& ruta) {
  std::lock_guard l(g_cerrojo);
  g_vt_archivo.erase(ruta);
}

bool vt_archivo(const std::string& ruta) {
  // A stored decision, including one put there by fijar_vt_archivo, is returned without touching
  // the decoder.
  if (auto d = vt_archivo_guardado(ruta)) return *d;
  auto hw = decodificador();
  bool decision = false;
  if (hw->disponible()) {
    try {
      decision = sondear(*hw, ruta);
    } catch (const plataforma::Interrupcion&) {
      throw;  // a pause is no decision
    } catch (...) {
      // Any other failure is stored as a refusal, so the file is not probed again unless
      // quitar_vt_archivo removes its entry.
      decision = false;
    }
  }
  // Two threads probing one file reach the same value; the first stored stays.
  std::lock_guard l(g_cerrojo);
  return g_vt_archivo.emplace(ruta, decision).first->second;
}

std::optional<Ventana> _leer_vt(const std::string& ruta, const std::vector<long long>& indices, double fps,
                                bool convertir) {
  auto hw = decodificador();
  if (!hw->disponible()) return std::nullopt;
  try {
    return hw->leer(ruta, indices, fps, convertir);
  } catch (const plataforma::Interrupcion&) {
    // This handler has to precede the catch-all, which would turn an interruption into an ordinary
    // empty answer.
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Ventana> _sample_frames_vt(const std::string& ruta, const std::vector<long long>& indices,
                                         double fps) {
  // Tested before vt_archivo, so a disabled switch or an empty request neither costs a probe nor
  // stores a decision.
  if (vt_apagado() || indices.empty()) return std::nullopt;
  if (!vt_archivo(ruta)) return std::nullopt;
  return _leer_vt(ruta, indices, fps, true);
}

}  // namespace quibrano
