// Audio-model tags of a song from the CLAP audio-text model, zero-shot on five short windows:
// instrumental or not, the singer's gender, the genre law of a brief, and an audio embedding.
// Every answer is conservative (none when the evidence is weak) and a missing model or a failing
// classifier never fails the song's analysis. The network runs in the LibTorch module
// `brelondo_clap`, loaded by the first tag asked for; tests script the classifier.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/modelo_perezoso.h"

namespace brelondo {

inline constexpr int CLAP_SR = 48000;
inline constexpr const char* LABEL_FEM = "a woman singing";
inline constexpr const char* LABEL_MASC = "a man singing";
inline constexpr const char* LABEL_INSTR = "instrumental music";

// Mono float samples at CLAP_SR.
using Ventana = std::vector<float>;

struct Puntaje {
  std::string label;
  double score = 0.0;
};
// One window's scores over the call's labels (they sum to 1), highest first.
using Clasificacion = std::vector<Puntaje>;

class ClasificadorClap {
 public:
  virtual ~ClasificadorClap() = default;
  // One classification per window, in window order; all windows in one batch.
  virtual std::vector<Clasificacion> clasificar(const std::vector<Ventana>& ventanas,
                                                const std::vector<std::string>& labels) = 0;
  // The model's audio embedding of each window, one batch.
  virtual std::vector<std::vector<float>> audio_emb(const std::vector<Ventana>& ventanas) = 0;
};

// Reads the model of a folder; throws when it cannot. The module `brelondo_clap` exports the
// network's as entry "brelondo_cargar_clap".
using CargadorClap = std::function<std::shared_ptr<ClasificadorClap>(const std::filesystem::path& carpeta)>;
using FirmaCargadorClap = std::shared_ptr<ClasificadorClap>(const std::filesystem::path& carpeta);

// A classifier loaded on its first use and kept.
using ClapPerezoso = plataforma::ModeloPerezoso<ClasificadorClap>;
// The process's one, whose loader is the module `brelondo_clap`'s entry.
ClapPerezoso& clap_del_proceso();

// Where a tag takes its classifier: `clasificador` as it is, when given; else the one `perezoso`
// keeps (null: clap_del_proceso()), loaded on its first use by `cargador` (empty: its module's).
struct FuenteClap {
  std::shared_ptr<ClasificadorClap> clasificador;
  CargadorClap cargador;
  ClapPerezoso* perezoso = nullptr;
};

// The classifier of `fuente`, a kept one loaded on the first call from
// $QUELMORA_BASE/modelos/<last part of clap_model>; null when unavailable. A failed load warns once
// "CLAP no disponible (…) — voz queda sin verificar" and is final for what keeps it. Each tag below
// takes its classifier so.
std::shared_ptr<ClasificadorClap> _get_clap(const FuenteClap& fuente = {});

// Up to five windows of `gender_win_s` seconds starting at 0.2, 0.35, 0.5, 0.65 and 0.8 of
// `duration` (whole seconds), cut by the decoded audio's end, kept when at least 2 s long. None
// when ffmpeg fails or writes nothing; DecodeTimeout past 120 s; std::system_error when ffmpeg
// cannot start.
std::vector<Ventana> _clap_segments(const std::filesystem::path& audio_path, double duration);

// True without a voice, false with one, none when unsure (or no model, under 30 s, no windows).
std::optional<bool> detect_instrumental(const std::filesystem::path& audio_path, double duration,
                                        const FuenteClap& fuente = {});
// "female", "male" or none.
std::optional<std::string> detect_vocal_gender(const std::filesystem::path& audio_path, double duration,
                                               const FuenteClap& fuente = {});
// The gender of the votes (one classification per window): instrumental windows left out, at
// least `gender_min_windows` vocal ones, one side's summed score above `gender_margin` × the other's.
std::optional<std::string> _aggregate_gender(const std::vector<Clasificacion>& votes);

// A genre verdict: "ok", "drop" or none, and the label on top (none when nothing was classified).
struct VeredictoGenero {
  std::optional<std::string> verdict, top;
  bool operator==(const VeredictoGenero&) const = default;
};
// Summed score per label, in the order the labels first appeared.
using SumaEtiquetas = std::vector<std::pair<std::string, double>>;
VeredictoGenero detect_genre(const std::filesystem::path& audio_path, double duration,
                             const std::vector<std::string>& want_genres, const std::vector<std::string>& avoid_genres,
                             const FuenteClap& fuente = {});
VeredictoGenero _genre_verdict(const SumaEtiquetas& agg, const std::vector<std::string>& want_genres,
                               const std::vector<std::string>& avoid_genres);
// The labels offered to the genre classifier: the wanted, then the avoided genres as "<word>
// music", then each of `genre_decoys` not already there.
std::vector<std::string> _genre_labels(const std::vector<std::string>& want_genres,
                                       const std::vector<std::string>& avoid_genres);

// The mean of the windows' embeddings, unit length, 5 decimals; none when unavailable.
std::optional<std::vector<double>> clap_audio_emb(const std::filesystem::path& audio_path, double duration,
                                                  const FuenteClap& fuente = {});

// Tests: where warnings go (an empty function: the engine's log under "brelondo").
void _fijar_avisos_clap(std::function<void(const std::string&)> destino);

}  // namespace brelondo
