// Whisper's byte-level BPE tokenizer, read from the published files of a model folder
// (`tokenizer.json`, or `vocab.json` + `merges.txt` [+ `added_tokens.json`]), and its special
// tokens: <|endoftext|>, <|startoftranscript|>, the languages, <|transcribe|>, <|notimestamps|>,
// and the timestamps <|0.00|> ... <|30.00|> that follow it. The same reader serves RoBERTa's
// vocabulary (`Especiales::roberta`), whose markers are <s>, </s>, <pad> and <unk>.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace transcriptor {

// Which special tokens the vocabulary must carry.
enum class Especiales { whisper, roberta };

class Tokenizador {
 public:
  // Throws ErrorModelo: "FileNotFoundError" without tokenizer files, "ValueError" when they are
  // malformed or lack the special tokens of `tipo`.
  static Tokenizador desde_carpeta(const std::filesystem::path& carpeta, Especiales tipo = Especiales::whisper);

  // Text tokens of `texto` (special tokens are not parsed).
  std::vector<int> encode(std::string_view texto) const;
  // Text of the text tokens among `ids` (special and timestamp tokens are skipped); invalid
  // UTF-8 left by a cut becomes U+FFFD.
  std::string decode(const std::vector<int>& ids) const;

  int eot = -1, sot = -1, sot_prev = -1, sot_lm = -1, no_speech = -1, no_timestamps = -1;
  int transcribe = -1, translate = -1, timestamp_begin = -1;
  // RoBERTa's markers (Especiales::roberta only).
  int bos = -1, eos = -1, pad = -1, unk = -1;
  int tamano = 0;  // one past the highest id known
  std::filesystem::path archivo;  // the file its ids came from (desde_carpeta)

  const std::vector<std::string>& idiomas() const { return idiomas_; }
  // Token of language `codigo`, or none.
  std::optional<int> token_idioma(std::string_view codigo) const;
  // Language code of token `id` (which must be a language token).
  const std::string& codigo_idioma(int id) const;
  const std::vector<int>& tokens_idioma() const { return tokens_idioma_; }

  // [sot, language, task] on a multilingual model; [sot] otherwise.
  std::vector<int> secuencia_inicio(bool multilingue, std::string_view idioma, std::string_view tarea) const;
  // The non-speech symbol tokens that the suppress list "-1" stands for.
  std::vector<int> tokens_sin_habla() const;

  // Builds a tokenizer from its parts (vocabulary, merges in rank order, added tokens).
  Tokenizador(std::unordered_map<std::string, int> vocab, std::vector<std::pair<std::string, std::string>> fusiones,
              std::unordered_map<std::string, int> agregados, Especiales tipo = Especiales::whisper);
  Tokenizador() = default;

 private:
  std::unordered_map<std::string, int> vocab_;
  std::vector<std::string> textos_;  // id -> token text
  std::vector<bool> especial_;
  std::unordered_map<std::string, int> rangos_;  // "a\x01b" -> rank
  std::vector<std::string> idiomas_;
  std::vector<int> tokens_idioma_;
  Especiales tipo_ = Especiales::whisper;

  std::vector<int> bpe(const std::string& palabra) const;
};

}  // namespace transcriptor
