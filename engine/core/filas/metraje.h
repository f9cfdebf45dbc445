// The footage row of footage_analysis.json (clip path → row) and its scenes, as typed views over
// the stored JSON object: each key is spelled here once, and what a missing or malformed field
// means is decided here once. A view reads and writes through the row it was made on, so unknown
// members and member order survive a read and a write.
#pragma once

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "herramientas/json.h"

namespace filas {

using herramientas::Json;

// Keys of a footage row.
inline constexpr const char kRuta[] = "path";
inline constexpr const char kNombre[] = "filename";
inline constexpr const char kTipo[] = "type";
inline constexpr const char kCamara[] = "camera_id";
inline constexpr const char kInicio[] = "recording_start_time";
inline constexpr const char kInicioCrudo[] = "recording_start_time_raw";
inline constexpr const char kDesfase[] = "time_offset_applied";
inline constexpr const char kFuenteHora[] = "time_source";
inline constexpr const char kHoraMeta[] = "hora_meta";
// The clock correction's fields of a video row.
inline constexpr const char kCorreccion[] = "sync_correction_s";
inline constexpr const char kMetodoSync[] = "sync_method";
inline constexpr const char kConfianzaSync[] = "sync_confianza";
inline constexpr const char kMtime[] = "file_mtime";
inline constexpr const char kAnalizadaEn[] = "analyzed_at";
inline constexpr const char kSesion[] = "session_index";
inline constexpr const char kMetadata[] = "metadata";
inline constexpr const char kEscenas[] = "scenes";
// Keys of a row's metadata.
inline constexpr const char kDuracionS[] = "duration_seconds";
inline constexpr const char kFps[] = "fps";
inline constexpr const char kRotacion[] = "video_rotation";
// Keys of a scene.
inline constexpr const char kIndiceEscena[] = "scene_index";
inline constexpr const char kInicioEscena[] = "start_time";
inline constexpr const char kFinEscena[] = "end_time";
inline constexpr const char kDuracion[] = "duration";
inline constexpr const char kTipoEscena[] = "scene_type";
inline constexpr const char kCalidad[] = "quality";
// The speaker check's score of a scene (null or missing when it was not measured).
inline constexpr const char kPresenciaOrador[] = "speaker_presence";

// The types a row says for a video and a photo, and the camera of a row that names none.
inline constexpr const char kTipoVideo[] = "video";
inline constexpr const char kFoto[] = "photo";
inline constexpr const char kCamaraSinNombre[] = "cam_0";

namespace detalle {
inline const Json& nulo() {
  static const Json v;
  return v;
}
// A text member, or nullopt when it is missing or not a text.
inline std::optional<std::string> texto(const Json& o, std::string_view clave) {
  const Json& v = herramientas::miembro(o, clave);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}
// Stores the number `v` under `clave` (null for none), leaving a stored number of equal value as
// it stands so a value written back keeps its stored form (`5` stays `5`, not `5.0`).
inline void poner_numero(Json& o, const char* clave, std::optional<double> v) {
  if (o.is_object()) {
    const auto it = o.find(clave);
    if (it != o.end() && v && it->is_number() && it->get<double>() == *v) return;
    if (it != o.end() && !v && it->is_null()) return;
  }
  o[clave] = v ? Json(*v) : Json(nullptr);
}
}  // namespace detalle

// One scene of a row. `J` is `const Json` (read) or `Json` (read and write).
template <class J>
class EscenaDe {
 public:
  explicit EscenaDe(J& escena) : j_(&escena) {}
  J& json() const { return *j_; }

  // A number, or nullopt when missing, null or not a number (a numeric text is not one).
  std::optional<long long> indice() const {
    const auto n = herramientas::numero(herramientas::miembro(*j_, kIndiceEscena));
    if (!n) return std::nullopt;
    return static_cast<long long>(*n);
  }
  std::optional<double> inicio() const { return herramientas::numero(herramientas::miembro(*j_, kInicioEscena)); }
  std::optional<double> fin() const { return herramientas::numero(herramientas::miembro(*j_, kFinEscena)); }
  std::optional<double> duracion() const { return herramientas::numero(herramientas::miembro(*j_, kDuracion)); }
  // Texts: nullopt when missing or not a text.
  std::optional<std::string> tipo() const { return detalle::texto(*j_, kTipoEscena); }
  std::optional<std::string> calidad() const { return detalle::texto(*j_, kCalidad); }
  // Members as stored (null when missing), for texts that show them and copies that keep their form.
  const Json& indice_guardado() const { return herramientas::miembro(*j_, kIndiceEscena); }
  const Json& duracion_guardada() const { return herramientas::miembro(*j_, kDuracion); }
  const Json& rotacion_guardada() const { return herramientas::miembro(*j_, kRotacion); }
  const Json& tipo_guardado() const { return herramientas::miembro(*j_, kTipoEscena); }
  const Json& calidad_guardada() const { return herramientas::miembro(*j_, kCalidad); }
  const Json& presencia_orador_guardada() const { return herramientas::miembro(*j_, kPresenciaOrador); }
  // The bounds as stored (null when missing), for copies that keep their form and reads that fail
  // on one that is not a number.
  const Json& inicio_guardado() const { return herramientas::miembro(*j_, kInicioEscena); }
  const Json& fin_guardado() const { return herramientas::miembro(*j_, kFinEscena); }
  // Whether the scene holds a start or an end at all (a null one included).
  bool tiene_inicio() const { return j_->is_object() && j_->contains(kInicioEscena); }
  bool tiene_fin() const { return j_->is_object() && j_->contains(kFinEscena); }
  bool tiene_tipo() const { return j_->is_object() && j_->contains(kTipoEscena); }
  bool tiene_calidad() const { return j_->is_object() && j_->contains(kCalidad); }
  bool tiene_presencia_orador() const { return j_->is_object() && j_->contains(kPresenciaOrador); }
  // The index and the type as stored, 0 and "" when missing (a null one stays null).
  Json indice_guardado_o_cero() const {
    return j_->is_object() && j_->contains(kIndiceEscena) ? indice_guardado() : Json(0);
  }
  Json tipo_guardado_o_vacio() const { return tiene_tipo() ? tipo_guardado() : Json(""); }
  // Where the member must be there: the JSON out_of_range error when missing, its type_error when
  // it is not a number (a null one included).
  double duracion_exigida() const { return j_->at(kDuracion).template get<double>(); }
  long long indice_exigido() const { return j_->at(kIndiceEscena).template get<long long>(); }
  // The index as a whole number, 0 when missing; the JSON type_error when it is null, not a
  // number or the scene is not an object (as `value` does).
  long long indice_exigido_o_cero() const { return j_->value(kIndiceEscena, 0LL); }
  // The quality text, `defecto` when missing; the JSON type_error when it is not a text (a null
  // one included) or the scene is not an object (as `value` does).
  std::string calidad_exigida_o(const std::string& defecto) const { return j_->value(kCalidad, defecto); }

  // Setters (editable scenes only) that store the value as given: a member the scene lacks goes
  // last, one it has keeps its place, so a scene built setter by setter has its members in the
  // order of the calls.
  void fijar_indice(const Json& i) const requires(!std::is_const_v<J>) { (*j_)[kIndiceEscena] = i; }
  void fijar_inicio(const Json& t) const requires(!std::is_const_v<J>) { (*j_)[kInicioEscena] = t; }
  void fijar_fin(const Json& t) const requires(!std::is_const_v<J>) { (*j_)[kFinEscena] = t; }
  void fijar_duracion(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDuracion] = d; }
  void fijar_tipo(const Json& t) const requires(!std::is_const_v<J>) { (*j_)[kTipoEscena] = t; }
  void fijar_calidad(const Json& c) const requires(!std::is_const_v<J>) { (*j_)[kCalidad] = c; }
  void fijar_rotacion(const Json& r) const requires(!std::is_const_v<J>) { (*j_)[kRotacion] = r; }
  void fijar_presencia_orador(const Json& p) const requires(!std::is_const_v<J>) { (*j_)[kPresenciaOrador] = p; }

 private:
  J* j_;
};
using Escena = EscenaDe<const Json>;
using EscenaEditable = EscenaDe<Json>;

// One footage row. `J` is `const Json` (read) or `Json` (read and write). A view over a value
// that is not an object (a missing row: `de_tabla` on an absent path) reads every field as absent.
template <class J>
class MetrajeDe {
 public:
  explicit MetrajeDe(J& fila) : j_(&fila) {}
  J& json() const { return *j_; }
  bool existe() const { return j_->is_object(); }

  // Texts: empty when missing or not a text.
  std::string ruta() const { return detalle::texto(*j_, kRuta).value_or(""); }
  std::string nombre() const { return detalle::texto(*j_, kNombre).value_or(""); }
  std::string tipo() const { return detalle::texto(*j_, kTipo).value_or(""); }
  bool es_foto() const { return tipo() == kFoto; }
  bool es_video() const { return tipo() == kTipoVideo; }
  // The type text, empty when missing; the JSON type_error when it is not a text (a null one
  // included) or the row is not an object (as `value` does).
  std::string tipo_exigido_o_vacio() const { return j_->value(kTipo, std::string()); }
  // Where the start came from ("mtime", …); empty when missing or not a text.
  std::string fuente_hora() const { return detalle::texto(*j_, kFuenteHora).value_or(""); }
  // Where the start came from when it is a text (an empty one included); nullopt otherwise.
  std::optional<std::string> fuente_hora_texto() const { return detalle::texto(*j_, kFuenteHora); }
  // How the clock correction was found ("audio_evento", "manual", …); nullopt when missing or not
  // a text.
  std::optional<std::string> metodo_sync() const { return detalle::texto(*j_, kMetodoSync); }
  // Seconds of the clock correction; nullopt when missing or not a number.
  std::optional<double> correccion() const { return herramientas::numero(herramientas::miembro(*j_, kCorreccion)); }
  // The metadata time record {epoch, fuente}; null when missing or not an object.
  const Json& hora_meta() const {
    const Json& h = herramientas::miembro(*j_, kHoraMeta);
    return h.is_object() ? h : detalle::nulo();
  }
  // The camera id; a missing, empty or non-text one is the unnamed camera "cam_0".
  std::string camara() const {
    auto c = detalle::texto(*j_, kCamara);
    return c && !c->empty() ? *c : std::string(kCamaraSinNombre);
  }
  // The camera id when it is a text (an empty one included); nullopt otherwise.
  std::optional<std::string> camara_texto() const { return detalle::texto(*j_, kCamara); }
  // The camera id as stored (any JSON value, null when missing), for rows compared or copied
  // as they are.
  const Json& camara_guardada() const { return herramientas::miembro(*j_, kCamara); }

  // Epoch seconds of the clip's first frame after the clock offsets; nullopt when missing, null,
  // not a number (a boolean or a numeric text is not one) or not finite (NaN orders nowhere).
  // 0 is a time like any other.
  std::optional<double> inicio() const {
    const auto t = herramientas::numero(herramientas::miembro(*j_, kInicio));
    return t && std::isfinite(*t) ? t : std::nullopt;
  }
  // The start as stored (null when missing), for copies that keep the stored number's form.
  const Json& inicio_guardado() const { return herramientas::miembro(*j_, kInicio); }
  std::optional<double> inicio_crudo() const {
    return herramientas::numero(herramientas::miembro(*j_, kInicioCrudo));
  }
  // Seconds the analysis moved the start by; nullopt when missing or not a number.
  std::optional<double> desfase() const { return herramientas::numero(herramientas::miembro(*j_, kDesfase)); }
  std::optional<double> mtime() const { return herramientas::numero(herramientas::miembro(*j_, kMtime)); }
  std::optional<long long> sesion() const {
    const auto n = herramientas::numero(herramientas::miembro(*j_, kSesion));
    if (!n) return std::nullopt;
    return static_cast<long long>(*n);
  }

  // The metadata object; null when missing or not an object.
  const Json& metadata() const {
    const Json& m = herramientas::miembro(*j_, kMetadata);
    return m.is_object() ? m : detalle::nulo();
  }
  // Metadata numbers: nullopt when missing or not a number.
  std::optional<double> duracion() const { return herramientas::numero(herramientas::miembro(metadata(), kDuracionS)); }
  std::optional<double> fps() const { return herramientas::numero(herramientas::miembro(metadata(), kFps)); }
  std::optional<double> rotacion() const { return herramientas::numero(herramientas::miembro(metadata(), kRotacion)); }

  // The scenes array; null when missing or not an array.
  const Json& escenas() const {
    const Json& e = herramientas::miembro(*j_, kEscenas);
    return e.is_array() ? e : detalle::nulo();
  }
  // How far the clock correction of a video row is trusted (0..1); nullopt when not a number.
  std::optional<double> confianza_sync() const {
    return herramientas::numero(herramientas::miembro(*j_, kConfianzaSync));
  }
  // Metadata numbers as stored (null when missing), for copies that keep the stored number's
  // form and for reads that tell a whole number from a fraction.
  const Json& duracion_guardada() const { return herramientas::miembro(metadata(), kDuracionS); }
  const Json& rotacion_guardada() const { return herramientas::miembro(metadata(), kRotacion); }
  // The frame rate as stored (null when missing), for readers that also take a numeric text.
  const Json& fps_guardado() const { return herramientas::miembro(metadata(), kFps); }

  // Writers (editable rows only). An absent time is stored as null, as the analysis does.
  void fijar_inicio(std::optional<double> t) const
    requires(!std::is_const_v<J>)
  {
    detalle::poner_numero(*j_, kInicio, t);
  }
  void fijar_camara(const std::string& c) const
    requires(!std::is_const_v<J>)
  {
    (*j_)[kCamara] = c;
  }
  // Setters that store the value as given: a member the row lacks goes last, one it has keeps its
  // place, so a row built setter by setter has its members in the order of the calls.
  void fijar_nombre(const std::string& n) const requires(!std::is_const_v<J>) { poner(kNombre, n); }
  void fijar_ruta(const std::string& r) const requires(!std::is_const_v<J>) { poner(kRuta, r); }
  void fijar_tipo(const std::string& t) const requires(!std::is_const_v<J>) { poner(kTipo, t); }
  void fijar_analizada_en(const std::string& t) const requires(!std::is_const_v<J>) { poner(kAnalizadaEn, t); }
  void fijar_mtime(double t) const requires(!std::is_const_v<J>) { poner(kMtime, t); }
  // A camera id copied as stored (a text, or what another row held).
  void fijar_camara_guardada(const Json& c) const requires(!std::is_const_v<J>) { poner(kCamara, c); }
  // The start read from the clip's metadata, before the clock offsets (null when it has none).
  void fijar_inicio_crudo(const Json& t) const requires(!std::is_const_v<J>) { poner(kInicioCrudo, t); }
  // A start copied as stored (another row's `inicio_guardado`).
  void fijar_inicio_guardado(const Json& t) const requires(!std::is_const_v<J>) { poner(kInicio, t); }
  void fijar_fuente_hora(const Json& f) const requires(!std::is_const_v<J>) { poner(kFuenteHora, f); }
  void fijar_desfase(double d) const requires(!std::is_const_v<J>) { poner(kDesfase, d); }
  // The start after the clock offset `desfase` and that offset, as the analysis stores them when
  // it applies a camera's offset to the start it read (both as computed, in this order).
  void fijar_reloj(double inicio, double desfase) const requires(!std::is_const_v<J>) {
    poner(kInicio, inicio);
    poner(kDesfase, desfase);
  }
  void fijar_hora_meta(const Json& h) const requires(!std::is_const_v<J>) { poner(kHoraMeta, h); }
  void fijar_metadata(const Json& m) const requires(!std::is_const_v<J>) { poner(kMetadata, m); }
  void fijar_escenas(const Json& e) const requires(!std::is_const_v<J>) { poner(kEscenas, e); }
  // The scenes to write into, as stored (made null when missing): check `escenas()` first.
  Json& escenas_editables() const requires(!std::is_const_v<J>) { return (*j_)[kEscenas]; }
  // The time offset, the file's modification time and the analysis time as stored (null when missing).
  const Json& desfase_guardado() const { return herramientas::miembro(*j_, kDesfase); }
  const Json& mtime_guardado() const { return herramientas::miembro(*j_, kMtime); }
  const Json& analizada_en_guardada() const { return herramientas::miembro(*j_, kAnalizadaEn); }
  // The metadata to write into, as stored (made null when missing): check `metadata()` first.
  Json& metadata_editable() const requires(!std::is_const_v<J>) { return (*j_)[kMetadata]; }

  // Members as stored (null when missing), for rows whose members are copied or checked as they
  // are.
  const Json& metadata_guardada() const { return herramientas::miembro(*j_, kMetadata); }
  const Json& escenas_guardadas() const { return herramientas::miembro(*j_, kEscenas); }
  const Json& inicio_crudo_guardado() const { return herramientas::miembro(*j_, kInicioCrudo); }
  const Json& sesion_guardada() const { return herramientas::miembro(*j_, kSesion); }
  const Json& tipo_guardado() const { return herramientas::miembro(*j_, kTipo); }
  const Json& fuente_hora_guardada() const { return herramientas::miembro(*j_, kFuenteHora); }
  // Whether the row holds the member at all (a null one included).
  bool tiene_metadata() const { return j_->is_object() && j_->contains(kMetadata); }
  bool tiene_camara() const { return j_->is_object() && j_->contains(kCamara); }
  bool tiene_desfase() const { return j_->is_object() && j_->contains(kDesfase); }
  bool tiene_escenas() const { return j_->is_object() && j_->contains(kEscenas); }
  bool tiene_hora_meta() const { return j_->is_object() && j_->contains(kHoraMeta); }
  bool tiene_sesion() const { return j_->is_object() && j_->contains(kSesion); }
  bool tiene_tipo() const { return j_->is_object() && j_->contains(kTipo); }
  bool tiene_fuente_hora() const { return j_->is_object() && j_->contains(kFuenteHora); }
  // The session index as given (a number, or what the manifest or another row held).
  void fijar_sesion(const Json& n) const requires(!std::is_const_v<J>) { poner(kSesion, n); }
  // Drops the session index (an object row only).
  void quitar_sesion() const requires(!std::is_const_v<J>) { j_->erase(kSesion); }

 private:
  void poner(const char* clave, Json v) const
    requires(!std::is_const_v<J>)
  {
    (*j_)[clave] = std::move(v);
  }

  J* j_;
};
using Metraje = MetrajeDe<const Json>;
using MetrajeEditable = MetrajeDe<Json>;

// A row's metadata object (and a record of the same form: a clip's probe, its cached reading), as
// a view. `J` is `const Json` (read) or `Json` (read and write).
template <class J>
class MetadatosDe {
 public:
  explicit MetadatosDe(J& meta) : j_(&meta) {}
  J& json() const { return *j_; }

  // Numbers: nullopt when missing or not a number.
  std::optional<double> duracion() const { return herramientas::numero(herramientas::miembro(*j_, kDuracionS)); }
  std::optional<double> fps() const { return herramientas::numero(herramientas::miembro(*j_, kFps)); }
  std::optional<double> rotacion() const { return herramientas::numero(herramientas::miembro(*j_, kRotacion)); }
  // The same as stored (null when missing).
  const Json& duracion_guardada() const { return herramientas::miembro(*j_, kDuracionS); }
  const Json& fps_guardado() const { return herramientas::miembro(*j_, kFps); }
  const Json& rotacion_guardada() const { return herramientas::miembro(*j_, kRotacion); }
  // The length under the key `duration` (not `duration_seconds`); nullopt when missing, null or
  // not a number.
  std::optional<double> duracion_simple() const { return herramientas::numero(herramientas::miembro(*j_, kDuracion)); }
  // Whether the record holds the member at all (a null one included).
  bool tiene_duracion() const { return j_->is_object() && j_->contains(kDuracionS); }
  bool tiene_rotacion() const { return j_->is_object() && j_->contains(kRotacion); }
  // The rotation as stored, 0 when missing (a null one stays null).
  Json rotacion_guardada_o_cero() const { return tiene_rotacion() ? rotacion_guardada() : Json(0); }

  // Setters (editable records only) that store the value as given: a member the record lacks
  // goes last, one it has keeps its place.
  void fijar_duracion(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDuracionS] = d; }
  void fijar_fps(const Json& f) const requires(!std::is_const_v<J>) { (*j_)[kFps] = f; }
  void fijar_rotacion(const Json& r) const requires(!std::is_const_v<J>) { (*j_)[kRotacion] = r; }

 private:
  J* j_;
};
using Metadatos = MetadatosDe<const Json>;
using MetadatosEditables = MetadatosDe<Json>;

// The row of `ruta` in the table `fa` (path → row); a view reading everything as absent when
// `fa` has no such row.
inline Metraje de_tabla(const Json& fa, std::string_view ruta) { return Metraje(herramientas::miembro(fa, ruta)); }

// Whether `fila` is a row whose numbers are numbers wherever it holds them: its scenes' start,
// end and length, its metadata's rate, frame count and length (the analysis always writes them
// so). A row that is no object, or holds one of these of another type (null included), is
// damaged: analysing again makes it anew.
inline bool fila_sana(const Json& fila) {
  if (!fila.is_object()) return false;
  const auto numeros = [](const Json& o, std::initializer_list<const char*> claves) {
    if (!o.is_object()) return true;
    for (const char* c : claves)
      if (const auto it = o.find(c); it != o.end() && !it->is_number()) return false;
    return true;
  };
  if (!numeros(herramientas::miembro(fila, kMetadata), {kFps, "frame_count", kDuracionS})) return false;
  const Json& escenas = herramientas::miembro(fila, kEscenas);
  if (!escenas.is_array()) return true;
  for (const Json& e : escenas)
    if (!numeros(e, {kInicioEscena, kFinEscena, kDuracion})) return false;
  return true;
}

// The time source of a clip dated by its file's modification time (a value of the row's time
// source, not a key).
inline constexpr std::string_view kHoraDeArchivo = "mtime";

// Whether camera `camara` has video rows in `fa` and every one is dated by its file's date: its
// clips carry no recording time of their own. A row without a camera id counts as `sin_id`.
inline bool camara_sin_hora_propia(const Json& fa, const std::string& camara, const std::string& sin_id = "") {
  if (!fa.is_object()) return false;
  bool alguna = false;
  for (const auto& [ruta, j] : fa.items()) {
    const Metraje fila(j);
    const Json& c = fila.camara_guardada();
    if (!fila.es_video() || (c.is_string() ? c.get<std::string>() : sin_id) != camara) continue;
    if (fila.fuente_hora() != kHoraDeArchivo) return false;
    alguna = true;
  }
  return alguna;
}

}  // namespace filas
