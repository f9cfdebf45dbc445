// The timeline clip (`timeline`) and the discard (`discard_log`) of edit_plan.json, as typed views
// over the stored JSON objects: each key is spelled here once, and what a missing or malformed
// field means is decided here once. A view reads and writes through the object it was made on,
// so unknown members and member order survive a read and a write.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "filas/metraje.h"

namespace filas {

// Keys of the plan document.
inline constexpr const char kLinea[] = "timeline";
inline constexpr const char kDescartes[] = "discard_log";
// Keys of a timeline clip and of a discard.
inline constexpr const char kVideo[] = "video_file";
inline constexpr const char kSeccion[] = "section";
inline constexpr const char kDesde[] = "start";
inline constexpr const char kHasta[] = "end";
inline constexpr const char kMotivo[] = "reason";
inline constexpr const char kOrden[] = "order";
inline constexpr const char kInicioAbsoluto[] = "absolute_start";
// The reason of a coverage record (`sin_cobertura`) whose take's file is not there.
inline constexpr const char kMotivoSinArchivo[] = "falta el archivo";
// kDuracion ("duration") and kCamara ("camera_id") are shared with the footage row.
// Keys of a plan section (`sections`); the estimated length is also a candidate clip's.
inline constexpr const char kCuentaClips[] = "clip_count";
inline constexpr const char kDuracionEstimada[] = "estimated_duration";
inline constexpr const char kDuracionObjetivo[] = "target_duration";
// Keys of a candidate clip: the span of its source clip it was scored on.
inline constexpr const char kEntrada[] = "in_point";
inline constexpr const char kSalida[] = "out_point";
// Flags of a clip's piece that its timeline clip carries: a moment, a set piece, a drone shot,
// and the window verdict of the controls.
inline constexpr const char kMomento[] = "momento";
inline constexpr const char kPieza[] = "pieza";
inline constexpr const char kDron[] = "drone";
inline constexpr const char kVentanaR[] = "r_ventana";

// One timeline clip or one discard: both place a stretch [start, end] of a source clip.
// `J` is `const Json` (read) or `Json` (read and write).
template <class J>
class TramoDe {
 public:
  explicit TramoDe(J& tramo) : j_(&tramo) {}
  J& json() const { return *j_; }

  // The source clip's path; empty when missing or not a text.
  std::string video() const { return detalle::texto(*j_, kVideo).value_or(""); }
  // Seconds within the source clip; nullopt when missing, null or not a number.
  std::optional<double> desde() const { return herramientas::numero(herramientas::miembro(*j_, kDesde)); }
  std::optional<double> hasta() const { return herramientas::numero(herramientas::miembro(*j_, kHasta)); }
  std::optional<double> duracion() const { return herramientas::numero(herramientas::miembro(*j_, kDuracion)); }
  // Texts: nullopt when missing or not a text.
  std::optional<std::string> seccion() const { return detalle::texto(*j_, kSeccion); }
  std::optional<std::string> motivo() const { return detalle::texto(*j_, kMotivo); }
  std::optional<std::string> camara() const { return detalle::texto(*j_, kCamara); }
  // The camera id as stored (any JSON value, null when missing), for clips compared as they are.
  const Json& camara_guardada() const { return herramientas::miembro(*j_, kCamara); }
  // The scene type a candidate clip carries before it is placed; nullopt when missing or not a text.
  std::optional<std::string> tipo_escena() const { return detalle::texto(*j_, kTipoEscena); }
  // Members as stored (null when missing), for clips copied into another record as they are.
  const Json& video_guardado() const { return herramientas::miembro(*j_, kVideo); }
  // The path as stored, null when missing, where the stretch must be an object: one that is not
  // throws the JSON type error (as `value(kVideo, nullptr)`).
  Json video_guardado_en_objeto() const { return j_->value(kVideo, Json(nullptr)); }
  // The path as stored, "" when missing (a null one stays null).
  Json video_guardado_o_vacio() const { return tiene(kVideo) ? video_guardado() : Json(""); }
  const Json& desde_guardado() const { return herramientas::miembro(*j_, kDesde); }
  const Json& hasta_guardado() const { return herramientas::miembro(*j_, kHasta); }
  const Json& motivo_guardado() const { return herramientas::miembro(*j_, kMotivo); }
  const Json& seccion_guardada() const { return herramientas::miembro(*j_, kSeccion); }
  const Json& tipo_escena_guardado() const { return herramientas::miembro(*j_, kTipoEscena); }
  const Json& indice_escena_guardado() const { return herramientas::miembro(*j_, kIndiceEscena); }
  const Json& rotacion_guardada() const { return herramientas::miembro(*j_, kRotacion); }
  // The rotation as stored, 0 when missing (a null one stays null).
  Json rotacion_guardada_o_cero() const { return tiene(kRotacion) ? rotacion_guardada() : Json(0); }
  // Whether the stretch holds the member at all (a null one included).
  bool tiene_video() const { return tiene(kVideo); }
  bool tiene_desde() const { return tiene(kDesde); }
  bool tiene_hasta() const { return tiene(kHasta); }
  bool tiene_rotacion() const { return tiene(kRotacion); }
  bool tiene_motivo() const { return tiene(kMotivo); }
  bool tiene_ventana_r() const { return tiene(kVentanaR); }
  // The scene index and type a candidate clip carries as stored, 0 and "" when missing (a null
  // one stays null).
  Json indice_escena_guardado_o_cero() const { return tiene(kIndiceEscena) ? indice_escena_guardado() : Json(0); }
  Json tipo_escena_guardado_o_vacio() const { return tiene(kTipoEscena) ? tipo_escena_guardado() : Json(""); }
  // A candidate clip's span and estimated length; nullopt when missing or not a number.
  std::optional<double> entrada() const { return herramientas::numero(herramientas::miembro(*j_, kEntrada)); }
  std::optional<double> salida() const { return herramientas::numero(herramientas::miembro(*j_, kSalida)); }
  std::optional<double> duracion_estimada() const {
    return herramientas::numero(herramientas::miembro(*j_, kDuracionEstimada));
  }
  // Epoch seconds of the stretch's start (timeline clips); nullopt when not a number.
  std::optional<double> inicio_absoluto() const {
    return herramientas::numero(herramientas::miembro(*j_, kInicioAbsoluto));
  }
  // The source clip's frame rate; nullopt when missing or not a number.
  std::optional<double> fps() const { return herramientas::numero(herramientas::miembro(*j_, kFps)); }
  // The path and the bounds where the stretch must have them: a missing one throws the JSON
  // out_of_range error, one of another type the JSON type error.
  std::string video_exigido() const { return j_->at(kVideo).template get<std::string>(); }
  // The path as stored where it must be there (a missing one throws the JSON out_of_range error),
  // for clips told apart or named by whatever they hold.
  const Json& video_exigido_guardado() const { return j_->at(kVideo); }
  // The bounds, the length and the sync trust as stored where the stretch must have them (as
  // `video_exigido_guardado`), for clips copied into another record as they are.
  const Json& desde_exigido_guardado() const { return j_->at(kDesde); }
  const Json& hasta_exigido_guardado() const { return j_->at(kHasta); }
  const Json& duracion_exigida_guardada() const { return j_->at(kDuracion); }
  const Json& confianza_sync_exigida_guardada() const { return j_->at(kConfianzaSync); }
  // The reason, the scene type and a candidate clip's span as stored where the stretch must have
  // them (as `video_exigido_guardado`), for texts that show them as they are.
  const Json& motivo_exigido_guardado() const { return j_->at(kMotivo); }
  const Json& tipo_escena_exigido_guardado() const { return j_->at(kTipoEscena); }
  const Json& entrada_exigida_guardada() const { return j_->at(kEntrada); }
  const Json& salida_exigida_guardada() const { return j_->at(kSalida); }
  double desde_exigido() const { return j_->at(kDesde).template get<double>(); }
  double hasta_exigido() const { return j_->at(kHasta).template get<double>(); }
  // The length and the start on the day clock where the clip must have them (as `desde_exigido`).
  double duracion_exigida() const { return j_->at(kDuracion).template get<double>(); }
  double inicio_absoluto_exigido() const { return j_->at(kInicioAbsoluto).template get<double>(); }
  // How far the clip's clock correction is trusted, as stored (null when missing).
  const Json& confianza_sync_guardada() const { return herramientas::miembro(*j_, kConfianzaSync); }
  // The discard's quality label and the clip's order as stored (null when missing).
  const Json& calidad_guardada() const { return herramientas::miembro(*j_, kCalidad); }
  const Json& orden_guardado() const { return herramientas::miembro(*j_, kOrden); }
  // The footage row's session a timeline clip carries, as stored (null when missing).
  const Json& sesion_guardada() const { return herramientas::miembro(*j_, kSesion); }

  void fijar_desde(double s) const
    requires(!std::is_const_v<J>)
  {
    detalle::poner_numero(*j_, kDesde, s);
  }
  void fijar_hasta(double s) const
    requires(!std::is_const_v<J>)
  {
    detalle::poner_numero(*j_, kHasta, s);
  }
  // Setters that store the value as given: a member the object lacks goes last, one it has keeps
  // its place, so an object built setter by setter has its members in the order of the calls.
  void fijar_video(const std::string& v) const requires(!std::is_const_v<J>) { (*j_)[kVideo] = v; }
  // A camera id as stored (a text, or what the footage row held).
  void fijar_camara(const Json& c) const requires(!std::is_const_v<J>) { (*j_)[kCamara] = c; }
  void fijar_inicio_absoluto(double t) const requires(!std::is_const_v<J>) { (*j_)[kInicioAbsoluto] = t; }
  // A start copied as stored (the footage row's `inicio_guardado`, null when it has none).
  void fijar_inicio_absoluto_guardado(const Json& t) const requires(!std::is_const_v<J>) { (*j_)[kInicioAbsoluto] = t; }
  void fijar_duracion(double d) const requires(!std::is_const_v<J>) { (*j_)[kDuracion] = d; }
  void fijar_orden(long long n) const requires(!std::is_const_v<J>) { (*j_)[kOrden] = n; }
  void fijar_motivo(const Json& m) const requires(!std::is_const_v<J>) { (*j_)[kMotivo] = m; }
  void fijar_seccion(const Json& s) const requires(!std::is_const_v<J>) { (*j_)[kSeccion] = s; }
  // The scene type a candidate clip carries, as stored (a text, or what the scene held).
  void fijar_tipo_escena(const Json& t) const requires(!std::is_const_v<J>) { (*j_)[kTipoEscena] = t; }
  // Members copied as stored (another clip's `video_guardado`, `desde_guardado`, …).
  void fijar_video_guardado(const Json& v) const requires(!std::is_const_v<J>) { (*j_)[kVideo] = v; }
  void fijar_desde_guardado(const Json& s) const requires(!std::is_const_v<J>) { (*j_)[kDesde] = s; }
  void fijar_hasta_guardado(const Json& s) const requires(!std::is_const_v<J>) { (*j_)[kHasta] = s; }
  // The footage row's session, rotation and frame rate, as stored, carried by a timeline clip.
  void fijar_sesion(const Json& n) const requires(!std::is_const_v<J>) { (*j_)[kSesion] = n; }
  void fijar_rotacion(const Json& r) const requires(!std::is_const_v<J>) { (*j_)[kRotacion] = r; }
  void fijar_fps(const Json& f) const requires(!std::is_const_v<J>) { (*j_)[kFps] = f; }
  // Members as stored (null when missing): a candidate clip's span and estimated length, the
  // length, the piece's flags and window verdict, and the scene's speaker score a clip carries.
  const Json& entrada_guardada() const { return herramientas::miembro(*j_, kEntrada); }
  const Json& salida_guardada() const { return herramientas::miembro(*j_, kSalida); }
  const Json& duracion_estimada_guardada() const { return herramientas::miembro(*j_, kDuracionEstimada); }
  const Json& duracion_guardada() const { return herramientas::miembro(*j_, kDuracion); }
  const Json& momento_guardado() const { return herramientas::miembro(*j_, kMomento); }
  const Json& pieza_guardada() const { return herramientas::miembro(*j_, kPieza); }
  const Json& dron_guardado() const { return herramientas::miembro(*j_, kDron); }
  const Json& ventana_r_guardada() const { return herramientas::miembro(*j_, kVentanaR); }
  const Json& presencia_orador_guardada() const { return herramientas::miembro(*j_, kPresenciaOrador); }
  // Setters that store the value as given, as the ones above (a number keeps the form it is given in).
  // The bounds, start then end.
  void fijar_extremos(const Json& desde, const Json& hasta) const requires(!std::is_const_v<J>) {
    (*j_)[kDesde] = desde;
    (*j_)[kHasta] = hasta;
  }
  // A candidate clip's span and estimated length, in this order.
  void fijar_recorrido(const Json& entrada, const Json& salida, const Json& duracion_estimada) const
    requires(!std::is_const_v<J>)
  {
    (*j_)[kEntrada] = entrada;
    (*j_)[kSalida] = salida;
    (*j_)[kDuracionEstimada] = duracion_estimada;
  }
  void fijar_indice_escena(const Json& i) const requires(!std::is_const_v<J>) { (*j_)[kIndiceEscena] = i; }
  void fijar_calidad(const Json& q) const requires(!std::is_const_v<J>) { (*j_)[kCalidad] = q; }
  void fijar_duracion_guardada(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDuracion] = d; }
  void fijar_confianza_sync(const Json& c) const requires(!std::is_const_v<J>) { (*j_)[kConfianzaSync] = c; }
  void fijar_presencia_orador(const Json& p) const requires(!std::is_const_v<J>) { (*j_)[kPresenciaOrador] = p; }
  void fijar_ventana_r(const Json& r) const requires(!std::is_const_v<J>) { (*j_)[kVentanaR] = r; }
  // The flags are stored as true, or not at all.
  void fijar_momento() const requires(!std::is_const_v<J>) { (*j_)[kMomento] = true; }
  void fijar_pieza() const requires(!std::is_const_v<J>) { (*j_)[kPieza] = true; }
  void fijar_dron() const requires(!std::is_const_v<J>) { (*j_)[kDron] = true; }
  // The moment and set-piece flags taken off (a stretch merged past its cap is neither).
  void quitar_momento_y_pieza() const requires(!std::is_const_v<J>) {
    j_->erase(kMomento);
    j_->erase(kPieza);
  }
  // The window verdict taken off.
  void quitar_ventana_r() const requires(!std::is_const_v<J>) { j_->erase(kVentanaR); }
  // The flags as the cut reads them: set when stored as a true value (not null, false, 0 or "").
  bool es_momento() const { return herramientas::verdadero(momento_guardado()); }
  bool es_pieza() const { return herramientas::verdadero(pieza_guardada()); }
  bool es_dron() const { return herramientas::verdadero(dron_guardado()); }
  // A candidate clip's span where it must have one (as `desde_exigido`).
  double entrada_exigida() const { return j_->at(kEntrada).template get<double>(); }
  double salida_exigida() const { return j_->at(kSalida).template get<double>(); }
  // A candidate clip's estimated length and scene type where it must have them (as `desde_exigido`).
  double duracion_estimada_exigida() const { return j_->at(kDuracionEstimada).template get<double>(); }
  std::string tipo_escena_exigido() const { return j_->at(kTipoEscena).template get<std::string>(); }

 private:
  bool tiene(const char* clave) const { return j_->is_object() && j_->contains(clave); }

  J* j_;
};
using Tramo = TramoDe<const Json>;
using TramoEditable = TramoDe<Json>;

// One plan section (`sections`): its type, its clip count and its lengths. `J` as for TramoDe.
template <class J>
class SeccionDe {
 public:
  explicit SeccionDe(J& seccion) : j_(&seccion) {}
  J& json() const { return *j_; }

  // Members as stored (null when missing).
  const Json& seccion_guardada() const { return herramientas::miembro(*j_, kSeccion); }
  const Json& cuenta_clips_guardada() const { return herramientas::miembro(*j_, kCuentaClips); }
  const Json& duracion_estimada_guardada() const { return herramientas::miembro(*j_, kDuracionEstimada); }
  // Members as stored where the section must have them: a missing one throws the JSON out_of_range
  // error (a section that is not an object the JSON type error).
  const Json& seccion_exigida_guardada() const { return j_->at(kSeccion); }
  const Json& cuenta_clips_exigida_guardada() const { return j_->at(kCuentaClips); }
  const Json& duracion_estimada_exigida_guardada() const { return j_->at(kDuracionEstimada); }
  const Json& duracion_objetivo_exigida_guardada() const { return j_->at(kDuracionObjetivo); }
  // Setters that store the value as given: a member the section lacks goes last, one it has keeps
  // its place.
  void fijar_seccion(const Json& s) const requires(!std::is_const_v<J>) { (*j_)[kSeccion] = s; }
  void fijar_cuenta_clips(const Json& n) const requires(!std::is_const_v<J>) { (*j_)[kCuentaClips] = n; }
  void fijar_duracion_estimada(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDuracionEstimada] = d; }
  void fijar_duracion_objetivo(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDuracionObjetivo] = d; }

 private:
  J* j_;
};
using Seccion = SeccionDe<const Json>;
using SeccionEditable = SeccionDe<Json>;

// The plan's timeline clips and discards: the array, or null when missing or not an array.
inline const Json& linea(const Json& plan) {
  const Json& l = herramientas::miembro(plan, kLinea);
  return l.is_array() ? l : detalle::nulo();
}
inline const Json& descartes(const Json& plan) {
  const Json& d = herramientas::miembro(plan, kDescartes);
  return d.is_array() ? d : detalle::nulo();
}
// The timeline as stored (null when missing), for readers that fail on a malformed one.
inline const Json& linea_guardada(const Json& plan) { return herramientas::miembro(plan, kLinea); }
inline const Json& descartes_guardados(const Json& plan) { return herramientas::miembro(plan, kDescartes); }
// The timeline where the plan must have it: a missing one throws the JSON out_of_range error (a
// plan that is not an object the JSON type error); the editable one is written in place.
inline const Json& linea_exigida(const Json& plan) { return plan.at(kLinea); }
inline Json& linea_exigida_editable(Json& plan) { return plan.at(kLinea); }
// The timeline and the discards to write into, as stored (made null when missing).
inline Json& linea_editable(Json& plan) { return plan[kLinea]; }
inline Json& descartes_editables(Json& plan) { return plan[kDescartes]; }
// Setters that store the list as given: a plan that lacks it takes it last.
inline void fijar_linea(Json& plan, Json l) { plan[kLinea] = std::move(l); }
inline void fijar_descartes(Json& plan, Json d) { plan[kDescartes] = std::move(d); }
// Whether the plan holds the discards at all (a null one included).
inline bool tiene_descartes(const Json& plan) { return plan.is_object() && plan.contains(kDescartes); }
// Whether the plan holds the timeline at all (a null one included).
inline bool tiene_linea(const Json& plan) { return plan.is_object() && plan.contains(kLinea); }

// The plan's run record (`metadata`, the footage row's key) where the plan must have it (a missing
// one throws the JSON out_of_range error), and its setter (a plan that lacks it takes it last).
inline const Json& metadata_plan_exigida(const Json& plan) { return plan.at(kMetadata); }
inline void fijar_metadata_plan(Json& plan, Json md) { plan[kMetadata] = std::move(md); }

// The plan's song record (`music`): the song's file name as stored (null when missing), and its
// setter (a record that lacks it takes it last).
inline const Json& nombre_musica_guardado(const Json& musica) { return herramientas::miembro(musica, kNombre); }
inline void fijar_nombre_musica(Json& musica, const std::string& n) { musica[kNombre] = n; }

}  // namespace filas
