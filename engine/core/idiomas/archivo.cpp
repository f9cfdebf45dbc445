/*
 * Writes and reads the list of languages a project declares. Reading goes from the file's bytes to
 * JSON to a filter that keeps known codes; a text `motivo` carries the reason for any failure
 * along the way, and if it is set the reader logs it and returns an empty list.
 */
#include "idiomas/archivo.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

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

namespace {

// The declared list of the file's text, or the reason it holds none.
std::vector<std::string> codigos_del_texto(const std::string& texto, const TablaWhisper& tabla, std::string& motivo) {
  std::vector<std::string> codigos;
  herramientas::Json datos;
  try {
    datos = herramientas::cargar(texto);
  } catch (const herramientas::ErrorJson& e) {
    motivo = std::string("no es JSON: ") + e.what();
    return codigos;
  }
  // `it` is dereferenced only after the next check has ruled out a non-object and a missing key.
  const auto it = datos.is_object() ? datos.find("idiomas") : datos.end();
  if (!datos.is_object() || it == datos.end() || !it->is_array()) {
    motivo = "no tiene una lista «idiomas»";
    return codigos;
  }
  for (const herramientas::Json& x : *it) {
    // Items that are not strings and unknown codes are skipped without a log entry; repeated codes
    // stay repeated.
    if (!x.is_string()) continue;
    const std::string& c = x.get_ref<const std::string&>();
    // The catalogue goes first, so the recogniser's table is fetched only for codes outside it.
    if (en_catalogo(c) || _whisper_conoce(c, tabla)) codigos.push_back(c);
  }
  return codigos;
}

}  // namespace

std::vector<std::string> leer_idiomas_del_proyecto(const std::filesystem::path& carpeta, const TablaWhisper& tabla) {
  const std::filesystem::path ruta = carpeta / "idiomas.json";
  std::string texto, motivo;
  try {
    texto = plataforma::leer_bytes(ruta, plataforma::kTopeDecisiones);
  } catch (const std::system_error& e) {
    // A project without the file is an ordinary case, so it returns without logging.
    if (e.code() == std::errc::no_such_file_or_directory) return {};
    motivo = e.what();
  }
  std::vector<std::string> codigos;
  // After a read error the text is empty; parsing it would replace the real reason with a JSON
  // one.
  if (motivo.empty()) codigos = codigos_del_texto(texto, tabla, motivo);
  // Nothing declared, as without the file; the log says why.
  if (!motivo.empty()) std::cerr << ruta.string() << " no se pudo leer (" << motivo << "): se lee sin idiomas declarados" << std::endl;
  return codigos;
}

bool _whisper_conoce(std::string_view codigo, const TablaWhisper& tabla) {
  try {
    // With no `tabla` given, the module's entry is looked up and called on each call; nothing is
    // cached here.
    const std::vector<std::string> codigos =
        tabla ? tabla() : plataforma::entrada<FirmaTablaWhisper>("transcriptor", "transcriptor_idiomas_whisper")();
    return std::find(codigos.begin(), codigos.end(), codigo) != codigos.end();
  } catch (...) {
    // Whatever went wrong, the code counts as unknown, so one unavailable module cannot stop the
    // reading of the file.
    return false;
  }
}

}  // namespace idiomas
