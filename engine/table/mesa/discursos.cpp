// The table's speech rows: the detected groups of angles and the hand-marked speeches.
#include "mesa/discursos.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "config/tablas.h"
#include "discursos/discursos.h"
#include "filas/mesa.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/tramo.h"
#include "firolento/firolento.h"
#include "herramientas/numerico.h"
#include "herramientas/registro.h"
#include "mesa/mesa.h"
#include "plataforma/interrupcion.h"
#include "proyecto/descartes.h"

namespace mesa {

namespace fs = std::filesystem;
using herramientas::miembro;
using herramientas::verdadero;

namespace {

// Builds the speech rows of the table from the hand-marked records, the detected candidates and
// the previous mesa.json. `_discursos` first collects the angle ids the previous table listed,
// then builds the manual rows, then groups the candidates whose files no manual row has taken. One
// `Medidos` serves the whole build, so the microphone records and the listed discards are loaded
// at most once, and not before a row needs them. Both kinds of row share the same base fields, so
// they can be merged by start time at the end.
herramientas::CanalRegistro& canal() {
  // Allocated once and not deleted, so the channel stays usable while other static objects are
  // destroyed at exit.
  static auto* c = new herramientas::CanalRegistro("mesa");
  return *c;
}

std::string texto(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The measured microphones with the user's links, read on first use and at most once.
// And the plan's listed discards, gathered once for every speech's angles.
class Medidos {
 public:
  // `plan` and `s` are held by reference and must outlive this object; the folder path is stored
  // by value.
  Medidos(fs::path d, const Json& plan, const Servicios& s) : d_(std::move(d)), plan_(plan), s_(s) {}
  const Json& operator()() {
    // The optional is tested, not the JSON in it, so an empty result also counts as loaded and is
    // not read again.
    if (!fichas_) fichas_ = enlaces_con_enlaces(velandra_leer(d_, s_), d_, s_);
    return *fichas_;
  }
  std::pair<Json, double> angulos(const std::vector<std::string>& vfs, const Indice& idx,
                                  const std::set<std::string>& antes) {
    // With no plan, or fewer than two files, the answer is no angles and 0.0 seconds, and the
    // discards are not gathered.
    if (!plan_.is_object() || plan_.empty() || vfs.size() < 2) return {Json::array(), 0.0};
    if (!listados_) listados_ = proyecto::descartes_listados(plan_);
    return _angulos(plan_, *listados_, vfs, idx, antes);
  }

 private:
  fs::path d_;
  const Json& plan_;
  const Servicios& s_;
  std::optional<Json> fichas_;
  std::optional<std::vector<const Json*>> listados_;
};

Json manuales(const fs::path& d, const Indice& idx, const Json& plan, const Json& fa, const AngulosAntes& antes,
              Medidos& medidos);

// A thumbnail inside the project folder, relative to it; any other value unchanged.
Json relativa(const Json& t, const fs::path& d) {
  if (!t.is_string() || t.get<std::string>().empty()) return t;
  // Works on the text of the paths alone, without touching the disk. With `d` as /p/x,
  // /p/x/min/a.jpg becomes min/a.jpg, while /p/y/a.jpg gives ../y/a.jpg and is returned whole by
  // the next test.
  const fs::path rel = fs::path(t.get<std::string>()).lexically_normal().lexically_relative(d.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return t;
  return rel.string();
}

// The speech candidates, or none for a file that cannot be read (one log line).
std::optional<Json> candidatos(const fs::path& d) {
  try {
    return discursos::leer_candidatos(d);
  } catch (const std::exception& e) {
    // Comes before the log line, so that an interruption can leave as such and not be reported as
    // an unreadable file.
    plataforma::relanzar_interrupcion();
    canal().aviso(std::string(discursos::ARCHIVO) + " ilegible: " + e.what());
    return std::nullopt;
  }
}

}  // namespace

// Entry for callers that want the manual rows alone, with a `Medidos` of its own; `_discursos`
// calls the inner function to share one with the detected groups.
Json _manuales(const fs::path& d, const Indice& idx, const Json& plan, const Json& fa, const AngulosAntes& antes,
               const Servicios& s) {
  Medidos medidos(d, plan, s);
  return manuales(d, idx, plan, fa, antes, medidos);
}

namespace {

// Every piece of a record is kept in `piezas`, but one whose file is not in `idx` stays out of
// `vfs` and `archivos`. With three pieces and one unknown file, the row shows three pieces while
// its start, length, colours and angles come from two files.
Json manuales(const fs::path& d, const Indice& idx, const Json& plan, const Json& fa, const AngulosAntes& antes,
              Medidos& medidos) {
  const Json registros = firolento::leer(d);
  Json r = Json::array();
  if (!registros.is_array() || registros.empty()) return r;
  // Asked for after the empty check, so a project without manual records does not load the
  // microphones here.
  const Json& fichas = medidos();
  std::set<std::string> colocados;
  // Files that already carry a microphone somewhere in the cut; they count as green below whatever
  // the measured records say.
  for (const Json& e : filas::linea(plan))
    if (const Json& vf = filas::Tramo(e).video_guardado(); verdadero(miembro(e, "velandra")) && vf.is_string())
      colocados.insert(vf.get<std::string>());
  static const std::set<std::string> ninguno;
  for (const Json& reg : registros) {
    const std::string id = reg.at("id").get<std::string>();
    std::vector<std::string> vfs;
    Json archivos = Json::array(), piezas = Json::array();
    for (const Json& p : reg.at("piezas")) {
      const std::string vf = filas::Tramo(p).video_exigido();
      const auto a = idx.find(vf);
      std::error_code ec;
      const bool en_mesa = a != idx.end();
      if (en_mesa) {
        vfs.push_back(vf);
        archivos.push_back(a->second);
      }
      Json e = Json::object();
      e["a"] = en_mesa ? Json(a->second) : Json(nullptr);
      e["v"] = vf;
      e["n"] = fs::path(vf).filename().string();
      e["por"] = p.contains("por") ? p["por"] : Json("usuario");
      e["regla"] = miembro(p, "regla");
      e["hueco_s"] = miembro(p, "hueco_s");
      if (verdadero(miembro(p, "antes"))) e["antes"] = true;
      // True when the table does not know the file or the disk no longer has it. The error-code
      // form of `exists` answers false on a failed lookup and does not throw.
      e["falta"] = !en_mesa || !fs::exists(vf, ec);
      e["mic"] = colocados.count(vf) > 0;
      piezas.push_back(std::move(e));
    }
    Json mics = Json::object();
    // Stays empty until a file has a known start, so a file without one cannot pull the minimum
    // down to 0. Starts of 120.5, none and 90 give 90; no start at all gives 0.0 in the row.
    std::optional<double> inicio;
    double dur = 0.0;
    for (const std::string& vf : vfs) {
      // Placed in the cut wins, then grey when nothing was measured; otherwise `mic_de` judges
      // this file alone. The row's own `mic` below is judged over all its files together.
      mics[vf] = colocados.count(vf) ? "verde" : fichas.empty() ? "gris" : discursos::mic_de({vf}, fa, fichas);
      const filas::Metraje m = filas::de_tabla(fa, vf);
      const Json& fila = m.json();
      if (const auto t = m.inicio()) inicio = inicio ? std::min(*inicio, *t) : *t;
      // The row's length is the sum of its files: 10.0 and 5.5 give 15.5, with no gap between
      // pieces counted.
      dur += filas::duracion(fila.is_null() ? Json::object() : fila);
    }
    const auto it = antes.find(id);
    auto [angulos, sin_audio] = medidos.angulos(vfs, idx, it != antes.end() ? it->second : ninguno);
    Json fila = Json::object();
    fila["id"] = id;
    fila["manual"] = true;
    filas::mesa::EntradaEditable(fila).fijar_estado("si");
    fila["strong"] = true;
    filas::mesa::EntradaEditable(fila).fijar_archivos(std::move(archivos));
    fila["vfs"] = vfs;
    fila["piezas"] = std::move(piezas);
    fila["mics"] = std::move(mics);
    fila["mic"] = (!fichas.empty() && !vfs.empty()) ? discursos::mic_de(vfs, fa, fichas) : "gris";
    fila["inicio"] = inicio.value_or(0.0);
    fila["dur"] = herramientas::redondear(dur, 3);
    // A manual row has no thumbnail, quote or evidence, but the keys are written so that it has
    // the same shape as a detected one.
    fila["miniatura"] = nullptr;
    fila["cita"] = "";
    fila["evidencia"] = Json::array();
    fila["potente"] = nullptr;
    fila["angulos"] = std::move(angulos);
    fila["sin_audio_s"] = sin_audio;
    r.push_back(std::move(fila));
  }
  return r;
}

}  // namespace

Json _discursos(const fs::path& d, const Indice& idx, const Json& plan, const Json& fa_dado, const Servicios& s) {
  AngulosAntes antes;
  const Json previa = json_de(d / "mesa.json");
  if (previa.is_object()) {
    const Json& filas = miembro(previa, "discursos");
    if (filas.is_array())
      for (const Json& f : filas) {
        if (!f.is_object()) continue;
        // One flat set per speech, joined over all its angles: lists of a, b and b, c leave a, b,
        // c. Rows with the same id add to the same set.
        auto& ids = antes[texto(miembro(f, "id"))];
        const Json& angs = miembro(f, "angulos");
        if (!angs.is_array()) continue;
        for (const Json& a : angs) {
          const Json& l = miembro(a, "ids");
          if (l.is_array())
            for (const Json& x : l)
              if (x.is_string()) ids.insert(x.get<std::string>());
        }
      }
  }
  const Json fa = fa_dado.is_null() ? json_de(d / "footage_analysis.json", Json::object()) : fa_dado;
  Medidos medidos(d, plan, s);
  // Must come before the grouping, because the files of these rows are then barred from the
  // detected groups.
  Json hechas = manuales(d, idx, plan, fa, antes, medidos);
  const auto cands = candidatos(d);
  // On this path the manual rows go out in record order, without the sort at the end.
  if (!cands || cands->empty()) return hechas;
  const Json decisiones = discursos::leer_decisiones(d);
  std::set<std::string> marcados;
  for (const Json& m : hechas)
    for (const Json& v : m.at("vfs")) marcados.insert(v.get<std::string>());

  // The vector keeps groups in order of first appearance, while the map only finds a key's
  // position: groups B, A, B give B with two candidates, then A with one. The stored pointers lead
  // into `cands`, which has to stay unchanged until the rows are built.
  std::vector<std::pair<std::string, std::vector<const Json*>>> grupos;
  std::map<std::string, std::size_t> de_grupo;
  for (const Json& c : *cands) {
    const std::string vf = filas::Tramo(c).video();
    if (!idx.count(vf) || marcados.count(vf)) continue;
    const Json& g = miembro(c, "grupo");
    // A candidate without a group is keyed by its own path, so it gets a row of its own.
    const std::string k = g.is_string() ? g.get<std::string>() : vf;
    auto [it, nuevo] = de_grupo.emplace(k, grupos.size());
    if (nuevo) grupos.push_back({k, {}});
    grupos[it->second].second.push_back(&c);
  }

  auto& fichas = medidos;
  // A stored green stands; any other colour is recomputed over today's microphones and the
  // stretch the candidates recorded.
  auto color = [&](const std::vector<const Json*>& cs, const std::string& guardado) {
    // The order of the test matters: a stored green returns without loading the microphones.
    if (guardado == "verde" || fichas().empty()) return guardado;
    std::vector<std::string> vfs;
    Json usados = Json::object();
    for (const Json* c : cs) {
      const std::string vf = filas::Tramo(*c).video_exigido();
      vfs.push_back(vf);
      const Json& u = miembro(*c, "usado");
      if (u.is_array() && !u.empty()) usados[vf] = {u.at(0), u.at(1)};
    }
    return discursos::mic_de(vfs, fa, fichas(), usados);
  };
  auto guardado = [](const Json& v) { return v.is_string() && !v.get<std::string>().empty() ? v.get<std::string>() : std::string("gris"); };

  Json filas = Json::array();
  for (const auto& [k, cs] : grupos) {
    // Groups are created together with their first member, so `front` is valid. That first
    // candidate supplies the start, length, quote, thumbnail and evidence, while `strong` is true
    // if any member is.
    const Json& c0 = *cs.front();
    std::vector<std::string> vfs;
    Json archivos = Json::array();
    bool fuerte = false;
    for (const Json* c : cs) {
      vfs.push_back(filas::Tramo(*c).video_exigido());
      archivos.push_back(idx.at(vfs.back()));
      fuerte = fuerte || verdadero(miembro(*c, "strong"));
    }
    Json mics = Json::object();
    for (const Json* c : cs) {
      const Json& propio = miembro(*c, "velandrapio");
      // Each file is judged alone, starting from its own stored colour if it has one and otherwise
      // from the candidate's `mic`; the row's `mic` starts from the first candidate and looks at
      // the whole group.
      mics[filas::Tramo(*c).video_exigido()] =
          color({c}, guardado(propio.is_string() && !propio.get<std::string>().empty() ? propio : miembro(*c, "mic")));
    }
    const auto it = antes.find(k);
    static const std::set<std::string> ninguno;
    auto [angulos, sin_audio] = medidos.angulos(vfs, idx, it != antes.end() ? it->second : ninguno);
    const Json& ini = miembro(c0, "inicio_abs");
    const Json& dur = miembro(c0, "speech_duration");
    const Json& cita = miembro(c0, "transcript_excerpt");
    const Json& ev = miembro(c0, "evidencia");
    Json f = Json::object();
    f["id"] = k;
    const filas::mesa::EntradaEditable e(f);
    e.fijar_archivos(std::move(archivos));
    f["vfs"] = vfs;
    e.fijar_estado(discursos::estado_grupo(vfs, decisiones, fuerte));
    f["strong"] = fuerte;
    f["mic"] = color(cs, guardado(miembro(c0, "mic")));
    f["mics"] = std::move(mics);
    f["inicio"] = ini.is_number() ? ini : Json(0);
    f["dur"] = dur.is_null() ? Json(0) : dur;
    f["miniatura"] = relativa(miembro(c0, "thumbnail"), d);
    f["cita"] = cita.is_null() ? Json("") : cita;
    f["evidencia"] = ev.is_null() ? Json::array() : ev;
    f["potente"] = config::MOSTRAR_POTENTE ? miembro(c0, "potente") : Json(nullptr);
    f["angulos"] = std::move(angulos);
    f["sin_audio_s"] = sin_audio;
    filas.push_back(std::move(f));
  }
  // Manual rows go in after the detected ones, and the sort is stable, so with equal starts the
  // detected row stays first.
  for (Json& m : hechas) filas.push_back(std::move(m));
  std::vector<Json> orden(filas.begin(), filas.end());
  auto inicio = [](const Json& f) {
    const Json& v = miembro(f, "inicio");
    return v.is_number() ? v.get<double>() : 0.0;
  };
  std::stable_sort(orden.begin(), orden.end(), [&](const Json& a, const Json& b) { return inicio(a) < inicio(b); });
  return Json(orden);
}

}  // namespace mesa
