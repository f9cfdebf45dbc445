// The hand-made split file session_split.json: per camera, the file at which session 1 begins.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include "eventos/error_motor.h"
#include "kastovin/interno.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"
#include "plataforma/archivos.h"

namespace kastovin {

using namespace interno;

namespace {

// The full reason goes to the log; the error carries just the file name. It never returns, so the
// code after each check can rely on the shape just tested.
[[noreturn]] void danado(const Registro& registro, const fs::path& archivo, const std::string& motivo) {
  registrar(registro, Nivel::consola, "  [session] cannot read " + archivo.string() + ": " + motivo);
  throw eventos::ErrorMotor("proyecto_danado", {{"archivo", archivo.filename().string()}});
}

}  // namespace

Asignaciones _apply_override(const Clips& video_clips, const fs::path& override_file, const Registro& registro) {
  Json data;
  try {
    const std::string texto = plataforma::leer_bytes(override_file, plataforma::kTopeDecisiones);
    if (!plataforma::utf8_valido(texto)) throw std::runtime_error("not UTF-8 text");
    data = herramientas::cargar(texto);
  } catch (const std::exception& e) {
    // Has to come before `danado`, which replaces the exception being handled with its own error;
    // after that an interruption could no longer be told from a damaged file.
    plataforma::relanzar_interrupcion();
    danado(registro, override_file, e.what());
  }
  if (!data.is_object()) danado(registro, override_file, "not a JSON object");
  std::map<std::string, std::string> limites;  // camera -> boundary file name
  for (const auto& [cam, cfg] : data.items()) {
    if (!cfg.is_object()) danado(registro, override_file, "the entry of camera " + cam + " is not an object");
    const Json& b = herramientas::miembro(cfg, "session_boundary_at_file");
    // An empty or null boundary leaves the camera unsplit, without an error.
    if (!herramientas::verdadero(b)) continue;
    // A boundary that is not a text names no file: that camera is not split.
    if (b.is_string()) limites[cam] = b.get<std::string>();
  }

  // Per split camera: the position of each clip in recording order and that of the boundary.
  std::unordered_map<std::string, std::size_t> posicion_de;
  // A camera gets an entry only when one of its clips has the boundary's file name; otherwise all
  // its clips stay in session 0.
  std::map<std::string, std::size_t> limite_de;
  for (const auto& [cam, valor] : limites) {
    std::vector<std::pair<double, std::size_t>> orden;
    for (std::size_t i = 0; i < video_clips.size(); ++i)
      if (camara(*video_clips[i].second) == cam) orden.emplace_back(clave_orden(inicio(*video_clips[i].second)), i);
    std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t p = 0; p < orden.size(); ++p) {
      const std::string& ruta = video_clips[orden[p].second].first;
      posicion_de[ruta] = p;
      // Only the file name is compared, so several clips may match; the earliest in recording
      // order sets the boundary.
      if (!limite_de.contains(cam) && nombre(ruta) == valor) limite_de[cam] = p;
    }
  }

  Asignaciones r;
  r.reserve(video_clips.size());
  for (const auto& [ruta, fila] : video_clips) {
    int session = 0;
    const auto l = limite_de.find(camara(*fila));
    // The boundary clip itself opens session 1: with the boundary at position 3, clips 0 to 2 get
    // session 0 and clip 3 onwards session 1. The `at` finds every clip here, because the loop
    // above gave a position to each clip of a camera in `limites`.
    if (l != limite_de.end()) session = posicion_de.at(ruta) < l->second ? 0 : 1;
    r.emplace_back(ruta, Asignacion{session, 1.0, {"manual_override"}, false});
  }
  return r;
}

}  // namespace kastovin
