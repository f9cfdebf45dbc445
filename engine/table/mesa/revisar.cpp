// The review list `revisar`: what the engine could not do for the project, as coded notices.
#include <algorithm>
#include <map>
#include <system_error>

#include "filas/plan.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "mesa/mesa.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"

namespace mesa {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

// Serves only as the name printed in the `discursos_ilegibles` notice. The records themselves are
// read through the services.
constexpr const char* kFirolento = "firolento.json";

std::string nombre_de(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// A path outside the table gives null rather than an error, so a notice about a missing video
// still carries its `a` key.
Json indice_de(const Indice& idx, const std::string& ruta) {
  auto it = idx.find(ruta);
  return it != idx.end() ? Json(it->second) : Json(nullptr);
}

Json aviso(const char* codigo, const std::string& n) { return Json{{"c", codigo}, {"n", n}}; }

Json aviso_archivo(const char* codigo, const std::string& ruta, const Indice& idx) {
  Json a = aviso(codigo, nombre_de(ruta));
  a["a"] = indice_de(idx, ruta);
  return a;
}

const Json& meta_de(const Json& fila) { return filas::Metraje(fila).metadata(); }

// Groups 1 and 2: unreadable videos, then videos kept whole without scene detection.
void videos(const Json& fa, const Indice& idx, Json& r) {
  // Holds pointers into `fa`, so the rows are not copied and `fa` must stay unchanged while the
  // list is in use.
  std::vector<std::pair<std::string, const Json*>> filas;
  for (const auto& [k, v] : fa.items())
    if (v.is_object()) filas.emplace_back(k, &v);
  std::sort(filas.begin(), filas.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // Two passes over the same sorted rows keep every unreadable video ahead of the first one
  // without scenes.
  for (const auto& [ruta, f] : filas)
    if (verdadero(miembro(meta_de(*f), "ilegible"))) r.push_back(aviso_archivo("video_ilegible", ruta, idx));
  for (const auto& [ruta, f] : filas) {
    const Json& m = meta_de(*f);
    // A video flagged both `sin_escenas` and `ilegible` gets one notice, the unreadable one from
    // the first pass.
    if (verdadero(miembro(m, "sin_escenas")) && !verdadero(miembro(m, "ilegible")))
      r.push_back(aviso_archivo("escenas_sin_detectar", ruta, idx));
  }
}

// The project's camera ids, in camera order; none without a project file.
std::vector<std::string> ids_de(const fs::path& d) {
  std::error_code ec;
  // With an error code `exists` does not throw. A failed check counts as no project file, and the
  // empty result makes `relojes` skip its recording-time test.
  if (!fs::exists(d / proyecto::ARCHIVO, ec)) return {};
  return proyecto::ids_camaras(proyecto::leer(d));
}

// Group 3: clocks flagged for review that the user did not set by hand, and cameras whose clips
// carry no recording time of their own (a hand clock moves their hours, not their order: they
// follow their file numbers), said so.
void relojes(const Json& camaras, const std::vector<std::string>& ids, const Json& fa, Json& r) {
  // Camera and id are paired by position, so both lists must share the same order. The bound on
  // `ids` covers a list that is shorter or empty.
  for (std::size_t i = 0; i < camaras.size(); ++i) {
    const Json& reloj = camaras[i].at("reloj");
    const bool sin_hora = i < ids.size() && filas::camara_sin_hora_propia(fa, ids[i]);
    // A hand-set clock silences the `revisar` flag but not the missing recording time. With
    // `revisar` true and `metodo` "manual" there is no notice, unless the clips lack their own
    // time; then it is added with its `motivo`.
    if (sin_hora || (verdadero(miembro(reloj, "revisar")) && miembro(reloj, "metodo") != "manual")) {
      Json a = aviso("hora_dudosa", camaras[i].at("nombre").get<std::string>());
      a["cam"] = static_cast<long long>(i);
      if (sin_hora) a["motivo"] = "sin_hora_propia";
      r.push_back(std::move(a));
    }
  }
}

// Group 4: speech angles that could not be synced, each video once.
void angulos(const Json& plan, const Indice& idx, Json& r) {
  // Discards are queued before the marked angles, and the first entry for a video wins. A video
  // present in both is therefore reported once, as `angulo_sin_sincronia`.
  std::vector<std::pair<const char*, const Json*>> serie;
  for (const auto& e : filas::descartes_guardados(plan))
    if (filas::Tramo(e).motivo() == "discurso_otro_angulo") serie.emplace_back("angulo_sin_sincronia", &e);
  for (const auto& e : miembro(miembro(plan, "firolento"), "sin_angulo"))
    serie.emplace_back("angulo_marcado_sin_sincronia", &e);
  std::set<std::string> vistos;
  for (const auto& [codigo, e] : serie) {
    const std::string ruta = filas::Tramo(*e).video_exigido();
    if (!vistos.insert(ruta).second) continue;
    r.push_back(aviso_archivo(codigo, ruta, idx));
  }
}

// Groups 5 and 6: the hand-marked speeches file and the pieces whose video is gone.
void hablas_a_mano(const fs::path& d, const Indice& idx, Json& r, const Servicios& s) {
  // The count is reduced to one notice: three broken records give the same single line as one.
  if (firolento_rotos(d, s) > 0) r.push_back(aviso("discursos_ilegibles", kFirolento));
  for (const auto& registro : firolento_leer(d, s)) {
    for (const auto& pieza : registro.at("piezas")) {
      const std::string ruta = filas::Tramo(pieza).video_exigido();
      std::error_code ec;
      // A piece counts as gone when its video is not in the table or not on disk, and a failed
      // disk check counts as not there. Nothing removes repeats, so two pieces of one missing
      // video give two notices.
      if (!idx.count(ruta) || !fs::exists(ruta, ec)) r.push_back(aviso_archivo("discurso_pieza_falta", ruta, idx));
    }
  }
}

// Group 7: recorder files, in path order, at most one notice each.
void microfonos_revisar(const fs::path& d, const Json& fichas, const Json& fa, const Json& plan, const Indice& idx,
                        Json& r, const Servicios& sv) {
  const Json listos = velandra_para_reemplazar(fichas, sv);
  const Json& tl_plan = filas::linea(plan);
  // A plan without a timeline array becomes an empty one. The loop below then does nothing, and no
  // recorder can be reported as unused.
  const Json tl = tl_plan.is_array() ? tl_plan : Json::array();
  const Json con_enlaces = enlaces_con_enlaces(fichas, d, sv);
  const Json usables = velandra_audios_usables(con_enlaces, sv);
  // Bare file names of the microphone pieces still placed in the cut. `en_corte` has to reduce its
  // path to a bare name too, or the lookups would not match.
  std::set<std::string> usados;
  for (const auto& e : tl) {
    if (!verdadero(miembro(e, "velandra"))) continue;
    for (const auto& pieza : velandra_piezas_vigentes(e, usables, sv)) {
      const Json& a = miembro(pieza, "archivo");
      if (a.is_string()) usados.insert(nombre_de(a.get<std::string>()));
    }
  }
  Json sin_micro = Json::object();
  // Left empty when there are no usable recordings or no timeline, which disables the
  // `mic_plano_*` branch further down.
  if (!usables.empty() && !tl.empty())
    sin_micro = velandra_planos_sin_micro(tl, con_enlaces, velandra_voz_sin_musica(d, fa, sv), sv);
  const bool vieja = velandra_version_medida(d, sv) < 5;

  std::map<std::string, const Json*> orden;  // path order
  for (const auto& [k, v] : fichas.items()) orden.emplace(k, &v);
  // Maps an original recording to its duplicates. Duplicates get no notice of their own, but their
  // use in the cut counts for the original.
  std::map<std::string, std::vector<std::string>> copias;
  for (const auto& [k, v] : fichas.items()) {
    const std::string de = filas::Grabadora(v).duplicado_de();
    if (!de.empty()) copias[de].push_back(k);
  }
  // When a record has corrected audio, that file's name is the one looked for in the cut. A path
  // without a record, or without a correction, is looked up under its own name.
  auto en_corte = [&](const std::string& f) {
    auto it = orden.find(f);
    const std::string corregido = it != orden.end() ? filas::Grabadora(*it->second).audio_corregido() : "";
    const std::string ruta = !corregido.empty() ? corregido : f;
    return usados.count(nombre_de(ruta)) > 0;
  };

  // The tests run in priority order and each one that matches ends with `continue`, which keeps a
  // recording to one notice. Reordering them changes which problem the user is told about.
  for (const auto& [ruta, pf] : orden) {
    const Json& ficha = *pf;
    const std::string n = nombre_de(ruta);
    const filas::Grabadora g(ficha);
    if (g.es_duplicado()) continue;
    if (g.clase() != "voz") {
      r.push_back(aviso("mic_sin_voz", n));
      continue;
    }
    if (miembro(ficha, "copia_fallo") == "sin_espacio") {
      r.push_back(aviso("mic_sin_espacio", n));
      continue;
    }
    const Json& planos = miembro(sin_micro, ruta);
    if (planos.is_array() && !planos.empty()) {
      // Clips whose measurement for this recording is still pending, compared below with the
      // videos of the uncovered shots.
      std::set<std::string> pend;
      for (const auto& [clip, medida] : g.por_clip().items())
        if (verdadero(miembro(medida, "pendiente"))) pend.insert(clip);
      // `planos` holds timeline positions, and `at` throws if one is out of range. The list is not
      // empty here, so `videos.front()` below is valid.
      std::vector<std::string> videos;
      for (const auto& i : planos) videos.push_back(filas::Tramo(tl.at(i.get<std::size_t>())).video_exigido());
      const char* codigo = "mic_plano_sin_medir";
      // An old position-based measurement outranks pending clips. With stored version 4 and a
      // record placed by position, the code is `mic_volver_a_analizar` even if one of the clips is
      // pending.
      if (vieja && velandra_por_posicion(ficha, sv)) codigo = "mic_volver_a_analizar";
      else if (std::any_of(videos.begin(), videos.end(), [&](const auto& v) { return pend.count(v) > 0; }))
        codigo = "mic_plano_reanalizar";
      // A linear search instead of a set keeps the names in order of first appearance. Shots from
      // a.mp4, b.mp4 and a.mp4 give "a.mp4, b.mp4".
      std::vector<std::string> nombres;
      for (const auto& v : videos) {
        const std::string nv = nombre_de(v);
        if (std::find(nombres.begin(), nombres.end(), nv) == nombres.end()) nombres.push_back(nv);
      }
      std::string detalle;
      for (const auto& nv : nombres) detalle += (detalle.empty() ? "" : ", ") + nv;
      Json a = aviso(codigo, n);
      // The notice points at the first shot's video only; the others appear by name in `detalle`.
      a["a"] = indice_de(idx, videos.front());
      a["detalle"] = detalle;
      r.push_back(std::move(a));
      continue;
    }
    // A recording that is ready or has synced clips has no fault to report. It is mentioned only
    // when a timeline exists and neither it nor a duplicate is used there.
    if (listos.contains(ruta) || !velandra_clips_sincronizados(ficha, sv).empty()) {
      bool usado = en_corte(ruta);
      for (const auto& c : copias[ruta]) usado = usado || en_corte(c);
      if (!tl.empty() && !usado) r.push_back(aviso("mic_sin_usar", n));
      continue;
    }
    const Json& s = g.sincronia();
    const Json& anc = g.anclaje();
    std::string detalle;
    // The sync reason comes first, then the anchoring reason. If neither is a usable string,
    // `detalle` stays empty.
    if (verdadero(miembro(s, "motivo")) && miembro(s, "motivo").is_string()) detalle = miembro(s, "motivo").get<std::string>();
    else if (verdadero(miembro(anc, "motivo")) && miembro(anc, "motivo").is_string())
      detalle = miembro(anc, "motivo").get<std::string>();
    // The code starts empty because the service chooses it on the next line.
    Json a = aviso("", n);
    a["c"] = velandra_codigo_revisar(ficha, sv);
    a["detalle"] = detalle;
    r.push_back(std::move(a));
  }
}

// Group 8: the recordings the measurement could not place because the speech model did not load,
// in path order, each with the folder the model was looked for in.
void sin_modelo(const fs::path& d, const Json& fichas, const Indice& idx, Json& r, const Servicios& sv) {
  // An entry whose `ruta` is not a string is skipped, since the notice needs a path for its name
  // and index.
  for (const Json& f : velandra_sin_modelo(d, fichas, sv)) {
    const Json& ruta = miembro(f, "ruta");
    if (!ruta.is_string()) continue;
    Json a = aviso_archivo("mic_sin_modelo", ruta.get<std::string>(), idx);
    a["modelo"] = miembro(f, "modelo");
    r.push_back(std::move(a));
  }
}

// Group 9: the user's links the cut cannot use, the first few by name, the rest by their count.
void enlaces_revisar(const fs::path& d, const Json& fa, Json& r, const Servicios& s) {
  // The service returns finished notices in a temporary list, so they can be moved out instead of
  // copied.
  for (Json& a : enlaces_inutiles(d, fa, s)) r.push_back(std::move(a));
}

}  // namespace

// The call order is the order of the groups in the list. `r` is only appended to, so moving a call
// moves its notices.
Json lista_revisar(const fs::path& d, const Json& fa, const Json& plan, const Json& camaras, const Indice& idx,
                   const Servicios& s) {
  Json r = Json::array();
  videos(fa, idx, r);
  relojes(camaras, ids_de(d), fa, r);
  angulos(plan, idx, r);
  hablas_a_mano(d, idx, r, s);
  std::error_code ec;
  const bool medido = fs::exists(d / "velandra.json", ec);
  // Without velandra.json the records are an empty object and the microphone group is skipped.
  // `sin_modelo` still runs, because it reports recordings that the records do not hold.
  const Json fichas = medido ? velandra_leer(d, s) : Json::object();
  if (medido) microfonos_revisar(d, fichas, fa, plan, idx, r, s);
  sin_modelo(d, fichas, idx, r, s);
  enlaces_revisar(d, fa, r, s);
  return r;
}

}  // namespace mesa
