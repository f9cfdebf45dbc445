// The background people stage over a folder of 640 px views: each clip's view frames queued in
// batches (`clip`), measured with the engine's person detector, and written into the clips'
// curves in queue order (`escribir`), which closes the stage. This engine measures every batch in
// the thread that writes (the stage has no worker processes yet).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "curvas/personas.h"
#include "ostrival/curvas_almacen.h"

namespace curvas {

inline constexpr int LOTE = 8;
inline constexpr int PROCESOS_PERSONAS = 2;

// The detector over one batch of view JPEGs, one result per path (none: unreadable); each JPEG is
// deleted once measured.
std::vector<ResultadoVista> _personas_lote(const std::vector<std::string>& lote);

class PersonasDeFondo : public ostrival::DetectorPersonasFondo {
 public:
  explicit PersonasDeFondo(fs::path carpeta);
  fs::path carpeta() const override { return carpeta_; }
  bool cerrado() const override { return cerrado_; }
  long long hechos() const override { return hechos_; }
  long long total() const override { return total_; }
  void precalentar() override {}
  // (frames queued, frames of the view); (0, 0) for a folder already queued or not a folder.
  // A ".jpg" whose name is not a number throws and queues nothing of the clip.
  std::pair<long long, long long> clip(const fs::path& vista, const std::optional<std::vector<int>>& voz = {},
                                       std::optional<double> paso = {}) override;
  void acelerar() override {}
  long long escribir(const std::string& carpeta, const std::vector<std::string>& videos, bool vacias,
                     const std::function<void(long long, long long)>& progreso) override;
  void cerrar() override;

  struct Entrada {
    std::vector<long long> ks;
    std::vector<std::vector<std::string>> lotes;
    std::optional<double> cada_s;
    std::optional<double> voz;
  };
  // Queued clips by folder name, in queue order.
  std::vector<std::pair<std::string, Entrada>> lotes() const;
  // One batch measured here; fails once the stage is closed.
  std::vector<ResultadoVista> _cajas(const std::vector<std::string>& lote);

 private:
  fs::path carpeta_;
  mutable std::mutex cerrojo_;
  std::vector<std::pair<std::string, Entrada>> lotes_;
  std::atomic<bool> cerrado_{false};
  std::atomic<long long> hechos_{0}, total_{0};
};

// The stage's cancellation once it is closed.
class Cancelado : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace curvas
