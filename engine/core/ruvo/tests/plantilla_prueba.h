// A folder of test data made once and shared by the test processes of one ctest run (each test
// runs in a process of its own, so a suite's own set-up would make it again for every test).
// ctest names a parent folder in RUVO_PRUEBA_PLANTILLAS and empties it before and after the run;
// the first process to ask makes <parent>/<nombre> under a lock, the others wait and use it as
// made. Unset (the program run by hand), each process makes its own in a temporary folder, once.
// The folder is read by the tests, never changed: a test copies what it edits, and `huella`
// tells when a test changed it all the same.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ajustes_base/ajustes.h"
#include "prueba/carpeta.h"

namespace prueba_motor {

// The folder `nombre` as `hacer` leaves it; empty when `hacer` failed (its failure is reported).
inline std::filesystem::path plantilla(const std::string& nombre, const std::function<void(const std::filesystem::path&)>& hacer) {
  namespace fs = std::filesystem;
  const char* comun = config::ajuste("RUVO_PRUEBA_PLANTILLAS");
  if (!comun || !*comun) {
    // Made once per process, when it is made whole.
    static std::recursive_mutex m;
    static std::map<std::string, fs::path> hechas;
    std::lock_guard l(m);
    if (auto it = hechas.find(nombre); it != hechas.end()) return it->second;
    const fs::path r = ::prueba::carpeta("ruvo-plantilla") / nombre;
    fs::create_directories(r);
    hacer(r);
    if (::testing::Test::HasFatalFailure()) return {};
    return hechas[nombre] = r;
  }
  const fs::path padre = comun;
  fs::create_directories(padre);
  const fs::path r = padre / nombre, hecha = padre / (nombre + ".hecha");
  const int cerrojo = ::open((padre / (nombre + ".cerrojo")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (cerrojo < 0 || ::flock(cerrojo, LOCK_EX) != 0) {
    ADD_FAILURE() << "cannot lock the shared folder " << r;
    if (cerrojo >= 0) ::close(cerrojo);
    return {};
  }
  // Made by an earlier process, or left half made by one that failed or died: made again.
  if (!fs::exists(hecha)) {
    std::error_code ec;
    fs::remove_all(r, ec);
    fs::create_directories(r);
    hacer(r);
    if (!::testing::Test::HasFatalFailure()) std::ofstream(hecha) << "";
  }
  const bool lista = fs::exists(hecha);
  ::close(cerrojo);
  return lista ? r : fs::path();
}

// Every entry of a folder (relative path) with a hash of its bytes ("/" for a folder).
inline std::map<std::string, std::size_t> huella(const std::filesystem::path& d) {
  namespace fs = std::filesystem;
  std::map<std::string, std::size_t> r;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(d, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), d).string();
    if (!it->is_regular_file()) {
      r[rel + "/"] = 0;
      continue;
    }
    std::ifstream in(it->path(), std::ios::binary);
    r[rel] = std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  return r;
}

}  // namespace prueba_motor
