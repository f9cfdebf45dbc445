/*
 * Turns speech scenes or selected speech clips into one candidate record per video file and writes
 * the list to disk. The probe first filters scenes with the speech test, makes one clip per scene
 * and hands the clips to the writer that selected clips also go through. The writer groups clips
 * by path, fixes a preview name for each file, asks ffmpeg for a still and a sound excerpt, sorts
 * by voice and lets an optional enricher complete the records. A preview or enricher that fails
 * leaves a gap but does not stop the list, while an interruption is passed on. The `potente` copy
 * reads stored candidates back, so it has nothing to add before they exist.
 */
#include "tramonte/sonda.h"

#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>

#include <unicode/unistr.h>

#include "discursos/discursos.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "medios/salto.h"
#include "nodurel/nodurel.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "proyecto/archivos.h"
#include "tramonte/habla.h"
#include "tramonte/tramonte.h"

namespace tramonte {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

// Keeps the first 4 of the 20 digest bytes and writes each as two hex digits, high half first, so
// a byte of 10 gives "0a" and the result has 8 characters.
std::string sha1_8(const std::string& s) {
  AVSHA* ctx = av_sha_alloc();
  if (!ctx) throw std::bad_alloc();
  // The 160 selects SHA-1 among the variants this context supports, and its digest fills the 20
  // bytes of `dig` exactly.
  av_sha_init(ctx, 160);
  av_sha_update(ctx, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  std::uint8_t dig[20];
  av_sha_final(ctx, dig);
  av_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string r;
  for (int i = 0; i < 4; ++i) {
    r += hex[dig[i] >> 4];
    r += hex[dig[i] & 0xF];
  }
  return r;
}

// The "file:" prefix makes ffmpeg take the rest as a plain path, so a colon in a name is not read
// as a protocol nor a leading dash as an option. If the absolute path cannot be formed, the path
// is used as given.
std::string entrada(const std::string& video_file) {
  std::error_code ec;
  const fs::path a = fs::absolute(video_file, ec);
  return "file:" + (ec ? fs::path(video_file) : a).string();
}

// The first `n` code points of `s`.
std::string primeros(const std::string& s, std::size_t n) {
  // Counting and cutting happen on code points, so the cut cannot split a UTF-8 sequence.
  // `moveIndex32` turns the count into a UTF-16 index, which differs from it when a character
  // takes two units.
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  if (static_cast<std::size_t>(u.countChar32()) <= n) return s;
  const int32_t fin = u.moveIndex32(0, static_cast<int32_t>(n));
  std::string r;
  u.tempSubString(0, fin).toUTF8String(r);
  return r;
}

// The name alone decides reuse: a file already there is returned whatever instant or length `args`
// ask for. Names must therefore be distinct per video, which `_nombres_previa` provides. A folder
// that cannot be created throws to the caller, because this happens outside the catch of
// `_ffmpeg_a`.
std::optional<std::string> previa(const std::string& video_file, const fs::path& dir, const std::string& nombre,
                                  const char* ext, const std::vector<std::string>& args, double limite) {
  fs::create_directories(dir);
  const std::string base = nombre.empty() ? fs::path(video_file).stem().string() : nombre;
  const fs::path out = dir / (base + ext);
  std::error_code ec;
  if (fs::exists(out, ec)) return out.string();
  return _ffmpeg_a(out, args, limite);
}

Json mapa_o_vacio(const Json& v) { return v.is_object() ? v : Json::object(); }

}  // namespace

std::optional<std::string> _ffmpeg_a(const fs::path& out, const std::vector<std::string>& args, double timeout) {
  // The process id keeps two processes from writing the same partial. The real extension stays
  // last because ffmpeg picks the output format from it: V1.jpg under process 42 is written as
  // V1.42.parcial.jpg.
  const fs::path parcial =
      out.parent_path() / (out.stem().string() + "." + std::to_string(::getpid()) + ".parcial" + out.extension().string());
  auto quitar = [&] {
    std::error_code ec;
    fs::remove(parcial, ec);
  };
  try {
    std::vector<std::string> argv = {herramientas::ruta("ffmpeg"), "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(parcial.string());
    plataforma::OpcionesProceso o;
    o.capturar_salida = true;
    o.capturar_error = true;
    o.limite_s = timeout;
    const plataforma::ResultadoProceso r = plataforma::ejecutar(argv, o);
    std::error_code ec;
    // An exit code of 0 is not enough, since ffmpeg can end normally without having written a
    // file, so the partial must exist too.
    if (r.vencido || r.codigo != 0 || !fs::exists(parcial, ec)) {
      quitar();
      return std::nullopt;
    }
    // The final name appears only once ffmpeg has finished, which matters because `previa` takes a
    // file's presence as proof that it is done.
    plataforma::reemplazar(parcial, out);
    return out.string();
  } catch (const std::exception&) {
    // Must come first in the handler: otherwise an interruption caught here would end as an
    // ordinary failed preview and the run would go on.
    plataforma::relanzar_interrupcion();
    quitar();
    return std::nullopt;
  }
}

Json _nombres_previa(const Json& fa, const std::vector<std::string>& extra) {
  std::vector<std::string> rutas;
  if (fa.is_object())
    for (const auto& [ruta, fila] : fa.items())
      if (!filas::Metraje(fila).es_foto()) rutas.push_back(ruta);
  // A path present in both the analysis and `extra` is listed once. Counted twice, its stem would
  // seem to clash with itself and get a needless suffix.
  for (const auto& r : extra)
    if (std::find(rutas.begin(), rutas.end(), r) == rutas.end()) rutas.push_back(r);
  std::map<std::string, int> cuantas;
  for (const auto& r : rutas) ++cuantas[fs::path(r).stem().string()];
  Json n = Json::object();
  for (const auto& r : rutas) {
    const std::string stem = fs::path(r).stem().string();
    // With /a/C1.mp4, /b/C1.mp4 and /b/C2.mp4, both C1 files get a suffix from their own full path
    // and C2 keeps its bare stem.
    n[r] = cuantas[stem] > 1 ? stem + "-" + sha1_8(r) : stem;
  }
  return n;
}

std::optional<std::string> _extract_thumb(const std::string& video_file, double t, const fs::path& thumb_dir,
                                          const std::string& nombre) {
  const double instante = herramientas::redondear(std::max(0.0, t), 2);
  std::vector<std::string> args = medios::entrada_desde(instante, medios::salto_para(video_file, instante), entrada(video_file), 2);
  // One frame, 480 pixels wide; the -2 derives the height from the proportions and rounds it to an
  // even number.
  args.insert(args.end(), {"-frames:v", "1", "-vf", "scale=480:-2", "-q:v", "4"});
  return previa(video_file, thumb_dir, nombre, ".jpg", args, MINIATURA_LIMITE_S);
}

std::optional<std::string> _extract_audio(const std::string& video_file, double t, const fs::path& out_dir, double dur,
                                          const std::string& nombre) {
  // A negative start is raised to 0 and the length stays: speech centred at 4 s asks for a start
  // of -2 and gets the sound from 0 to 12 s.
  return previa(video_file, out_dir, nombre, ".wav",
                {"-ss", herramientas::fijo(std::max(0.0, t), 2), "-i", entrada(video_file), "-t",
                 herramientas::volcar(Json(dur)), "-vn", "-ac", "1", "-ar", "16000"},
                EXTRACTO_LIMITE_S);
}

Json _escenas_habladas(const EstadoCorrida& st, const Json& footage_analysis, const Json& transcripts, const Json& voz,
                       const std::set<std::string>& archivos) {
  Json r = Json::object();
  for (const std::string& vf : archivos) {
    const Json& escenas = filas::de_tabla(footage_analysis, vf).escenas();
    if (!escenas.is_array()) continue;
    const Json& tr = miembro(transcripts, vf);
    const Json& v = miembro(voz, vf);
    const std::string* mic = st.con_mic.buscar(vf);
    Json suyas = Json::array();
    for (const Json& e : escenas) {
      const std::string texto =
          _txt(vf, get_transcript_for_time(tr, filas::Escena(e).inicio().value_or(0.0), filas::Escena(e).fin().value_or(0.0)));
      // A voice value that is not a number, or a file without a microphone entry, reaches the test
      // as "unknown" and not as zero.
      if (_is_speech_scene(e, texto, v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt,
                           mic ? ConMic(*mic) : std::nullopt))
        suyas.push_back(e);
    }
    // Files without a speech scene get no key, so the probe makes no clips for them.
    if (!suyas.empty()) r[vf] = std::move(suyas);
  }
  return r;
}

EnriquecerDiscursos enriquecer_con(discursos::Servicios servicios) {
  // The services are moved into the closure, so the returned function owns them and can outlive
  // this call.
  return [servicios = std::move(servicios)](const Json& candidatos, const Json& fa, const Json& transcripts,
                                            const fs::path& data_folder, const Json& usados) {
    return discursos::enriquecer(candidatos, fa, transcripts, data_folder, usados, servicios);
  };
}

Json _sonda_discursos(const EstadoCorrida& st, const Json& footage_analysis, const Json& transcripts, const Json& voz,
                      const std::set<std::string>& archivos, const fs::path& data_folder,
                      const EnriquecerDiscursos& enriquecer) {
  const Json mapa = _escenas_habladas(st, footage_analysis, transcripts, voz, archivos);
  Json clips = Json::array();
  for (const auto& [vf, escenas] : mapa.items()) {
    double fin = 0.0;
    for (const Json& e : filas::de_tabla(footage_analysis, vf).escenas()) fin = std::max(fin, filas::Escena(e).fin().value_or(0.0));
    for (const Json& e : escenas) {
      const filas::Escena escena(e);
      const double ini = escena.inicio().value_or(0.0);
      const Json& giro = escena.rotacion_guardada();
      Json c = Json::object();
      const filas::TramoEditable t(c);
      t.fijar_video(vf);
      c["is_speech"] = true;
      // The clip runs from the scene's start to the latest scene end of the file, but its duration
      // is the scene's own: a scene from 10 to 25 s in a file whose scenes end at 90 s passes 10,
      // 90 and 15.
      t.fijar_recorrido(herramientas::redondear(ini, 3), herramientas::redondear(std::max(fin, escena.fin().value_or(0.0)), 3),
                        herramientas::redondear(escena.fin().value_or(0.0) - ini, 3));
      t.fijar_rotacion(giro.is_null() ? Json(0) : giro);
      clips.push_back(std::move(c));
    }
  }
  return _write_speech_candidates(st, clips, transcripts, data_folder, footage_analysis, enriquecer);
}

Json _write_speech_candidates(const EstadoCorrida& st, const Json& all_selected, const Json& transcripts,
                              const fs::path& data_folder, const Json& fa, const EnriquecerDiscursos& enriquecer) {
  const fs::path thumbs = data_folder / "speech_thumbs", audio = data_folder / "speech_audio";
  std::vector<fs::path> parciales;
  for (const fs::path& dir : {thumbs, audio}) {
    std::error_code ec;
    // The error code forms do not throw, so a folder that does not exist yet just yields no
    // partials.
    for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
      if (it->path().filename().string().find(".parcial") != std::string::npos) parciales.push_back(it->path());
  }
  herramientas::barrer_parciales(parciales);

  std::map<std::string, std::vector<const Json*>> por_archivo;  // ascending path, by character code
  if (all_selected.is_array())
    for (const Json& c : all_selected)
      if (verdadero(miembro(c, "is_speech"))) por_archivo[filas::Tramo(c).video_exigido()].push_back(&c);
  const auto idioma = _dominant_language(transcripts);
  std::vector<std::string> rutas;
  for (const auto& [vf, clips] : por_archivo) rutas.push_back(vf);
  // The clips' paths are passed as extras so that the `nombres.at` below finds every file, even
  // one the analysis does not hold.
  const Json nombres = _nombres_previa(fa, rutas);

  std::vector<Json> registros;
  for (const auto& [vf, clips] : por_archivo) {
    const Json* primero = clips.front();
    for (const Json* c : clips)
      if (filas::Tramo(*c).entrada_exigida() < filas::Tramo(*primero).entrada_exigida()) primero = c;
    static const Json vacio = Json::object();
    const Json& tr0 = miembro(transcripts, vf);
    const Json& tr = tr0.is_object() ? tr0 : vacio;
    const double voz = nodurel::voice_seconds_in_range(tr);
    const auto run = nodurel::longest_run(tr);
    // The middle of the longest run of speech, or of the earliest clip when there is no run. A run
    // from 40 to 60 s puts the still at 50 s and the excerpt from 44 to 56 s.
    const double centro = run ? (run->first + run->second) / 2.0
                              : (filas::Tramo(*primero).entrada_exigida() + filas::Tramo(*primero).salida_exigida()) / 2.0;
    std::string texto = nodurel::run_text(tr, run);
    if (texto.empty()) texto = nodurel::words_in_range(tr, 0.0, std::numeric_limits<double>::infinity()).texto;
    texto = primeros(texto, EXTRACTO_TEXTO);
    double dur = 0.0;
    for (const Json* c : clips) dur += c->at(filas::kDuracionEstimada).get<double>();
    const std::string nombre = nombres.at(vf).get<std::string>();
    const auto thumb = _extract_thumb(vf, centro, thumbs, nombre);
    const auto wav = _extract_audio(vf, centro - EXTRACTO_ANTES_S, audio, EXTRACTO_S, nombre);
    const Json& giro = filas::Tramo(*clips.front()).rotacion_guardada();
    registros.push_back(Json{{filas::kVideo, vf},
                             {"file_name", fs::path(vf).filename().string()},
                             {"speech_duration", herramientas::redondear(dur, 1)},
                             {"voice_seconds", voz},
                             {"strong", _speech_strong(st, transcripts, vf, idioma)},
                             {"hebreo", nodurel::is_hebrew_text(texto)},
                             {filas::kCuentaClips, static_cast<long long>(clips.size())},
                             {"transcript_excerpt", texto},
                             {"thumbnail", thumb ? Json(*thumb) : Json()},
                             {"audio", wav ? Json(*wav) : Json()},
                             {filas::kRotacion, giro.is_null() ? Json(0) : giro}});
  }
  // Most voice first; being stable, the sort leaves files with equal seconds in path order.
  std::stable_sort(registros.begin(), registros.end(), [](const Json& a, const Json& b) {
    return a["voice_seconds"].get<double>() > b["voice_seconds"].get<double>();
  });
  Json lista = Json::array();
  for (auto& r : registros) lista.push_back(std::move(r));
  try {
    Json usados = Json::object();
    for (const auto& [vf, clips] : por_archivo) {
      // Each group holds at least one clip, so the infinities are always replaced. Clips at 10 to
      // 25 s and 40 to 55 s give one stretch, 10 to 55 s, gap included.
      double a = std::numeric_limits<double>::infinity(), b = -std::numeric_limits<double>::infinity();
      for (const Json* c : clips) {
        a = std::min(a, filas::Tramo(*c).entrada_exigida());
        b = std::max(b, filas::Tramo(*c).salida_exigida());
      }
      usados[vf] = Json::array({a, b});
    }
    // Thrown inside the try on purpose: a missing enricher follows the same route as a failing
    // one, and `lista` keeps the sorted records because the assignment never happens.
    if (!enriquecer) throw std::runtime_error("sin evidencias de discursos en este motor");
    lista = enriquecer(lista, mapa_o_vacio(fa), transcripts, data_folder, usados);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    std::cerr << "no se pudieron enriquecer los discursos: " << e.what() << std::endl;
  }
  Json doc = {{"version", 1}, {"candidates", lista}};
  herramientas::escribir_json(data_folder / proyecto::ARCHIVO_DISCURSOS, doc, herramientas::kFormaIndent2Utf8);
  std::cout << "  [SpeechGate] " << lista.size() << " archivo(s) candidatos a discurso → speech_candidates.json"
            << std::endl;
  return doc;
}

// Candidates with a null `potente` are passed over, and an entry without a match keeps whatever it
// had. If two candidates name one file, the later one counts.
void _copiar_potente(Json& timeline, const fs::path& data_folder) {
  const auto cands = discursos::leer_candidatos(data_folder);
  if (!cands) return;
  std::map<std::string, Json> potente;
  for (const Json& c : *cands) {
    const Json& p = miembro(c, "potente");
    if (!p.is_null()) potente[filas::Tramo(c).video_exigido()] = p;
  }
  if (!timeline.is_array()) return;
  for (Json& e : timeline) {
    if (miembro(e, "is_speech") != Json(true)) continue;
    auto it = potente.find(filas::Tramo(e).video_exigido());
    if (it != potente.end()) e["potente"] = it->second;
  }
}

}  // namespace tramonte
