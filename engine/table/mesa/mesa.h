// Module `mesa`: the candidate table mesa.json of a project folder. Rebuilds it from the
// project's files (proyecto.json, footage_analysis.json, provisorios.json, medios.json,
// relojes.json, edit_plan.json, ...), publishes it under mesa.lock with a rising revision and
// announces it with the `mesa` event; also the table index, the pin matcher and the reference
// decision rule that the application mirrors. It writes mesa.json only (and creates the empty
// mesa.lock beside it).
#pragma once

#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "herramientas/json.h"
#include "mesa/servicios.h"

namespace mesa {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr long long VERSION = 2;   // the document's `version`
inline constexpr long long ESQUEMA = 3;   // the layout revision `esquema`
inline constexpr std::string_view ARCHIVO = "mesa.json";
inline constexpr std::string_view CERROJO = "mesa.lock";
// Most fragments per video for the control `frag` 0..3; the last is no limit.
inline const double FRAG[4] = {1, 2, 3, std::numeric_limits<double>::infinity()};
inline const char* const GRUPOS[4] = {"mov", "foc", "luz", "exi"};
// Two spans of one file within this many seconds at both ends are one pin span (rescates' TOL).
inline constexpr double TOL_PIN = 0.05;
// Marks on a row: a take's last-chance shot (true), and the hand-marked speech a row plays (its id).
inline constexpr const char kUltimaOportunidad[] = "uo";
inline constexpr const char kDiscursoMarcado[] = "dm";

// ---- Publishing --------------------------------------------------------------------------

// Rebuilds mesa.json of `d` under both locks, writes it with the next revision and then emits
// `mesa` {rev}. Everything the lock file, the builder, the write or the event throws reaches the
// caller; on a failure before the write the previous file stays byte for byte. A publication
// started from inside another one on the same thread throws std::logic_error at once. The
// neighbours' rows and files come through `s`.
long long publicar(const fs::path& d, const Servicios& s);

// The publication lock: the process lock first (waiting, with pause and cancel let through),
// then an exclusive flock on `d`/mesa.lock opened for appending. A disk without file locks
// leaves the process lock alone. Released in the other order when it goes out of scope.
class Cerrojo {
 public:
  explicit Cerrojo(const fs::path& d);
  ~Cerrojo();
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

 private:
  int fd_ = -1;
};

// 1 without mesa.json; the stored integer `rev` + 1 when it is one (> 0 and at most 2^53 - 1,
// so the application can still compare it); else the clock in milliseconds. Never throws for
// the file's content.
long long _rev_siguiente(const fs::path& d);
// The parsed file, or `defecto` when it cannot be read or is not JSON.
Json json_de(const fs::path& f, const Json& defecto = nullptr);
// The default shortest clip of the in/out points: the table's `durMin`.
double _dur_min();
// [mtime ns, size] of `d`/edit_plan.json, or null.
Json _sello(const fs::path& d);

// ---- The document ------------------------------------------------------------------------

// The whole table (18 keys, no `rev`). Errors of proyecto::leer and of the neighbours' builders
// pass through; it writes nothing.
Json generar(const fs::path& d, const Servicios& s);

// What the file and camera entries see of the build.
struct Contexto {
  Json fa = Json::object();        // analysis rows, queued-video rows included
  Json medios = Json::object();    // medios.leer
  Json plan;                       // the valid cut or null
  Json prov = Json::object();      // provisorios.json (empty with a cut)
  Json relojes;                    // relojes.json or null
  std::unordered_map<std::string, long long> pos_camara;  // camera id -> position
  std::unordered_map<std::string, const Json*> filas;     // path -> row of `fa`
  std::unordered_map<std::string, const Json*> entradas;  // path -> media entry
  std::unordered_map<std::string, const Json*> provs;     // path -> provisional rows
  std::vector<std::string> rutas;  // the sorted path list
  Json archivos = Json::array();   // the file entries once built

  // Fills the lookups from `fa`, `medios` and `prov` (after `fa` is complete).
  void indexar();
};

// The media entry still describes the file on disk (an unreadable file counts as current).
bool vigente(const Contexto& c, const std::string& ruta, const Json& entrada);
// The file entry {n, ruta, c, t, d, estado, proxy, onda, tec}.
Json archivo(const Contexto& c, const std::string& ruta);
// The camera entry {nombre, modelo, reloj} of camera `i` (after every file entry exists).
Json camara(const Contexto& c, std::size_t i, const Json& cam);

// ---- Fragment rows of a cut and its controls ----------------------------------------------

// One row of plan entry `q` (a placed shot when `e`), `campos` laid over it (replacing in place).
// Throws std::out_of_range without `video_file`, `start` or `end`, std::invalid_argument when a
// bound is not a finite number.
Json plano(const Json& q, bool e, const Json& campos, const Indice& idx);
// The rows of the placed shots, then of the listed discards, of files in `idx`. Pure; a malformed
// entry fails the whole list. A take's last-chance shot (the cut's "última oportunidad") gets
// `uo`: the table keeps it only while no other row of its take is in.
Json planos_del_plan_de(const Json& plan, const std::set<std::string>& enteros, const Indice& idx, double dur_min);
// Each row the cut left out because its moment already plays from another camera ("mismo_momento")
// gets `mm`: the ids of the chosen rows of other files that overlap it on the day clock (file
// start `t` of `archivos` plus the row's bounds). The table keeps it out while one of them is in.
void momentos_vistos(Json& planos, const Json& archivos);
// Each long discard a control may let in gets `pz`: the pieces [{id, i, f}] a rebuild on the
// plan's grid (`rejilla`) cuts it into, as the cut's own grid code lays them. Rows of sections
// without a grid, or no longer than their shot length, stay as they are.
// A row with `pz` that was cut from a longer stretch the cut measured whole also gets `rt`: that
// stretch's [mov, foc, luz] (see `razones_del_tramo`), which a rebuild measures again when the row
// gets in; the table judges the row's grid shots by them.
void piezas_de_rejilla(Json& planos, const Json& plan, const Contexto& c);
// The ratios [mov, foc, luz] of the stretch a discard row was cut from: the row's own, but the
// focus one from its sharpness excess `ex` (measured over the whole stretch), over the larger
// plain sharpness limit. Null for another excess, or when that is no lower than the row's.
Json razones_del_tramo(const Json& fila);
// The plan's `controles`; else the previous table's `ajustes` while its `armado_de` is `sello`;
// else the saved controls. A source that is missing or invalid gives way to the next.
Json controles_del_armado_de(const fs::path& d, const Json& plan, const Json& sello, const Servicios& s);

// The review list (groups 1-9).
Json lista_revisar(const fs::path& d, const Json& fa, const Json& plan, const Json& camaras, const Indice& idx,
                   const Servicios& s);

// ---- Read side ---------------------------------------------------------------------------

struct FilaIndice {
  Json fila;          // the stored row, whole
  std::string ruta;   // its file's path
};
// fragment id -> (row, path) of the published table; empty when it is missing or unusable.
std::map<std::string, FilaIndice> indice(const fs::path& d);
// [{id, estado}] for every (pin, row) pair whose spans match within the pins' tolerance.
Json fijados(const fs::path& d, const Json& m, const Servicios& s);
// The same over given pins and a table's `archivos` and `planos`.
Json _fijados(const Json& pines, const Json& archivos, const Json& planos);

// ---- Pins on the rows --------------------------------------------------------------------

// Pin `r` overlaps shot `x` (same file text, strictly) under state `estado`.
bool _pisa(const Json& r, const Json& x, const std::string& estado);
// A plan shot or discard a pin joined, and the pin's state.
struct Unido {
  const Json* x;
  std::string estado;
};
// The shots a pin grew ("dentro", timeline order), then the discards a pin made ("fuera").
std::vector<Unido> _unidos(const Json& plan);
// {row id: "dentro" | "fuera"}: span matches (the later pin wins), then overlaps of joined shots.
Json chinchetas_de(const fs::path& d, const Json& plan, const Json& archivos, const Json& planos, const Servicios& s);
// The pins, in file order, that the freshly built table shows on some row. Writes nothing.
Json rescates_vigentes(const fs::path& d, const Servicios& s);
// The ids that enter the cut under `controles` with the pins `fijados` applied. Pure.
std::set<std::string> decidir(const Json& m, const Json& controles, const Json& fijados);

}  // namespace mesa
