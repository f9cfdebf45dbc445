// The limits of the shot gates and the window gate. A limit is the factory value of CLIPINT, the
// threshold learned for the file's context group in its place where there is one, then scaled by
// the user's factor of its control group; a file with speech never gets a factor that tightens a
// limit. Every function reads only its arguments, the run's state and CLIPINT, so the builder's
// worker threads may call them at once while the run's state stays put.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "tramonte/estado.h"

namespace tramonte {

using herramientas::Json;

// The reason of a span that could not be measured.
inline constexpr const char* NO_MEDIDO = "no se pudo medir el tramo";

// A number of CLIPINT; std::out_of_range when the key is not there or holds no number.
double clipint(const std::string& clave);

// ---- limits (an empty `video_file` is "no file": the raw factor)
double _factor_temblor(const EstadoCorrida& st, const std::string& video_file = {});
double _fac_mov(const EstadoCorrida& st, const std::string& video_file = {});
double _fac_foc(const EstadoCorrida& st, const std::string& video_file = {});
double _fac_luz(const EstadoCorrida& st, const std::string& video_file = {});
double _shake_max(const EstadoCorrida& st, const std::string& video_file = {});
// The file's context threshold for `clave`, with the shake factor for level1_max_shake.
double _ctx_umbral(const EstadoCorrida& st, const std::string& video_file, const std::string& clave);
double _shake_rec(const EstadoCorrida& st, const std::string& video_file);
double _mov_rec(const EstadoCorrida& st, const std::string& video_file);
// The shake limit at the Recommended controls, three times wider on a straight move.
double _lim_temblor(const EstadoCorrida& st, const std::string& video_file, const Json* prof);
double _min_dur_de(const EstadoCorrida& st, const std::string& video_file, double m);
double _ctx_min_dur(const EstadoCorrida& st, const std::string& video_file, double base);
// The length cap for `clave`; nullopt: no cap.
std::optional<double> _tope_largo(const EstadoCorrida& st, const std::string& clave);
// a / b, or 9.0 when b is not above 0.
double _div(double a, double b);

// ---- the window gate
// {medida, valor, limite, sentido}, both numbers rounded to 3 decimals half-even. A numeric text
// reads as its number; any other value (a text that is not wholly a finite number, null, a
// list) throws std::invalid_argument.
Json _exceso(const std::string& medida, const Json& valor, const Json& limite, const std::string& sentido = "mayor");

struct Motivo {
  std::string razon;
  Json exceso;  // null when the span could not be measured
};
struct OpcionesVentana {
  bool physical_only = false;
  std::string video_file;
  bool sin_factores = false;
};
// Every check the window fails, in check order; none for a missing or empty profile.
std::vector<Motivo> _motivos_ventana(const EstadoCorrida& st, const Json* prof, const OpcionesVentana& o = {});
// The first failing check, or nullopt.
std::optional<Motivo> _bad_window_medida(const EstadoCorrida& st, const Json* prof, const OpcionesVentana& o = {});
std::optional<std::string> _bad_window(const EstadoCorrida& st, const Json* prof, bool physical_only = false,
                                       const std::string& video_file = {});
// The gate of the main road: a missing or empty profile fails with NO_MEDIDO and no excess.
std::optional<Motivo> _gate_medida(const EstadoCorrida& st, const Json* prof, const OpcionesVentana& o = {});

// The scene pre-filter: true for a quality label that discards the scene, else `movido`.
bool _descarta_calidad(const std::string& q, bool movido);

}  // namespace tramonte
