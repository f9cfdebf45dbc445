/*
 * Turns texts into unit-length vectors and compares such vectors. `embed` asks `_get_model` for a
 * model, has it encode the whole batch, then normalises the rows in place. A missing model is an
 * empty result, while an error during encoding is thrown to the caller.
 */
#include "jorvalin/jorvalin.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "ajustes_base/ajustes.h"
#include "herramientas/registro.h"

namespace jorvalin {

namespace fs = std::filesystem;

namespace {

herramientas::CanalRegistro& registro() {
  // Held by a pointer that is never deleted, so it stays usable while other static objects are
  // destroyed at exit.
  static auto* c = new herramientas::CanalRegistro("jorvalin");
  return *c;
}

}  // namespace

std::vector<double> Matriz::vector_fila(std::size_t i) const {
  if (i >= filas) throw std::out_of_range("jorvalin: fila fuera de la matriz");
  return std::vector<double>(fila(i), fila(i) + columnas);
}

std::optional<fs::path> carpeta_modelo() {
  const std::optional<fs::path> base = config::ruta("QUELMORA_BASE");
  if (!base) return std::nullopt;
  const std::string id = MODEL_ID;
  // An id without a slash would be used whole, as npos + 1 wraps to 0.
  return *base / "modelos" / id.substr(id.rfind('/') + 1);
}

ModeloPerezoso& modelo_del_proceso() {
  static auto* m = new ModeloPerezoso(kModuloRed, kEntradaCargarRed);
  return *m;
}

std::shared_ptr<Modelo> _get_model(const FuenteModelo& fuente) {
  // A given model wins, and then neither the folder nor a kept model is looked at.
  if (fuente.modelo) return fuente.modelo;
  return (fuente.perezoso ? *fuente.perezoso : modelo_del_proceso()).obtener(
      [] {
        const auto c = carpeta_modelo();
        if (!c) throw std::runtime_error("QUELMORA_BASE sin definir");
        return *c;
      },
      [](const std::string& error) {
        registro().aviso("jorvalin sin modelo (" + error + ") \u2014 ranking degrada a metadata");
      });
}

std::optional<Matriz> embed(const std::vector<std::string>& texts, const FuenteModelo& fuente) {
  const auto modelo = _get_model(fuente);
  if (!modelo) return std::nullopt;
  Matriz r;
  r.columnas = modelo->dimension();
  // An empty list skips the encoder but still needs a model: without one the answer is none, not 0
  // rows.
  if (texts.empty()) return r;
  r = modelo->codificar(texts);
  // The loop below walks raw pointers by these sizes, so a wrong shape has to stop here.
  if (r.filas != texts.size() || r.valores.size() != r.filas * r.columnas)
    throw std::runtime_error("jorvalin: el modelo dio otra forma de matriz");
  for (std::size_t i = 0; i < r.filas; ++i) {
    float* f = r.valores.data() + i * r.columnas;
    float suma = 0.0f;
    for (std::size_t j = 0; j < r.columnas; ++j) suma += f[j] * f[j];
    // The small term keeps a row of zeros at zero instead of NaN; a row (3, 4) becomes about (0.6,
    // 0.8).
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
  // A zero vector is divided by 1, so the sum stays 0 and the result is (0 + 1) / 2. Opposite
  // vectors give 0 and equal directions 1, up to rounding.
  const double da = na != 0.0 ? na : 1.0, db = nb != 0.0 ? nb : 1.0;
  double c = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) c += (a[i] / da) * (b[i] / db);
  return (c + 1.0) / 2.0;
}

void _fijar_avisos(std::function<void(const std::string&)> destino) { registro().fijar_avisos(std::move(destino)); }

}  // namespace jorvalin
