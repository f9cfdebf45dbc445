// One scene-cut pass over one clip: a single decode feeds the scene-cut detector, the clip's
// measurement curve, the per-frame quality series, the live view and (through the single read)
// the viewer copy. Also the run-wide settings of the pass (`preparar_pasada`), the curves it
// leaves, the detector threshold and where the viewer copy goes.
//
// Narrow interfaces for what other parts of the engine provide: the measurement curve (its
// factory and rebuild from a dump, among the curve services of curvas_almacen.h; none installed:
// no curve is measured) and the media index's
// technical record, light-file test and file key (`ServiciosVisor`, among the analysis' services in
// servicios.h; without a file key no viewer copy is made in the pass).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "herramientas/json.h"
#include "herramientas/npz.h"
#include "pasada/lectura_chica.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/escenas_corte.h"
#include "pasada/cupos.h"
#include "pasada/lectura_chica.h"

namespace ostrival {

namespace fs = std::filesystem;

// The clip curve measured from the frames of the pass.
class CurvaPasada {
 public:
  virtual ~CurvaPasada() = default;
  // One frame with its position; with the single read also the source of its grey thumbnail
  // (already turned) and its 640-pixel view frame, made when asked for; else null.
  virtual void cuadro(const cv::Mat& frame, double position_ms, pasada::ImagenesLectura* imagenes) = 0;
  // The read has ended: what was handed in is measured by the time this returns.
  virtual void terminar() {}
  // The frames, in order, whose 640-pixel view `cuadro` will ask for (the single read makes
  // those ahead); none by default.
  virtual std::vector<long long> vistas() const { return {}; }
  // The curve as named arrays: version (<i8), paso (<f8), rot (<i8), fps (<f8), sig (<i8),
  // idx (<i4) and m_<measure> (<f8) for sharp, quemado, aplastado, exposure, bright, dx1, dy1,
  // dx4, dy4, motion4, zoom4. Empty: the curve cannot be kept.
  virtual herramientas::npz::Entradas volcado() const { return {}; }
  bool ok = true;          // the measurement finished correctly
  double paso = 0.0;       // grid step in seconds
  int rot = 0;             // rotation in degrees the read used
  long long sig = 0;       // grid points measured so far
  std::vector<int> idx;    // the grid's frame indices
  bool confiar = false;    // measured on the single read's own frames
  std::optional<fs::path> personas;     // where the read left this clip's 640 px views
  std::optional<std::vector<int>> voz;  // per-second voice flags, set by the phase-1 worker
};
// A new curve for one read of `ruta`.
using FabricaCurva = std::function<std::shared_ptr<CurvaPasada>(
    const std::string& ruta, double paso, int rotacion, bool confiar, const std::optional<fs::path>& personas)>;
// Rebuilds a finished curve of `ruta` from its `volcado` (ok and confiar true, no view folder),
// or null when the dump's version is not the current one; a missing entry throws.
using DeVolcadoCurva =
    std::function<std::shared_ptr<CurvaPasada>(const std::string& ruta, const herramientas::npz::Entradas& volcado)>;
// Name of a clip's 640 px view folder: the first 16 hexadecimal digits of the SHA-1 of the path
// text, "|r" and the rotation.
std::string carpeta_personas(const std::string& ruta, int rotacion);

struct ServiciosVisor {
  std::function<Json(const std::string& ruta)> tec;
  std::function<bool(const Json& tec, long long giro)> liviano;
  // The viewer's web view opens the file itself (its container and progressive pictures).
  std::function<bool(const std::string& ruta)> abre;
  std::function<std::string(const std::string& ruta, long long giro)> clave;
};

// Run-wide settings of the pass (paso, proxies, personas, hilos); `reiniciar_pasada` puts the
// initial values back and forgets the curves.
void preparar_pasada(const AjustesPasada& ajustes);
void reiniciar_pasada();
AjustesPasada ajustes_pasada();
// Curves kept by the phase-1 worker, by clip path text.
void guardar_curva(const std::string& ruta, std::shared_ptr<CurvaPasada> curva);
std::shared_ptr<CurvaPasada> curva_de(const std::string& ruta);
std::map<std::string, std::shared_ptr<CurvaPasada>> curvas();

// RUVO_ESCENAS_UMBRAL as a number (45.0 when unset), read at every call. Throws
// std::invalid_argument when it is not a number.
double _umbral_escenas();

// Where this read encodes the viewer copy, or none.
std::optional<fs::path> _proxy_de_la_pasada(const fs::path& video_path, const Json& meta);

struct ResultadoPasada {
  std::unique_ptr<pasada::FlujoVideo> video;
  pasada::LecturaChica* unica = nullptr;  // `video` when it is the single read
  std::shared_ptr<CurvaPasada> pasada;
  std::vector<Escena> scene_list;
  std::shared_ptr<SerieCalidad> serie;
  std::vector<long long> cortes;  // cut frames, filled only while the event output is active
};

// The single read of `video_path` as `meta` describes it (its rotation included), its child
// started; none where single reads are off. Throws what the reader's start throws.
std::unique_ptr<pasada::LecturaChica> abrir_lectura_unica(const fs::path& video_path, const Json& meta,
                                                          std::optional<pasada::Decodificacion> hw);

// Failures of the OpenCV stream, of the detector and of the threshold reach the caller; an
// interruption ends the read (no child is left). `abierta`: the single read already started for
// this `meta` (abrir_lectura_unica), used in place of a new one when `unica`.
ResultadoPasada pasada_de_escenas(const fs::path& video_path, const Json& meta,
                                  std::optional<pasada::Decodificacion> hw, bool unica = true,
                                  std::unique_ptr<pasada::LecturaChica> abierta = nullptr);

// The turn of a live frame: ((rot_flag when the frame lies) + video_rotation + 180) mod 360 - 180.
int giro_vista(const Json& meta, int alto_cuadro, int ancho_cuadro);

}  // namespace ostrival
