// The user's taste profile: one file for every project, `caldovia/taste_profile.json` of the data
// folder, logging each song shown, analysed, applied or liked as a taste event with its text
// embedding, and holding the latest like or dislike per song id. New songs are scored against
// the earlier events of their niche (same language, same genre family, preferably the same
// event type). The program `olmedrin` edits it for the panel.
//
// Each change is a load, change and atomic save under the flock of the sibling
// `taste_profile.json.lock`; embeddings are computed before the lock is taken. A profile that
// exists but cannot be read (not UTF-8, not JSON, another version) reads as empty and is never
// overwritten: the writers throw PerfilIlegible, the recorders skip with a warning, and only
// `reset` replaces it, keeping the old bytes as `taste_profile.json.ilegible`.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "wesdrano/wesdrano.h"

namespace olmedrin {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr int VERSION = 1;

// One text embedding row per text, or none when no model is available.
using Matriz = std::vector<std::vector<float>>;
using Embed = std::function<std::optional<Matriz>(const std::vector<std::string>& texts)>;
// The text embedder the profile uses (the local sentence model, `jorvalin::embed`); tests put
// chosen vectors in it. An empty one, or none from it, answers "no model".
Embed& embed();

// The profile exists but cannot be read; `ruta` is its path.
class PerfilIlegible : public std::runtime_error {
 public:
  explicit PerfilIlegible(const fs::path& ruta);
  fs::path ruta;
};

// Genre word -> family name, from GENRE_FAMILIES (a word under two families keeps the later).
const std::map<std::string, std::string>& FAMILY();

fs::path _path(const fs::path& path = {});
// The stored profile, or a fresh one when it is missing or unreadable.
Json _load(const fs::path& path = {});
// Applies the embedding cap to `d` and writes it as the whole file.
void _save(Json& d, const fs::path& path = {});
// One taste event of `kind` per entry. Throws PerfilIlegible.
void record_events(const std::string& kind, const Json& entries, const Json& brief, const fs::path& path = {});
// The recorders of the search and analyse phases: an unreadable profile is skipped with a warning.
void record_shown(const Json& links, const Json& brief, const fs::path& path = {});
void record_analyzed(const Json& cands, const Json& brief, const fs::path& path = {});

// Votes and applied songs. Messages go to standard output, flushed; these throw PerfilIlegible.
void record_applied(const fs::path& data_dir, const fs::path& path = {});
void _purge_vote(Json& d, const std::string& song_id);
void record_vote(const fs::path& data_dir, const std::string& song_id, const std::string& vote, const fs::path& path = {});
void forget(const std::string& song_id, const fs::path& path = {});
void reset(const fs::path& path = {});
std::set<std::string> blacklist_ids(const fs::path& path = {});
long long taste_confidence(const std::string& event_type, const fs::path& path = {});

// Niche and scores.
std::set<std::string> _families(const Json& genres);
std::set<std::string> infer_contexts(const Json& wants);
bool same_lang(const Json& ev, const wesdrano::LanguageSpec& lengua);
Json _scope(const Json& events, const Json& brief);
std::vector<float> _context_mults(const Json& scoped, const Json& brief);
// id -> score in [0, 1] at 3 decimals; 0.5 neutral for links, 0.0 for audio.
Json score_links(const Json& entries, const Json& brief, const fs::path& path = {});
Json score_audio(const Json& entries, const Json& brief, const fs::path& path = {});

}  // namespace olmedrin
