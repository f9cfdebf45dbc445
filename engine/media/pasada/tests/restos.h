// Partial files a copy leaves while it is made (the copy, its halves, its stretches, their list).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// Partial files left in `carpeta` (none when it is missing).
inline int restos(const std::filesystem::path& carpeta) {
  int n = 0;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(carpeta, ec))
    if (e.path().filename().string().find(".parcial") != std::string::npos) ++n;
  return n;
}
