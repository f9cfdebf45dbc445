// The angles of one speech in the cut, and its seconds without camera audio.
#include <algorithm>

#include "filas/plan.h"
#include "hoja/hoja.h"
#include "mesa/discursos.h"
#include "proyecto/descartes.h"

namespace mesa {

using herramientas::miembro;

namespace {

// An angle needs another to compare with, so fewer than two files give no angles. Both overloads
// check this first, the short one so as not to list discards of an unusable plan.
bool sin_angulos(const Json& plan, const std::vector<std::string>& vfs) {
  return !plan.is_object() || plan.empty() || vfs.size() < 2;
}

}  // namespace

std::pair<Json, double> _angulos(const Json& plan, const std::vector<std::string>& vfs, const Indice& idx,
                                 const std::set<std::string>& antes) {
  if (sin_angulos(plan, vfs)) return {Json::array(), 0.0};
  return _angulos(plan, proyecto::descartes_listados(plan), vfs, idx, antes);
}

// Groups fragments by file and by whether they are in the cut: a file with two placed fragments
// and one discarded gives two entries, with two ids and one.
std::pair<Json, double> _angulos(const Json& plan, const std::vector<const Json*>& listados,
                                 const std::vector<std::string>& vfs, const Indice& idx,
                                 const std::set<std::string>& antes) {
  if (sin_angulos(plan, vfs)) return {Json::array(), 0.0};
  const std::set<std::string> de(vfs.begin(), vfs.end());
  const Json& tl = filas::linea(plan);
  Json entradas = Json::array();
  // Holds positions, not pointers, because adding to entradas can move its elements.
  std::map<std::pair<std::string, bool>, std::size_t> pos;
  // The file must be in idx, or idx.at throws; both callers check that first. Method and
  // confidence come from the first fragment of a group, and later ones add only their id.
  auto sumar = [&](const Json& seg, bool dentro) {
    const filas::Tramo t(seg);
    const std::string vf = t.video_exigido();
    const auto k = std::make_pair(vf, dentro);
    auto it = pos.find(k);
    if (it == pos.end()) {
      Json metodo = dentro ? miembro(seg, "sync_metodo") : Json(nullptr);
      if (metodo == "audio_fino") metodo = "audio";
      entradas.push_back({{"ids", Json::array()},
                          {"a", idx.at(vf)},
                          {"dentro", dentro},
                          {"metodo", metodo},
                          {"confianza", dentro ? t.confianza_sync_guardada() : Json(nullptr)}});
      it = pos.emplace(k, entradas.size() - 1).first;
    }
    entradas[it->second]["ids"].push_back(
        hoja::clave(vf, t.desde_exigido(), t.hasta_exigido()));
  };
  auto en_mesa = [&](const Json& e) { return idx.count(filas::Tramo(e).video_exigido()) > 0; };
  std::set<std::string> v1;
  for (const Json& e : tl) {
    const Json& sr = miembro(e, "stack_ref");
    if (!sr.is_string() || !de.count(sr.get<std::string>())) continue;
    // Recorded before the en_mesa check, so the seconds without audio are still found when the
    // placed angle itself is not in idx.
    v1.insert(sr.get<std::string>());
    if (en_mesa(e)) sumar(e, true);
  }
  for (const Json* r : listados) {
    const filas::Tramo t(*r);
    const Json& vf = t.video_guardado();
    if (!vf.is_string() || !de.count(vf.get<std::string>()) || !idx.count(vf.get<std::string>())) continue;
    const std::optional<std::string> razon = t.motivo();
    // A fragment removed by the user counts only if its key is in antes; otherwise nothing ties it
    // to this speech.
    const bool fuera = razon == "discurso_otro_angulo" ||
                       (razon == "quitado_usuario" &&
                        antes.count(hoja::clave(vf.get<std::string>(), t.desde_exigido(), t.hasta_exigido())));
    if (fuera) sumar(*r, false);
  }
  double sin_audio = 0.0;
  for (const Json& e : tl) {
    const Json& vf = filas::Tramo(e).video_guardado();
    if (!vf.is_string() || !v1.count(vf.get<std::string>())) continue;
    const Json& s = miembro(e, "sin_audio_camara_s");
    // The largest value, not the sum: 2.0 and 3.5 give 3.5.
    if (s.is_number()) sin_audio = std::max(sin_audio, s.get<double>());
  }
  return {std::move(entradas), sin_audio};
}

}  // namespace mesa
