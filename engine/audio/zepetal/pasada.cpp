// One background pass (the searches, the merge, the memory file) and the merge of its findings
// into velandra.json.
#include <algorithm>
#include <exception>
#include <system_error>

#include "filas/grabadora.h"
#include "filas/tramo.h"
#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "velandra/ajustes.h"
#include "velandra/cobertura.h"
#include "velandra/por_clip.h"
#include "velandra/resultados.h"
#include "velandra/usables.h"
#include "zepetal/zepetal.h"

namespace zepetal {

using herramientas::es_verdad;

using herramientas::miembro;
using herramientas::verdadero;

namespace {

// Clips that already have a link. The pass leaves them out of its searches, and _fusionar reads
// them again so that a link made in the meantime is respected.
Rutas clips_enlazados(const fs::path& d, const Vecinos& v) {
  Rutas r;
  const Json e = v.enlaces(d);
  if (!e.is_array()) return r;
  for (const Json& x : e) {
    const Json& c = miembro(x, "clip");
    if (c.is_string()) r.insert(c.get<std::string>());
  }
  return r;
}

// Compared as a number, so 3.0 matches a listed 3 but 3.5 matches nothing; a boolean is refused.
bool version_leible(const Json& v) {
  if (!v.is_number() || v.is_boolean()) return false;
  const double x = v.get<double>();
  return std::any_of(proyecto::VELANDRA_LEIBLES.begin(), proyecto::VELANDRA_LEIBLES.end(), [x](int l) { return x == l; });
}

bool existe(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// The new measurements on the in-memory records: a closing one replaces, a failure only fills.
void aplicar(Json& fichas, const Nuevos& nuevos) {
  for (const auto& n : nuevos) {
    auto it = fichas.find(n.ruta);
    if (it == fichas.end() || !it->is_object()) continue;
    Json& pc = filas::GrabadoraEditable(*it).por_clip_editable();
    if (es_verdad(miembro(n.r, "ok")) || !pc.contains(n.clip)) pc[n.clip] = n.r;
  }
}

// Counts closings per recorder and clip as found, before the merge, so the figure can be higher
// than the number finally placed.
long long contar(const Nuevos& nuevos, const char* via) {
  return std::count_if(nuevos.begin(), nuevos.end(), [via](const Nuevo& n) {
    return es_verdad(miembro(n.r, "ok")) && miembro(n.r, "via") == Json(via);
  });
}

// Stops at MAX_FALTAN paths to bound the memory file and the existence checks in pendiente; the
// return of a path beyond that limit is not noticed.
Json lista_faltan(const Rutas& faltan) {
  Json r = Json::array();
  for (const auto& p : faltan) {
    if (r.size() >= MAX_FALTAN) break;
    r.push_back(p);
  }
  return r;
}

}  // namespace

// Carries the findings into the file as it stands now, not as it was when the pass began. Nullopt
// means the document no longer matches the one searched, or is partial or empty, and nothing was
// written; 0 means it matched but needed no save. correr relies on that difference to decide
// whether the pass finished.
std::optional<long long> _fusionar(const fs::path& d, const Json& doc, const Nuevos& nuevos, bool copiar,
                                   const Vecinos& v) {
  std::optional<long long> hechos;
  // From the re-read to the save under the file's update lock: no other writer's save is lost.
  velandra::con_cerrojo_resultados(d, [&] {
    Json ahora = _leer(d, proyecto::ARCHIVO_VELANDRA, Json::object());
    if (miembro(ahora, "version") != miembro(doc, "version")) return;
    if (miembro(ahora, "carpeta_audio") != miembro(doc, "carpeta_audio")) return;
    if (verdadero(miembro(ahora, "parcial"))) return;
    Json& fichas = filas::archivos_editables(ahora);
    if (!fichas.is_object() || fichas.empty()) return;
    const Rutas enlazados = clips_enlazados(d, v);

    long long n = 0;
    for (const auto& t : nuevos) {
      auto it = fichas.find(t.ruta);
      if (it == fichas.end() || !it->is_object() || enlazados.count(t.clip)) continue;
      Json& pc = filas::GrabadoraEditable(*it).por_clip_editable();
      // The conditional yields a copy, not a reference into pc, so the later assignment does not
      // change antes.
      const Json& antes = pc.contains(t.clip) ? pc[t.clip] : Json(nullptr);
      // Whatever was closed or left pending in the meantime wins over the background finding.
      if (es_verdad(miembro(antes, "ok")) || es_verdad(miembro(antes, "pendiente"))) continue;
      const bool cierra = es_verdad(miembro(t.r, "ok"));
      // A failure is stored where there was no entry, but does not replace an earlier failure.
      if (pc.contains(t.clip) && !cierra) continue;
      pc[t.clip] = t.r;
      if (cierra) ++n;
    }

    // Recorders with a background closing and no corrected copy yet. The whole file is looked at,
    // not just this pass's findings, so copies left undone by an earlier stopped pass are picked
    // up; a record marked copia_fallo is not tried again.
    Json debidas = Json::object();
    if (copiar) {
      for (const auto& [ruta, f] : fichas.items()) {
        if (verdadero(filas::Grabadora(f).audio_corregido_guardado()) || verdadero(miembro(f, "copia_fallo"))) continue;
        const Json& pc = filas::Grabadora(f).por_clip();
        if (!pc.is_object()) continue;
        const bool de_fondo = std::any_of(pc.begin(), pc.end(), [](const Json& m) {
          return es_verdad(miembro(m, "ok")) && es_verdad(miembro(m, "de_fondo"));
        });
        if (de_fondo) debidas[ruta] = f;
      }
    }
    // Failures alone do not cause a save, so the file and its modification time stay as they were.
    if (n == 0 && debidas.empty()) {
      hechos = 0;
      return;
    }
    if (!debidas.empty()) {
      // The copies are prepared on the subset, whose records receive the changes, and those
      // records are then put back among the rest before saving.
      v.preparar_copias(debidas, d / velandra::CARPETA_SALIDA, fichas);
      for (const auto& [ruta, f] : debidas.items()) fichas[ruta] = f;
    }
    const Json& ca = miembro(ahora, "carpeta_audio");
    velandra::guardar_velandra(d, fichas, ca.is_string() ? std::optional<std::string>(ca.get<std::string>()) : std::nullopt,
                               static_cast<int>(miembro(ahora, "version").get<double>()));
    hechos = n;
  });
  return hechos;
}

// Runs the short-clip search, then the search by sound for clips still without a recording, merges
// the findings and writes the memory. The returned counts are the closings found by each route and
// the clips placed in the file. A failure or interruption in the searches is held until the
// closing step is done and then thrown again.
Json correr(const fs::path& d, const Seguir& seguir, bool copiar, const std::optional<Rutas>& voz,
            const Servicios& servicios) {
  const Vecinos& v = servicios.vecinos;
  const Busquedas& busquedas = servicios.busquedas;
  const Json doc = _leer(d, proyecto::ARCHIVO_VELANDRA, Json::object());
  const Json fa = _leer(d, "footage_analysis.json", Json::object());
  const Json& archivos = filas::archivos(doc);
  Json fichas = archivos.is_object() && !archivos.empty() ? archivos : Json::object();
  const Json memo = _memo(d);
  Json out = {{"cortos", 0}, {"sonido", 0}, {"colocados", 0}};
  const Json& previos = miembro(memo, "intentos");
  Json intentos = previos.is_object() && !previos.empty() ? previos : Json::object();

  // There is nothing to search in, but the current signature is still saved so that pendiente
  // stays quiet until an input changes. Earlier attempts are kept.
  if (!version_leible(miembro(doc, "version")) || verdadero(miembro(doc, "parcial")) || fichas.empty() ||
      fa.empty()) {
    herramientas::escribir_json(d / ARCHIVO, Json{{"version", VERSION}, {"firma", firma(d)}, {"intentos", intentos}});
    return out;
  }

  // A given voz stands for the three sets at once, which also skips the user's refusals.
  Discursos ds = voz ? Discursos{*voz, *voz, *voz} : _discursos(d, v);
  const Rutas fuera = clips_enlazados(d, v);
  Nuevos nuevos;
  Rutas faltan;
  bool senal = false;
  std::exception_ptr fallo;

  // An empty function in busquedas means the module's own search. The lambda's parameter v is the
  // voice set and hides the outer v, so the neighbours come from b.
  const BuscarCortos buscar_cortos = busquedas.cortos ? busquedas.cortos : [](Busqueda& b, const Rutas& v, const Rutas& di, const Rutas& fu) {
    cortos(b.d, b.fichas, b.fa, v, di, fu, b.intentos, b.seguir, b.nuevos, b.faltan, b.vecinos, b.senal);
  };
  const BuscarPorSonido buscar_sonido = busquedas.por_sonido ? busquedas.por_sonido : [](Busqueda& b, const std::vector<std::string>& cl) {
    por_sonido(b.d, b.fichas, b.fa, cl, b.intentos, b.seguir, b.nuevos, b.faltan, b.senal);
  };
  try {
    Busqueda b{v, servicios.senal, d, fichas, fa, intentos, seguir, nuevos, faltan};
    buscar_cortos(b, ds.voz, ds.disc, fuera);
    // The short rule's closings must be in the records before usables and cerrados are computed,
    // or those clips would be searched again by sound.
    aplicar(fichas, nuevos);
    const auto usables = velandra::audios_usables(v.con_enlaces(fichas, d));
    const Rutas cerrados = _cerrados(fichas);
    std::vector<std::string> sin_mic;
    for (const auto& c : ds.buscados) {
      if (fuera.count(c) || cerrados.count(c) || !fa.contains(c)) continue;
      // Clips for which some usable recording already gives coverage are not searched; an empty
      // second part of the result marks the ones still without.
      if (velandra::cobertura(filas::tramo(c, fa), usables).second.empty()) sin_mic.push_back(c);
    }
    std::vector<std::string> lista;
    for (const auto& c : sin_mic) {
      // The set is checked again afterwards because cortos may already have reported the clip as
      // missing, and such a clip is left out too.
      if (!existe(c)) faltan.insert(c);
      if (!faltan.count(c)) lista.push_back(c);
    }
    buscar_sonido(b, lista);
  } catch (const plataforma::Interrupcion&) {
    senal = true;
    fallo = std::current_exception();
  } catch (const std::exception&) {
    fallo = std::current_exception();
  }

  // Closing step: what was found is merged and the memory saved, also after a stop or a failure.
  const bool sigue = !senal && (!seguir || seguir());
  const std::optional<long long> hechos = _fusionar(d, doc, nuevos, copiar && sigue, v);
  out["cortos"] = contar(nuevos, "corto");
  out["sonido"] = contar(nuevos, "sonido");
  out["colocados"] = hechos.value_or(0);
  // The signature is computed after the merge, so a save made by this pass does not make the
  // project look changed. If the pass was stopped or the merge refused, the previous signature is
  // written back, and a project that was pending because of it stays so.
  const bool termino = sigue && hechos.has_value();
  const Json& firma_previa = miembro(memo, "firma");
  herramientas::escribir_json(d / ARCHIVO, Json{{"version", VERSION},
                                                {"firma", termino ? Json(firma(d)) : firma_previa},
                                                {"intentos", intentos},
                                                {"faltan", lista_faltan(faltan)}});
  // Thrown only now, once the findings and attempts are on disk, so the next pass does not repeat
  // them.
  if (fallo) std::rethrow_exception(fallo);

  const long long colocados = out["colocados"].get<long long>();
  if (colocados != 0) velandra::aviso(std::to_string(colocados) + " plano(s) de voz con su micrófono, buscados de fondo");
  return out;
}

}  // namespace zepetal
