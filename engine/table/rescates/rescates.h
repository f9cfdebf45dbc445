// Module `rescates`: the fragments the user pinned by hand into the cut ("dentro") or out of it
// ("fuera"), kept in rescates.json of the project folder. The tolerant read for views and the
// cut, the strict read before a change (an unreadable file is never rewritten), pinning and
// unpinning under the file's update lock, applying the pins to the cut's chosen rows, and the
// pins the editing host has not received yet (envios.json).
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace rescates {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr std::string_view ARCHIVO = "rescates.json";
// Two spans of one file within this many seconds at both ends are the same pin.
inline constexpr double TOL = 0.05;

// rescates.json exists but cannot be read. It is not rewritten: every pin would be lost. The
// message is the file's path; the read or parse failure is kept as the cause when there is one.
class Ilegible : public std::runtime_error {
 public:
  Ilegible(const fs::path& ruta, std::exception_ptr causa = nullptr)
      : std::runtime_error(ruta.string()), causa_(std::move(causa)) {}
  std::exception_ptr causa() const { return causa_; }

 private:
  std::exception_ptr causa_;
};

// A warning to the user: (catalogue code, data fields).
using Avisar = std::function<void(const std::string& codigo, const Json& datos)>;

// A pin: an object with a non-empty text `video_file` and finite numbers `start` < `end`.
bool _valido(const Json& e);
// Same file text and both bounds within TOL.
bool _igual(const Json& r, const std::string& vf, double s, double e);

// Strict read: the valid entries in file order; [] without the file. Throws Ilegible.
Json cargar(const fs::path& d);
// Writes `lista` whole and atomically (two-space indent, UTF-8 as itself); returns it.
Json _guardar(const fs::path& d, const Json& lista);
// Tolerant read: [] for a missing or unreadable file; an unreadable one calls `avisar` with
// "rescates_ilegibles" {archivo: its path} when given. Never waits on a writer.
Json leer(const fs::path& d, const Avisar& avisar = nullptr);

// Pins a span "dentro" or "fuera" (replacing the entry of the same span, appended last), or
// frees it with "libre" (quitar). Another estado throws std::invalid_argument(estado) before
// anything is read. Returns the list written.
Json fijar(const fs::path& d, const std::string& video_file, double start, double end, const std::string& estado);
// Several pins at once, stored as `fijar` one after the other would store them, with one read
// and one write of the file under its lock. Every estado is checked before anything is read.
struct Pin {
  std::string video_file;
  double start = 0.0, end = 0.0;
  std::string estado;
};
Json fijar_varios(const fs::path& d, const std::vector<Pin>& pines);
Json sumar(const fs::path& d, const std::string& video_file, double start, double end);
// Drops every entry of the file that overlaps the span (touching ones stay); always writes.
Json quitar(const fs::path& d, const std::string& video_file, double start, double end);

// ---- Pins since the last send ------------------------------------------------------------

// The triples [video_file, start, end] of `ahora` with no same pin in `anteriores`.
Json nuevos(const Json& ahora, const Json& anteriores);
// The "dentro" triples (of `videos` when given) that the last record of envios.json lacks.
Json sin_enviar(const fs::path& d, const std::optional<std::set<std::string>>& videos = std::nullopt);

// ---- Applying pins to the cut -------------------------------------------------------------

// A chosen row of the cut: (clip record, segment {start, end, puntaje?}).
using Fila = std::pair<Json, Json>;
using Filas = std::vector<Fila>;

// The rows after the pins: pins in merged with the rows they overlap (or added), covered
// discards taken out of `descartes`, rows mostly inside a pin out moved to `descartes` as
// "quitado_usuario". A pin in on a file without an analysis row, or on a photo, calls `avisar`
// with "rescate_sin_video" {archivo}.
Filas aplicar(const Filas& filas, const Json& lista, const Json& footage_analysis, Json& descartes,
              const Avisar& avisar = nullptr);

}  // namespace rescates
