// A keyword study of what people write about wedding and event video on a public forum: the
// communities and queries to look in, and the sorting of a text's sentences into three attitudes.
// Nothing here fetches anything; no part of the engine uses it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zumbrate {

struct Cabecera {
  std::string_view nombre, valor;
};
inline constexpr std::array<Cabecera, 1> HEADERS{{{"User-Agent", "market-research-bot/1.0"}}};
inline constexpr std::string_view BASE_URL = "https://www.reddit.com";

inline constexpr std::array<std::string_view, 6> SUBREDDITS_EN{
    "weddingvideography", "wedding", "weddingplanning", "videography", "eventplanning", "weddingvideos"};
inline constexpr std::array<std::string_view, 3> SUBREDDITS_ES{"argentina", "espanol", "bodas"};
inline constexpr std::array<std::string_view, 8> QUERIES_EN{
    "wedding videographer", "event videographer", "videographer regret", "wedding video love",
    "wish videographer",    "videographer terrible", "videographer amazing", "wedding video worth it"};
inline constexpr std::array<std::string_view, 4> QUERIES_ES{"videógrafo boda", "video de boda", "camarógrafo evento",
                                                            "video boda arrepentimiento"};

struct Categoria {
  std::string_view nombre;
  std::vector<std::string_view> palabras;  // lower case, matched as plain substrings
};
// In the order that settles a sentence holding words of several.
const std::vector<Categoria>& KEYWORDS();

// (sentence, category) for each sentence of `text` holding a keyword; sentences end at the
// whitespace after ".", "!" or "?".
std::vector<std::pair<std::string, std::string>> classify_sentences(std::string_view text);

}  // namespace zumbrate
