// A regular expression of the music modules on PCRE2: UTF text, Unicode classes and word
// boundaries (letters, digits and "_" of any script), optionally caseless with Unicode folding.
// Compiled once; a search may run on any number of threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace yarmelo {

class Patron {
 public:
  // Throws std::invalid_argument when `expresion` does not compile.
  explicit Patron(std::string_view expresion, bool sin_mayusculas = true);
  ~Patron();
  Patron(const Patron&) = delete;
  Patron& operator=(const Patron&) = delete;
  // Whether the pattern occurs anywhere in `texto` (UTF-8; invalid bytes never match).
  bool buscar(std::string_view texto) const;

 private:
  struct Codigo;
  std::unique_ptr<Codigo> codigo_;
};

}  // namespace yarmelo
