// Speech to text for the whole engine: `cargar` gives a model whose `transcribe` takes a media
// file (or 16 kHz samples) and returns (segments, info). Two back ends: "fw", Whisper run by our
// own network code on LibTorch from a local weights folder, and "mlx" (Apple silicon only; here
// it always falls back to "fw"). LibTorch is only mapped once a model is loaded (see `MotorRed`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "herramientas/json.h"

namespace transcriptor {

// Sample rate of decoded audio and of voice-activity spans.
inline constexpr int SR = 16000;

struct Segmento {
  double start = 0;  // seconds, on the clock of the input audio
  double end = 0;
  std::string text;  // as decoded, not trimmed
  double avg_logprob = 0;
  double no_speech_prob = 0;
  double compression_ratio = 0;
};

using ProbIdiomas = std::vector<std::pair<std::string, double>>;

struct Info {
  std::string language;
  double language_probability = 1;
  // Languages of the last detection piece, highest first; none when the caller gave the language.
  std::optional<ProbIdiomas> all_language_probs;
  double duration = 0;            // seconds of input audio
  double duration_after_vad = 0;  // seconds left after voice-activity filtering
};

// Voice-activity options (the field names of the usual VadOptions).
struct OpcionesVad {
  double threshold = 0.5;
  std::optional<double> neg_threshold;  // none: max(threshold - 0.15, 0.01)
  double min_speech_duration_ms = 0;
  double max_speech_duration_s = std::numeric_limits<double>::infinity();
  double min_silence_duration_ms = 2000;
  double speech_pad_ms = 400;

  // From a mapping of field names to values; an unknown name or a bad value throws
  // std::invalid_argument.
  static OpcionesVad desde_json(const herramientas::Json& campos);
};

// "0", "12.5,40" or a list of seconds: start/end pairs of the parts to transcribe.
using MarcasClip = std::variant<std::string, std::vector<double>>;
// A media file (decoded with ffmpeg) or mono samples at SR, used as they are.
using Audio = std::variant<std::filesystem::path, std::vector<float>>;

struct OpcionesTranscripcion {
  std::optional<std::string> language;  // none: detected
  std::string task = "transcribe";      // or "translate"
  std::optional<int> beam_size;         // none: 5 on "fw"; ignored by "mlx" (greedy)
  int best_of = 5;
  double patience = 1.0;
  double length_penalty = 1.0;
  std::vector<double> temperature = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
  std::optional<double> compression_ratio_threshold = 2.4;
  std::optional<double> log_prob_threshold = -1.0;
  std::optional<double> no_speech_threshold = 0.6;
  bool condition_on_previous_text = true;
  double prompt_reset_on_temperature = 0.5;
  std::optional<std::string> initial_prompt;
  bool suppress_blank = true;
  std::vector<int> suppress_tokens = {-1};  // -1: the non-speech symbols
  bool without_timestamps = false;
  double max_initial_timestamp = 1.0;
  bool vad_filter = false;
  // none or an empty mapping: defaults; a mapping of field names; or the options themselves.
  std::variant<std::monostate, herramientas::Json, OpcionesVad> vad_parameters;
  MarcasClip clip_timestamps = std::string("0");
  int language_detection_segments = 1;
  double language_detection_threshold = 0.5;
  // Any other option by name: accepted and ignored.
  herramientas::Json otras = herramientas::Json::object();
  // Called with every segment as soon as it is decoded (before the call returns).
  std::function<void(const Segmento&)> al_segmento;
};

using Resultado = std::pair<std::vector<Segmento>, Info>;

class Modelo {
 public:
  virtual ~Modelo() = default;
  virtual Resultado transcribe(const Audio& audio, const OpcionesTranscripcion& opciones = {}) = 0;
  // Sets the random seed of the temperature fallback again (as at load), so that a call gives
  // the same text whatever ran before it on the same model.
  virtual void sembrar(std::int64_t semilla) { (void)semilla; }
};

// A model that cannot be loaded. `tipo()` is the short name of the kind of failure
// ("FileNotFoundError" for a missing folder or file, "ValueError" for a malformed one),
// as the model check reports it.
class ErrorModelo : public std::runtime_error {
 public:
  ErrorModelo(std::string tipo, const std::string& mensaje, std::filesystem::path archivo = {})
      : std::runtime_error(mensaje), tipo_(std::move(tipo)), archivo_(std::move(archivo)) {}
  const std::string& tipo() const noexcept { return tipo_; }
  // The model file the failure is about (empty: none in particular, such as a missing folder).
  const std::filesystem::path& archivo() const noexcept { return archivo_; }

 private:
  std::string tipo_;
  std::filesystem::path archivo_;
};

// Runs `f`; an ErrorModelo it raises that names no file leaves it naming `archivo`.
template <class F>
auto del_archivo(const std::filesystem::path& archivo, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const ErrorModelo& e) {
    if (!e.archivo().empty()) throw;
    throw ErrorModelo(e.tipo(), e.what(), archivo);
  }
}

// Audio that cannot be decoded.
class ErrorAudio : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The back end in use, "fw" or "mlx" (asked anew at every call).
std::string motor();

// Loads a model. `nombre` is a model folder or the name of a folder installed in the engine
// runtime (`$QUELMORA_BASE/modelos/whisper-<nombre>`). The seed drives the sampling of the
// temperature fallback. Throws ErrorModelo; an interruption passes through.
std::unique_ptr<Modelo> cargar(const std::string& nombre = "base", std::int64_t semilla = 0);

// The folder `cargar` would read for `nombre`, or none.
std::optional<std::filesystem::path> carpeta_modelo(const std::string& nombre);

// What the model check reports: nothing when the model of `nombre` loads, else the failure item
// "el modelo de voz Whisper '<nombre>' (<kind>)". The model is dropped at once.
std::optional<std::string> comprobar_modelo(const std::string& nombre);

// The model check's speech loader (herramientas::CargadoresModelos): loads the model of `nombre`
// with the "fw" back end and drops it. Throws as `cargar`.
void probar_carga(const std::string& nombre);

// The kind of one of this module's errors (an ErrorModelo's own), nullopt for any other: what the
// tools' error names take (herramientas::CargadoresModelos, herramientas::registrar_nombre_error).
std::optional<std::string> nombre_error(const std::exception& e);
// The model file one of this module's errors is about, nullopt for any other error or none named
// (what the tools' model check reports, herramientas::CargadoresModelos).
std::optional<std::string> archivo_error(const std::exception& e);

// The recogniser's language codes (Whisper's table, in its token order), known without a model.
const std::vector<std::string>& idiomas_whisper();

// Short name of the kind of `e` for the model check.
std::string tipo_error(const std::exception& e);

// Where a warning of the module goes.
using Avisador = std::function<void(const std::string& mensaje)>;
// The default: one line on standard error.
void avisar(const std::string& mensaje);

// The "fw" network on LibTorch lives in a module of its own, transcriptor_red, loaded the first
// time a model is loaded (so that what never transcribes never maps LibTorch); it exports these
// entries, of these names.
using FirmaDesdeCarpeta = std::unique_ptr<Modelo>(const std::filesystem::path& carpeta, std::int64_t semilla);
using FirmaFijarHilos = void(int hilos);  // intra-operation threads of the runtime
using FirmaHilos = int();
inline constexpr const char* kModuloRed = "transcriptor_red";
inline constexpr const char* kEntradaDesdeCarpeta = "transcriptor_desde_carpeta";
inline constexpr const char* kEntradaFijarHilos = "transcriptor_fijar_hilos";
inline constexpr const char* kEntradaHilos = "transcriptor_hilos";
struct MotorRed {
  std::function<FirmaDesdeCarpeta> desde_carpeta;
  std::function<FirmaFijarHilos> fijar_hilos;
  std::function<FirmaHilos> hilos;
};
// The network's entries, loading its module first when needed (plataforma::ModuloAusente when
// it cannot be loaded).
MotorRed red();
// The intra-operation threads of the process's one network runtime (the module is loaded when
// needed).
void fijar_hilos_red(int hilos);
int hilos_red();

// What `cargar` is made of, so that the back-end choice can be driven in tests.
struct Cargadores {
  std::function<std::string()> motor;
  std::function<std::unique_ptr<Modelo>(std::int64_t semilla)> mlx;
  std::function<std::unique_ptr<Modelo>(const std::string& nombre, std::int64_t semilla)> fw;
  Avisador aviso;  // empty: avisar
};
Cargadores cargadores_por_defecto();
std::unique_ptr<Modelo> cargar_con(const std::string& nombre, std::int64_t semilla, const Cargadores& c);

}  // namespace transcriptor
