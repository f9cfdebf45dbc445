// Song candidates judged on their metadata alone, before any download: unwanted versions
// (live, covers, remixes, edits, loops, lessons), official uploads, a 0-1 score from
// officialness, popularity and length, and the shortlist of the best k. Pure: no files, no network.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "herramientas/json.h"

namespace yarmelo {

using herramientas::Json;

inline constexpr std::string_view BAD_TITLE_RE =
    "\\b(live|en vivo|directo|cover|remix|mashup|karaoke|sped.?up|slowed|8d|nightcore|reaction|reacci[oó]n|"
    "1 hour|hora completa|loop|tutorial|lesson)\\b";
inline constexpr std::string_view OFFICIAL_RE =
    "official\\s+(\\w+\\s+)?(audio|video|lyric)|\\bofficiel\\b|audio oficial|video oficial";

// An absent title or channel counts as empty text.
bool is_bad_version(std::optional<std::string_view> title, std::optional<std::string_view> channel);
bool is_official(std::optional<std::string_view> title, std::optional<std::string_view> channel);

// 0 to 1, four decimals: 0.35 official + 0.35 popularity (log of views; a triangle round 10^5
// views when `popularity` is "discover") + 0.3 for 150-300 s (0.15 within the bounds).
double metadata_score(const Json& entry, double min_s, double max_s, std::string_view popularity = "any");

// The best `k` of `entries` (pointers into it): first of each id, within the bounds, no bad
// version, no avoid term in the title; by score (+ 0.5 × sim_fn), ties in input order.
std::vector<const Json*> shortlist(const Json& entries, int k, double min_s, double max_s,
                                   const std::optional<std::vector<std::string>>& avoid_terms = std::nullopt,
                                   const std::function<double(const Json&)>& sim_fn = {});

// Shared with the download search: the avoid terms whose trimmed form is not empty, lower-cased
// but not trimmed; and whether one of them occurs in `title` lower-cased.
std::vector<std::string> lista_evitar(const std::optional<std::vector<std::string>>& avoid_terms);
bool evita(const std::vector<std::string>& evitar, std::string_view title);

// A text member of `e` ("" when missing, null or not text) and a number (0 when missing, null
// or not a number).
std::string texto_de(const Json& e, std::string_view clave);
double numero_de(const Json& e, std::string_view clave);

}  // namespace yarmelo
