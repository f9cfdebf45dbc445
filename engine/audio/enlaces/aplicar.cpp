#include "enlaces/aplicar.h"

#include <string>

#include "enlaces/archivo.h"
#include "enlaces/ondas.h"

namespace enlaces {

using herramientas::Json;
using herramientas::miembro;
using herramientas::verdadero;

namespace {

// The measurement that stands for one link.
Json medicion(const Json& e) {
  Json m = Json::object();
  m["pos_s"] = e["pos_s"];
  m["ok"] = true;
  m["motivo"] = "";
  m["por"] = "usuario";
  m["modo"] = e.contains("modo") ? e["modo"] : Json("auto");
  return m;
}

bool sin_copia_propia(const Json& ficha) {
  const Json& marca = miembro(ficha, "enlazado_sin_copia");
  return marca.is_boolean() && marca.get<bool>();
}

}  // namespace

std::optional<std::string> inutil(const Json& e) {
  const std::filesystem::path clip(e["clip"].get_ref<const std::string&>());
  const std::filesystem::path audio(e["audio"].get_ref<const std::string&>());
  if (!clip.is_absolute() || !audio.is_absolute()) return "ruta relativa";
  return std::nullopt;
}

Json inutiles(const std::filesystem::path& d) {
  Json r = Json::array();
  for (const Json& e : leer(d))
    if (const auto motivo = inutil(e)) r.push_back({{"clip", e["clip"]}, {"audio", e["audio"]}, {"motivo", *motivo}});
  return r;
}

const Json& con_enlaces(const Json& fichas, const std::filesystem::path& d, Json& guardado) {
  Json links = Json::array();
  for (const Json& e : leer(d))
    if (!inutil(e)) links.push_back(e);
  if (links.empty()) return fichas;
  Json out = fichas.is_object() ? fichas : Json::object();
  for (const Json& e : links) {
    const std::string& audio = e["audio"].get_ref<const std::string&>();
    const std::string& clip = e["clip"].get_ref<const std::string&>();
    const Json& hallada = miembro(out, audio);
    Json ficha = verdadero(hallada) && hallada.is_object() ? hallada : Json::object();
    const Json m = medicion(e);
    if (verdadero(miembro(ficha, "audio_corregido")) && !sin_copia_propia(ficha)) {
      // The file plays in its corrected copy: the link joins the file's own measurements.
      const Json& antes = miembro(ficha, "sincronia");
      Json sincronia = verdadero(antes) && antes.is_object() ? antes : Json::object();
      const Json& pc = miembro(sincronia, "por_clip");
      Json por_clip = verdadero(pc) && pc.is_object() ? pc : Json::object();
      por_clip[clip] = m;
      sincronia["por_clip"] = std::move(por_clip);
      ficha["sincronia"] = std::move(sincronia);
    } else {
      // No copy: the file on disk plays unchanged and only the links to it are measured.
      Json por_clip = Json::object();
      if (sin_copia_propia(ficha)) {
        const Json& pc = miembro(miembro(ficha, "sincronia"), "por_clip");
        if (pc.is_object()) por_clip = pc;
      }
      por_clip[clip] = m;
      Json duracion = miembro(ficha, "duracion_s");
      if (!verdadero(duracion)) duracion = miembro(e, "dur_s");
      if (!verdadero(duracion)) duracion = _duracion(audio);
      ficha["enlazado_sin_copia"] = true;
      ficha["audio_corregido"] = audio;
      ficha["factor_copia"] = 1.0;
      ficha["duracion_s"] = duracion;
      Json sincronia = Json::object();
      sincronia["estado"] = "enlazado";
      sincronia["por_clip"] = std::move(por_clip);
      ficha["sincronia"] = std::move(sincronia);
    }
    out[audio] = std::move(ficha);
  }
  guardado = std::move(out);
  return guardado;
}

}  // namespace enlaces
