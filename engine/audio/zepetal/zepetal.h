// Module `zepetal`: the background search for the microphones of voice shots the pro-audio
// measurement left without one. It owns the memory file zepetal.json (attempts, missing inputs and
// the signature of the search inputs), decides cheaply whether a project has new work, runs one
// pass and merges what it found into velandra.json, only adding.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/registro.h"
#include "velandra/busqueda.h"
#include "proyecto/archivos.h"
#include "velandra/senal.h"

namespace zepetal {

namespace fs = std::filesystem;
using herramientas::Json;

inline constexpr const char* ARCHIVO = "zepetal.json";
inline constexpr int VERSION = 1;
inline constexpr std::size_t MAX_FALTAN = 2000;
// The inputs whose dates and sizes make the signature, in signature order.
inline constexpr std::array<const char*, 6> ENTRADAS = {proyecto::ARCHIVO_VELANDRA, "footage_analysis.json",
                                                        proyecto::ARCHIVO_DISCURSOS, "speech_overrides.json",
                                                        "firolento.json", "audios_enlazados.json"};
inline constexpr std::size_t LOTE_SONIDO = 60;

// The module's log channel; the searches write their failure reports here.
herramientas::CanalRegistro& registro();

using Seguir = std::function<bool()>;
using Rutas = std::set<std::string>;

// A clip's start on the day (epoch seconds) and its length; either may be unknown.
struct ClipDia {
  std::optional<double> t0;
  std::optional<double> dur;
};
using ClipsDia = std::map<std::string, ClipDia>;

// One new measurement: recorder file, clip, measurement record (with `de_fondo` true).
struct Nuevo {
  std::string ruta;
  std::string clip;
  Json r;
};
using Nuevos = std::vector<Nuevo>;

// What the search calls of other modules, each replaceable for tests; the defaults are the real
// functions. A pass is handed its set (Servicios); the operations below take what they call.
struct Vecinos {
  // velandra::clips_de_voz(d, con_habla): the clips that may become voice shots; nullopt when that
  // cannot be told.
  std::function<std::optional<Rutas>(const fs::path& d, bool con_habla)> clips_de_voz;
  // enlaces::leer(d): the person's audio links, an array of entries with "clip".
  std::function<Json(const fs::path& d)> enlaces;
  // enlaces::con_enlaces(fichas, d): the records with the links added as measurements.
  std::function<Json(const Json& fichas, const fs::path& d)> con_enlaces;
  // velandra::clips_de_ficha(ficha, fa, todos): clip → start and length on the day with this recorder
  // file's camera corrections.
  std::function<ClipsDia(const Json& ficha, const Json& fa, const ClipsDia& todos)> clips_de;
  // velandra::preparar_copias(fichas, salida, todas): the corrected copies, recorded in `fichas`.
  std::function<void(Json& fichas, const fs::path& salida, const Json& todas)> preparar_copias;
};
// The real functions.
Vecinos vecinos_por_defecto();

// ---- memory and readers

// The JSON value of `d`/`nombre` when it can be read, parses and is of the kind of `defecto`
// (object or array); else `defecto`.
Json _leer(const fs::path& d, const std::string& nombre, const Json& defecto);
// The memory record when zepetal.json is an object of the current version; else {}.
Json _memo(const fs::path& d);

// ---- inputs, signature and pending check

// 16 lowercase hexadecimal digits over the rule versions and the times and sizes of ENTRADAS.
std::string firma(const fs::path& d);
// Whether the background search has new work for the project in `d`.
bool pendiente(const fs::path& d);

struct Discursos {
  Rutas voz;       // clips that may become voice shots
  Rutas disc;      // speeches
  Rutas buscados;  // speeches the person did not disown
};
Discursos _discursos(const fs::path& d, const Vecinos& v);

// ---- the searches' small operations

// The clips some recorder file already closes.
Rutas _cerrados(const Json& fichas);
// The recorder file's start on the day, or nullopt when it is not anchored.
std::optional<double> _epoch(const Json& f);
// The clip's frame tolerance in seconds, never below one frame at 30 fps.
double _cuadro(const Json& fa, const std::string& clip);

// ---- the searches

// The signal operations the searches run (velandra's, replaceable in tests).
struct Senal {
  std::function<std::optional<velandra::Muestras>(const fs::path& ruta, double ini, double dur, int fs)> pcm;
  std::function<std::optional<velandra::Muestras>(const std::string& clip, int fs)> pcm_de_camara;
  std::function<Json(velandra::Vista cam, velandra::Vista pro, double off0, int fs)> medir_clip;
  std::function<bool(velandra::Vista cam, velandra::Vista pro, double off, int fs)> picos_unicos;
  std::function<std::optional<double>(velandra::Vista cam, velandra::Vista pro, double off0, int fs)> regla_corta;
  std::function<std::map<std::string, velandra::Hallazgo>(const fs::path& ruta, const velandra::Centros& centros,
                                                          double largo, const Seguir& seguir,
                                                          velandra::EstadoBusqueda* estado)>
      buscar_en_archivo;
  std::function<std::optional<double>(velandra::Vista cam, velandra::Vista pro, double h, int fs,
                                      std::optional<double> tol_env)>
      confirmar_por_sonido;
};
Senal senal_por_defecto();

using Lectura = std::optional<velandra::Muestras>;
// The recorder audio around a clip that starts `desde` s into `ruta` and lasts `dur` s, from
// LEER_CORTO_S before it (never before 0) to LEER_CORTO_S after it, and the file second where it
// starts.
std::pair<Lectura, double> _tramo(const fs::path& ruta, double desde, double dur, const Senal& s);

// The clip's audio at FS, read only when called.
using LeerCamara = std::function<Lectura()>;
// The new measurement records of clip `c` in recorder file `ruta` (a per-clip measurement when
// `nunca`, then the short rule unless that closed); nullopt when clip or stretch cannot be read.
std::optional<std::vector<Json>> _un_corto(const std::string& ruta, const std::string& c, const LeerCamara& cam_de,
                                           double off0, double dur, bool nunca, bool de_voz, const Senal& s);

// The short-clip rule over every anchored recorder file (each file's clips as `v` places them,
// measured by `s`): appends to `nuevos`, adds to `faltan` and `intentos` in place.
Nuevos& cortos(const fs::path& d, const Json& fichas, const Json& fa, const Rutas& voz, const Rutas& disc,
               const Rutas& fuera, Json& intentos, const Seguir& seguir, Nuevos& nuevos, Rutas& faltan,
               const Vecinos& v, const Senal& s);

// The search by sound of `clips` (measured by `s`), in batches of LOTE_SONIDO.
Nuevos& por_sonido(const fs::path& d, const Json& fichas, const Json& fa, const std::vector<std::string>& clips,
                   Json& intentos, const Seguir& seguir, Nuevos& nuevos, Rutas& faltan, const Senal& s);
// One batch of at most LOTE_SONIDO clips.
void _por_sonido(const Json& fichas, const Json& fa, const std::vector<std::string>& clips, Json& intentos,
                 const Seguir& seguir, Nuevos& nuevos, Rutas& faltan, const Senal& s);

// ---- the pass

// The attempts of both searches, the missing set, the clips and their outcome. The searches fill
// `nuevos`, `intentos` and `faltan` in place, so a stop or a failure keeps what they found.
struct Busqueda {
  const Vecinos& vecinos;
  const Senal& senal;
  const fs::path& d;
  const Json& fichas;
  const Json& fa;
  Json& intentos;
  const Seguir& seguir;
  Nuevos& nuevos;
  Rutas& faltan;
};
// The short-clip rule search over every anchored recorder file.
using BuscarCortos = std::function<void(Busqueda& b, const Rutas& voz, const Rutas& disc, const Rutas& fuera)>;
// The search by sound of `clips` (in order) in the recorder files the measurement set aside.
using BuscarPorSonido = std::function<void(Busqueda& b, const std::vector<std::string>& clips)>;
struct Busquedas {
  BuscarCortos cortos;
  BuscarPorSonido por_sonido;
};

// Merges `nuevos` into velandra.json as stored now (under its update lock), only adding; makes
// the missing copies (by `v`) when `copiar`. The number of placements written, or nullopt when
// it gave up.
std::optional<long long> _fusionar(const fs::path& d, const Json& doc, const Nuevos& nuevos, bool copiar,
                                   const Vecinos& v);

// What a pass calls: the neighbours, its two searches (either empty: the module's own) and the
// signal operations of the module's own searches.
struct Servicios {
  Vecinos vecinos = vecinos_por_defecto();
  Busquedas busquedas;
  Senal senal = senal_por_defecto();
};

// One background pass: {"cortos", "sonido", "colocados"}. `voz`, when given, replaces the three
// speech sets.
Json correr(const fs::path& d, const Seguir& seguir = {}, bool copiar = true,
            const std::optional<Rutas>& voz = std::nullopt, const Servicios& servicios = {});

}  // namespace zepetal
