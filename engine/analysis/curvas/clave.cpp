#include "curvas/clave.h"

#include <sys/stat.h>

#include <filesystem>

#include "quibrano/rotacion.h"

namespace curvas {

std::string _clave_archivo(const std::string& video_file) {
  const auto rot = quibrano::_ROTATIONS();
  const auto it = rot.find(video_file);
  const std::string giro = "|r" + std::to_string(it == rot.end() ? 0 : it->second);
  const std::string nombre = std::filesystem::path(video_file).filename().string();
  struct stat st {};
  if (::stat(video_file.c_str(), &st) != 0) return nombre + giro;
  return nombre + "|" + std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "|" +
         std::to_string(static_cast<long long>(st.st_size)) + giro;
}

}  // namespace curvas
