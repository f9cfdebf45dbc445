#include "ruvo/grabadora.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "ostrival/footage_files.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "proyecto/solo.h"
#include "velandra/ajustes.h"

namespace ruvo {

namespace {

using herramientas::Json;

constexpr std::string_view kBlancos = " \t\r\n\v\f";

std::string recortar(std::string_view s) {
  const size_t i = s.find_first_not_of(kBlancos);
  if (i == std::string_view::npos) return "";
  const size_t j = s.find_last_not_of(kBlancos);
  return std::string(s.substr(i, j - i + 1));
}

std::string minusculas(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool es_audio(const fs::path& p) {
  const std::string nombre = p.filename().string();
  if (nombre.empty() || nombre[0] == '.') return false;
  const std::string ext = minusculas(ostrival::extension_de(nombre));
  const auto& l = EXTENSIONES_AUDIO();
  return !ext.empty() && std::find(l.begin(), l.end(), ext) != l.end();
}

}  // namespace

const std::vector<std::string>& EXTENSIONES_AUDIO() {
  static const auto* l =
      new std::vector<std::string>{".wav", ".bwf", ".aif", ".aiff", ".mp3", ".m4a", ".aac", ".caf", ".flac", ".ogg"};
  return *l;
}

const std::set<std::string>& CARPETAS_DEL_PROGRAMA() {
  static const auto* c = new std::set<std::string>{"music_candidates", "speech_thumbs", "Caldovia", "lupreno",
                                                  "speech_audio",     "velandra",      "reacciones_audio", "respaldo"};
  return *c;
}

const std::vector<std::string>& FRASES_POR_DEFECTO() {
  static const auto* f = new std::vector<std::string>(velandra::FRASES_POR_DEFECTO.begin(), velandra::FRASES_POR_DEFECTO.end());
  return *f;
}

const std::vector<std::string>& FRASES_SUGERIDAS() {
  static const auto* f = new std::vector<std::string>(velandra::FRASES_SUGERIDAS.begin(), velandra::FRASES_SUGERIDAS.end());
  return *f;
}

std::vector<fs::path> archivos_de_audio(const fs::path& carpeta) {
  std::vector<fs::path> r;
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec)) return r;
  fs::recursive_directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec), fin;
  for (; !ec && it != fin; it.increment(ec)) {
    std::error_code e2;
    const auto estado = it->symlink_status(e2);
    if (fs::is_directory(estado)) {
      if (CARPETAS_DEL_PROGRAMA().count(it->path().filename().string())) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(e2) || !es_audio(it->path())) continue;
    r.push_back(it->path());
  }
  std::sort(r.begin(), r.end(), plataforma::antes_por_componentes);
  return solo::filtrar_audio(carpeta, r);
}

std::vector<std::string> _partir_frases(std::string_view texto) {
  std::string s(texto);
  for (auto& c : s) {
    if (c == '\n' || c == ';') c = ',';
  }
  std::vector<std::string> r;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(',', i);
    if (j == std::string::npos) j = s.size();
    std::string pieza = recortar(std::string_view(s).substr(i, j - i));
    if (!pieza.empty()) r.push_back(std::move(pieza));
    i = j + 1;
  }
  return r;
}

void guardar_frases_clave(const fs::path& dir, const std::vector<std::string>& frases) {
  Json lista = Json::array();
  for (const auto& f : frases) {
    std::string t = recortar(f);
    if (!t.empty()) lista.push_back(std::move(t));
  }
  fs::create_directories(dir);
  herramientas::escribir_json(dir / ARCHIVO_FRASES, Json{{"frases", lista}}, herramientas::kFormaIndent2Utf8);
}

std::vector<std::string> leer_frases_clave(const fs::path& dir) { return leer_frases_clave(dir, FRASES_POR_DEFECTO()); }

std::vector<std::string> leer_frases_clave(const fs::path& dir, const std::vector<std::string>& defecto) {
  const fs::path ruta = dir / ARCHIVO_FRASES;
  std::error_code ec;
  if (!fs::exists(ruta, ec)) return defecto;
  try {
    const Json v = herramientas::leer_json(ruta);
    if (!v.is_object() || !v.contains("frases") || !v["frases"].is_array())
      throw std::runtime_error("falta la lista \"frases\"");
    std::vector<std::string> r;
    for (const auto& f : v["frases"]) {
      if (!f.is_string()) throw std::runtime_error("una frase no es un texto");
      std::string t = recortar(f.get<std::string>());
      if (!t.empty()) r.push_back(std::move(t));
    }
    return r;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << ARCHIVO_FRASES << " ilegible: " << e.what() << std::endl;
    return defecto;
  }
}

}  // namespace ruvo
