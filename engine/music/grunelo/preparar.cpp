// The ticked songs: downloads on four workers taken in the order they finish, the audio laws,
// the scores per slot and the candidates file; the command line.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>
#include <tuple>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "brelondo/brelondo.h"
#include "brelondo/clap.h"
#include "config/tablas.h"
#include "eventos/error_motor.h"
#include "eventos/errores.h"
#include "ferunda/ferunda.h"
#include "filas/cancion.h"
#include "filas/plan.h"
#include "grunelo/grunelo.h"
#include "grunelo/interno.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "olmedrin/olmedrin.h"
#include "plataforma/adelantos.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace grunelo {

namespace {

constexpr int kDescargas = 4;

std::string texto(const Json& o, const char* clave) {
  const Json& v = herramientas::miembro(o, clave);
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string unir(const std::vector<std::string>& xs, const std::string& sep) {
  std::string r;
  for (const auto& x : xs) r += (r.empty() ? "" : sep) + x;
  return r;
}

// Threads that each take the next item until none is left or the owner goes; the owner's
// going waits for the items under way.
class Trabajadores {
 public:
  Trabajadores(std::size_t hilos, std::size_t n, std::function<void(std::size_t)> tarea)
      : n_(n), tarea_(std::move(tarea)) {
    for (std::size_t i = 0; i < hilos; ++i) hilos_.emplace_back([this] {
        for (std::size_t k; !parar_ && (k = siguiente_++) < n_;) tarea_(k);
      });
  }
  ~Trabajadores() {
    parar_ = true;
    for (auto& h : hilos_) h.join();
  }
  Trabajadores(const Trabajadores&) = delete;
  Trabajadores& operator=(const Trabajadores&) = delete;

 private:
  const std::size_t n_;
  std::function<void(std::size_t)> tarea_;
  std::atomic<std::size_t> siguiente_{0};
  std::atomic<bool> parar_{false};
  std::vector<std::thread> hilos_;
};

// One finished download: the link with `file`, none when the song was not obtained, or the
// error the source let through.
struct Descarga {
  std::string id;  // of the ticked link
  std::optional<Json> link;
  std::exception_ptr error;
};

}  // namespace

Json leer_plan(const fs::path& data_dir) {
  const fs::path ruta = data_dir / "edit_plan.json";
  if (!fs::exists(ruta)) return Json{{filas::kLinea, Json::array()}};
  return herramientas::leer_json(ruta);
}

namespace {

// The stored candidates as the merge takes them: each an object with a text `id` and a finite
// `score`; [] without a file. None when the file is there but cannot be taken so (no regular
// file, past its bound, not JSON, another shape): the new file keeps it as `.ilegible`.
std::optional<Json> guardadas(const fs::path& data_dir) {
  const fs::path ruta = data_dir / "music_candidates.json";
  Json d;
  try {
    d = herramientas::leer_json(ruta, plataforma::kTopeDecisiones);
  } catch (const fs::filesystem_error& e) {
    std::error_code ec;
    if (e.code() == std::errc::no_such_file_or_directory && !fs::is_symlink(fs::symlink_status(ruta, ec)))
      return Json::array();
    return std::nullopt;
  } catch (const herramientas::ErrorJson&) {
    return std::nullopt;
  }
  if (!d.is_object()) return std::nullopt;
  const Json& c = herramientas::miembro(d, "candidates");
  if (c.is_null()) return Json::array();
  if (!c.is_array()) return std::nullopt;
  for (const Json& e : c) {
    const auto score = herramientas::numero(herramientas::miembro(e, "score"));
    if (!herramientas::miembro(e, "id").is_string() || !score || !std::isfinite(*score)) return std::nullopt;
  }
  return c;
}

// What the brief asks of a song: the voices it bars, the genres it wants and avoids, voice or
// instrumental, and the least tempo stability that is not a warning.
struct Leyes {
  std::set<std::string> voz;
  std::vector<std::string> want, avoid;
  std::string vocal;
  double min_est = 0;
};
Leyes leyes_del_pedido(const Json& brief) {
  Leyes l;
  l.voz = ferunda::vocal_gender_laws(brief).first;
  std::tie(l.want, l.avoid) = ferunda::genre_laws(brief);
  l.vocal = texto(brief, "vocal");
  l.min_est = config::MUSIC().at("min_tempo_stability").get<double>();
  return l;
}

// The warnings of analysed song `a`, or none when the brief drops it (said on the console). A
// reference song is never dropped.
std::optional<std::vector<std::string>> revisar(const Json& link, const Json& a, const Leyes& f,
                                                const ModeloAudio& modelo) {
  const std::string title = texto(link, "title");
  std::vector<std::string> w;
  const Json& ts = herramientas::miembro(a, "tempo_stability");
  if ((ts.is_number() ? ts.get<double>() : 1.0) < f.min_est) w.push_back("posible live/inestable");
  const double dur = filas::cancion::duracion_exigida(a);
  if (texto(link, "origin") != "reference") {
    if (!f.voz.empty()) {
      const Json& g = herramientas::miembro(a, "vocal_gender");
      if (g.is_string()) {
        const std::string gs = g.get<std::string>();
        if (f.voz.count("no_" + gs)) {
          dovenila::linea(std::string("  descartada (") + (gs == "female" ? "voz femenina" : "voz masculina") +
                          "): " + title);
          return std::nullopt;
        }
      } else {
        w.push_back("voz sin verificar");
      }
    }
    if (f.vocal == "vocal" || f.vocal == "instrumental") {
      const fs::path audio = texto(link, "file");
      const auto inst =
          modelo.instrumental ? modelo.instrumental(audio, dur) : brelondo::detect_instrumental(audio, dur);
      if (f.vocal == "vocal" && inst == true) {
        dovenila::linea("  descartada (instrumental, pediste con voz): " + title);
        return std::nullopt;
      }
      if (f.vocal == "instrumental" && inst == false) {
        dovenila::linea("  descartada (tiene voz, pediste instrumental): " + title);
        return std::nullopt;
      }
    }
    if (!f.want.empty() || !f.avoid.empty()) {
      const fs::path audio = texto(link, "file");
      const auto v = modelo.genero ? modelo.genero(audio, dur, f.want, f.avoid)
                                   : brelondo::detect_genre(audio, dur, f.want, f.avoid);
      if (v.verdict == "drop") {
        const std::string pedido = !f.want.empty() ? unir(f.want, ", ") : "sin " + unir(f.avoid, ", ");
        dovenila::linea("  descartada (g\u00e9nero " + v.top.value_or("") + ", pedido: " + pedido + "): " + title);
        return std::nullopt;
      }
      if (!v.verdict) w.push_back("g\u00e9nero sin verificar");
    }
  }
  return w;
}

}  // namespace

Json _existing_candidates(const fs::path& data_dir) {
  try {
    return guardadas(data_dir).value_or(Json::array());
  } catch (...) {
    plataforma::relanzar_interrupcion();
  }
  return Json::array();
}

Ajuste ajuste_por_slots(const Json& analysis, const std::vector<std::string>& activos, const Json& profiles,
                        bool is_reference, const std::vector<Json>& refs) {
  Ajuste a;
  a.slot_fit = Json::object();
  bool primero = true;
  for (const auto& s : activos) {
    auto [total, parts] = _score(analysis, s, profiles.at(s), is_reference, refs);
    a.slot_fit[s] = total;
    if (primero || total > a.total) {
      a.total = total;
      a.parts = std::move(parts);
      primero = false;
    }
  }
  return a;
}

void completar(Json& c, const Ajuste& a, double bonus, const Json& analysis) {
  c["score"] = herramientas::redondear(a.total + config::TASTE().at("audio_boost").get<double>() * bonus, 3);
  Json parts = a.parts;
  parts["taste_audio"] = herramientas::redondear(bonus, 3);
  c["score_parts"] = std::move(parts);
  c["slot_fit"] = a.slot_fit;
  c["bpm"] = herramientas::miembro(analysis, "bpm");
  filas::cancion::fijar_duracion(c, filas::cancion::duracion_guardada(analysis));
  const Json& emb = herramientas::miembro(analysis, "clap_emb");
  if (emb.is_array() && !emb.empty()) c["clap_emb"] = emb;
}

Json escribir_candidatas(const fs::path& data_dir, const Json& brief, double necesaria, const Json& nuevas,
                         const std::function<bool(const Json&)>& conservar) {
  plataforma::Cerrojo cerrojo = plataforma::Cerrojo::tomar(data_dir / "music_candidates.json.lock");
  std::set<std::string> ids;
  for (const auto& c : nuevas) ids.insert(c.at("id").get<std::string>());
  std::vector<Json> lista(nuevas.begin(), nuevas.end());
  const fs::path ruta = data_dir / "music_candidates.json";
  const std::optional<Json> previas = guardadas(data_dir);
  if (!previas) {
    // The unreadable file is kept beside the new one, beside any older copy.
    const fs::path copia = herramientas::guardar_ilegible(ruta);
    dovenila::linea("  aviso: " + ruta.string() + " no se pod\u00eda leer: se guarda como " + copia.string());
  }
  for (const auto& c : previas.value_or(Json::array()))
    if (conservar(c) && !ids.count(c.at("id").get<std::string>())) lista.push_back(c);
  std::stable_sort(lista.begin(), lista.end(), [](const Json& a, const Json& b) {
    return a.at("score").get<double>() > b.at("score").get<double>();
  });
  Json doc = Json::object();
  doc["brief"] = brief;
  doc["duration_needed"] = necesaria;
  doc["candidates"] = Json(lista);
  herramientas::escribir_json(ruta, doc, herramientas::kFormaIndent2Utf8);
  return doc;
}

Json prepare(const fs::path& data_dir, const std::vector<std::string>& ids, dovenila::MusicSource& source,
             const ModeloAudio& modelo, const std::function<void(const std::string&)>& al_tomar) {
  const fs::path ruta_links = data_dir / "music_links.json";
  if (!fs::exists(ruta_links)) {
    dovenila::linea("ERROR: falta music_links.json (correr Buscar primero): " + ruta_links.string());
    throw Fin(1);
  }
  const Json pagina = herramientas::leer_json(ruta_links);
  const Json& b = herramientas::miembro(pagina, "brief");
  const Json brief = b.is_null() ? Json::object() : b;
  std::map<std::string, Json> por_id;
  for (const auto& l : herramientas::miembro(pagina, "links").is_array() ? pagina["links"] : Json::array())
    por_id[l.at("id").get<std::string>()] = l;
  // Repeated ids are dropped, the first place kept.
  std::vector<Json> ticked;
  std::set<std::string> vistos;
  for (const auto& id : ids)
    if (vistos.insert(id).second && por_id.count(id)) ticked.push_back(por_id.at(id));
  if (ticked.empty()) {
    dovenila::linea("ERROR: ninguno de los ids elegidos est\u00e1 en music_links.json");
    throw Fin(1);
  }

  const Json profiles = _slot_profiles(leer_plan(data_dir));
  const std::vector<std::string> activos = slots_activos(profiles);
  const Leyes leyes = leyes_del_pedido(brief);

  // The source gets the absolute folder: `file` must name the song from any working folder.
  const fs::path carpeta = fs::absolute(data_dir) / "music_candidates";
  std::map<std::string, Json> analisis, aceptados;
  std::map<std::string, std::string> avisos;
  plataforma::Terminados<Descarga> terminados;
  std::exception_ptr fallo;
  int obtenidas = 0;
  {
    Trabajadores pool(std::min<std::size_t>(kDescargas, ticked.size()), ticked.size(), [&](std::size_t i) {
      const Json& l = ticked[i];
      Descarga d;
      d.id = texto(l, "id");
      try {
        // An id that cannot name a file never reaches the source: a failed download.
        if (dovenila::id_valido(texto(l, "id"))) {
          Json r = source.download_entries(Json::array({l}), carpeta);
          if (r.is_array() && !r.empty()) d.link = r[0];
        }
      } catch (...) {
        d.error = std::current_exception();
      }
      terminados.poner(std::move(d));
    });
    int contador = 0;
    const int n = static_cast<int>(ticked.size());
    for (int k = 0; k < n; ++k) {
      Descarga d = terminados.tomar();
      if (d.error) {
        if (!fallo) fallo = d.error;
        continue;
      }
      if (fallo) continue;
      if (al_tomar) al_tomar(d.id);
      if (!d.link) continue;
      ++obtenidas;
      const Json& link = *d.link;
      const std::string id = texto(link, "id"), title = texto(link, "title");
      ++contador;
      dovenila::linea("[" + std::to_string(contador) + "/" + std::to_string(n) + "] Analizando: " + title);
      Json a;
      try {
        brelondo::ServiciosCancion cancion;
        cancion.etiquetas = modelo.etiquetas;
        a = brelondo::analyze_track(texto(link, "file"), false, !leyes.voz.empty(), true, cancion);
      } catch (const std::exception& e) {
        plataforma::relanzar_interrupcion();
        dovenila::linea(std::string("  saltada (") + e.what() + ")");
        continue;
      }
      const std::optional<std::vector<std::string>> w = revisar(link, a, leyes, modelo);
      if (!w) continue;
      if (!w->empty()) avisos[id] = unir(*w, " \u00b7 ");
      analisis[id] = std::move(a);
      aceptados[id] = link;
    }
  }  // leaving the pool waits for the downloads still running
  if (fallo) std::rethrow_exception(fallo);
  // No ticked song could be downloaded (offline, or a yt-dlp that does not work): the network's
  // error, and the candidates stay as they were.
  if (obtenidas == 0 && source.sin_descargas()) {
    dovenila::linea(eventos::linea_error(eventos::ErrorMotor("sin_conexion")));
    throw Fin(1);
  }

  std::vector<Json> aceptadas;
  std::vector<std::pair<std::string, Json>> refs;
  for (const auto& l : ticked) {
    const std::string id = texto(l, "id");
    if (!aceptados.count(id)) continue;
    aceptadas.push_back(aceptados.at(id));
    if (texto(l, "origin") == "reference") refs.emplace_back(id, analisis.at(id));
  }
  Json entradas = Json::array();
  for (const auto& [id, a] : analisis) {
    const Json& emb = herramientas::miembro(a, "clap_emb");
    entradas.push_back(Json{{"id", id}, {"clap_emb", emb}});
  }
  const Json bonos = olmedrin::score_audio(entradas, brief);

  Json nuevas = Json::array();
  for (const auto& link : aceptadas) {
    const std::string id = texto(link, "id");
    std::vector<Json> otras;
    for (const auto& [rid, ra] : refs)
      if (rid != id) otras.push_back(ra);
    const bool is_ref = texto(link, "origin") == "reference";
    const Json& a = analisis.at(id);
    const Ajuste aj = ajuste_por_slots(a, activos, profiles, is_ref, otras);
    const Json& bono = herramientas::miembro(bonos, id);
    Json c = link;
    c["reference"] = is_ref;
    completar(c, aj, bono.is_number() ? bono.get<double>() : 0.0, a);
    if (avisos.count(id)) c["warning"] = avisos.at(id);
    nuevas.push_back(std::move(c));
  }
  const Json doc = escribir_candidatas(data_dir, brief, duracion_necesaria(profiles), nuevas,
                                       [](const Json& c) { return texto(c, "origin") == "local"; });
  olmedrin::record_analyzed(doc.at("candidates"), brief);
  dovenila::linea("OK: " + std::to_string(doc.at("candidates").size()) + " candidatas analizadas");
  return doc;
}

}  // namespace grunelo
