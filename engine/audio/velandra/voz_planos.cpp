/*
 * Gathers video paths into one set from several JSON documents of the data folder and a few
 * replaceable functions. The public forms end in the one that takes a Vecinos, which supplies the
 * hand-marked files and the two speech tests. Sources only add to the set, so their order does not
 * matter and a path found twice counts once. Apart from the two documents that must be readable, a
 * source that is missing simply contributes nothing.
 */
#include "velandra/voz_planos.h"

#include <algorithm>

#include "filas/metraje.h"
#include "filas/plan.h"
#include "proyecto/archivos.h"
#include "velandra/ajustes.h"
#include "velandra/fina_vecinos.h"
#include "velandra/reemplazos_voz.h"

namespace velandra {

using herramientas::Json;
using herramientas::miembro;
using herramientas::verdadero;

namespace {

// The document `nombre` of the data folder: an object as it is, other JSON as an empty object,
// nullopt when it is missing or cannot be read or parsed.
std::optional<Json> leer(const std::filesystem::path& d, const char* nombre) {
  try {
    Json j = herramientas::leer_json(d / nombre);
    return j.is_object() ? j : Json::object();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::set<std::string>> clips_de_voz(const std::filesystem::path& d, bool con_habla) {
  return clips_de_voz(d, con_habla, vecinos_reales());
}

std::optional<std::set<std::string>> clips_de_voz_con(const std::filesystem::path& d, bool con_habla,
                                                      const proyecto::ArchivosAMano& archivos_a_mano) {
  Vecinos v = vecinos_reales();
  v.archivos_a_mano = archivos_a_mano;
  return clips_de_voz(d, con_habla, v);
}

std::optional<std::set<std::string>> clips_de_voz(const std::filesystem::path& d, bool con_habla, const Vecinos& v) {
  const auto fa = leer(d, "footage_analysis.json");
  const auto tr = leer(d, "transcripts.json");
  // Both documents are required even when con_habla is false. A file holding valid JSON that is
  // not an object still passes, because leer turns it into an empty object.
  if (!fa || !tr) return std::nullopt;
  std::set<std::string> out;
  const auto texto = [&](const Json& v) {
    if (v.is_string()) out.insert(v.get<std::string>());
  };
  if (const auto c = leer(d, proyecto::ARCHIVO_DISCURSOS)) {
    const Json& lista = miembro(*c, "candidates");
    if (lista.is_array())
      for (const Json& e : lista)
        if (e.is_object()) texto(filas::Tramo(e).video_guardado());
  }
  // A false decision adds nothing here, but it does not remove a path that another source
  // contributed; _discursos in zepetal does that subtraction for its own search list.
  if (const auto o = leer(d, "speech_overrides.json")) {
    const Json& files = miembro(*o, "files");
    if (files.is_object())
      for (const auto& [ruta, v] : files.items())
        if (v.is_boolean() && v.get<bool>()) out.insert(ruta);
  }
  if (const auto& a_mano = v.archivos_a_mano) {
    const auto m = a_mano(d);
    out.insert(m.begin(), m.end());
  }
  if (const auto p = leer(d, "edit_plan.json")) {
    const Json& tl = filas::linea(*p);
    if (tl.is_array())
      for (const Json& e : tl)
        if (e.is_object() && verdadero(miembro(e, "is_speech"))) texto(filas::Tramo(e).video_guardado());
  }
  // The speech-without-music rule and the speech stretches (replaceable for tests); without
  // them this source adds nothing.
  if (con_habla && v.voz_sin_musica && v.habla && v.voz_sin_musica(d, *fa)) {
    for (const auto& [ruta, fila] : fa->items()) {
      if (!filas::Metraje(fila).es_video() || con_musica(ruta)) continue;
      const Json& entrada = miembro(*tr, ruta);
      const Json& seg = miembro(entrada, "segments");
      // A video whose transcript has no segment array is tested with an empty list, so the
      // decision stays with habla.
      if (v.habla(seg.is_array() ? seg : Json::array())) out.insert(ruta);
    }
  }
  return out;
}

}  // namespace velandra
