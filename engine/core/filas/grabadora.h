// The recorder record of velandra.json (recording path → record, under `archivos`), as a typed
// view over the stored JSON object: each key is spelled here once, and what a missing or
// malformed field means is decided here once. A view reads and writes through the record it was
// made on, so unknown members and member order survive a read and a write.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "filas/metraje.h"

namespace filas {

// Keys of the results document.
inline constexpr const char kArchivos[] = "archivos";
// Keys of a recorder record.
inline constexpr const char kClase[] = "clase";
inline constexpr const char kDuplicadoDe[] = "duplicado_de";
inline constexpr const char kDuracionGrabacion[] = "duracion_s";
inline constexpr const char kSincronia[] = "sincronia";
inline constexpr const char kAnclaje[] = "anclaje";
inline constexpr const char kAudioCorregido[] = "audio_corregido";
// Keys of the record's sync and of one clip's entry in it.
inline constexpr const char kPorClip[] = "por_clip";
inline constexpr const char kPosicion[] = "pos_s";
inline constexpr const char kDeriva[] = "deriva_ppm";
inline constexpr const char kEstado[] = "estado";
// Epoch seconds of the recording's second 0, in its sync and in its anchoring.
inline constexpr const char kEpoca[] = "epoch";
// Keys of a camera's sync measure and of the sync's verdict over the cameras.
inline constexpr const char kDesacuerdo[] = "desacuerdo_s";
inline constexpr const char kConfirmable[] = "confirmable";
inline constexpr const char kTiempoMedio[] = "t_medio_s";
inline constexpr const char kDifMitades[] = "dif_mitades_s";
inline constexpr const char kConfirmacion[] = "confirmacion";
inline constexpr const char kDerivaHeredada[] = "deriva_heredada_ppm";
// Keys of the anchoring: the methods that placed it and the per-camera clock corrections.
inline constexpr const char kMetodos[] = "metodos";
inline constexpr const char kCorreccionCamaras[] = "correccion_camaras";
// Clipped stretches per minute of a recording, measured for copies and their main file.
inline constexpr const char kRecortes[] = "recortes_min";

// One recorder record. `J` is `const Json` (read) or `Json` (read and write).
template <class J>
class GrabadoraDe {
 public:
  explicit GrabadoraDe(J& ficha) : j_(&ficha) {}
  J& json() const { return *j_; }

  // Texts: empty when missing, null or not a text.
  std::string clase() const { return detalle::texto(*j_, kClase).value_or(""); }
  // The class as stored (null when missing), for messages that show what the record holds.
  const Json& clase_guardada() const { return herramientas::miembro(*j_, kClase); }
  std::string duplicado_de() const { return detalle::texto(*j_, kDuplicadoDe).value_or(""); }
  std::string audio_corregido() const { return detalle::texto(*j_, kAudioCorregido).value_or(""); }
  // Whether the record is a copy of another recording (`duplicado_de` holds something).
  bool es_duplicado() const { return herramientas::verdadero(herramientas::miembro(*j_, kDuplicadoDe)); }
  // Seconds of the recording; nullopt when missing or not a number.
  std::optional<double> duracion() const {
    return herramientas::numero(herramientas::miembro(*j_, kDuracionGrabacion));
  }
  // The anchoring object; null when missing or not an object.
  const Json& anclaje() const {
    const Json& a = herramientas::miembro(*j_, kAnclaje);
    return a.is_object() ? a : detalle::nulo();
  }
  // The sync object; null when missing or not an object.
  const Json& sincronia() const {
    const Json& s = herramientas::miembro(*j_, kSincronia);
    return s.is_object() ? s : detalle::nulo();
  }
  // Second 0 of the recording on the day clock: the sync's epoch, else the anchoring's; nullopt
  // when neither holds a number other than 0 (0 is no time).
  std::optional<double> epoca() const {
    for (const Json* o : {&sincronia(), &anclaje()}) {
      const auto e = herramientas::numero(herramientas::miembro(*o, kEpoca));
      if (e && *e != 0.0) return e;
    }
    return std::nullopt;
  }
  // The epoch as stored: the sync's when it holds one (any value but null), else the anchoring's;
  // null when neither does.
  const Json& epoca_guardada() const {
    const Json& s = herramientas::miembro(sincronia(), kEpoca);
    return s.is_null() ? herramientas::miembro(anclaje(), kEpoca) : s;
  }
  // The sync's one-by-one entries (clip path → entry); null when missing or not an object.
  const Json& por_clip() const {
    const Json& p = herramientas::miembro(sincronia(), kPorClip);
    return p.is_object() ? p : detalle::nulo();
  }
  // The sync's state ("fino", …); empty when there is none.
  std::string estado() const { return detalle::texto(sincronia(), kEstado).value_or(""); }
  // The anchoring's state ("anclado", …); empty when there is none.
  std::string estado_anclaje() const { return detalle::texto(anclaje(), kEstado).value_or(""); }
  // The recording second where clip `clip`'s second 0 falls, from its one-by-one entry; nullopt
  // when the clip has none or it holds no number.
  std::optional<double> posicion(std::string_view clip) const {
    return herramientas::numero(herramientas::miembro(herramientas::miembro(herramientas::miembro(sincronia(), kPorClip), clip), kPosicion));
  }
  // The seconds of the recording as stored (null when missing), for records compared as they are.
  const Json& duracion_guardada() const { return herramientas::miembro(*j_, kDuracionGrabacion); }
  // The same where the record must have it: a missing one throws the JSON out_of_range error (a
  // record that is not an object the JSON type error).
  const Json& duracion_exigida_guardada() const { return j_->at(kDuracionGrabacion); }
  // The anchoring as stored (null when missing), for checks of its form.
  const Json& anclaje_guardado() const { return herramientas::miembro(*j_, kAnclaje); }
  const Json& sincronia_guardada() const { return herramientas::miembro(*j_, kSincronia); }
  const Json& recortes_guardados() const { return herramientas::miembro(*j_, kRecortes); }
  // The corrected audio's path as stored (null when missing), for checks that it holds anything.
  const Json& audio_corregido_guardado() const { return herramientas::miembro(*j_, kAudioCorregido); }

  // Setters (editable records only) that store the value as given: a member the record lacks
  // goes last, one it has keeps its place.
  void fijar_sincronia(const Json& s) const requires(!std::is_const_v<J>) { (*j_)[kSincronia] = s; }
  void fijar_anclaje(const Json& a) const requires(!std::is_const_v<J>) { (*j_)[kAnclaje] = a; }
  // The class ("voz", …; null while it waits for a transcription).
  void fijar_clase(const Json& c) const requires(!std::is_const_v<J>) { (*j_)[kClase] = c; }
  void fijar_duplicado_de(const std::string& ruta) const requires(!std::is_const_v<J>) { (*j_)[kDuplicadoDe] = ruta; }
  void fijar_audio_corregido(const std::string& ruta) const requires(!std::is_const_v<J>) { (*j_)[kAudioCorregido] = ruta; }
  void quitar_audio_corregido() const requires(!std::is_const_v<J>) { j_->erase(kAudioCorregido); }
  void quitar_anclaje() const requires(!std::is_const_v<J>) { j_->erase(kAnclaje); }
  void quitar_sincronia() const requires(!std::is_const_v<J>) { j_->erase(kSincronia); }
  void fijar_duracion(double s) const requires(!std::is_const_v<J>) { (*j_)[kDuracionGrabacion] = s; }
  // The seconds of the recording as found (a number, or whatever the record or a link held).
  void fijar_duracion_guardada(const Json& s) const requires(!std::is_const_v<J>) { (*j_)[kDuracionGrabacion] = s; }
  void fijar_recortes(const Json& r) const requires(!std::is_const_v<J>) { (*j_)[kRecortes] = r; }
  // The sync to write into, made {estado: "aproximado", epoch: null} when the record has none.
  Json& sincronia_editable() const
    requires(!std::is_const_v<J>)
  {
    Json& s = (*j_)[kSincronia];
    if (!s.is_object()) s = Json{{kEstado, "aproximado"}, {kEpoca, nullptr}};
    return s;
  }
  // The sync's one-by-one entries to write into, made {} when there are none.
  Json& por_clip_editable() const
    requires(!std::is_const_v<J>)
  {
    Json& p = sincronia_editable()[kPorClip];
    if (!p.is_object()) p = Json::object();
    return p;
  }
  // The sync to write into, as stored (made null when missing): check its form first.
  Json& sincronia_tal_cual() const requires(!std::is_const_v<J>) { return (*j_)[kSincronia]; }

 private:
  J* j_;
};
using Grabadora = GrabadoraDe<const Json>;
using GrabadoraEditable = GrabadoraDe<Json>;

// The results document's records (recording path → record), as stored: null when missing.
inline const Json& archivos(const Json& resultados) { return herramientas::miembro(resultados, kArchivos); }
// Whether the results document holds the records at all (a null one included).
inline bool tiene_archivos(const Json& resultados) { return resultados.is_object() && resultados.contains(kArchivos); }
// The records to write into (made null when missing, as `operator[]` does).
inline Json& archivos_editables(Json& resultados) { return resultados[kArchivos]; }
// Stores the records in the results document (last when it lacks them).
inline void fijar_archivos(Json& resultados, const Json& fichas) { resultados[kArchivos] = fichas; }
// The record of `ruta` among the records `fichas` (recording path → record); a view reading
// everything as absent when there is no such record.
inline Grabadora de_archivos(const Json& fichas, std::string_view ruta) { return Grabadora(herramientas::miembro(fichas, ruta)); }

// One clock measure: a record's sync, a camera's measure kept in it, or one clip's entry in
// `por_clip`, and the anchoring's verdict. `J` is `const Json` (read) or `Json` (read and write).
template <class J>
class MedidaDe {
 public:
  explicit MedidaDe(J& medida) : j_(&medida) {}
  J& json() const { return *j_; }

  // The state ("fino", "aproximado", "sin_medir", "anclado", …); empty when missing or not a text.
  std::string estado() const { return detalle::texto(*j_, kEstado).value_or(""); }
  // The state as stored, null when missing; the JSON type_error when the measure is not an object
  // (as `value` does).
  Json estado_exigido_o_nulo() const { return j_->value(kEstado, Json()); }
  // Numbers: nullopt when missing or not a number.
  std::optional<double> epoca() const { return herramientas::numero(herramientas::miembro(*j_, kEpoca)); }
  std::optional<double> posicion() const { return herramientas::numero(herramientas::miembro(*j_, kPosicion)); }
  std::optional<double> deriva() const { return herramientas::numero(herramientas::miembro(*j_, kDeriva)); }
  // The same as stored (null when missing), for copies and for reads that want a number there.
  const Json& epoca_guardada() const { return herramientas::miembro(*j_, kEpoca); }
  const Json& posicion_guardada() const { return herramientas::miembro(*j_, kPosicion); }
  const Json& deriva_guardada() const { return herramientas::miembro(*j_, kDeriva); }
  // The one-by-one entries (clip path → entry) as stored: null when missing.
  const Json& por_clip() const { return herramientas::miembro(*j_, kPorClip); }
  // Whether a line that missed "fino" by its residue alone may be confirmed (the boolean true).
  bool confirmable() const { return herramientas::es_verdad(herramientas::miembro(*j_, kConfirmable)); }
  // As stored (null when missing): the line's middle second, the gap between its two halves, the
  // whole-take confirmation, the drift taken from another file, the anchoring's methods and its
  // per-camera corrections.
  const Json& tiempo_medio_guardado() const { return herramientas::miembro(*j_, kTiempoMedio); }
  const Json& dif_mitades_guardada() const { return herramientas::miembro(*j_, kDifMitades); }
  const Json& confirmacion() const { return herramientas::miembro(*j_, kConfirmacion); }
  const Json& deriva_heredada_guardada() const { return herramientas::miembro(*j_, kDerivaHeredada); }
  const Json& metodos() const { return herramientas::miembro(*j_, kMetodos); }
  const Json& correccion_camaras() const { return herramientas::miembro(*j_, kCorreccionCamaras); }

  // Setters (editable measures only) that store the value as given: a member the measure lacks
  // goes last, one it has keeps its place.
  void fijar_estado(const Json& e) const requires(!std::is_const_v<J>) { (*j_)[kEstado] = e; }
  void fijar_epoca(const Json& e) const requires(!std::is_const_v<J>) { (*j_)[kEpoca] = e; }
  void fijar_posicion(const Json& p) const requires(!std::is_const_v<J>) { (*j_)[kPosicion] = p; }
  void fijar_deriva(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDeriva] = d; }
  void fijar_por_clip(const Json& p) const requires(!std::is_const_v<J>) { (*j_)[kPorClip] = p; }
  void fijar_desacuerdo(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDesacuerdo] = d; }
  void fijar_confirmable(bool c) const requires(!std::is_const_v<J>) { (*j_)[kConfirmable] = c; }
  void fijar_tiempo_medio(const Json& t) const requires(!std::is_const_v<J>) { (*j_)[kTiempoMedio] = t; }
  void fijar_dif_mitades(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDifMitades] = d; }
  void fijar_confirmacion(const Json& c) const requires(!std::is_const_v<J>) { (*j_)[kConfirmacion] = c; }
  void fijar_deriva_heredada(const Json& d) const requires(!std::is_const_v<J>) { (*j_)[kDerivaHeredada] = d; }
  void fijar_metodos(const Json& m) const requires(!std::is_const_v<J>) { (*j_)[kMetodos] = m; }
  void fijar_correccion_camaras(const Json& c) const requires(!std::is_const_v<J>) { (*j_)[kCorreccionCamaras] = c; }
  // The one-by-one entries to write into, as stored (made null when missing): check their form
  // first.
  Json& por_clip_tal_cual() const requires(!std::is_const_v<J>) { return (*j_)[kPorClip]; }

 private:
  J* j_;
};
using Medida = MedidaDe<const Json>;
using MedidaEditable = MedidaDe<Json>;

}  // namespace filas
