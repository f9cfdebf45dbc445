/*
 * Turns analysed footage into the ordered rows of a timeline, in two stages that share one
 * Corrida. etapa_seleccion judges which files carry speech, pools, merges and splits their scenes,
 * sets targets and thresholds, and runs each candidate through _candidato into c.all_selected.
 * etapa_armado groups those clips into sections, applies the cut's rules and then the hand pins,
 * and leaves the result in c.filas. It works on c.all_selected, c.demoted and c.transcription_ran,
 * so the selection has to run first. Given a speech probe, etapa_armado ends with c.resultado and
 * builds no sections. Steps that report what they drop append it to c.all_discards.
 */
#include "tramonte/seleccion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "config/tablas.h"
#include "config/aperturas.h"
#include "contexto/contexto.h"
#include "eventos/emisores.h"
#include "eventos/progreso.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/segmentos.h"
#include "herramientas/clave.h"
#include "herramientas/numerico.h"
#include "nodurel/nodurel.h"
#include "ostrival/analisis_estado.h"
#include "tramonte/campos.h"
#include "tramonte/gates.h"
#include "tramonte/calidad.h"
#include "tramonte/conexiones.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/piscina.h"
#include "tramonte/tramonte.h"
#include "trimming/trimming.h"

namespace tramonte {

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;
using herramientas::volcar;

namespace {

std::string nombre_de(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// "%g": at most six significant digits, no trailing zeros.
std::string general(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

// Returns a reference, so the fallback for a file with no transcript object has to be static:
// callers keep the reference well past the call.
const Json& transcript_de(const Json& transcripts, const std::string& f) {
  static const Json vacio = Json::object();
  const Json& t = miembro(transcripts, f);
  return t.is_object() ? t : vacio;
}

}  // namespace

// ---------------------------------------------------------------- speech gate

Compuerta compuerta_habla(const Json& fa, const Json& transcripts, std::set<std::string>& demoted,
                          const std::set<std::string>& confirmed, bool no_speech,
                          const std::optional<fs::path>& speech_probe, const EstadoCorrida& st, const Ensamblado& ens) {
  // Works by elimination: a file lands in `demoted` when none of its scenes passes as speech, when
  // its words are only operating cues, or when it misses the stronger bar at the end. Files in
  // `confirmed` skip the first and the last test and are handed to the middle one as exclusions.
  Compuerta r;
  for (const auto& [f, fila] : fa.items())
    if (fila.is_object() && miembro(fila, "transcribed") == Json(true)) r.transcription_ran = true;
  // Rows may lack the flag although transcripts are at hand; a single file with a non-empty
  // segment list is enough to count the transcription as run.
  if (!r.transcription_ran && transcripts.is_object())
    for (const auto& [f, t] : transcripts.items()) {
      const Json& s = miembro(t, "segments");
      if (s.is_array() && !s.empty()) r.transcription_ran = true;
    }
  // Voice seconds are filled in before the returns below, so they reach ValoresCandidato even when
  // no_speech stops the judging.
  if (r.transcription_ran)
    for (const auto& [f, fila] : fa.items()) r.file_voice[f] = nodurel::voice_seconds_in_range(transcript_de(transcripts, f));
  if (!r.transcription_ran || no_speech) return r;
  // With no scene test there is nothing to judge by, so `demoted` stays as it came in and the
  // probe further down is not reached either.
  if (!ens.is_speech_scene) {
    ostrival::etapa_salteada("SpeechGate", "sin pruebas de discurso en este motor: ningún archivo se juzga");
    return r;
  }

  // Gives a null Json for a file outside con_mic, so the scene test can tell "no microphone" from
  // a microphone entry.
  auto mic_de = [&](const std::string& f) -> Json {
    const std::string* m = st.con_mic.buscar(f);
    return m ? Json(*m) : Json();
  };
  std::set<std::string> sin_discurso;
  for (const auto& [f, fila] : fa.items()) {
    if (confirmed.count(f)) continue;
    const Json& escenas = filas::Metraje(fila).escenas();
    const Json& tr = transcript_de(transcripts, f);
    std::optional<double> voz;
    if (r.file_voice.contains(f)) voz = r.file_voice[f].get<double>();
    // Stays false for a file whose scenes are not an array or are empty, so such a file counts as
    // having no speech.
    bool alguna = false;
    if (escenas.is_array())
      for (const Json& s : escenas) {
        const std::string texto = get_transcript_for_time(tr, filas::Escena(s).inicio().value_or(0), filas::Escena(s).fin().value_or(0));
        // The text filter ens.txt is optional; without it the raw transcript of the scene's span
        // is judged. One scene that passes clears the whole file, hence the break.
        if (ens.is_speech_scene(s, ens.txt ? ens.txt(f, texto) : texto, voz, mic_de(f))) {
          alguna = true;
          break;
        }
      }
    if (!alguna) sin_discurso.insert(f);
  }

  std::set<std::string> indicaciones;
  if (ens.operativos) {
    Json mapa = Json::object();
    for (const auto& [f, fila] : fa.items()) mapa[f] = transcript_de(transcripts, f);
    // Files confirmed by hand and files with a microphone entry go in as the exclusion set, next
    // to the applause data.
    std::set<std::string> fuera = confirmed;
    for (const auto& [f, m] : st.con_mic.items()) fuera.insert(f);
    // Files already found to have no speech are left out here, so the message below counts only
    // what this test adds.
    for (const auto& f : ens.operativos(mapa, fuera, st.aplausos))
      if (!sin_discurso.count(f)) indicaciones.insert(f);
  }
  if (!indicaciones.empty())
    std::cout << "  [SpeechGate] " << indicaciones.size()
              << " archivo(s) con indicaciones del fotógrafo, no discurso → plano normal sin audio" << std::endl;
  sin_discurso.insert(indicaciones.begin(), indicaciones.end());
  long long nuevos = 0;
  // Counts the files not demoted before, for the message only. It must come before the insert
  // below, after which each of them would already be in `demoted`.
  for (const auto& f : sin_discurso) nuevos += demoted.count(f) ? 0 : 1;
  if (nuevos)
    std::cout << "  [SpeechGate] " << nuevos
              << " archivo(s) sin discurso real → recorte normal de b-roll (idéntico a 'Skip transcription')" << std::endl;
  demoted.insert(sin_discurso.begin(), sin_discurso.end());

  // The probe looks at each file that did not fail the tests above, even one that arrived already
  // demoted, and returns before the stronger bar, so doubtful files are still offered as
  // candidates.
  if (speech_probe) {
    std::set<std::string> archivos;
    for (const auto& [f, fila] : fa.items())
      if (!sin_discurso.count(f)) archivos.insert(f);
    if (ens.sonda_discursos) {
      r.sonda = ens.sonda_discursos(fa, transcripts, r.file_voice, archivos, *speech_probe);
    } else {
      ostrival::etapa_salteada("SpeechGate", "sin búsqueda de candidatos de discurso en este motor");
      // An empty object rather than nothing: etapa_seleccion tests `sonda` to know that the run
      // ends with the probe.
      r.sonda = Json::object();
    }
    return r;
  }

  const std::optional<std::string> idioma = ens.dominant_language ? ens.dominant_language(transcripts) : std::nullopt;
  std::set<std::string> dudosos;
  // Only files neither demoted nor confirmed are held to the stronger bar. The demotions above
  // have to be in place already, or the same file would be reported twice.
  if (ens.speech_strong)
    for (const auto& [f, fila] : fa.items())
      if (!demoted.count(f) && !confirmed.count(f) && !ens.speech_strong(transcripts, f, idioma)) dudosos.insert(f);
  if (!dudosos.empty()) {
    const Json& sp = config::SPEAKER();
    std::cout << "  [SpeechGate] " << dudosos.size() << " archivo(s) sin confirmar que no llegan a la barra alta ("
              << volcar(sp["voice_strong_seconds"]) << "s de voz, " << volcar(sp["voice_min_words_per_sec"])
              << " palabra(s)/s, idioma del evento) → b-roll. Confirmalos en el panel si son discursos." << std::endl;
  }
  // From here on the caller's set holds the full verdict; expandir and the candidate pass read it
  // instead of judging again.
  demoted.insert(dudosos.begin(), dudosos.end());
  return r;
}

// ---------------------------------------------------------------- scene pool

long long giro_entero(const Json& v) {
  // Accepts a boolean, an integer, a finite real cut toward zero (89.9 gives 89) or a string
  // holding a whole decimal integer. Anything else, null included, falls through to the throw at
  // the end, so a bad override stops the run instead of turning the picture wrongly.
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number()) {
    const double x = v.get<double>();
    if (std::isfinite(x)) return static_cast<long long>(std::trunc(x));
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    const auto i = s.find_first_not_of(" \t\n");
    const auto j = s.find_last_not_of(" \t\n");
    if (i != std::string::npos) {
      const char* a = s.data() + i;
      const char* b = s.data() + j + 1;
      // std::from_chars takes a minus sign but not a plus, so the plus is stepped over by hand.
      if (*a == '+') ++a;
      long long n = 0;
      const auto r = std::from_chars(a, b, n);
      // The parse has to use up the whole trimmed text: " +90 " gives 90, while "90.5" stops at
      // the point and is refused.
      if (r.ec == std::errc() && r.ptr == b) return n;
    }
  }
  throw std::invalid_argument("rotación no entera en rotation_overrides.json: " + volcar(v));
}

Escenas pool_de_escenas(Json& fa, const Json& transcripts, const Json& overrides) {
  // Walks the files once. A missing or unreadable file is set aside with its name for the message;
  // the others are counted as photo or video, and their object scenes are stamped with rotation
  // and frame size and then pooled, in file order.
  Escenas r;
  std::vector<std::string> ilegibles, faltan;
  for (auto& [ruta, fila] : fa.items()) {
    std::error_code ec;
    const fs::path p(ruta);
    // The error_code overload keeps a path that can't be queried from throwing; it is then treated
    // as missing. The message gets the bare name, r.faltan the full path.
    if (!fs::exists(p, ec)) {
      faltan.push_back(p.filename().string());
      r.faltan.insert(ruta);
      continue;
    }
    const Json& md = filas::Metraje(fila).metadata();
    if (verdadero(miembro(md, "ilegible"))) {
      ilegibles.push_back(p.filename().string());
      continue;
    }
    // One transcript object per file, shared by its scenes through the pointer, so a long
    // transcript is not repeated for each scene.
    auto tr = std::make_shared<const Json>(transcript_de(transcripts, ruta));
    // Counted before the scenes are checked, so a readable file without a scene list still appears
    // in the totals.
    if (filas::Metraje(fila).es_foto()) ++r.fotos; else ++r.videos;
    if (!filas::Metraje(fila).escenas().is_array()) continue;
    const Json& giro_guardado = filas::Metraje(fila).rotacion_guardada();
    const Json giro = giro_guardado.is_null() ? Json(0) : giro_guardado;
    std::optional<long long> propio;
    const std::string stem = p.stem().string();
    // Overrides are keyed by the file name without folder or extension: "A001.MP4" looks up
    // "A001", and two files with the same stem share one entry. The value replaces the saved
    // rotation for the file's scenes.
    if (overrides.is_object() && !overrides.empty() && overrides.contains(stem)) propio = giro_entero(overrides[stem]);
    for (Json& s : filas::MetrajeEditable(fila).escenas_editables()) {
      if (!s.is_object()) continue;
      filas::EscenaEditable(s).fijar_rotacion(propio ? Json(*propio) : giro);
      // Files whose metadata gives no width or height are taken as 1920 by 1080; each side falls
      // back on its own.
      s["clip_width"] = miembro(md, "width").is_null() ? Json(1920) : md["width"];
      s["clip_height"] = miembro(md, "height").is_null() ? Json(1080) : md["height"];
      r.pool.push_back({ruta, s, tr});
    }
  }
  auto unir = [](const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
    return s;
  };
  if (!ilegibles.empty())
    std::cout << "\n  [ILEGIBLES] " << ilegibles.size() << " archivo(s) no se pueden leer — revisa la copia o la tarjeta: "
              << unir(ilegibles) << "\n" << std::endl;
  if (!faltan.empty())
    std::cout << "  [Plan] Skipped " << faltan.size() << " missing file(s) — re-run ostrival to clear cache: " << unir(faltan)
              << std::endl;
  return r;
}

// ---------------------------------------------------------------- merges and expansion

Expansion expandir(Pool pool, const Json& fa, const Json& skill, const std::set<std::string>& demoted,
                   const std::set<std::string>& confirmed, bool no_speech, bool transcription_ran, EstadoCorrida& st,
                   const Ensamblado& ens) {
  // The order matters: narrative scenes are merged, then short ones, then short takes may be
  // marked whole, and only afterwards are long scenes split at their stable segments. The
  // candidate counts at the end are taken from the split pool.
  const Json& ds = trimming::DEFAULT_SKILL();
  const double max_dur = num(skill, "max_clip_duration", ds["max_clip_duration"].get<double>());
  const double min_dur = num(skill, "min_clip_duration", trimming::MIN_CLIP_DURATION);
  // Kept both as a list, which the narrative merge takes, and as a set for the lookups below.
  std::vector<std::string> narrativos;
  {
    // An array in the skill replaces the default list outright; the two are not joined, so an
    // empty array means no narrative types at all.
    const Json& n = miembro(skill, "narrative_types").is_array() ? skill["narrative_types"] : ds["narrative_types"];
    for (const Json& t : n)
      if (t.is_string()) narrativos.push_back(t.get<std::string>());
  }
  const std::set<std::string> narrative_ex(narrativos.begin(), narrativos.end());

  // st.habla is rebuilt from scratch. Confirmed files go in first and stay even if they are also
  // demoted; the loop adds a file that is not demoted when transcription is in use or when one of
  // its scenes has a narrative type.
  st.habla.clear();
  st.habla.insert(confirmed.begin(), confirmed.end());
  for (const auto& [f, fila] : fa.items()) {
    if (demoted.count(f)) continue;
    bool entra = transcription_ran && !no_speech;
    const Json& escenas = filas::Metraje(fila).escenas();
    // The scenes matter only when transcription did not already let the file in. A scene without a
    // type is looked up as "\x01", so it won't match even if the list holds an empty string.
    if (!entra && escenas.is_array())
      for (const Json& s : escenas) entra = entra || narrative_ex.count(filas::Escena(s).tipo().value_or("\x01"));
    if (entra) st.habla.insert(f);
  }

  const std::size_t pre_merge = pool.size();
  pool = ens.merge_narrative_scenes(pool, narrativos, demoted);
  // Taken between the two merges so that each message counts its own: 120 scenes going to 110 and
  // then to 90 are reported as 10 narrative merges and as short ones going from 110 to 90.
  const std::size_t pre_short = pool.size();
  pool = ens.merge_short_scenes(pool, min_dur);
  if (pool.size() < pre_short)
    std::cout << "  [Plan] Escenas cortas fusionadas: " << pre_short << " → " << pool.size()
              << " (el detector corta de más cuando cambian las luces)" << std::endl;
  const double entera_max = clipint("level1_toma_entera_max");
  const EstadoCorrida& cst = st;
  // A window passes only if it has a non-empty profile, _bad_window does not reject it and, where
  // toma_limpia is present, that agrees too. An unmeasured window is refused.
  VentanaOk ventana_ok = [&cst, &ens](const std::string& vf, double s0, double e0) {
    const quibrano::PerfilPtr p = ens.window_profile(vf, s0, e0);
    if (!p || p->empty()) return false;
    if (_bad_window(cst, p.get(), false, vf)) return false;
    return ens.toma_limpia ? ens.toma_limpia(*p, vf) : true;
  };
  pool = ens.tomas_cortas_enteras(pool, min_dur, entera_max, ventana_ok);
  long long n_ent = 0;
  // The same mark is read again below, where it keeps a take from being split.
  for (const Triple& t : pool) n_ent += verdadero(miembro(t.escena, "_toma_entera")) ? 1 : 0;
  if (n_ent)
    std::cout << "  [Plan] Tomas cortas enteras: " << n_ent << " (hasta " << general(entera_max) << "s, un solo plano)"
              << std::endl;
  if (pre_short < pre_merge)
    std::cout << "  [Plan] Merged " << (pre_merge - pre_short) << " narrative scene(s) into continuous clips" << std::endl;

  Expansion r;
  long long expansions = 0;
  // Splitting is on unless the skill says otherwise: an absent or null setting counts as yes.
  const bool expandir_ok = miembro(skill, "expand_stable_segments").is_null() || verdadero(skill["expand_stable_segments"]);
  for (const Triple& t : pool) {
    const Json& s = t.escena;
    const std::string tipo = filas::Escena(s).tipo().value_or("");
    const double dur = filas::Escena(s).duracion().value_or(0);
    const bool dem = demoted.count(t.video) != 0;
    // A scene of a demoted file is never narrative, whatever its type, and it also skips the two
    // tests below, so it can be split like ordinary b-roll.
    bool narrativo = narrative_ex.count(tipo) && !dem;
    if (!narrativo && !dem && !verdadero(miembro(s, "is_photo"))) {
      // A long and nearly still scene is kept in one piece. A missing motion score is read as 99,
      // so an unmeasured scene doesn't qualify as still.
      if (dur > 20 && num(s, "motion_score", 99) < 20) {
        narrativo = true;
      } else {
        const std::string texto = get_transcript_for_time(*t.transcript, filas::Escena(s).inicio().value_or(0), filas::Escena(s).fin().value_or(0));
        std::size_t palabras = 0;
        bool en = false;
        for (char ch : texto) {
          const bool blanco = std::isspace(static_cast<unsigned char>(ch)) != 0;
          if (!blanco && !en) ++palabras;
          en = !blanco;
        }
        // With 35 words or more in its span the scene is treated as talk and kept whole, even when
        // its type is not narrative.
        if (palabras >= 35) narrativo = true;
      }
    }
    const Json& estables = miembro(s, "stable_segments");
    // A scene is split only if it has two or more stable segments and runs longer than
    // max_clip_duration. With a maximum of 10, a 10 s scene passes through whole and a 14 s one
    // with two segments is split.
    const bool partir = expandir_ok && !narrativo && estables.is_array() && estables.size() >= 2 && dur > max_dur &&
                        !verdadero(miembro(s, "_toma_entera"));
    if (!partir) {
      r.expanded_pool.push_back(t);
      continue;
    }
    const double minimo = _min_dur_de(st, t.video, min_dur);
    for (const Json& g : estables) {
      const double a = filas::segmentos::Segmento(g).inicio_exigido(), b = filas::segmentos::Segmento(g).fin_exigido();
      const double sd = b - a;
      // With a minimum of 1.5 s, segments 2–9 and 12–13 give a single sub-clip of 7 s. A scene
      // whose segments all fall short leaves no candidate, since the whole scene is not pushed as
      // a fallback.
      if (sd < minimo) continue;
      Json sub = s;
      const filas::EscenaEditable e(sub);
      e.fijar_inicio(a);
      e.fijar_fin(b);
      e.fijar_duracion(redondear(sd, 3));
      // The segment's own motion replaces the scene's average, so a calm stretch of a shaky scene
      // is judged on its own. The at() throws if a segment lacks the figure.
      sub["motion_score"] = g.at("avg_motion");
      // The segment list belonged to the whole scene; emptied, it can't describe stretches outside
      // the sub-clip.
      sub["stable_segments"] = Json::array();
      sub["_from_stable_seg"] = true;
      r.expanded_pool.push_back({t.video, std::move(sub), t.transcript});
      ++expansions;
    }
  }
  if (expansions)
    std::cout << "  [Plan] Stable-segment expansion: " << pool.size() << " scenes → " << r.expanded_pool.size()
              << " clip candidates (" << expansions << " sub-clips extracted)" << std::endl;

  const double motion_reject = num(skill, "motion_reject_threshold", trimming::MOTION_SCORE_REJECT);
  // A forecast for the message and the counters; no candidate is removed here. The tests are
  // chained, so a candidate that is both shaky and short is counted once, under motion, and the
  // three counts can be added together.
  long long dq = 0, dm = 0, dc = 0;
  for (const Triple& t : r.expanded_pool) {
    const auto q = filas::Escena(t.escena).calidad();
    // A missing motion score counts as 0 and passes, while a missing duration counts as 0 and
    // falls under the short ones.
    if (q && config::QUALITY_DISCARD().count(*q)) ++dq;
    else if (num(t.escena, "motion_score", 0) > motion_reject) ++dm;
    else if (filas::Escena(t.escena).duracion().value_or(0) < min_dur) ++dc;
  }
  r.pre_filtered = dq + dm + dc;
  r.usable = static_cast<long long>(r.expanded_pool.size()) - r.pre_filtered;
  std::cout << "  [Plan] Candidates: " << r.expanded_pool.size() << " (" << r.usable << " usable, " << r.pre_filtered
            << " pre-filtered: " << dq << " calidad, " << dm << " movidos, " << dc << " cortos)" << std::endl;
  // Moved last, because the expansion message above still needs the size of the merged pool.
  r.scenes_pool = std::move(pool);
  return r;
}

// ---------------------------------------------------------------- targets

double duracion_pedida(const Json& style_prefs) {
  // Gives seconds from a setting in minutes: absent gives 300, 7.5 or "7.5" gives 450. A value
  // that can't be read as a number also gives 300, with a warning.
  const Json& v = miembro(style_prefs, "total_duration_minutes");
  if (v.is_null()) return 5 * 60.0;
  std::optional<double> min;
  if (v.is_number()) {
    min = v.get<double>();
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    const auto i = s.find_first_not_of(" \t");
    const auto j = s.find_last_not_of(" \t");
    if (i != std::string::npos) {
      const char* a = s.data() + i;
      const char* b = s.data() + j + 1;
      if (*a == '+') ++a;
      double x = 0;
      const auto r = std::from_chars(a, b, x);
      // Part of the text is not enough: "7,5" stops at the comma and falls back to five minutes
      // instead of becoming 7.
      if (r.ec == std::errc() && r.ptr == b) min = x;
    }
  }
  // The finiteness test is needed even after a good parse, since std::from_chars also reads "inf"
  // and "nan".
  if (!min || !std::isfinite(*min)) {
    std::cout << "  [WARN] total_duration_minutes no es un número (" << volcar(v) << "): se usan 5 minutos" << std::endl;
    return 5 * 60.0;
  }
  return *min * 60.0;
}

Json objetivos(double total_duration_pref) {
  // Stretches each section's target by the same factor. If the wanted total is half of
  // TOTAL_TARGET_DURATION, a section of 40 s gets 20. Each target is rounded on its own, so their
  // sum can differ from the total by a few seconds.
  const double escala = total_duration_pref / TOTAL_TARGET_DURATION();
  Json t = Json::object();
  for (const auto& [seccion, seg] : TARGET_SECTION_DURATIONS()) t[seccion] = herramientas::redondear_entero(seg * escala);
  return t;
}

// ---------------------------------------------------------------- chronological order

void ordenar_cronologico(Json& clips, const Json& fa, const Ensamblado& ens) {
  // Sorts pairs of key and index, so each key is worked out once and the clips themselves move
  // only at the end. With no segment start given, the key speaks for the clip as a whole.
  std::vector<std::pair<Json, std::size_t>> claves;
  for (std::size_t i = 0; i < clips.size(); ++i) claves.emplace_back(ens.timeline_sort_key(clips[i], fa, std::nullopt), i);
  // Stable, and comparing the key alone, so clips with equal keys keep the order they came in.
  std::stable_sort(claves.begin(), claves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json r = Json::array();
  for (const auto& [k, i] : claves) r.push_back(std::move(clips[i]));
  clips = std::move(r);
}

// ---------------------------------------------------------------- quality pre-pass

long long _medir_personas_por_adelantado(const Json& all_selected, const EstadoCorrida& st, const Ensamblado& ens) {
  // Gathers the frames first and asks for them in one call, so they can be detected together
  // rather than window by window.
  std::vector<std::pair<std::string, double>> pedidos;
  const double barra = clipint("level1_no_person_max_shake");
  for (const Json& c : all_selected) {
    const std::string vf = filas::Tramo(c).video_exigido();
    // Photos, speech and files of cameras without people are left out. st.sin_gente therefore has
    // to be filled before this runs, as etapa_seleccion does.
    if (verdadero(miembro(c, "is_photo")) || verdadero(miembro(c, "is_speech")) || st.sin_gente.count(vf)) continue;
    const Json& segs = miembro(c, "segments");
    if (!segs.is_array()) continue;
    for (const Json& s : segs) {
      const auto p = ens.window_profile(vf, filas::Tramo(s).desde_exigido(), filas::Tramo(s).hasta_exigido());
      // Only windows that shake more than the bar are of interest; one exactly at the bar, or
      // without a profile, is passed over.
      if (!p || p->empty() || num(*p, "shake", 0) <= barra) continue;
      if (ens.tiempos_persona)
        for (double t : ens.tiempos_persona(s)) pedidos.emplace_back(vf, t);
    }
  }
  const long long n = ens.person_boxes_many ? ens.person_boxes_many(pedidos) : 0;
  if (n) std::cout << "  [Personas] " << n << " fotograma(s) detectados en paralelo" << std::endl;
  return n;
}

Json _precalentar_calidad(const Json& all_selected, const EstadoCorrida& st, const Ensamblado& ens, std::size_t lote) {
  // Measures the spans in batches and saves the cache after each, so an interrupted run loses at
  // most the batch in progress. With 10 spans and a batch of 4 the messages read 4/10, 8/10 and
  // 10/10.
  const auto pedidos = _tramos_a_perfilar(all_selected);
  long long medidos = 0;
  // A batch of zero would never advance the loop.
  lote = std::max<std::size_t>(1, lote);
  for (std::size_t i = 0; i < pedidos.size(); i += lote) {
    const std::vector<std::tuple<std::string, double, double>> parte(pedidos.begin() + i,
                                                                     pedidos.begin() + std::min(i + lote, pedidos.size()));
    if (ens.profile_many) medidos += ens.profile_many(parte);
    if (ens.save_profile_cache) ens.save_profile_cache();
    std::cout << "  [Precalentado] " << std::min(i + lote, pedidos.size()) << "/" << pedidos.size() << std::endl;
  }
  std::cout << "  [Precalentado] " << medidos << " tramo(s) medidos y guardados" << std::endl;
  long long personas = 0;
  // People are measured after the profiles because _medir_personas_por_adelantado picks its
  // windows by their shake. The count lives outside the block and stays 0 until the measuring
  // returns.
  protegido("  [Precalentado] personas no medidas (", ")", [&] {
    personas = _medir_personas_por_adelantado(all_selected, st, ens);
    if (ens.save_profile_cache) ens.save_profile_cache();
  });
  std::cout << std::flush;
  return Json{{"precalentado", medidos}, {"tramos", pedidos.size()}, {"personas", personas}};
}

// ---------------------------------------------------------------- sections and final passes

namespace {

double suma_duraciones(const Json& clips) {
  double t = 0;
  for (const Json& c : clips) t += filas::Tramo(c).duracion_estimada_exigida();
  return t;
}

// Has to follow each change to a section's clips, since the count and the duration are stored and
// not derived on reading. The stored duration is rounded to two decimals.
void recontar(Json& seccion) {
  const filas::SeccionEditable s(seccion);
  s.fijar_cuenta_clips(seccion["clips"].size());
  s.fijar_duracion_estimada(redondear(suma_duraciones(seccion["clips"]), 2));
}

// Adds the clips' own durations instead of the sections' rounded ones, so rounding does not pile
// up in the total.
double total_de(const Json& sections) {
  double t = 0;
  for (const Json& s : sections) t += suma_duraciones(s["clips"]);
  return t;
}

}  // namespace

Secciones secciones_de(const Json& all_selected, const Json& targets) {
  Secciones r;
  // A vector searched by type rather than a map: sections come out in the order their first clip
  // appears, which with chronological input is the order of the event, not alphabetical.
  std::vector<std::pair<std::string, Json>> mapa;
  for (const Json& c : all_selected) {
    const std::string tipo = filas::Tramo(c).tipo_escena_exigido();
    auto it = std::find_if(mapa.begin(), mapa.end(), [&](const auto& p) { return p.first == tipo; });
    if (it == mapa.end()) {
      mapa.emplace_back(tipo, Json::array());
      it = mapa.end() - 1;
    }
    it->second.push_back(c);
  }
  for (auto& [tipo, clips] : mapa) {
    const double d = suma_duraciones(clips);
    Json s = Json::object();
    const filas::SeccionEditable sec(s);
    sec.fijar_seccion(tipo);
    sec.fijar_cuenta_clips(clips.size());
    sec.fijar_duracion_estimada(redondear(d, 2));
    // A scene type without a target of its own gets 30 seconds.
    sec.fijar_duracion_objetivo(targets.contains(tipo) ? targets[tipo] : Json(30));
    s["clips"] = clips;
    r.total_clips += static_cast<long long>(clips.size());
    r.total_duration += d;
    r.sections.push_back(std::move(s));
  }
  return r;
}

void pases_finales(Secciones& s, Json& all_discards, const Ensamblado& ens) {
  // Duplicates across sections.
  {
    // Three passes in a fixed order: exact repeats leave first, then b-roll from files that hold a
    // full speech, and last the speech clips of each file are joined. Each pass corrects the
    // section figures and the totals, so the next starts from true counts.
    std::set<std::tuple<std::string, double, double>> vistos;
    long long quitados = 0;
    for (Json& sec : s.sections) {
      Json nuevos = Json::array();
      for (Json& c : sec["clips"]) {
        auto clave = std::make_tuple(filas::Tramo(c).video(), filas::Tramo(c).entrada().value_or(0), filas::Tramo(c).salida().value_or(0));
        // The same video, entry and exit is a repeat even under another scene type; the clip in
        // the earlier section stays. Repeats are dropped without an entry in the discards.
        if (!vistos.insert(clave).second) {
          ++quitados;
          continue;
        }
        // The surviving clip's segments are thinned as well, compared to the millisecond: 3.0001–5
        // and 3.0004–5 are the same segment, and the first one is kept. A clip whose segments are
        // not an array ends up with an empty one.
        std::set<std::pair<double, double>> pares;
        Json segs = Json::array();
        const Json& viejos = miembro(c, "segments");
        if (viejos.is_array())
          for (const Json& g : viejos)
            if (pares.emplace(redondear(filas::Tramo(g).desde().value_or(0), 3), redondear(filas::Tramo(g).hasta().value_or(0), 3)).second) segs.push_back(g);
        c["segments"] = std::move(segs);
        nuevos.push_back(std::move(c));
      }
      sec["clips"] = std::move(nuevos);
      recontar(sec);
    }
    if (quitados) {
      s.total_clips -= quitados;
      s.total_duration = total_de(s.sections);
      std::cout << "  [Plan] Dedup: removed " << quitados << " duplicate clip(s) across sections" << std::endl;
    }
  }
  // B-roll of speech files.
  std::set<std::string> speech_files;
  // Collected over the whole cut before anything is removed, because b-roll in an early section
  // may come from a file whose speech sits in a later one.
  for (const Json& sec : s.sections)
    for (const Json& c : sec["clips"])
      if (ens.has_full_speech(c)) speech_files.insert(filas::Tramo(c).video_exigido());
  if (!speech_files.empty()) {
    long long quitados = 0;
    for (Json& sec : s.sections) {
      Json quedan = Json::array();
      for (Json& c : sec["clips"]) {
        if (!ens.se_borra(c, speech_files)) {
          quedan.push_back(std::move(c));
          continue;
        }
        // The discard is a small record and not the clip: enough to say which scene left, from
        // where and why. A missing scene index becomes 0 and a missing type an empty section name.
        Json d = Json::object();
        const filas::TramoEditable t(d);
        const filas::Tramo clip(c);
        t.fijar_video_guardado(clip.video_guardado());
        const Json& indice = clip.indice_escena_guardado();
        t.fijar_indice_escena(indice.is_null() ? Json(0) : indice);
        const Json& tipo = clip.tipo_escena_guardado();
        t.fijar_seccion(tipo.is_null() ? Json("") : tipo);
        t.fijar_motivo("speech_file_broll");
        t.fijar_extremos(clip.entrada_guardada(), clip.salida_guardada());
        d["score"] = redondear(num(c, "score", 0), 1);
        t.fijar_duracion_guardada(clip.duracion_estimada_guardada());
        all_discards.push_back(std::move(d));
        ++quitados;
      }
      sec["clips"] = std::move(quedan);
      recontar(sec);
    }
    if (quitados) {
      s.total_clips -= quitados;
      s.total_duration = total_de(s.sections);
      std::cout << "  [Plan] Speech-file filter: removed " << quitados << " b-roll clip(s) from speech source files" << std::endl;
    }
  }
  // Speech clips of one file become one.
  {
    // Groups by video, each entry holding the section index and a copy of the clip. The copies are
    // what the clips are found by below, through equality, so they must stay as they were taken.
    std::vector<std::pair<std::string, std::vector<std::pair<std::size_t, Json>>>> grupos;
    for (std::size_t i = 0; i < s.sections.size(); ++i)
      for (const Json& c : s.sections[i]["clips"]) {
        if (!ens.has_full_speech(c)) continue;
        const std::string vf = filas::Tramo(c).video_exigido();
        auto it = std::find_if(grupos.begin(), grupos.end(), [&](const auto& g) { return g.first == vf; });
        if (it == grupos.end()) {
          grupos.push_back({vf, {}});
          it = grupos.end() - 1;
        }
        it->second.emplace_back(i, c);
      }
    long long fundidos = 0;
    for (auto& [vf, pares] : grupos) {
      if (pares.size() < 2) continue;
      // The joined clip spans from the earliest entry to the latest exit, pauses included: scenes
      // at 10–40 and 55–90 become one of 10–90, 80 s long.
      double s0 = filas::Tramo(pares[0].second).entrada_exigida(), e0 = filas::Tramo(pares[0].second).salida_exigida();
      for (const auto& [i, c] : pares) {
        s0 = std::min(s0, filas::Tramo(c).entrada_exigida());
        e0 = std::max(e0, filas::Tramo(c).salida_exigida());
      }
      // The first pair's clip stays, widened.
      Json& lista0 = s.sections[pares[0].first]["clips"];
      for (Json& c : lista0)
        if (c == pares[0].second) {
          // Once widened the clip no longer equals its saved copy, so the search ends here. Its
          // old segments give way to a single one covering the full span.
          filas::TramoEditable(c).fijar_recorrido(redondear(s0, 3), redondear(e0, 3), redondear(e0 - s0, 3));
          Json sg = Json::object();
          filas::TramoEditable(sg).fijar_extremos(redondear(s0, 3), redondear(e0, 3));
          sg["score"] = nullptr;
          filas::TramoEditable(sg).fijar_motivo("full_speech");
          c["segments"] = Json::array({std::move(sg)});
          break;
        }
      // The remaining clips are erased from their sections one by one. The section indices stay
      // valid because sections themselves are not removed in this function, even when they run
      // empty.
      for (std::size_t k = 1; k < pares.size(); ++k) {
        Json& lista = s.sections[pares[k].first]["clips"];
        for (std::size_t j = 0; j < lista.size(); ++j)
          if (lista[j] == pares[k].second) {
            lista.erase(lista.begin() + static_cast<long>(j));
            ++fundidos;
            break;
          }
      }
      // For the message only: folder and everything from the first dot are cut away, so
      // "/a/C001.x.MP4" shows as "C001".
      std::string corto = vf.substr(vf.rfind('/') == std::string::npos ? 0 : vf.rfind('/') + 1);
      corto = corto.substr(0, corto.find('.'));
      std::cout << "  [Speech-merge] " << corto << ": " << pares.size() << " scenes → 1 clip (" << herramientas::fijo(s0, 1)
                << "s–" << herramientas::fijo(e0, 1) << "s)" << std::endl;
    }
    if (fundidos) {
      for (Json& sec : s.sections) recontar(sec);
      s.total_clips -= fundidos;
      s.total_duration = total_de(s.sections);
    }
  }
}

Filas filas_de(const Json& clips, const Json& fa, const Ensamblado& ens) {
  // One row per segment, each carrying its clip: a clip with three segments gives three rows. They
  // are sorted by the segment's own start, so shots of another camera can fall between them. A
  // clip without a segment array gives no row.
  std::vector<std::pair<Json, std::pair<Json, Json>>> r;
  for (const Json& c : clips) {
    const Json& segs = miembro(c, "segments");
    if (!segs.is_array()) continue;
    for (const Json& g : segs) r.push_back({ens.timeline_sort_key(c, fa, filas::Tramo(g).desde().value_or(0)), {c, g}});
  }
  std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Filas f;
  for (auto& [k, fila] : r) f.push_back(std::move(fila));
  return f;
}

// ---------------------------------------------------------------- the stages

namespace {

// What the selection leaves for the stage after the quality stage.
struct Arrastre {
  Compuerta compuerta;
  // etapa_armado takes its section targets from here, so both stages work with the same figures.
  Json adjusted_targets;
  // Shared with the c.lim_escena callback, which can go on using it after the selection has
  // returned.
  std::shared_ptr<ValoresCandidato> valores;
};

// The cast is unchecked: c.seleccion must hold what etapa_seleccion put there or be null, in which
// case the result is null too.
std::shared_ptr<Arrastre> arrastre_de(Corrida& c) {
  return std::static_pointer_cast<Arrastre>(c.seleccion);
}

// For rows that already exist: a step that adds rows or moves a segment's start calls this to put
// them back in time order, keeping each clip with its segment. Inside the braces the key is worked
// out before the row is moved away.
Filas reordenar(Filas f, const Json& fa, const Ensamblado& ens) {
  std::vector<std::pair<Json, std::pair<Json, Json>>> r;
  for (auto& fila : f) r.push_back({ens.timeline_sort_key(fila.first, fa, filas::Tramo(fila.second).desde().value_or(0)), std::move(fila)});
  std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Filas out;
  for (auto& [k, fila] : r) out.push_back(std::move(fila));
  return out;
}

}  // namespace

void etapa_seleccion(Corrida& c) {
  const Ensamblado& ens = c.servicios->ensamblado;
  EstadoCorrida& st = *c.estado;
  Json& fa = *c.footage_analysis;
  auto arr = std::make_shared<Arrastre>();
  c.seleccion = arr;

  // Speech gate.
  arr->compuerta = compuerta_habla(fa, c.transcripts, c.demoted, c.confirmed, c.no_speech, c.speech_probe, st, ens);
  // A probe ends the stage here, before any scene is pooled; the caller finds the candidates in
  // c.resultado.
  if (arr->compuerta.sonda) {
    c.resultado = arr->compuerta.sonda;
    return;
  }
  c.transcription_ran = arr->compuerta.transcription_ran;

  // Scene pool, merges and expansion.
  Escenas e = pool_de_escenas(fa, c.transcripts, c.rotation_overrides);
  c.video_count = e.videos;
  c.photo_count = e.fotos;
  c.archivos_faltan = std::move(e.faltan);
  // Has to come after the gate, which has just added to c.demoted; the expansion reads that set to
  // decide what may be merged or split.
  Expansion x = expandir(std::move(e.pool), fa, c.skill, c.demoted, c.confirmed, c.no_speech, c.transcription_ran, st, ens);
  c.scenes_pool = static_cast<long long>(x.scenes_pool.size());
  c.expanded_pool = static_cast<long long>(x.expanded_pool.size());
  c.usable = x.usable;
  c.pre_filtered = x.pre_filtered;

  // Targets and thresholds.
  arr->adjusted_targets = objetivos(duracion_pedida(c.style_prefs));
  const Json& sk = c.skill;
  const Json& ds = trimming::DEFAULT_SKILL();
  auto v = std::make_shared<ValoresCandidato>();
  // These four are plain pointers into the run: the footage, the transcripts, the state and the
  // services must outlive the thresholds, and so must outlive c.lim_escena.
  v->footage_analysis = &fa;
  v->transcripts = &c.transcripts;
  v->estado = &st;
  v->ens = &ens;
  v->demoted = c.demoted;
  v->confirmed = c.confirmed;
  {
    const Json& n = miembro(sk, "narrative_types").is_array() ? sk["narrative_types"] : ds["narrative_types"];
    for (const Json& t : n)
      if (t.is_string()) v->narrative_ex.insert(t.get<std::string>());
  }
  v->min_dur = num(sk, "min_clip_duration", trimming::MIN_CLIP_DURATION);
  v->min_score = num(sk, "min_score", trimming::MIN_SCORE);
  v->motion_reject = num(sk, "motion_reject_threshold", trimming::MOTION_SCORE_REJECT);
  v->speech_reject = num(sk, "speech_motion_reject_threshold", ds["speech_motion_reject_threshold"].get<double>());
  v->skill = sk;
  v->transcription_ran = c.transcription_ran;
  v->file_voice = arr->compuerta.file_voice;

  // Event context and camera groups.
  st.ctx_grupo.limpiar();
  st.ctx_umbral.clear();
  st.ctx_mindur.clear();
  const contexto::Contextos grupos = contexto::group_files(fa);
  for (const auto& [f, g] : grupos) st.ctx_grupo.poner(f, g);
  const std::map<int, double> mov = contexto::group_motion(fa, grupos);
  for (const auto& [g, nivel] : mov) st.ctx_mindur[g] = contexto::min_dur(v->min_dur, nivel);
  {
    std::vector<double> md;
    bool difiere = false;
    for (const auto& [g, m] : st.ctx_mindur) {
      md.push_back(m);
      // The message appears only if at least one group's minimum really departs from the base,
      // with a margin of a hundredth of a second.
      difiere = difiere || std::fabs(m - v->min_dur) > 0.01;
    }
    if (difiere) {
      std::sort(md.begin(), md.end());
      std::cout << "  [Contexto] plano mínimo según el momento: " << herramientas::fijo(md.front(), 2) << "s a "
                << herramientas::fijo(md.back(), 2) << "s (base " << herramientas::fijo(v->min_dur, 1) << "s)\n";
    }
  }
  const contexto::Grupos cam = contexto::grupos_camara(fa);
  for (const auto& [f, g] : cam) v->cam_grupo[f] = g;
  const Json& criterio = config::CRITERIO();
  v->discurso_oscuro = verdadero(miembro(criterio, "discurso_oscuro"));
  std::set<std::string> sg;
  // Two ways to find the cameras without people: with measured persons when the criterion asks for
  // them and the service is there, otherwise from the footage analysis alone. The first also
  // reports which detector each group's verdict rests on.
  if (verdadero(miembro(criterio, "personas")) && ens.persona_medida) {
    const double minp = clipint("level1_rescue_min_person");
    contexto::PersonaMedida pm = [&ens, minp](const std::string& vf, double a, double b) {
      return ens.persona_medida(vf, a, b, minp);
    };
    std::map<std::string, std::string> fu;
    sg = contexto::grupos_sin_gente(fa, cam, pm, &fu);
    for (const auto& [g, fuente] : fu) {
      std::cout << "  [Cámara] " << g << ": " << (sg.count(g) ? "sin gente" : "con gente") << " según ";
      if (fuente == "rfdetr") std::cout << "RF-DETR + Haar\n";
      else
        std::cout << "Haar (RF-DETR midió menos del " << herramientas::redondear_entero(contexto::COBERTURA_RFDETR * 100)
                  << "% de las escenas)\n";
    }
  } else {
    sg = contexto::grupos_sin_gente(fa, cam);
  }
  // Turns the groups into files, since later checks look up by video. It must be ready before the
  // candidates are judged and before people are measured in advance.
  st.sin_gente.clear();
  for (const auto& [f, g] : cam)
    if (sg.count(g)) st.sin_gente.insert(f);
  if (!st.sin_gente.empty())
    std::cout << "  [Cámara] " << st.sin_gente.size()
              << " archivo(s) de cámaras sin gente (drone/paisaje): no se descartan por 'nadie en cuadro'\n";
  // Each camera group gets its own motion threshold; the message lists only the groups whose
  // threshold ended above the general one.
  v->motion_reject_grupo = contexto::umbral_movimiento(fa, cam, v->motion_reject, config::MOTION_REJECT_REL);
  for (const auto& [g, u] : v->motion_reject_grupo)
    if (u > v->motion_reject)
      std::cout << "  [Plan] Movimiento de escena (" << (g.empty() ? std::string("cámara") : g) << "): umbral "
                << volcar(miembro(sk, "motion_reject_threshold").is_number() ? sk["motion_reject_threshold"]
                                                                             : Json(trimming::MOTION_SCORE_REJECT))
                << " → " << herramientas::redondear_entero(u) << "\n";
  v->mr_base = num(c.skill_base, "motion_reject_threshold", trimming::MOTION_SCORE_REJECT);
  // When the base skill and the current one share the same threshold the group table is reused;
  // only a different base needs a second calculation.
  v->motion_reject_base = v->mr_base == v->motion_reject
                              ? v->motion_reject_grupo
                              : contexto::umbral_movimiento(fa, cam, v->mr_base, config::MOTION_REJECT_REL);
  // The lower of the two bars, so a skill stricter than its base does not raise the score asked of
  // speech.
  v->min_score_habla = std::min(v->min_score, num(c.skill_base, "min_score", trimming::MIN_SCORE));
  arr->valores = v;
  // Captures the shared pointer by value, which keeps the thresholds alive for as long as the
  // callback exists.
  c.lim_escena = [v](const std::string& vf, const std::string& tipo) { return lim_escena(*v, vf, tipo); };

  // Candidate pass.
  Json all_selected = Json::array();
  const std::size_t n = x.expanded_pool.size();
  // Sized beforehand so each job writes only its own slot. The shared lists are touched in the
  // second callback alone, where i + 1 serves as the progress count.
  std::vector<std::pair<Json, Json>> res(n);
  en_orden(
      config::trabajadores_video(st.mp), n, [&](std::size_t i) { res[i] = _candidato(*v, x.expanded_pool[i]); },
      [&](std::size_t i) {
        eventos::detalle(nombre_de(x.expanded_pool[i].video));
        eventos::progreso(static_cast<long long>(i + 1), static_cast<long long>(n), "candidatos");
        auto [descartes, clip] = std::move(res[i]);
        for (Json& d : descartes) c.all_discards.push_back(std::move(d));
        // A null or empty clip means the candidate was turned down; its reasons have already gone
        // into the discards above.
        if (!clip.is_null() && !clip.empty()) all_selected.push_back(std::move(clip));
      });
  if (ens.cerrar_lectores) ens.cerrar_lectores();
  // Sorted before the sections are made, since secciones_de takes its section order from the first
  // clip of each type.
  ordenar_cronologico(all_selected, fa, ens);
  // The candidates, not yet the cut: the summary's "Selected:" counts the shots the editor gets.
  std::cout << "  [Plan] " << all_selected.size() << " candidate clip(s) — sorted chronologically by recording time\n";
  std::cout << "\n  [TIMELINE ORDER]\n";
  long long k = 0;
  for (const Json& clip : all_selected) {
    const Json& fila = filas::de_tabla(fa, filas::Tramo(clip).video_exigido()).json();
    const std::string src = filas::Metraje(fila).fuente_hora_texto().value_or("?");
    const double ts = filas::Metraje(fila).inicio().value_or(0.0);
    char numero[32];
    std::snprintf(numero, sizeof numero, "%03lld", ++k);
    std::string cam_id = filas::Tramo(clip).camara().value_or("?");
    // Pads short camera names to eight columns; longer ones are left whole rather than cut.
    if (cam_id.size() < 8) cam_id.resize(8, ' ');
    std::cout << "    " << numero << "  " << cam_id << "  ts=" << herramientas::redondear_entero(ts) << "  src=" << src
              << (src == "mtime" ? " [!mtime]" : "") << "  " << nombre_de(filas::Tramo(clip).video_exigido()) << "\n";
  }
  std::cout << "  [Plan] Revisando la calidad de " << all_selected.size() << " plano(s)… (~1s por cada 4s de video)"
            << std::endl;
  c.all_selected = std::move(all_selected);
  // Comes last because it measures the final list of candidates; its counts then become the run's
  // result.
  if (c.precalentar) c.resultado = _precalentar_calidad(c.all_selected, st, ens);
}

namespace {

// The sections, their totals and the chronological clips made again from the rows a step kept
// (the cut's rules, then the hand pins) against the rows it was given (`antes`): each clip keeps
// the segments it still plays (its points and its length from them), a clip left without any
// leaves its section, an empty section leaves the cut. A row of a clip the step made (the parts of
// a clip the rules gave another scene's type, a shot pinned in) becomes a clip of its section
// (appended to it, or a new section at the end). The rows take the clips as remade when
// `filas_tambien`.
void secciones_de_filas(Corrida& c, const Filas& antes, Filas& filas, const Json& fa, const Ensamblado& ens,
                        const Json& targets, bool filas_tambien = true) {
  // A clip's identity is its video, entry, exit and scene type as stored. Remaking a clip changes
  // its entry and exit, so the key has to be taken before that, and the maps below are indexed by
  // the old one.
  auto clave = [](const Json& clip) {
    const filas::Tramo t(clip);
    return herramientas::clave(t.video_guardado()) + "|" + herramientas::clave(t.entrada_guardada()) + "|" +
           herramientas::clave(t.salida_guardada()) + "|" + herramientas::clave(t.tipo_escena_guardado());
  };
  auto por_clip = [&](const Filas& f) {
    std::map<std::string, Json> r;
    for (const auto& [clip, sg] : f) {
      Json& l = r[clave(clip)];
      if (!l.is_array()) l = Json::array();
      l.push_back(sg);
    }
    return r;
  };
  // Only the clips whose rows the rules changed: what the earlier layers did to the rows stays
  // theirs to tell.
  std::map<std::string, Json> segs = por_clip(filas);
  const std::map<std::string, Json> previas = por_clip(antes);
  std::set<std::string> tocados;
  for (const auto& [k, l] : previas) {
    auto it = segs.find(k);
    // Touched means that the clip lost its rows or that its segments differ in number, content or
    // order.
    if (it == segs.end() || it->second != l) tocados.insert(k);
  }
  // Parts under another scene's type: their clip (the first row's) by section.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, Json>>>> otras;
  for (const auto& [clip, sg] : filas) {
    const std::string k = clave(clip);
    // A key absent from the earlier rows marks a clip the step made. It is listed once per key,
    // even if several rows carry it.
    if (previas.count(k)) continue;
    const std::string tipo = filas::Tramo(clip).tipo_escena().value_or("");
    auto it = std::find_if(otras.begin(), otras.end(), [&](const auto& o) { return o.first == tipo; });
    if (it == otras.end()) it = otras.insert(otras.end(), {tipo, {}});
    if (std::none_of(it->second.begin(), it->second.end(), [&](const auto& p) { return p.first == k; }))
      it->second.emplace_back(k, clip);
  }
  // When the step changed nothing, the sections, their totals and the chronological clips are left
  // exactly as they were.
  if (tocados.empty() && otras.empty()) return;
  Json nuevas = Json::array();
  // Nothing is adjusted by difference: the totals start from zero and are summed again from the
  // sections that remain.
  c.total_clips = 0;
  c.total_duration = 0.0;
  std::map<std::string, Json> nuevos;  // old key -> the clip as it is now
  auto rehacer = [&](Json& clip, const std::string& k) {
    // The key must have rows, or at() throws: the section loop checks this beforehand, and the new
    // clips were found in those same rows.
    Json l = segs.at(k);
    std::stable_sort(l.begin(), l.end(), [](const Json& a, const Json& b) { return filas::Tramo(a).desde().value_or(0) < filas::Tramo(b).desde().value_or(0); });
    // The length is what the segments play, not the distance between the ends: segments 5–8 and
    // 12–14 give a clip running from 5 to 14 with a duration of 5 s.
    double largo = 0;
    for (const Json& s : l) largo += filas::Tramo(s).hasta().value_or(0) - filas::Tramo(s).desde().value_or(0);
    clip["segments"] = l;
    filas::TramoEditable(clip).fijar_recorrido(filas::Tramo(l.front()).desde_guardado(),
                                               filas::Tramo(l.back()).hasta_guardado(), redondear(largo, 3));
    // A clip made by a hand pin was never scored with its words: the section lists it without them.
    if (!clip.contains("transcript_excerpt")) clip["transcript_excerpt"] = "";
    // Filed under the old key, because the rows still carry the old clip when they look it up at
    // the end.
    nuevos[k] = clip;
  };
  auto sumar_otras = [&](Json& clips, const std::string& tipo) {
    auto it = std::find_if(otras.begin(), otras.end(), [&](const auto& o) { return o.first == tipo; });
    if (it == otras.end()) return;
    for (auto& [k, clip] : it->second) {
      rehacer(clip, k);
      clips.push_back(clip);
    }
    // Removing the entry marks the type as placed; whatever is left after the section loop needs a
    // section of its own.
    otras.erase(it);
  };
  for (Json& sec : c.sections) {
    Json clips = Json::array();
    for (Json& clip : sec["clips"]) {
      if (!tocados.count(clave(clip))) {
        clips.push_back(clip);
        continue;
      }
      const std::string k = clave(clip);
      // Touched and without rows: the clip no longer plays, so it is not carried over.
      if (!segs.count(k)) continue;
      rehacer(clip, k);
      clips.push_back(clip);
    }
    const Json& tipo = filas::Seccion(sec).seccion_guardada();
    sumar_otras(clips, tipo.is_string() ? tipo.get<std::string>() : "");
    // Checked after the new clips are added, so a section that lost all its own clips survives if
    // it gained one.
    if (clips.empty()) continue;
    sec["clips"] = std::move(clips);
    recontar(sec);
    c.total_clips += static_cast<long long>(sec["clips"].size());
    c.total_duration += suma_duraciones(sec["clips"]);
    nuevas.push_back(std::move(sec));
  }
  // The index is not advanced because sumar_otras erases the entry just handled and the next
  // slides into its place. For the same reason the type is copied, not referenced.
  for (std::size_t i = 0; i < otras.size();) {
    const std::string tipo = otras[i].first;
    Json clips = Json::array();
    sumar_otras(clips, tipo);
    Json sec = Json::object();
    const filas::SeccionEditable s(sec);
    s.fijar_seccion(tipo);
    // Zeros only until the clips are in place; recontar then writes the real count and duration.
    s.fijar_cuenta_clips(0);
    s.fijar_duracion_estimada(0);
    s.fijar_duracion_objetivo(targets.is_object() && targets.contains(tipo) ? targets[tipo] : Json(30));
    sec["clips"] = std::move(clips);
    recontar(sec);
    c.total_clips += static_cast<long long>(sec["clips"].size());
    c.total_duration += suma_duraciones(sec["clips"]);
    nuevas.push_back(std::move(sec));
  }
  c.sections = std::move(nuevas);
  for (auto& [clip, sg] : filas) {
    auto it = filas_tambien ? nuevos.find(clave(clip)) : nuevos.end();
    if (it != nuevos.end()) clip = it->second;
  }
  Json crono = Json::array();
  for (const Json& sec : c.sections)
    for (const Json& clip : sec["clips"]) crono.push_back(clip);
  ordenar_cronologico(crono, fa, ens);
  c.clips_cronologicos = crono;
}

}  // namespace

void etapa_armado(Corrida& c) {
  const Ensamblado& ens = c.servicios->ensamblado;
  Json& fa = *c.footage_analysis;
  auto arr = arrastre_de(c);
  // Uses the targets the selection left; if none were carried over, they are worked out again from
  // the preferences by the same formula.
  const Json targets = arr ? arr->adjusted_targets : objetivos(duracion_pedida(c.style_prefs));

  if (!c.transcription_ran) {
    long long n_full = 0;
    for (const Json& clip : c.all_selected) n_full += ens.has_full_speech(clip) ? 1 : 0;
    if (n_full)
      std::cout << "  [AVISO] Sin transcripción: " << n_full
                << " clip(s) de ceremonia/discurso van ENTEROS, sin recorte. Si en este material no hay discursos, activa "
                   "'Skip transcription'.\n";
  }
  // Runs before the probe is answered and before the sections exist, so what it changes in the
  // clips reaches both.
  if (ens.propagate_speech_sessions) ens.propagate_speech_sessions(c.all_selected, fa, c.transcripts, c.demoted);
  if (c.speech_probe) {
    if (ens.write_speech_candidates) {
      c.resultado = ens.write_speech_candidates(c.all_selected, c.transcripts, *c.speech_probe, fa);
    } else {
      ostrival::etapa_salteada("SpeechGate", "sin búsqueda de candidatos de discurso en este motor");
      c.resultado = Json::object();
    }
    return;
  }
  // Widens clips before they are grouped, so the section durations already count the full spans.
  if (ens.proteger_discursos) {
    const long long n = ens.proteger_discursos(c.all_selected, c.transcripts);
    if (n) std::cout << "  [Plan] Speech protection: expanded " << n << " clip(s) to full transcript span\n";
  }

  Secciones s = secciones_de(c.all_selected, targets);
  pases_finales(s, c.all_discards, ens);
  c.sections = s.sections;
  c.total_clips = s.total_clips;
  c.total_duration = s.total_duration;

  Json crono = Json::array();
  for (const Json& sec : c.sections)
    for (const Json& clip : sec["clips"]) crono.push_back(clip);
  ordenar_cronologico(crono, fa, ens);
  c.clips_cronologicos = crono;
  Filas filas = filas_de(crono, fa, ens);

  const EstadoCorrida& st = *c.estado;
  const Json& mdc = miembro(c.skill, "min_clip_duration");
  // The minimum is passed on only when the skill asks for more than the base; the small margin
  // keeps rounding noise from counting as more. With a base of 1.5, a setting of 1.5 gives null
  // and 2.0 gives 2.0.
  const Json minimo = mdc.is_number() && mdc.get<double>() > st.min_dur_base + 0.000001 ? mdc : Json();
  const Json tope = st.continuidad && st.tope_cont ? Json(*st.tope_cont) : Json();
  {
    auto [f, d] = ens.duracion_elegida(filas, minimo, tope, fa);
    filas = std::move(f);
    for (Json& x : d) c.all_discards.push_back(std::move(x));
  }
  // The shots per video are counted once the rules have made the cut's shots (a long row may
  // become several): here the rows only get their `puntaje`, which the rules rank by.
  const Json& por_video = miembro(c.skill, "fragmentos_por_clip");
  filas = ens.limitar_fragmentos(filas, Json()).first;
  // Called once on either path below: right after the rules, or alone when there are none.
  const auto limitar = [&] {
    auto [f, d] = ens.limitar_fragmentos(filas, por_video);
    filas = std::move(f);
    for (Json& x : d) c.all_discards.push_back(std::move(x));
  };
  if (ens.firolento_leer) {
    const Json registros = ens.firolento_leer(c.carpeta);
    // The records are kept even if there is no service to apply them or the list is empty; only
    // the applying below needs both.
    if (registros.is_array()) c.a_mano = registros;
    if (ens.firolento_aplicar && registros.is_array() && !registros.empty()) {
      auto [f, info] = ens.firolento_aplicar(filas, registros, fa, c.all_discards);
      filas = reordenar(std::move(f), fa, ens);
      c.firolento = info;
    }
  }
  const double min_dur = mdc.is_number() ? mdc.get<double>() : trimming::MIN_CLIP_DURATION;
  if (ens.reglas_del_corte) {
    auto [f, d, cuentas] =
        ens.reglas_del_corte(filas, fa, c.transcripts, c.skill, targets, min_dur, c.rejilla_previa, c.sobrantes_previos);
    if (cuentas.is_object() && cuentas.contains("rejilla")) c.rejilla = cuentas["rejilla"];
    // The rows as they stood before the rules, for secciones_de_filas to compare with. They can be
    // moved out because `filas` is refilled on the next line.
    const Filas antes = std::move(filas);
    filas = std::move(f);
    for (Json& x : d) c.all_discards.push_back(std::move(x));
    limitar();
    const long long ac = num(cuentas, "acortados", 0), rep = num(cuentas, "repetidos", 0), so = num(cuentas, "sobrantes", 0);
    if (ac || rep || so)
      std::cout << "  [Plan] Reglas del corte: " << ac << " plano(s) al largo de su regla, " << rep
                << " momento(s) ya mostrados fuera, " << so << " plano(s) de más en su sección" << std::endl;
    // Comes after limitar, so shots dropped by the limit per video leave the sections along with
    // those the rules took out.
    secciones_de_filas(c, antes, filas, fa, ens, targets);
  } else {
    limitar();
  }
  // The hand pins after every rule of the engine: what the user pinned keeps its own span, and a
  // shot pinned out leaves whatever the rules made of it. A pinned moment still plays once: the
  // other cameras' shots of it give it up. The sections then tell the rows the pins left.
  if (ens.rescates_leer) {
    const Json pins = ens.rescates_leer(c.carpeta);
    if (ens.rescates_aplicar && verdadero(pins)) {
      // A copy this time, since the pins are applied to `filas` itself and the comparison further
      // down still needs the earlier rows.
      const Filas antes = filas;
      filas = reordenar(ens.rescates_aplicar(filas, pins, fa, c.all_discards), fa, ens);
      if (ens.momentos_tras_pines) {
        auto [f, d, cuentas] = ens.momentos_tras_pines(filas, fa, c.transcripts, min_dur);
        // A shot trimmed around a pinned moment starts later: its place follows its new start.
        filas = reordenar(std::move(f), fa, ens);
        for (Json& x : d) c.all_discards.push_back(std::move(x));
        const long long rec = num(cuentas, "recortados", 0), fue = num(cuentas, "fuera", 0);
        if (rec || fue)
          std::cout << "  [Plan] Momentos fijados a mano: " << rec << " plano(s) de otra cámara recortados, " << fue
                    << " fuera" << std::endl;
      }
      // With false, the sections are rebuilt from the pinned rows but the rows keep the clips they
      // carry.
      secciones_de_filas(c, antes, filas, fa, ens, targets, false);
    }
  }
  std::cout << "  [Plan] Armando el orden del timeline…" << std::endl;
  // The last step touches only the rows: the sections and totals stay as the rules and pins left
  // them, and covering shots show up in c.filas alone.
  auto [f, tapados] = ens.tapar_cortes_invisibles(filas, fa);
  if (tapados) std::cout << "  [Plan] Corte invisible: " << tapados << " tapado(s) con un plano de la otra cámara\n";
  c.filas = std::move(f);
}

}  // namespace tramonte
