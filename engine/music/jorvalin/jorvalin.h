// Sentence embeddings of short texts in any language, on the local machine: `embed` gives one
// unit-length row of 32-bit floats per text, `cos` maps the cosine of two vectors into [0, 1].
// The encoder (the multilingual MiniLM, our own network on LibTorch) lives in the module
// `jorvalin_red`, loaded by the first `embed`; without a model `embed` answers none for the rest
// of the process and callers fall back to metadata.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/modelo_perezoso.h"

namespace jorvalin {

// The published identifier of the model; its folder is $QUELMORA_BASE/modelos/<last part>.
inline constexpr const char* MODEL_ID = "sentence-transformers/paraphrase-multilingual-MiniLM-L12-v2";

// n rows of `columnas` floats, row i belonging to text i.
struct Matriz {
  std::size_t filas = 0, columnas = 0;
  std::vector<float> valores;  // row after row

  const float* fila(std::size_t i) const { return valores.data() + i * columnas; }
  // Row i as 64-bit floats, as `cos` takes it.
  std::vector<double> vector_fila(std::size_t i) const;
};

// What the loaded model gives: the pooled (not yet normalised) vectors of a batch of texts, one
// encoder pass. Errors of tokenising or encoding reach the caller.
class Modelo {
 public:
  virtual ~Modelo() = default;
  virtual Matriz codificar(const std::vector<std::string>& textos) = 0;
  virtual std::size_t dimension() const = 0;
};

// Reads the model of a folder; throws when a file is missing or does not describe the network.
// The module `jorvalin_red` exports it as entry "jorvalin_cargar_red".
using FirmaCargador = std::shared_ptr<Modelo>(const std::filesystem::path& carpeta);
inline constexpr const char* kModuloRed = "jorvalin_red";
inline constexpr const char* kEntradaCargarRed = "jorvalin_cargar_red";

// The model folder: $QUELMORA_BASE/modelos/paraphrase-multilingual-MiniLM-L12-v2 (none without
// QUELMORA_BASE).
std::optional<std::filesystem::path> carpeta_modelo();

// A model loaded on its first use and kept.
using ModeloPerezoso = plataforma::ModeloPerezoso<Modelo>;
// The process's one, whose loader is the module's entry (kModuloRed, kEntradaCargarRed).
ModeloPerezoso& modelo_del_proceso();

// Where the texts' model comes from: `modelo` as it is, when given; else the one `perezoso` keeps
// (null: modelo_del_proceso()), loaded on its first use.
struct FuenteModelo {
  std::shared_ptr<Modelo> modelo;
  ModeloPerezoso* perezoso = nullptr;
};

// The model of `fuente`, or null: a kept one is loaded by the first call (the tokenizer first, the
// encoder second); a failed load logs "jorvalin sin modelo (…) — ranking degrada a metadata" once
// and is final for what keeps it.
std::shared_ptr<Modelo> _get_model(const FuenteModelo& fuente = {});

// One unit-length row per text (each row divided by its length + 1e-9), in the order of the
// texts, from the model of `fuente`; none when no model is available. An empty list gives 0 rows
// without touching the model.
std::optional<Matriz> embed(const std::vector<std::string>& texts, const FuenteModelo& fuente = {});

// (1 + cosine) / 2 of two vectors of equal length (std::invalid_argument otherwise); a zero vector
// on either side gives exactly 0.5.
double cos(const std::vector<double>& a, const std::vector<double>& b);

// Tests: where the warning goes (an empty function: the engine's log).
void _fijar_avisos(std::function<void(const std::string&)> destino);

}  // namespace jorvalin
