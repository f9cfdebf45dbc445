/*
 * Builds the catalogue by copying the base table and overwriting rows with the wording of one
 * system, then finds codes in it by a linear scan. CATALOGO() does this once and keeps the result
 * for the whole process, so pointers and references to its entries stay valid.
 */
#include "eventos/catalogo.h"

namespace eventos {

herramientas::Json Par::json() const {
  herramientas::Json j = herramientas::Json::object();
  j["es"] = es;
  j["en"] = en;
  return j;
}

Tabla armar_catalogo(Sistema sistema) {
  Tabla tabla = detalle_catalogo::base();
  if (sistema == Sistema::mac) return tabla;
  const Tabla& propias = sistema == Sistema::windows ? detalle_catalogo::windows() : detalle_catalogo::gnu_linux();
  // Rows are replaced in place, which keeps the base order; a code that the base table lacks is
  // not added.
  for (const auto& [codigo, nueva] : propias) {
    for (auto& [c, vieja] : tabla) {
      if (c == codigo) vieja = nueva;
    }
  }
  return tabla;
}

const Tabla& CATALOGO() {
  static const Tabla* tabla = new Tabla(armar_catalogo(sistema_de_la_compilacion()));
  return *tabla;
}

const Tabla& CATALOGO_WINDOWS() { return detalle_catalogo::windows(); }

const std::vector<Variante>& CON_DATOS() { return detalle_catalogo::variantes(); }

const Entrada* entrada(std::string_view codigo) {
  for (const auto& [c, e] : CATALOGO()) {
    if (c == codigo) return &e;
  }
  return nullptr;
}

bool en_catalogo(std::string_view codigo) { return entrada(codigo) != nullptr; }

const Entrada& entrada_o_interno(std::string_view codigo) {
  const Entrada* e = entrada(codigo);
  // The base table must hold "interno": this lookup is dereferenced without a check.
  return e ? *e : *entrada("interno");
}

}  // namespace eventos
