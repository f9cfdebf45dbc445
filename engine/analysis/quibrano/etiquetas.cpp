#include "quibrano/etiquetas.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "plataforma/interrupcion.h"
#include "quibrano/avisos.h"
#include "quibrano/numeros.h"

namespace quibrano {
namespace {

struct Estado {
  std::mutex m;
  std::shared_ptr<ModeloSiglip> modelo;
  bool fallido = false;
};
Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

}  // namespace

std::string carpeta_siglip() {
  const std::string id = config::CLIPINT().at("siglip_model").get<std::string>();
  const std::string nombre = id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1);
  return (config::ruta("QUELMORA_BASE").value_or("") / "modelos" / nombre).string();
}

std::shared_ptr<ModeloSiglip> _get_siglip() {
  auto& e = estado();
  std::lock_guard g(e.m);
  if (e.fallido) return nullptr;
  if (e.modelo) return e.modelo;
  try {
    if (!config::ruta("QUELMORA_BASE")) throw std::runtime_error("QUELMORA_BASE sin definir");
    const std::string carpeta = carpeta_siglip();
    if (!std::filesystem::is_directory(carpeta)) throw std::runtime_error("no hay modelo en " + carpeta);
    const CargadorSiglip cargador = cargador_siglip_registrado();
    if (!cargador) throw std::runtime_error("sin motor para SigLIP");
    e.modelo = cargador(carpeta);
    if (!e.modelo) throw std::runtime_error("el cargador no dio modelo");
    return e.modelo;
  } catch (const std::exception& ex) {
    plataforma::relanzar_interrupcion();
    advertir(std::string("SigLIP no disponible (") + ex.what() + ") \u2014 fallback heur\u00edstico");
    e.fallido = true;
    return nullptr;
  }
}

std::optional<AnalisisSiglip> siglip_analyze(const std::vector<cv::Mat>& frames) {
  auto modelo = _get_siglip();
  if (!modelo) return std::nullopt;
  std::vector<cv::Mat> rgb;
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
  if (s.puntajes.size() != claves.size()) throw std::runtime_error("SigLIP dio otro número de puntajes");
  AnalisisSiglip r;
  for (size_t i = 0; i < claves.size(); ++i) r.tags[claves[i]] = redondear(s.puntajes[i], 4);
  double norma = 0;
  for (double x : s.embedding) norma += x * x;
  norma = std::sqrt(norma) + 1e-09;
  for (double x : s.embedding) r.embedding.push_back(redondear(x / norma, 5));
  return r;
}

void _siglip_reiniciar() {
  auto& e = estado();
  std::lock_guard g(e.m);
  e.modelo.reset();
  e.fallido = false;
}

}  // namespace quibrano
