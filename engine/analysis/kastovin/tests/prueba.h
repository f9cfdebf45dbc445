// Rows, captured log lines and throw-away folders for the session tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kastovin/sesiones.h"
#include "prueba/carpeta.h"

namespace prueba {

namespace fs = std::filesystem;
using herramientas::Json;
using kastovin::Nivel;

inline constexpr double T0 = 1714550400.0;  // 2024-05-01 08:00 UTC
inline constexpr double HORA = 3600.0;
inline constexpr double DIA = 86400.0;

// Builds a video row. Without inicio the recording_start_time key is absent rather than null, and
// a null fuente leaves out time_source in the same way.
inline Json clip(const std::string& cam, std::optional<double> inicio, double dur = 60.0, const char* fuente = "creation_time") {
  Json f = {{"type", "video"}, {"camera_id", cam}, {"metadata", {{"duration_seconds", dur}}}};
  if (inicio) f["recording_start_time"] = *inicio;
  if (fuente) f["time_source"] = fuente;
  return f;
}

// Log lines of the session steps, with their level, for one test.
class ConRegistro : public ::testing::Test {
 protected:
  void SetUp() override {
    servicios_.registro = [this](Nivel n, const std::string& l) { lineas_.emplace_back(n, l); };
    // canonical resolves any symlink in the temporary folder's path, so paths built from dir_
    // compare equal to resolved ones.
    dir_ = fs::canonical(::prueba::carpeta("kastovin"));
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  std::vector<std::string> de_nivel(Nivel n) const {
    std::vector<std::string> r;
    for (const auto& [m, l] : lineas_)
      if (m == n) r.push_back(l);
    return r;
  }
  bool hay(const std::string& texto) const {
    for (const auto& [_, l] : lineas_)
      if (l.find(texto) != std::string::npos) return true;
    return false;
  }
  void escribir(const fs::path& p, const std::string& texto) {
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of this statement, so the text can be read back on the
    // next line; an existing file is replaced.
    std::ofstream(p, std::ios::binary) << texto;
  }
  std::string leer(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so it shows up as a failed text
    // comparison.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::vector<std::pair<Nivel, std::string>> lineas_;
  // The run's services: its log lines into `lineas_`, no sound unless a test gives one.
  kastovin::ServiciosSesiones servicios_;
  fs::path dir_;
};

// Searches in order and throws out_of_range when the path is absent. The reference points into the
// given list, so that list must outlive it.
inline const kastovin::Asignacion& de(const kastovin::Asignaciones& a, const std::string& ruta) {
  for (const auto& [k, v] : a)
    if (k == ruta) return v;
  throw std::out_of_range(ruta);
}

inline std::vector<std::string> rutas(const kastovin::Asignaciones& a) {
  std::vector<std::string> r;
  for (const auto& [k, _] : a) r.push_back(k);
  return r;
}

}  // namespace prueba
