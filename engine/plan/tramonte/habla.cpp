/*
 * Decides which scenes and files count as speech, and marks and widens the clips that must keep
 * it. The tests weigh words, voice seconds, speaker presence and a microphone of its own against
 * the SPEAKER thresholds, and Hebrew text passes the speech tests ahead of those minimums. Voice
 * that only directs the shooting is told apart by its questions and orders, unless there was
 * applause. Propagation marks clips recorded close to speech; protection then stretches marked
 * clips over their speech, so it must run after propagation to reach the inherited ones. The
 * segment reason that protection writes is what later spares a clip from removal.
 */
#include "tramonte/habla.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <map>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "config/tablas.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/segmentos.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"
#include "nodurel/nodurel.h"
#include "pelbrano/pelbrano.h"

namespace tramonte {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

double num(const Json& v, double d = 0.0) { return v.is_number() ? v.get<double>() : d; }
// A missing key throws, so a misspelt threshold stops the run and does not read as 0.
double speaker(const char* k) { return config::SPEAKER().at(k).get<double>(); }

std::string texto_de(const Json& seg) {
  const Json& t = miembro(seg, "text");
  return t.is_string() ? t.get<std::string>() : std::string();
}

const Json& segmentos(const Json& tr) {
  static const Json vacio = Json::array();
  const Json& s = miembro(tr, "segments");
  return s.is_array() ? s : vacio;
}

long long palabras(const std::string& t) { return static_cast<long long>(idiomas::palabras(t).size()); }

// Brings accented letters to one composed form, so a letter followed by a separate accent equals
// the single character. If ICU fails, the text is used as it came.
icu::UnicodeString nfc(const icu::UnicodeString& s) {
  UErrorCode e = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(e);
  if (U_FAILURE(e)) return s;
  icu::UnicodeString r = n->normalize(s, e);
  return U_FAILURE(e) ? s : r;
}

}  // namespace

// Entries must be in lowercase: the spoken text is lowercased before the search, while these are
// only normalized.
const std::vector<std::string>& ORDENES_FOTOGRAFO() {
  static const std::vector<std::string> o = {"miren",  "mírenme", "mira",   "mírame",  "mirá",    "sonrían",
                                             "acérquense", "quédense", "vení", "poné", "pongan", "júntense",
                                             "una más", "otra vez", "eso es", "centradito"};
  return o;
}

// The text in pelbrano's table wins when it is not empty; otherwise the caller's own text is
// returned.
std::string _txt(const std::string& vf, const std::string& texto) {
  const Json& t = miembro(pelbrano::TEXTO(), vf);
  if (t.is_string() && !t.get<std::string>().empty()) return t.get<std::string>();
  return texto;
}

bool _is_speech_scene(const Json& scene, const std::optional<std::string>& transcript_text, std::optional<double> voice_s,
                      const ConMic& con_mic) {
  const std::string texto = transcript_text.value_or("");
  if (nodurel::is_hebrew_text(texto)) return true;
  const std::string mic = con_mic.value_or("");
  const bool propio = con_mic.has_value();
  // The longer of the two texts counts, so a poor camera transcript does not sink a scene whose
  // microphone caught the words.
  const long long n = std::max(palabras(texto), palabras(mic));
  if (static_cast<double>(n) < speaker("min_words")) return false;
  // Too little measured voice rejects the scene unless it has its own microphone; an unknown
  // amount of voice rejects nothing.
  if (voice_s && *voice_s < speaker("voice_min_seconds") && !propio) return false;
  const Json& p = filas::Escena(scene).presencia_orador_guardada();
  const double dur = filas::Escena(scene).duracion().value_or(0.0);
  // Once a presence is stored it decides alone, and not even a microphone overrides it. A high
  // presence is enough; a lower one also needs enough words and a long enough scene. A value that
  // is not a number reads 0.
  if (!p.is_null()) {
    const double pr = num(p);
    if (pr >= speaker("min_presence")) return true;
    return pr >= speaker("sustained_min_presence") && static_cast<double>(n) >= speaker("sustained_min_words") &&
           dur >= speaker("sustained_min_duration");
  }
  if (propio) return true;
  const std::string t = filas::Escena(scene).tipo().value_or("");
  // With presence unknown and no microphone, the scene must be long, steady and show a face.
  // Missing motion reads 99 and missing faces read 0, so a scene without those measures is not
  // taken for speech.
  return dur >= 15 && num(miembro(scene, "motion_score"), 99) < 20 && num(miembro(scene, "face_count")) >= 1 &&
         t != "dance" && t != "detail";
}

// Counts files, not seconds, and skips those without segments or language. Languages stay in the
// order they were first met and only a larger count replaces the leader, so a tie of 2 to 2 goes
// to the first met.
std::optional<std::string> _dominant_language(const Json& transcripts) {
  std::vector<std::pair<std::string, long long>> cuenta;
  if (!transcripts.is_object()) return std::nullopt;
  for (const auto& [k, t] : transcripts.items()) {
    const Json& l = miembro(t, "language");
    if (segmentos(t).empty() || !l.is_string() || l.get<std::string>().empty()) continue;
    bool visto = false;
    for (auto& [idioma, n] : cuenta)
      if (idioma == l.get<std::string>()) {
        ++n;
        visto = true;
      }
    if (!visto) cuenta.emplace_back(l.get<std::string>(), 1);
  }
  if (cuenta.empty()) return std::nullopt;
  const std::pair<std::string, long long>* mejor = &cuenta.front();
  for (const auto& c : cuenta)
    if (c.second > mejor->second) mejor = &c;
  return mejor->first;
}

bool _speech_strong(const EstadoCorrida& st, const Json& transcripts, const std::string& video_file,
                    const std::optional<std::string>& dominant_lang) {
  static const Json vacio = Json::object();
  const Json& cadena = miembro(pelbrano::TR(), video_file);
  const Json& propio = miembro(transcripts, video_file);
  // The transcript in pelbrano's table takes the place of the file's own when it holds anything;
  // an unusable one of the file ends as an empty object.
  const Json& tr = verdadero(cadena) ? cadena : (propio.is_object() ? propio : vacio);
  std::string texto;
  long long n = 0;
  bool primero = true;
  for (const Json& seg : segmentos(tr)) {
    texto += (primero ? "" : " ") + texto_de(seg);
    primero = false;
    n += palabras(texto_de(seg));
  }
  if (nodurel::is_hebrew_text(texto)) return true;
  // Hebrew and a microphone are accepted before the test for directing voice, so neither can be
  // rejected for its questions or orders.
  if (st.con_mic.contiene(video_file)) return true;
  if (_habla_operativa(tr, st.aplausos.count(video_file) != 0)) return false;
  const double voz = nodurel::voice_seconds_in_range(tr);
  if (voz < speaker("voice_strong_seconds")) return false;
  // Sparse words over much voice are not strong speech: 30 words in 20 s are 1.5 words per second.
  if (static_cast<double>(n) / voz < speaker("voice_min_words_per_sec")) return false;
  const Json& l = miembro(tr, "language");
  // The language rejects a file only when both it and the dominant one are known and differ.
  if (dominant_lang && !dominant_lang->empty() && l.is_string() && !l.get<std::string>().empty() &&
      l.get<std::string>() != *dominant_lang)
    return false;
  return true;
}

// Judges only the longest run of speech, by the segments that overlap it; one that merely touches
// its edge stays out. Either enough questions or enough orders makes the voice a directing one.
bool _habla_operativa(const Json& tr, bool aplausos) {
  const auto run = nodurel::longest_run(tr);
  std::vector<const Json*> segs;
  if (run)
    for (const Json& s : segmentos(tr))
      if (const filas::segmentos::Segmento seg(s); seg.inicio_o_cero() < run->second && seg.fin_o_cero() > run->first)
        segs.push_back(&s);
  std::string unido;
  for (std::size_t i = 0; i < segs.size(); ++i) unido += (i ? " " : "") + texto_de(*segs[i]);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(unido);
  // Normalizing comes after lowercasing, so the searched text ends in the same composed form as
  // the orders.
  u = nfc(u.toLower());
  std::string texto;
  u.toUTF8String(texto);
  const long long n = palabras(texto);
  // Leaving on zero words also guards both divisions below: a text with words can only come from
  // at least one segment.
  if (aplausos || n == 0 || nodurel::is_hebrew_text(texto)) return false;
  long long preguntas = 0;
  for (const Json* s : segs)
    if (texto_de(*s).find('?') != std::string::npos) ++preguntas;
  // Segments with a question mark are counted, not the marks: 2 of 8 segments give 0.25 however
  // many questions each holds.
  if (static_cast<double>(preguntas) / static_cast<double>(segs.size()) >= speaker("operativa_min_preguntas")) return true;
  long long ordenes = 0;
  for (const std::string& f : ORDENES_FOTOGRAFO()) ordenes += idiomas::apariciones_enteras(u, nfc(icu::UnicodeString::fromUTF8(f)));
  // Orders are weighed per hundred words, so 3 orders in 60 words give 5 and a long talk is not
  // condemned for a few of them.
  return 100.0 * static_cast<double>(ordenes) / static_cast<double>(n) >= speaker("operativa_min_ordenes_100");
}

// Works on the transcripts as handed in, without the replacement table that _speech_strong
// consults; confirmed files are never listed.
std::set<std::string> _operativos(const Json& transcripts, const std::set<std::string>& confirmed,
                                  const std::set<std::string>& aplausos) {
  std::set<std::string> r;
  if (!transcripts.is_object()) return r;
  for (const auto& [k, t] : transcripts.items())
    if (!confirmed.count(k) && _habla_operativa(t, aplausos.count(k) != 0)) r.insert(k);
  return r;
}

// An unreadable cache or one of another version gives an empty set and a printed notice, not an
// error: the run goes on and no file is spared for applause. One applause event is enough to list
// a file.
std::set<std::string> _con_aplausos(const std::filesystem::path& data_folder) {
  std::set<std::string> r;
  Json cache;
  try {
    cache = herramientas::leer_json(data_folder / "chapurel.json");
  } catch (const std::exception&) {
    std::cout << "  [SpeechGate] sin caché de reacciones: la protección por aplausos de la voz operativa no actúa"
              << std::endl;
    return r;
  }
  if (!cache.is_object() || !cache.contains("version") || cache["version"] != config::AUDIO().at("version")) {
    std::cout << "  [SpeechGate] caché de reacciones de otra versión: la protección por aplausos de la voz operativa no actúa"
              << std::endl;
    return r;
  }
  const Json& files = miembro(cache, "files");
  if (!files.is_object()) return r;
  for (const auto& [ruta, e] : files.items()) {
    const Json& ev = miembro(e, "events");
    if (!ev.is_array()) continue;
    for (const Json& x : ev)
      if (miembro(x, "kind") == Json("aplauso")) {
        r.insert(ruta);
        break;
      }
  }
  return r;
}

void _propagate_speech_sessions(Json& all_selected, const Json& footage_analysis, const Json& transcripts,
                                const std::set<std::string>* demoted) {
  static const std::set<std::string> ninguno;
  const std::set<std::string>& dem = demoted ? *demoted : ninguno;
  const double gap = speaker("session_gap_s");
  // The span of a file on the recording clock. A file without a start time can neither pass speech
  // on nor inherit it.
  auto win = [&](const std::string& vf) -> std::optional<std::pair<double, double>> {
    const filas::Metraje fila = filas::de_tabla(footage_analysis, vf);
    const std::optional<double> t = fila.inicio();
    if (!t) return std::nullopt;
    return std::make_pair(*t, *t + fila.duracion().value_or(0.0));
  };
  if (!all_selected.is_array()) return;
  long long marcados = 0;
  bool cambio = true;
  // Repeats until a pass marks nothing, because a newly marked clip can reach further ones. With a
  // gap of 60, speech at 0 to 100 reaches a clip at 150 to 200, and only the next pass carries it
  // to one at 250 to 300. It ends because marks are never taken back.
  while (cambio) {
    cambio = false;
    std::vector<std::pair<double, double>> hablas;
    for (const Json& c : all_selected)
      if (verdadero(miembro(c, "is_speech")))
        if (auto w = win(filas::Tramo(c).video_exigido())) hablas.push_back(*w);
    if (hablas.empty()) return;
    for (Json& c : all_selected) {
      if (verdadero(miembro(c, "is_speech")) || verdadero(miembro(c, "is_photo"))) continue;
      const std::string vf = filas::Tramo(c).video_exigido();
      if (dem.count(vf)) continue;
      const auto w = win(vf);
      if (!w) continue;
      bool cerca = false;
      // Two files are close when the pause between them is at most the gap, whichever comes first;
      // overlapping ones are close too.
      for (const auto& s : hablas)
        if (w->first - gap <= s.second && s.first - gap <= w->second) {
          cerca = true;
          break;
        }
      if (!cerca) continue;
      const Json& tr = miembro(transcripts, vf);
      const auto p = nodurel::words_in_range(tr, 0.0, std::numeric_limits<double>::infinity());
      // Closeness alone is not enough: the clip needs some words and voice of its own, except when
      // its text is Hebrew.
      if (!nodurel::is_hebrew_text(p.texto)) {
        if (static_cast<double>(p.cuantas) < speaker("session_min_words")) continue;
        if (nodurel::voice_seconds_in_range(tr) < speaker("voice_min_seconds")) continue;
      }
      c["is_speech"] = true;
      ++marcados;
      cambio = true;
    }
  }
  if (marcados > 0)
    std::cout << "  [Plan] Speech session: " << marcados << " clip(s) heredan discurso por continuidad de grabación"
              << std::endl;
}

// The end comes first in the arguments, but the single span returned runs from start to end.
std::vector<std::pair<double, double>> _tramos_discurso(double fin_archivo, double ini) {
  return {{herramientas::redondear(ini, 3), herramientas::redondear(fin_archivo, 3)}};
}

long long _proteger_discursos(const EstadoCorrida& st, Json& all_selected, const Json& transcripts,
                              const Json& footage_analysis) {
  long long n = 0;
  if (!all_selected.is_array()) return 0;
  for (Json& c : all_selected) {
    // Only a literal true counts here, unlike the looser truth test used in the propagation.
    if (verdadero(miembro(c, "is_photo")) || miembro(c, "is_speech") != Json(true)) continue;
    const std::string vf = filas::Tramo(c).video_exigido();
    double primera = std::numeric_limits<double>::infinity(), ultima = -std::numeric_limits<double>::infinity();
    bool hay = false;
    for (const Json& s : segmentos(miembro(transcripts, vf))) {
      if (idiomas::recortar(texto_de(s)).empty()) continue;
      hay = true;
      primera = std::min(primera, filas::segmentos::Segmento(s).inicio_exigido());
      ultima = std::max(ultima, filas::segmentos::Segmento(s).fin_exigido());
    }
    if (!hay) continue;
    const double in = filas::Tramo(c).entrada_exigida(), out = filas::Tramo(c).salida_exigida();
    // Compares lengths, not positions: for speech from 10 to 110 a clip of 96 s is left as it is,
    // wherever it lies.
    if (out - in >= 0.95 * (ultima - primera)) continue;
    double fin = std::numeric_limits<double>::infinity();
    // A stored length of 0 counts as unknown and leads to the end of the last scene; if that is
    // missing too, the end stays unlimited.
    if (const double* d = st.file_dur.buscar(vf); d && *d != 0.0) fin = *d;
    if (std::isinf(fin)) {
      // Without a length the file's content still ends with its last scene.
      const Json& escenas = filas::de_tabla(footage_analysis, vf).escenas();
      if (escenas.is_array()) {
        double m = 0.0;
        bool alguna = false;
        for (const Json& e : escenas)
          if (const auto f = filas::Escena(e).fin()) {
            m = std::max(m, *f);
            alguna = true;
          }
        if (alguna && m > 0.0) fin = m;
      }
    }
    if (primera >= fin) continue;
    // Leaves 3 s after the last words and 1 s before the first, within the file, and never
    // shortens the clip at an end that lies inside the file. Speech 10 to 110, a clip 40 to 70 and
    // a file of 112 s give 9 to 112.
    const double nuevo_out = herramientas::redondear(std::min(std::max(out, ultima + 3.0), fin), 3);
    const double nuevo_in = herramientas::redondear(std::max(std::min(in, primera - 1.0), 0.0), 3);
    if (nuevo_out <= nuevo_in) continue;
    filas::TramoEditable(c).fijar_recorrido(nuevo_in, nuevo_out, herramientas::redondear(nuevo_out - nuevo_in, 3));
    // Every segment gets the full new span, and the reason written here is one that
    // _has_full_speech looks for.
    if (c.contains("segments") && c["segments"].is_array())
      for (Json& s : c["segments"]) {
        filas::TramoEditable(s).fijar_extremos(nuevo_in, nuevo_out);
        filas::TramoEditable(s).fijar_motivo("full_speech_enforced");
      }
    ++n;
  }
  return n;
}

bool _has_full_speech(const Json& clip) {
  const Json& segs = miembro(clip, "segments");
  if (!segs.is_array()) return false;
  for (const Json& s : segs) {
    const auto r = filas::Tramo(s).motivo();
    if (r == "full_speech" || r == "full_speech_enforced") return true;
  }
  return false;
}

// A clip is dropped only if its file is in the given set and none of its segments carries a full
// speech; a clip without a file name as text is kept.
bool _se_borra(const Json& c, const std::set<std::string>& speech_files) {
  const Json& vf = filas::Tramo(c).video_guardado();
  if (!vf.is_string() || !speech_files.count(vf.get<std::string>())) return false;
  return !_has_full_speech(c);
}

}  // namespace tramonte
