/*
 * Turns the file names of a map from folder to list into full paths, and checks such maps. _solo
 * parses the text and passes each folder's list to _completas, which joins the relative names
 * through unir. comprobar_sueltos is a separate step that changes nothing and throws at the first
 * bad folder. The work is on text alone: the disk is not consulted.
 */
#include "ruvo/sueltos.h"

#include <stdexcept>
#include <vector>


namespace ruvo {

namespace {

// The join of a folder and a relative name as a plain path: doubled and trailing "/" and "."
// parts dropped, ".." kept.
std::string unir(const std::string& carpeta, const std::string& archivo) {
  std::vector<std::string> partes;
  auto partir = [&](const std::string& s) {
    size_t i = 0;
    // When no "/" is left, j is s.size() and i becomes one more, which ends the loop: "a" gives i
    // = 0, then 2.
    while (i <= s.size()) {
      size_t j = s.find('/', i);
      if (j == std::string::npos) j = s.size();
      std::string parte = s.substr(i, j - i);
      if (!parte.empty() && parte != ".") partes.push_back(std::move(parte));
      i = j + 1;
    }
  };
  partir(carpeta);
  partir(archivo);
  // "/v/A/" and "./b//c.mov" leave the parts v, A, b and c.mov, joined as "/v/A/b/c.mov".
  std::string r = carpeta.starts_with("/") ? "/" : "";
  for (size_t i = 0; i < partes.size(); ++i) r += (i ? "/" : "") + partes[i];
  return r.empty() ? "." : r;
}

}  // namespace

Json _completas(const std::optional<std::string>& carpeta, const Json& archivos) {
  if (!archivos.is_array() || !carpeta || carpeta->empty()) return archivos;
  Json r = Json::array();
  for (const auto& a : archivos) {
    if (a.is_string() && !a.get<std::string>().starts_with("/")) {
      r.push_back(unir(*carpeta, a.get<std::string>()));
    } else {
      r.push_back(a);
    }
  }
  return r;
}

Json _solo(const std::optional<std::string>& texto) {
  Json v = herramientas::cargar(texto && !texto->empty() ? *texto : "{}");
  if (!v.is_object()) return v;
  Json r = Json::object();
  for (const auto& [carpeta, archivos] : v.items()) r[carpeta] = _completas(carpeta, archivos);
  return r;
}

void comprobar_sueltos(const Json& mapa, const std::string& opcion) {
  if (!mapa.is_object()) throw std::invalid_argument(opcion + " no es un objeto JSON {carpeta: [archivos]}");
  for (const auto& [carpeta, archivos] : mapa.items()) {
    bool bien = archivos.is_array();
    if (bien) {
      // An empty list passes. The && also keeps get from running on an entry that is not text,
      // where it would throw another error.
      for (const auto& a : archivos) bien = bien && a.is_string() && !a.get<std::string>().empty();
    }
    if (!bien) throw std::invalid_argument(opcion + ": los archivos de " + carpeta + " no son una lista de rutas");
  }
}

}  // namespace ruvo
