/*
 * Runs a transcription through the BibliotecaMlx interface: it obtains samples, optionally cuts
 * them down to speech, settles the language, and passes the library's segments on with their times
 * mapped back to the original audio. Once the speech spans are joined, x runs on a shorter clock,
 * which language detection and the library both use.
 */
#include "transcriptor/mlx.h"

#include <stdexcept>

#include "transcriptor/audio.h"
#include "transcriptor/vad.h"

namespace transcriptor {

Mlx::Mlx(std::string r, std::int64_t s, std::unique_ptr<BibliotecaMlx> modelo)
    : ruta(std::move(r)), semilla(s), modelo_(std::move(modelo)) {
  if (!modelo_) throw std::invalid_argument("sin modelo mlx");
}

Deteccion Mlx::idioma(const std::vector<float>& x, double inicio, int tramos, double umbral) {
  const Espectro mel = log_mel(x, modelo_->n_mels(), 0);
  const int contenido = mel.frames - 1;
  // A start at or past the content falls back to the beginning: 10 s of audio has contenido = 999,
  // so inicio = 12 gives desde = 0.
  const int desde = inicio * FRAMES_POR_S < contenido ? static_cast<int>(inicio * FRAMES_POR_S) : 0;
  const int frames = std::max(0, std::min(mel.frames - desde, tramos * N_FRAMES));
  // Rounds up, so 70 s from the start with tramos = 4 gives 7000 frames and 3 pieces, the last one
  // padded by ventana. At least one piece is examined even when frames is 0.
  const int piezas = std::max(1, (frames + N_FRAMES - 1) / N_FRAMES);
  return votar_idioma(
      piezas,
      [&](int i) { return modelo_->detect_language(ventana(mel, desde + i * N_FRAMES, frames - i * N_FRAMES)); },
      umbral);
}

Resultado Mlx::transcribe(const Audio& audio, const OpcionesTranscripcion& o) {
  std::vector<float> x = std::holds_alternative<std::vector<float>>(audio)
                             ? std::get<std::vector<float>>(audio)
                             : decode_audio(std::get<std::filesystem::path>(audio), SR);
  Info info;
  info.duration = static_cast<double>(x.size()) / SR;
  std::optional<std::vector<Tramo>> partes;
  if (o.vad_filter && marcas_cero(o.clip_timestamps)) {
    partes = get_speech_timestamps(x, opciones_vad(o.vad_parameters));
    x = collect_chunks(x, *partes);
  }
  info.duration_after_vad = static_cast<double>(x.size()) / SR;

  if (o.language) {
    info.language = *o.language;
    info.language_probability = 1;
  } else {
    const auto marcas = leer_marcas(o.clip_timestamps);
    const double inicio = marcas.empty() ? 0.0 : marcas.front();
    // Empty audio is replaced by one second of silence so that detection still has input and info
    // is filled before the early return below.
    const Deteccion d = idioma(x.empty() ? std::vector<float>(SR, 0.0f) : x, inicio, o.language_detection_segments,
                               o.language_detection_threshold);
    info.language = d.idioma;
    info.language_probability = d.prob;
    info.all_language_probs = d.todos;
  }

  std::vector<Segmento> segmentos;
  if (x.empty()) return {segmentos, info};
  modelo_->seed(semilla);
  LlamadaMlx l;
  l.path_or_hf_repo = ruta;
  l.language = info.language;
  l.temperature = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
  // The joined speech is transcribed from its start, since the caller's marks refer to the clock
  // before cutting.
  l.clip_timestamps = partes ? MarcasClip(std::string("0")) : o.clip_timestamps;
  const std::optional<SpeechTimestampsMap> mapa =
      partes && !partes->empty() ? std::optional<SpeechTimestampsMap>(SpeechTimestampsMap(*partes, SR)) : std::nullopt;
  for (Segmento s : modelo_->transcribe(x, l)) {
    if (mapa) {
      s.start = mapa->get_original_time(s.start);
      s.end = mapa->get_original_time(s.end, true);
    }
    // The callback runs after the times are mapped, so it sees the same values as the returned
    // list, and before s is moved from.
    if (o.al_segmento) o.al_segmento(s);
    segmentos.push_back(std::move(s));
  }
  return {segmentos, info};
}

std::unique_ptr<BibliotecaMlx> cargar_biblioteca_mlx(const std::string& ruta) {
  throw std::runtime_error("mlx-whisper no está disponible en esta plataforma (" + ruta + ")");
}

}  // namespace transcriptor
