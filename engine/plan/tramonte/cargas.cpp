// The builder's fixed tables and the loaders of its inputs: JSON files, the style file, the skill,
// the speech-gate answers and the transcript text of a time range.
#include <dlfcn.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "filas/plan.h"
#include "filas/segmentos.h"
#include "herramientas/json.h"
#include "trimming/trimming.h"
#include "tramonte/tramonte.h"
#include "plataforma/archivos.h"
#include "proyecto/comun.h"

namespace tramonte {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Its six names are the same ones TARGET_SECTION_DURATIONS gives seconds to; a section
// added to one needs its entry in the other.
const std::vector<std::string>& EVENT_NARRATIVE_ORDER() {
  static const std::vector<std::string> t = {"preparation", "ceremony", "couple", "detail", "speech", "dance"};
  return t;
}

// Each right-hand name is a section of EVENT_NARRATIVE_ORDER. The keys are lower case, and
// "getting ready" is listed with a space and with an underscore because the table itself
// normalizes nothing.
const std::vector<std::pair<std::string, std::string>>& SECTION_NAME_MAP() {
  static const std::vector<std::pair<std::string, std::string>> t = {
      {"intro", "preparation"},    {"getting_ready", "preparation"}, {"getting ready", "preparation"},
      {"prep", "preparation"},     {"portraits", "couple"},          {"portrait", "couple"},
      {"couple shots", "couple"},  {"closing", "couple"},            {"outro", "couple"},
      {"reception", "speech"},     {"speeches", "speech"},           {"toast", "speech"},
      {"party", "dance"},          {"dancing", "dance"}};
  return t;
}

const std::vector<std::pair<std::string, int>>& TARGET_SECTION_DURATIONS() {
  static const std::vector<std::pair<std::string, int>> t = {{"preparation", 45}, {"ceremony", 90}, {"couple", 40},
                                                             {"detail", 20},      {"speech", 40},   {"dance", 50}};
  return t;
}

// Summed from the table on each call, so editing a section's seconds changes the total too:
// 45+90+40+20+40+50 gives 285.
int TOTAL_TARGET_DURATION() {
  int s = 0;
  for (const auto& [n, d] : TARGET_SECTION_DURATIONS()) s += d;
  return s;
}

// Asks the dynamic loader which binary holds this very function, then goes up two levels: a
// library at /x/lib/a.so gives /x. The result therefore depends on where the binary is installed,
// and the working directory is used just when the lookup fails.
fs::path BASE_DIR() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&BASE_DIR), &info) && info.dli_fname) {
    std::error_code ec;
    const fs::path lib = fs::weakly_canonical(fs::path(info.dli_fname), ec);
    return lib.parent_path().parent_path();
  }
  return fs::current_path();
}

// A missing file and malformed JSON both give an empty object plus a warning, so the caller cannot
// tell them apart by the result. Exceptions of other types pass through.
Json load_json(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    std::cout << "  [WARNING] File not found: " << path.string() << std::endl;
    return Json::object();
  }
  try {
    return herramientas::leer_json(path);
  } catch (const herramientas::ErrorJson& e) {
    std::cout << "  [WARNING] JSON error in " << path.string() << ": " << e.what() << std::endl;
    return Json::object();
  }
}

namespace {

// The cast to unsigned char matters: isspace is undefined for negative values, which bytes of
// accented letters can be where char is signed.
std::string recortar(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::vector<std::string> lineas(const std::string& t) {
  std::vector<std::string> r;
  std::string cur;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      r.push_back(cur);
      cur.clear();
      // A CR followed by LF is one line break, so "a\r\nb" gives two lines, not three.
      if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // Text after the last break still counts as a line, while a closing break adds no empty one.
  if (!cur.empty()) r.push_back(cur);
  return r;
}

// A finite number written as text, or nothing ("nan" and "inf" are not lengths or thresholds).
std::optional<double> numero(const Json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  const std::string s = recortar(v.get<std::string>());
  if (s.empty()) return std::nullopt;
  char* fin = nullptr;
  errno = 0;
  const double d = std::strtod(s.c_str(), &fin);
  // The whole text must be the number: "3.5" passes, "3.5s" stops short of the end and is refused,
  // and "1e999" overflows to infinity and is refused too.
  if (fin != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

// Just a missing file means defaults; other read errors are thrown on. The whole text is kept
// under "raw", and a key written twice keeps its last value.
Json load_style_prefs(const fs::path& style_file) {
  Json prefs = Json::object();
  std::string texto;
  try {
    texto = plataforma::leer_bytes(style_file, plataforma::kTopeDecisiones);
  } catch (const fs::filesystem_error& e) {
    if (e.code() != std::errc::no_such_file_or_directory) throw;
    std::cout << "  [Style] mi-estilo.txt not found, using defaults" << std::endl;
    return prefs;
  }
  prefs["raw"] = texto;
  for (const std::string& cruda : lineas(texto)) {
    const std::string l = recortar(cruda);
    if (l.empty() || l[0] == '#') continue;
    // The first colon splits the line, so a value may hold further colons.
    const auto dos = l.find(':');
    if (dos == std::string::npos) continue;
    std::string clave = recortar(l.substr(0, dos));
    for (char& c : clave) {
      // Keys are folded to the form load_skill looks up: "Min Score: 5" is stored as min_score
      // with the text "5".
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (c == ' ') c = '_';
    }
    const std::string valor = recortar(l.substr(dos + 1));
    // An empty or bracketed value leaves the key out, so the default stays in force.
    if (valor.empty() || valor[0] == '[') continue;
    prefs[clave] = valor;
  }
  std::cout << "  [Style] Loaded preferences from " << style_file.string() << std::endl;
  return prefs;
}

Json load_skill(const Json& style_prefs) {
  Json skill = trimming::DEFAULT_SKILL();
  for (const char* k : {"min_clip_duration", "max_clip_duration", "motion_reject_threshold", "min_score"}) {
    if (!style_prefs.contains(k)) continue;
    // Style values arrive as text, so they are parsed here; one that is no finite number leaves
    // the default untouched.
    if (auto d = numero(style_prefs[k])) skill[k] = *d;
  }
  if (style_prefs.contains("pacing")) skill["pacing"] = style_prefs["pacing"];
  std::cout << "  [Skill] max_clip=" << herramientas::volcar(skill["max_clip_duration"])
            << "s  motion_reject=" << herramientas::volcar(skill["motion_reject_threshold"])
            << "  min_score=" << herramientas::volcar(skill["min_score"])
            << "  expand_segs=" << (herramientas::verdadero(skill["expand_stable_segments"]) ? "on" : "off") << std::endl;
  return skill;
}

Json load_speech_overrides(const fs::path& data_folder, bool* ilegible) {
  return proyecto::respuestas_de_discurso(data_folder, ilegible);
}

std::string get_transcript_for_time(const Json& transcript_data, double start_sec, double end_sec) {
  std::string r;
  bool primero = true;
  const Json& segs = herramientas::miembro(transcript_data, "segments");
  if (!segs.is_array()) return r;
  for (const Json& s : segs) {
    const filas::segmentos::Segmento seg(s);
    const double ini = seg.inicio_o_cero();
    const double fin = seg.fin_o_cero();
    // Both comparisons are strict, so a segment that merely touches the range is left out: for the
    // range 6 to 9, a segment 4 to 6 fails and 5 to 7 enters with its full text.
    if (!(ini < end_sec && fin > start_sec)) continue;
    const Json& t = herramientas::miembro(s, "text");
    // The flag, not the length of r, decides the separator: a segment without text still counts as
    // the first one.
    if (!primero) r += " ";
    r += t.is_string() ? t.get<std::string>() : "";
    primero = false;
  }
  return r;
}

}  // namespace tramonte
