/*
 * Gives cameras and speech clips the label names that the document writes. The user's 16 colours
 * are read from the mailbox, converted to Lab and handed out greedily, speech first and then the
 * cameras; the outcome is cached per folder behind a mutex. color_camara and color_discurso ask
 * for that assignment on each call and use the fixed names when there is none. orden_del_proyecto
 * supplies an order of camera ids, and a camera's position in such an order picks its colour.
 */
#include "lurdeco/etiquetas.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>

#include "eventos/error_motor.h"
#include "herramientas/json.h"
#include "lurdeco/tablas.h"
#include "plataforma/interrupcion.h"
#include "plataforma/sistema.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"

namespace lurdeco {

namespace fs = std::filesystem;
using herramientas::Json;

std::optional<std::vector<std::string>> leer_etiquetas_premiere(const std::optional<fs::path>& carpeta) {
  const fs::path dir = carpeta ? *carpeta : plataforma::buzon_conector();
  Json doc;
  try {
    doc = herramientas::leer_json(dir / "etiquetas.json");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  static const std::regex patron("#[0-9a-fA-F]{6}");
  const Json& colores = herramientas::miembro(doc, "colores");
  // Entry i is later paired with NOMBRES_PREMIERE[i], so a list of another length, or with one bad
  // entry, is refused whole; dropping an entry would shift the names after it.
  if (!colores.is_array() || colores.size() != 16) return std::nullopt;
  std::vector<std::string> salida;
  for (const Json& c : colores) {
    if (!c.is_string() || !std::regex_match(c.get_ref<const std::string&>(), patron)) return std::nullopt;
    salida.push_back(c.get<std::string>());
  }
  return salida;
}

Lab _lab(const std::string& hex_) {
  const size_t a = hex_.find_first_not_of('#');
  const std::string h = a == std::string::npos ? "" : hex_.substr(a);
  if (h.size() < 6) throw std::invalid_argument("color no válido: " + hex_);
  const auto canal = [&](int i) {
    size_t usado = 0;
    const std::string par = h.substr(static_cast<size_t>(i) * 2, 2);
    // stoi stops at the first character that is not a hex digit: "1G" yields 1 with usado 1, which
    // the next line rejects.
    const int v = std::stoi(par, &usado, 16);
    if (usado != 2) throw std::invalid_argument("color no válido: " + hex_);
    const double c = v / 255.0;
    // Undoes the sRGB curve, since the matrix below needs linear light: 128 becomes 0.502 and then
    // about 0.216.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = canal(0), g = canal(1), b = canal(2);
  // X and Z are divided by the D65 white point, so "#FFFFFF" gives about 1 on all three axes and
  // comes out as L 100 with a and b near 0.
  const double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::pow(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116.0; };
  return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

std::vector<std::optional<std::string>> asignar_etiquetas(const std::vector<std::string>& colores,
                                                          const std::vector<std::string>& etiquetas) {
  std::vector<Lab> labs;
  for (const auto& e : etiquetas) labs.push_back(_lab(e));
  std::set<size_t> libres, grises;
  // The second bound keeps each stored position valid as an index into NOMBRES_PREMIERE. The
  // hypotenuse of a and b is the chroma, low for greys whatever their lightness.
  for (size_t i = 0; i < labs.size() && i < NOMBRES_PREMIERE.size(); ++i) {
    (std::hypot(labs[i].a, labs[i].b) < CROMA_MIN_GRIS ? grises : libres).insert(i);
  }
  std::vector<std::optional<std::string>> salida;
  for (const auto& c : colores) {
    // Chosen anew for each colour: greys are touched only once the coloured positions have run
    // out.
    std::set<size_t>& pool = libres.empty() ? grises : libres;
    if (pool.empty()) {
      // An empty entry keeps the result aligned with `colores`, which _asignacion_de indexes by
      // position.
      salida.emplace_back(std::nullopt);
      continue;
    }
    const Lab p = _lab(c);
    size_t mejor = *pool.begin();
    double distancia = INFINITY;
    for (size_t i : pool) {  // ascending: the lowest position wins a tie
      const double d = std::sqrt(std::pow(p.L - labs[i].L, 2) + std::pow(p.a - labs[i].a, 2) +
                                 std::pow(p.b - labs[i].b, 2));
      if (d < distancia) distancia = d, mejor = i;
    }
    // A position is given out once, so an earlier colour can take the label that a later one is
    // nearer to.
    pool.erase(mejor);
    salida.emplace_back(NOMBRES_PREMIERE[mejor]);
  }
  return salida;
}

std::optional<Asignacion> _asignacion_de(const fs::path& carpeta) {
  static std::mutex cerrojo;
  static std::map<std::string, std::optional<Asignacion>> cache;
  // Held during the whole computation, so threads asking at the same time wait for one result
  // instead of reading the file twice.
  std::lock_guard<std::mutex> guardia(cerrojo);
  const std::string clave = carpeta.lexically_normal().string();
  if (auto it = cache.find(clave); it != cache.end()) return it->second;
  std::optional<Asignacion> resultado;
  try {
    if (auto etiquetas = leer_etiquetas_premiere(carpeta)) {
      std::vector<std::string> pedidos{COLOR_DISCURSO};
      pedidos.insert(pedidos.end(), COLORES_APP.begin(), COLORES_APP.end());
      // Speech sits at index 0, which puts camera k at k + 1 in the answer.
      const auto nombres = asignar_etiquetas(pedidos, *etiquetas);
      Asignacion a;
      a.discurso = nombres[0].value_or(SPEECH_LABEL_COLOR);
      for (size_t k = 0; k < 10; ++k) a.camaras[k] = nombres[k + 1].value_or(CAMERA_LABEL_COLORS[k]);
      resultado = std::move(a);
    }
  } catch (const plataforma::Interrupcion&) {
    // Leaves before the cache is filled, so an interrupted attempt is not remembered and the next
    // call tries again.
    throw;
  } catch (const std::exception& e) {
    std::cout << "  [XML] sin las etiquetas de Premiere del usuario (" << e.what()
              << "): salen los nombres de siempre" << std::endl;
    resultado.reset();
  }
  // An empty result is stored too: a file that appears later is not seen by this process.
  cache.emplace(clave, resultado);
  return resultado;
}

// The handlers here cover what _asignacion_de cannot catch itself, such as a failure to locate the
// mailbox.
std::optional<Asignacion> _asignacion() {
  try {
    return _asignacion_de(plataforma::buzon_conector());
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string color_camara(const std::string& camera_id, const std::vector<std::string>& orden) {
  if (camera_id.empty()) return "";
  // Stays 0 when the id is not found, which gives an unknown camera the first colour.
  size_t i = 0;
  for (size_t k = 0; k < orden.size(); ++k) {
    if (orden[k] == camera_id) {
      i = k;
      break;
    }
  }
  if (i >= CAMERA_LABEL_COLORS.size()) return "";
  if (auto a = _asignacion()) return a->camaras[i];
  return CAMERA_LABEL_COLORS[i];
}

std::string color_discurso() {
  if (auto a = _asignacion()) return a->discurso;
  return SPEECH_LABEL_COLOR;
}

std::optional<std::vector<std::string>> orden_del_proyecto(const fs::path& carpeta) {
  try {
    std::vector<std::string> ids = proyecto::ids_camaras(proyecto::leer(carpeta));
    if (ids.empty()) return std::nullopt;
    return ids;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const eventos::ErrorMotor& e) {
    // These codes fall back without a console line; other engine errors are reported with their
    // code.
    static const std::set<std::string> silenciosos = {"proyecto_inexistente", "disco_proyecto", "proyecto_movido"};
    if (!silenciosos.count(e.codigo())) {
      std::cout << "  [XML] sin el orden de cámaras del proyecto (" << e.codigo()
                << "): las etiquetas salen por orden de id" << std::endl;
    }
  } catch (const fs::filesystem_error& e) {
    if (e.code() != std::errc::no_such_file_or_directory) {
      std::cout << "  [XML] sin el orden de cámaras del proyecto (" << e.what()
                << "): las etiquetas salen por orden de id" << std::endl;
    }
  } catch (const std::exception& e) {
    std::cout << "  [XML] sin el orden de cámaras del proyecto (" << e.what()
              << "): las etiquetas salen por orden de id" << std::endl;
  }
  return std::nullopt;
}

}  // namespace lurdeco
