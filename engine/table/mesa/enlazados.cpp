// The user's linked audio on the table, and the summary of the measured microphone folder.
#include <algorithm>
#include <system_error>

#include "enlaces/archivo.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "mesa/discursos.h"
#include "plataforma/interrupcion.h"
#include "velandra/reemplazos.h"

namespace mesa {

namespace fs = std::filesystem;
using herramientas::miembro;
using herramientas::verdadero;

// Applies the user's linked audio to the table and sums up the measured microphone folder.
// `_enlazados` keeps the links whose clip is on the table, tries a whole-clip shot for each such
// clip outside V1, and collects the clips with a microphone placed in the cut or in one of those
// shots. It then turns those clips green inside the `discursos` it receives, so the speech rows
// must exist before the call. `_mic` works apart from it and answers null when velandra.json has
// an unexpected shape.
Enlazados _enlazados(const fs::path& d, const Indice& idx, Json& discursos, const Json& plan, const Json& fa,
                     const Servicios& s) {
  Enlazados r;
  std::vector<const Json*> enl;
  const Json todos = enlaces::leer(d);
  for (const Json& l : todos) {
    const Json& clip = miembro(l, "clip");
    if (clip.is_string() && idx.count(clip.get<std::string>())) enl.push_back(&l);
  }
  // Leaves before the microphones are loaded, with the speech rows untouched.
  if (enl.empty()) return r;
  const Json& tl = filas::linea(plan);
  std::set<std::string> v1;
  // An entry with no `track`, or track 0, counts as V1; clips found there get no extra shot.
  for (const Json& e : tl)
    if (!verdadero(miembro(e, "track"))) v1.insert(filas::Tramo(e).video_exigido());
  const Json fichas = enlaces_con_enlaces(velandra_leer(d, s), d, s);
  for (const Json* l : enl) {
    const std::string clip = l->at("clip").get<std::string>();
    if (v1.count(clip)) continue;
    const filas::Metraje fila = filas::de_tabla(fa, clip);
    Json plano = Json::object();
    const filas::TramoEditable t(plano);
    t.fijar_video(clip);
    t.fijar_desde(0.0);
    t.fijar_hasta(fila.duracion().value_or(0.0));
    t.fijar_inicio_absoluto_guardado(fila.inicio_guardado());
    plano["is_speech"] = true;
    const auto puestos = velandra::reemplazos_de_audio(Json::array({plano}), fichas);
    // The call received a list of one shot, so its replacement can only be under position 0.
    const auto it = puestos.find(0);
    if (it == puestos.end() || !verdadero(it->second)) continue;
    plano["velandra"] = it->second;
    r.extra.push_back(std::move(plano));
  }
  std::set<std::string> colocados;
  // The cast gives both pointers the same const type, which the braced list needs to deduce its
  // element.
  for (const Json* lista : {&tl, static_cast<const Json*>(&r.extra)})
    for (const Json& e : *lista)
      if (verdadero(miembro(e, "velandra"))) colocados.insert(filas::Tramo(e).video_exigido());
  std::set<std::string> suyos;
  for (const Json* l : enl) {
    const std::string clip = l->at("clip").get<std::string>();
    // `insert` tells whether the clip is new, so a clip with two links enters `suyos` once, while
    // `lista` below keeps an entry for each link.
    if (colocados.count(clip) && suyos.insert(clip).second) r.suyos.push_back(clip);
  }
  for (Json& h : discursos) {
    const Json& vfs = miembro(h, "vfs");
    if (vfs.is_array())
      for (const Json& v : vfs)
        if (v.is_string() && suyos.count(v.get<std::string>())) {
          if (!h["mics"].is_object()) h["mics"] = Json::object();
          h["mics"][v.get<std::string>()] = "verde";
        }
    if (h.contains("piezas") && h["piezas"].is_array())
      for (Json& p : h["piezas"]) {
        const Json& v = miembro(p, "v");
        if (v.is_string() && suyos.count(v.get<std::string>())) p["mic"] = true;
      }
    if (vfs.is_array() && !vfs.empty()) {
      const Json& mics = miembro(h, "mics");
      // One file of another colour is enough to leave the row's `mic` as it was. The check above
      // keeps out an empty list, for which `all_of` would answer true.
      const bool verdes = std::all_of(vfs.begin(), vfs.end(), [&](const Json& v) {
        return v.is_string() && miembro(mics, v.get<std::string>()) == "verde";
      });
      if (verdes) h["mic"] = "verde";
    }
  }
  for (const Json* l : enl) {
    const Json& modo = miembro(*l, "modo");
    r.lista.push_back({{"a", idx.at(l->at("clip").get<std::string>())},
                       {"modo", modo.is_null() ? Json("auto") : modo},
                       {"ruta", miembro(*l, "audio")}});
  }
  return r;
}

Json _mic(const fs::path& d) {
  try {
    const fs::path p = d / "velandra.json";
    std::error_code ec;
    if (!fs::exists(p, ec)) return nullptr;
    const Json v = herramientas::leer_json(p);
    if (!v.is_object() || !v.contains("carpeta_audio")) return nullptr;
    const Json archivos = filas::tiene_archivos(v) ? filas::archivos(v) : Json::object();
    if (!archivos.is_object()) return nullptr;
    // A set, so names come out sorted and without repeats: three recordings from two devices give
    // `n` 3 and two names.
    std::set<std::string> aparatos;
    for (const auto& [ruta, f] : archivos.items()) {
      if (!f.is_object()) return nullptr;
      const Json& an = filas::Grabadora(f).anclaje_guardado();
      if (!an.is_null() && !an.is_object()) return nullptr;
      const Json& ap = miembro(an, "aparato");
      if (verdadero(ap)) {
        // Device names are texts; anything else cannot be sorted with them.
        if (!ap.is_string()) return nullptr;
        aparatos.insert(ap.get<std::string>());
      } else {
        // Without a device name the recording's folder is used: /audio/TX1/a.wav counts as TX1.
        aparatos.insert(fs::path(ruta).parent_path().filename().string());
      }
    }
    return {{"carpeta", v["carpeta_audio"]},
            {"n", archivos.size()},
            {"aparatos", std::vector<std::string>(aparatos.begin(), aparatos.end())}};
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return nullptr;
  }
}

}  // namespace mesa
