#include "enlaces/aplicar.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "enlaces/archivo.h"
#include "enlaces/ondas.h"

#include "filas/grabadora.h"

namespace enlaces {

using herramientas::Json;
using herramientas::miembro;
using herramientas::verdadero;

namespace {

// The measurement that stands for one link.
Json medicion(const Json& e) {
  Json m = Json::object();
  filas::MedidaEditable(m).fijar_posicion(filas::Medida(e).posicion_guardada());
  m["ok"] = true;
  m["motivo"] = "";
  m["por"] = "usuario";
  m["modo"] = e.contains("modo") ? e["modo"] : Json("auto");
  return m;
}

// The members of an object in their order; new keys are appended to it only once known new.
using Miembros = std::vector<std::pair<const std::string, Json>>;

// The measurements by clip of one record: a later one of a clip takes its place, the clips in the
// order they first came. Linear in the clips, where an object's own lookup is not.
class PorClip {
 public:
  explicit PorClip(const Json& antes) {
    if (!antes.is_object()) return;
    for (const auto& [k, v] : antes.items()) poner(k, v);
  }
  void poner(const std::string& clip, Json m) {
    const auto [it, nuevo] = lugar_.emplace(clip, orden_.size());
    if (nuevo) orden_.emplace_back(clip, std::move(m));
    else orden_[it->second].second = std::move(m);
  }
  Json json() {
    Json r = Json::object();
    auto& miembros = static_cast<Miembros&>(r.get_ref<Json::object_t&>());
    miembros.reserve(orden_.size());
    for (auto& [k, v] : orden_) miembros.emplace_back(std::move(k), std::move(v));
    return r;
  }

 private:
  std::vector<std::pair<std::string, Json>> orden_;
  std::unordered_map<std::string, std::size_t> lugar_;
};

bool sin_copia_propia(const Json& ficha) {
  const Json& marca = miembro(ficha, "enlazado_sin_copia");
  return marca.is_boolean() && marca.get<bool>();
}

}  // namespace

std::optional<std::string> inutil(const Json& e) {
  if (!std::filesystem::path(e["audio"].get_ref<const std::string&>()).is_absolute()) return "ruta relativa";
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
  // The links grouped by audio file, files in the order they first occur: each record is taken
  // and written back once, however many links it has.
  std::vector<std::pair<std::string, std::vector<const Json*>>> grupos;
  {
    std::unordered_map<std::string, std::size_t> de;
    for (const Json& e : links) {
      const std::string& audio = e["audio"].get_ref<const std::string&>();
      const auto [it, nuevo] = de.emplace(audio, grupos.size());
      if (nuevo) grupos.emplace_back(audio, std::vector<const Json*>{});
      grupos[it->second].second.push_back(&e);
    }
  }
  auto& miembros = static_cast<Miembros&>(out.get_ref<Json::object_t&>());
  miembros.reserve(miembros.size() + grupos.size());  // the keys' views below stay valid
  std::unordered_map<std::string_view, std::size_t> lugar;
  lugar.reserve(miembros.size() + grupos.size());
  for (std::size_t i = 0; i < miembros.size(); ++i) lugar.emplace(miembros[i].first, i);

  for (const auto& [audio, suyos] : grupos) {
    const auto l = lugar.find(audio);
    const Json* hallada = l == lugar.end() ? nullptr : &miembros[l->second].second;
    Json ficha = hallada && verdadero(*hallada) && hallada->is_object() ? *hallada : Json::object();
    const filas::GrabadoraEditable g(ficha);
    if (verdadero(g.audio_corregido_guardado()) && !sin_copia_propia(ficha)) {
      // The file plays in its corrected copy: the links join the file's own measurements.
      const Json& antes = g.sincronia_guardada();
      Json sincronia = verdadero(antes) && antes.is_object() ? antes : Json::object();
      const Json& pc = filas::Medida(sincronia).por_clip();
      PorClip por_clip(verdadero(pc) && pc.is_object() ? pc : Json::object());
      for (const Json* e : suyos) por_clip.poner(e->at("clip").get_ref<const std::string&>(), medicion(*e));
      filas::MedidaEditable(sincronia).fijar_por_clip(por_clip.json());
      g.fijar_sincronia(sincronia);
    } else {
      // No copy: the file on disk plays unchanged and only the links to it are measured.
      PorClip por_clip(sin_copia_propia(ficha) ? filas::Medida(g.sincronia_guardada()).por_clip() : Json::object());
      Json duracion = g.duracion_guardada();
      std::optional<double> sondeada;  // the file's answer does not change within one call
      for (const Json* e : suyos) {
        por_clip.poner(e->at("clip").get_ref<const std::string&>(), medicion(*e));
        if (!verdadero(duracion)) duracion = miembro(*e, "dur_s");
        if (!verdadero(duracion)) {
          if (!sondeada) sondeada = duracion_audio(audio);
          duracion = *sondeada;
        }
      }
      ficha["enlazado_sin_copia"] = true;
      g.fijar_audio_corregido(audio);
      ficha["factor_copia"] = 1.0;
      g.fijar_duracion_guardada(duracion);
      Json sincronia = Json::object();
      const filas::MedidaEditable s(sincronia);
      s.fijar_estado("enlazado");
      s.fijar_por_clip(por_clip.json());
      g.fijar_sincronia(sincronia);
    }
    if (l != lugar.end()) {
      miembros[l->second].second = std::move(ficha);
    } else {
      miembros.emplace_back(audio, std::move(ficha));
      lugar.emplace(miembros.back().first, miembros.size() - 1);
    }
  }
  guardado = std::move(out);
  return guardado;
}

}  // namespace enlaces
