// What the quality stage, the window refinements and the control ratios call of the builder's
// other parts and of the measuring modules, as function values. Defaults are neutral stand-ins:
// factory limits (the values before any build), a window gate that lets everything pass, an
// assembly that changes nothing, no warm-up and no live view. The build's services hold the real
// ones (servicios_corte.h); tests replace them with fakes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/detector_nombre.h"
#include "quibrano/encuadre.h"
#include "quibrano/medidas.h"

namespace tramonte {

using herramientas::Json;
using Perfil = quibrano::Perfil;
using PerfilPtr = quibrano::PerfilPtr;
using Span = std::pair<double, double>;

// The window gate's answer: the reason the span fails (none: it passes) and the comparison that
// failed (null when there is none).
struct Veredicto {
  std::optional<std::string> razon;
  Json exceso;
};

// A piece of a failing segment that the useful-parts search rejected.
struct PiezaRechazada {
  double start = 0.0, end = 0.0;
  std::string razon;
  Json exceso;  // null for "muy corto"
};

// A (clip, segment) row of the invisible-cut pass: pointers into the clip records of the run.
using FilaCorte = std::pair<Json*, Json*>;
// File -> its rows, files in order of first appearance.
using PorArchivo = std::vector<std::pair<std::string, std::vector<FilaCorte>>>;

struct ServiciosCalidad {
  // ---- profiles
  // The span's profile; nullptr or an empty record when fewer than 2 frames can be read.
  std::function<PerfilPtr(const std::string& video_file, double start, double end)> window_profile;
  // Profiles the span requests (file, start, end) in worker processes; returns how many it measured.
  std::function<long long(const std::vector<std::tuple<std::string, double, double>>&)> profile_many;
  // Detects in advance the persons of the shots of `all_selected` that the gate will ask about.
  std::function<long long(const Json& all_selected)> medir_personas;
  // The person boxes at an instant (may measure; errors reach the caller).
  std::function<quibrano::CajasPersonas(const std::string& video_file, double t)> person_boxes;
  std::function<void()> cerrar_lectores;
  // The profile of a span from the stored curve of its file in folder `carpeta` (curvas.npz),
  // never from the video: null or an empty record when there is none. Empty: no stored curve read.
  std::function<Perfil(const std::string& carpeta, const std::string& video_file, double start, double end)>
      perfil_guardado;

  // ---- window gate
  std::function<Veredicto(const Perfil& prof, bool physical_only, const std::string& video_file, bool sin_factores)>
      gate_medida;
  // The gate's reason for a profile (nullptr: no profile, which passes).
  std::function<std::optional<std::string>(const Perfil* prof, const std::string& video_file, bool physical_only)>
      bad_window;

  // ---- limits of a file
  std::function<double(const std::string& video_file, double m)> min_dur_de;
  std::function<double(const std::string& video_file, double base)> ctx_min_dur;
  std::function<std::optional<double>(const std::string& clave)> tope_largo;  // none: no cap
  std::function<double(const std::string& video_file)> shake_max;
  std::function<double(const std::string& video_file)> mov_rec;
  std::function<double(const std::string& video_file, const Perfil* prof)> lim_temblor;
  std::function<double(const std::string& video_file, const std::string& clave)> ctx_umbral;
  std::function<double(const std::string& video_file)> fac_mov, fac_foc, fac_luz;

  // ---- assembly
  // (good spans, rejected pieces) of a failing segment.
  std::function<std::pair<std::vector<Span>, std::vector<PiezaRechazada>>(const std::string& video_file, const Json& seg,
                                                                           double min_dur)>
      partes_utiles;
  std::function<Json(const std::string& video_file, const std::vector<PiezaRechazada>& piezas, const Json& scene_index,
                     const Json& section, const Json& score)>
      descartes_de_partes;
  std::function<void(PorArchivo& por_archivo, double min_dur, std::optional<double> tope,
                     const std::function<bool(const std::string&, double, double)>& ventana_ok)>
      cortes_invisibles;
  // The clips that rescue the takes that gave no shot (`piso`: as `_ultima_oportunidad` takes it).
  std::function<Json(const Json& footage_analysis, const Json& all_selected, const Json& all_discards, double max_dur,
                     const Json& piso)>
      ultima_oportunidad;
  std::function<void(Json& all_selected, Json& all_discards, const Json& footage_analysis, double min_dur)>
      sumar_lo_bueno;
  // Whether a take is clean from end to end (no dirty stretch anywhere).
  std::function<bool(const Perfil& prof, const std::string& video_file)> toma_limpia;
  // The per-shot motion limit of a file and a section or scene type (none: the default limit).
  std::function<std::optional<double>(const std::string& video_file, const std::string& seccion)> lim_escena;

  // ---- live view: one frame request (file, instant, labels); empty: dropped as for an unwatched view
  std::function<void(const std::string& video_file, double t, const Json& etiquetas)> plano;
};

// A fresh set of the neutral stand-ins; the person boxes are measured with `detector` (empty: a
// measurement fails saying no detector was given).
ServiciosCalidad servicios_neutros(const ostrival::ObtenerDetector& detector = {});

}  // namespace tramonte
