#include "ostrival/detector_nombre.h"

#include <mutex>
#include <stdexcept>

#include "ajustes_base/ajustes.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/modulos.h"

namespace ostrival {
namespace {

std::mutex g_m;
std::function<std::optional<std::string>()>& cargado() {
  static auto* c = new std::function<std::optional<std::string>()>;
  return *c;
}

std::mutex& cerrojo_fabrica() {
  static std::mutex m;
  return m;
}

FabricaDetector& fabrica_rfdetr() {
  static FabricaDetector f;
  return f;
}

}  // namespace

void registrar_fabrica_rfdetr(FabricaDetector fabrica) {
  std::lock_guard<std::mutex> g(cerrojo_fabrica());
  fabrica_rfdetr() = std::move(fabrica);
}

FabricaDetector fabrica_rfdetr_registrada() {
  std::lock_guard<std::mutex> g(cerrojo_fabrica());
  return fabrica_rfdetr();
}

void registrar_rfdetr_a_pedido() {
  registrar_fabrica_rfdetr([](const std::string& pesos, const std::string& dispositivo, int hilos) {
    if (plataforma::modulo_cargado("detector_rfdetr"))
      throw std::runtime_error("el módulo de RF-DETR no registró su detector");
    plataforma::cargar_modulo("detector_rfdetr");
    const FabricaDetector real = fabrica_rfdetr_registrada();
    if (!real) throw std::runtime_error("el módulo de RF-DETR no registró su detector");
    return real(pesos, dispositivo, hilos);
  });
}

void registrar_nombre_cargado(std::function<std::optional<std::string>()> nombre) {
  std::lock_guard g(g_m);
  cargado() = std::move(nombre);
}

std::string nombre_detector_actual() {
  std::function<std::optional<std::string>()> f;
  {
    std::lock_guard g(g_m);
    f = cargado();
  }
  if (f)
    if (auto n = f()) return *n;
  return config::ruta("RUVO_RFDETR") ? "rfdetr" : "hog";
}

}  // namespace ostrival
