// Discarding a project ("Cancelar proyecto"): deletes what the program made in the project folder
// and hands back the creation options, so the app can fill its new-project form again. Never
// deletes what the folder held before the project, the user's own entries, names the program does
// not recognise, or a folder that is or holds a camera folder; footage is never touched.
#pragma once

#include <filesystem>

#include "herramientas/json.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

// Removes a folder tree entry by entry, deepest first, never through a link, ignoring every
// error: what resists stays.
void borrar_arbol(const fs::path& raiz);

// Takes the project lock (throws Ocupado while a job runs) and holds it for the whole discard;
// the manifest goes last, so a discard that fails half-way can simply be run again. Returns
// {nombre, camaras, idioma, escalar, secuencia, transcribir, discursos, quedaron}.
Json descartar(const fs::path& dir);

}  // namespace proyecto
