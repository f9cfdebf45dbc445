/*
 * Rates one scene from its stored measurements, its transcript and its scene type.
 * score_scene_quad lowers the transcript, counts which table words occur in it, caps each part at
 * its own limit and adds the rounded parts. The word tables are built on first use and only read
 * afterwards, so concurrent calls share no changing state.
 */
#include "scoring/scoring.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "filas/plan.h"
#include "herramientas/numerico.h"

namespace scoring {

using herramientas::miembro;

const std::vector<std::string>& EMOTIONAL_KEYWORDS() {
  // Entries in the word tables must be lower case, because they are searched for as substrings of
  // a lowered transcript.
  static const std::vector<std::string> t = {"love", "amor", "te quiero", "gracias", "thank", "happy", "feliz",
                                             "emocion", "lagrimas", "tears", "forever", "siempre", "familia",
                                             "family", "heart", "corazon"};
  return t;
}
const std::vector<std::string>& EVENT_KEY_MOMENTS() {
  static const std::vector<std::string> t = {"i do", "si acepto", "acepto", "anillo", "ring", "beso", "kiss",
                                             "brindis", "toast", "cheers", "salud", "vows", "votos",
                                             "first dance", "primer baile", "pastel", "cake"};
  return t;
}
const std::vector<std::string>& HOOK_KEYWORDS() {
  static const std::vector<std::string> t = {"wow", "mira", "look", "ahora", "now", "sorpresa", "surprise", "listos",
                                             "ready"};
  return t;
}
const std::vector<std::string>& ACTION_KEYWORDS() {
  static const std::vector<std::string> t = {"baila", "dance", "salta", "jump", "aplauso", "applause", "grita",
                                             "corre", "run", "vamos", "let's go"};
  return t;
}
const std::vector<std::pair<std::string, double>>& SCENE_TYPE_VALUE() {
  static const std::vector<std::pair<std::string, double>> t = {
      {"ceremony", 25}, {"couple", 24}, {"speech", 24}, {"dance", 20}, {"preparation", 16}, {"general", 14}, {"detail", 12}};
  return t;
}

namespace {

double num(const Json& o, const char* k, double d) {
  const Json& v = miembro(o, k);
  return v.is_number() ? v.get<double>() : d;
}

std::string minusculas(std::string s) {
  // The cast to unsigned char is required: std::tolower is undefined for the negative values a
  // plain char can take on accented bytes.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// How many of `palabras` the text holds.
int presentes(const std::string& texto, const std::vector<std::string>& palabras) {
  // Counts distinct table entries, not occurrences: a text that says "kiss" three times adds 1 for
  // it.
  int n = 0;
  for (const auto& p : palabras)
    if (texto.find(p) != std::string::npos) ++n;
  return n;
}

double r1(double x) { return herramientas::redondear(x, 1); }

}  // namespace

std::pair<double, Json> score_scene_quad(const Json& scene, const std::string& transcript_text,
                                         const std::string& scene_type) {
  const std::string texto = minusculas(transcript_text);
  const double caras = std::max(0.0, num(scene, "face_count", 0));
  const double mov = std::max(0.0, num(scene, "motion_score", 0));
  double dur = filas::Escena(scene).duracion().value_or(0);
  // A missing or non-positive duration falls back to end minus start, floored at 0: 10 to 40 gives
  // 30 s.
  if (dur <= 0) dur = std::max(0.0, filas::Escena(scene).fin().value_or(0) - filas::Escena(scene).inicio().value_or(0));

  // Hook: faces first, then action.
  double hook = caras >= 3 ? 18 : caras >= 2 ? 16 : caras >= 1 ? 12 : 0;
  if (mov >= 5 && mov <= 30) hook += 4;
  // One word from each table is enough for its 3 points; further matches add nothing. Three faces,
  // good motion and both words make 28, hence the cap below.
  hook += 3 * std::min(1, presentes(texto, HOOK_KEYWORDS())) + 3 * std::min(1, presentes(texto, ACTION_KEYWORDS()));
  hook = std::min(25.0, hook);

  // Flow: the length of the shot.
  double flow;
  // Ramps up to 3 s and loses a point per second after 8 s: 1.5 s gives 12.5, 12 s gives 21, and
  // from 23 s on it stays at 10.
  if (dur < 3) flow = 25 * dur / 3;
  else if (dur <= 8) flow = 25;
  else flow = std::max(10.0, 25 - (dur - 8));

  // Value: the scene type and its words.
  double value = 12;
  // The type must match exactly, case included; otherwise the 12 above stands.
  for (const auto& [tipo, v] : SCENE_TYPE_VALUE())
    if (tipo == scene_type) value = v;
  // At most two words count per table, so a ceremony can reach 25 + 10 + 4 = 39 before the cap of
  // 35.
  value += 5 * std::min(2, presentes(texto, EVENT_KEY_MOMENTS())) + 2 * std::min(2, presentes(texto, EMOTIONAL_KEYWORDS()));
  value = std::min(35.0, value);

  // Engagement: controlled movement.
  double eng;
  // Motion 2.5 gives 7.5; above 30 the score falls by 0.3 per unit and reaches 0 at 80.
  if (mov < 5) eng = 15 * mov / 5;
  else if (mov <= 30) eng = 15;
  else eng = std::max(0.0, 15 - 0.3 * (mov - 30));

  double mejor = 0;
  const Json& regiones = miembro(scene, "highlight_regions");
  if (regiones.is_array())
    for (const Json& r : regiones) mejor = std::max(mejor, num(r, "score", 0));
  const double bonus = 5 * std::clamp(mejor, 0.0, 1.0);

  Json b = Json::object();
  b["hook"] = r1(hook);
  b["flow"] = r1(flow);
  b["value"] = r1(value);
  b["engagement"] = r1(eng);
  b["highlight_bonus"] = r1(bonus);
  // Adds the rounded parts, so the breakdown agrees with the total; the outer rounding removes
  // floating-point residue. Full parts add up to 105, hence the cap.
  const double total = std::min(100.0, r1(b["hook"].get<double>() + b["flow"].get<double>() + b["value"].get<double>() +
                                          b["engagement"].get<double>() + b["highlight_bonus"].get<double>()));
  b["total"] = total;
  return {total, b};
}

}  // namespace scoring
