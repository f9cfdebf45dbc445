// The music analyse phase: the songs ticked on the links page (music_links.json) are downloaded
// into `music_candidates/`, analysed, checked against the brief's voice and genre laws on their
// audio and scored for each slot of the cut ("emotional", "party"), then written best first as
// music_candidates.json for the music stage. `prepare_local` adds the user's own files, copied by
// content hash. The analysis, tempo and curves are brelondo's; nothing here measures audio.
//
// Both writers read and replace music_candidates.json under the flock of
// `music_candidates.json.lock`, so a ticked run beside a local run loses no song.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "brelondo/brelondo.h"
#include "brelondo/clap.h"
#include "dovenila/dovenila.h"
#include "herramientas/json.h"

namespace grunelo {

using herramientas::Json;
namespace fs = std::filesystem;

// The run ends with `codigo` after its error line was printed.
class Fin : public std::runtime_error {
 public:
  explicit Fin(int codigo) : std::runtime_error("fin"), codigo(codigo) {}
  int codigo;
};

// Slot name -> {duration, energy}: seconds of footage in the slot and its per-second curve of
// clip scores relative to the best clip of the timeline.
Json _slot_profiles(const Json& edit_plan);
// The slots whose footage lasts at least 10 s, in slot order; every slot when none does.
std::vector<std::string> slots_activos(const Json& profiles);
// The seconds of music the timeline needs: every profile's duration, 1 decimal.
double duracion_necesaria(const Json& profiles);

// Tempo fit to the range [lo, hi], half and double tempo allowed.
double _bpm_fit(double bpm, double lo, double hi);
// Energy and novelty curves averaged per second (the energy alone without a novelty curve).
std::vector<double> _song_curve(const Json& analysis);
// Correlation of the two curves mapped to [0, 1]; 0.5 when too short or flat.
double _energy_corr(const std::vector<double>& song_curve, const std::vector<double>& slot_curve);
// Tempo closeness and curve shape likeness of a song to a reference.
double _ref_similarity(const Json& analysis, const Json& ref);
// (total, score_parts) of a song for one slot, 3 decimals.
std::pair<double, Json> _score(const Json& analysis, const std::string& slot, const Json& profile,
                               bool is_reference, const std::vector<Json>& refs);

// The stored candidates of `data_dir`; empty when missing, unreadable or empty. Never throws.
Json _existing_candidates(const fs::path& data_dir);

// The audio model's answers the songs are judged by; each member left empty: brelondo's CLAP tag
// (the process's model, loaded on first use).
struct ModeloAudio {
  // True without a voice, false with one, none when unsure.
  std::function<std::optional<bool>(const fs::path& audio, double duracion)> instrumental;
  std::function<brelondo::VeredictoGenero(const fs::path& audio, double duracion, const std::vector<std::string>& want,
                                          const std::vector<std::string>& avoid)>
      genero;
  // The vocal gender and embedding of the song analysis.
  std::optional<brelondo::Etiquetas> etiquetas;
};

// The ticked songs downloaded, judged and scored; writes and returns the candidates document.
// `al_tomar`, when given, is called on the calling thread with the ticked id of each finished
// download (obtained or not) before it is analysed. Throws Fin after its error lines, among them
// the catalogue's network error when no ticked song could be downloaded.
Json prepare(const fs::path& data_dir, const std::vector<std::string>& ids, dovenila::MusicSource& source,
             const ModeloAudio& modelo = {}, const std::function<void(const std::string&)>& al_tomar = {});

// The user's own files added to the candidates; writes and returns the document. Throws Fin(1)
// when no file gave a candidate.
Json prepare_local(const fs::path& data_dir, const std::vector<std::string>& paths);
// A path of the host's file dialog (percent-encoded, maybe file://) as a path of this disk.
fs::path _clean_path(const std::string& p);
// "artist – title" of the file's tags, the title alone, or the file's stem.
std::string _local_title(const fs::path& path);

}  // namespace grunelo
