// Image-text tags of a clip: every row of CLIPINT's tag table scored against a few frames by the
// SigLIP model, and one image embedding. The model is optional: when it cannot be loaded the
// tags are left out, with one warning per process.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "herramientas/json.h"

namespace quibrano {

// Tag scores (tag key -> score in 0..1, 4 places, table order) and the unit embedding (5 places).
struct AnalisisSiglip {
  herramientas::Json tags = herramientas::Json::object();
  std::vector<double> embedding;
};

// A loaded image-text model: per prompt, the mean over the images of sigmoid(logit), and the
// mean image embedding (not yet normalised), for RGB images.
class ModeloSiglip {
 public:
  virtual ~ModeloSiglip() = default;
  struct Salida {
    std::vector<double> puntajes;
    std::vector<double> embedding;
  };
  virtual Salida correr(const std::vector<cv::Mat>& rgb, const std::vector<std::string>& prompts) = 0;
};

// Builds the model from its folder; throws when it cannot. The module `quibrano_siglip` exports
// the network's as entry "quibrano_cargar_siglip".
using CargadorSiglip = std::function<std::shared_ptr<ModeloSiglip>(const std::string& carpeta)>;
using FirmaCargadorSiglip = std::shared_ptr<ModeloSiglip>(const std::filesystem::path& carpeta);
inline constexpr const char* kModuloSiglip = "quibrano_siglip";
inline constexpr const char* kEntradaCargarSiglip = "quibrano_cargar_siglip";
// `$QUELMORA_BASE/modelos/<name part of siglip_model>`.
std::string carpeta_siglip();

// The model, loaded once by `cargador` (empty: the module's); nullptr after a failed load (warned
// once, never retried).
std::shared_ptr<ModeloSiglip> _get_siglip(const CargadorSiglip& cargador = {});
// Scores frames 0, 2, 4, … of `frames` (BGR); nothing when the model is unavailable. `cargador`
// as in _get_siglip, for the first call.
std::optional<AnalisisSiglip> siglip_analyze(const std::vector<cv::Mat>& frames, const CargadorSiglip& cargador = {});

// Back to the state at load (tests).
void _siglip_reiniciar();

}  // namespace quibrano
