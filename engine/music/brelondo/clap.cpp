/*
 * Tags a song by running the CLAP model on a few windows of its decoded audio and reducing the
 * scores per window to one cautious answer. Each tag passes through entrada, which obtains the
 * classifier and cuts the windows, or ends the call with no answer. The voice tags then weigh
 * votes per window, the genre tag sums scores per label before applying its verdict, and the
 * embedding tag averages vectors. Failures of the classifier become a warning and an empty answer,
 * while exceptions from the decode reach the caller.
 */
#include "brelondo/clap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "brelondo/brelondo.h"
#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "herramientas/numerico.h"
#include "herramientas/registro.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modelo_perezoso.h"

namespace brelondo {

namespace fs = std::filesystem;

namespace {

// Songs shorter than this get no tag.
inline constexpr double kMinimoS = 30.0;

herramientas::CanalRegistro& registro() {
  // Allocated once and never deleted, so a warning issued during process exit still finds the
  // channel.
  static auto* c = new herramientas::CanalRegistro("brelondo");
  return *c;
}
void advertir(const std::string& texto) { registro().aviso(texto); }

// at throws on a missing key, so each setting read through here must exist in the knowledge table.
const herramientas::Json& saber(const char* clave) { return config::KNOWLEDGE().at(clave); }

// The classifier and windows of a call, or none: no model, a song too short, no windows.
struct Entrada {
  // Shared ownership keeps the classifier alive for the whole call.
  std::shared_ptr<ClasificadorClap> modelo;
  std::vector<Ventana> ventanas;
};
std::optional<Entrada> entrada(const fs::path& audio, double duracion, const FuenteClap& fuente) {
  Entrada e;
  e.modelo = _get_clap(fuente);
  // Tested before the windows are cut, so a missing model or a song under 30 s costs no decode.
  if (!e.modelo || duracion < kMinimoS) return std::nullopt;
  e.ventanas = _clap_segments(audio, duracion);
  if (e.ventanas.empty()) return std::nullopt;
  return e;
}

const std::vector<std::string>& etiquetas_voz() {
  // The scores come back under these same strings and are matched with == against the constants,
  // so the wording must come from one place.
  static const std::vector<std::string> v = {LABEL_FEM, LABEL_MASC, LABEL_INSTR};
  return v;
}

// One non-empty classification per window, or std::runtime_error.
std::vector<Clasificacion> clasificadas(Entrada& e, const std::vector<std::string>& labels) {
  auto r = e.modelo->clasificar(e.ventanas, labels);
  // Later steps take the number of classifications as the number of windows, and arriba reads
  // front(), which is undefined on an empty vector. Both conditions are enforced here.
  if (r.size() != e.ventanas.size()) throw std::runtime_error("CLAP dio otra cantidad de clasificaciones");
  for (const auto& c : r)
    if (c.empty()) throw std::runtime_error("CLAP dio una clasificación vacía");
  return r;
}

// The voice classifications of a call, or none (the failure warned).
std::optional<std::vector<Clasificacion>> voces(const fs::path& audio, double duracion, const FuenteClap& fuente) {
  // Stays outside the try so that DecodeTimeout and a decoder that cannot start are not reported
  // as CLAP failures.
  auto e = entrada(audio, duracion, fuente);
  if (!e) return std::nullopt;
  try {
    return clasificadas(*e, etiquetas_voz());
  } catch (const std::exception& ex) {
    // Must come before the warning, so that an interruption caught as std::exception goes on up
    // instead of being logged as a failed model.
    plataforma::relanzar_interrupcion();
    advertir(std::string("CLAP falló (") + ex.what() + ")");
    return std::nullopt;
  }
}

// The label on top of a classification: the highest score, the first listed among equals.
const std::string& arriba(const Clasificacion& c) {
  // Scans all the scores instead of trusting their order. The returned reference points into c and
  // is valid only while c lives.
  const Puntaje* mejor = &c.front();
  for (const auto& p : c)
    if (p.score > mejor->score) mejor = &p;
  return mejor->label;
}

// Builds "rock music" from "rock". Both the offered labels and the later matching use it, so the
// two cannot drift apart.
std::string etiqueta_genero(const std::string& palabra) { return palabra + " music"; }

bool es_genero_de(const std::string& label, const std::vector<std::string>& palabras) {
  return std::any_of(palabras.begin(), palabras.end(), [&](const std::string& p) { return etiqueta_genero(p) == label; });
}

}  // namespace

ClapPerezoso& clap_del_proceso() {
  // Never deleted, so the loaded network is not torn down during static destruction.
  static auto* m = new ClapPerezoso("brelondo_clap", "brelondo_cargar_clap");
  return *m;
}

std::shared_ptr<ClasificadorClap> _get_clap(const FuenteClap& fuente) {
  if (fuente.clasificador) return fuente.clasificador;
  return (fuente.perezoso ? *fuente.perezoso : clap_del_proceso()).obtener(
      [] {
        const std::string id = saber("clap_model").get<std::string>();
        const std::optional<fs::path> base = config::ruta("QUELMORA_BASE");
        if (!base) throw std::runtime_error("QUELMORA_BASE sin definir");
        // Keeps what follows the last slash: "x/larger_clap_music_and_speech" gives the folder
        // larger_clap_music_and_speech, and an id without a slash is used whole.
        return *base / "modelos" / id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1);
      },
      [](const std::string& error) { advertir("CLAP no disponible (" + error + ") \u2014 voz queda sin verificar"); },
      fuente.cargador);
}

std::vector<Ventana> _clap_segments(const fs::path& audio_path, double duration) {
  const auto r = decodificar_pcm(audio_path, CLAP_SR, "f32le");
  if (r.codigo != 0 || r.salida.empty()) return {};
  // Each f32le sample takes 4 bytes; the integer division drops an incomplete one at the end.
  const std::size_t n = r.salida.size() / 4;
  const long long ancho = saber("gender_win_s").get<long long>();
  std::vector<Ventana> ventanas;
  for (double f : {0.2, 0.35, 0.5, 0.65, 0.8}) {
    // Truncates to whole seconds: at a duration of 201 s, 0.5 gives 100, so the window starts at
    // sample 4,800,000. At 30 s the starts are 6, 10, 15, 19 and 24, so windows of 10 s overlap
    // and the last is cut to 6 s.
    const long long a = static_cast<long long>(duration * f);
    const std::size_t desde = static_cast<std::size_t>(a) * CLAP_SR;
    const std::size_t hasta = std::min(n, static_cast<std::size_t>(a + ancho) * CLAP_SR);
    // The first test guards the unsigned subtraction, which would wrap when the decoded audio ends
    // before the window starts. The second drops anything under 96,000 samples.
    if (hasta <= desde || hasta - desde < 2 * static_cast<std::size_t>(CLAP_SR)) continue;
    Ventana v(hasta - desde);
    // Copies raw bytes into floats, which relies on a little-endian host to match f32le.
    std::memcpy(v.data(), r.salida.data() + desde * 4, v.size() * 4);
    ventanas.push_back(std::move(v));
  }
  return ventanas;
}

std::optional<bool> detect_instrumental(const fs::path& audio_path, double duration, const FuenteClap& fuente) {
  const auto c = voces(audio_path, duration, fuente);
  if (!c) return std::nullopt;
  const auto n = static_cast<long long>(c->size());
  const auto instr = std::count_if(c->begin(), c->end(), [](const Clasificacion& x) { return arriba(x) == LABEL_INSTR; });
  // With five windows, five instrumental ones give true, two or fewer give false, and three or
  // four give none.
  if (instr == n) return true;
  if (instr <= n / 2) return false;
  return std::nullopt;
}

std::optional<std::string> _aggregate_gender(const std::vector<Clasificacion>& votes) {
  double fem = 0.0, masc = 0.0;
  long long vocales = 0;
  for (const auto& v : votes) {
    // An instrumental window is left out whole: its smaller scores for the two voices do not count
    // either.
    if (arriba(v) == LABEL_INSTR) continue;
    ++vocales;
    for (const auto& p : v) {
      if (p.label == LABEL_FEM) fem += p.score;
      if (p.label == LABEL_MASC) masc += p.score;
    }
  }
  if (vocales < saber("gender_min_windows").get<long long>()) return std::nullopt;
  const double margen = saber("gender_margin").get<double>();
  // With a margin of 1.5, sums of 2.0 and 1.2 give female since 2.0 > 1.8, while 2.0 and 1.5 give
  // none because neither side passes. The comparison is strict, so two zero sums also give none.
  if (fem > margen * masc) return "female";
  if (masc > margen * fem) return "male";
  return std::nullopt;
}

std::optional<std::string> detect_vocal_gender(const fs::path& audio_path, double duration,
                                               const FuenteClap& fuente) {
  const auto c = voces(audio_path, duration, fuente);
  if (!c) return std::nullopt;
  return _aggregate_gender(*c);
}

std::vector<std::string> _genre_labels(const std::vector<std::string>& want_genres,
                                       const std::vector<std::string>& avoid_genres) {
  std::vector<std::string> labels;
  for (const auto& g : want_genres) labels.push_back(etiqueta_genero(g));
  for (const auto& g : avoid_genres) labels.push_back(etiqueta_genero(g));
  // Scores sum to 1 over the labels offered, so a lone wanted genre would take everything. Decoys
  // give a song that fits no listed genre somewhere else to score. They are compared as full
  // labels, " music" included.
  for (const auto& d : saber("genre_decoys")) {
    const std::string s = d.get<std::string>();
    if (std::find(labels.begin(), labels.end(), s) == labels.end()) labels.push_back(s);
  }
  return labels;
}

VeredictoGenero _genre_verdict(const SumaEtiquetas& agg, const std::vector<std::string>& want_genres,
                               const std::vector<std::string>& avoid_genres) {
  if (agg.empty()) return {};
  const auto* top = &agg.front();
  for (const auto& p : agg)
    if (p.second > top->second) top = &p;
  // Checked before the wanted genres, so a genre in both lists is dropped.
  if (!avoid_genres.empty() && es_genero_de(top->first, avoid_genres)) return {"drop", top->first};
  // Without wanted genres any top label that is not avoided passes, a decoy included.
  if (want_genres.empty() || es_genero_de(top->first, want_genres)) return {"ok", top->first};
  double want_max = 0.0;
  for (const auto& p : agg)
    if (es_genero_de(p.first, want_genres)) want_max = std::max(want_max, p.second);
  // Here the top label is neither wanted nor avoided. With a margin of 1.5 and a best wanted sum
  // of 1.0, a top of 2.4 drops the song and one of 1.3 leaves the verdict open. The 1e-9 floor
  // keeps the threshold above zero, so sums that are all zero do not drop.
  if (top->second > saber("genre_margin").get<double>() * std::max(want_max, 1e-9)) return {"drop", top->first};
  return {std::nullopt, top->first};
}

VeredictoGenero detect_genre(const fs::path& audio_path, double duration, const std::vector<std::string>& want_genres,
                             const std::vector<std::string>& avoid_genres, const FuenteClap& fuente) {
  // Answers before the label list is built, so genre_decoys is not read when no tag is possible.
  if (!_get_clap(fuente) || duration < kMinimoS) return {};
  const auto labels = _genre_labels(want_genres, avoid_genres);
  auto e = entrada(audio_path, duration, fuente);
  if (!e) return {};
  SumaEtiquetas agg;
  try {
    for (const auto& c : clasificadas(*e, labels))
      for (const auto& p : c) {
        // A linear search over a vector keeps the order of first appearance, which settles ties in
        // _genre_verdict.
        auto it = std::find_if(agg.begin(), agg.end(), [&](const auto& x) { return x.first == p.label; });
        if (it == agg.end()) agg.emplace_back(p.label, p.score);
        else it->second += p.score;
      }
  } catch (const std::exception& ex) {
    plataforma::relanzar_interrupcion();
    advertir(std::string("CLAP género falló (") + ex.what() + ")");
    return {};
  }
  return _genre_verdict(agg, want_genres, avoid_genres);
}

std::optional<std::vector<double>> clap_audio_emb(const fs::path& audio_path, double duration,
                                                  const FuenteClap& fuente) {
  auto e = entrada(audio_path, duration, fuente);
  if (!e) return std::nullopt;
  try {
    const auto filas = e->modelo->audio_emb(e->ventanas);
    if (filas.empty() || filas.front().empty()) throw std::runtime_error("CLAP no dio embedding");
    std::vector<double> v(filas.front().size(), 0.0);
    for (const auto& f : filas) {
      // Checked before adding, since a wider row would lose values and a narrower one would be
      // read past its end.
      if (f.size() != v.size()) throw std::runtime_error("CLAP dio embeddings de distinto ancho");
      for (std::size_t i = 0; i < v.size(); ++i) v[i] += f[i];
    }
    double norma = 0.0;
    for (double& x : v) {
      // Divides the sums into means, then normalises: rows (2,4) and (4,4) average to (3,4), whose
      // length 5 gives (0.6,0.8).
      x /= static_cast<double>(filas.size());
      norma += x * x;
    }
    // The small addend avoids dividing by zero when the mean is all zeros; the result is then
    // zeros.
    norma = std::sqrt(norma) + 1e-9;
    for (double& x : v) x = herramientas::redondear(x / norma, 5);
    return v;
  } catch (const std::exception& ex) {
    plataforma::relanzar_interrupcion();
    advertir(std::string("CLAP emb falló (") + ex.what() + ")");
    return std::nullopt;
  }
}

void _fijar_avisos_clap(std::function<void(const std::string&)> destino) { registro().fijar_avisos(std::move(destino)); }

}  // namespace brelondo
