// The curve driver: makes sure every clip of a list has a usable curve in the project's store,
// measuring only the missing ones, in a pool of worker processes (one clip per task, or long clips
// split into stretches) or in the engine process; results are taken in list order on the calling
// thread, flushed every 25 and at the end, and written before a stop signal takes effect. Only
// the engine process writes the store.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "curvas/almacen.h"
#include "curvas/medir.h"
#include "ostrival/escenas_pasada.h"
#include "plataforma/trabajadores.h"

namespace curvas {

// Task and initialiser names of the curve pool.
inline constexpr const char* TAREA_MEDIR = "curvas.medir";
inline constexpr const char* TAREA_TRAMO = "curvas.tramo";
inline constexpr const char* INICIO_PROCESO = "curvas.iniciar";

// A record (or none) as bytes, and back: each field's name and .npy bytes.
std::string codificar_curva(const std::optional<Curva>& c);
std::optional<Curva> decodificar_curva(const std::string& bytes);
// The clip and step of a measuring task's bytes.
std::pair<std::string, double> carga_de_medir(const std::string& carga);

// A clip's curve measured again: as the single read measures it (`medir_en_lectura`), else by
// `medir_curva`; general errors become none and one "  [Curvas]" line; an interruption passes.
std::optional<Curva> _medir_seguro(const std::string& video_file, double paso = PASO,
                                   const VistaPersonas& vista = std::nullopt);
void _avisar_error(const std::string& video_file, const std::exception& e);

// Frame count over rate (30 when 0); 0.0 for a file that does not open.
double _duracion_s(const std::string& video_file);
// More than 2 · 8 · TANDA grid points.
bool _largo(const std::string& video_file, double paso);
// 180 + 0.4 · total duration / max(1, workers).
double limite_curvas(const std::vector<std::string>& video_files, int workers);

// The initialiser's argument for the curve workers.
std::string argumento_inicio(int lecturas, const VistaPersonas& vista);
void _iniciar_proceso(const std::string& argumento);
// The person views of this curve worker process, as its start-up received them (none outside one).
const VistaPersonas& vista_del_trabajador();

struct OpcionesCurvas {
  std::optional<int> workers;  // none or 0: config::trabajadores_video()
  double paso = PASO;
  std::function<void(const std::string& clip, const Curva& curva)> al_medir;
  std::function<void(int faltan)> al_faltar;
  // The measurers the analysis' scene read fed, by clip.
  std::map<std::string, std::shared_ptr<ostrival::CurvaPasada>> ya;
  bool v2 = false;
  std::optional<fs::path> vista;  // person-view folder
  // For tests: the pool's task (taking the clip and step, giving the record's bytes) and the
  // pool batch's budget in place of limite_curvas.
  std::string tarea = TAREA_MEDIR;
  std::string tarea_tramo = TAREA_TRAMO;
  std::optional<double> limite_s;
  // How each flush puts the written store in place.
  Reemplazo reemplazo = plataforma::reemplazar;
};

// Number of curves this call stored (those taken from `ya` included).
int ensure_curvas(const fs::path& data_folder, const std::vector<std::string>& video_files,
                  const OpcionesCurvas& opciones = {});

// The unqualified type name of an error, for the measurement's report lines.
std::string nombre_tipo(const std::exception& e);

}  // namespace curvas
