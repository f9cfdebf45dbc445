// The functions the fine sync, the continuity step and the microphone run call on their
// neighbours (decoding, the delay measurement, the agreement verdicts, the per-clip measurement,
// the day anchoring, classification and transcription), gathered in one replaceable set so a
// test can count decodes or put fakes in their place. The run carries its set in its services
// (`ServiciosGrabadora::vecinos`); an empty slot there is the real function.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"
#include "velandra/acuerdo.h"
#include "velandra/copias.h"
#include "velandra/por_clip.h"
#include "velandra/senal.h"

namespace velandra {

class Transcriptor;
class CacheContinuidad;

struct Vecinos {
  // The recorder file decoded whole at FS (nullopt: nothing decoded).
  std::function<std::optional<Muestras>(const std::string& ruta)> leer_grabadora;
  // The decoder of the camera sample cache.
  CacheCamaras::Decodificador leer_camara;
  std::function<herramientas::Json(Vista cam, Vista pro, double off0)> sincronizar;
  std::function<herramientas::Json(Vista cam, Vista pro, double off0, const herramientas::Json& r)> confirmar_una_camara;
  std::function<herramientas::Json(const std::vector<Medicion>&)> consolidar;
  std::function<herramientas::Json(const herramientas::Json& r, double pos_recta,
                                   const std::optional<herramientas::Json>& medido)>
      confirmar_por_consistencia;
  std::function<herramientas::Json(const MuestrasPro& pro, double epoch, double dur_s, const MapaClips* clips,
                                   CacheCamaras* cache, const std::set<std::string>* solo, Memo* memo,
                                   const std::optional<std::string>& ruta)>
      medir_por_clip;
  std::function<herramientas::Json(Vista cam, Vista pro, double off0)> medir_clip;
  // The fine sync of the files that continuity anchored (max_camaras left at 2).
  std::function<herramientas::Json(const herramientas::Json& fichas, const herramientas::Json& footage,
                                   const std::set<std::string>* solo, Memo* memo)>
      sincronizar_todos;
  // The measurement of a clip where continuity puts it in a neighbouring file.
  std::function<herramientas::Json(const std::string& ruta_dst, const std::string& clip, double pos,
                                   CacheContinuidad* cache)>
      confirmar_continuidad;
  // Whether a single take of `solape` seconds is the recorder file's own microphone.
  std::function<bool(double solape, double duracion)> es_entrevista;
  // The day anchoring: recorder path → placement record for `fichas`, from the footage rows,
  // the camera transcripts, the transcriber and the day's energy trace (`env_dia` at `sr` per
  // second from `t0_dia`, its islands); it may store `segmentos` and `claridad` in `fichas`.
  std::function<herramientas::Json(herramientas::Json& fichas, const herramientas::Json& footage,
                                   const herramientas::Json& transcripts, Transcriptor* transcribir,
                                   const std::vector<double>& env_dia, double t0_dia, int sr,
                                   const std::function<void(double, const std::string&)>& avance,
                                   const std::vector<std::pair<long long, long long>>& islas)>
      anclar;

  // ---- The run's neighbours. An empty slot here means the run's own default (see procesar.h).
  // The folder's classification over its chosen files: audio path → record.
  std::function<herramientas::Json(const std::filesystem::path& carpeta, const solo::Elegidos& elegidos,
                                   Transcriptor* transcribir,
                                   const std::function<void(double, const std::string&)>& avance)>
      clasificar;
  // The day's energy trace of the footage (cached in `cache`): envelope, its first instant and
  // its islands.
  std::function<void(const herramientas::Json& footage, int sr, const std::filesystem::path& cache,
                     std::vector<double>& env, double& t0, std::vector<std::pair<long long, long long>>& islas)>
      envolvente_del_evento;
  // Folds into `fichas`, right before a save, what other writers stored meanwhile (`guardadas`:
  // the stored records read under the results file's lock). Empty: nothing is folded in.
  std::function<void(herramientas::Json& fichas, const herramientas::Json& guardadas)> sumar_lo_escrito;
  // The corrected copy maker of the run (empty: the streaming copy).
  HacerCopia hacer_copia;
  // Measures the never-measured voice shots of the stored results; the number of pairs measured.
  std::function<long long(const std::filesystem::path& carpeta_datos)> completar_planos_de_voz;
  // Whether the project's material is speech without music, and whether a transcript's segments
  // hold at least one speech stretch. Both empty: that source of voice clips adds nothing.
  std::function<bool(const std::filesystem::path& carpeta_datos, const herramientas::Json& footage)> voz_sin_musica;
  std::function<bool(const herramientas::Json& segments)> habla;
  // The video files of the hand-marked speeches of a data folder (firolento), voice clips too.
  // Empty: none.
  proyecto::ArchivosAMano archivos_a_mano;
};

// The real functions.
Vecinos vecinos_reales();
// `v` with every empty slot given the real function (the run's own neighbours, which have no
// real function here, stay empty); the real fine sync and continuity check then call the
// neighbours of the result.
Vecinos con_reales(Vecinos v);

}  // namespace velandra
