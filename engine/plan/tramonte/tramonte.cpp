// The builder: set-up and user controls, the per-file facts of the run, the stages of the cut
// (the build's services' `etapas`; without them the cut is empty), then the
// scan status, run number, coverage and the written document.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "ajustes/ajustes.h"
#include "config/tablas.h"
#include "config/aperturas.h"
#include "eventos/etapas.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "medios/rotaciones.h"
#include "ostrival/analisis_estado.h"
#include "plataforma/interrupcion.h"
#include "nodurel/nodurel.h"
#include "pelbrano/pelbrano.h"
#include "trimming/trimming.h"
#include "tramonte/habla.h"
#include "tramonte/sonda.h"
#include "tramonte/tramonte.h"

#include "filas/plan.h"
#include "tramonte/conexiones.h"
#include "tramonte/servicios_corte.h"

namespace tramonte {

using herramientas::miembro;
using herramientas::verdadero;

namespace {

// Works byte by byte on its own copy, so the caller's string is untouched. The cast to unsigned
// char is required: std::tolower is undefined for the negative values a plain char can hold for
// accented letters.
std::string minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A null, a string or any other non-number gives the default `d`, so callers can pass the result
// of a lookup without checking that the key was there.
double num(const Json& v, double d = 0.0) { return v.is_number() ? v.get<double>() : d; }

// Splits the comma-separated `narrative_order` preference into section names; anything but a
// string falls back to the built-in order. Each piece is trimmed of spaces and tabs, lower-cased,
// then translated through SECTION_NAME_MAP; a name the table lacks stays as typed, in lower case.
Json orden_narrativo(const Json& style_prefs) {
  Json r = Json::array();
  const Json& n = miembro(style_prefs, "narrative_order");
  if (!n.is_string()) {
    for (const auto& s : EVENT_NARRATIVE_ORDER()) r.push_back(s);
    return r;
  }
  std::string t = n.get<std::string>();
  std::size_t a = 0;
  // For "a,b" the pieces start at 0 and 2; after the last one `b` is the length 3, so `a` becomes
  // 4 and the loop ends.
  while (a <= t.size()) {
    std::size_t b = t.find(',', a);
    if (b == std::string::npos) b = t.size();
    std::string p = t.substr(a, b - a);
    const auto i = p.find_first_not_of(" \t");
    const auto j = p.find_last_not_of(" \t");
    p = i == std::string::npos ? "" : minusculas(p.substr(i, j - i + 1));
    for (const auto& [libre, seccion] : SECTION_NAME_MAP())
      if (libre == p) p = seccion;
    if (std::find(r.begin(), r.end(), Json(p)) == r.end()) r.push_back(p);  // the first mention decides the place
    a = b + 1;
  }
  return r;
}

// The probe when no speech gate took it: every file not demoted and whose talk is not a
// photographer's directions, judged scene by scene.
Json _sonda_sin_compuerta(Corrida& c) {
  EstadoCorrida& st = *c.estado;
  st.aplausos = _con_aplausos(c.carpeta);
  Json voz = Json::object(), todas = Json::object();
  // Files the user confirmed and those listed in `con_mic` go to `_operativos` together as the
  // protected set.
  std::set<std::string> protegidos = c.confirmed;
  for (const auto& [ruta, texto] : st.con_mic.items()) protegidos.insert(ruta);
  for (const auto& [ruta, fila] : c.footage_analysis->items()) {
    const Json& cadena = miembro(pelbrano::VOZ(), ruta);
    // A voice length already held by pelbrano wins; only without one are the seconds counted from
    // the transcript.
    voz[ruta] = cadena.is_number() ? cadena.get<double>() : nodurel::voice_seconds_in_range(miembro(c.transcripts, ruta));
    const Json& t = miembro(c.transcripts, ruta);
    // A file without a usable transcript still gets an entry, an empty object, so `todas` covers
    // the whole analysis.
    todas[ruta] = t.is_object() ? t : Json::object();
  }
  const std::set<std::string> ordenes = _operativos(todas, protegidos, st.aplausos);
  std::set<std::string> archivos;
  for (const auto& [ruta, fila] : c.footage_analysis->items())
    if (!c.demoted.count(ruta) && !ordenes.count(ruta)) archivos.insert(ruta);
  return _sonda_discursos(st, *c.footage_analysis, c.transcripts, voz, archivos, *c.speech_probe,
                          c.servicios->ensamblado.enriquecer_discursos);
}

}  // namespace

// Edits the caller's analysis in place. Photos are not counted, so a file with one video scene and
// several photos still qualifies, while one with two video scenes keeps its types as they are.
void _secciones_neutras(Json& footage_analysis) {
  for (auto& [ruta, fila] : footage_analysis.items()) {
    if (!filas::Metraje(fila).escenas().is_array()) continue;
    Json* unica = nullptr;
    int n = 0;
    for (Json& s : filas::MetrajeEditable(fila).escenas_editables()) {
      if (verdadero(miembro(s, "is_photo"))) continue;
      ++n;
      // The pointer goes into the row's own scene array; it stays valid because nothing is added
      // to or removed from that array before it is used.
      unica = &s;
    }
    if (n != 1 || !unica->is_object()) continue;
    // The keyword is looked up in the lower-cased file name alone; folder names play no part. A
    // file whose name does give a section keeps its scene type.
    if (!config::seccion_por_nombre(minusculas(fs::path(ruta).filename().string()))) filas::EscenaEditable(*unica).fijar_tipo("general");
  }
}

Json build_music_info(const std::optional<std::string>& music_file, const Json& style_prefs) {
  // Returns the preference as stored, whatever its JSON type, and the default only when the key is
  // absent.
  auto pref = [&](const char* k, const char* d) {
    return style_prefs.is_object() && style_prefs.contains(k) ? style_prefs[k] : Json(d);
  };
  Json m = Json::object();
  if (music_file && !music_file->empty()) {
    std::string p = *music_file;
    // With HOME set to /home/u, "~/a.mp3" becomes "/home/u/a.mp3"; without HOME the path is left
    // as given.
    if (p.rfind("~", 0) == 0)
      if (const char* h = std::getenv("HOME")) p = std::string(h) + p.substr(1);
    // The error-code overloads report a failure through `ec` instead of throwing, so a path that
    // cannot be resolved does not stop the build.
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    // Links and dot parts resolved; the file need not exist.
    if (fs::path r = fs::weakly_canonical(abs, ec); !ec) abs = r;
    std::string ext = abs.extension().string();
    // `extension()` includes the dot, so ".mp3" is cut to "mp3" and then upper-cased to "MP3"; a
    // file without an extension gives an empty format.
    if (!ext.empty()) ext = ext.substr(1);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    m["file"] = abs.string();
    filas::fijar_nombre_musica(m, abs.filename().string());
    m["format"] = ext;
    m["sync_strategy"] = pref("trivasco", "yes - cut on beat drops and key phrases");
    m["bpm_preference"] = pref("music_bpm", "70-90");
    m["note"] = "Import this file into the Premiere Pro timeline at position 0:00. Align section starts to musical phrases. "
                "Use the sync_strategy above to time your cuts.";
  } else {
    m["file"] = nullptr;
    m["note"] = "No music file provided. Drop a song into the project music/ folder and re-run.";
    m["sync_strategy"] = pref("trivasco", "yes - cut on beat drops and key phrases");
  }
  return m;
}

Json tramonte(const ServiciosCorte& servicios, Json& footage_analysis, const Json& transcripts, const Json& style_prefs, const fs::path& output_path,
              const std::optional<std::string>& music_file, const Json& rotation_overrides, const Llamada& llamada,
              EstadoCorrida* estado) {
  EstadoCorrida propio;
  // The state is the caller's when one is passed, so it can be read after the return, else a local
  // one. Either way it is reset first, and nothing from an earlier run carries over.
  EstadoCorrida& st = estado ? *estado : propio;
  st = EstadoCorrida{};
  const ServiciosCorte& v = servicios;
  Corrida c;
  // The run points at the caller's analysis instead of copying it, so edits made from here on are
  // seen by the caller too.
  c.footage_analysis = &footage_analysis;
  c.estado = &st;
  c.servicios = &servicios;
  const EnCurso en_curso(st);
  c.output_path = output_path;
  c.carpeta = output_path.parent_path();
  c.no_speech = llamada.no_speech;
  c.rejilla_previa = llamada.rejilla;
  c.piso_previo = llamada.piso;
  c.sobrantes_previos = llamada.sobrantes;

  // Set-up and the user's controls.
  st.mp = config::mp_de(footage_analysis);
  eventos::etapa("armar", "candidatos");
  // `no_speech` demotes every file and takes precedence over an explicit `demoted` list, which is
  // then not read.
  if (llamada.no_speech) {
    for (const auto& [ruta, fila] : footage_analysis.items()) c.demoted.insert(ruta);
  } else if (llamada.demoted) {
    c.demoted = *llamada.demoted;
  }
  if (llamada.confirmed) c.confirmed = *llamada.confirmed;
  _secciones_neutras(footage_analysis);
  c.style_prefs = style_prefs;
  c.music_info = build_music_info(music_file, style_prefs);
  c.skill_base = load_skill(style_prefs);
  // Two skills are kept: `skill_base` as loaded, which the base minimums below come from, and
  // `skill`, to which the user's controls are applied.
  c.skill = c.skill_base;
  Json controles;
  // Without a reader, or when the `controles` it returns is not an object, the Recommended
  // controls are the ones validated and applied.
  if (v.proyecto.ajustes_leer) controles = miembro(v.proyecto.ajustes_leer(c.carpeta), "controles");
  c.controles = ajustes::validar(controles.is_object() ? controles : ajustes::RECOMENDADO());
  c.skill = ajustes::a_skill(c.skill, c.controles);

  st.min_dur_base = num(c.skill_base["min_clip_duration"], trimming::MIN_CLIP_DURATION);
  // The learned minimum duration, offered beside the base minimum and never applied. Computed
  // also while the criterion is off (its read keeps a broken index aside), but then not written.
  if (v.proyecto.sugerencias_calcular) {
    Json s = v.proyecto.sugerencias_calcular(st.min_dur_base);
    if (verdadero(miembro(config::CRITERIO(), "duracion_aprendida"))) c.sugerencias = std::move(s);
  }
  st.continuidad = verdadero(c.skill["continuidad"]);
  // No numeric limit means no value at all, which stays distinct from a limit of zero.
  st.tope_cont = c.skill["tope_continuidad"].is_number() ? std::optional<double>(c.skill["tope_continuidad"].get<double>())
                                                          : std::nullopt;
  st.fac_exi = ajustes::fac(c.controles["exi"].get<double>());
  st.min_score_base = num(c.skill_base["min_score"], trimming::MIN_SCORE);
  st.shake_factor = num(c.skill["shake_factor"], 1.0);
  st.fac_mov = num(c.skill["fac_mov"], 1.0);
  st.fac_foc = num(c.skill["fac_foc"], 1.0);
  st.fac_luz = num(c.skill["fac_luz"], 1.0);
  c.min_dur = c.skill["min_clip_duration"];
  c.motion_reject = c.skill["motion_reject_threshold"];

  // Per-file facts.
  try {
    Json giros = Json::object();
    for (const auto& [ruta, fila] : footage_analysis.items()) {
      giros[ruta] = filas::Metadatos(filas::Metraje(fila).metadata()).rotacion_guardada_o_cero();
    }
    medios::set_rotations(giros);
  } catch (const std::exception&) {
    // An ordinary error while setting rotations is dropped and the build goes on; an interruption
    // must not be swallowed with it.
    plataforma::relanzar_interrupcion();
  }
  c.transcripts = pelbrano::preparar(servicios.cadenas, c.carpeta, footage_analysis, transcripts);
  for (const auto& [ruta, fila] : footage_analysis.items()) {
    // A file of unknown length is recorded as 0.0, so every analysed file has an entry.
    st.file_dur.poner(ruta, filas::Metraje(fila).duracion().value_or(0.0));
  }
  c.rotation_overrides = rotation_overrides.is_object() ? rotation_overrides : Json::object();

  for (const auto& [ruta, fila] : footage_analysis.items()) {
    if (filas::Metraje(fila).es_foto()) ++c.photo_count; else ++c.video_count;
  }
  c.narrative_order = orden_narrativo(style_prefs);

  c.speech_probe = llamada.speech_probe ? std::optional<fs::path>(fs::absolute(*llamada.speech_probe)) : std::nullopt;
  c.precalentar = llamada.precalentar;
  // The speech probe answers with its candidates file instead of a plan: from the gate, from the
  // selection's clips, or, without a selection stage, from every file the gate would let through.
  auto sonda = [&] {
    // Candidates left by a stage are returned as they are; the ungated probe runs only when there
    // are none.
    if (!c.sonda) c.sonda = _sonda_sin_compuerta(c);
    return *c.sonda;
  };
  // Order matters from here to the last early return: each stage works on what the earlier ones
  // left in `c`, and a stage may set `resultado` to end the run. All these returns come before the
  // run number is taken and the plan written, so a probe or a pre-measurement changes neither.
  if (v.etapas.seleccion) v.etapas.seleccion(c);
  if (c.resultado) return *c.resultado;
  // Without a selection stage the probe needs nothing from measurement or assembly, so it answers
  // before they run. With one, it waits until the assembly is done, at the later check.
  if (c.speech_probe && !v.etapas.seleccion) return sonda();
  if (llamada.precalentar) return Json::object();
  if (v.etapas.calidad) v.etapas.calidad(c);
  if (v.etapas.armado) v.etapas.armado(c);
  if (c.resultado) return *c.resultado;
  if (c.speech_probe) return sonda();

  // Scan status, run number, coverage.
  const EstadoEscaneo escaneo = _estado_escaneo(footage_analysis);
  const long long run = _numero_corrida(c.carpeta, llamada.al_final);
  Json sin_cobertura = _tomas_sin_cobertura(footage_analysis, c.clips_cronologicos, c.all_discards, c.archivos_faltan);
  if (!sin_cobertura.empty()) {
    std::cout << "\n  [Cobertura] " << sin_cobertura.size() << " toma(s) NO aportaron ningún plano — revisalas:\n";
    for (const Json& r : sin_cobertura) {
      char b[128];
      // Rounded to whole seconds for the console: 12.4 prints as "12". The record itself keeps its
      // value.
      std::snprintf(b, sizeof b, "%.0f", num(r["duracion_filmada"]));
      std::cout << "      " << fs::path(filas::Tramo(r).video_exigido()).filename().string() << "  (" << b
                << "s filmados)  motivo: " << r["motivo"].get<std::string>() << "  ·  mejor tramo: ";
      // A take with a best span such as [3, 7.5] prints "3.0-7.5s"; one whose record holds no
      // array had no candidate.
      if (r["mejor_tramo"].is_array()) {
        std::snprintf(b, sizeof b, "%.1f-%.1fs", num(r["mejor_tramo"][0]), num(r["mejor_tramo"][1]));
        std::cout << b << "\n";
      } else {
        std::cout << "sin candidatos\n";
      }
    }
    std::cout << std::flush;
  } else {
    std::cout << "\n  [Cobertura] todas las tomas aportaron al menos un plano" << std::endl;
  }
  // This stage may change the coverage records, so it has to run before `_documento` reads them.
  if (v.etapas.fuera_de_tramo) v.etapas.fuera_de_tramo(c, sin_cobertura);

  c.rotulo = v.etapas.rotulo;
  // A build with its own clock gets its time from there; otherwise the system clock is used.
  c.ahora = v.reloj ? v.reloj() : std::chrono::system_clock::now();
  Json plan = _documento(c, escaneo, run, sin_cobertura);
  if (v.etapas.finales) v.etapas.finales(c, plan);
  _cuentas_del_corte(plan);  // after the last steps, which stack angles and may drop some
  // Runs after the account is made, so it sees the final timeline and totals, and it is the last
  // change before the write.
  if (v.etapas.razones) v.etapas.razones(c, plan);
  // The queued write copies the path and the plan because it runs after this function has
  // returned, when its locals are gone. Without a queue the file is written at once.
  if (llamada.al_final)
    llamada.al_final->push_back([output_path, plan] { herramientas::escribir_json(output_path, plan, herramientas::kFormaIndent2); });
  else
    herramientas::escribir_json(output_path, plan, herramientas::kFormaIndent2);
  return plan;
}

}  // namespace tramonte
