// The unigram sentence-piece tokeniser of a `spiece.model` file: our own reader of the model file
// and the best-score segmentation, so that no second protocol-buffer runtime shares the process
// with LibTorch's.
#pragma once

#include <filesystem>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quibrano {

class SentencePiece {
 public:
  // Reads the model; std::runtime_error when the file is missing, broken or not a unigram model.
  explicit SentencePiece(const std::filesystem::path& modelo);

  // The piece ids of `texto`: normalised as the model's own normaliser does (its precompiled
  // character map, or NFKC for a model without one), blanks collapsed and trimmed, a leading "▁"
  // and every blank as "▁", then the segmentation of highest total score (runs of unknown
  // characters as one unknown id).
  std::vector<int> codificar(const std::string& texto) const;
  // The text as the segmentation sees it (the normalised form with its "▁").
  std::string normalizar(const std::string& texto) const;
  // The id of a piece, or -1.
  int id(const std::string& pieza) const;
  // The id `codificar` gives a run of unknown characters.
  int desconocido() const { return unk_; }

 private:
  struct Pieza {
    int id = 0;
    float puntaje = 0;
  };
  std::map<std::string, Pieza> piezas_;
  size_t largo_max_ = 1;
  int unk_ = 0;
  float puntaje_unk_ = 0;
  bool prefijo_ = true, blancos_ = true, escapar_ = true;
  std::vector<std::uint32_t> trie_;  // the character map's double-array trie
  std::string reemplazos_;           // its replacement strings
  std::pair<std::string_view, size_t> prefijo_normal(std::string_view s) const;
};

}  // namespace quibrano
