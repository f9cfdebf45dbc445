/*
 * Turns a project's camera list into the one given and brings the files that depend on it into
 * line. `editar_camaras` first refuses a bad `solo`, then drops the rows of removed folders,
 * deletes the exported timeline if the folder set changed, rebuilds the loose-file lists, carries
 * the clocks over and counts the videos. The manifest update comes last, after the steps that can
 * throw, so its camera list does not get ahead of the analysis files. The helpers above it work on
 * path text, without resolving links.
 */
#include "proyecto/editar_camaras.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <system_error>

#include "filas/manifiesto.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "proyecto/camaras.h"
#include "proyecto/comun.h"
#include "proyecto/manifiesto.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/solo.h"

namespace proyecto {

namespace {

// A path as its names, so that different spellings compare equal: "/a//b/./" and "/a/b" both give
// `absoluta` true and {"a", "b"}. A ".." stays an ordinary name.
struct Partes {
  bool absoluta = false;
  std::vector<std::string> nombres;
  bool operator==(const Partes&) const = default;
};

Partes partes(const std::string& s) {
  Partes r;
  r.absoluta = !s.empty() && s[0] == '/';
  size_t i = 0;
  // The bound is inclusive: after a trailing "/" `i` equals the size, where `substr` is still
  // valid and gives an empty name that is dropped. The last piece sets `i` to size + 1, which ends
  // the loop.
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string p = s.substr(i, j - i);
    if (!p.empty() && p != ".") r.nombres.push_back(std::move(p));
    i = j + 1;
  }
  return r;
}

using Sueltos = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The pointer leads into the vector, so it must not be kept across an `emplace_back` on `s`.
std::vector<std::string>* lista_de(Sueltos& s, const std::string& carpeta) {
  for (auto& [c, l] : s)
    if (c == carpeta) return &l;
  return nullptr;
}

// Gives the lists the shape of the manifest's `camaras`, which is what `solo::camaras_sueltas` is
// fed.
Json como_camaras(const Sueltos& s) {
  Json r = Json::array();
  for (const auto& [c, l] : s) r.push_back(Json{{"carpeta", c}, {filas::manifiesto::kArchivos, l}});
  return r;
}

// Drops the rows of the footage files lying directly in a removed folder; the file is written
// back even when nothing was dropped.
void limpiar_analisis(const fs::path& ruta, const std::vector<std::string>& quitadas) {
  Json j = herramientas::leer_json(ruta);
  if (!j.is_object()) throw std::runtime_error(ruta.string() + ": no es un objeto JSON");
  Json quedan = Json::object();
  // Rows are moved out of `j`, which is not used again.
  for (auto& [clave, fila] : j.items())
    if (!afuera(clave, quitadas)) quedan[clave] = std::move(fila);
  herramientas::escribir_json(ruta, quedan, herramientas::kFormaIndent2);
}

void limpiar_candidatos(const fs::path& ruta, const std::vector<std::string>& quitadas) {
  Json j = herramientas::leer_json(ruta);
  if (!j.is_object()) throw std::runtime_error(ruta.string() + ": no es un objeto JSON");
  const Json candidatos = j.contains("candidates") ? j["candidates"] : Json::array();
  if (!candidatos.is_array()) throw std::runtime_error(ruta.string() + ": `candidates` no es una lista");
  Json quedan = Json::array();
  for (const auto& c : candidatos) {
    if (!c.is_object()) throw std::runtime_error(ruta.string() + ": candidato que no es un objeto");
    const Json video = filas::Tramo(c).video_guardado_o_vacio();
    // A video that is not a string is compared through its text form, so such a candidate does not
    // stop the edit.
    if (!afuera(video.is_string() ? video.get<std::string>() : herramientas::volcar(video), quitadas)) quedan.push_back(c);
  }
  j["candidates"] = quedan;
  herramientas::escribir_json(ruta, j, herramientas::kFormaIndent2);
}

}  // namespace

bool afuera(const std::string& ruta, const std::vector<std::string>& carpetas) {
  // Only the direct parent counts: "/a/b/c.mp4" belongs to "/a/b/" but not to "/a", so removing a
  // folder leaves the rows of its subfolders alone.
  Partes padre = partes(ruta);
  if (!padre.nombres.empty()) padre.nombres.pop_back();
  return std::any_of(carpetas.begin(), carpetas.end(), [&](const std::string& c) { return partes(c) == padre; });
}

Json editar_camaras(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& camaras,
                    const std::vector<std::string>& enteras, const Json& solo) {
  const Json p = leer(dir);
  std::set<std::string> quedan;
  for (const auto& [_, carpeta] : camaras) quedan.insert(carpeta);

  const bool con_solo = solo.is_object() && !solo.empty();
  if (con_solo) {
    std::vector<std::string> ajenas;
    for (const auto& [carpeta, _] : solo.items())
      if (!quedan.count(carpeta)) ajenas.push_back(carpeta);
    if (!ajenas.empty()) {
      std::sort(ajenas.begin(), ajenas.end());
      throw std::invalid_argument("--solo de carpetas que no son cámaras: " + lista_python(ajenas));
    }
  }

  std::vector<std::string> quitadas;
  std::set<std::string> antes_carpetas;
  for (const auto& c : p["camaras"]) {
    const std::string carpeta = c.at("carpeta").get<std::string>();
    antes_carpetas.insert(carpeta);
    if (!quedan.count(carpeta)) quitadas.push_back(carpeta);
  }
  // Adding or renaming cameras removes no folder and leaves these files unread.
  if (!quitadas.empty()) {
    std::error_code ec;
    for (const char* nombre : {"footage_analysis.json", "transcripts.json", "escenas_cache.json", "calidad_parcial.json"})
      if (fs::exists(dir / nombre, ec)) limpiar_analisis(dir / nombre, quitadas);
    if (fs::exists(dir / "speech_candidates.json", ec)) limpiar_candidatos(dir / "speech_candidates.json", quitadas);
  }

  // Added folders count as a change too; a new name for the same folder does not, and keeps the
  // timeline.
  if (quedan != antes_carpetas) {
    const fs::path xml = dir / "timeline.xml";
    // A project without an exported timeline is fine, hence ENOENT passes. `errno` is saved before
    // the exception is built, since building it may change the value.
    if (::unlink(xml.c_str()) != 0 && errno != ENOENT) {
      const int e = errno;
      throw fs::filesystem_error("no se pudo borrar", xml, std::error_code(e, std::generic_category()));
    }
  }

  const Json antes = Json{{"camaras", p["camaras"]}};
  const std::set<std::string> enteras_set(enteras.begin(), enteras.end());
  Sueltos sueltos;
  for (const auto& c : p["camaras"]) {
    const Json& a = filas::manifiesto::archivos(c);
    const std::string carpeta = c.at("carpeta").get<std::string>();
    // No entry is made for a camera without a list or for a folder in `enteras`, which is how the
    // latter loses its list.
    if (!verdad(a) || enteras_set.count(carpeta)) continue;
    auto lista = a.get<std::vector<std::string>>();
    // Cameras sharing a folder share one entry, and the later list replaces the earlier.
    if (auto* l = lista_de(sueltos, carpeta)) *l = std::move(lista);
    else sueltos.emplace_back(carpeta, std::move(lista));
  }
  if (con_solo) {
    for (const auto& [carpeta, nuevos] : solo.items()) {
      if (!verdad(nuevos) || enteras_set.count(carpeta)) continue;
      auto* l = lista_de(sueltos, carpeta);
      if (!l) l = &sueltos.emplace_back(carpeta, std::vector<std::string>{}).second;
      for (const auto& n : nuevos) {
        const std::string ruta = n.get<std::string>();
        // Order is kept and repeats are skipped: a list with 1.mp4 extended by 1.mp4 and 2.mp4
        // ends with two files.
        if (std::find(l->begin(), l->end(), ruta) == l->end()) l->push_back(ruta);
      }
    }
  }
  // Entries are built from nothing, so they hold just name, folder and loose-file list. Lists of
  // removed folders are not looked up and disappear here.
  Json nuevas = Json::array();
  for (const auto& cam : _nombres_unicos(camaras)) {
    Json c = Json::object();
    c["nombre"] = cam["nombre"];
    c["carpeta"] = cam["carpeta"];
    if (auto* l = lista_de(sueltos, cam["carpeta"].get<std::string>())) filas::manifiesto::fijar_archivos(c, *l);
    nuevas.push_back(std::move(c));
  }
  // Gets the old and new lists side by side, while the manifest has not yet been given the new
  // one.
  _seguir_relojes(dir, antes, Json{{"camaras", nuevas}});

  // The footage left is counted with the loose-file lists just made.
  const solo::CamarasSueltas sueltas = solo::camaras_sueltas(como_camaras(sueltos));
  long long total = 0;
  for (const auto& [_, carpeta] : camaras) {
    std::error_code ec;
    // A folder that is not there now, such as one on an unplugged disk, adds 0 instead of failing
    // the edit.
    if (fs::is_directory(carpeta, ec)) total += static_cast<long long>(_videos(carpeta, sueltas).size());
  }

  // Written under the manifest's update lock over a fresh read, so a key another process set
  // meanwhile (the viewer pause, a job mark) is not lost.
  Json escrito;
  actualizar_manifiesto(dir, [&](Json& m) {
    m["camaras"] = nuevas;
    m["videos_total"] = total;
    // Copied inside the update, so the caller gets the manifest with the other keys as that fresh
    // read found them.
    escrito = m;
  });
  return escrito;
}

}  // namespace proyecto
