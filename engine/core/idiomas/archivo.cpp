#include "idiomas/archivo.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "plataforma/archivos.h"
#include "plataforma/modulos.h"

namespace idiomas {

void guardar_idiomas_del_proyecto(const std::filesystem::path& carpeta, const std::vector<std::string>& codigos,
                                  std::string_view ui) {
  std::filesystem::create_directories(carpeta);
  herramientas::Json datos = herramientas::Json::object();
  datos["idiomas"] = codigos;
  datos["ui"] = std::string(ui);
  // Written through the atomic writer, so a failed write leaves the previous file whole.
  herramientas::escribir_texto(carpeta / "idiomas.json", herramientas::volcar(datos, herramientas::kFormaIndent2Utf8));
}

std::vector<std::string> leer_idiomas_del_proyecto(const std::filesystem::path& carpeta, const TablaWhisper& tabla) {
  std::vector<std::string> codigos;
  try {
    const std::filesystem::path ruta = carpeta / "idiomas.json";
    std::string texto;
    try {
      texto = plataforma::leer_bytes(ruta, plataforma::kTopeDecisiones);
    } catch (const std::system_error&) {
      return codigos;
    }
    const herramientas::Json datos = herramientas::cargar(texto);
    if (!datos.is_object()) return codigos;
    const auto it = datos.find("idiomas");
    if (it == datos.end() || !it->is_array()) return codigos;
    for (const herramientas::Json& x : *it) {
      if (!x.is_string()) continue;
      const std::string& c = x.get_ref<const std::string&>();
      if (en_catalogo(c) || _whisper_conoce(c, tabla)) codigos.push_back(c);
    }
  } catch (...) {
    codigos.clear();
  }
  return codigos;
}

bool _whisper_conoce(std::string_view codigo, const TablaWhisper& tabla) {
  try {
    const std::vector<std::string> codigos =
        tabla ? tabla() : plataforma::entrada<FirmaTablaWhisper>("transcriptor", "transcriptor_idiomas_whisper")();
    return std::find(codigos.begin(), codigos.end(), codigo) != codigos.end();
  } catch (...) {
    return false;
  }
}

}  // namespace idiomas
