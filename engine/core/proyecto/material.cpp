/*
 * Holds the analysis rows against the disk and words the difference as a notice in Spanish and
 * English. `material` first notes which camera folders are there, then sorts the rows into present
 * and missing, and last lists the folders to find videos without a row. `aviso_material` turns
 * that result into fields and sentences without touching the disk again. Both walk the cameras by
 * position, so the manifest passed to the second must be the one the first was given. Rows and
 * listed videos are matched by the exact text of their path.
 */
#include "proyecto/material.h"

#include <system_error>
#include <unordered_set>

#include "filas/metraje.h"
#include "proyecto/camaras.h"
#include "proyecto/comun.h"
#include "proyecto/manifiesto.h"
#include "proyecto/solo.h"

namespace proyecto {

namespace {

// Whether a file is at `ruta`; a status that cannot be read for another reason than its absence
// (a folder the engine may not enter) does not make it gone.
bool esta(const std::string& ruta) {
  // The status follows links, so a link whose target was removed counts as gone. A permission
  // error leaves `ec` set to something other than the two absence codes and the file counts as
  // there, so a closed folder does not report all its clips missing.
  std::error_code ec;
  const auto s = fs::status(ruta, ec);
  if (s.type() == fs::file_type::not_found) return false;
  return !ec || (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory);
}

// A camera whose `carpeta` is absent or not text counts as not there, and so does a path whose
// status cannot be read: the error goes into `ec` instead of being thrown.
bool es_carpeta(const Json& c) {
  const Json& carpeta = herramientas::miembro(c, "carpeta");
  std::error_code ec;
  return carpeta.is_string() && fs::is_directory(carpeta.get<std::string>(), ec);
}

// Up to five names, then how many more.
Json nombres(const std::vector<ClipDelMaterial>& clips) {
  // Seven clips give five names, then " y 2 más" and " and 2 more"; exactly five give no tail.
  constexpr std::size_t kTope = 5;
  std::string es, en;
  for (std::size_t i = 0; i < clips.size() && i < kTope; ++i) {
    es += (i ? ", " : "") + clips[i].archivo;
  }
  // The names read the same in both languages, so the English text starts as a copy and differs
  // from here on by its tail alone.
  en = es;
  if (clips.size() > kTope) {
    es += " y " + std::to_string(clips.size() - kTope) + " más";
    en += " and " + std::to_string(clips.size() - kTope) + " more";
  }
  return Json{{"es", es}, {"en", en}};
}

Json lista(const std::vector<ClipDelMaterial>& clips) {
  Json r = Json::array();
  for (const auto& c : clips) r.push_back(Json{{"archivo", c.archivo}, {"camara", c.camara}});
  return r;
}

}  // namespace

// A missing camera folder counts as a change by itself, because its clips are left out of
// `faltan`. `listado` is not consulted: with a days manifest `nuevos` stays empty, and the answer
// rests on the folders and the missing clips.
bool Material::sin_cambios() const {
  for (bool e : carpeta_esta)
    if (!e) return false;
  return faltan.empty() && nuevos.empty();
}

// The order of the passes matters: `carpeta_esta` must be full before the rows are walked, since a
// missing clip is judged by its camera's folder, and `analizadas` must hold all rows before the
// listings are compared with it.
Material material(const Json& p, const Json& fa) {
  Material m;
  const Json& camaras = p.at("camaras");
  const std::vector<std::string> ids = ids_camaras(p);
  for (const auto& c : camaras) m.carpeta_esta.push_back(es_carpeta(c));
  // The closing separator keeps a sibling from matching as a prefix: "/v/cam1/" does not start
  // "/v/cam10/a.mp4", while "/v/cam1" would.
  std::vector<std::string> raices;  // each camera's resolved folder, with its separator
  for (const auto& c : camaras) raices.push_back(solo::resolver(c.at("carpeta").get<std::string>()).string() + "/");
  // The row's camera by its id, else the camera whose folder holds it (the deepest one).
  auto camara_de = [&](const std::string& ruta, const Json& fila) -> long long {
    // A row that is no object gives a null id, which equals none of the text ids, so the search
    // falls through to the folders.
    const Json& id = fila.is_object() ? filas::Metraje(fila).camara_guardada() : Json();
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (id == Json(ids[i])) return static_cast<long long>(i);
    // With the folders "/v/" and "/v/b/", the clip "/v/b/x.mp4" matches the first (3 characters)
    // and then the second (5), which wins. The comparison is strict, so of two cameras with the
    // same folder the earlier one keeps the clip. -1 means no camera holds it.
    long long mejor = -1;
    for (std::size_t i = 0; i < raices.size(); ++i)
      if (ruta.rfind(raices[i], 0) == 0 &&
          (mejor < 0 || raices[i].size() > raices[static_cast<std::size_t>(mejor)].size()))
        mejor = static_cast<long long>(i);
    return mejor;
  };
  auto nombre = [&](long long i) {
    return i < 0 ? std::string() : camaras[static_cast<std::size_t>(i)].at("nombre").get<std::string>();
  };

  std::unordered_set<std::string> analizadas;
  for (const auto& [ruta, fila] : fa.items()) {
    analizadas.insert(ruta);
    // Presence is settled before the camera is looked up, so a file that can be reached counts as
    // present whatever its camera's folder says.
    if (esta(ruta)) {
      ++m.presentes;
      continue;
    }
    const long long i = camara_de(ruta, fila);
    // A clip of a camera whose folder is gone is told with its camera, not by name.
    if (i >= 0 && !m.carpeta_esta[static_cast<std::size_t>(i)]) continue;
    m.faltan.push_back({ruta, fs::path(ruta).filename().string(), nombre(i)});
  }

  // The days manifest names the folders the analysis reads: the camera folders say nothing new.
  if (verdad(herramientas::miembro(p, "dias"))) return m;
  // Starts as true and is withdrawn by the first folder that is gone or fails to list; the return
  // above leaves it false, as no folder was listed.
  m.listado = true;
  const solo::CamarasSueltas sueltas = solo::camaras_sueltas(camaras);
  // A video two cameras list (one folder inside another, two loose-file cameras of one folder)
  // counts once.
  std::unordered_set<std::string> listadas;
  for (std::size_t i = 0; i < camaras.size(); ++i) {
    if (!m.carpeta_esta[i]) {
      m.listado = false;
      continue;
    }
    std::vector<fs::path> videos;
    try {
      // The analysis keys its rows by the resolved folder joined with the listing below it.
      videos = _videos(solo::resolver(camaras[i].at("carpeta").get<std::string>()), sueltas);
    } catch (const fs::filesystem_error&) {
      // One folder that cannot be listed does not stop the others: their new videos are still
      // reported, and the flag says the count is partial.
      m.listado = false;
      continue;
    }
    for (const auto& v : videos) {
      // The first camera that lists a shared video gives it its name; later ones skip it before
      // either the count or `nuevos` is touched.
      if (!listadas.insert(v.string()).second) continue;
      ++m.en_carpetas;
      if (!analizadas.count(v.string())) m.nuevos.push_back({v.string(), v.filename().string(), nombre(static_cast<long long>(i))});
    }
  }
  return m;
}

// Sentences follow a fixed order: missing clips, missing folders, new videos. Each piece is
// written with a leading space so that they can be joined in any combination, and the first space
// is cut at the end.
Json aviso_material(const Material& m, const Json& p) {
  const Json& camaras = p.at("camaras");
  Json sin_carpeta = Json::array();
  std::string carpetas_es, carpetas_en;
  for (std::size_t i = 0; i < m.carpeta_esta.size() && i < camaras.size(); ++i) {
    if (m.carpeta_esta[i]) continue;
    const std::string nombre = camaras[i].at("nombre").get<std::string>();
    const std::string carpeta = camaras[i].at("carpeta").get<std::string>();
    sin_carpeta.push_back(Json{{"camara", nombre}, {"carpeta", carpeta}});
    carpetas_es += " No está la carpeta de la cámara " + nombre + " (" + carpeta + ").";
    carpetas_en += " Camera " + nombre + "'s folder is not there (" + carpeta + ").";
  }
  std::string es, en, hacer_es, hacer_en;
  if (!m.faltan.empty()) {
    const Json n = nombres(m.faltan);
    const std::string k = std::to_string(m.faltan.size());
    const bool uno = m.faltan.size() == 1;
    es += (uno ? " Falta 1 clip ya analizado: " : " Faltan " + k + " clips ya analizados: ") + n["es"].get<std::string>() + ".";
    en += (uno ? " 1 analysed clip is missing: " : " " + k + " analysed clips are missing: ") + n["en"].get<std::string>() + ".";
    hacer_es += " Vuelve a poner los clips que faltan donde estaban, con su nombre, o apunta su cámara a la carpeta donde están ahora.";
    hacer_en += " Put the missing clips back where they were, under their names, or point their camera at the folder they are in now.";
  }
  // The folder sentences were gathered first but are joined here, after the missing clips. The
  // advice below is added once, however many folders are gone.
  es += carpetas_es;
  en += carpetas_en;
  if (!sin_carpeta.empty()) {
    hacer_es += " Conecta el disco de esa carpeta o apunta la cámara a la carpeta donde está ahora.";
    hacer_en += " Connect that folder's drive or point the camera at the folder where it is now.";
  }
  if (!m.nuevos.empty()) {
    const Json n = nombres(m.nuevos);
    const std::string k = std::to_string(m.nuevos.size());
    const bool uno = m.nuevos.size() == 1;
    es += " Hay " + k + (uno ? " video sin analizar: " : " videos sin analizar: ") + n["es"].get<std::string>() + ".";
    en += " " + k + (uno ? " video is not analysed yet: " : " videos are not analysed yet: ") + n["en"].get<std::string>() + ".";
    hacer_es += " Analiza de nuevo para sumar los videos nuevos al corte.";
    hacer_en += " Analyse again to add the new videos to the cut.";
  }
  // The empty case needs its own branch: with nothing to report the text is "", and `substr(1)` on
  // it would throw.
  auto sin_espacio_inicial = [](std::string s) { return s.empty() ? s : s.substr(1); };
  Json r = Json::object();
  r["faltan"] = lista(m.faltan);
  r["nuevos"] = lista(m.nuevos);
  r["sin_carpeta"] = std::move(sin_carpeta);
  r["mensaje"] = Json{{"es", sin_espacio_inicial(es)}, {"en", sin_espacio_inicial(en)}};
  r["accion"] = Json{{"es", sin_espacio_inicial(hacer_es)}, {"en", sin_espacio_inicial(hacer_en)}};
  return r;
}

}  // namespace proyecto
