// Soundbites: short pieces of a recorder file around its key moments (a key phrase, laughter, an
// audience reaction), and their recomputation for a stored measurement when the key phrases
// change. The reaction detector and the results file `velandra.json` come in the recorder's
// services (`ServiciosGrabadora`), which the program builds and hands to the entry points.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/fina_vecinos.h"
#include "velandra/frases.h"

namespace velandra {

// Pieces {inicio, fin, que, por} in time order; `duracion_s` 0: no end clamp. The audience
// moments come from `reacciones` (empty: none).
herramientas::Json soundbites_de_archivo(const std::vector<Segmento>& segmentos, const std::filesystem::path& ruta,
                                         const std::vector<std::string>& frases, double duracion_s,
                                         const DetectorReacciones& reacciones, double antes = ANTES_S,
                                         double despues = DESPUES_S);

// What the soundbites need of the results file of `carpeta_datos`.
struct ServiciosResultados {
  // The stored file records (`archivos`); empty when nothing readable is measured.
  std::function<herramientas::Json(const std::filesystem::path& carpeta_datos)> leer;
  // Under the results file's lock: the stored records as they are now, edited by `cambiar`, then
  // saved (stored audio folder and version kept). Returns the records as saved.
  std::function<herramientas::Json(const std::filesystem::path& carpeta_datos,
                                   const std::function<void(herramientas::Json& archivos)>& cambiar)>
      actualizar;
};

// What the recorder run asks of the modules above it and of its results file, handed to its entry
// points (`procesar`, `solo_soundbites`).
struct ServiciosGrabadora {
  // The audience reactions of a recorder file, for its key moments (chapurel). Empty: no
  // reaction moments.
  DetectorReacciones reacciones;
  // The results file; either member empty: `velandra.json` read and updated under the project
  // file lock.
  ServiciosResultados resultados;
  // The measurement run's neighbours (`procesar`); an empty slot is the real function.
  Vecinos vecinos;
};

// Recomputes the soundbites of every stored record that is not "vacio" and saves only those:
// under the lock, the file is read again and each record still holding the same transcript gets
// its new `soundbites`; everything else another writer stored stays. Returns the records as saved,
// or an empty object (and the line "todavía no hay nada medido: …") when nothing is measured.
herramientas::Json solo_soundbites(const std::filesystem::path& carpeta_datos, const ServiciosGrabadora& servicios);

}  // namespace velandra
