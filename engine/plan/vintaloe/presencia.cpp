/*
 * Picks the scenes of an analysis that may hold a speaker, has people detected on sample frames of
 * those without a current score, and saves the results in footage_analysis.json. Candidates point
 * into the parsed analysis, so scores land in the same tree that is written at the end. A score
 * and the name of its detector travel as a pair, and the name decides whether a later pass reuses
 * the score. The file is written once, after the loop, so an exception on the way leaves it as it
 * was.
 */
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>

#include "config/tablas.h"
#include "filas/metraje.h"
#include "herramientas/archivos.h"
#include "nodurel/nodurel.h"
#include "plataforma/modulos.h"
#include "vintaloe/vintaloe.h"

// The speaker check's candidates and its pass over the stored scores: the frames of a scene still
// to score are sampled through this module's hook, which loads the detector's side.

namespace vintaloe {

namespace fs = std::filesystem;

namespace {

using herramientas::miembro;
using herramientas::verdadero;

constexpr const char* CLAVE = filas::kPresenciaOrador;
constexpr const char* CLAVE_DETECTOR = "speaker_presence_detector";

// A stored score counts only when it names the detector that would score it now.
bool puntuada_por(const Json& escena, const std::string& detector) {
  // Presence of the key is tested, not its value: a null score that names this detector counts as
  // scored.
  if (!escena.contains(CLAVE)) return false;
  const Json& d = miembro(escena, CLAVE_DETECTOR);
  return d.is_string() && d.get_ref<const std::string&>() == detector;
}

// Sets the score and, right after it, its detector; a score already there keeps its place.
void poner_puntaje(Json& escena, double valor, const std::string& detector) {
  if (!escena.contains(CLAVE)) {
    // A detector name without a score would keep its old place, so it goes first and the pair is
    // appended together.
    escena.erase(CLAVE_DETECTOR);
    escena[CLAVE] = valor;
    escena[CLAVE_DETECTOR] = detector;
    return;
  }
  Json nueva = Json::object();
  for (auto& [k, v] : escena.items()) {
    // The old name is dropped wherever it stood; the new one is added right behind the score.
    if (k == CLAVE_DETECTOR) continue;
    if (k == CLAVE) {
      nueva[CLAVE] = valor;
      nueva[CLAVE_DETECTOR] = detector;
    } else {
      nueva[k] = std::move(v);
    }
  }
  escena = std::move(nueva);
}

std::string indice_texto(const Json& escena) {
  const Json& i = filas::Escena(escena).indice_guardado();
  return i.is_null() ? std::string("None") : herramientas::volcar(i);
}

}  // namespace

void linea(const std::string& texto) {
  static std::mutex m;
  // Text and newline are two writes; the lock keeps another thread's line from falling between
  // them.
  std::lock_guard lk(m);
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The result holds pointers to scenes inside `footage_analysis`, which must outlive it and whose
// scene arrays must not be resized meanwhile. Replacing a scene's content in place is fine.
std::vector<Candidata> find_candidates(Json& footage_analysis, const Json& transcripts) {
  const Json& speaker = config::SPEAKER();
  const double voz_min = speaker.at("voice_min_seconds").get<double>();
  const long long palabras_min = speaker.at("min_words").get<long long>();
  static const Json vacio = Json::object();
  std::vector<Candidata> r;
  if (!footage_analysis.is_object()) return r;
  for (auto& [ruta, fila] : footage_analysis.items()) {
    if (!fila.is_object()) continue;
    const Json& t = transcripts.is_object() && transcripts.contains(ruta) ? transcripts[ruta] : vacio;
    const Json& segs = miembro(t, "segments");
    if (!segs.is_array() || segs.empty()) continue;
    // Hebrew anywhere in the whole transcript's text, as judged here, lifts both the voice minimum
    // and the word minimum for the file.
    const bool hebreo = nodurel::is_hebrew_text(
        nodurel::words_in_range(t, 0, std::numeric_limits<double>::infinity()).texto);
    if (!hebreo && nodurel::voice_seconds_in_range(t) < voz_min) continue;
    const filas::MetrajeEditable m(fila);
    if (!m.escenas().is_array()) continue;
    for (Json& escena : m.escenas_editables()) {
      if (verdadero(miembro(escena, "is_photo"))) continue;
      const filas::Escena e(escena);
      const auto w = nodurel::words_in_range(t, e.inicio().value_or(0.0), e.fin().value_or(0.0));
      // In other files a scene passes with enough words, or with Hebrew among its own few.
      if (!hebreo && !nodurel::is_hebrew_text(w.texto) && w.cuantas < palabras_min) continue;
      r.push_back({ruta, &escena});
    }
  }
  return r;
}

// Takes the middle of each of `n_frames` equal slices and truncates to a frame number. For 10 to
// 14 s, 8 frames and 25 fps, slices last 0.5 s, the first middle is 10.25 s and the index is 256.
// Empty or reversed ranges are widened to 0.5 s from `start`.
std::vector<long long> _indices_muestra(double start, double end, long long n_frames, double fps) {
  const double span = std::max(0.5, end - start);
  std::vector<long long> r;
  for (long long i = 0; i < n_frames; ++i) {
    const double t = start + (span * (static_cast<double>(i) + 0.5)) / static_cast<double>(n_frames);
    r.push_back(static_cast<long long>(t * fps));
  }
  return r;
}

int ensure_speaker_presence(const fs::path& ai_dir, const ostrival::ObtenerDetector& detector,
                            const std::string& nombre_detector, bool force) {
  const fs::path fa_ruta = ai_dir / "footage_analysis.json";
  const fs::path tr_ruta = ai_dir / "transcripts.json";
  if (!fs::exists(fa_ruta)) {
    linea("  [Speaker] footage_analysis.json not found \u2014 run ostrival first");
    return 0;
  }
  if (!fs::exists(tr_ruta)) {
    linea("  [Speaker] transcripts.json missing \u2014 skipping (strict fallback rules apply downstream)");
    return 0;
  }
  // An analysis of another shape is refused by its head, before the rest of it is parsed.
  std::optional<Json> leida = herramientas::leer_objeto_json(fa_ruta);
  if (!leida) throw herramientas::ErrorJson(fa_ruta.string() + ": se espera un objeto ruta -> fila");
  Json fa = std::move(*leida);
  const Json tr = herramientas::leer_json(tr_ruta);
  const std::vector<Candidata> candidatas = find_candidates(fa, tr);
  const std::string& actual = nombre_detector;
  std::vector<Candidata> por_hacer;
  for (const Candidata& c : candidatas)
    if (force || !puntuada_por(*c.escena, actual)) por_hacer.push_back(c);
  linea("  [Speaker] " + std::to_string(candidatas.size()) + " escena(s) candidatas, " +
        std::to_string(por_hacer.size()) + " por calcular");

  const long long n_frames = config::SPEAKER().at("n_frames").get<long long>();
  int hechas = 0;
  FirmaMuestreo* muestrear = nullptr;
  // Looked up only when there is work, so a fully scored analysis never asks for the sampling
  // module.
  if (!por_hacer.empty()) muestrear = plataforma::entrada<FirmaMuestreo>("vintaloe", "vintaloe_muestrear_personas");
  for (const Candidata& c : por_hacer) {
    std::error_code ec;
    if (!fs::exists(c.video, ec)) continue;
    Json& escena = *c.escena;
    const MuestraPersonas m =
        muestrear(c.video, filas::Escena(escena).inicio().value_or(0.0), filas::Escena(escena).fin().value_or(0.0), n_frames,
                  detector);
    // No boxes at all means nothing was sampled; the scene keeps whatever score it had and is not
    // counted.
    if (!m.cajas) continue;
    const double v = scene_speaker_presence(*m.cajas, m.ancho, m.alto);
    poner_puntaje(escena, v, m.detector);
    ++hechas;
    linea("    " + fs::path(c.video).filename().string() + " escena " + indice_texto(escena) +
          ": speaker_presence=" + herramientas::volcar(Json(v)));
  }
  // Without new scores the file is left alone, modification time included.
  if (hechas > 0) herramientas::escribir_json(fa_ruta, fa, herramientas::kFormaIndent2);
  linea("  [Speaker] " + std::to_string(hechas) + " score(s) escritos");
  return hechas;
}

}  // namespace vintaloe
