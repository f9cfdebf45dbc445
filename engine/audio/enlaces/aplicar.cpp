#include "enlaces/aplicar.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "enlaces/archivo.h"
#include "enlaces/duraciones.h"

#include "filas/grabadora.h"
#include "velandra/resultados.h"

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

// The links of one audio file, files in the order they first occur: each record is taken and
// written back once, however many links it has.
struct Grupo {
  std::string audio;
  std::vector<const Json*> suyos;
};

std::vector<Grupo> agrupar(const Json& links) {
  std::vector<Grupo> grupos;
  std::unordered_map<std::string, std::size_t> de;
  for (const Json& e : links) {
    const std::string& audio = e["audio"].get_ref<const std::string&>();
    const auto [it, nuevo] = de.emplace(audio, grupos.size());
    if (nuevo) grupos.push_back({audio, {}});
    grupos[it->second].suyos.push_back(&e);
  }
  return grupos;
}

// The first duration a link of the file gives (null when none does).
Json duracion_de(const std::vector<const Json*>& suyos) {
  for (const Json* e : suyos)
    if (const Json& dur = miembro(*e, "dur_s"); verdadero(dur)) return dur;
  return nullptr;
}

// The file plays in a corrected copy of its own.
bool con_copia(const Json& ficha) {
  return verdadero(filas::Grabadora(ficha).audio_corregido_guardado()) && !sin_copia_propia(ficha);
}

// The file plays in its corrected copy: the links join the file's own measurements.
void unir_a_su_copia(Json& ficha, const std::vector<const Json*>& suyos) {
  const filas::GrabadoraEditable g(ficha);
  const Json& antes = g.sincronia_guardada();
  Json sincronia = verdadero(antes) && antes.is_object() ? antes : Json::object();
  const Json& pc = filas::Medida(sincronia).por_clip();
  PorClip por_clip(verdadero(pc) && pc.is_object() ? pc : Json::object());
  for (const Json* e : suyos) por_clip.poner(e->at("clip").get_ref<const std::string&>(), medicion(*e));
  filas::MedidaEditable(sincronia).fijar_por_clip(por_clip.json());
  g.fijar_sincronia(sincronia);
}

// No copy: the file on disk plays unchanged and only the links to it are measured. Its duration:
// the record's, else the first a link gives, else `medida`.
void enlazar_sin_copia(Json& ficha, const std::string& audio, const std::vector<const Json*>& suyos, double medida) {
  const filas::GrabadoraEditable g(ficha);
  PorClip por_clip(sin_copia_propia(ficha) ? filas::Medida(g.sincronia_guardada()).por_clip() : Json::object());
  for (const Json* e : suyos) por_clip.poner(e->at("clip").get_ref<const std::string&>(), medicion(*e));
  Json duracion = g.duracion_guardada();
  if (!verdadero(duracion)) duracion = duracion_de(suyos);
  if (!verdadero(duracion)) duracion = medida;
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

// Why the audio at absolute path `ruta` cannot be played; none for a regular file.
std::optional<std::string> motivo_del_audio(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "audio no encontrado";
    return "audio sin acceso";
  }
  if (!S_ISREG(st.st_mode)) return "audio que no es un archivo";
  return std::nullopt;
}

// `inutil` over many links: each audio path is examined once.
class Juez {
 public:
  Juez(const Clips* clips, const Json* fichas) : clips_(clips) {
    if (fichas && fichas->is_object())
      for (const auto& [audio, ficha] : fichas->items())
        if (ficha.is_object() && con_copia(ficha)) con_copia_.insert(audio);
  }
  std::optional<std::string> operator()(const Json& e) {
    const std::string& audio = e["audio"].get_ref<const std::string&>();
    if (!std::filesystem::path(audio).is_absolute()) return "ruta relativa";
    if (clips_ && !clips_->count(e["clip"].get_ref<const std::string&>())) return "clip fuera del proyecto";
    if (con_copia_.count(audio)) return std::nullopt;  // it plays from its own copy
    const auto [it, nuevo] = audios_.try_emplace(audio);
    if (nuevo) it->second = motivo_del_audio(audio);
    return it->second;
  }

 private:
  const Clips* clips_;
  std::unordered_set<std::string> con_copia_;
  std::unordered_map<std::string, std::optional<std::string>> audios_;
};

// The clips of the analyses read, by path of the analysis.
struct ClipsLeidos {
  EstadoArchivo estado;
  std::shared_ptr<const Clips> clips;
};
std::mutex& cerrojo_clips() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<std::string, ClipsLeidos>& clips_leidos() {
  static auto* m = new std::unordered_map<std::string, ClipsLeidos>;
  return *m;
}
constexpr std::size_t PROYECTOS_RECORDADOS = 8;

}  // namespace

std::shared_ptr<const Clips> clips_del_proyecto(const std::filesystem::path& d) {
  const std::filesystem::path ruta = std::filesystem::absolute(d / "footage_analysis.json");
  const auto estado = estado_archivo(ruta);
  if (!estado) return nullptr;
  {
    std::lock_guard l(cerrojo_clips());
    if (const auto it = clips_leidos().find(ruta.string()); it != clips_leidos().end() && it->second.estado == *estado)
      return it->second.clips;
  }
  std::shared_ptr<const Clips> clips;
  try {
    const Json fa = herramientas::leer_json(ruta);
    if (fa.is_object()) clips = std::make_shared<const Clips>(clips_de(fa));
  } catch (const herramientas::ErrorJson&) {
  } catch (const std::system_error&) {
    // unreadable: no clip is judged (the commands that need the analysis say so themselves)
  }
  std::lock_guard l(cerrojo_clips());
  if (clips_leidos().size() >= PROYECTOS_RECORDADOS) clips_leidos().clear();
  clips_leidos()[ruta.string()] = {*estado, clips};
  return clips;
}

Clips clips_de(const Json& fa) {
  Clips r;
  if (!fa.is_object()) return r;
  r.reserve(fa.size());
  for (const auto& [clip, _] : fa.items()) r.insert(clip);
  return r;
}

std::optional<std::string> inutil(const Json& e, const Clips* clips, const Json* fichas) { return Juez(clips, fichas)(e); }

Json inutiles(const Json& lista, const Clips* clips, const Json* fichas) {
  Json r = Json::array();
  Juez juez(clips, fichas);
  for (const Json& e : lista)
    if (valido(e))
      if (const auto motivo = juez(e)) r.push_back({{"clip", e["clip"]}, {"audio", e["audio"]}, {"motivo", *motivo}});
  return r;
}

Json inutiles(const std::filesystem::path& d) {
  const Json lista = leer(d);
  if (lista.empty()) return Json::array();
  const Json fichas = velandra::leer_velandra(d);
  return inutiles(lista, clips_del_proyecto(d).get(), &fichas);
}

Json revisar_inutiles(const Json& lista) {
  Json r = Json::array();
  for (const Json& e : lista) {
    if (r.size() == AVISOS_INUTILES) break;
    const Json& audio = e["audio"];
    r.push_back({{"c", "enlace_inutil"},
                 {"n", std::filesystem::path(audio.get_ref<const std::string&>()).filename().string()},
                 {"audio", audio},
                 {"clip", e["clip"]},
                 {"motivo", e["motivo"]}});
  }
  if (lista.size() > AVISOS_INUTILES) r.push_back({{"c", "enlaces_inutiles"}, {"n", ARCHIVO}, {"cuantos", lista.size()}});
  return r;
}

const Json& con_enlaces(const Json& fichas, const std::filesystem::path& d, Json& guardado) {
  const Json todos = leer(d);
  if (todos.empty()) return fichas;
  Json links = Json::array();
  {
    const auto clips = clips_del_proyecto(d);
    Juez juez(clips.get(), &fichas);
    for (const Json& e : todos)
      if (!juez(e)) links.push_back(e);
  }
  if (links.empty()) return fichas;
  Json out = fichas.is_object() ? fichas : Json::object();
  const std::vector<Grupo> grupos = agrupar(links);
  auto& miembros = static_cast<Miembros&>(out.get_ref<Json::object_t&>());
  miembros.reserve(miembros.size() + grupos.size());  // the keys' views below stay valid
  std::unordered_map<std::string_view, std::size_t> lugar;
  lugar.reserve(miembros.size() + grupos.size());
  for (std::size_t i = 0; i < miembros.size(); ++i) lugar.emplace(miembros[i].first, i);

  // Each file's record as it stands; the files that play from disk with no duration of their own
  // nor of their links are measured together.
  std::vector<Json> propias;
  std::vector<std::string> sin_duracion;
  propias.reserve(grupos.size());
  for (const Grupo& g : grupos) {
    const auto l = lugar.find(g.audio);
    const Json* hallada = l == lugar.end() ? nullptr : &miembros[l->second].second;
    propias.push_back(hallada && verdadero(*hallada) && hallada->is_object() ? *hallada : Json::object());
    const filas::Grabadora f(propias.back());
    if (!con_copia(propias.back()) && !verdadero(f.duracion_guardada()) && !verdadero(duracion_de(g.suyos)))
      sin_duracion.push_back(g.audio);
  }
  const auto medidas = duraciones(d, sin_duracion);

  for (std::size_t i = 0; i < grupos.size(); ++i) {
    const Grupo& g = grupos[i];
    Json& ficha = propias[i];
    if (con_copia(ficha)) {
      unir_a_su_copia(ficha, g.suyos);
    } else {
      const auto m = medidas.find(g.audio);
      enlazar_sin_copia(ficha, g.audio, g.suyos, m == medidas.end() ? 0.0 : m->second);
    }
    if (const auto l = lugar.find(g.audio); l != lugar.end()) {
      miembros[l->second].second = std::move(ficha);
    } else {
      miembros.emplace_back(g.audio, std::move(ficha));
      lugar.emplace(miembros.back().first, miembros.size() - 1);
    }
  }
  guardado = std::move(out);
  return guardado;
}

}  // namespace enlaces
