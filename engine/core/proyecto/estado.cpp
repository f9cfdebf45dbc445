/*
 * Gathers a project's state into one JSON report from its manifest, its analysis files, the camera
 * folders as they are now and the hooks of `Servicios`. `estado` reads manifest and analysis
 * first, compares them with the folders, and then adds job, speech groups, viewer media, cameras,
 * microphones and, when there is a cut, its summaries. Damage in the analysis or the speech
 * candidates is thrown as `analisis_danado`. An unusable plan, job progress or clock file only
 * leaves its part of the report empty. `videos_de_medios` also serves on its own, as the list of
 * videos the viewer needs.
 */
#include "proyecto/estado.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "eventos/error_motor.h"
#include "filas/manifiesto.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/trabajos.h"
#include "plataforma/archivos.h"
#include "plataforma/errores.h"
#include "plataforma/interrupcion.h"
#include "proyecto/archivos.h"
#include "proyecto/bloqueo.h"
#include "proyecto/camaras.h"
#include "proyecto/comun.h"
#include "proyecto/manifiesto.h"
#include "proyecto/material.h"
#include "proyecto/servicios.h"

namespace proyecto {

namespace {

// An error while looking, such as a folder that may not be entered, gives false instead of an
// exception.
bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// `v` when it is true as a value, else an empty object.
Json objeto_o_vacio(const Json& v) { return verdad(v) ? v : Json::object(); }

// Follows links, so the time is that of the target. Seconds and nanoseconds are joined: 10 s and
// 500,000,000 ns give 10.5.
double mtime(const fs::path& p) {
  struct stat s{};
  if (::stat(p.c_str(), &s) != 0) {
    int e = errno;
    throw fs::filesystem_error("no se pudo examinar", p, std::error_code(e, std::generic_category()));
  }
  return static_cast<double>(s.st_mtim.tv_sec) + static_cast<double>(s.st_mtim.tv_nsec) / 1e9;
}

// Fractions are cut towards zero, so 90.7 gives 90, and true gives 1. Other types throw.
long long giro_de(const Json& v) {
  if (v.is_number()) return static_cast<long long>(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  throw std::invalid_argument("video_rotation no es un número");
}

Json leer_si_existe(const fs::path& ruta, Json defecto) {
  if (!existe(ruta)) return defecto;
  return herramientas::leer_json(ruta);
}

// Each camera's clock as the last synchronisation left it (`sincronia.json`): how it was set,
// whether it wants a look, and why. Empty when there is none or it cannot be read: the clocks are
// then not told.
Json relojes_guardados(const fs::path& dir) {
  Json r;
  try {
    r = leer_si_existe(dir / "sincronia.json", Json::object());
  } catch (const herramientas::ErrorJson&) {
    return Json::object();
  } catch (const fs::filesystem_error& e) {
    // something else in its place: the clocks are not told; a refused read is the caller's
    if (!plataforma::otra_cosa_en_su_lugar(e.code())) throw;
    return Json::object();
  }
  const Json& c = herramientas::miembro(r, "camaras");
  // Records that are not objects are skipped. `revisar` is made a plain boolean, while `metodo`
  // and `detalle` pass as they were stored.
  Json out = Json::object();
  if (!c.is_object()) return out;
  for (const auto& [id, rec] : c.items())
    if (rec.is_object())
      out[id] = Json{{"metodo", herramientas::miembro(rec, "metodo")}, {"revisar", verdad(herramientas::miembro(rec, "revisar"))},
                     {"detalle", herramientas::miembro(rec, "detalle")}};
  return out;
}

Json decisiones(const fs::path& dir) {
  const fs::path ruta = dir / "speech_overrides.json";
  Json d = leer_decisiones_usuario(ruta, Json::object());
  // A `files` of the wrong type is treated as damage, whereas a missing one just means that
  // nothing has been decided.
  if (d.contains("files") && !d["files"].is_object()) decisiones_danadas(ruta);
  return d.contains("files") ? d["files"] : Json::object();
}

std::string sin_barra_final(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Stands in for the `resumen_velandra` hook, so the report keeps these fields without it; `medido`
// false tells that the zeros were not measured.
Json resumen_microfonos_vacio() {
  Json r = Json::object();
  r["medido"] = false;
  r["sincronizados"] = Json::array();
  r["revisar"] = Json::array();
  r["sin_voz"] = 0;
  r["soundbites"] = 0;
  return r;
}

// Only builds the error; the caller has to throw it.
eventos::ErrorMotor analisis_danado(const char* archivo = ARCHIVO_ANALISIS) {
  return eventos::ErrorMotor("analisis_danado", {{"archivo", archivo}});
}

}  // namespace

// Has three outcomes: nullopt when the file does not exist, the object, or a thrown
// `analisis_danado` naming the file. Callers can therefore take nullopt as "not analysed yet" and
// never as damage.
std::optional<Json> objeto_analizado(const fs::path& d, const char* archivo) {
  // Its head first: a file of another type is refused without reading the rest of it.
  std::optional<Json> o;
  try {
    o = herramientas::leer_objeto_json(d / archivo);
  } catch (const fs::filesystem_error& e) {
    if (plataforma::no_existe(e)) return std::nullopt;
    // A read refused for other reasons, such as permissions, goes up as it is, because analysing
    // again would not cure it.
    if (!plataforma::otra_cosa_en_su_lugar(e.code())) throw;
    throw analisis_danado(archivo);
  } catch (const herramientas::ErrorJson&) {
    throw analisis_danado(archivo);
  }
  // No value from `leer_objeto_json` counts as damage too, so a returned optional is always filled
  // unless the file is missing.
  if (!o) throw analisis_danado(archivo);
  return o;
}

namespace {

// The speech candidates the analysis (or the speech probe) wrote, [] without the file; one that
// cannot be read is the analysis's damage naming it, which analysing again replaces.
Json candidatos_de_discurso(const fs::path& dir) {
  const auto cand = objeto_analizado(dir, ARCHIVO_DISCURSOS);
  // The conditional yields a temporary, and binding it to the reference keeps it alive until the
  // return.
  const Json& lista = cand ? herramientas::miembro(*cand, "candidates") : Json();
  return lista.is_array() ? lista : Json::array();
}

}  // namespace

// One unsound row condemns the whole file, so callers can use the rows unchecked. A missing file
// gives an empty object, which `estado` reports as "falta".
Json leer_analisis(const fs::path& d) {
  auto fa = objeto_analizado(d, ARCHIVO_ANALISIS);
  if (!fa) return Json::object();
  for (const auto& [_, fila] : fa->items())
    if (!filas::fila_sana(fila)) throw analisis_danado();
  return std::move(*fa);
}

// With an analysis file the list comes from its rows; without one, from walking the camera
// folders, with turn 0 and the file's modification time as `hora`.
std::vector<VideoMedios> videos_de_medios(const fs::path& d) {
  std::vector<VideoMedios> r;
  const fs::path fa_ruta = d / ARCHIVO_ANALISIS;
  if (existe(fa_ruta)) {
    // Of a row only its path, turn and start are read: a damaged number elsewhere in one leaves
    // the list whole, so the analysis that makes the row again has its clips' media meanwhile.
    const Json fa = objeto_analizado(d, ARCHIVO_ANALISIS).value_or(Json::object());
    for (const auto& [k, e] : fa.items()) {
      if (!e.is_object()) throw analisis_danado();
      const filas::Metraje m(e);
      // Photos and other kinds have no viewer copy to prepare and are passed over.
      if (m.tipo() != filas::kTipoVideo) continue;
      VideoMedios v;
      v.ruta = k;
      Json meta = objeto_o_vacio(filas::Metraje(e).metadata_guardada());
      if (const Json& giro = filas::Metadatos(meta).rotacion_guardada(); verdad(giro)) v.giro = giro_de(giro);
      if (const auto t = m.inicio()) v.hora = *t;
      r.push_back(std::move(v));
    }
    return r;
  }
  Json p = leer(d);
  const solo::CamarasSueltas sueltas = solo::camaras_sueltas(p.at("camaras"));
  for (const auto& c : p.at("camaras")) {
    const fs::path carpeta = c.at("carpeta").get<std::string>();
    std::error_code ec;
    // A camera folder that is not there now adds no videos and does not fail the list.
    if (!fs::is_directory(carpeta, ec)) continue;
    for (const auto& v : _videos(carpeta, sueltas)) r.push_back({v.string(), 0, mtime(v)});
  }
  return r;
}

// Counts how far the viewer media have come. The four figures need not add up: with total 10, 6
// copies, 1 failed and 1 without original, 2 videos are still to be prepared.
Json _medios(const fs::path& dir, const Json& p, const Servicios& s) {
  // Also used by the last handler, so the total survives when the counting fails.
  auto total_manifiesto = [&]() -> Json {
    return p.is_object() && p.contains("videos_total") ? p["videos_total"] : Json(0);
  };
  try {
    // Without the hooks there is nothing to count; the throw leads to the zeros of the last
    // handler.
    if (!s.medios_leer || !s.medios_clave) throw std::runtime_error("sin índice de medios");
    Json idx = s.medios_leer(dir);
    if (!idx.is_object()) idx = Json::object();
    std::vector<VideoMedios> videos;
    Json total;
    if (existe(dir / "footage_analysis.json")) {
      videos = videos_de_medios(dir);
      total = static_cast<long long>(videos.size());
    } else {
      std::vector<std::string> raices;
      // The "/" added at the end keeps "/v/cam1" from claiming "/v/cam10/a.mp4" in the prefix
      // test.
      for (const auto& c : p.at("camaras"))
        raices.push_back(sin_barra_final(fs::path(c.at("carpeta").get<std::string>()).lexically_normal().string()) + "/");
      // Before the analysis the folders are not walked: only videos the index already knows are
      // looked at, and the total is the manifest's.
      for (const auto& [ruta, _] : idx.items()) {
        bool dentro = std::any_of(raices.begin(), raices.end(), [&](const std::string& r) { return ruta.rfind(r, 0) == 0; });
        if (dentro) videos.push_back({ruta, 0, 0.0});
      }
      total = total_manifiesto();
    }
    long long proxies = 0, fallidos = 0, sin_original = 0;
    for (const auto& v : videos) {
      const Json e = idx.contains(v.ruta) && idx[v.ruta].is_object() ? idx[v.ruta] : Json::object();
      const Json proxy = e.value("proxy", Json());
      const bool hay = verdad(proxy) && proxy.is_string() && existe(dir / proxy.get<std::string>());
      std::string clave;
      try {
        // The key is made from the original, so a system error here is taken as the original being
        // out of reach. A copy on disk still counts then; otherwise the video goes to
        // `sin_original`.
        clave = s.medios_clave(v.ruta, static_cast<int>(v.giro));
      } catch (const std::system_error&) {
        (hay ? proxies : sin_original) += 1;
        continue;
      }
      // An entry whose key differs from the present one describes another state of the video. It
      // counts neither as ready nor as failed, even if its copy is still on disk.
      const bool vigente = e.contains("clave") && e["clave"] == Json(clave);
      if (vigente && (hay || verdad(e.value("directo", Json())))) ++proxies;
      else if (vigente && verdad(e.value("fallo", Json()))) ++fallidos;
    }
    Json r = Json::object();
    r["proxies"] = proxies;
    r["total"] = total;
    r["fallidos"] = fallidos;
    r["sin_original"] = sin_original;
    return r;
  } catch (const plataforma::Interrupcion&) {
    // Handlers are tried in order, so this one stands before the general one; an interruption must
    // reach the caller and not end as a report of zeros.
    throw;
  } catch (const std::exception&) {
    Json r = Json::object();
    r["proxies"] = 0;
    r["total"] = total_manifiesto();
    r["fallidos"] = 0;
    r["sin_original"] = 0;
    return r;
  }
}

// True needs a complete sheet and no old thumbnails left. A hook that is not set raises no
// objection.
bool _miniaturas_completas(const fs::path& dir, const Servicios& s) {
  try {
    if (s.hoja_completas && !s.hoja_completas(dir)) return false;
    return !(s.hoja_hay_viejas && s.hoja_hay_viejas(dir));
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception&) {
    // A failed check answers "complete", so the report does not show thumbnails as pending because
    // of it.
    return true;
  }
}

// The progress is the third word of the lock file: "812 1700.5 0.42" gives 0.42. Fewer words, or a
// file that cannot be read, give nullopt.
std::optional<double> avance_guardado(const fs::path& dir) {
  std::string texto;
  try {
    texto = leer_archivo(dir / ARCHIVO_BLOQUEO, plataforma::kTopeCerrojo);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::istringstream in(texto);
  std::string w, tercera;
  for (int i = 0; i < 3 && (in >> w); ++i)
    if (i == 2) tercera = w;
  if (tercera.empty()) return std::nullopt;
  const char* p = tercera.c_str();
  char* fin = nullptr;
  double d = std::strtod(p, &fin);
  // Refuses a word without a number at its start and one with anything after it, such as "0.4x".
  if (fin == p || *fin) return std::nullopt;
  return d;
}

// Null covers a missing, unreadable or malformed plan alike; `estado` checks for the file
// separately where the difference matters.
Json plan_valido(const fs::path& dir) {
  std::string texto;
  try {
    texto = leer_archivo(dir / "edit_plan.json");
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!utf8_valido(texto)) return nullptr;
  try {
    Json plan = herramientas::cargar(texto);
    if (plan.is_object() && filas::linea_guardada(plan).is_array()) return plan;
  } catch (const herramientas::ErrorJson&) {
  }
  return nullptr;
}

double duracion_analizada(const Json& entrada) {
  const Json& guardadas = filas::Metraje(entrada).escenas_guardadas();
  Json escenas = verdad(guardadas) ? guardadas : Json::array();
  if (!escenas.empty()) {
    bool primero = true;
    double mayor = 0.0;
    for (const auto& s : escenas) {
      const filas::Escena e(s);
      // A scene without an end counts as 0, so it cannot lengthen the result.
      double fin = e.tiene_fin() ? e.fin_guardado().get<double>() : 0.0;
      if (primero || fin > mayor) mayor = fin;
      primero = false;
    }
    return mayor;
  }
  Json meta = objeto_o_vacio(filas::Metraje(entrada).metadata_guardada());
  if (const Json& d = filas::Metadatos(meta).duracion_guardada(); verdad(d)) return d.get<double>();
  return 0.0;
}

Json estado(const fs::path& dir, const Servicios& s) {
  Json p = leer(dir);
  Json fa = leer_analisis(dir);
  // The analysis against what the camera folders hold now: a clip gone, a video without its row
  // or a camera folder gone leaves it unfinished.
  const Material mat = material(p, fa);
  const long long hechos = mat.presentes;
  // The count of the folders takes precedence when they could be listed; the manifest's number is
  // the fallback.
  const Json videos_total = mat.listado ? Json(mat.en_carpetas) : p["videos_total"];

  // Stays "parcial" unless nothing has changed and, with the folders not listed, the videos
  // present reach the manifest's total: 8 of 10 is still partial.
  std::string analisis = "parcial";
  if (fa.empty()) analisis = "falta";
  else if (mat.sin_cambios() &&
           (mat.listado || (videos_total.is_number() && static_cast<double>(hechos) >= videos_total.get<double>())))
    analisis = "listo";

  // A copy, so the changes below reach the report and not the manifest.
  Json t = p.contains("trabajo") && verdad(p["trabajo"]) ? p["trabajo"] : Json(nullptr);
  if (!t.is_null() && filas::trabajos::estado_en_objeto(t) == "corriendo") {
    // A job still marked "corriendo" whose process is gone was cut short, and is reported so. Only
    // a live one gets the progress from the lock file.
    if (!vivo(t.value("pid", Json()), t.value("inicio", Json()), false)) {
      filas::trabajos::fijar_estado(t, "interrumpido");
    } else if (auto g = avance_guardado(dir)) {
      t["global"] = *g;
    }
  }

  // Speech groups: candidates of analysed (or provisionally published) files, by `grupo`.
  const Json decididos = decisiones(dir);
  std::unordered_set<std::string> indice;
  for (const auto& [k, e] : fa.items())
    if (e.is_object() && !filas::Metraje(e).es_foto()) indice.insert(k);
  // Provisional files count only while there is no valid plan; afterwards the analysed ones alone
  // decide.
  if (existe(dir / "provisorios.json") && plan_valido(dir).is_null()) {
    Json prov = herramientas::leer_json(dir / "provisorios.json");
    for (const auto& [k, _] : prov.items()) indice.insert(k);
  }
  const Json lista = candidatos_de_discurso(dir);
  std::vector<std::string> orden;
  std::map<std::string, std::vector<Json>> grupos;
  for (const auto& c : lista) {
    const Json vf = filas::Tramo(c).video_guardado_en_objeto();
    // Candidates of files outside `indice` are left out, for instance those of a photo or of a
    // video no longer analysed.
    if (!c.is_object() || !vf.is_string() || !indice.count(vf.get<std::string>())) continue;
    const Json g = c.value("grupo", Json());
    // A candidate without a group is grouped by its video, so several from one video form a single
    // group.
    const std::string clave = verdad(g) ? herramientas::volcar(g) : herramientas::volcar(vf);
    if (!grupos.count(clave)) orden.push_back(clave);
    grupos[clave].push_back(decididos.is_object() && decididos.contains(vf.get<std::string>())
                                ? decididos[vf.get<std::string>()]
                                : Json(nullptr));
  }
  long long pendientes = 0;
  for (const auto& [_, decisiones_grupo] : grupos) {
    auto es = [&](bool b) {
      return std::all_of(decisiones_grupo.begin(), decisiones_grupo.end(),
                         [&](const Json& d) { return d.is_boolean() && d.get<bool>() == b; });
    };
    // A group is settled when all its videos have the same decision. True with true is settled;
    // true with false, or true with none yet, is pending. Groups are made by adding a member, so
    // none is empty here.
    if (!es(true) && !es(false)) ++pendientes;
  }

  const Json plan = plan_valido(dir);
  // A timeline counts as a cut with a valid plan or with no plan file at all. A plan file that is
  // there but unusable means no cut.
  const bool corte = existe(dir / "timeline.xml") && (!plan.is_null() || !existe(dir / "edit_plan.json"));
  const bool en_pausa = p.contains("visor_en_pausa") && verdad(p["visor_en_pausa"]);

  Json r = Json::object();
  r["nombre"] = p["nombre"];
  r["analisis"] = analisis;
  r["analizados"] = hechos;
  r["videos_total"] = videos_total;
  r["sin_analizar"] = static_cast<long long>(mat.nuevos.size());
  Json faltan = Json::array();
  for (const auto& c : mat.faltan) faltan.push_back(Json{{"archivo", c.archivo}, {"ruta", c.ruta}, {"camara", c.camara}});
  r["faltan"] = std::move(faltan);
  r["discursos_pendientes"] = pendientes;
  r["discursos_total"] = static_cast<long long>(grupos.size());
  r["corte"] = corte;
  // The run number the cut's sequences carry in their names ("Seleccionados 04"), none without a plan.
  r["corrida"] = plan.is_object() && plan.contains("run") && plan["run"].is_number_integer() ? plan["run"] : Json(nullptr);
  r["trabajo"] = t;
  // While the viewer is paused nothing is counted: `medios` is null and the thumbnails are given
  // as complete.
  r["medios"] = en_pausa ? Json(nullptr) : _medios(dir, p, s);
  r["miniaturas"] = en_pausa ? true : _miniaturas_completas(dir, s);
  r["visor_en_pausa"] = en_pausa;
  Json camaras = Json::array();
  {
    // The ids follow the order of the manifest's cameras, so one index serves ids, cameras and
    // folder marks.
    auto ids = ids_camaras(p);
    const Json relojes = relojes_guardados(dir);
    for (size_t i = 0; i < ids.size(); ++i) {
      const Json& c = p["camaras"][i];
      Json o = Json::object();
      o["id"] = ids[i];
      o["nombre"] = c.at("nombre");
      o["carpeta"] = c.at("carpeta");
      // The bound guards against a list of folder marks shorter than the cameras; a camera without
      // a mark is reported as not there.
      o["esta"] = i < mat.carpeta_esta.size() && mat.carpeta_esta[i];
      if (relojes.contains(ids[i])) o["reloj"] = relojes[ids[i]];
      camaras.push_back(std::move(o));
    }
  }
  r["camaras"] = camaras;

  if (p.contains("audio") && verdad(p["audio"])) {
    Json m = Json::object();
    m["carpeta"] = p["audio"];
    std::error_code ec;
    m["esta"] = p["audio"].is_string() && fs::is_directory(p["audio"].get<std::string>(), ec);
    // The files of the folder the project uses, when it uses only some.
    if (p.contains("audio_archivos") && p["audio_archivos"].is_array() && !p["audio_archivos"].empty())
      filas::manifiesto::fijar_archivos(m, p["audio_archivos"]);
    Json resumen = s.resumen_velandra ? s.resumen_velandra(dir) : resumen_microfonos_vacio();
    // Written after `carpeta` and `esta`, so a key of the same name in the summary would replace
    // them.
    for (const auto& [k, v] : resumen.items()) m[k] = v;
    r["microfonos"] = m;
    r["zepetal"] = s.zepetal_pendiente ? s.zepetal_pendiente(dir) : false;
  }

  if (corte) {
    Json plan = plan_valido(dir);
    if (!plan.is_null()) {
      // Collects the files with a decision that is true; the cut summary gets them together with
      // the camera names by id.
      std::set<std::string> enteros;
      const Json files = decisiones(dir);
      if (files.is_object())
        for (const auto& [k, v] : files.items())
          if (verdad(v)) enteros.insert(k);
      Json nombres = Json::object();
      auto ids = ids_camaras(p);
      for (size_t i = 0; i < ids.size(); ++i) nombres[ids[i]] = p["camaras"][i].at("nombre");
      if (s.resumen_corte) {
        const Json corte_r = s.resumen_corte(plan, enteros, nombres);
        for (const auto& [k, v] : corte_r.items()) r[k] = v;
      }
      // Must come after the cut summary: the hook is given `r` with those keys already in it, and
      // its own keys replace any of the same name.
      if (s.resumen_proyecto) {
        const Json proyecto_r = s.resumen_proyecto(dir, p, fa, r);
        for (const auto& [k, v] : proyecto_r.items()) r[k] = v;
      }
    }
  }
  return r;
}

}  // namespace proyecto
