/*
 * Scores frames against the configured tag prompts with a SigLIP model and returns rounded scores
 * per tag plus a normalised embedding. One process-wide lazy holder keeps the model; _get_siglip
 * fetches it, passing on the caller's loader when one is given, and siglip_analyze returns nothing
 * when no model is available.
 */
#include "quibrano/etiquetas.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "plataforma/modelo_perezoso.h"
#include "quibrano/avisos.h"
#include "quibrano/numeros.h"

namespace quibrano {
namespace {

plataforma::ModeloPerezoso<ModeloSiglip>& modelo() {
  static auto* m = new plataforma::ModeloPerezoso<ModeloSiglip>(kModuloSiglip, kEntradaCargarSiglip);
  return *m;
}

}  // namespace

std::string carpeta_siglip() {
  const std::string id = config::CLIPINT().at("siglip_model").get<std::string>();
  // Keeps what follows the last slash, so "grupo/modelo" gives "modelo"; an id without a slash is
  // used whole.
  const std::string nombre = id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1);
  return (config::ruta("QUELMORA_BASE").value_or("") / "modelos" / nombre).string();
}

std::shared_ptr<ModeloSiglip> _get_siglip(const CargadorSiglip& cargador) {
  plataforma::ModeloPerezoso<ModeloSiglip>::Cargador propio;
  if (cargador) propio = [&cargador](const std::filesystem::path& c) { return cargador(c.string()); };
  return modelo().obtener(
      [] {
        if (!config::ruta("QUELMORA_BASE")) throw std::runtime_error("QUELMORA_BASE sin definir");
        return std::filesystem::path(carpeta_siglip());
      },
      [](const std::string& error) { advertir("SigLIP no disponible (" + error + ") \u2014 fallback heur\u00edstico"); },
      propio);
}

std::optional<AnalisisSiglip> siglip_analyze(const std::vector<cv::Mat>& frames, const CargadorSiglip& cargador) {
  auto modelo = _get_siglip(cargador);
  if (!modelo) return std::nullopt;
  std::vector<cv::Mat> rgb;
  // Every second frame is used: five frames send numbers 0, 2 and 4 to the model.
  for (size_t i = 0; i < frames.size(); i += 2) {
    cv::Mat x;
    cv::cvtColor(frames[i], x, cv::COLOR_BGR2RGB);
    rgb.push_back(x);
  }
  const auto& tabla = config::CLIPINT().at("tags");
  std::vector<std::string> claves, prompts;
  for (auto it = tabla.begin(); it != tabla.end(); ++it) {
    claves.push_back(it.key());
    prompts.push_back(it.value().get<std::string>());
  }
  const auto s = modelo->correr(rgb, prompts);
  // Scores are matched to tags by position, so a different count would leave tags without a score
  // or pair them wrongly.
  if (s.puntajes.size() != claves.size()) throw std::runtime_error("SigLIP dio otro número de puntajes");
  AnalisisSiglip r;
  for (size_t i = 0; i < claves.size(); ++i) r.tags[claves[i]] = redondear(s.puntajes[i], 4);
  double norma = 0;
  for (double x : s.embedding) norma += x * x;
  // The small term avoids division by zero: an all-zero embedding stays zero, while (3, 4) becomes
  // (0.6, 0.8).
  norma = std::sqrt(norma) + 1e-09;
  for (double x : s.embedding) r.embedding.push_back(redondear(x / norma, 5));
  return r;
}

void _siglip_reiniciar() { modelo().fijar(nullptr); }

}  // namespace quibrano
