/*
 * Turns a clip's speech into a JSON record and runs that work inside speech worker processes.
 * Start-up loads one model and the declared languages into process-wide state under a mutex; a
 * task then reads that state and transcribes one clip path. The first run detects the language,
 * and a second run replaces it when the choice among the declared languages differs. A failed
 * transcription becomes an error record, while an interruption is rethrown. Two helpers give the
 * live view a sentence from a finished record and the clip's middle frame.
 */
#include "ostrival/transcripcion_clip.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

#include "config/video.h"
#include "filas/segmentos.h"
#include "idiomas/listas.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/analisis_estado.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"

namespace ostrival {

namespace {

// Strips ASCII whitespace from both ends. A blank text must return early, because substr throws
// when given npos as its start.
std::string recortar(const std::string& s) {
  const char* blancos = " \t\n\r\f\v";
  const auto a = s.find_first_not_of(blancos);
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(blancos);
  return s.substr(a, b - a + 1);
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "ñ" is C3 B1 and counts
// once, for C3.
size_t puntos_codigo(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Cuts just before the lead byte of code point n + 1, so a multi-byte character is never split:
// "ñu" with n = 1 keeps both bytes of "ñ". Shorter texts come back whole.
std::string primeros_puntos(const std::string& s, size_t n) {
  size_t puntos = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (puntos == n) return s.substr(0, i);
      ++puntos;
    }
  }
  return s;
}

std::string dos_decimales(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", x);
  return b;
}

struct Trabajador {
  std::mutex m;
  std::unique_ptr<transcriptor::Modelo> modelo;
  std::vector<std::string> idiomas;
};

// Allocated once and never deleted, so the model's destructor does not run among the static
// destructors at process exit.
Trabajador& trabajador() {
  static auto* t = new Trabajador;
  return *t;
}

}  // namespace

transcriptor::OpcionesTranscripcion opciones_whisper(const std::optional<std::string>& language) {
  transcriptor::OpcionesTranscripcion o;
  o.beam_size = 1;
  o.language = language;
  o.vad_filter = true;
  o.vad_parameters = Json{{"min_silence_duration_ms", 500}};
  o.language_detection_segments = TRAMOS_PARA_DETECTAR_IDIOMA;
  return o;
}

Json transcribe_audio(const std::filesystem::path& video_path, transcriptor::Modelo* model,
                      const std::vector<std::string>& idiomas) {
  const std::string nombre = video_path.filename().string();
  tprint("  [Whisper] " + nombre + "\u2026");
  try {
    // Thrown inside the try so that a null model ends in the same error record as a failed run.
    if (!model) throw std::runtime_error("sin modelo de voz cargado");
    transcriptor::Resultado r = model->transcribe(video_path, opciones_whisper(std::nullopt));
    bool corregido = false;
    if (!idiomas.empty()) {
      const transcriptor::Info& info = r.second;
      const std::optional<double> prob =
          info.language.empty() ? std::nullopt : std::optional<double>(info.language_probability);
      const idiomas::Eleccion e = idiomas::elegir_idioma(info.language, prob, info.all_language_probs, idiomas);
      // If "pt" was detected and the choice is "es", the clip is run again with "es" fixed. The
      // new result overwrites r, so the segments, text and language below all come from the second
      // run. An empty detected language forces the second run too.
      if (info.language.empty() || e.codigo != info.language) {
        tprint("  [Whisper] " + nombre + ": detectó " + (info.language.empty() ? std::string("?") : info.language) + " (" +
               dos_decimales(prob.value_or(0.0)) + ") → rehago en " + e.codigo + " (" + e.razon + ")");
        r = model->transcribe(video_path, opciones_whisper(e.codigo));
        corregido = true;
      }
    }
    Json segmentos = Json::array();
    std::string texto;
    long long n = 0;
    for (const auto& s : r.first) {
      const std::string t = recortar(s.text);
      segmentos.push_back({{filas::segmentos::kInicio, redondear(s.start, 3)},
                           {filas::segmentos::kFin, redondear(s.end, 3)},
                           {"text", t},
                           {"avg_logprob", redondear(s.avg_logprob, 3)},
                           {"no_speech_prob", redondear(s.no_speech_prob, 3)},
                           {"compression_ratio", redondear(s.compression_ratio, 3)}});
      // The separator depends on the segment count, not on the text so far, so a blank segment
      // still adds its space.
      if (n > 0) texto += " ";
      texto += t;
      ++n;
      if (n % 10 == 0) tprint("    \u2026 " + std::to_string(n) + " segmentos");
    }
    const transcriptor::Info& info = r.second;
    const std::string lang = info.language.empty() ? "unknown" : info.language;
    tprint("  [Whisper] Listo — " + lang + ", " + std::to_string(n) + " segmentos");
    // JSON has no NaN or infinity, so a probability that is not finite is stored as 0.
    const double p = std::isfinite(info.language_probability) ? info.language_probability : 0.0;
    return {{"language", lang},
            {"language_probability", redondear(info.language.empty() ? 0.0 : p, 3)},
            {"idioma_corregido", corregido},
            {"full_text", texto},
            {"segments", segmentos}};
  } catch (const std::exception& e) {
    // Must come before the error record is built, or a pause during transcription would be kept as
    // a failed transcript.
    plataforma::relanzar_interrupcion();
    tprint("  [Whisper] ERROR " + nombre + ": " + e.what());
    return {{"language", "unknown"}, {"full_text", ""}, {"segments", Json::array()}, {"error", e.what()}};
  }
}

void _init_whisper_worker(const std::string& model_name, const std::vector<std::string>& idiomas,
                          const CargadorWhisper& cargador) {
  // Loaded before the lock is taken: if loading throws, the state already held stays as it was.
  // Replacing the model destroys the previous one, and a task keeps a raw pointer to it, so
  // start-up has to finish before tasks run.
  auto modelo = cargador ? cargador(model_name, 0) : transcriptor::cargar(model_name, 0);
  std::lock_guard lk(trabajador().m);
  trabajador().modelo = std::move(modelo);
  trabajador().idiomas = idiomas;
}

std::pair<std::string, Json> _transcribe_worker_fn(const std::string& vp_str) {
  transcriptor::Modelo* modelo = nullptr;
  std::vector<std::string> idiomas;
  {
    // The lock covers only the copies, not the long transcription. Before start-up the pointer is
    // null, and the task then answers with the error record.
    std::lock_guard lk(trabajador().m);
    modelo = trabajador().modelo.get();
    idiomas = trabajador().idiomas;
  }
  return {vp_str, transcribe_audio(vp_str, modelo, idiomas)};
}

namespace {

// The speech workers' start-up and task, in the worker table of every program that links the
// analysis (the worker process looks them up by name).
struct RegistroInicioWhisper {
  // Runs while the program's globals are constructed, through g_inicio_whisper, so no explicit
  // call is needed to register the start-up.
  RegistroInicioWhisper() {
    plataforma::registrar_inicializador(INICIO_TRANSCRIBIR, [](const std::string& argumento) {
      // An empty argument acts as an empty object: model "base" and no declared languages, in
      // which case the detected language is never overridden.
      const Json a = argumento.empty() ? Json::object() : herramientas::cargar(argumento);
      std::vector<std::string> idiomas;
      if (a.contains("idiomas") && a["idiomas"].is_array())
        for (const auto& i : a["idiomas"]) idiomas.push_back(i.get<std::string>());
      _init_whisper_worker(a.value("modelo", std::string("base")), idiomas);
    });
  }
} g_inicio_whisper;

plataforma::RegistroTarea g_tarea_transcribir(TAREA_TRANSCRIBIR, [](const std::string& carga) {
  auto [ruta, registro] = _transcribe_worker_fn(carga);
  return herramientas::volcar(Json{{"ruta", ruta}, {"registro", registro}});
});

}  // namespace

// Compares lengths in code points, so accented text gains nothing from its extra bytes. On a tie
// the earlier segment wins, and a malformed segment counts as empty text.
std::string _frase_para_vista(const Json& t) {
  if (!t.is_object() || !t.contains("segments") || !t["segments"].is_array()) return "";
  std::string mejor;
  size_t largo = 0;
  bool alguno = false;
  for (const auto& s : t["segments"]) {
    const std::string x = s.is_object() && s.contains("text") && s["text"].is_string() ? recortar(s["text"].get<std::string>()) : "";
    const size_t n = puntos_codigo(x);
    if (!alguno || n > largo) {
      alguno = true;
      largo = n;
      mejor = x;
    }
  }
  return primeros_puntos(mejor, 140);
}

cv::Mat _cuadro_medio(const std::filesystem::path& vp) {
  // FFmpeg only, as every reader: the other back ends probe USB cameras for a file it cannot read.
  const auto abrir = [&] { return config::Video(vp.string(), cv::CAP_FFMPEG); };
  config::Video cap = abrir();
  cv::Mat cuadro;
  try {
    // A count of 101 gives 50.5, rounded down to frame 50. When the read fails the image is reset,
    // so the caller gets an empty one and not leftover content.
    const double n = cap.get(cv::CAP_PROP_FRAME_COUNT);
    // Where the capture's seek lands past the frame (MPEG-TS), a fresh one reads forward to it.
    if (!config::leer_cuadro(cap, static_cast<long long>(std::floor(n / 2)), cuadro, abrir)) cuadro = cv::Mat();
  } catch (...) {
    cap.release();
    throw;
  }
  cap.release();
  return cuadro;
}

}  // namespace ostrival
