// Camera clock correction: every camera's clock against one time camera. Real time of a clip =
// the time its camera recorded + that camera's `corr` (seconds); the time camera's `corr` is 0.
// The correction comes from the audio the cameras share (the day envelopes aligned to a second,
// then up to six windows measured to the millisecond), else from the metadata hours, else the
// camera keeps its own clock; a hand correction of the user replaces the automatic one. Nothing
// here writes files (archivos.h, huellas.h) or changes the analysis rows (aplicar.h).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace relojes {

using herramientas::Json;

inline constexpr double VENTANA_S = 60.0;
inline constexpr int MAX_MEDICIONES = 6;
inline constexpr double MIN_PAR_S = 20.0;
inline constexpr double MARGEN_CHICO_S = 900.0;

// The `detalle` of a camera whose clips are dated by their files' dates, and of a camera measured
// against a time camera whose clips are.
inline constexpr const char SIN_HORA_PROPIA[] =
    "sus clips no tienen hora de grabación propia, solo la fecha del archivo: el orden sigue los números de archivo";
inline constexpr const char HORA_SIN_HORA_PROPIA[] =
    "los clips de la cámara de la hora no tienen hora de grabación propia: no hay con qué situar esta cámara";

using Envolvente = std::vector<float>;
// Clip path -> its per-second audio envelope (may be empty).
using FuenteEnvolvente = std::function<Envolvente(const std::string& ruta)>;
// (clip path, start epoch seconds) of a camera's clips.
using Horas = std::vector<std::pair<std::string, double>>;
// A day envelope: one value per second from `t_ini`.
struct EnvolventeDia {
  Envolvente valores;
  double t_ini = 0.0;
};

// The audio services the correction uses, handed in as one object (audio_real() in audio.h, a
// library of its own over velandra and sync that the program hands in; tests give fakes). Every
// member is required.
struct Audio {
  double busqueda_s = 5.0;  // search radius of a window measurement
  // Mono samples of [ini, ini + dur] of the file, nullopt when nothing decodes.
  std::function<std::optional<std::vector<float>>(const std::string& ruta, double ini, double dur)> pcm;
  // Where `cam` lies in `pro`, expected at `off0`: {estado, desfase_s, ...}, measured on up to
  // `hilos` threads.
  std::function<Json(std::span<const float> cam, std::span<const float> pro, double off0, int hilos)> sincronizar;
  // The day envelope of the clips; `clip` (when given) supplies each clip's envelope.
  std::function<EnvolventeDia(const Horas& clips, const FuenteEnvolvente& clip)> envolvente_evento;
  // {offset, ok, motivo, ...}: seconds to add to the target's clock.
  std::function<Json(std::span<const float> env_ref, double t_ref, std::span<const float> env_tgt, double t_tgt,
                     std::optional<double> desfase_max_s)>
      desfase_evento;
  // {reliable, ...} of rows path -> {type, camera_id, time_source, recording_start_time}.
  std::function<Json(const Json& filas)> check_timestamp_reliability;
  // The per-second envelope of one clip (the huellas cache measures with it).
  FuenteEnvolvente envolvente_clip;
  // The 1-ms envelope of [ini, ini + dur] of the file, nullopt when it cannot be read.
  std::function<std::optional<std::vector<double>>(const std::string& ruta, double ini, double dur)> envolvente_tramo;
  // {offset, confianza, metodo} of two clock-aligned stretches: the reference's envelope (none:
  // it gave none) and the target's samples as `pcm` gave them.
  std::function<Json(const std::optional<std::vector<double>>& env_ref, std::span<const float> tgt, double busqueda_s)>
      sincronia_fina;
};

// One clip on its camera's own clock.
struct Clip {
  std::string path;
  double base = 0.0;  // recording_start_time_raw - time_offset_applied
  double dur = 0.0;
  Json hora = Json::object();  // the row's hora_meta {epoch, fuente}
};
using Clips = std::vector<Clip>;
// Camera id -> its clips, cameras in the order of their first video row.
using ClipsPorCamara = std::vector<std::pair<std::string, Clips>>;

ClipsPorCamara clips_por_camara(const Json& fa);
Horas _horas(const Clips& clips, double corr = 0.0);
bool _coinciden(const Audio& sync, const std::vector<std::pair<std::string, Horas>>& cams);

// Per camera summary for the time camera choice.
struct Resumen {
  std::vector<Json> fuentes;  // each timed clip's hora.fuente (null when absent)
  double duracion_s = 0.0;
};
// (camera, motivo), both null for no cameras. Ties go to the id first in code-point order.
std::pair<Json, Json> elegir_camara_hora(const std::vector<std::pair<std::string, Resumen>>& camaras,
                                         const Json& elegida = nullptr);

struct Ventana {
  Clip ref;
  Clip cam;
  double desde_s = 0.0;
  double dur_s = 0.0;
};
std::vector<Ventana> _ventanas(const Clips& ref, const Clips& cam, double corr);

struct Medicion {
  std::optional<double> ajuste_s;
  std::optional<std::string> metodo;  // "gcc" or "envolvente"
  double confianza = 0.0;
};
// One window's measurement; `hilos` is its share of the threads the pair's windows run on.
using Medir = std::function<Medicion(const std::string& ref_path, double ref_t0, const std::string& tgt_path,
                                     double tgt_t0, double dur_s, double desde_s, int hilos)>;
Medicion medir_par(const Audio& sync, const std::string& ref_path, double ref_t0, const std::string& tgt_path,
                   double tgt_t0, double dur_s = 60.0, double desde_s = 0.0, int hilos = 1);

struct Consolidado {
  std::optional<double> ajuste_s;
  double confianza = 0.0;
  int n = 0;
};
Consolidado consolidar(std::vector<double> estimaciones, double tolerancia_s = 0.04);

bool _confirmado(const std::vector<std::pair<double, std::string>>& medidas);
std::vector<double> _hora_menos_base(const Clips& clips);
double _mediana(std::vector<double> x);
// (metodo "red"|"zona", corr) from the metadata hours, or nullopt.
std::optional<std::pair<std::string, double>> _por_hora(const Clips& ref, const Clips& cam);
Json _cuenta(int ventanas, int mediciones, const std::string& precision);

// The automatic record of one camera against the time camera.
// `hilos` above 1 measures the windows on that many threads at once (the measurer must allow it);
// the measurements are taken in window order all the same.
Json _sincronizar_una(const Audio& sync, const Medir& medir, const Clips& ref, const Clips& cam,
                      const EnvolventeDia& env_ref, bool confiable,
                      const std::function<EnvolventeDia(const Horas&)>& envolvente, int hilos = 1);

// A hand correction expressed against `ref`, or nullopt when it cannot be carried over.
std::optional<double> _pasar_manual(const Json& m, const std::string& ref, const Json& previo);

// {camara_hora, motivo, camaras}. `medir` defaults to medir_par on `sync`; `huella` (the envelope
// cache's lookup) to measuring each clip. `fa` is not changed.
Json sincronizar_camaras(const Audio& sync, const Json& fa, const Json& elegida = nullptr,
                         const Json& manual = nullptr, const Medir& medir = {}, const Json& previo = nullptr,
                         const FuenteEnvolvente& huella = {});

}  // namespace relojes
