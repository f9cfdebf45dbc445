// The viewer's folder: switched on by the job frame, read by the frame writers of vista.cpp; and
// what those writers share that needs no OpenCV: the time of the last frame, the file names and
// counts, the write and the event, and the frame given already encoded.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "eventos/canal.h"
#include "eventos/etapas.h"
#include "eventos/vista.h"
#include "plataforma/archivos.h"

namespace eventos {

namespace {

using herramientas::Json;

struct Carpeta {
  std::mutex m;
  std::optional<std::filesystem::path> ruta;
};

Carpeta& carpeta() {
  static auto* c = new Carpeta;
  return *c;
}

// Its small lock is never held while writing or emitting.
struct Cuenta {
  std::mutex m;
  std::atomic<double> ultima_vista{0.0};  // also read without the lock (ultima_vista)
  long long n_vista = 0;
  long long n_hoja = 0;
};

Cuenta& cuenta() {
  static auto* c = new Cuenta;
  return *c;
}

bool escribir_archivo(const std::filesystem::path& ruta, std::string_view bytes) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = plataforma::escribir_entero(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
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

bool quiere_vista() {
  auto& c = cuenta();
  std::lock_guard<std::mutex> hold(c.m);
  return activo() && carpeta_vista().has_value() && ahora() - c.ultima_vista >= VISTA_CADA_S;
}

double ultima_vista() noexcept { return cuenta().ultima_vista.load(); }

void _comprobar_campos(const Json& campos) {
  if (!campos.is_object()) throw std::invalid_argument("los datos de una vista son un objeto");
  for (const char* reservado : {"etapa", "imagen", "n"}) {
    if (campos.contains(reservado)) throw std::invalid_argument(std::string("campo reservado en una vista: ") + reservado);
  }
}

std::string _ranura_vista(const Json& campos) {
  auto& c = cuenta();
  std::lock_guard<std::mutex> hold(c.m);
  c.ultima_vista = ahora();
  if (campos.contains("calidad") || campos.contains("decision")) return "hoja-" + std::to_string(++c.n_hoja % 16) + ".jpg";
  return "vista-" + std::to_string((c.n_vista + 1) % 8) + ".jpg";
}

void _guardar_y_emitir(std::string_view bytes, const std::string& nombre, const Json& datos) {
  const auto dir = carpeta_vista();
  if (!dir) return;
  const std::filesystem::path ruta = *dir / nombre;
  if (!escribir_archivo(ruta, bytes)) return;
  long long n;
  {
    std::lock_guard<std::mutex> hold(cuenta().m);
    n = ++cuenta().n_vista;
  }
  Json c = Json::object();
  auto e = etapa_actual();
  c["etapa"] = e ? Json(*e) : Json(nullptr);
  c["imagen"] = ruta.string();
  c["n"] = n;
  for (auto it = datos.begin(); it != datos.end(); ++it) c[it.key()] = it.value();
  emitir("vista", c);
}

void vista_jpeg(std::string_view jpeg, const Json& campos) {
  if (jpeg.empty() || !quiere_vista()) return;
  _comprobar_campos(campos);
  _guardar_y_emitir(jpeg, _ranura_vista(campos), campos);
}

}  // namespace eventos
