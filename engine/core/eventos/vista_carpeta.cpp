// The viewer's folder: switched on by the job frame, read by the frame writers of vista.cpp.
#include <filesystem>
#include <mutex>
#include <optional>

#include "eventos/vista.h"

namespace eventos {

namespace {

struct Carpeta {
  std::mutex m;
  std::optional<std::filesystem::path> ruta;
};

Carpeta& carpeta() {
  static auto* c = new Carpeta;
  return *c;
}

}  // namespace

void preparar_vista(const std::filesystem::path& ruta) {
  std::filesystem::create_directories(ruta);
  std::lock_guard<std::mutex> hold(carpeta().m);
  carpeta().ruta = ruta;
}

std::optional<std::filesystem::path> carpeta_vista() {
  std::lock_guard<std::mutex> hold(carpeta().m);
  return carpeta().ruta;
}

}  // namespace eventos
