// Reader of LibTorch checkpoints (.pth): a zip archive holding <carpeta>/data.pkl, a pickle whose
// tensors point at the raw storages <carpeta>/data/<clave>. The pickle is interpreted, never run:
// tensors, numbers, text and the plain containers are built; a few known constructors are
// recognised by name; any other object (training arguments, say) is kept opaque with the state it
// was pickled with. A pickle that asks to call anything else is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <torch/torch.h>

#include "herramientas/json.h"

namespace rfdetr {

struct Valor;
using ValorP = std::shared_ptr<Valor>;

// One value of the pickle.
struct Valor {
  enum class Tipo { nada, booleano, entero, real, texto, bytes, lista, tupla, dict, conjunto, tensor, clase, objeto };
  Tipo tipo = Tipo::nada;
  bool b = false;
  std::int64_t i = 0;
  double r = 0;
  std::string s;                                  // texto, bytes
  std::vector<ValorP> elementos;                  // lista, tupla, conjunto; objeto: its arguments
  std::vector<std::pair<ValorP, ValorP>> items;   // dict, in order
  torch::Tensor tensor;
  std::string modulo, nombre;                     // clase, objeto: the class named
  ValorP estado;                                  // objeto: the state it was built with (or null)

  // The member of a dict with that text key (null when absent or not a dict).
  const Valor* en(const std::string& clave) const;

  Valor() = default;
  Valor(const Valor&) = default;
  Valor& operator=(const Valor&) = default;
  // Releases nested values one by one: a pickle may nest them arbitrarily deep.
  ~Valor();
};

// The pickle's root value. Throws transcriptor::ErrorModelo: "FileNotFoundError" when the file is
// missing, "ValueError" when the archive, the pickle or a storage is malformed, truncated, or the
// pickle calls something that is not a tensor rebuild or a plain container.
ValorP leer_checkpoint(const std::filesystem::path& ruta);

// The named tensors of a state dict (a dict of text keys; members that are not tensors skipped),
// as float32 when they are floating point.
std::map<std::string, torch::Tensor> tensores(const Valor& dict);

// Numbers, text, booleans and containers as JSON; an opaque object as its state; tensors and
// anything else as null.
herramientas::Json a_json(const Valor& v);

}  // namespace rfdetr
