/*
 * Turns plain arguments into a Json object and hands it to emitir under the event's name. camara,
 * mesa, clip, aviso and advertencia build nothing while the channel is inactive; resultado and fin
 * call emitir without that check. The detail text is kept in the shared run state and is read and
 * written under cerrojo().
 */
#include "eventos/emisores.h"

#include <algorithm>
#include <stdexcept>

#include "eventos/canal.h"
#include "eventos/catalogo.h"
#include "eventos/interno.h"
#include "filas/evento.h"

namespace eventos {

namespace detalle_canal {
void cerrar_canal();
}

void detalle(std::string texto) {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  interno::corrida().detalle = std::move(texto);
}

std::string detalle_actual() {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  return interno::corrida().detalle;
}

void camara(std::string_view nombre, long long hecho, long long total) {
  if (!activo()) return;
  Json c = Json::object();
  c["nombre"] = std::string(nombre);
  c["hecho"] = hecho;
  c["total"] = total;
  emitir("camara", c);
}

void mesa(long long rev) {
  if (!activo()) return;
  Json c = Json::object();
  c["rev"] = rev;
  emitir("mesa", c);
}

void clip(long long a, std::string_view estado, std::optional<double> pct) {
  // Checked before activo(), so a wrong state throws even when no channel is listening.
  if (std::find(std::begin(ESTADOS_CLIP), std::end(ESTADOS_CLIP), estado) == std::end(ESTADOS_CLIP)) {
    throw std::invalid_argument("estado de clip inválido: " + std::string(estado));
  }
  if (!activo()) return;
  Json c = Json::object();
  c["a"] = a;
  filas::evento::fijar_estado(c, std::string(estado));
  // The field is left out when there is no value; 33.3333 goes out as 33.33.
  if (pct) c["pct"] = interno::redondear(*pct, 2);
  emitir("clip", c);
}

void aviso(std::string_view codigo, const Json& campos) {
  if (!activo()) return;
  Json c = Json::object();
  c["codigo"] = std::string(codigo);
  if (campos.is_object()) {
    // A key "codigo" inside campos would replace the value set above.
    for (auto it = campos.begin(); it != campos.end(); ++it) c[it.key()] = it.value();
  }
  emitir("aviso", c);
}

void advertencia(std::string_view codigo, std::optional<std::string> archivo) {
  const Entrada* e = entrada(codigo);
  // As in clip, the argument is checked first: an unknown code throws with or without an active
  // channel.
  if (!e) throw std::out_of_range("código fuera del catálogo: " + std::string(codigo));
  if (!activo()) return;
  Json c = Json::object();
  c["codigo"] = std::string(codigo);
  // An empty file name counts as none, so the field is left out.
  if (archivo && !archivo->empty()) c["archivo"] = *archivo;
  c["mensaje"] = e->mensaje.json();
  emitir("advertencia", c);
}

void resultado(const Json& campos) { emitir("resultado", campos); }

Json campos_fin(std::string_view estado) {
  Json c = Json::object();
  filas::evento::fijar_estado(c, std::string(estado));
  return c;
}

void fin(std::string_view estado) {
  // Held across both steps so that no other holder of the lock can act between the last line and
  // the closing; the mutex is recursive, so callees may take it again.
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  const Json c = campos_fin(estado);
  // Closed once the line is out: a `fin` that found no memory to be made with leaves the channel
  // to the lines the last resort made at start-up.
  emitir("fin", c);
  detalle_canal::cerrar_canal();
}

}  // namespace eventos
