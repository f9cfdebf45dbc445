// A project folder for the report's tests, its files written by their owners' writers: the
// manifest by proyecto::crear, sincronia.json by relojes, velandra.json by velandra, sellos.json
// through sellos' own read-change-write, the plan and the table in their files' JSON forms.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "confianza/confianza.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "relojes/archivos.h"
#include "sellos/sellos.h"
#include "velandra/resultados.h"

namespace confianza_prueba {

namespace fs = std::filesystem;
using herramientas::Json;

// 2024-03-05 09:07:00 UTC, written in UTC.
inline confianza::Reloj reloj_fijo() {
  using namespace std::chrono;
  return {sys_days{year{2024} / 3 / 5} + hours{9} + minutes{7}, "UTC"};
}

inline std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Proyecto {
  prueba::Carpeta tmp{"ruvo-confianza"};
  fs::path d = tmp / "proyecto";

  // Cameras as (name, folder name); the folders are made beside the project.
  explicit Proyecto(std::initializer_list<std::pair<std::string, std::string>> camaras, proyecto::OpcionesCrear o = {},
                    const std::string& nombre = "Boda") {
    std::vector<std::pair<std::string, std::string>> cs;
    for (const auto& [n, c] : camaras) {
      fs::create_directories(tmp / c);
      cs.emplace_back(n, (tmp / c).string());
    }
    proyecto::crear(d, nombre, cs, o);
  }
  Json manifiesto() const { return proyecto::leer(d); }
  void plan(const Json& p) const { herramientas::escribir_json(d / "edit_plan.json", p, herramientas::kFormaIndent2); }
  void mesa(const Json& m) const { herramientas::escribir_json(d / "mesa.json", m, herramientas::kFormaUtf8); }
  void analisis(const Json& fa) const {
    herramientas::escribir_json(d / "footage_analysis.json", fa, herramientas::kFormaIndent2);
  }
  void transcripciones(const Json& t) const {
    herramientas::escribir_json(d / "transcripts.json", t, herramientas::kFormaIndent2Utf8);
  }
  void sincronia(const Json& s) const { relojes::guardar_resultado(d, s); }
  void velandra(const Json& fichas, int version = 5) const { velandra::guardar_velandra(d, fichas, std::nullopt, version); }
  void corridas(const Json& lista) const {
    sellos::actualizar(d, [&](Json& j) {
      j["corridas"] = lista;
      return true;
    });
  }
  void escribir(const std::string& nombre, const std::string& texto) const { std::ofstream(d / nombre, std::ios::binary) << texto; }
};

// The section `id` of a record, or null.
inline Json seccion(const Json& inf, const std::string& id) {
  for (const auto& s : inf.at("secciones"))
    if (s.at("id") == id) return s;
  return nullptr;
}

}  // namespace confianza_prueba
