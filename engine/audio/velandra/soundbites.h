// Soundbites: short pieces of a recorder file around its key moments (a key phrase, laughter, an
// audience reaction), and their recomputation for a stored measurement when the key phrases
// change. The results file `velandra.json` is reached through registered services.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/frases.h"

namespace velandra {

// Pieces {inicio, fin, que, por} in time order; `duracion_s` 0: no end clamp.
herramientas::Json soundbites_de_archivo(const std::vector<Segmento>& segmentos, const std::filesystem::path& ruta,
                                         const std::vector<std::string>& frases, double duracion_s,
                                         double antes = ANTES_S, double despues = DESPUES_S);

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
// Replaces the services (the default reads and updates `velandra.json` under the project
// file lock).
void registrar_resultados(ServiciosResultados s);

// Recomputes the soundbites of every stored record that is not "vacio" and saves only those:
// under the lock, the file is read again and each record still holding the same transcript gets
// its new `soundbites`; everything else another writer stored stays. Returns the records as saved,
// or an empty object (and the line "todavía no hay nada medido: …") when nothing is measured.
herramientas::Json solo_soundbites(const std::filesystem::path& carpeta_datos);

}  // namespace velandra
