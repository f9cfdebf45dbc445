// Speech of one clip as a transcript record: segments with times and confidences, the whole
// text and the language, transcribed a second time in the best declared language when the
// detected one is not acceptable for the event's list. Also the speech worker process's start-up
// and task, and the live-view helpers of the transcription stage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "herramientas/json.h"
#include "transcriptor/transcriptor.h"

namespace ostrival {

using herramientas::Json;

inline constexpr int TRAMOS_PARA_DETECTAR_IDIOMA = 4;
inline constexpr const char* TAREA_TRANSCRIBIR = "ostrival.transcribir";
inline constexpr const char* INICIO_TRANSCRIBIR = "ostrival.whisper";

// The options of every run (language none: detect).
transcriptor::OpcionesTranscripcion opciones_whisper(const std::optional<std::string>& language);

// The transcript record, or the error record {language "unknown", full_text "", segments [],
// error} when anything fails (a null model included). plataforma::Interrupcion passes through.
Json transcribe_audio(const std::filesystem::path& video_path, transcriptor::Modelo* model,
                      const std::vector<std::string>& idiomas = {});

// Speech worker process: loads the model once (seed 0, through `cargador`; empty:
// transcriptor::cargar) and keeps the declared languages.
using CargadorWhisper = std::function<std::unique_ptr<transcriptor::Modelo>(const std::string&, std::int64_t)>;
void _init_whisper_worker(const std::string& model_name, const std::vector<std::string>& idiomas = {},
                          const CargadorWhisper& cargador = {});
// (vp_str, record) with the process's model and languages.
std::pair<std::string, Json> _transcribe_worker_fn(const std::string& vp_str);
// The worker facility knows the start-up INICIO_TRANSCRIBIR (argument {"modelo", "idiomas"} as
// JSON) and the task TAREA_TRANSCRIBIR (the clip path text; answer {"ruta", "registro"} as JSON) in
// every program that links this module.

// The longest trimmed segment text, cut to 140 characters; "" without segments.
std::string _frase_para_vista(const Json& t);
// The clip's middle frame, numbered half its frame count rounded down as OpenCV's capture numbers
// its frames reading forward (8-bit BGR); empty when it cannot be read.
cv::Mat _cuadro_medio(const std::filesystem::path& vp);

}  // namespace ostrival
