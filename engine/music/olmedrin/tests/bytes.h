// The exact bytes of a file, for the tests that compare a profile's text.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace olmedrin_prueba {

inline std::string bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace olmedrin_prueba
