#include "jorvalin/jorvalin.h"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "config/ajustes.h"
#include "herramientas/registro.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"

namespace jorvalin {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kModuloRed = "jorvalin_red";

struct Estado {
  std::mutex m;
  Cargador cargador;
  std::shared_ptr<Modelo> modelo;
  bool fallido = false;
  std::function<void(const std::string&)> avisos;
};
Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

herramientas::CanalRegistro& registro() {
  static auto* c = new herramientas::CanalRegistro("jorvalin");
  return *c;
}

void advertir(Estado& e, const std::string& texto) {
  if (e.avisos)
    e.avisos(texto);
  else
    registro().aviso(texto);
}

}  // namespace

std::vector<double> Matriz::vector_fila(std::size_t i) const {
  if (i >= filas) throw std::out_of_range("jorvalin: fila fuera de la matriz");
  return std::vector<double>(fila(i), fila(i) + columnas);
}

void registrar_cargador(Cargador cargador) {
  auto& e = estado();
  std::lock_guard g(e.m);
  e.cargador = std::move(cargador);
}

std::optional<fs::path> carpeta_modelo() {
  const char* base = config::ajuste("QUELMORA_BASE");
  if (!base || !*base) return std::nullopt;
  const std::string id = MODEL_ID;
  return fs::path(base) / "modelos" / id.substr(id.rfind('/') + 1);
}

std::shared_ptr<Modelo> _get_model() {
  auto& e = estado();
  std::unique_lock g(e.m);
  if (e.fallido) return nullptr;
  if (e.modelo) return e.modelo;
  try {
    const auto carpeta = carpeta_modelo();
    if (!carpeta) throw std::runtime_error("QUELMORA_BASE sin definir");
    if (!fs::is_directory(*carpeta)) throw std::runtime_error("no hay modelo en " + carpeta->string());
    if (!e.cargador) {
      g.unlock();  // the module's installer registers its loader
      plataforma::cargar_modulo(kModuloRed);
      g.lock();
      if (!e.cargador) throw std::runtime_error(std::string("el módulo ") + kModuloRed + " no registró su cargador");
    }
    e.modelo = e.cargador(*carpeta);
    if (!e.modelo) throw std::runtime_error("el cargador no dio modelo");
    return e.modelo;
  } catch (const std::exception& ex) {
    plataforma::relanzar_interrupcion();
    advertir(e, std::string("jorvalin sin modelo (") + ex.what() + ") \u2014 ranking degrada a metadata");
    e.fallido = true;
    return nullptr;
  }
}

std::optional<Matriz> embed(const std::vector<std::string>& texts) {
  const auto modelo = _get_model();
  if (!modelo) return std::nullopt;
  Matriz r;
  r.columnas = modelo->dimension();
  if (texts.empty()) return r;
  r = modelo->codificar(texts);
  if (r.filas != texts.size() || r.valores.size() != r.filas * r.columnas)
    throw std::runtime_error("jorvalin: el modelo dio otra forma de matriz");
  for (std::size_t i = 0; i < r.filas; ++i) {
    float* f = r.valores.data() + i * r.columnas;
    float suma = 0.0f;
    for (std::size_t j = 0; j < r.columnas; ++j) suma += f[j] * f[j];
    const float d = std::sqrt(suma) + 1e-9f;
    for (std::size_t j = 0; j < r.columnas; ++j) f[j] /= d;
  }
  return r;
}

double cos(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) throw std::invalid_argument("jorvalin::cos: vectores de distinto largo");
  double na = 0.0, nb = 0.0;
  for (double x : a) na += x * x;
  for (double x : b) nb += x * x;
  na = std::sqrt(na);
  nb = std::sqrt(nb);
  const double da = na != 0.0 ? na : 1.0, db = nb != 0.0 ? nb : 1.0;
  double c = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) c += (a[i] / da) * (b[i] / db);
  return (c + 1.0) / 2.0;
}

void _fijar_modelo(std::shared_ptr<Modelo> modelo) {
  auto& e = estado();
  std::lock_guard g(e.m);
  e.modelo = std::move(modelo);
  e.fallido = false;
}

void _fijar_avisos(std::function<void(const std::string&)> destino) {
  auto& e = estado();
  std::lock_guard g(e.m);
  e.avisos = std::move(destino);
}

}  // namespace jorvalin
