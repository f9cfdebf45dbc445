#include "ostrival/analisis_archivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <system_error>

#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"

namespace ostrival {

namespace {

std::string nombre_de(const fs::path& p) { return p.filename().string(); }

std::string marca_fecha() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &tm);
  return b;
}

}  // namespace

void _flush_json(const Json& data, const fs::path& path) {
  herramientas::escribir_json(path, data, herramientas::kFormaIndent2);
  const size_t n = data.is_object() || data.is_array() ? data.size() : 0;
  tprint("  → Guardado: " + nombre_de(path) + " (" + std::to_string(n) + " entradas)");
}

double mtime_de(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0)
    throw fs::filesystem_error("stat", ruta, std::error_code(errno, std::generic_category()));
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

Json _sello(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ENAMETOOLONG || errno == ELOOP)
      return Json::object();
    throw fs::filesystem_error("stat", ruta, std::error_code(errno, std::generic_category()));
  }
  const double m = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return {{"mtime", redondear(m, 3)}, {"size", static_cast<long long>(st.st_size)}};
}

Json _cache_escenas_leer(const fs::path& carpeta) {
  const fs::path p = carpeta / ARCHIVO_CACHE_ESCENAS;
  std::error_code ec;
  if (!fs::exists(p, ec)) return Json::object();
  try {
    Json j = herramientas::leer_json(p);
    if (j.is_null() || (j.is_object() && j.empty())) return Json::object();
    if (!j.is_object()) throw herramientas::ErrorJson("no es un objeto");
    return j;
  } catch (const std::exception& e) {
    tprint(std::string("[cache] escenas_cache.json ilegible (") + e.what() + ") — se detecta de nuevo");
    return Json::object();
  }
}

bool _cache_escenas_sirve(const Json& entrada, const fs::path& video) {
  if (!entrada.is_object() || entrada.empty()) return false;
  const Json s = _sello(video);
  if (s.empty()) return false;
  if (!entrada.contains("mtime") || !entrada.contains("size")) return false;
  if (!entrada["mtime"].is_number() || !entrada["size"].is_number()) return false;
  if (entrada["mtime"].get<double>() != s["mtime"].get<double>()) return false;
  if (entrada["size"].get<double>() != s["size"].get<double>()) return false;
  return entrada.contains("scenes") && !entrada["scenes"].is_null();
}

void _cache_escenas_guardar(const fs::path& output_dir, const Json& cache) {
  _flush_json(cache, output_dir / ARCHIVO_CACHE_ESCENAS);
}

MapaCalidad _calidad_parcial_leer(const fs::path& output_dir) {
  MapaCalidad r;
  try {
    const Json j = herramientas::leer_json(output_dir / ARCHIVO_CALIDAD_PARCIAL);
    if (!j.is_object()) return r;
    for (const auto& [video, ent] : j.items()) {
      if (!ent.is_object() || !ent.contains("escenas") || !ent["escenas"].is_object()) continue;
      double actual = -9;
      try {
        actual = mtime_de(video);
      } catch (const std::exception&) {
      }
      const double m = ent.contains("m") && ent["m"].is_number() ? ent["m"].get<double>() : -1e18;
      if (std::fabs(m - actual) > 1.0) continue;
      for (const auto& [idx, reg] : ent["escenas"].items()) {
        try {
          r[{video, std::stoll(idx)}] = reg;
        } catch (const std::exception&) {
        }
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return r;
}

void _calidad_parcial_guardar(const fs::path& output_dir, const MapaCalidad& calidad) {
  Json j = Json::object();
  for (const auto& [clave, reg] : calidad) {
    const auto& [video, idx] = clave;
    if (!j.contains(video)) {
      double m = -9;
      try {
        m = mtime_de(video);
      } catch (const std::exception&) {
      }
      j[video] = {{"m", m}, {"escenas", Json::object()}};
    }
    j[video]["escenas"][std::to_string(idx)] = reg;
  }
  herramientas::escribir_json(output_dir / ARCHIVO_CALIDAD_PARCIAL, j, herramientas::kFormaLinea);
  tprint("  → Guardado: " + std::string(ARCHIVO_CALIDAD_PARCIAL) + " (" + std::to_string(j.size()) + " entradas)");
}

std::vector<fs::path> respaldar_cache(const fs::path& output_dir) {
  std::vector<fs::path> hechas;
  const fs::path carpeta = output_dir / "respaldo";
  const std::string marca = marca_fecha();
  const char* stems[] = {"footage_analysis", "transcripts", "escenas_cache"};
  for (const char* stem : stems) {
    const fs::path origen = output_dir / (std::string(stem) + ".json");
    std::error_code ec;
    if (!fs::is_regular_file(origen, ec)) continue;
    fs::create_directories(carpeta);
    const fs::path destino = carpeta / (std::string(stem) + "." + marca + ".json");
    fs::copy_file(origen, destino, fs::copy_options::overwrite_existing);
    struct stat st {};
    if (::stat(origen.c_str(), &st) == 0) {
      struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, destino.c_str(), tiempos, 0);
    }
    tprint("[rescan] Respaldo guardado: respaldo/" + destino.filename().string());
    hechas.push_back(destino);
  }
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec)) return hechas;
  for (const char* stem : stems) {
    std::vector<std::string> nombres;
    const std::string prefijo = std::string(stem) + ".";
    for (const auto& e : fs::directory_iterator(carpeta, ec)) {
      const std::string n = e.path().filename().string();
      if (n.rfind(prefijo, 0) == 0 && n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0 &&
          n.find('.', prefijo.size()) == n.size() - 5)
        nombres.push_back(n);
    }
    std::sort(nombres.begin(), nombres.end());
    while (nombres.size() > static_cast<size_t>(RESPALDOS_A_GUARDAR)) {
      fs::remove(carpeta / nombres.front(), ec);
      nombres.erase(nombres.begin());
    }
  }
  return hechas;
}

bool _con_mesa(const fs::path& carpeta) {
  std::error_code ec;
  return fs::exists(carpeta / "proyecto.json", ec) && !fs::exists(carpeta / "edit_plan.json", ec);
}

bool guardar_actual() {
  plataforma::SinInterrupcion sin;
  auto& e = _save_state();
  std::lock_guard lk(e.cerrojo);
  if (!e.output_dir) {
    tprint("\n[!] Todavía no había nada para guardar.");
    return false;
  }
  const fs::path out = *e.output_dir;
  bool algo = false;
  size_t filas = 0, transcripciones = 0, escenas = 0, medidas = 0;
  if (!e.footage_analysis.empty()) {
    _flush_json(e.footage_analysis, out / "footage_analysis.json");
    _flush_json(e.transcripts, out / "transcripts.json");
    filas = e.footage_analysis.size();
    transcripciones = e.transcripts.size();
    algo = true;
  }
  if (e.cache_escenas) {
    _cache_escenas_guardar(out, *e.cache_escenas);
    escenas = e.cache_escenas->size();
    algo = algo || !e.cache_escenas->empty();
  }
  if (e.calidad && !e.calidad->empty()) {
    const MapaCalidad copia = *e.calidad;
    _calidad_parcial_guardar(out, copia);
    medidas = copia.size();
    algo = true;
  }
  if (algo) {
    tprint("\n[PARTIAL] Guardado: " + std::to_string(filas) + " archivo(s) analizados, " +
           std::to_string(transcripciones) + " transcripción(es), " + std::to_string(escenas) +
           " video(s) con escenas, " + std::to_string(medidas) + " escena(s) medidas");
  } else {
    tprint("\n[!] Todavía no había nada para guardar.");
  }
  return algo;
}

void guardar_por_pausa() noexcept {
  try {
    guardar_actual();
  } catch (const std::exception& e) {
    tprint(std::string("[PARTIAL] no se pudo guardar: ") + e.what());
  } catch (...) {
  }
  std::cout << std::flush;
  plataforma::matar_todos_los_trabajadores();
  try {
    if (piezas().borrar_temporales) piezas().borrar_temporales();
  } catch (...) {
  }
}

}  // namespace ostrival
